/*
 * Gets and sets single monitor settings over the command_access transfers, and every Get and Set
 * call holds the registry lock for both its presence tests and its transfer. Where a monitor lacks
 * a setting's own usage, settings 53 and 54 fall back to an inverted bit in the shared flags
 * value, and setting 45 falls back to a substitute usage. Settings kept inside a block are changed
 * by reading the whole block, editing the bytes concerned and writing it back, so the other bytes
 * keep the monitor's values.
 */
#include "monitor/settings.h"

#include <array>

#include "common/bytes.h"
#include "monitor/command_access.h"
#include "monitor/command_usages.h"

using namespace command_access;
namespace usage = command_usage;

namespace {

// Older monitors keep settings 53 and 54 inverted in single bits of one value.
constexpr std::uint32_t kSetting53Bit = 1u << 4;
constexpr std::uint32_t kSetting54Bit = 1u << 5;
// Written to the substitute usage when setting 45 is set to 1; any other value writes 0.
constexpr std::int32_t kSetting45FallbackOn = 1200;

constexpr std::size_t kSettingBlockBytes = 64;  // blocks of settings 22 and 30; the setting is byte 0
constexpr std::size_t kSetting40Bytes = 4;
constexpr std::size_t kSetting40ValueOffset = 2;

// Keeps the low 16 bits as a non-negative int32: 0x12345 becomes 0x2345 (9029).
std::int32_t Low16(std::uint32_t value) { return static_cast<std::int32_t>(value & 0xFFFFu); }

// A 0-or-1 setting: any other value read leaves `out` untouched.
Status ReadSwitch(MonitorHandle handle, MonUsage setting, std::int32_t& out) {
    // Preset to -1, outside 0 and 1, so out changes only when the read returns 0 or 1.
    std::int32_t value = -1;
    if (const Status status = ReadValue(handle, setting, value); IsFailure(status)) return status;
    if (value == 0 || value == 1) out = value;
    return kStatusSuccess;
}

// 1 when the bit of the older monitors' flags value is clear, else 0.
Status ReadInvertedBit(MonitorHandle handle, std::uint32_t bit, std::int32_t& out) {
    // A monitor with neither the setting's own usage nor the flags value ends here with
    // kMonUnavailable.
    if (!MonHasUsage(handle, usage::kSettingFlags)) return kMonUnavailable;
    std::int32_t flags = 0;
    if (const Status status = ReadValue(handle, usage::kSettingFlags, flags); IsFailure(status)) return status;
    // Example: flags 0x10 with bit 0x20 (setting 54) gives 1, and flags 0x30 gives 0.
    out = (static_cast<std::uint32_t>(flags) & bit) == 0 ? 1 : 0;
    return kStatusSuccess;
}

// Clears the bit for a non-zero value and sets it for 0; the flags' upper 16 bits are not written back.
Status WriteInvertedBit(MonitorHandle handle, std::uint32_t bit, std::uint32_t value) {
    if (!MonHasUsage(handle, usage::kSettingFlags)) return kMonUnavailable;
    std::int32_t flags = 0;
    if (const Status status = ReadValue(handle, usage::kSettingFlags, flags); IsFailure(status)) return status;
    std::uint32_t kept = static_cast<std::uint32_t>(flags) & 0xFFFFu;
    // Example: flags 0x00010030 and bit 0x20 write 0x0010 for value 1, and 0x0030 for value 0.
    kept = value != 0 ? (kept & ~bit) : (kept | bit);
    return WriteValue(handle, usage::kSettingFlags, static_cast<std::int32_t>(kept));
}

// A failing status is returned unchanged and out is left untouched; on success out holds only bits
// 0..15.
Status ReadLow16(MonitorHandle handle, MonUsage setting, std::uint32_t& out) {
    std::int32_t value = 0;
    if (const Status status = ReadValue(handle, setting, value); IsFailure(status)) return status;
    out = static_cast<std::uint32_t>(value) & 0xFFFFu;
    return kStatusSuccess;
}


Status ReadBlockByte(MonitorHandle handle, MonUsage presence, MonUsage block, std::uint8_t& out) {
    if (!MonHasUsage(handle, presence)) return kMonUnavailable;
    std::array<std::uint8_t, kSettingBlockBytes> bytes{};
    if (const Status status = ReadBlock(handle, block, bytes); IsFailure(status)) return status;
    out = bytes[0];
    return kStatusSuccess;
}

Status WriteBlockByte(MonitorHandle handle, MonUsage presence, MonUsage block, std::uint8_t value) {
    if (!MonHasUsage(handle, presence)) return kMonUnavailable;
    // The block is read first so the final write sends back bytes 1..63 as the monitor had them; a
    // failed read stops before anything is written.
    std::array<std::uint8_t, kSettingBlockBytes> bytes{};
    if (const Status status = ReadBlock(handle, block, bytes); IsFailure(status)) return status;
    bytes[0] = value;
    return WriteBlock(handle, block, bytes);
}

}  // namespace

