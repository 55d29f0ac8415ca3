/*
 * Converts update backup values between their in-memory form (BackupValues) and the fixed-size
 * record form (BackupInfo), and stores them as properties of a package record. ToBackupInfo checks
 * text lengths and one-byte settings before anything is stored. SetValues writes the properties
 * and PkgReadBackupValues reads them back. PkgEditBackupRecord combines these with saving the file
 * and puts the record back if a step fails.
 */
#include "package/backup_values.h"

#include <array>
#include <cstring>

#include "package/component_descriptors.h"

namespace {

// Largest value allowed for settings 9 and 10, which the record stores as one byte each.
constexpr std::uint32_t kOneByteSetting = 0xFF;

// A text into its field with the terminator after it; false when it does not fit.
template <std::size_t N>
bool PutText(const std::string& text, std::array<char, N>& field) {
    // A text of N or more bytes leaves no room for the terminator, so 16 characters fail in a
    // 16-byte field; an embedded NUL is refused because ReadText would stop at it.
    if (text.size() >= N || text.find('\0') != std::string::npos) return false;
    // Zeroing first makes every byte after the text a zero.
    field.fill('\0');
    text.copy(field.data(), text.size());
    return true;
}

template <std::size_t N>
Status ReadText(PackageHandle record, std::uint32_t id, std::string& text) {
    std::array<char, N> field{};
    if (const Status status = PkgGetProperty(record, id, field.data(), field.size()); IsFailure(status))
        return status;
    // strnlen stops at the field's end, so a field with no terminator still yields at most N
    // characters.
    text.assign(field.data(), strnlen(field.data(), field.size()));
    return kStatusSuccess;
}

template <typename T>
Status ReadNumber(PackageHandle record, std::uint32_t id, T& value) {
    T read = 0;  // a property may be narrower than its field
    if (const Status status = PkgGetProperty(record, id, &read, sizeof read); IsFailure(status)) return status;
    // value is assigned only after a successful read.
    value = read;
    return kStatusSuccess;
}

// Every value but the components, in the order a record is read.
Status SetValues(PackageHandle record, const BackupInfo& info) {
    const auto set = [record](std::uint32_t id, const void* value, std::size_t size) {
        return PkgSetProperty(record, id, value, size);
    };
    const std::uint8_t loaderFlag = static_cast<std::uint8_t>(info.loaderFlag);
    // Every call in the braced list runs, left to right, before any status is checked, so one
    // failing set does not stop the later ones; the first failure is then returned. Setting 54 is
    // stored as 2 bytes and settings 9 and 10 as 1 byte each, taken from the start of their
    // fields.
    for (const Status status : {
             set(kPropModelName, info.modelName.data(), info.modelName.size()),
             set(kPropSerialNumber, info.serialNumber.data(), info.serialNumber.size()),
             set(kPropVersion, info.targetVersion.data(), info.targetVersion.size()),
             set(kPropKeyOrCurrent, info.currentVersion.data(), info.currentVersion.size()),
             set(kPropStage, &info.stage, sizeof info.stage),
             set(kPropLoaderFlag, &loaderFlag, sizeof loaderFlag),
             set(kPropSavedSettingB8, &info.savedSettingB8, sizeof info.savedSettingB8),
             set(kPropSavedSetting54, &info.savedSetting54, sizeof(std::uint16_t)),
             set(kPropSetting9, &info.setting9, sizeof(std::uint8_t)),
             set(kPropSetting10, &info.setting10, sizeof(std::uint8_t)),
             set(kPropSetting11, &info.setting11, sizeof info.setting11),
             set(kPropSetting12, &info.setting12, sizeof info.setting12),
             set(kPropSetting13, &info.setting13, sizeof info.setting13),
             set(kPropSavedSetting68, &info.savedSetting68, sizeof info.savedSetting68),
         }) {
        if (IsFailure(status)) return status;
    }
    return kStatusSuccess;
}

}  // namespace

