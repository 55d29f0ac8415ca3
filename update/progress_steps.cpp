/*
 * Turns the update's steps into progress reports and into names for the failures met in them. Each
 * step runs inside a FailureScope worded by StepContext, so a failure inside a component loop
 * carries words such as "writing component 2 of 5", and EnterStep reports the step just before its
 * operation runs. The Planned helpers build the PlannedStep list that PlanSteps hands on, marking
 * a step done once the context's stage has reached its threshold. The wait and estimate helpers
 * take their timings from what the monitor reports, and progress calls are skipped when the
 * context has no progress.
 */
#include "update/progress_steps.h"

#include "common/failure_context.h"
#include "monitor/component_transfer.h"
#include "monitor/setting_b8.h"
#include "update/component_writing.h"
#include "update/monitor_settings.h"
#include "update/monitor_steps.h"
#include "update/update_status.h"

namespace {

// How a failure names the step it happened in: the progress step's words, in
// English and lower case, as they continue a line of the run log.
std::string_view StepContext(UpdateStep step) {
    switch (step) {
        case UpdateStep::Preparing: return "preparing the update";
        case UpdateStep::EnteringUpdateState: return "restarting the monitor into its update mode";
        case UpdateStep::WritingComponent: return "writing component";
        case UpdateStep::VerifyingComponent: return "verifying component";
        case UpdateStep::Restarting: return "restarting the monitor";
        case UpdateStep::RestoringSettings: return "restoring the monitor's settings";
        case UpdateStep::Finishing: return "finishing the update";
    }
    // Reached only by a step value outside the listed enumerators, which then gets a generic name.
    return "updating";
}

}  // namespace

Status RunStep(UpdateContext& c, UpdateStep step, StepBody body) {
    const FailureScope scope{StepContext(step)};
    // The body runs while the scope lives, so failures noted inside it are named by this step.
    return scope.Pass(body(c));
}

Status ComponentSteps(const UpdateContext& c, UpdateStep step, const std::vector<std::uint16_t>& types,
                      ComponentOperation operation) {
    const auto count = static_cast<std::uint32_t>(types.size());
    for (std::uint32_t i = 0; i < count; ++i) {
        // Numbering is 1-based: with three types, the second pass is "writing component 2 of 3"
        // and reports step 2 of 3.
        const FailureScope scope{StepContext(step), " ", i + 1, " of ", count};
        EnterStep(c, step, i + 1, count);
        // at() throws rather than inserting when a listed type has no component in the context.
        if (const Status status = operation(c.monitor, types[i], c.components.at(types[i]), c.progress);
            IsFailure(status)) {
            return scope.Pass(status);
        }
    }
    return kStatusSuccess;
}

Status WriteComponentSteps(const UpdateContext& c, const std::vector<std::uint16_t>& types) {
    // An empty list fails rather than succeeding with nothing written.
    if (types.empty()) return kUpdFailed;
    return ComponentSteps(c, UpdateStep::WritingComponent, types, WriteComponent);
}

void PlanSteps(const UpdateContext& c, const std::vector<PlannedStep>& steps) {
    if (c.progress) c.progress->Plan(steps);
}

void EnterStep(const UpdateContext& c, UpdateStep step, std::uint32_t component, std::uint32_t components) {
    if (c.progress) c.progress->EnterStep(step, component, components);
}

PlannedStep PlannedStepAt(const UpdateContext& c, UpdateStep step, std::int32_t doneAt, std::uint32_t waitMs) {
    // Example: doneAt of kStageWritten (400) with the record at kStageRestarted (500) marks the
    // step done, so a resumed run shows it as passed.
    return PlannedStep{.step = step, .waitMs = waitMs, .done = c.stage >= doneAt};
}

bool HasSettingB8(const UpdateContext& c) { return MonHasSettingB8(c.monitor); }

std::uint32_t SettingB8CycleMs(const UpdateContext& c) { return HasSettingB8(c) ? kSettingB8CycleMs : 0; }

std::uint32_t ListedSettingsWaitMs(const UpdateContext& c) {
    return c.components.contains(kSettingListType) ? SettingB8CycleMs(c) : 0;
}

std::uint32_t ExpectedLookMs(const UpdateContext& c) {
    // Monitors that take combined packets expect no B8 cycle after a restart.
    if (MonTakesCombinedPackets(c.monitor)) return 0;
    std::int32_t b8 = 0;  // a failed read counts as off, as the look takes it
    // Only an unavailable reading means no cycle; any other failed read leaves b8 at 0 and counts
    // the full cycle.
    if (MonGetSettingB8(c.monitor, &b8) == kMonUnavailable) return 0;
    return b8 == 0 ? kSettingB8CycleMs : 0;
}

TransferEstimate EstimateTransfer(const UpdateContext& c, std::uint16_t type) {
    const std::string_view id = ComponentIdentifier(type);
    // Types without an identifier get zero estimates, and no timing commands are sent for them.
    return id.empty() ? TransferEstimate{} : MonEstimateTransfer(c.monitor, id);
}

PlannedStep PlannedReadBack(const UpdateContext& c, std::uint32_t component, const ComponentDescriptor& descriptor,
                            const TransferEstimate& estimate) {
    return PlannedStep{.step = UpdateStep::VerifyingComponent,
                       .component = component,
                       .bytes = descriptor.length,
                       .done = c.stage >= kStageChecked,
                       .readBackBytes = descriptor.length,
                       .estimatedReadNsPerByte = estimate.readNsPerByte};
}

PlannedStep PlannedWrite(const UpdateContext& c, std::uint32_t component, const ComponentDescriptor& descriptor,
                         std::int32_t doneAt, const TransferEstimate& estimate) {
    // A checksummed monitor adds its expected polling wait to the write.
    const bool checksummed = MonHasChecksum(c.monitor);
    // Bytes moved beyond the descriptor's length are planned as read-back, e.g. 1000 moved for a
    // 600-byte component gives 400.
    const std::uint64_t moved = MonComponentBytesMoved(c.monitor, descriptor.length);
    return PlannedStep{.step = UpdateStep::WritingComponent,
                       .component = component,
                       .bytes = moved,
                       .waitMs = checksummed ? kChecksumExpectedWaitMs : 0,
                       .done = c.stage >= doneAt,
                       .estimatedNsPerByte = estimate.writeNsPerByte,
                       .readBackBytes = moved - descriptor.length,
                       .estimatedReadNsPerByte = estimate.readNsPerByte};
}
