/*
 * Reads and writes a monitor's control lock and busy flag, each call under the registry lock.
 * Presence checks ask whether the monitor has the usage. The lock mode is derived from which mode
 * usages are present. Taking or releasing the lock writes its two-byte block. Clearing the busy
 * flag writes zero and then polls until the monitor reads it back as zero.
 */
#include "monitor/control_lock.h"

#include <array>

#include "common/clock.h"
#include "monitor/command_access.h"
#include "monitor/command_usages.h"

using namespace command_access;
namespace usage = command_usage;

namespace {
constexpr std::size_t kLockBlockBytes = 2;  // [mode, seconds]
}  // namespace

bool MonHasControlLock(MonitorHandle handle) { return MonHasUsage(handle, usage::kControlLock); }

bool MonHasBusyFlag(MonitorHandle handle) { return MonHasUsage(handle, usage::kBusyFlag); }

Status MonGetLockMode(MonitorHandle handle, std::uint8_t* mode) {
    if (mode == nullptr) return kMonBadArgument;
    const auto lock = monitor_registry::Lock();
    // Usage A alone decides between none and a mode; B only picks which mode, so a monitor with B
    // but without A reads as kLockModeNone.
    if (!MonHasUsage(handle, usage::kLockModeA)) {
        *mode = kLockModeNone;
    } else {
        *mode = MonHasUsage(handle, usage::kLockModeB) ? kLockModeB : kLockModeA;
    }
    return kStatusSuccess;
}

Status MonAcquireControlLock(MonitorHandle handle, std::uint8_t mode) {
    const auto lock = monitor_registry::Lock();
    if (!MonHasControlLock(handle)) return kMonUnavailable;
    std::array<std::uint8_t, kLockBlockBytes> block{};
    if (const Status status = ReadBlock(handle, usage::kControlLock, block); IsFailure(status)) return status;
    // The current first byte must be one of the three mode bytes. For example, a block reading [3,
    // x] returns kMonLockRefused before any write.
    if (block[0] != kLockModeNone && block[0] != kLockModeA && block[0] != kLockModeB) return kMonLockRefused;
    // A mode of kLockModeNone writes [0, 0], the same block the release writes; any other mode
    // writes [mode, 60].
    block = {mode, mode != kLockModeNone ? kLockSeconds : std::uint8_t{0}};
    return WriteBlock(handle, usage::kControlLock, block);
}

Status MonReleaseControlLock(MonitorHandle handle) {
    const auto lock = monitor_registry::Lock();
    if (!MonHasControlLock(handle)) return kMonUnavailable;
    const std::array<std::uint8_t, kLockBlockBytes> released{};
    return WriteBlock(handle, usage::kControlLock, released);
}

Status MonClearBusyFlag(MonitorHandle handle) {
    const auto lock = monitor_registry::Lock();
    if (!MonHasBusyFlag(handle)) return kMonUnavailable;
    std::int32_t busy = -1;
    if (const Status status = ReadValue(handle, usage::kBusyFlag, busy); IsFailure(status)) return status;
    // Any value other than 1, whether 0 or unexpected, needs no clearing and counts as success.
    if (busy != 1) return kStatusSuccess;
    if (const Status status = WriteValue(handle, usage::kBusyFlag, 0); IsFailure(status)) return status;
    // Up to 20 reads, each non-zero one followed by a 1000 ms sleep, so a monitor that never
    // confirms costs about 20 s before kMonTransferFailed.
    for (int poll = 0; poll < kBusyFlagPolls; ++poll) {
        busy = 0;
        if (const Status status = ReadValue(handle, usage::kBusyFlag, busy); IsFailure(status)) return status;
        if (busy == 0) return kStatusSuccess;
        SleepMs(kBusyFlagPollMs);
    }
    return kMonTransferFailed;
}
