/*
 * Maps monitor usages onto the HID device's feature calls and turns any failure into kMonFailed.
 */
#include "monitor/native_access.h"

namespace monitor_native {

bool IsAbsent(HidDevice& device, MonUsage a) { return !device.FindUsageInfo(a.page, a.usage); }

Status ReadValue(HidDevice& device, MonUsage a, std::int32_t& value) {
    std::uint32_t raw = 0;
    // Tried as a value first, and as a button only if that fails; value is left unchanged when
    // both fail.
    if (IsFailure(device.GetFeatureValue(a.page, a.usage, raw)) &&
        IsFailure(device.GetFeatureButton(a.page, a.usage, raw)))
        return kMonFailed;
    // The raw bits are reinterpreted, so 0xFFFFFFFF reads as -1.
    value = static_cast<std::int32_t>(raw);
    return kStatusSuccess;
}

Status WriteValue(HidDevice& device, MonUsage a, std::int32_t value) {
    // -1 is sent as 0xFFFFFFFF; as in ReadValue, the button form is tried only when the value form
    // fails.
    const auto raw = static_cast<std::uint32_t>(value);
    if (IsFailure(device.SetFeatureValue(a.page, a.usage, raw)) &&
        IsFailure(device.SetFeatureButton(a.page, a.usage, raw)))
        return kMonFailed;
    return kStatusSuccess;
}

Status ReadBlock(HidDevice& device, MonUsage a, std::span<std::uint8_t> block) {
    return IsFailure(device.GetFeatureReport(a.page, a.usage, block)) ? kMonFailed : kStatusSuccess;
}

Status WriteBlock(HidDevice& device, MonUsage a, std::span<const std::uint8_t> block) {
    return IsFailure(device.SetFeatureReport(a.page, a.usage, block)) ? kMonFailed : kStatusSuccess;
}

}  // namespace monitor_native
