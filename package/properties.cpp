/*
 * Reads and changes numbered properties of three loaded file kinds as raw little-endian byte
 * strings. Each PropertyBytes overload maps an id to the bytes of one field, padded or cut to a
 * fixed width, and returns nullopt for ids that kind does not hold. Ids that IsComponentProperty
 * accepts are answered with a component descriptor, looked up by ComponentTypeOfProperty.
 * SetRecordProperty is the write side, for backup records only: it overwrites the start of the
 * matching BackupInfo field from the caller's bytes, or replaces a component of the record's set,
 * and reports the outcome as a Status.
 */
#include "package/properties.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <string_view>

#include "package/pkg.h"
#include "package/version_text.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// LowBytes copies from the start of the integer's storage, which holds the low bytes only on a
// little-endian machine.
static_assert(std::endian::native == std::endian::little, "fields are replaced through their little-endian bytes");

// The low `size` bytes of an integer, little-endian.
template <typename T>
Bytes LowBytes(T value, std::size_t size) {
    // The vector is zero-filled, so a size wider than T leaves zeros above the value; for example,
    // LowBytes(std::uint32_t{0x1234}, 2) gives {0x34, 0x12}.
    Bytes out(size);
    std::memcpy(out.data(), &value, std::min(size, sizeof value));
    return out;
}

// A text in a field of `size` bytes, zero-padded.
Bytes TextBytes(std::string_view text, std::size_t size) {
    Bytes out(size, 0);
    std::memcpy(out.data(), text.data(), std::min(text.size(), size));
    return out;
}

// Copies N bytes, which is the whole array only when T is one byte wide.
template <std::size_t N, typename T>
Bytes ArrayBytes(const std::array<T, N>& array) {
    Bytes out(N);
    std::memcpy(out.data(), array.data(), N);
    return out;
}

// The descriptor's bytes with its padding zeroed, so the property is deterministic.
Bytes DescriptorBytes(const FirmwareComponent& c) {
    const ComponentDescriptor d = c.Descriptor();
    // The buffer starts at zero and each field is copied to its own offset, so the bytes between
    // fields are always zero rather than whatever the struct's padding held.
    Bytes out(sizeof(ComponentDescriptor), 0);
    std::memcpy(out.data() + offsetof(ComponentDescriptor, writeSeconds), &d.writeSeconds, sizeof d.writeSeconds);
    std::memcpy(out.data() + offsetof(ComponentDescriptor, attribute), &d.attribute, sizeof d.attribute);
    std::memcpy(out.data() + offsetof(ComponentDescriptor, data), &d.data, sizeof d.data);
    std::memcpy(out.data() + offsetof(ComponentDescriptor, length), &d.length, sizeof d.length);
    return out;
}

// Returns nullopt when there is no set or the set has no component of the type the id names.
std::optional<Bytes> SetComponentProperty(const FirmwareSet* set, std::uint32_t id) {
    if (set == nullptr) return std::nullopt;
    const auto it = set->components.find(ComponentTypeOfProperty(id));
    if (it == set->components.end()) return std::nullopt;
    return DescriptorBytes(it->second);
}

// Copies the smaller of the caller's size and `max` bytes over the start of a field.
template <typename T>
void Overwrite(T& field, std::span<const std::uint8_t> bytes, std::size_t max) {
    // Fewer bytes than the field leave its remaining bytes as they were. With 3 bytes and max 2 on
    // a 2-byte field, 2 bytes are copied.
    std::memcpy(&field, bytes.data(), std::min({bytes.size(), max, sizeof(T)}));
}

}  // namespace

std::optional<Bytes> PropertyBytes(const FirmwareImage& image, std::uint32_t id) {
    const FirmwareComponent& c = image.component;
    switch (id) {
        case kPropKind: return LowBytes(kKindImage, 2);
        case kPropModelName: return ArrayBytes(image.modelName);
        case kPropVersion: return TextBytes(image.versionField, kVersionFieldLength);
        case kPropComponentType: return LowBytes(c.type, 2);
        default:
            // An image answers a component id only for its own component's type; every other
            // component id is absent.
            if (IsComponentProperty(id) && c.type == ComponentTypeOfProperty(id)) return DescriptorBytes(c);
            return std::nullopt;
    }
}

std::optional<Bytes> PropertyBytes(const FirmwarePackage& package, std::uint32_t id) {
    const bool single = package.Kind() == kKindSinglePackage;
    // Only a single-set package exposes a set: its first one. For other kinds, component ids and
    // kPropKeyOrCurrent are absent.
    const FirmwareSet* set = single && !package.sets.empty() ? &package.sets.begin()->second : nullptr;
    switch (id) {
        case kPropKind: return LowBytes(package.Kind(), 2);
        case kPropModelName: return ArrayBytes(package.modelName);
        case kPropVersion: return TextBytes(package.version, kVersionLength);
        case kPropKeyOrCurrent:
            if (set == nullptr) return std::nullopt;
            // The first set's map key is returned as text in a version-sized field.
            return TextBytes(package.sets.begin()->first, kVersionLength);
        default:
            if (IsComponentProperty(id)) return SetComponentProperty(set, id);
            return std::nullopt;
    }
}

