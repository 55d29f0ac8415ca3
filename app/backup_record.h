#pragma once
// The run's copy of the backup record: the record's values as the package
// library's one reader gives them (package/backup_values.h).
#include <string>

#include "common/status.h"
#include "package/backup_values.h"
#include "package/component_descriptors.h"
#include "package/pkg.h"

// The record's values, with the library's handle and the file it was loaded
// from or saved to.
struct RunBackupRecord : BackupValues {
    PackageHandle recordHandle = kNoPackageHandle;
    std::string filePath;  // empty until the file is saved or loaded
};

// Reads every value from the library's record behind `recordHandle`; the first
// failing read is returned.
Status ReadBackupRecord(RunBackupRecord& record);

// The record's firmware components: those an update writes (the list of
// settings is not firmware).
ComponentDescriptors FirmwareComponents(const BackupValues& record);