Status ToBackupInfo(const BackupValues& v, BackupInfo& info) {
    BackupInfo made;
    // A text that does not fit leaves info untouched and returns kPkgInvalid.
    if (!PutText(v.identity.model, made.modelName) || !PutText(v.identity.serial, made.serialNumber) ||
        !PutText(v.targetVersion, made.targetVersion) || !PutText(v.currentVersion, made.currentVersion))
        return kPkgInvalid;
    // The record takes one byte of settings 9 and 10: a wider value would be
    // kept in memory while the record and the file hold its low byte.
    if (v.setting9 > kOneByteSetting || v.setting10 > kOneByteSetting) return kPkgInvalid;
    // Only the low byte of loaderFlag is kept, matching the one byte SetValues stores.
    made.loaderFlag = v.loaderFlag & 0xFF;
    made.stage = static_cast<std::uint32_t>(v.stage);
    made.savedSettingB8 = v.savedSettingB8;
    made.savedSetting54 = v.savedSetting54;
    made.setting9 = v.setting9;
    made.setting10 = v.setting10;
    made.setting11 = v.setting11;
    made.setting12 = v.setting12;
    made.setting13 = v.setting13;
    made.savedSetting68 = v.savedSetting68;
    // info is replaced only after every check has passed.
    info = made;
    return kStatusSuccess;
}

Status PkgReadBackupValues(PackageHandle record, BackupValues& v) {
    using Info = BackupInfo;
    BackupValues read;
    std::uint8_t loaderFlag = 0;
    // Every read runs before any status is checked; on a failure read is discarded and v keeps its
    // old contents.
    for (const Status status : {
             ReadText<std::tuple_size_v<decltype(Info::modelName)>>(record, kPropModelName, read.identity.model),
             ReadText<std::tuple_size_v<decltype(Info::serialNumber)>>(record, kPropSerialNumber, read.identity.serial),
             ReadText<std::tuple_size_v<decltype(Info::targetVersion)>>(record, kPropVersion, read.targetVersion),
             ReadText<std::tuple_size_v<decltype(Info::currentVersion)>>(record, kPropKeyOrCurrent,
                                                                          read.currentVersion),
             ReadNumber(record, kPropStage, read.stage),
             ReadNumber(record, kPropLoaderFlag, loaderFlag),
             ReadNumber(record, kPropSavedSettingB8, read.savedSettingB8),
             ReadNumber(record, kPropSavedSetting54, read.savedSetting54),
             ReadNumber(record, kPropSetting9, read.setting9),
             ReadNumber(record, kPropSetting10, read.setting10),
             ReadNumber(record, kPropSetting11, read.setting11),
             ReadNumber(record, kPropSetting12, read.setting12),
             ReadNumber(record, kPropSetting13, read.setting13),
             ReadNumber(record, kPropSavedSetting68, read.savedSetting68),
         }) {
        if (IsFailure(status)) return status;
    }
    read.loaderFlag = loaderFlag;
    // Components are read only after all properties succeed, and they carry no status of their
    // own.
    read.components = PkgReadComponentDescriptors(record);
    v = std::move(read);
    return kStatusSuccess;
}

Status PkgEditBackupRecord(PackageHandle record, const std::string& path, BackupValues& values,
                           const std::function<void(BackupValues&)>& edit) {
    BackupInfo before, after;
    // The current values must convert too, because the record is put back to them on failure.
    if (const Status status = ToBackupInfo(values, before); IsFailure(status)) return status;
    BackupValues edited = values;
    // The edit works on a copy, so values stays unchanged whenever the call fails; an edit that
    // sets setting9 to 300 ends in kPkgInvalid before the record is touched.
    edit(edited);
    if (const Status status = ToBackupInfo(edited, after); IsFailure(status)) return status;
    Status status = SetValues(record, after);
    if (!IsFailure(status)) status = PkgSaveFile(record, path.c_str());
    if (IsFailure(status)) {
        // The restore's own status is ignored, and the caller gets the set or save failure.
        SetValues(record, before);  // the record as the file still has it
        return status;
    }
    values = std::move(edited);
    return kStatusSuccess;
}