std::optional<Bytes> PropertyBytes(const BackupRecord& record, std::uint32_t id) {
    const BackupInfo& info = record.info;
    switch (id) {
        case kPropKind: return LowBytes(kKindBackupRecord, 2);
        case kPropModelName: return ArrayBytes(info.modelName);
        case kPropVersion: return ArrayBytes(info.targetVersion);
        case kPropKeyOrCurrent: return ArrayBytes(info.currentVersion);
        case kPropSerialNumber: return ArrayBytes(info.serialNumber);
        case kPropLoaderFlag: return LowBytes(info.loaderFlag, 1);
        case kPropStage: return LowBytes(info.stage, 4);
        case kPropSavedSettingB8: return LowBytes(info.savedSettingB8, 1);  // the one byte the file keeps
        case kPropSavedSetting54: return LowBytes(info.savedSetting54, 2);
        case kPropSetting9: return LowBytes(info.setting9, 1);
        case kPropSetting10: return LowBytes(info.setting10, 1);
        case kPropSetting11: return LowBytes(info.setting11, 2);
        case kPropSetting12: return LowBytes(info.setting12, 2);
        case kPropSetting13: return LowBytes(info.setting13, 2);
        case kPropSavedSetting68: return LowBytes(info.savedSetting68, 2);
        default:
            // A record without a set answers every component id with nullopt.
            if (IsComponentProperty(id)) return SetComponentProperty(record.set ? &*record.set : nullptr, id);
            return std::nullopt;
    }
}

Status SetRecordProperty(BackupRecord& record, std::uint32_t id, std::span<const std::uint8_t> bytes) {
    BackupInfo& info = record.info;
    // Ids 0, 5, 9 and 10 take exactly this many bytes; a shorter buffer would be read past its end.
    const auto exactly = [&](std::size_t n) { return bytes.size() >= n; };
    switch (id) {
        case kPropKind: {
            // The record's kind cannot change: a record saved as another kind would never load as one.
            if (!exactly(2)) return kPkgBufferTooSmall;
            // The two bytes are assembled little-endian, so {0x03, 0x00} reads as 3. Nothing is
            // written either way; only the record's own kind is accepted.
            const auto kind = static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
            return kind == kKindBackupRecord ? kStatusSuccess : kPkgInvalid;
        }
        case kPropModelName: Overwrite(info.modelName, bytes, 16); return kStatusSuccess;  // the terminator stays
        case kPropVersion: Overwrite(info.targetVersion, bytes, 26); return kStatusSuccess;
        case kPropKeyOrCurrent: Overwrite(info.currentVersion, bytes, 26); return kStatusSuccess;
        case kPropSerialNumber: Overwrite(info.serialNumber, bytes, 9); return kStatusSuccess;
        case kPropLoaderFlag:
            if (!exactly(1)) return kPkgBufferTooSmall;
            Overwrite(info.loaderFlag, bytes, 1);
            return kStatusSuccess;
        case kPropStage: Overwrite(info.stage, bytes, 4); return kStatusSuccess;
        // The whole 32-bit slot, though the file keeps one byte: a value wider
        // than that is refused when the record is saved, never cut to its low byte.
        case kPropSavedSettingB8: Overwrite(info.savedSettingB8, bytes, 4); return kStatusSuccess;
        case kPropSavedSetting54: Overwrite(info.savedSetting54, bytes, 2); return kStatusSuccess;
        case kPropSetting9:
        case kPropSetting10:
            if (!exactly(1)) return kPkgBufferTooSmall;
            Overwrite(id == kPropSetting9 ? info.setting9 : info.setting10, bytes, 1);
            return kStatusSuccess;
        case kPropSetting11: Overwrite(info.setting11, bytes, 2); return kStatusSuccess;
        case kPropSetting12: Overwrite(info.setting12, bytes, 2); return kStatusSuccess;
        case kPropSetting13: Overwrite(info.setting13, bytes, 2); return kStatusSuccess;
        case kPropSavedSetting68: Overwrite(info.savedSetting68, bytes, 2); return kStatusSuccess;
        default: break;
    }
    // Ids not handled by the switch are either component ids of the record's set or absent.
    if (!IsComponentProperty(id) || !record.set) return kPkgPropertyAbsent;
    const auto it = record.set->components.find(ComponentTypeOfProperty(id));
    if (it == record.set->components.end()) return kPkgPropertyAbsent;
    // The caller's buffer must hold a whole descriptor, which is read as one.
    if (bytes.size() < sizeof(ComponentDescriptor)) return kPkgBufferTooSmall;
    ComponentDescriptor d;
    std::memcpy(&d, bytes.data(), sizeof d);
    // An empty descriptor leaves the component unchanged, including writeSeconds and attribute,
    // yet reports success.
    if (d.data == nullptr || d.length == 0) return kStatusSuccess;  // nothing to take over
    FirmwareComponent& c = it->second;
    c.writeSeconds = d.writeSeconds;
    c.attribute = d.attribute;
    // The component's data becomes a slice built from the d.length bytes at d.data.
    c.data = SharedSlice::CopyOf(std::span(d.data, d.length));
    return kStatusSuccess;
}
