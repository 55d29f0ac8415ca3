/*
 * Fills the run's record from the package library, and picks out the record's components that an
 * update writes.
 */
#include "app/backup_record.h"

#include "update/component_writing.h"

Status ReadBackupRecord(RunBackupRecord& r) { return PkgReadBackupValues(r.recordHandle, r); }

ComponentDescriptors FirmwareComponents(const BackupValues& record) {
    ComponentDescriptors firmware;
    // Only types that IsFirmwareType accepts are copied; the rest are dropped.
    for (const auto& [type, descriptor] : record.components)
        if (IsFirmwareType(type)) firmware.emplace(type, descriptor);
    return firmware;
}
