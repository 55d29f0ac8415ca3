#pragma once
// The warning dialog's estimate of how long an update takes.
#include <cstdint>

#include "package/backup_values.h"
#include "package/component_descriptors.h"
#include "package/pkg.h"

// What the estimate counts: every component of the chosen package; without
// one (an interrupted update resumed), the record's firmware components.
ComponentDescriptors ComponentsToEstimate(PackageHandle selectedPackage, const BackupValues& record);
// The components' write times rounded up to whole minutes, plus one minute.
std::uint32_t EstimateUpdateMinutes(const ComponentDescriptors& descriptors);
