// The worker threads: when a thread counts as ended, the package check's
// decisions about the package, and the activity indicator.
#include "app/worker_threads.h"

#include "app/app_testing.h"

namespace {

using namespace app_testing;

// Each row is traced through ModelMatchesPattern: a star at index 0 returns true at once, no star
// compares the whole strings, else the model must be at least as long as the text before the first
// star and begin with it; so "QX27*" with "QX27" matches on the four characters before the star.
TEST(ModelPattern, StarFirstAcceptsAllNoStarOnlyTheNameElseThePrefix) {
    struct Case {
        const char* pattern;
        const char* model;
        bool matches;
    };
    const Case cases[] = {
        {"*", "QX2701", true},         {"*", "", true},
        {"*X27", "QA1", true},          // everything after a leading star is ignored
        {"QX2701", "QX2701", true},    {"QX2701", "QX2702", false},
        {"QX2701", "QX270", false},    {"QX270", "QX2701", false},
        {"QX27*", "QX2701", true},     {"QX27*", "QX27", true},
        {"QX27*", "QX2", false},       {"QX27*", "QY2701", false},
        {"QX27*01", "QX2799", true},   // only the characters before the first star count
        {"", "", true},                {"", "QX2701", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ModelMatchesPattern(c.pattern, c.model), c.matches) << c.pattern << " / " << c.model;
}

// The 25 characters are five 5-digit fields; an all-zero field in the package is a wildcard taken
// from the monitor, so 00012|00000|00007|00000|00000 over 00011|00045|00006|00012|00034 gives
// 00012|00045|00007|00012|00034.
TEST(ExpectedVersion, WildcardFieldsComeFromTheMonitor) {
    const std::string current = "0001100045000060001200034";
    EXPECT_EQ(ExpectedVersion("0001200000000070000000000", current), "0001200045000070001200034");
    EXPECT_EQ(ExpectedVersion("0000000000000000000000000", current), current);
    EXPECT_EQ(ExpectedVersion("0009900099000990009900099", current), "0009900099000990009900099");
    // A short package version: the missing fields stay missing, so it is not taken as applied.
    EXPECT_NE(ExpectedVersion("00000", current), current);
}

// --- The package check ---

class PackageCheckTest : public ::testing::Test {
protected:
    // Closing every package first keeps handles left by an earlier test from mixing into this one;
    // the target gets a model and version for the check to compare against.
    PackageCheckTest() {
        PkgCloseAll();
        run.target.modelName = "QX2701";
        run.target.currentVersion = MemoryText(kBefore);
    }
    ~PackageCheckTest() override { PkgCloseAll(); }

    Status Load(const Bench::PackageContents& contents) {
        bench.WritePackage(contents);
        return Check(bench.dir.File("update.vfw"));
    }
    // The check's status; the package it chose stays in `selectedPackage`.
    Status Check(const std::string& path) {
        const PackageCheckResult result = RunPackageCheck(run.target, path);
        selectedPackage = result.package;
        return result.status;
    }

    Bench bench;
    UpdateRun run;
    PackageHandle selectedPackage = kNoPackageHandle;
};

// Default contents fit the preset model and version, so the check reaches the one-set branch and
// hands back the package itself, whose kind is the one-set value 16.
TEST_F(PackageCheckTest, AFittingOneSetPackageIsSelected) {
    ASSERT_EQ(Load({}), 0u);
    ASSERT_NE(selectedPackage, kNoPackageHandle);
    std::uint16_t kind = 0;
    ASSERT_EQ(PkgGetProperty(selectedPackage, kPropKind, &kind, sizeof kind), 0u);
    EXPECT_EQ(kind, 16);
}

// "QX270" and "QX27011" have no star, so only an exact match would pass; a mismatch returns before
// any set is chosen, so no package is handed back.
TEST_F(PackageCheckTest, TheModelPatternDecides) {
    for (const char* pattern : {"*", "QX27*", "QX2701"}) {
        Bench::PackageContents contents;
        contents.model = pattern;
        EXPECT_EQ(Load(contents), 0u) << pattern;
    }
    selectedPackage = kNoPackageHandle;
    for (const char* pattern : {"QX28*", "QX270", "QX27011"}) {
        Bench::PackageContents contents;
        contents.model = pattern;
        EXPECT_EQ(Load(contents), kPkgModelMismatch) << pattern;
        EXPECT_EQ(selectedPackage, kNoPackageHandle);
    }
}

// Both versions fill in to the monitor's own version, and the check returns kAppAlreadyApplied
// before it looks for a firmware set, which is why no package is selected.
TEST_F(PackageCheckTest, APackageThatChangesNothingHasBeenApplied) {
    Bench::PackageContents allWildcards;
    allWildcards.version = "0000000000000000000000000";
    EXPECT_EQ(Load(allWildcards), kAppAlreadyApplied);

    // Its own fields equal the monitor's, even though its set would fit.
    Bench::PackageContents sameFields;
    sameFields.version = "00102" "00000" "00003" "00000" "00005";
    EXPECT_EQ(Load(sameFields), kAppAlreadyApplied);
    EXPECT_EQ(selectedPackage, kNoPackageHandle);
}

// Twenty characters hold four fields only: the version fails WellFormed and the check ends with
// kAppFailed before any version comparison.
TEST_F(PackageCheckTest, AShortMonitorVersionEndsThePhase) {
    run.target.currentVersion = "00102002010000300004";
    EXPECT_EQ(Load({}), kAppFailed);
}

// The package's only set starts from other fields than the monitor's, so PkgHasMatchingSet does
// not report exactly one match and the status is kPkgNoMatchingSet.
TEST_F(PackageCheckTest, NoSetForTheMonitorsVersion) {
    Bench::PackageContents otherFrom;
    otherFrom.from = {101, 201, 3, 4, 5};
    EXPECT_EQ(Load(otherFrom), kPkgNoMatchingSet);
}

// Two sets are keyed by their starting versions and only the kBefore one fits; PkgSelectSet
// returns it as a separate one-set package, kind 16, whose key property is the monitor's version
// text.
TEST_F(PackageCheckTest, AManySetPackageGivesTheFittingSetAsAOneSetPackage) {
    FirmwarePackage package = testing_support::Package("QX27*", MemoryText(kAfter), {});
    for (const VersionFields from : {VersionFields{101, 201, 3, 4, 5}, kBefore}) {
        FirmwareSet set;
        set.key = MemoryText(from);
        set.components.emplace(2, testing_support::Component(2, {1, 2, 3}, 60));
        package.sets.emplace(set.key, set);
    }
    const std::string path = bench.dir.File("many.vfw");
    testing_support::WritePayload(path, testing_support::PackagePayload(package));
    ASSERT_EQ(Check(path), 0u);
    std::uint16_t kind = 0;
    ASSERT_EQ(PkgGetProperty(selectedPackage, kPropKind, &kind, sizeof kind), 0u);
    EXPECT_EQ(kind, 16);
    std::array<char, 26> key{};
    ASSERT_EQ(PkgGetProperty(selectedPackage, kPropKeyOrCurrent, key.data(), key.size()), 0u);
    EXPECT_EQ(std::string(key.data()), MemoryText(kBefore));

    // Changing one field of the monitor's version leaves neither key fitting, so selection fails
    // and the check hands back no package.
    run.target.currentVersion = MemoryText({100, 201, 3, 4, 5});
    EXPECT_EQ(Check(path), kPkgNoMatchingSet);
}

// An image passes the model test but its kind is neither one-set nor many-set, so the switch's
// default gives kPkgInvalidHandle.
TEST_F(PackageCheckTest, AnImageIsNoPackage) {
    FirmwareImage image;
    std::copy_n("QX2701", 6, image.modelName.begin());
    image.versionField = "00103";
    image.component = testing_support::Component(2, {1, 2, 3});
    const std::string path = bench.dir.File("image.vfw");
    testing_support::WritePayload(path, *SerializeImage(image));
    EXPECT_EQ(Check(path), kPkgInvalidHandle);
}

// A load failure is handed on unchanged: an empty or missing path cannot be opened, and nine
// arbitrary bytes open but fail their checksum.
TEST_F(PackageCheckTest, FilesThatCannotBeReadPassTheirStatusOn) {
    EXPECT_EQ(Check(bench.dir.File("missing.vfw")), kPkgCannotOpen);
    EXPECT_EQ(Check(""), kPkgCannotOpen);
    testing_support::WriteBytes(bench.dir.File("broken.vfw"), {1, 2, 3, 4, 5, 6, 7, 8, 9});
    EXPECT_EQ(Check(bench.dir.File("broken.vfw")), kPkgBadChecksum);
}

// --- Thread lifecycle ---

TEST(WorkerThread, TheResultIsThereOnceTheThreadHasEnded) {
    Bench bench;
    UpdateRun run;
    run.target.modelName = "QX2701";
    run.target.currentVersion = MemoryText(kBefore);
    bench.WritePackage();
    PackageCheckThread thread(run.target, bench.dir.File("update.vfw"));
    EXPECT_FALSE(thread.HasEnded());  // waiting to be started
    EXPECT_EQ(thread.Result().status, kAppFailed);
    ASSERT_TRUE(thread.Start());
    thread.WaitUntilEnded();
    EXPECT_TRUE(thread.HasEnded());
    EXPECT_EQ(thread.Result().status, 0u);
    EXPECT_NE(thread.Result().package, kNoPackageHandle);
    EXPECT_FALSE(thread.Start());  // a thread runs once
    // The selected package stays open after the thread ends, so it is closed here.
    PkgCloseAll();
}

// Leaving the scope runs Join, which turns the waiting gate to Cancelled; Procedure then marks the
// thread ended without calling Run, so the target is never touched.
TEST(WorkerThread, AThreadNeverStartedEndsWithoutRunning) {
    Bench bench;
    bench.Plug(MonitorKind::CombinedTunnel);
    bench.WritePackage();
    TargetMonitor target;
    target.monitorHandle = bench.Open();
    {
        PackageCheckThread thread(target, bench.dir.File("update.vfw"));
        EXPECT_EQ(thread.Result().status, kAppFailed);
    }
    // A check that ran would have read the model name from the monitor into the target.
    EXPECT_EQ(target.modelName, "");
    PkgCloseAll();
}

// With creation failing, the constructor returns before making a thread; an unjoinable thread
// counts as ended, Resume refuses, and each result keeps its defaults.
TEST(WorkerThread, WithoutAThreadTheObjectHasEndedAtOnceWithTheInitialResult) {
    UpdateRun run;
    worker_thread_testing::FailThreadCreation(true);
    PackageCheckThread packageCheck(run.target, "never-read.vfw");
    UpdateThread updateThread;
    // Creation is allowed again at once so that later tests get real threads.
    worker_thread_testing::FailThreadCreation(false);
    EXPECT_TRUE(packageCheck.HasEnded());
    EXPECT_FALSE(packageCheck.Start());
    EXPECT_TRUE(updateThread.HasEnded());
    EXPECT_FALSE(updateThread.Start(run));
    EXPECT_EQ(packageCheck.Result().status, kAppFailed);
    EXPECT_EQ(updateThread.Result().status, kAppFailed);
    EXPECT_EQ(updateThread.Result().monitor, kNoMonitor);
}

// --- The update thread ---

class UpdateThreadTest : public ::testing::TestWithParam<MonitorKind> {};
INSTANTIATE_TEST_SUITE_P(AllKinds, UpdateThreadTest, ::testing::ValuesIn(kAllKinds),
                         [](const auto& info) { return std::string(KindName(info.param)); });

// The workflow runs its package check first; updateEnabled shows it accepted the package, and then
// a separate UpdateThread runs the update directly on the same run.
TEST_P(UpdateThreadTest, HandsOverTheStatusAndTheMonitorsPresentHandle) {
    Bench bench;
    bench.Plug(GetParam());
    bench.WritePackage();
    ScriptedView view;
    auto workflow = bench.NewRun(view);
    workflow->Start();
    TickWhileWorking(*workflow);
    ASSERT_TRUE(view.updateEnabled) << "the run is not ready to update";
    UpdateRun& run = workflow->Run();
    const MonitorHandle given = run.target.monitorHandle;

    UpdateThread thread;
    ASSERT_TRUE(thread.Start(run));
    thread.WaitUntilEnded();
    ASSERT_TRUE(thread.HasEnded());
    const UpdateResult& result = thread.Result();
    EXPECT_EQ(result.status, 0u);
    // The update restarted the monitor, which gave it a new handle.
    EXPECT_NE(result.monitor, given);
    EXPECT_EQ(bench.VersionOf(result.monitor), MemoryText(kAfter));
}

}  // namespace
