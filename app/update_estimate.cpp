#include "app/update_estimate.h"

#include "app/backup_record.h"

ComponentDescriptors ComponentsToEstimate(PackageHandle selectedPackage, const BackupValues& record) {
    if (selectedPackage != kNoPackageHandle) return PkgReadComponentDescriptors(selectedPackage);
    return FirmwareComponents(record);
}

std::uint32_t EstimateUpdateMinutes(const ComponentDescriptors& descriptors) {
    // Summed without wrapping at 16 bits: a package of more than 18 hours of
    // writing must not be announced as a one-minute update.
    std::uint32_t seconds = 0;
    for (const auto& [type, descriptor] : descriptors) seconds += descriptor.writeSeconds;
    return (seconds + 59) / 60 + 1;
}
