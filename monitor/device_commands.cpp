/*
 * Sends whole-monitor commands as value writes; identification and completion run under the
 * registry lock. Identification picks its switch-on value and timing by whether the monitor has
 * component selection. The completion command writes a start value, then reads the same usage
 * until the monitor reports done or idle, or the polls run out. Boot selector and restart are
 * single writes whose status is returned as it is.
 */
#include "monitor/device_commands.h"

#include "common/clock.h"
#include "monitor/command_access.h"
#include "monitor/command_usages.h"

using namespace command_access;
namespace usage = command_usage;

namespace {

constexpr std::int32_t kIdentifyOff = 0x8000;
constexpr std::int32_t kIdentifyOn = 0x4000;
constexpr std::int32_t kIdentifyOnOlder = 0x0010;  // monitors without component selection

constexpr std::int32_t kCompletionStart = 0xFF;
constexpr std::int32_t kCompletionIdle = 0;
constexpr std::int32_t kCompletionDone = 1;
constexpr std::int32_t kCompletionWorking = 2;

}  // namespace

Status MonIdentify(MonitorHandle handle, bool on) {
    const auto lock = monitor_registry::Lock();
    if (!on) return WriteValue(handle, usage::kIdentify, kIdentifyOff);
    (void)WriteValue(handle, usage::kIdentify, kIdentifyOff);  // a fresh start; the switch-on decides
    // A monitor with component selection is switched on at once with kIdentifyOn.
    if (MonHasUsage(handle, usage::kSelect)) return WriteValue(handle, usage::kIdentify, kIdentifyOn);
    // Older monitors take a different on value, and only after a 300 ms pause.
    SleepMs(kIdentifyPauseMs);
    return WriteValue(handle, usage::kIdentify, kIdentifyOnOlder);
}

bool MonHasCompletionCommand(MonitorHandle handle) { return MonHasUsage(handle, usage::kSelect); }

Status MonRunCompletionCommand(MonitorHandle handle, UpdateProgress* progress) {
    const auto lock = monitor_registry::Lock();
    if (IsFailure(WriteValue(handle, usage::kCompletion, kCompletionStart))) return kMonFailed;
    ReportedWait wait(progress);
    for (int poll = 0; poll < kCompletionPolls; ++poll) {
        std::int32_t state = 0;
        if (const Status status = ReadValue(handle, usage::kCompletion, state); IsFailure(status)) return status;
        // Done (1) ends in success and idle (0) in kMonFailed, whatever poll it is.
        if (state == kCompletionDone) return kStatusSuccess;
        if (state == kCompletionIdle) return kMonFailed;
        // An unknown state uses up a poll without a pause, so the next read follows at once.
        if (state != kCompletionWorking) continue;
        // The longest is every poll.
        wait.Begin(kCompletionExpectedWaitMs, kCompletionPolls * kCompletionPollMs);
        SleepMs(kCompletionPollMs);
    }
    return kMonFailed;
}

Status MonSetBootSelector(MonitorHandle handle, std::int32_t value) {
    return WriteValue(handle, usage::kBootSelector, value);
}

Status MonRestart(MonitorHandle handle) { return WriteValue(handle, usage::kRestart, 0); }
