/*
 * Drives the command-line side of a monitor update: it picks the monitor, prints a summary, asks
 * for confirmation and relays progress and messages. Refusals go to the error stream with a status
 * code, and they record the text, status and outcome for the caller to read later. Progress steps
 * can be queued under a mutex and are printed only when the next progress snapshot, message or run
 * end arrives, so they always come first. Output takes one of three forms: JSON when --json is
 * given, terminal rendering when output is a terminal, and plain lines otherwise.
 */
#include "cli/cli_view.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "app/failure_report.h"
#include "app/message_format.h"
#include "app/status_message.h"
#include "cli/json_output.h"
#include "common/display_text.h"
#include "monitor/discovery.h"

namespace {

// --json takes precedence over terminal detection, so piped JSON and terminal JSON look the same.
ProgressForm FormFor(const CommandLine& line, const CliIo& io) {
    if (line.json) return ProgressForm::Json;
    return io.outputIsTerminal ? ProgressForm::Terminal : ProgressForm::Lines;
}

// The answer is taken by value so a copy can be lowercased and trimmed. Only trailing whitespace
// is removed: "Yes\n" becomes "yes" and is accepted, but " yes" is refused.
bool IsYes(std::string answer) {
    std::transform(answer.begin(), answer.end(), answer.begin(), [](unsigned char c) { return std::tolower(c); });
    while (!answer.empty() && std::isspace(static_cast<unsigned char>(answer.back()))) answer.pop_back();
    return answer == "y" || answer == "yes";
}

}  // namespace

CliView::CliView(const CommandLine& line, CliIo& io)
    : line_(line), io_(io), progress_(io.out, FormFor(line, io), io.language) {}

std::string LocalText(TextId id, Language language, const std::vector<MessageArgument>& arguments) {
    return FormatCatalogueText(CatalogueText(id, language), arguments);
}

std::string CliView::Text(TextId id, std::vector<MessageArgument> arguments) const {
    return LocalText(id, io_.language, arguments);
}

// Never prompts and always returns true. It stores the list so PrintSummary can name the programs,
// and the single prompt in ConfirmWarning then covers them too.
bool CliView::ConfirmProgramsToClose(const std::vector<std::string>& programs) {
    programs_ = programs;  // named in the summary, confirmed with it
    return true;
}

// Any open progress line is ended first, so the error starts on a line of its own.
void CliView::Refuse(Status status, const std::string& text, CliOutcome outcome) {
    progress_.EndLine();
    io_.err << "quillon-cli: " << text << "\nquillon-cli: status " << StatusCodeText(status) << "\n";
    io_.err.flush();
    lastMessage_ = text;
    refusal_ = status;
    outcome_ = outcome;
}

// Each entry gets one line on the error stream. The device path is added only when withDevices is
// set, which is used to tell apart monitors that share a serial.
void CliView::PrintMonitorList(const std::vector<MonitorEntry>& entries, bool withDevices) {
    for (const MonitorEntry& entry : entries) {
        io_.err << "  " << DisplayText(entry.identity.model) << "  " << DisplayText(entry.identity.serial);
        if (withDevices) io_.err << "  " << DisplayText(MonGetDevicePath(entry.monitorHandle));
        io_.err << "\n";
    }
    io_.err.flush();
}

// The Discover result picks one of three paths: Cancel, Ok (an interrupted update fixes the
// monitor), or a choice among the listed entries.
std::optional<MonitorHandle> CliView::SelectMonitor(MonitorSelection& selection, std::uint32_t mode,
                                                    const std::string& model, const std::string& serial) {
    const SelectionResult result = selection.Discover(mode, model, serial);
    // A refusal is printed only if the selection has a message, but the selection is cancelled
    // either way.
    if (result == SelectionResult::Cancel) {
        const Status status = selection.FailureStatus();
        if (std::optional<UserMessage> message = selection.TakeMessage()) {
            Refuse(status, MessageText(*message, io_.language));
            // A monitor waits in an update and no record was found: where it was looked for.
            if (const std::string folders = RecordFoldersLine(*message, io_.language); !folders.empty()) {
                io_.err << "quillon-cli: " << folders << "\n";
                io_.err.flush();
            }
        }
        selection.Cancel(std::nullopt);
        return std::nullopt;
    }
    if (result == SelectionResult::Ok) {
        // An interrupted update decides the monitor; --monitor may only confirm it.
        if (!line_.monitor.empty() && !serial.empty() && serial != line_.monitor) {
            selection.Cancel(std::nullopt);
            Refuse(kCliOtherMonitorInterrupted, Text(text_id::kFinishInterruptedFirst, {model, serial, serial}));
            return std::nullopt;
        }
        model_ = model;
        serial_ = serial;
        return selection.Confirm(std::nullopt);
    }

    const std::vector<MonitorEntry> entries = selection.Entries();
    std::optional<std::size_t> chosen;
    if (!line_.monitor.empty()) {
        std::vector<MonitorEntry> named;
        // Every match is collected. chosen ends up at the last match, but it is used only when
        // there is exactly one.
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (entries[i].identity.serial != line_.monitor) continue;
            named.push_back(entries[i]);
            chosen = i;
        }
        if (named.size() != 1) {
            selection.Cancel(std::nullopt);
            // Taking the first of several would update whichever the system listed first.
            if (named.empty()) {
                Refuse(kCliNoMonitorWithSerial, Text(text_id::kNoMonitorWithSerial, {line_.monitor}));
                PrintMonitorList(entries);
            } else {
                Refuse(kCliSeveralWithSerial, Text(text_id::kSeveralWithSerial, {line_.monitor}));
                PrintMonitorList(named, true);  // their lines differ only in the device
            }
            return std::nullopt;
        }
    } else if (entries.size() == 1) {
        chosen = 0;
    } else {
        selection.Cancel(std::nullopt);
        if (entries.empty()) {
            // Finding no monitor counts as nothing to do rather than a failed run.
            Refuse(kCliNoMonitor, Text(text_id::kNoMonitor), CliOutcome::NothingToDo);
        } else {
            Refuse(kCliSeveralMonitors, Text(text_id::kSeveralMonitors));
            PrintMonitorList(entries);
        }
        return std::nullopt;
    }
    // model_ and serial_ are kept for the summary printed before confirmation.
    model_ = entries[*chosen].identity.model;
    serial_ = entries[*chosen].identity.serial;
    return selection.Confirm(*chosen);
}

