#pragma once
// The transactions as the commands use them: addressed by a named usage, and
// every failed transfer reported as kMonTransferFailed.
#include <cstdint>
#include <span>

#include "monitor/native_access.h"
#include "monitor/transactions.h"

// MonHasUsage for a usage the layer names.
inline bool MonHasUsage(MonitorHandle handle, MonUsage usage) { return MonHasUsage(handle, usage.page, usage.usage); }

namespace command_access {

Status ReadValue(MonitorHandle handle, MonUsage usage, std::int32_t& value);
Status WriteValue(MonitorHandle handle, MonUsage usage, std::int32_t value);
Status ReadBlock(MonitorHandle handle, MonUsage usage, std::span<std::uint8_t> block);
Status WriteBlock(MonitorHandle handle, MonUsage usage, std::span<const std::uint8_t> block);

}  // namespace command_access
