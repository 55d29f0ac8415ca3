#include "update/monitor_steps.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "common/clock.h"
#include "common/display_text.h"
#include "common/failure_context.h"
#include "common/system_failure.h"
#include "monitor/control_lock.h"
#include "monitor/device_commands.h"
#include "monitor/discovery.h"
#include "monitor/firmware_version.h"
#include "package/version_text.h"
#include "update/monitor_settings.h"
#include "update/update_status.h"

Status WriteBootSelector(MonitorHandle monitor, std::int32_t value) {
    const FailureScope scope{"setting the boot selector to ", static_cast<std::uint32_t>(value)};
    return IsFailure(scope.Pass(MonSetBootSelector(monitor, value))) ? kUpdWriteFailed : kStatusSuccess;
}

Status WriteRestart(MonitorHandle monitor) {
    const FailureScope scope{"sending the restart command"};
    return IsFailure(scope.Pass(MonRestart(monitor))) ? kUpdWriteFailed : kStatusSuccess;
}

Status StoreListedSettings(UpdateContext& c) {
    EnterStep(c, UpdateStep::RestoringSettings);
    if (const Status status = RestoreListedSettings(c); IsFailure(status)) return status;
    return ChangeStage(c, kStageSettingsStored);
}

Status RestartAndReconnect(UpdateContext& c) {
    c.monitor = MonRestartAndReconnect(c.monitor, c.identity, c.progress);
    return c.monitor == kNoMonitor ? kUpdFailed : kStatusSuccess;
}

Status LeaveWithNothingWritten(UpdateContext& c, Status why, StepBody back) {
    // The way back meets failures of its own; `why` is told with the cause noted where it was met.
    std::optional<SystemFailure> cause = TakeSystemFailure();
    if (const Status status = RunStep(c, UpdateStep::Restarting, back); IsFailure(status)) return status;
    const Status status = ReturnToFirstStage(c, why);
    if (status == why && cause) PutBackSystemFailure(std::move(*cause));
    return status;
}

namespace {

// The one monitor that has newly appeared (its path is not in `before`) and
// waits in an update or cannot tell its identity, while no other monitor waits;
// kNoMonitor otherwise, and for one that tells an identity other than the recorded one.
MonitorHandle NewlyWaitingMonitor(const MonitorIdentity& recorded, const std::vector<std::string>& before) {
    const std::vector<MonitorHandle> waiting = MonListWaitingMonitors();
    const std::vector<std::string> present = MonListMakerPaths();
    const auto among = [](const std::vector<std::string>& paths, const std::string& path) {
        return std::find(paths.begin(), paths.end(), path) != paths.end();
    };
    MonitorHandle candidate = kNoMonitor;
    const std::uint32_t count = MonOpenDevices(kFamilyNormal | kFamilyStoppedInUpdate);
    for (std::uint32_t i = 0; i < count; ++i) {
        MonitorHandle h = kNoMonitor;
        if (IsFailure(MonGetDevice(kFamilyNormal | kFamilyStoppedInUpdate, i, &h))) continue;
        const std::string path = MonGetDevicePath(h);
        if (!among(present, path)) continue;  // registered, but gone
        const bool isNew = !among(before, path);
        const bool waits = std::find(waiting.begin(), waiting.end(), h) != waiting.end();
        MonitorIdentity told;
        const bool tells = !IsFailure(MonGetIdentity(h, told)) && told.Known();
        if (!isNew || (!waits && tells)) {
            if (waits) return kNoMonitor;  // another monitor waits: either could be the one
            continue;
        }
        if (candidate != kNoMonitor || (tells && told != recorded)) return kNoMonitor;
        candidate = h;
    }
    return candidate;
}

// Up to four times: wait, then `look`. The context's monitor becomes what was found.
template <typename Look>
MonitorHandle WaitAndLook(UpdateContext& context, std::uint32_t waitMs, std::uint32_t lookMs, Look look) {
    const FailureScope scope{kFindingMonitorAgain};
    MonitorHandle found = kNoMonitor;
    {
        // Expected back after the first wait; the longest is every attempt.
        const ReportedWait wait(context.progress, waitMs + lookMs, kReconnectAttempts * (waitMs + lookMs));
        for (int attempt = 0; attempt < kReconnectAttempts && found == kNoMonitor; ++attempt) {
            SleepMs(waitMs);
            found = look();
        }
    }
    if (found == kNoMonitor) NoteMonitorNotBack(kReconnectAttempts, waitMs);
    context.monitor = found;
    return found;
}

}  // namespace

Status ReconnectLoop(UpdateContext& context, std::uint32_t waitMs, std::uint32_t lookMs) {
    const auto byIdentity = [&context] { return MonReopenByIdentity(context.identity); };
    return WaitAndLook(context, waitMs, lookMs, byIdentity) == kNoMonitor ? kUpdFailed : kStatusSuccess;
}

Status ReconnectIntoUpdateState(UpdateContext& context, std::uint32_t waitMs, std::uint32_t lookMs,
                                const std::vector<std::string>& before) {
    bool byIdentity = true;
    const auto look = [&] {
        const MonitorHandle found = MonReopenByIdentity(context.identity);
        if (found != kNoMonitor) return found;
        byIdentity = false;
        return NewlyWaitingMonitor(context.identity, before);
    };
    if (WaitAndLook(context, waitMs, lookMs, look) == kNoMonitor) return kUpdFailed;
    if (byIdentity || context.loaderFlag == 1) return kStatusSuccess;
    return SaveLoaderFlag(context, 1);
}

Status RetakeControlLock(MonitorHandle monitor) {
    if (!MonHasControlLock(monitor)) return kStatusSuccess;
    if (MonHasBusyFlag(monitor)) {
        if (const Status status = MonClearBusyFlag(monitor); IsFailure(status)) return status;
    }
    std::uint8_t mode = kLockModeNone;
    if (const Status status = MonGetLockMode(monitor, &mode); IsFailure(status)) return status;
    return MonAcquireControlLock(monitor, mode);
}

Status CheckMonitorVersions(const UpdateContext& context) {
    std::array<char, kVersionTextBytes> text{};
    bool read = false;
    {
        ReportedWait wait(context.progress);
        for (int attempt = 0; attempt < kVersionReads; ++attempt) {
            read = !IsFailure(MonGetFirmwareVersion(context.monitor, text));
            if (read) break;
            // A monitor still starting up: a wait of up to every retry.
            wait.Begin(kVersionRetryMs, kVersionReads * kVersionRetryMs);
            SleepMs(kVersionRetryMs);
        }
    }
    const std::string_view reported(text.data(), kVersionLength);
    // A target without all five fields cannot confirm anything.
    if (VersionText(reported).Satisfies(VersionText(context.targetVersion))) return kStatusSuccess;
    // A version never read leaves the last read's failure as the cause.
    if (read)
        NoteFailure("the monitor reports version " + DisplayText(reported) + ", the update expects " +
                    DisplayText(context.targetVersion));
    return kUpdVersionMismatch;
}