void CliView::PrintSummary(std::uint32_t minutes) {
    std::ostream& out = io_.out;
    if (line_.json) {
        // JSON output is a single summary object followed by a newline, with programsToClose
        // always present, even when empty.
        JsonWriter json = JsonOutput(out);
        json.BeginObject()
            .Field("event", "summary")
            .Field("model", model_)
            .Field("serial", serial_)
            .Field("currentVersion", CurrentVersion())
            .Field("newVersion", NewVersion())
            .Field("minutes", minutes)
            .Key("programsToClose")
            .BeginArray();
        for (const std::string& program : programs_) json.String(program);
        json.EndArray().EndObject();
        out << "\n";
    } else {
        out << Text(text_id::kSummaryMonitor, {model_, serial_}) << "\n"
            << Text(text_id::kSummaryCurrent, {CurrentVersion()}) << "\n"
            << Text(text_id::kSummaryNew, {NewVersion()}) << "\n"
            << Text(text_id::kUpdateMinutes, {static_cast<int>(minutes)}) << "\n";
        if (!programs_.empty()) {
            std::string names;
            // Names are joined with ", ", so {"a", "b"} becomes "a, b". The whole line is left out
            // when no program needs closing.
            for (const std::string& name : programs_) names += (names.empty() ? "" : ", ") + name;
            out << Text(text_id::kSummaryPrograms, {names}) << "\n";
        }
        out << Text(text_id::kSummaryKeepConnected) << "\n";
    }
    out.flush();
}

bool CliView::ConfirmWarning(std::uint32_t minutes) {
    // The summary is printed even with --yes, which only skips the prompt.
    PrintSummary(minutes);
    if (line_.yes) return true;
    // The prompt goes to the error stream, which keeps standard output limited to the summary and
    // results.
    io_.err << Text(text_id::kConfirmUpdate);
    io_.err.flush();
    const std::optional<std::string> answer = io_.readLine();
    if (answer && IsYes(*answer)) return true;
    // When readLine gives no answer, a newline ends the prompt line so the refusal starts on a
    // fresh line.
    if (!answer) io_.err << "\n";
    Refuse(kCliNotConfirmed, Text(text_id::kNotConfirmed), CliOutcome::NotConfirmed);
    return false;
}

void CliView::QueueStep(const ProgressSnapshot& step) {
    const std::lock_guard lock(stepsMutex_);
    queuedSteps_.push_back(step);
}

// The queue is swapped out under the lock and printed after the lock is released, so QueueStep
// never waits on output.
void CliView::ShowQueuedSteps() {
    std::vector<ProgressSnapshot> steps;
    {
        const std::lock_guard lock(stepsMutex_);
        steps.swap(queuedSteps_);
    }
    for (const ProgressSnapshot& step : steps) progress_.ShowStep(step);
}

void CliView::ShowProgress(const ProgressSnapshot& snapshot) {
    ShowQueuedSteps();
    progress_.Show(snapshot);
}

void CliView::RunEnded() {
    ShowQueuedSteps();
    progress_.EndLine();
}

void CliView::ShowMessage(const UserMessage& message) {
    ShowQueuedSteps();
    progress_.EndLine();
    const std::string text = MessageText(message, io_.language);
    lastMessage_ = text;
    // The completion text goes to standard output, or is suppressed under --json, and the outcome
    // becomes Completed. Every other message goes to the error stream.
    if (message.text == text_id::kComplete) {
        outcome_ = CliOutcome::Completed;
        if (!line_.json) io_.out << text << "\n";
        io_.out.flush();
        return;
    }
    // kAlreadyApplied means nothing to do, and an error icon means a refusal. Other messages leave
    // the outcome as it was.
    if (message.text == text_id::kAlreadyApplied)
        outcome_ = CliOutcome::NothingToDo;
    else if (message.icon == MessageIcon::Error)
        outcome_ = CliOutcome::Refused;
    io_.err << "quillon-cli: " << text << "\n";
    // Where the record of a failed run is, for whoever looks into it later.
    if (const std::string logLine = RunLogLine(message, io_.language); !logLine.empty())
        io_.err << "quillon-cli: " << logLine << "\n";
    io_.err.flush();
}
