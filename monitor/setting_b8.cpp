/*
 * Reads and writes setting B8 through the generic value transfers, after first testing that the
 * monitor has its usage. A write then sleeps for a settle time that depends on the value written.
 */
#include "monitor/setting_b8.h"

#include "common/clock.h"
#include "monitor/command_usages.h"
#include "monitor/transactions.h"

namespace {

constexpr std::uint16_t kPage = command_usage::kSettingB8.page, kUsage = command_usage::kSettingB8.usage;

}  // namespace

bool MonHasSettingB8(MonitorHandle handle) { return MonHasUsage(handle, kPage, kUsage); }

Status MonGetSettingB8(MonitorHandle handle, std::int32_t* value) {
    if (value == nullptr) return kMonBadArgument;
    if (!MonHasSettingB8(handle)) return kMonUnavailable;
    std::int32_t read = -1;
    // Any failing status from the read is replaced by kMonTransferFailed.
    if (IsFailure(MonReadValue(handle, kPage, kUsage, read))) return kMonTransferFailed;
    // Any other value read still succeeds and leaves *value as the caller set it.
    if (read == 0 || read == 1) *value = read;
    return kStatusSuccess;
}

Status MonSetSettingB8(MonitorHandle handle, std::int32_t value, UpdateProgress* progress) {
    if (!MonHasSettingB8(handle)) return kMonUnavailable;
    if (IsFailure(MonWriteValue(handle, kPage, kUsage, value))) return kMonTransferFailed;
    const std::uint32_t settleMs = SettingB8SettleMs(value);
    const ReportedWait wait(progress, settleMs, settleMs);
    SleepMs(settleMs);
    return kStatusSuccess;
}
