// quillon-cli's commands, run in-process against emulated monitors on the
// virtual clock, as the window's workflow tests run the window.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "app/app_testing.h"
#include "app/update_lock.h"
#include "cli/cli_io.h"
#include "cli/cli_testing.h"
#include "cli/cli_view.h"
#include "cli/command_line.h"
#include "cli/progress_output.h"
#include "cli/stop_signals.h"
#include "monitor/layer_fixture_testing.h"

namespace {

using namespace app_testing;
using namespace cli_testing;

// A catalogue text as the runs show it, in the tests' language.
std::string Text(TextId id, const std::vector<MessageArgument>& arguments = {}) {
    // Expectations are built from the same catalogue and language the runs use, so a change of
    // wording in the catalogue moves both sides together.
    return LocalText(id, CatalogueLanguage(), arguments);
}

// An empty part always counts as contained, since find("") returns 0 on any text.
bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Joins the head and tail of the merged version lines for these fields, with "" as the second
// argument; list, status and the JSON events are expected to show the version exactly so.
std::string Shown(const VersionFields& fields) {
    const VersionLines lines = MergedVersionLines(MemoryText(fields), "");
    return lines.head + lines.tail;
}

// The "runLog" of a JSON result line, "" without one.
std::string RunLogOf(const std::string& resultLine) {
    const std::string key = "\"runLog\":\"";
    // The value is taken up to the next double quote after the key. For
    // `{"runLog":"/s/run-1.log"}` the result is "/s/run-1.log".
    const std::size_t start = resultLine.find(key);
    if (start == std::string::npos) return {};
    const std::size_t end = resultLine.find('"', start + key.size());
    // With no closing quote, end is npos, so the length is huge and substr keeps the rest of the
    // line.
    return resultLine.substr(start + key.size(), end - start - key.size());
}

std::string LastLineOf(const std::string& path) {
    // A missing or unreadable file gives "", because the loop never runs. A final newline adds no
    // empty last line, since getline yields nothing after it.
    std::ifstream in(path);
    std::string line, last;
    while (std::getline(in, line)) last = line;
    return last;
}

// The log named by the line under a failure's message, "" without that line.
std::string RunLogNamedIn(const std::string& err) {
    const std::string marker = "@PATH@";  // printable: the message shows a control character escaped
    // The expected line is built with a marker in the path's place, then split around the marker.
    // Any stderr line that has the prefix before it and the suffix after it is the log line, and
    // the text between them is the path.
    const std::string line = "quillon-cli: " + Text(text_id::kRunLogWritten, {marker});
    const std::string before = line.substr(0, line.find(marker));
    const std::string after = line.substr(line.find(marker) + marker.size());
    for (const std::string& shown : Lines(err))
        if (shown.starts_with(before) && shown.ends_with(after))
            return shown.substr(before.size(), shown.size() - before.size() - after.size());
    // Only the first matching line counts; "" when no line of err has both the prefix and the
    // suffix.
    return {};
}

// --- The command line ---------------------------------------------------------

struct BadCommandLine {
    const char* name;
    std::vector<std::string> arguments;
    // A substring of the first stderr line, not the whole message.
    const char* error;  // part of the message
    // The command whose usage line must be the second and last stderr line.
    Command usageOf;
};

// Each case must end with exit code 2. `--package=` counts as a missing value, like `--package`
// with nothing after it. `--json=1` is reported as the unknown option `--json`, so that flag has
// no `=value` form. `--yes` is refused by list, and `--package` is refused by status.
const BadCommandLine kBadCommandLines[] = {
    {"Nothing", {}, "no command", Command::Help},
    {"UnknownCommand", {"upgrade"}, "unknown command \"upgrade\"", Command::Help},
    {"UnknownGlobalOption", {"--verbose"}, "unknown option --verbose", Command::Help},
    {"VersionWithArguments", {"--version", "list"}, "--version takes no arguments", Command::Help},
    {"UnknownListOption", {"list", "--all"}, "unknown option --all", Command::List},
    {"YesIsForUpdateOnly", {"list", "--yes"}, "unknown option --yes", Command::List},
    {"ListArgument", {"list", "extra"}, "unexpected argument \"extra\"", Command::List},
    {"StatusPackage", {"status", "--package", "a.vfw"}, "unknown option --package", Command::Status},
    {"PackageWithoutValue", {"update", "--package"}, "--package needs a value", Command::Update},
    {"EmptyPackage", {"update", "--package="}, "--package needs a value", Command::Update},
    {"MonitorTwice", {"update", "--monitor", "A", "--monitor=B"}, "--monitor given twice", Command::Update},
    {"JsonWithValue", {"update", "--json=1"}, "unknown option --json", Command::Update},
    {"HelpForUnknown", {"help", "frobnicate"}, "unknown command", Command::Help},
};

class BadCommandLineTest : public ::testing::TestWithParam<BadCommandLine> {
protected:
    // gtest builds a new fixture for each parameter, so every case starts from a fresh Bench with
    // nothing plugged in.
    Bench bench;
};
// The case name becomes the test's name. Names must stay unique and made only of letters, digits
// and underscores, or gtest rejects the instantiation.
INSTANTIATE_TEST_SUITE_P(Cases, BadCommandLineTest, ::testing::ValuesIn(kBadCommandLines),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(BadCommandLineTest, ExitsTwoWithWhatIsWrongAndTheUsageLine) {
    CliRun run(bench);
    EXPECT_EQ(run.Run(GetParam().arguments), 2);
    const std::vector<std::string> lines = Lines(run.err.str());
    // Exactly two stderr lines: what is wrong, then the usage line of the command concerned. Any
    // extra line, such as a status line, fails here.
    ASSERT_EQ(lines.size(), 2u) << run.err.str();
    EXPECT_TRUE(Contains(lines[0], GetParam().error)) << lines[0];
    EXPECT_EQ(lines[1], UsageLine(GetParam().usageOf));
    EXPECT_EQ(run.out.str(), "");
}

TEST(CommandLineTest, HelpAndVersionAnswerWithoutTouchingAMonitor) {
    // No monitor is plugged, so any answer that needed one could not come out as expected here.
    Bench bench;
    // The help may be asked for in any of these forms. `--help` wins even after another option, as
    // in the status case. Only the start of stdout is compared with the usage line.
    for (const auto& [arguments, start] : std::vector<std::pair<std::vector<std::string>, std::string>>{
             {{"--help"}, UsageLine(Command::Help)},
             {{"help", "update"}, UsageLine(Command::Update)},
             {{"update", "--help"}, UsageLine(Command::Update)},
             {{"list", "-h"}, UsageLine(Command::List)},
             {{"status", "--json", "--help"}, UsageLine(Command::Status)},
         }) {
        // A fresh CliRun for each form, so that out and err start empty.
        CliRun run(bench);
        EXPECT_EQ(run.Run(arguments), 0);
        EXPECT_TRUE(run.out.str().starts_with(start)) << run.out.str();
    }
    CliRun version(bench);
    EXPECT_EQ(version.Run({"--version"}), 0);
    // The version answer is exactly one line: the program name, a space and the build's version.
    EXPECT_EQ(version.out.str(), std::string("quillon-cli ") + QUILLON_VERSION + "\n");
}

TEST(CommandLineTest, OptionsTakeTheirValueEitherWay) {
    // The parser is called directly, without a run. `--package=` gives its value after the equals
    // sign, `--monitor` takes the next argument, and `-y` sets yes as `--yes` would.
    const ParsedCommandLine parsed =
        ParseCommandLine({"update", "--package=/tmp/x.vfw", "--monitor", "SN000002", "-y", "--json"});
    ASSERT_TRUE(parsed.line.has_value()) << parsed.error;
    EXPECT_EQ(parsed.line->command, Command::Update);
    EXPECT_EQ(parsed.line->package, "/tmp/x.vfw");
    EXPECT_EQ(parsed.line->monitor, "SN000002");
    EXPECT_TRUE(parsed.line->yes);
    EXPECT_TRUE(parsed.line->json);
}

// --- list ---------------------------------------------------------------------

class PerKindTest : public ::testing::TestWithParam<MonitorKind> {
protected:
    Bench bench;
};
// One instance per monitor kind in kAllKinds, named by KindTestName.
INSTANTIATE_TEST_SUITE_P(AllKinds, PerKindTest, ::testing::ValuesIn(kAllKinds), KindTestName);

TEST_P(PerKindTest, ListShowsTheMonitorAsItRuns) {
    bench.Plug(GetParam());
    CliRun run(bench);
    // The first monitor plugged has model QX2701 and serial SN000001 in these expectations. The
    // device value is left open after its opening quote.
    ASSERT_EQ(run.Run({"list", "--json"}), 0) << run.err.str();
    const std::string json = run.out.str();
    EXPECT_TRUE(Contains(json, "{\"monitors\":[{\"model\":\"QX2701\",\"serial\":\"SN000001\",\"version\":\"" +
                                   Shown(kBefore) + "\",\"state\":\"running\",\"device\":\""))
        << json;
    // The whole JSON answer is one line.
    EXPECT_EQ(Lines(json).size(), 1u);

    CliRun table(bench);
    ASSERT_EQ(table.Run({"list"}), 0);
    const std::vector<std::string> lines = table.OutLines();
    // A header row beginning "MODEL", then one row whose columns are separated by two spaces.
    ASSERT_EQ(lines.size(), 2u) << table.out.str();
    EXPECT_TRUE(lines[0].starts_with("MODEL"));
    EXPECT_TRUE(lines[1].starts_with("QX2701  SN000001  " + Shown(kBefore) + "  running  ")) << lines[1];
}

TEST_P(PerKindTest, AWholeUpdateEndsWithTheNewFirmwareAndAResultLine) {
    bench.Plug(GetParam());
    bench.WritePackage();
    CliRun run(bench);
    EXPECT_EQ(run.Run({"update", "--yes", "--json"}), 0) << run.err.str();
    const std::vector<std::string> lines = run.OutLines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_TRUE(lines.front().starts_with("{\"event\":\"summary\",\"model\":\"QX2701\",\"serial\":\"SN000001\""))
        << lines.front();
    EXPECT_TRUE(Contains(lines.front(), "\"newVersion\":\"" + Shown(kAfter) + "\"")) << lines.front();
    // The completion message takes the new version's head and tail as two arguments, the same
    // split that Shown joins.
    const std::string complete = MessageText(
        {text_id::kComplete,
         {MergedVersionLines(MemoryText(kAfter), "").head, MergedVersionLines(MemoryText(kAfter), "").tail}});
    // The last stdout line is the result event. It carries the all-zero status, the completion
    // message, the new version, and then the run log's path.
    EXPECT_TRUE(lines.back().starts_with("{\"event\":\"result\",\"status\":\"0x00000000\",\"message\":\"" + complete +
                                         "\",\"version\":\"" + Shown(kAfter) + "\",\"runLog\":\""))
        << lines.back();
    // The result names the run's log, which ends with the same result.
    const std::string log = RunLogOf(lines.back());
    // Run logs are written in the state folder under names that begin "run-".
    EXPECT_TRUE(log.starts_with(bench.StateFolder() + "/run-")) << log;
    // The log's last line ends with the same outcome the result event reports.
    EXPECT_TRUE(LastLineOf(log).ends_with("result: completed")) << LastLineOf(log);
    std::ifstream logFile(log);
    std::string header;
    std::getline(logFile, header);
    // The first log line names the build's version, the command-line program and its process.
    EXPECT_TRUE(Contains(header, "quillon " QUILLON_VERSION " (quillon-cli, process ")) << header;
    // With --json, every stdout line is an event, including the progress in between; nothing goes
    // to stderr.
    for (const std::string& line : lines) EXPECT_TRUE(line.starts_with("{\"event\":\"")) << line;
    EXPECT_EQ(run.err.str(), "");

    // A completed update removes its backup file. The settings read back must equal those taken
    // before the run, so they were put back.
    EXPECT_FALSE(bench.BackupExists());
    const MonitorHandle monitor = bench.Open();
    EXPECT_EQ(bench.VersionOf(monitor), MemoryText(kAfter));
    EXPECT_EQ(ReadSettings(monitor), bench.before);
}

// A cut while the components are written leaves the monitor waiting in its
// update and the backup file at the stage it reached.
// The power fails at transfer `atTransfer` and the monitor stays in its update.
void CutAnUpdate(Bench& bench, Monitor& monitor, std::uint32_t atTransfer = 250) {
    // The package is written on each call, so callers only plug the monitor first.
    bench.WritePackage();
    FaultPlan plan;
    // The monitor is unplugged at transfer number atTransfer of the next run; the default is 250.
    plan.unplugAtTransfer = atTransfer;
    monitor.AddFaults(plan);
    CliRun cut(bench);
    // A cut run exits 1, not 2 or 3, and says the communication error.
    EXPECT_EQ(cut.Run({"update", "--yes"}), 1);
    EXPECT_TRUE(Contains(cut.err.str(), Text(text_id::kCommunicationError))) << cut.err.str();
    // The status (and the failed system call, when one failed) are said as quillon-cli's, like its other lines.
    bool statusLine = false;
    for (const std::string& line : Lines(cut.err.str())) {
        EXPECT_FALSE(line.starts_with("quillon: ")) << line;
        // At least one stderr line must carry a status in quillon-cli's name; statusLine stays
        // true once any line has done so.
        statusLine = statusLine || (line.starts_with("quillon-cli: ") && Contains(line, "status 0x"));
    }
    EXPECT_TRUE(statusLine) << cut.err.str();
    // Under the message, the log that tells at which step it failed.
    const std::string log = RunLogNamedIn(cut.err.str());
    EXPECT_TRUE(Contains(LastLineOf(log), "result: failed with status 0x")) << cut.err.str();
    // The backup must survive the failure, because it is what lets a later run finish the update.
    ASSERT_TRUE(bench.BackupExists());
    // Moves the virtual clock on without waiting in real time.
    bench.clock.Advance(60'000);  // the monitor is back a while later
}

TEST(ListTest, AMonitorWaitingInAnInterruptedUpdateIsListedInUpdate) {
    Bench bench;
    // A cut the run's automatic restarts cannot recover (they find the monitor
    // waiting in its update after many other cuts).
    CutAnUpdate(bench, bench.Plug(MonitorKind::OlderTunnel), 450);
    CliRun run(bench);
    ASSERT_EQ(run.Run({"list", "--json"}), 0) << run.err.str();
    // The monitor must show as in-update and nowhere as running.
    EXPECT_TRUE(Contains(run.out.str(), "\"state\":\"in-update\"")) << run.out.str();
    EXPECT_FALSE(Contains(run.out.str(), "\"state\":\"running\"")) << run.out.str();
}

TEST(ListTest, NoMonitorIsSaidAsSuch) {
    Bench bench;
    CliRun json(bench);
    ASSERT_EQ(json.Run({"list", "--json"}), 0);
    // Even with nothing to list, JSON prints the monitors array and a refused count of 0, and the
    // run exits 0.
    EXPECT_EQ(json.out.str(), "{\"monitors\":[],\"refused\":0}\n");
    CliRun text(bench);
    ASSERT_EQ(text.Run({"list"}), 0);
    EXPECT_EQ(text.out.str(), Text(text_id::kNoMonitor) + "\n");
}

// A monitor this user may not open (its device rule is missing) is not "no
// monitor": it is said with the window's message, as a failure.
TEST(ListTest, AMonitorThatCannotBeOpenedIsSaidWithThePermissionMessage) {
    Bench bench;
    bench.platform.RefuseAccess(bench.Plug(MonitorKind::CombinedTunnel));
    // Both forms must give the same two stderr lines: the permission message, then the status
    // line.
    const std::string said = "quillon-cli: " + Text(text_id::kDevicesRefused) + "\nquillon-cli: status 0x80000030\n";
    CliRun text(bench);
    EXPECT_EQ(text.Run({"list"}), 1);
    EXPECT_EQ(text.out.str(), "");
    EXPECT_EQ(text.err.str(), said);
    CliRun json(bench);
    EXPECT_EQ(json.Run({"list", "--json"}), 1);
    // JSON still prints the document, with the refused monitor counted but not listed, while the
    // exit code is 1.
    EXPECT_EQ(json.out.str(), "{\"monitors\":[],\"refused\":1}\n");
    EXPECT_EQ(json.err.str(), said);
}

// The ones that open are listed, and the run succeeds as the window's list
// does; standard error says how many more there are and why they are missing.
TEST(ListTest, BesideAMonitorThatCannotBeOpenedTheOthersAreListed) {
    Bench bench;
    bench.Plug(MonitorKind::OlderNative, "SN000001");
    bench.platform.RefuseAccess(bench.Plug(MonitorKind::CombinedTunnel, "SN000002"));
    const std::string said =
        "quillon-cli: " + Text(text_id::kMonitorsNotOpened, {1}) + "\nquillon-cli: " + Text(text_id::kDevicesRefused) + "\n";
    CliRun text(bench);
    EXPECT_EQ(text.Run({"list"}), 0);
    const std::vector<std::string> rows = text.OutLines();
    // The header and one row, for the monitor that opened.
    ASSERT_EQ(rows.size(), 2u) << text.out.str();
    EXPECT_TRUE(Contains(rows[1], "SN000001")) << rows[1];
    EXPECT_EQ(text.err.str(), said);
    CliRun json(bench);
    EXPECT_EQ(json.Run({"list", "--json"}), 0);
    EXPECT_TRUE(Contains(json.out.str(), "\"serial\":\"SN000001\"")) << json.out.str();
    EXPECT_FALSE(Contains(json.out.str(), "SN000002")) << json.out.str();
    // The refused count closes the JSON object, right after the monitors array.
    EXPECT_TRUE(Contains(json.out.str(), "],\"refused\":1}")) << json.out.str();
    EXPECT_EQ(json.err.str(), said);
}

// --- status and resumption ------------------------------------------------------

TEST(StatusTest, NothingRecordedAndThenTheInterruptedUpdateWhichTheNextUpdateFinishes) {
    Bench bench;
    CliRun none(bench);
    ASSERT_EQ(none.Run({"status", "--json"}), 0);
    // With no record anywhere, status in JSON says only that nothing was interrupted.
    EXPECT_EQ(none.out.str(), "{\"interrupted\":false}\n");

    Monitor& monitor = bench.Plug(MonitorKind::CombinedTunnel);
    CutAnUpdate(bench, monitor);
    // The backup's modification time is taken now and compared at the end, to show that status
    // only reads it.
    const auto before = std::filesystem::last_write_time(bench.BackupPath());
    CliRun status(bench);
    ASSERT_EQ(status.Run({"status", "--json"}), 0) << status.err.str();
    const std::string json = status.out.str();
    // The interrupted record gives the model, serial, the version now running and the target,
    // before the stage.
    EXPECT_TRUE(
        json.starts_with("{\"interrupted\":true,\"model\":\"QX2701\",\"serial\":\"SN000001\",\"currentVersion\":\"" +
                         Shown(kBefore) + "\",\"targetVersion\":\"" + Shown(kAfter) + "\",\"stage\":"))
        << json;
    CliRun text(bench);
    ASSERT_EQ(text.Run({"status"}), 0);
    // Only the first 20 characters of the message are compared, so the arguments after the
    // versions need not match what the run shows.
    EXPECT_TRUE(text.out.str().starts_with(
        MessageText({text_id::kInterruptedUpdate,
                     {std::string("QX2701"), std::string("SN000001"), Shown(kBefore), Shown(kAfter), 0, std::string()}})
            .substr(0, 20)));
    // Cut while the components were written: the stage's name in JSON, the user's words in the text.
    EXPECT_TRUE(Contains(json, "\"step\":\"writing\"")) << json;
    // The file it read, in both forms.
    EXPECT_TRUE(Contains(json, "\"recordFile\":\"" + bench.BackupPath() + "\"")) << json;
    EXPECT_TRUE(Contains(text.out.str(), "\n" + Text(text_id::kRecordReadFrom, {bench.BackupPath()}) + "\n"))
        << text.out.str();
    // In each language the stage is shown in parentheses in that language's words, never as the
    // raw JSON step name.
    for (const Language language : {Language::English, Language::Japanese}) {
        CliRun inLanguage(bench);
        inLanguage.io.language = language;
        ASSERT_EQ(inLanguage.Run({"status"}), 0);
        const std::string said = inLanguage.out.str();
        EXPECT_TRUE(Contains(said, "(" + CatalogueText(text_id::kStoppedWriting, language) + ")")) << said;
        EXPECT_FALSE(Contains(said, "(writing)")) << said;
    }
    EXPECT_EQ(std::filesystem::last_write_time(bench.BackupPath()), before) << "status changed the backup file";

    // Resumed without naming anything: the record names the monitor.
    CliRun resumed(bench);
    // No --monitor is given; the run finds the monitor through the record and finishes the update,
    // exit 0.
    EXPECT_EQ(resumed.Run({"update", "--yes"}), 0) << resumed.err.str();
    // Finishing removes the backup; the new firmware and the old settings remain.
    EXPECT_FALSE(bench.BackupExists());
    const MonitorHandle handle = bench.Open();
    EXPECT_EQ(bench.VersionOf(handle), MemoryText(kAfter));
    EXPECT_EQ(ReadSettings(handle), bench.before);
}

// status looks where an update looks, in the same order: a record beside the
// executable (an earlier version's) is found and named, and left where it is.
TEST(StatusTest, FindsTheRecordWhereAnUpdateWouldAndNamesIt) {
    Bench bench;
    CliRun none(bench);
    ASSERT_EQ(none.Run({"status"}), 0);
    // Folder() ends with a separator, which is dropped here, because the no-record message names
    // the folders without it.
    const std::string beside = bench.Folder().substr(0, bench.Folder().size() - 1);
    // Two lines: no interrupted update, then the folders looked in: the state folder first, the
    // executable's folder second, joined by ", ".
    EXPECT_EQ(none.out.str(), Text(text_id::kNoInterruptedUpdate) + "\n" +
                                  Text(text_id::kNoRecordFound, {bench.StateFolder() + ", " + beside}) + "\n");

    Monitor& monitor = bench.Plug(MonitorKind::CombinedTunnel);
    CutAnUpdate(bench, monitor);
    const std::string besidePath = bench.Folder() + kBackupFileName;
    // The record is moved beside the executable, so the state folder no longer has one.
    std::filesystem::rename(bench.BackupPath(), besidePath);
    CliRun status(bench);
    ASSERT_EQ(status.Run({"status", "--json"}), 0) << status.err.str();
    EXPECT_TRUE(Contains(status.out.str(), "{\"interrupted\":true,")) << status.out.str();
    EXPECT_TRUE(Contains(status.out.str(), "\"recordFile\":\"" + besidePath + "\"")) << status.out.str();
    // Status read the record beside the executable and left it there; it did not move it into the
    // state folder.
    EXPECT_TRUE(std::filesystem::exists(besidePath));
    EXPECT_FALSE(bench.BackupExists());

    // One in the state folder comes first.
    std::filesystem::copy_file(besidePath, bench.BackupPath());
    CliRun first(bench);
    ASSERT_EQ(first.Run({"status", "--json"}), 0) << first.err.str();
    EXPECT_TRUE(Contains(first.out.str(), "\"recordFile\":\"" + bench.BackupPath() + "\"")) << first.out.str();
}

// A monitor waits in an update and no record is found: after the window's
// message, where records were looked for.
TEST(StatusTest, AWaitingMonitorWithoutARecordNamesTheFoldersLookedIn) {
    Bench bench;
    bench.WritePackage();
    // Begun on another computer.
    bench.PlugWaiting(MonitorKind::OlderTunnel);
    CliRun run(bench);
    // The run exits 1 with the same-computer message, then the folders that were searched, in the
    // same form as status uses.
    EXPECT_EQ(run.Run({"update", "--yes"}), 1);
    const std::string beside = bench.Folder().substr(0, bench.Folder().size() - 1);
    EXPECT_TRUE(Contains(run.err.str(), "quillon-cli: " + Text(text_id::kSamePc) + "\n")) << run.err.str();
    EXPECT_TRUE(Contains(run.err.str(), "quillon-cli: " + Text(text_id::kNoRecordFound, {bench.StateFolder() + ", " + beside}) + "\n"))
        << run.err.str();
}

TEST(StatusTest, AnInterruptedUpdateIsFinishedBeforeAnyOtherMonitor) {
    Bench bench;
    Monitor& first = bench.Plug(MonitorKind::OlderNative);
    CutAnUpdate(bench, first);
    CliRun other(bench);
    // SN000009 is not plugged in. The pending record for the cut monitor decides the refusal,
    // which the status below must show.
    EXPECT_EQ(other.Run({"update", "--yes", "--monitor", "SN000009"}), 1);
    EXPECT_TRUE(Contains(other.err.str(), "0x800000C3")) << other.err.str();
    // The backup must stay, so that the interrupted update can still be finished.
    EXPECT_TRUE(bench.BackupExists());
}

// --- refusals -------------------------------------------------------------------

struct Refusal {
    const char* name;
    // The number of package files written beside the executable.
    int packages;
    Bench::PackageContents contents;
    TextId message;
    // "" means the check only asks for "status " somewhere on stderr, and only for the result
    // event's prefix on stdout.
    const char* status;
    // 3 is kept for "nothing to do", as with no monitor; the other refusals exit 1.
    int exitCode;
    bool logged;  // the run chose a monitor, so it has a log
};

// With no package or two packages, no monitor is chosen, so there is no log. The other cases pick
// the monitor first, so each has a log.
const Refusal kRefusals[] = {
    {"NoPackage", 0, {}, text_id::kNoPackageFile, "0x80000024", 1, false},
    {"TwoPackages", 2, {}, text_id::kSeveralPackageFiles, "0x80000025", 1, false},
    {"AlreadyApplied", 1, WithVersion("0010200201000030000400005"), text_id::kAlreadyApplied, "0x80000028", 3, true},
    {"ModelMismatch", 1, WithModel("QY27*"), text_id::kNoFileForMonitor, "", 1, true},
    {"NoFittingSet", 1, ForVersion({101, 201, 3, 4, 5}), text_id::kCannotUpdateWithFile, "", 1, true},
};

class RefusalTest : public ::testing::TestWithParam<Refusal> {
protected:
    Bench bench;
};
INSTANTIATE_TEST_SUITE_P(Cases, RefusalTest, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(RefusalTest, SaysTheWindowsMessageWithItsStatusAndLeavesTheMonitorAsItWas) {
    const Refusal& c = GetParam();
    Monitor& monitor = bench.Plug(MonitorKind::OlderNative);
    // Files are named update0.vfw, update1.vfw and so on, so that two of them can lie side by
    // side.
    for (int i = 0; i < c.packages; ++i) bench.WritePackage(c.contents, "update" + std::to_string(i) + ".vfw");
    CliRun run(bench);
    EXPECT_EQ(run.Run({"update", "--yes", "--json"}), c.exitCode);
    const std::string message = Text(c.message);
    EXPECT_TRUE(Contains(run.err.str(), "quillon-cli: " + message)) << run.err.str();
    EXPECT_TRUE(Contains(run.err.str(), std::string("status ") + c.status)) << run.err.str();
    const std::vector<std::string> lines = run.OutLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(lines.back().starts_with(std::string("{\"event\":\"result\",\"status\":\"") + c.status))
        << lines.back();
    // Without exactly one package the run ends before it opens a monitor.
    const std::string version = c.packages == 1 ? Shown(kBefore) : "";
    EXPECT_TRUE(Contains(lines.back(), "\"version\":\"" + version + "\"")) << lines.back();
    // A refusal says where its log is, under its message; "nothing to do" is no failure.
    const std::string log = RunLogOf(lines.back());
    EXPECT_EQ(!log.empty(), c.logged) << lines.back();
    const bool logLineShown = Contains(run.err.str(), "quillon-cli: " + Text(text_id::kRunLogWritten, {log}));
    // The log line appears on stderr only for failures: AlreadyApplied has a log, but with exit 3
    // it shows no log line.
    EXPECT_EQ(logLineShown, c.logged && c.exitCode == 1) << run.err.str();
    if (c.logged) {
        EXPECT_TRUE(Contains(LastLineOf(log), "result: ")) << LastLineOf(log);
    }
    // Every refusal leaves no backup file and the settings unchanged, and the running version's
    // first field must still read 102.
    EXPECT_FALSE(bench.BackupExists());
    EXPECT_EQ(ReadSettings(bench.Open()), bench.before);
    EXPECT_EQ(monitor.RunningVersion()[0], 102);
}

TEST(MonitorChoiceTest, NoMonitorIsNothingToDo) {
    Bench bench;
    bench.WritePackage();
    CliRun run(bench);
    // A package but no monitor is "nothing to do": exit 3, with the no-monitor message on stderr.
    EXPECT_EQ(run.Run({"update", "--yes"}), 3);
    EXPECT_TRUE(Contains(run.err.str(), Text(text_id::kNoMonitor))) << run.err.str();
}

// Taking the first of several monitors with the named serial number would
// update whichever the system listed first.
TEST(MonitorChoiceTest, ASerialNumberOfSeveralMonitorsChoosesNone) {
    Bench bench;
    // Same serial, different model, so the two rows can be told apart on stderr.
    MonitorConfig other = Bench::Config(MonitorKind::CombinedTunnel, "SN000001");
    other.model = "QX2702";
    bench.Plug(MonitorKind::OlderNative, "SN000001");
    bench.Plug(other);
    bench.WritePackage();

    CliRun run(bench);
    // Naming a serial that two monitors share exits 1 and updates neither.
    EXPECT_EQ(run.Run({"update", "--yes", "--monitor", "SN000001"}), 1);
    const std::string err = run.err.str();
    EXPECT_TRUE(Contains(err, Text(text_id::kSeveralWithSerial, {std::string("SN000001")}))) << err;
    // Both monitors are listed on stderr, each row indented by two spaces with columns separated
    // by two spaces.
    EXPECT_TRUE(Contains(err, "  QX2701  SN000001  ") && Contains(err, "  QX2702  SN000001  ")) << err;
    EXPECT_FALSE(bench.BackupExists());
    EXPECT_EQ(bench.VersionOf(bench.Open("SN000001")), MemoryText(kBefore));
}

TEST(MonitorChoiceTest, SeveralMonitorsNeedOneNamedAndTheNamedOneIsUpdated) {
    Bench bench;
    bench.Plug(MonitorKind::OlderNative, "SN000001");
    bench.Plug(MonitorKind::CombinedTunnel, "SN000002");
    bench.WritePackage();

    CliRun several(bench);
    // With two monitors and none named, the run exits 1 and lists both on stderr, each row ending
    // right after its serial.
    EXPECT_EQ(several.Run({"update", "--yes"}), 1);
    const std::string err = several.err.str();
    EXPECT_TRUE(Contains(err, Text(text_id::kSeveralMonitors))) << err;
    EXPECT_TRUE(Contains(err, "  QX2701  SN000001\n") && Contains(err, "  QX2701  SN000002\n")) << err;

    CliRun unknown(bench);
    // A serial that no monitor has: exit 1, and no backup is started.
    EXPECT_EQ(unknown.Run({"update", "--yes", "--monitor", "SN000003"}), 1);
    EXPECT_TRUE(Contains(unknown.err.str(), Text(text_id::kNoMonitorWithSerial, {std::string("SN000003")})));
    EXPECT_FALSE(bench.BackupExists());

    CliRun named(bench);
    EXPECT_EQ(named.Run({"update", "--yes", "--monitor", "SN000002"}), 0) << named.err.str();
    // Only the named monitor gets the new firmware; the other keeps its old version.
    EXPECT_EQ(bench.VersionOf(bench.Open("SN000002")), MemoryText(kAfter));
    EXPECT_EQ(bench.VersionOf(bench.Open("SN000001")), MemoryText(kBefore));
}

// --monitor among several monitors: the serial number named is one monitor's,
// whole; two monitors that share it, or none that has it, choose nothing.
struct NamedMonitor {
    const char* name;
    // Plugged in this order, so an index in `updated` is a position in this list.
    std::vector<const char*> serials;  // plugged in this order, all of model QX2701
    const char* named;                 // --monitor, "" without it
    int exitCode;
    // 0 means no message is checked and the update is expected to run.
    TextId message;                    // 0: none, the update runs
    std::vector<std::string> listed;   // the serial numbers listed on standard error
    // -1 means every monitor must keep its old firmware.
    int updated;                       // the index of the monitor updated, -1 for none
};

// A serial matches only when it is equal in full. "SN000" begins both "SN0001" and "SN00012" but
// names neither, so the run refuses and lists them both.
const NamedMonitor kNamedMonitors[] = {
    {"ThreeMonitorsWithoutOneNamed", {"SN000001", "SN000002", "SN000003"}, "", 1, text_id::kSeveralMonitors,
     {"SN000001", "SN000002", "SN000003"}, -1},
    {"TheLastOfThreeNamed", {"SN000001", "SN000002", "SN000003"}, "SN000003", 0, 0, {}, 2},
    {"TheSerialOfTwoOfOneIdentityBesideAThird", {"SN000001", "SN000002", "SN000001"}, "SN000001", 1,
     text_id::kSeveralWithSerial, {"SN000001", "SN000001"}, -1},
    {"TheThirdBesideTwoOfOneIdentity", {"SN000001", "SN000002", "SN000001"}, "SN000002", 0, 0, {}, 1},
    // "SN0001" begins "SN00012": each names its own monitor, and what begins both names none.
    {"ASerialThatBeginsAnother", {"SN0001", "SN00012"}, "SN0001", 0, 0, {}, 0},
    {"ASerialThatAnotherBegins", {"SN0001", "SN00012"}, "SN00012", 0, 0, {}, 1},
    {"TheBeginningOfTwoSerials", {"SN0001", "SN00012"}, "SN000", 1, text_id::kNoMonitorWithSerial,
     {"SN0001", "SN00012"}, -1},
};

// gtest finds this overload by argument-dependent lookup and prints the case's name in failure
// messages, instead of a dump of the struct's bytes.
void PrintTo(const NamedMonitor& c, std::ostream* out) { *out << c.name; }

class NamedMonitorTest : public ::testing::TestWithParam<NamedMonitor> {
protected:
    Bench bench;
};
INSTANTIATE_TEST_SUITE_P(Cases, NamedMonitorTest, ::testing::ValuesIn(kNamedMonitors),
                         [](const auto& info) { return std::string(info.param.name); });

// The serial numbers of the monitors listed on standard error, one a line:
// "  MODEL  SERIAL", followed by "  DEVICE" where the device tells them apart.
std::vector<std::string> ListedSerials(const std::string& err) {
    // Only rows of model QX2701 are read. The kNamedMonitors cases plug nothing else, so no row is
    // skipped there.
    const std::string start = "  QX2701  ";
    std::vector<std::string> serials;
    for (const std::string& line : Lines(err)) {
        if (!line.starts_with(start)) continue;
        const std::string rest = line.substr(start.size());
        // The serial runs up to the next double space, or to the line's end when no device column
        // follows. "  QX2701  SN000002  DEVICE" gives "SN000002".
        serials.push_back(rest.substr(0, rest.find("  ")));
    }
    return serials;
}

TEST_P(NamedMonitorTest, UpdatesTheOneMonitorNamedOrRefusesAndListsThem) {
    const NamedMonitor& c = GetParam();
    std::vector<Monitor*> monitors;
    for (std::size_t i = 0; i < c.serials.size(); ++i)
        monitors.push_back(&bench.Plug(kAllKinds[i % kAllKinds.size()], c.serials[i]));
    bench.WritePackage();

    CliRun run(bench);
    std::vector<std::string> arguments{"update", "--yes"};
    // `*c.named` is false for "", so no --monitor is passed at all.
    if (*c.named) arguments.insert(arguments.end(), {"--monitor", c.named});
    EXPECT_EQ(run.Run(arguments), c.exitCode) << run.err.str();
    const std::string err = run.err.str();
    if (c.message != 0) {
        // The message is formatted with the named serial as its argument.
        EXPECT_TRUE(Contains(err, "quillon-cli: " + Text(c.message, {std::string(c.named)}))) << err;
    }
    EXPECT_EQ(ListedSerials(err), c.listed) << err;
    for (std::size_t i = 0; i < monitors.size(); ++i)
        EXPECT_EQ(monitors[i]->RunningVersion(), static_cast<int>(i) == c.updated ? kAfter : kBefore) << i;
    // No case leaves a backup: refusals never start one, and completed updates remove theirs.
    EXPECT_FALSE(bench.BackupExists());
}

// --- confirmation, signals, the lock ----------------------------------------------

TEST(ConfirmationTest, WithoutATerminalTheUpdateNeedsYes) {
    Bench bench;
    bench.Plug(MonitorKind::OlderNative);
    bench.WritePackage();
    CliRun run(bench);
    // Without a terminal and without --yes, the run exits 2 and points to --yes, before any backup
    // is written.
    EXPECT_EQ(run.Run({"update"}), 2);
    EXPECT_TRUE(Contains(run.err.str(), "--yes")) << run.err.str();
    EXPECT_FALSE(bench.BackupExists());
}

TEST(ConfirmationTest, OnATerminalTheSummaryIsAskedAboutOnce) {
    for (const auto& [answer, code] :
         std::vector<std::pair<std::optional<std::string>, int>>{{"n", 1}, {std::nullopt, 1}, {"yes", 0}}) {
        Bench bench;
        bench.Plug(MonitorKind::OlderNative);
        bench.WritePackage();
        CliRun run(bench);
        run.io.inputIsTerminal = true;
        int asked = 0;
        // The init-capture copies the answer into the lambda, while asked is captured by reference
        // so the calls can be counted.
        run.io.readLine = [&, answer = answer] {
            ++asked;
            return answer;
        };
        EXPECT_EQ(run.Run({"update"}), code) << run.err.str();
        // The question is asked exactly once, whatever the answer.
        EXPECT_EQ(asked, 1);
        EXPECT_TRUE(
            Contains(run.out.str(), Text(text_id::kSummaryMonitor, {std::string("QX2701"), std::string("SN000001")})));
        // The summary goes to stdout and the question to stderr.
        EXPECT_TRUE(Contains(run.err.str(), CatalogueText(text_id::kConfirmUpdate)));
        if (code == 1) {
            EXPECT_TRUE(Contains(run.err.str(), Text(text_id::kNotConfirmed)));
            // A refusal must leave no backup and the settings as they were.
            EXPECT_FALSE(bench.BackupExists()) << "the settings were not put back";
            EXPECT_EQ(ReadSettings(bench.Open()), bench.before);
        }
    }
}

TEST(SignalTest, AStopBeforeTheUpdateTakesTheWindowsExitPath) {
    Bench bench;
    bench.Plug(MonitorKind::OlderNative);
    bench.WritePackage();
    CliRun run(bench);
    run.io.inputIsTerminal = true;
    bool signalled = false;
    // Ctrl-C at the question.
    run.io.readLine = [&] {
        signalled = true;
        return std::nullopt;
    };
    run.io.takeStopSignal = [&]() -> std::optional<int> {
        if (!signalled) return std::nullopt;
        signalled = false;
        return SIGINT;
    };
    // The run ends as the process would on that signal: 128 + SIGINT, which is 130 on Linux.
    EXPECT_EQ(run.Run({"update"}), 128 + SIGINT);
    EXPECT_FALSE(bench.BackupExists());
    EXPECT_EQ(ReadSettings(bench.Open()), bench.before);
}

TEST(SignalTest, AStopWhileThePackageIsCheckedEndsTheRunBeforeTheUpdateBegins) {
    Bench bench;
    bench.Plug(MonitorKind::CombinedTunnel);
    bench.WritePackage();
    CliRun run(bench);
    bool sent = false;
    // SIGTERM is handed out at the first poll only, which comes while the package is checked.
    run.io.takeStopSignal = [&]() -> std::optional<int> {
        if (sent) return std::nullopt;
        sent = true;
        return SIGTERM;
    };
    // The run exits 128 + SIGTERM and still ends its JSON with a result event carrying the stop
    // status.
    EXPECT_EQ(run.Run({"update", "--yes", "--json"}), 128 + SIGTERM);
    EXPECT_TRUE(Contains(run.out.str(), R"({"event":"result","status":"0x800000C6")")) << run.out.str();
    EXPECT_FALSE(Contains(run.out.str(), "\"event\":\"summary\"")) << "the update was offered";
    EXPECT_FALSE(bench.BackupExists());
    const MonitorHandle monitor = bench.Open();
    EXPECT_EQ(bench.VersionOf(monitor), MemoryText(kBefore));
    EXPECT_EQ(ReadSettings(monitor), bench.before);
}

TEST(SignalTest, AStopDuringTheUpdateIsRefusedWithTheTimeLeftAndTheUpdateCompletes) {
    Bench bench;
    bench.Plug(MonitorKind::OlderTunnel);
    bench.WritePackage();
    CliRun run(bench);
    int offered = 0;
    // SIGTERM, SIGHUP and SIGINT at the first three polls, then nothing.
    run.io.takeStopSignal = [&]() -> std::optional<int> {
        ++offered;
        return offered <= 3 ? std::optional<int>(offered == 1   ? SIGTERM
                                                 : offered == 2 ? SIGHUP
                                                                : SIGINT)
                            : std::nullopt;
    };
    // The signals come once the summary is out: the update thread starts next.
    const std::string summaryEnd = Text(text_id::kSummaryKeepConnected);
    // The lambda copies the counting function as inner before the assignment replaces it. Until
    // the summary's last line is out, polls return nothing and do not count.
    run.io.takeStopSignal = [&, inner = run.io.takeStopSignal]() -> std::optional<int> {
        return Contains(run.out.str(), summaryEnd) ? inner() : std::nullopt;
    };
    EXPECT_EQ(run.Run({"update", "--yes"}), 0) << run.err.str();
    // More than three polls means the run kept polling after the third signal, so all three
    // reached it.
    EXPECT_GT(offered, 3) << "the three signals were not all taken";
    const std::string err = run.err.str();
    std::size_t refusals = 0;
    // Counts every occurrence of the prefix; moving one character past each match keeps the same
    // match from being found twice.
    for (std::size_t at = 0; (at = err.find("quillon-cli: ", at)) != std::string::npos; at += 1) ++refusals;
    // Exactly three such lines, one refusal per signal, and no other stderr line in quillon-cli's
    // name.
    EXPECT_EQ(refusals, 3u) << err;
    // Only the first 30 characters of the message are compared, before the minutes filled in.
    EXPECT_TRUE(Contains(err, CatalogueText(text_id::kCannotStopMinutes).substr(0, 30))) << err;
    // Despite the signals, the update completes.
    EXPECT_EQ(bench.VersionOf(bench.Open()), MemoryText(kAfter));
}

// Before the update begins, Ctrl-Z and the other job control signals suspend
// the run, which goes on when continued; Ctrl-\ ends it as Ctrl-C does.
TEST(SignalTest, BeforeTheUpdateJobControlSuspendsTheRunAndAQuitEndsIt) {
    struct Case {
        int signal;
        int code;
        bool suspends;
    };
    // SIGQUIT ends the run with 128 + SIGQUIT. The job-control signals call suspend with that
    // signal, and the run then goes on to a successful update.
    const Case cases[] = {
        {SIGQUIT, 128 + SIGQUIT, false},
        {SIGTSTP, 0, true},
        {SIGTTIN, 0, true},
        {SIGTTOU, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(sigabbrev_np(c.signal));
        Bench bench;
        bench.Plug(MonitorKind::CombinedTunnel);
        bench.WritePackage();
        CliRun run(bench);
        bool sent = false;  // while the package is checked
        run.io.takeStopSignal = [&]() -> std::optional<int> {
            if (sent) return std::nullopt;
            sent = true;
            return c.signal;
        };
        std::vector<int> suspended;
        // Suspension is recorded instead of stopping the test process.
        run.io.suspend = [&](int signal) { suspended.push_back(signal); };
        EXPECT_EQ(run.Run({"update", "--yes"}), c.code) << run.err.str();
        EXPECT_EQ(suspended, c.suspends ? std::vector<int>{c.signal} : std::vector<int>{});
        // Before the update, no signal gets the cannot-stop refusal.
        EXPECT_FALSE(Contains(run.err.str(), CatalogueText(text_id::kCannotStopMinutes).substr(0, 30))) << run.err.str();
        const MonitorHandle monitor = bench.Open();
        // The monitor has the new firmware only when the run went on; the settings are those from
        // before in every case.
        EXPECT_EQ(bench.VersionOf(monitor), MemoryText(c.suspends ? kAfter : kBefore));
        EXPECT_EQ(ReadSettings(monitor), bench.before);
    }
}

// Once it has begun, the update neither ends nor stops for them: each is refused.
TEST(SignalTest, DuringTheUpdateQuitAndJobControlAreRefusedAsCtrlCIs) {
    for (const int signal : {SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU}) {
        SCOPED_TRACE(sigabbrev_np(signal));
        Bench bench;
        bench.Plug(MonitorKind::OlderTunnel);
        bench.WritePackage();
        CliRun run(bench);
        const std::string summaryEnd = Text(text_id::kSummaryKeepConnected);
        bool sent = false;  // once the summary is out: the update thread starts next
        run.io.takeStopSignal = [&]() -> std::optional<int> {
            // The signal is handed out once, at the first poll after the summary's last line.
            if (sent || !Contains(run.out.str(), summaryEnd)) return std::nullopt;
            sent = true;
            return signal;
        };
        std::vector<int> suspended;
        run.io.suspend = [&](int s) { suspended.push_back(s); };
        EXPECT_EQ(run.Run({"update", "--yes"}), 0) << run.err.str();
        EXPECT_TRUE(sent);
        // Once the update has begun, even job-control signals do not suspend: suspend is never
        // called, and stderr gets the refusal.
        EXPECT_TRUE(suspended.empty());
        EXPECT_TRUE(Contains(run.err.str(), "quillon-cli: " + CatalogueText(text_id::kCannotStopMinutes).substr(0, 30)))
            << run.err.str();
        EXPECT_EQ(bench.VersionOf(bench.Open()), MemoryText(kAfter));
    }
}

// The signals themselves, which the tests above script: each stop signal sent
// to the process is taken once instead of ending it. Each case runs in a child
// of its own: the mask stays with the process, and a signal left out of it
// would end the test binary.
const int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

class StopSignalsTest : public ::testing::TestWithParam<int> {};
// Test names come from sigabbrev_np, as in "INT" for SIGINT.
INSTANTIATE_TEST_SUITE_P(EachSignal, StopSignalsTest, ::testing::ValuesIn(kStopSignals),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

// In the child: exits 0 when `signal` is taken once, 10 when it is not taken, 11 when taken again.
[[noreturn]] void SendAndTake(int signal) {
    // The StopSignals object is made before the signal is sent; otherwise the default action would
    // end the child before Take could see it.
    StopSignals stopSignals;
    kill(getpid(), signal);
    if (stopSignals.Take() != signal) std::_Exit(10);
    // A second Take that yields anything means the one signal was reported twice.
    if (stopSignals.Take()) std::_Exit(11);
    // _Exit ends the child at once, without running the exit handlers and static destructors it
    // shares with the parent's test framework.
    std::_Exit(0);
}

TEST_P(StopSignalsTest, ASignalSentToTheProcessIsTakenOnceInsteadOfEndingIt) {
    // EXPECT_EXIT runs SendAndTake in a child process and needs exit code 0; the child's stderr is
    // not checked.
    EXPECT_EXIT(SendAndTake(GetParam()), ::testing::ExitedWithCode(0), "");
}

// The holder is named as the kernel knows it: here, this test binary.
TEST(UpdateLockSharingTest, WhileAnotherUpdateRunsUpdateRefusesAndListOpensNoMonitor) {
    Bench bench;
    bench.Plug(MonitorKind::OlderTunnel);
    bench.WritePackage();
    // The lock taken here is held by this test process for the whole test, as the window would
    // hold it.
    const UpdateLock window;
    ASSERT_TRUE(window.Held());
    // The holder is shown as the short program name, then the process id in parentheses, e.g.
    // "cli_test (process 1234)".
    const std::string holder = std::string(program_invocation_short_name) + " (process " + std::to_string(getpid()) + ")";

    CliRun update(bench);
    // Update exits 1 and names the holder, before any backup is written.
    EXPECT_EQ(update.Run({"update", "--yes"}), 1);
    EXPECT_TRUE(Contains(update.err.str(), Text(text_id::kUpdateRunning, {holder}))) << update.err.str();
    EXPECT_FALSE(bench.BackupExists());

    CliRun list(bench);
    EXPECT_EQ(list.Run({"list", "--json"}), 0);
    // List still exits 0. JSON adds updateRunning with the holder, and no monitor is listed.
    EXPECT_EQ(list.out.str(), "{\"monitors\":[],\"refused\":0,\"updateRunning\":" + std::string("\"") + holder + "\"}\n");
    MonitorHandle opened = kNoMonitor;
    // No monitor can be obtained afterwards; the failure message reads this as list having opened
    // one.
    EXPECT_NE(MonGetDevice(0xFFFFFFFF, 0, &opened), kStatusSuccess) << "list opened a monitor";
    CliRun text(bench);
    EXPECT_EQ(text.Run({"list"}), 0);
    // The text form says only that an update is running, with its holder.
    EXPECT_EQ(text.out.str(), Text(text_id::kListDuringUpdate, {holder}) + "\n");
}

// Notes, each time the monitors are listed, whether an update could take the lock then.
class LockWatchingPlatform final : public HidPlatform {
public:
    // Forwards every call to the wrapped platform, which must outlive this object; only the
    // listing of paths is watched.
    explicit LockWatchingPlatform(HidPlatform& monitors) : monitors_(monitors) {}
    std::optional<std::vector<std::string>> EnumeratePaths() override {
        // Each listing tries the lock with a temporary UpdateLock, which lives only for this
        // expression, and records whether it could be held.
        lockFree.push_back(UpdateLock().Held());
        return monitors_.EnumeratePaths();
    }
    std::unique_ptr<HidConnection> Open(const std::string& path, bool readAccess) override {
        return monitors_.Open(path, readAccess);
    }
    std::unique_ptr<DeviceEvents> WatchDevices() override { return monitors_.WatchDevices(); }
    bool PermissionDenied(const std::string& path) override { return monitors_.PermissionDenied(path); }

    std::vector<bool> lockFree;

private:
    HidPlatform& monitors_;
};

// A list only looks at the lock: an update that starts while it lists the monitors is not refused.
TEST(UpdateLockSharingTest, ListNeverHoldsTheLock) {
    Bench bench;
    bench.Plug(MonitorKind::OlderTunnel);
    LockWatchingPlatform watching(bench.platform);
    // Installed before the run, so the run's listing goes through watching; the non-empty lockFree
    // below checks that it did.
    const ScopedHidPlatform useWatching(watching);
    CliRun list(bench);
    EXPECT_EQ(list.Run({"list"}), 0) << list.err.str();
    EXPECT_TRUE(Contains(list.out.str(), "SN000001")) << list.out.str();
    ASSERT_FALSE(watching.lockFree.empty());
    // At every listing the lock could still be taken, so list never held it while listing.
    for (const bool free : watching.lockFree) EXPECT_TRUE(free);
}

// The lock is no file: whatever lies in the programs' folder under the name the
// lock file once had, the update neither fails on it, nor reports it, nor touches it.
TEST(UpdateLockSharingTest, NothingInTheFolderSpoilsTheLock) {
    // Each case puts something unusual under the old lock name. After the update, the entry must
    // still be there, of the same type.
    const struct {
        const char* what;
        std::function<void(const std::string&)> make;
        std::filesystem::file_type type;
    } cases[] = {
        {"a file nobody may open", [](const std::string& path) {
             std::ofstream{path} << "someone 1\n";
             std::filesystem::permissions(path, std::filesystem::perms::none);
         }, std::filesystem::file_type::regular},
        {"a FIFO", [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0666), 0); },
         std::filesystem::file_type::fifo},
        {"a symlink to nowhere", [](const std::string& path) { std::filesystem::create_symlink("missing/file", path); },
         std::filesystem::file_type::symlink},
        {"a folder", [](const std::string& path) { std::filesystem::create_directory(path); },
         std::filesystem::file_type::directory},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bench bench;
        bench.Plug(MonitorKind::OlderTunnel);
        bench.WritePackage();
        // The name sits in the executable's folder, beside the package.
        const std::string path = bench.Folder() + ".backup.lock";
        c.make(path);
        CliRun update(bench);
        EXPECT_EQ(update.Run({"update", "--yes"}), 0) << update.err.str();
        EXPECT_FALSE(Contains(update.err.str(), ".backup.lock")) << update.err.str();
        // symlink_status looks at the entry itself and does not follow a link, so the dangling
        // symlink keeps its own type.
        EXPECT_EQ(std::filesystem::symlink_status(path).type(), c.type);
        EXPECT_EQ(bench.VersionOf(bench.Open()), MemoryText(kAfter));
    }
}

// --- progress --------------------------------------------------------------------

ProgressSnapshot Snapshot(UpdateStep step, std::uint32_t component, std::uint32_t progress,
                          std::optional<std::uint32_t> secondsLeft) {
    // Progress is given in hundredths of a percent, as the expected output shows: 1234 is 12%,
    // 4567 is 45%, 8000 is 80%.
    ProgressSnapshot s;
    s.started = true;
    s.step = step;
    s.component = component;
    // The component count is 2 only for a writing step (component non-zero). For other steps it is
    // 0, and their step events carry no component fields.
    s.components = component ? 2 : 0;
    s.progress = progress;
    s.secondsLeft = secondsLeft;
    return s;
}

// The same reports in the three forms: a step change, a move within the step,
// a tick that changed nothing, and a wait whose end is unknown.
std::string Shown(ProgressForm form) {
    std::ostringstream out;
    ProgressOutput output(out, form, Language::English);
    // A snapshot that has not started prints nothing in any form.
    output.Show(ProgressSnapshot{});  // before the update has begun: nothing
    output.ShowStep(Snapshot(UpdateStep::WritingComponent, 1, 1234, 200));
    output.Show(Snapshot(UpdateStep::WritingComponent, 1, 1234, 200));
    // Each Show that repeats the previous snapshot is a tick that changed nothing.
    output.Show(Snapshot(UpdateStep::WritingComponent, 1, 4567, 90));
    output.Show(Snapshot(UpdateStep::WritingComponent, 1, 4567, 90));
    output.ShowStep(Snapshot(UpdateStep::Restarting, 0, 8000, std::nullopt));
    ProgressSnapshot waiting = Snapshot(UpdateStep::Restarting, 0, 8000, std::nullopt);
    // The wait has lasted 10 of at most 40 seconds.
    waiting.waitEndUnknown = true;
    waiting.waitElapsedSeconds = 10;
    waiting.waitLongestSeconds = 40;
    output.Show(waiting);
    output.EndLine();
    return out.str();
}

TEST(ProgressOutputTest, JsonHasOneStepEventPerStepAndOneProgressEventPerChange) {
    // Step events come only from ShowStep. The first Show after a step prints its percent, the
    // repeat prints nothing, and the wait gives secondsLeft null with the longest wait, 40.
    EXPECT_EQ(Lines(Shown(ProgressForm::Json)),
              (std::vector<std::string>{
                  R"({"event":"step","step":"writing","component":1,"components":2,"text":"Writing component 1 of 2"})",
                  R"({"event":"progress","percent":12,"secondsLeft":200})",
                  R"({"event":"progress","percent":45,"secondsLeft":90})",
                  R"({"event":"step","step":"restarting","text":"Restarting the monitor"})",
                  R"({"event":"progress","percent":80,"secondsLeft":null,"waitLongestSeconds":40})",
              }));
}

TEST(ProgressOutputTest, WithoutATerminalOneLinePerStep) {
    // Each step gives one line with its percent. The move to 45% and the wait add no line.
    EXPECT_EQ(Shown(ProgressForm::Lines), "Writing component 1 of 2 (12%)\nRestarting the monitor (80%)\n");
}

// Steps the update thread enters between two snapshots each keep their line,
// in their order, before the progress that follows them.
TEST(ProgressOutputTest, StepsShorterThanASnapshotsSecondStillHaveTheirLines) {
    std::ostringstream out, err;
    // io is given English, like the Shown form; the view takes the command line and the streams
    // from here.
    CliIo io{out, err};
    io.language = Language::English;
    CommandLine line;
    line.json = true;
    CliView view(line, io);
    view.QueueStep(Snapshot(UpdateStep::Preparing, 0, 0, std::nullopt));
    view.QueueStep(Snapshot(UpdateStep::EnteringUpdateState, 0, 10, std::nullopt));
    // A step queued from another thread must also be printed; join is called first, so the step is
    // queued before the progress is shown.
    std::thread updateThread([&] { view.QueueStep(Snapshot(UpdateStep::WritingComponent, 1, 20, 300)); });
    updateThread.join();
    // 500 hundredths is 5%. The three queued steps are written, in their order, before this
    // progress event.
    view.ShowProgress(Snapshot(UpdateStep::WritingComponent, 1, 500, 290));
    view.QueueStep(Snapshot(UpdateStep::RestoringSettings, 0, 9900, 1));
    view.QueueStep(Snapshot(UpdateStep::Finishing, 0, 9950, 1));
    // Ending the run writes the steps still queued after the last progress, with no progress event
    // of their own.
    view.RunEnded();
    EXPECT_EQ(
        Lines(out.str()),
        (std::vector<std::string>{
            R"({"event":"step","step":"preparing","text":"Preparing the update"})",
            R"({"event":"step","step":"entering-update-mode","text":"Restarting the monitor into its update mode"})",
            R"({"event":"step","step":"writing","component":1,"components":2,"text":"Writing component 1 of 2"})",
            R"({"event":"progress","percent":5,"secondsLeft":290})",
            R"({"event":"step","step":"restoring-settings","text":"Restoring the monitor's settings"})",
            R"({"event":"step","step":"finishing","text":"Finishing the update"})",
        }));
}

TEST(ProgressOutputTest, OnATerminalOneLineRewritesItself) {
    const std::string shown = Shown(ProgressForm::Terminal);
    // Everything stays on one line: changes are drawn over it after a carriage return, and only
    // the final newline ends it.
    EXPECT_EQ(Lines(shown).size(), 1u) << shown;
    EXPECT_EQ(std::count(shown.begin(), shown.end(), '\r'), 3) << "one rewrite per change";
    EXPECT_TRUE(Contains(shown, "] 45%  Writing component 1 of 2 - about 2 min left")) << shown;
    // The wait shows what is left of the longest wait: 40 - 10 elapsed = 30 s.
    EXPECT_TRUE(Contains(shown, "] 80%  Restarting the monitor - waiting for the monitor to come back (at most 30 s)"))
        << shown;
    EXPECT_TRUE(shown.ends_with("\n"));
}

TEST(ProgressOutputTest, TheEstimateStandsInUntilTheUpdateReportsAndNeverSaysDone) {
    std::ostringstream out;
    ProgressOutput output(out, ProgressForm::Json, Language::English);
    // The first argument is a percent, so 30 prints as 30 with 120 seconds left, marked as
    // estimated.
    output.ShowEstimate(30, 120);
    output.ShowEstimate(30, 119);  // the same percent: nothing new
    // An estimate of 140 is held at 99, so an estimate never shows 100 on its own.
    output.ShowEstimate(140, 0);
    EXPECT_EQ(Lines(out.str()), (std::vector<std::string>{
                                     R"({"event":"progress","percent":30,"secondsLeft":120,"estimated":true})",
                                     R"({"event":"progress","percent":99,"secondsLeft":0,"estimated":true})",
                                 }));
}

// --- the package named on the command line -------------------------------------------

TEST(PackageOptionTest, ANamedPackageStandsForTheOneBesideTheExecutable) {
    Bench bench;
    bench.Plug(MonitorKind::OlderNative);
    TempDir elsewhere;
    WritePackageFile(elsewhere.File("fleet.vfw"), PackageContents{});
    bench.WritePackage(WithModel("QY27*"));  // would not fit: not used

    CliRun missing(bench);
    // A named file that is missing gives the no-package message and exit 1. Had the run fallen
    // back to the bench's package, its model mismatch would have given another message.
    EXPECT_EQ(missing.Run({"update", "--yes", "--package", elsewhere.File("missing.vfw")}), 1);
    EXPECT_TRUE(Contains(missing.err.str(), Text(text_id::kNoPackageFile))) << missing.err.str();

    CliRun named(bench);
    // The named package is used, and the one beside the executable, which would not fit, is
    // ignored.
    EXPECT_EQ(named.Run({"update", "--yes", "--package", elsewhere.File("fleet.vfw")}), 0) << named.err.str();
    EXPECT_EQ(bench.VersionOf(bench.Open()), MemoryText(kAfter));
}

// --- a FIFO or a link in a file's place ----------------------------------------
// Opening a FIFO for reading waits for a writer: were the package or the backup
// file opened so, these runs would never end and the test would hang (ctest --timeout ends it).

TEST(PackageOptionTest, AFifoNamedAsThePackageCannotBeReadAndALinkToAPackageIsFollowed) {
    Bench bench;
    Monitor& monitor = bench.Plug(MonitorKind::OlderNative);
    TempDir elsewhere;
    const std::string fifo = elsewhere.File("fleet.vfw");
    // A FIFO under a package's name.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    CliRun refused(bench);
    EXPECT_EQ(refused.Run({"update", "--yes", "--package", fifo}), 1);
    EXPECT_TRUE(Contains(refused.err.str(), "quillon-cli: " + Text(text_id::kFileOpenFailed))) << refused.err.str();
    // The refusal names the path and says what kind of file it is; the monitor keeps its version
    // and no backup is made.
    EXPECT_TRUE(Contains(refused.err.str(), fifo + " (a FIFO, not a regular file)")) << refused.err.str();
    EXPECT_EQ(monitor.RunningVersion()[0], 102);
    EXPECT_FALSE(bench.BackupExists());

    WritePackageFile(elsewhere.File("package.vfw"), PackageContents{});
    // The link is relative, so it resolves against the link's own folder; for a package, a link is
    // followed.
    std::filesystem::create_symlink("package.vfw", elsewhere.File("link.vfw"));
    CliRun linked(bench);
    EXPECT_EQ(linked.Run({"update", "--yes", "--package", elsewhere.File("link.vfw")}), 0) << linked.err.str();
    EXPECT_EQ(bench.VersionOf(bench.Open()), MemoryText(kAfter));
}

// The updater writes the backup file itself, so anything else under its name is
// refused, never followed, read as damaged, moved aside or replaced.
struct OddBackupFile {
    const char* name;
    // Builds the odd file at path; elsewhere holds any link target, outside the bench's folders.
    std::function<void(const std::string& path, const TempDir& elsewhere)> make;
    // Text that must follow the path on stderr.
    const char* said;  // in the line under the message
};

const OddBackupFile kOddBackupFiles[] = {
    {"Fifo", [](const std::string& path, const TempDir&) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); },
     "(a FIFO, not a regular file)"},
    {"LinkToADamagedFile",
     [](const std::string& path, const TempDir& elsewhere) {
         // The damaged target lies in elsewhere, so a copy of it found in the bench's folders
         // could only have come from the run.
         std::ofstream(elsewhere.File("damaged")) << "not a record";
         std::filesystem::create_symlink(elsewhere.File("damaged"), path);
     },
     "(a symbolic link is not followed)"},
    {"LinkToNothing",
     [](const std::string& path, const TempDir& elsewhere) {
         std::filesystem::create_symlink(elsewhere.File("none"), path);
     },
     "(a symbolic link is not followed)"},
};

class OddBackupFileTest : public ::testing::TestWithParam<OddBackupFile> {
protected:
    Bench bench;
    TempDir elsewhere;
};
INSTANTIATE_TEST_SUITE_P(Cases, OddBackupFileTest, ::testing::ValuesIn(kOddBackupFiles),
                         [](const auto& info) { return std::string(info.param.name); });

// In the state folder, and beside the executable (never taken over from there).
TEST_P(OddBackupFileTest, IsRefusedAndLeftInPlace) {
    const OddBackupFile& c = GetParam();
    Monitor& monitor = bench.Plug(MonitorKind::OlderNative);
    bench.WritePackage();
    // The same case is tried in the state folder first, then beside the executable.
    for (const std::string& path : {bench.BackupPath(), bench.Folder() + kBackupFileName}) {
        SCOPED_TRACE(path);
        c.make(path, elsewhere);
        // The entry's own type is noted before the runs, so that a replaced or followed entry
        // shows up below.
        const std::filesystem::file_type type = std::filesystem::symlink_status(path).type();

        CliRun status(bench);
        // Status fails with exit 1 and names the path and the reason, as update does.
        EXPECT_EQ(status.Run({"status"}), 1);
        EXPECT_TRUE(Contains(status.err.str(), path + " " + c.said)) << status.err.str();

        CliRun update(bench);
        EXPECT_EQ(update.Run({"update", "--yes"}), 1);
        EXPECT_TRUE(Contains(update.err.str(), "quillon-cli: " + Text(text_id::kFileOpenFailed))) << update.err.str();
        EXPECT_TRUE(Contains(update.err.str(), path + " " + c.said)) << update.err.str();
        EXPECT_EQ(std::filesystem::symlink_status(path).type(), type);
        // No entry whose name contains "damaged" may appear in either folder, so nothing was moved
        // aside or copied there.
        for (const std::string& name : bench.dir.Names()) EXPECT_FALSE(Contains(name, "damaged")) << name;
        for (const auto& entry : std::filesystem::directory_iterator(bench.StateFolder()))
            EXPECT_FALSE(Contains(entry.path().filename().string(), "damaged")) << entry.path();
        EXPECT_EQ(monitor.RunningVersion()[0], 102);
        // Removed before the next path, so each round meets only its own odd file.
        std::filesystem::remove(path);
    }
}

}  // namespace
