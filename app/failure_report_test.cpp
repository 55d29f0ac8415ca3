// The line on standard error that goes with a failure message, and the cause
// of a real failure reaching it once, from the thread that met the failure.
#include "app/failure_report.h"

#include <cerrno>
#include <regex>
#include <sstream>

#include "app/app_testing.h"
#include "common/file_size_limit_testing.h"
#include "monitor/monitor_status.h"

namespace {

using namespace app_testing;

TEST(FailureReport, NamesTheFailedCallWithTheStatusOrTheStatusAlone) {
    const struct {
        Status status;
        std::optional<SystemFailure> cause;
        const char* line;
    } cases[] = {
        {kMonTransferFailed, SystemFailure{"HIDIOCSFEATURE /dev/hidraw3", EIO},
         "quillon: HIDIOCSFEATURE /dev/hidraw3: Input/output error (status 0x80000015)\n"},
        {kAppNoPackageFile, std::nullopt, "quillon: status 0x80000024\n"},
    };
    for (const auto& c : cases) {
        std::ostringstream out;
        ReportFailure(out, c.status, c.cause);
        EXPECT_EQ(out.str(), c.line);
    }
}

// Whole runs that end in a failure message. The window's thread meets some
// failures, the update thread others (and is started again three times before
// the message); either way one line carries the failed call, and a failure
// noted before the run is not taken for the cause.
TEST(FailureLine, CarriesTheCauseOfARealFailureOnce) {
    const struct {
        const char* name;
        bool package;
        bool fileSizeLimitAtStart;      // the backup file cannot be written when the run makes it
        bool directoryInsteadOfBackup;  // nor when the update rewrites it
        TextId message;
        std::string line;  // {backup}: the backup file's path
        // The file size limit stops the run log too, which says so on a line of its own.
        bool logTooLarge;
    } cases[] = {
        {"no package file", false, false, false, text_id::kNoPackageFile, "quillon: status 0x80000024\n", false},
        {"backup file too large to write", true, true, false, text_id::kFileOpenFailed,
         "quillon: cannot write {backup}: File too large (status 0x80000011)\n", true},
        {"backup file replaced by a directory during the update", true, false, true, text_id::kFileOpenFailed,
         "quillon: preparing the update: cannot replace {backup}: Is a directory (status 0x80000011)\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bench bench;
        ScriptedView view;
        std::ostringstream lines;
        bench.Plug(MonitorKind::CombinedTunnel);
        if (c.package) bench.WritePackage();
        MainWorkflow run(view, lines);
        bench.UseFolders(run.Run());

        NoteSystemFailure("an earlier failure", EIO);
        {
            std::optional<ScopedFileSizeLimit> limit;
            if (c.fileSizeLimitAtStart) limit.emplace(16);
            run.Start();
        }
        TickWhileWorking(run);
        if (!run.Ended()) {
            if (c.directoryInsteadOfBackup) {
                std::filesystem::remove(bench.BackupPath());
                std::filesystem::create_directory(bench.BackupPath());
            }
            run.PressUpdate();
            TickWhileWorking(run);
        }

        ASSERT_TRUE(run.Ended());
        EXPECT_EQ(view.MessageIds(), std::vector<TextId>{c.message});
        std::string line = c.line;
        if (const auto at = line.find("{backup}"); at != std::string::npos) line.replace(at, 8, bench.BackupPath());
        if (c.logTooLarge)
            line += "quillon: the run log cannot be written: write " + run.RunLogPath() + ": File too large\n";
        EXPECT_EQ(lines.str(), line);
    }
}

// The whole update of the bench's monitor with `package`, as the user makes it;
// the lines for standard error go to `lines`.
std::unique_ptr<MainWorkflow> RunUpdate(Bench& bench, const PackageContents& package, ScriptedView& view,
                                        std::ostream& lines) {
    bench.WritePackage(package);
    auto run = std::make_unique<MainWorkflow>(view, lines);
    bench.UseFolders(run->Run());
    RunToEnd(*run, view);
    return run;
}

// The transfers a monitor of this kind serves in a whole update from the end of
// its plug-in, up to and including the first that names block `block` of the
// component `lowerId` (its id as the writer sends it, then the block index):
// where a fault planned by count hits that block.
std::uint32_t TransfersUpToBlock(const MonitorConfig& config, const PackageContents& package, std::string_view lowerId,
                                 std::uint16_t block) {
    Bench bench;
    Monitor& monitor = bench.Plug(config);
    RecordingLog log;
    monitor.SetLog(&log);
    ScriptedView view;
    std::ostringstream lines;
    RunUpdate(bench, package, view, lines);
    EXPECT_EQ(view.MessageIds(), std::vector<TextId>{text_id::kComplete}) << lines.str();
    std::string named(lowerId);
    named += static_cast<char>(block & 0xFF);
    named += static_cast<char>(block >> 8);
    for (std::size_t i = 0; i < log.records.size(); ++i) {
        const TransferRecord& r = log.records[i];
        if (r.isSet && Holds(std::string(r.bytes.begin(), r.bytes.end()), named)) return static_cast<std::uint32_t>(i + 1);
    }
    ADD_FAILURE() << "no transfer names " << lowerId << " block " << block;
    return 0;
}

// The text with each path of a monitor served in-process as "{path}": every
// restart plugs the monitor in under a new one.
std::string WithoutPaths(const std::string& text) {
    static const std::regex kPath("emulated:VID_[0-9A-F]{4}&PID_[0-9A-F]{4}#[0-9]+");
    return std::regex_replace(text, kPath, "{path}");
}

// A failure met in the update says where: the step, the component and the
// block, or the component's check, or the search for the monitor after a
// restart. The run log and the line on standard error carry it; the message
// shown is the one the status always gives.
TEST(FailureLine, SaysWhereTheUpdateFailed) {
    enum class Fault {
        PowerLostAtBlock17OfPrg001,
        EveryPacketCorrupted,
        NeverBackAfterARestart,
        ComponentsLargerThanTheAreas,
        ImagesOfAnotherVersion,
    };
    const std::vector<MessageArgument> kNone, kWrittenDataDiffers{std::string("0001010100")},
        kVersionDiffers{std::string("0002020000")};
    // Both sequences check every component before the first is announced, in the order they write them.
    const std::string kMisfitLogged =
        "failed at step \"Restarting the monitor\": status 0x8000001A (checking that the components fit: PRG000: "
        "40960 bytes for an area of 40 blocks of 512 bytes); message 551 shown";
    const std::string kMisfitSaid =
        "quillon: checking that the components fit: PRG000: 40960 bytes for an area of 40 blocks of 512 bytes "
        "(status 0x8000001A)\n";
    const struct {
        const char* name;
        MonitorKind kind;
        Fault fault;
        // The message and its arguments: the catalogue's, as for any failure with its status.
        TextId message;
        const std::vector<MessageArgument>& arguments;
        // In the run log, on the first failure's line; {path} stands for the monitor's path.
        std::string logged;
        // Standard error's line once the run has ended.
        std::string said;
    } cases[] = {
        // The monitor is off the bus when the update starts again at once: each
        // automatic restart fails at its first transfer, and the last is the one said.
        {"older monitor, power lost at a block", MonitorKind::OlderNative, Fault::PowerLostAtBlock17OfPrg001,
         text_id::kCommunicationError, kNone,
         "update failed at step \"Writing component 2 of 5\": status 0x80000015 (writing component 2 of 5: PRG001 "
         "block 17: UHID_SET_REPORT {path}: No such device); starting it again (1 of 3)",
         "quillon: restarting the monitor into its update mode: UHID_SET_REPORT {path}: No such device (status "
         "0x80000015)\n"},
        {"combined packets, power lost at a block", MonitorKind::CombinedTunnel, Fault::PowerLostAtBlock17OfPrg001,
         text_id::kCommunicationError, kNone,
         "update failed at step \"Writing component 2 of 5\": status 0x80000015 (writing component 2 of 5: PRG001 "
         "block 17: UHID_SET_REPORT {path}: No such device); starting it again (1 of 3)",
         "quillon: restarting the monitor into its update mode: setting the boot selector to 1: UHID_SET_REPORT "
         "{path}: No such device (status 0x80000015)\n"},
        {"older monitor, read back differs", MonitorKind::OlderTunnel, Fault::EveryPacketCorrupted,
         text_id::kUpdateFailed, kWrittenDataDiffers,
         "failed at step \"Writing component 1 of 5\": status 0x8000001B (writing component 1 of 5: PRG000 block 0 "
         "read back differs from the data); message 555 shown",
         "quillon: writing component 1 of 5: PRG000 block 0 read back differs from the data (status 0x8000001B)\n"},
        {"combined packets, checksum differs", MonitorKind::CombinedTunnel, Fault::EveryPacketCorrupted,
         text_id::kUpdateFailed, kWrittenDataDiffers,
         "failed at step \"Writing component 1 of 5\": status 0x8000001B (writing component 1 of 5: PRG000 checksum: "
         "the monitor computed 0x6FC14D6A, the data's is 0x744BCA8A); message 555 shown",
         "quillon: writing component 1 of 5: PRG000 checksum: the monitor computed 0x6FC14D6A, the data's is "
         "0x744BCA8A (status 0x8000001B)\n"},
        {"older monitor lost entering its update mode", MonitorKind::OlderNative, Fault::NeverBackAfterARestart,
         text_id::kCommunicationError, kNone,
         "result: failed with status 0x80000000 (restarting the monitor into its update mode: finding the monitor "
         "again after its restart: not back after 4 looks, 30 s apart)",
         "quillon: restarting the monitor into its update mode: finding the monitor again after its restart: not "
         "back after 4 looks, 30 s apart (status 0x80000000)\n"},
        {"combined packets lost after writing", MonitorKind::CombinedTunnel, Fault::NeverBackAfterARestart,
         text_id::kCommunicationError, kNone,
         "result: failed with status 0x80000000 (restarting the monitor: finding the monitor again after its "
         "restart: not back after 240 looks, 15 s apart)",
         "quillon: restarting the monitor: finding the monitor again after its restart: not back after 240 looks, 15 "
         "s apart (status 0x80000000)\n"},
        // The way back to the firmware does not replace the misfit's own note.
        {"older monitor, component larger than its area", MonitorKind::OlderNative,
         Fault::ComponentsLargerThanTheAreas, text_id::kFileBroken, kNone,
         kMisfitLogged, kMisfitSaid},
        {"combined packets, component larger than its area", MonitorKind::CombinedTunnel,
         Fault::ComponentsLargerThanTheAreas, text_id::kFileBroken, kNone,
         kMisfitLogged, kMisfitSaid},
        {"combined packets, versions differ after the update", MonitorKind::CombinedTunnel,
         Fault::ImagesOfAnotherVersion, text_id::kUpdateFailed, kVersionDiffers,
         "failed at step \"Finishing the update\": status 0x8000001E (finishing the update: the monitor reports "
         "version 001040020300005000060001b, the update expects 001030020200004000050001a); message 555 shown",
         "quillon: finishing the update: the monitor reports version 001040020300005000060001b, the update expects "
         "001030020200004000050001a (status 0x8000001E)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MonitorConfig config = Bench::Config(c.kind);
        PackageContents package;
        // PRG001 in 20 blocks, so that block 17 is one.
        config.areaScale = package.areaScale = 5;
        if (c.fault == Fault::ComponentsLargerThanTheAreas) package.areaScale = 10;
        if (c.fault == Fault::ImagesOfAnotherVersion) package.images = {104, 203, 5, 6, 27};
        FaultPlan faults;
        if (c.fault == Fault::PowerLostAtBlock17OfPrg001)
            faults.unplugAtTransfer = TransfersUpToBlock(config, package, "prg001", 17);
        if (c.fault == Fault::EveryPacketCorrupted) faults.corruptWrites = FaultPlan::kAlways;
        faults.noReturn = c.fault == Fault::NeverBackAfterARestart;

        Bench bench;
        Monitor& monitor = bench.Plug(config);
        monitor.AddFaults(faults);
        ScriptedView view;
        std::ostringstream lines;
        const std::unique_ptr<MainWorkflow> run = RunUpdate(bench, package, view, lines);

        ASSERT_EQ(view.MessageIds(), std::vector<TextId>{c.message}) << lines.str();
        EXPECT_EQ(view.messages.back().arguments, c.arguments);
        const std::string log = WithoutPaths(ReadFile(run->RunLogPath()));
        EXPECT_TRUE(Holds(log, c.logged)) << log;
        EXPECT_EQ(WithoutPaths(lines.str()), c.said);
    }
}

}  // namespace