bool MonHasSetting68(MonitorHandle handle) { return MonHasUsage(handle, usage::kSetting68); }
bool MonHasSetting22(MonitorHandle handle) { return MonHasUsage(handle, usage::kSetting22Presence); }
bool MonHasSetting30(MonitorHandle handle) { return MonHasUsage(handle, usage::kSetting30Presence); }
bool MonHasSetting40(MonitorHandle handle) { return MonHasUsage(handle, usage::kSetting40); }
bool MonHasSwitchF0(MonitorHandle handle) { return MonHasUsage(handle, usage::kSwitchF0); }

Status MonGetSetting54(MonitorHandle handle, std::uint32_t* value) {
    if (value == nullptr) return kMonBadArgument;
    // Held across the usage tests and the transfer, so no other holder of the registry lock runs
    // between them.
    const auto lock = monitor_registry::Lock();
    // With its own usage, the value is the low 16 bits and has no 0-or-1 check.
    if (MonHasUsage(handle, usage::kSetting54)) return ReadLow16(handle, usage::kSetting54, *value);
    // Otherwise ReadInvertedBit gives 1 or 0, or kMonUnavailable when the flags value is missing
    // too; *value is written only on success.
    std::int32_t on = 0;
    if (const Status status = ReadInvertedBit(handle, kSetting54Bit, on); IsFailure(status)) return status;
    *value = static_cast<std::uint32_t>(on);
    return kStatusSuccess;
}

Status MonSetSetting54(MonitorHandle handle, std::uint32_t value) {
    const auto lock = monitor_registry::Lock();
    // The own usage wins whenever it is present, and the flags value is then never touched.
    if (MonHasUsage(handle, usage::kSetting54)) return WriteValue(handle, usage::kSetting54, Low16(value));
    return WriteInvertedBit(handle, kSetting54Bit, value);
}

Status MonGetSetting45(MonitorHandle handle, std::int32_t* value) {
    if (value == nullptr) return kMonBadArgument;
    const auto lock = monitor_registry::Lock();
    if (MonHasUsage(handle, usage::kSetting45)) return ReadSwitch(handle, usage::kSetting45, *value);
    // The substitute usage is never read: its presence alone makes the setting report 0.
    if (!MonHasUsage(handle, usage::kSetting45Fallback)) return kMonUnavailable;
    *value = 0;
    return kStatusSuccess;
}

Status MonSetSetting45(MonitorHandle handle, std::int32_t value) {
    const auto lock = monitor_registry::Lock();
    if (MonHasUsage(handle, usage::kSetting45)) {
        // No range check on this path: the value goes to the own usage as given.
        return WriteValue(handle, usage::kSetting45, value);
    }
    if (!MonHasUsage(handle, usage::kSetting45Fallback)) return kStatusSuccess;  // nothing to put back
    // A value of 2, like every value but 1, writes 0.
    return WriteValue(handle, usage::kSetting45Fallback, value == 1 ? kSetting45FallbackOn : 0);
}

