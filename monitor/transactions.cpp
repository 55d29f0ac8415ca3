/*
 * Serves the generic monitor operations by finding the handle's device in the registry under its
 * lock and routing each request one of two ways. A device without the descriptor transfer usage
 * gets it through its own feature usages (monitor_native); any other device gets it through
 * monitor_tunnel. Scalar values cross the tunnel as 4-byte buffers packed and unpacked here, while
 * native monitors take them as int32 directly. A handle not in the registry gives kMonFailed
 * before any transfer.
 */
#include "monitor/transactions.h"

#include <array>

#include "common/bytes.h"
#include "monitor/command_usages.h"
#include "monitor/native_access.h"
#include "monitor/tunnel.h"

namespace {

using command_usage::kIdentity;
constexpr std::size_t kValueBytes = 4;  // a value travels through the tunnel as 4 little-endian bytes

// A tunnel monitor is one whose device object found the descriptor transfer usage.
bool IsTunnel(const HidDevice& device) { return device.HasDescriptor(); }

}  // namespace

Status MonIsUnsupported(MonitorHandle handle, std::uint16_t page, std::uint16_t usage, std::uint32_t* absent) {
    const auto lock = monitor_registry::Lock();
    HidDevice* device = monitor_registry::Find(handle);
    if (device == nullptr) return kMonFailed;
    const MonUsage address{page, usage};
    bool isAbsent = false;
    if (!IsTunnel(*device)) {
        isAbsent = monitor_native::IsAbsent(*device, address);
    } else if (const auto native = monitor_tunnel::NativeStandIn(address)) {
        isAbsent = monitor_native::IsAbsent(*device, *native);
    } else {
        isAbsent = !monitor_tunnel::IsDeclared(*device, address);
    }
    if (absent != nullptr) *absent = isAbsent ? 1 : 0;
    return kStatusSuccess;
}

bool MonHasUsage(MonitorHandle handle, std::uint16_t page, std::uint16_t usage) {
    // A failed query and a reported absence both give false; the preset 1 keeps the default at
    // absent.
    std::uint32_t absent = 1;
    return !IsFailure(MonIsUnsupported(handle, page, usage, &absent)) && absent == 0;
}

Status MonReadBlock(MonitorHandle handle, std::uint16_t page, std::uint16_t usage, std::span<std::uint8_t> block) {
    const auto lock = monitor_registry::Lock();
    HidDevice* device = monitor_registry::Find(handle);
    if (device == nullptr) return kMonFailed;
    if (!IsTunnel(*device)) return monitor_native::ReadBlock(*device, {page, usage}, block);
    // The true argument marks a block transfer, which lets the tunnel pick a long channel by
    // payload size instead of the short one.
    return monitor_tunnel::Read(*device, true, {page, usage}, block);
}

Status MonWriteBlock(MonitorHandle handle, std::uint16_t page, std::uint16_t usage,
                     std::span<const std::uint8_t> block) {
    const auto lock = monitor_registry::Lock();
    HidDevice* device = monitor_registry::Find(handle);
    if (device == nullptr) return kMonFailed;
    if (!IsTunnel(*device)) return monitor_native::WriteBlock(*device, {page, usage}, block);
    return monitor_tunnel::Write(*device, true, {page, usage}, block);
}

Status MonReadValue(MonitorHandle handle, std::uint16_t page, std::uint16_t usage, std::int32_t& value) {
    const auto lock = monitor_registry::Lock();
    HidDevice* device = monitor_registry::Find(handle);
    if (device == nullptr) return kMonFailed;
    if (!IsTunnel(*device)) return monitor_native::ReadValue(*device, {page, usage}, value);
    std::array<std::uint8_t, kValueBytes> bytes{};
    const Status status = monitor_tunnel::Read(*device, false, {page, usage}, bytes);
    // The 4 bytes are little-endian, so the bytes 01 00 00 00 give 1.
    if (!IsFailure(status)) value = static_cast<std::int32_t>(ReadU32(bytes, 0));
    return status;
}

Status MonWriteValue(MonitorHandle handle, std::uint16_t page, std::uint16_t usage, std::int32_t value) {
    const auto lock = monitor_registry::Lock();
    HidDevice* device = monitor_registry::Find(handle);
    if (device == nullptr) return kMonFailed;
    if (!IsTunnel(*device)) return monitor_native::WriteValue(*device, {page, usage}, value);
    std::array<std::uint8_t, kValueBytes> bytes{};
    // A negative value goes as its two's-complement pattern, so -1 travels as four 0xFF bytes.
    WriteU32(bytes, 0, static_cast<std::uint32_t>(value));
    return monitor_tunnel::Write(*device, false, {page, usage}, bytes);
}

Status MonGetIdentityLength(MonitorHandle handle, std::uint32_t& length) {
    const auto lock = monitor_registry::Lock();
    HidDevice* device = monitor_registry::Find(handle);
    if (device == nullptr) return kMonFailed;
    // On a tunnel monitor the length is taken from the native usage that NativeStandIn maps
    // kIdentity to, because the tunnel serves that block through it.
    const MonUsage served = IsTunnel(*device) ? *monitor_tunnel::NativeStandIn(kIdentity) : kIdentity;
    if (const auto info = device->FindUsageInfo(served.page, served.usage)) length = static_cast<std::uint32_t>(info->byteSize);
    return kStatusSuccess;
}
