/*
 * Passes each call's MonUsage page and usage straight to the matching Mon* transaction, then folds
 * the result through Transfer: any failing status becomes kMonTransferFailed and anything else
 * kStatusSuccess, so the commands see one failure code whatever the transaction reported.
 */
#include "monitor/command_access.h"

namespace command_access {

namespace {
Status Transfer(Status status) { return IsFailure(status) ? kMonTransferFailed : kStatusSuccess; }
}  // namespace

Status ReadValue(MonitorHandle handle, MonUsage usage, std::int32_t& value) {
    return Transfer(MonReadValue(handle, usage.page, usage.usage, value));
}

Status WriteValue(MonitorHandle handle, MonUsage usage, std::int32_t value) {
    return Transfer(MonWriteValue(handle, usage.page, usage.usage, value));
}

Status ReadBlock(MonitorHandle handle, MonUsage usage, std::span<std::uint8_t> block) {
    return Transfer(MonReadBlock(handle, usage.page, usage.usage, block));
}

Status WriteBlock(MonitorHandle handle, MonUsage usage, std::span<const std::uint8_t> block) {
    return Transfer(MonWriteBlock(handle, usage.page, usage.usage, block));
}

}  // namespace command_access