Status MonGetSetting53(MonitorHandle handle, std::int32_t* value) {
    if (value == nullptr) return kMonBadArgument;
    const auto lock = monitor_registry::Lock();
    if (MonHasUsage(handle, usage::kSetting53)) return ReadSwitch(handle, usage::kSetting53, *value);
    // Without the own usage the flags bit is used, and kMonUnavailable comes back when that is
    // missing too.
    return ReadInvertedBit(handle, kSetting53Bit, *value);
}

Status MonSetSetting53(MonitorHandle handle, std::int32_t value) {
    const auto lock = monitor_registry::Lock();
    if (MonHasUsage(handle, usage::kSetting53)) {
        // The 0-or-1 check guards only the own usage; the flags path below takes the value
        // unchecked.
        if (value != 0 && value != 1) return kMonBadArgument;
        return WriteValue(handle, usage::kSetting53, value);
    }
    return WriteInvertedBit(handle, kSetting53Bit, static_cast<std::uint32_t>(value));
}

Status MonGetSetting68(MonitorHandle handle, std::uint32_t* value) {
    if (value == nullptr) return kMonBadArgument;
    const auto lock = monitor_registry::Lock();
    if (!MonHasSetting68(handle)) return kMonUnavailable;
    return ReadLow16(handle, usage::kSetting68, *value);
}

Status MonSetSetting68(MonitorHandle handle, std::uint32_t value) {
    const auto lock = monitor_registry::Lock();
    if (!MonHasSetting68(handle)) return kMonUnavailable;
    return WriteValue(handle, usage::kSetting68, Low16(value));
}

Status MonGetSetting22(MonitorHandle handle, std::uint8_t* value) {
    if (value == nullptr) return kMonBadArgument;
    const auto lock = monitor_registry::Lock();
    // ReadBlockByte tests the presence usage and transfers the separate block usage.
    return ReadBlockByte(handle, usage::kSetting22Presence, usage::kSetting22, *value);
}

Status MonSetSetting22(MonitorHandle handle, std::uint8_t value) {
    const auto lock = monitor_registry::Lock();
    return WriteBlockByte(handle, usage::kSetting22Presence, usage::kSetting22, value);
}

Status MonGetSetting30(MonitorHandle handle, std::uint8_t* value) {
    if (value == nullptr) return kMonBadArgument;
    const auto lock = monitor_registry::Lock();
    return ReadBlockByte(handle, usage::kSetting30Presence, usage::kSetting30, *value);
}

Status MonSetSetting30(MonitorHandle handle, std::uint8_t value) {
    const auto lock = monitor_registry::Lock();
    return WriteBlockByte(handle, usage::kSetting30Presence, usage::kSetting30, value);
}

Status MonGetSetting40(MonitorHandle handle, std::uint32_t* value) {
    if (value == nullptr) return kMonBadArgument;
    const auto lock = monitor_registry::Lock();
    if (!MonHasSetting40(handle)) return kMonUnavailable;
    std::array<std::uint8_t, kSetting40Bytes> bytes{};
    // A failed block read returns its status and leaves *value as it was.
    if (const Status status = ReadBlock(handle, usage::kSetting40, bytes); IsFailure(status)) return status;
    *value = ReadU16(bytes, kSetting40ValueOffset);
    return kStatusSuccess;
}

Status MonSetSetting40(MonitorHandle handle, std::uint32_t value) {
    const auto lock = monitor_registry::Lock();
    if (!MonHasSetting40(handle)) return kMonUnavailable;
    std::array<std::uint8_t, kSetting40Bytes> bytes{};
    // Bytes 0..1 come from this read and go back unchanged; only the field at offset 2 is
    // replaced, with the value cut to 16 bits, so 0x10005 stores 5.
    if (const Status status = ReadBlock(handle, usage::kSetting40, bytes); IsFailure(status)) return status;
    WriteU16(bytes, kSetting40ValueOffset, static_cast<std::uint16_t>(value));
    return WriteBlock(handle, usage::kSetting40, bytes);
}

Status MonSetSwitchF0(MonitorHandle handle, std::uint32_t value) {
    const auto lock = monitor_registry::Lock();
    if (!MonHasSwitchF0(handle)) return kMonUnavailable;
    return WriteValue(handle, usage::kSwitchF0, Low16(value));
}
