/*
 * Exercises discovery against an emulated platform whose virtual clock records every sleep, so
 * delays are asserted as exact lists of waits. The LayerTest fixture supplies the platform, the
 * clock and OpenNormal. Helpers read a family's handles by position, check whether a handle still
 * answers, and drive a monitor into its update state through raw value and block writes.
 * IdentityTest runs each identity and reconnect test against all three monitor kinds.
 * ShortIdentityTest builds a native monitor by hand on a fake platform for an identity block that
 * holds only a serial number.
 */
#include "monitor/discovery.h"

#include <gtest/gtest.h>

#include <array>

#include "hid/hid_platform_testing.h"
#include "monitor/layer_fixture_testing.h"
#include "monitor/setting_b8.h"
#include "monitor/transactions.h"

namespace {

// The reconnect loop's pause, equal to kRestartReconnectWaitMs.
constexpr std::uint32_t kWait15s = 15000;

// The wait every open and refresh of this process starts with.
std::uint32_t StartupDelayMs(VirtualClock& clock) {
    clock.ClearWaits();
    MonOpenDevices(0);  // a family word without classes registers nothing
    const std::vector<std::uint32_t> waits = clock.Waits();
    clock.ClearWaits();
    // Exactly one recorded wait is the delay; anything else gives 0, which the range checks in the
    // tests reject.
    return waits.size() == 1 ? waits[0] : 0;
}

std::vector<MonitorHandle> Handles(std::uint32_t families) {
    std::vector<MonitorHandle> handles;
    MonitorHandle h = kNoMonitor;
    // Collects positions 0, 1, … until MonGetDevice fails, so the handles come in registration
    // order.
    for (std::uint32_t i = 0; MonGetDevice(families, i, &h) == 0; ++i) handles.push_back(h);
    return handles;
}

bool Works(MonitorHandle h) {
    std::int32_t value = 0;
    // A destroyed handle fails this read, which tells the tests whether a registration is gone.
    return MonReadValue(h, 0xFF01, 0x0068, value) == 0;
}

// Stops a combined-packet monitor in an update: with its boot selector 1 it
// takes the announcement, which erases its firmware; restarted, it cannot run.
void StopInUpdate(MonitorHandle h, VirtualClock& clock) {
    std::vector<std::uint8_t> announce(16, 0);
    std::copy_n("prg000", 6, announce.begin());
    announce[7] = 0x02;  // block size 512
    announce[8] = 8;     // blocks
    // Selector 1, announcement, selector 0, restart: the order an update uses, after which the
    // monitor comes back stopped.
    ASSERT_EQ(MonWriteValue(h, 0xFF02, 0x00FB, 1), 0u);
    ASSERT_EQ(MonWriteBlock(h, 0xFF02, 0x00C3, announce), 0u);
    ASSERT_EQ(MonWriteValue(h, 0xFF02, 0x00FB, 0), 0u);
    ASSERT_EQ(MonWriteValue(h, 0xFF02, 0x00F4, 0), 0u);
    // Lets the restart time pass on the virtual clock, so the monitor is present again for the
    // next listing.
    clock.Advance(MonitorConfig{}.restartMs);
}

// Restarts a monitor with its boot selector 1: an older one comes back in its update state.
void RestartIntoUpdateState(MonitorHandle h, VirtualClock& clock) {
    ASSERT_EQ(MonWriteValue(h, 0xFF02, 0x00FB, 1), 0u);
    ASSERT_EQ(MonWriteValue(h, 0xFF02, 0x00F4, 0), 0u);
    clock.Advance(MonitorConfig{}.restartMs);
}

using DiscoveryTest = LayerTest;

TEST_F(DiscoveryTest, OpeningTwiceRegistersEachMonitorOnce) {
    // One monitor of each kind, all of them in family 1.
    platform.Add(QuietConfig(MonitorKind::OlderNative, "AAAAAAAA"));
    platform.Add(QuietConfig(MonitorKind::OlderTunnel, "BBBBBBBB"));
    platform.Add(QuietConfig(MonitorKind::CombinedTunnel, "CCCCCCCC"));
    EXPECT_EQ(MonOpenDevices(kFamilyNormal), 3u);
    const std::vector<MonitorHandle> first = Handles(kFamilyNormal);
    // The second open finds every path registered and appends nothing, so the handles are
    // unchanged.
    EXPECT_EQ(MonOpenDevices(kFamilyNormal), 3u);
    EXPECT_EQ(Handles(kFamilyNormal), first);
    ASSERT_EQ(first.size(), 3u);
    char serial[10];
    EXPECT_EQ(MonGetSerialNumber(first[2], serial), 0u);
    EXPECT_STREQ(serial, "CCCCCCCC");  // in the order the monitors were found

    EXPECT_EQ(MonOpenDevices(kFamilyStoppedInUpdate), 0u);
    EXPECT_EQ(MonGetDevice(kFamilyNormal, 0, nullptr), kMonFailed);
    MonitorHandle h = kNoMonitor;
    // No monitor is stopped, so family 29 has none; the failed lookup leaves h as it was.
    EXPECT_EQ(MonGetDevice(kFamilyStoppedInUpdate, 0, &h), kMonFailed);
    EXPECT_EQ(h, kNoMonitor);
}

TEST_F(DiscoveryTest, EveryOpenAndRefreshStartsWithTheSameShortDelay) {
    // The platform is empty here, so each open and refresh records only its delay.
    const std::uint32_t delay = StartupDelayMs(clock);
    EXPECT_GE(delay, 10u);
    EXPECT_LE(delay, 500u);
    EXPECT_EQ(delay % 10, 0u);
    MonOpenDevices(kFamilyNormal);
    MonRefreshDevices();
    EXPECT_EQ(clock.Waits(), (std::vector<std::uint32_t>{delay, delay}));
}

TEST_F(DiscoveryTest, ASeedMakesTheDelayRepeatable) {
    std::vector<std::uint32_t> delays;
    // Seed 1 is used twice, so the first and last delays must match.
    for (std::uint32_t seed : {1u, 2u, 3u, 1u}) {
        SeedStartupDelay(seed);
        delays.push_back(StartupDelayMs(clock));
    }
    SeedStartupDelay(0);  // the process id again
    EXPECT_EQ(delays[0], delays[3]);
    // The three seeds need not all give different delays; they only must not all coincide.
    EXPECT_FALSE(delays[0] == delays[1] && delays[1] == delays[2]);  // the seed decides
}

TEST_F(DiscoveryTest, RefreshFollowsUnpluggingAndKeepsTheOthersHandles) {
    Monitor& a = platform.Add(QuietConfig(MonitorKind::OlderNative, "AAAAAAAA"));
    platform.Add(QuietConfig(MonitorKind::CombinedTunnel, "BBBBBBBB"));
    MonOpenDevices(kFamilyNormal);
    const std::vector<MonitorHandle> before = Handles(kFamilyNormal);
    ASSERT_EQ(before.size(), 2u);

    // Unplugging makes the refresh drop that entry while the other one keeps its handle.
    platform.Unplug(a);
    EXPECT_EQ(MonRefreshDevices(), 1u);
    EXPECT_EQ(Handles(kFamilyNormal), std::vector<MonitorHandle>{before[1]});
    EXPECT_FALSE(Works(before[0]));
    EXPECT_TRUE(Works(before[1]));

    // Replugging registers the monitor again under a new handle, appended after the survivor.
    platform.Replug(a);
    EXPECT_EQ(MonRefreshDevices(), 2u);
    const std::vector<MonitorHandle> after = Handles(kFamilyNormal);
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[0], before[1]);
    EXPECT_NE(after[1], before[0]);  // a new registration, at the end
    EXPECT_TRUE(Works(after[1]));
}

TEST_F(DiscoveryTest, StoppedMonitorsAreAnotherFamilyThatRefreshLeavesAlone) {
    Monitor& stopped = platform.Add(QuietConfig(MonitorKind::CombinedTunnel, "SSSSSSSS"));
    platform.Add(QuietConfig(MonitorKind::OlderTunnel, "NNNNNNNN"));
    // Monitor 0 is the combined one; once stopped, it leaves family 1.
    StopInUpdate(OpenNormal(0), clock);

    EXPECT_EQ(MonRefreshDevices(), 1u);  // the stopped monitor has left family 1
    EXPECT_EQ(MonOpenDevices(kFamilyStoppedInUpdate), 1u);
    // Opening family 1 after the refresh adds nothing: the only family-1 monitor is already
    // registered.
    EXPECT_EQ(MonOpenDevices(kFamilyNormal), 1u);
    const std::vector<MonitorHandle> inUpdate = Handles(kFamilyStoppedInUpdate);
    ASSERT_EQ(inUpdate.size(), 1u);
    char serial[10];
    EXPECT_EQ(MonGetSerialNumber(inUpdate[0], serial), 0u);
    EXPECT_STREQ(serial, "SSSSSSSS");

    platform.Unplug(stopped);
    // Refresh removes only family-1 entries, so the unplugged stopped monitor keeps its family-29
    // handle.
    EXPECT_EQ(MonRefreshDevices(), 1u);
    EXPECT_EQ(Handles(kFamilyStoppedInUpdate), inUpdate);

    // Closing one family leaves the other family's entries in place.
    MonCloseDevices(kFamilyNormal);
    EXPECT_EQ(Handles(kFamilyStoppedInUpdate), inUpdate);
    EXPECT_TRUE(Handles(kFamilyNormal).empty());
    MonCloseDevices(kFamilyStoppedInUpdate);
    EXPECT_TRUE(Handles(kFamilyStoppedInUpdate).empty());
}

TEST_F(DiscoveryTest, TheVersionNumberTellsAnOlderMonitorInAnUpdate) {
    platform.Add(QuietConfig(MonitorKind::OlderNative));
    const MonitorHandle running = OpenNormal();
    std::uint16_t version = 0;
    ASSERT_EQ(MonGetVersionNumber(running, &version), 0u);
    // The running emulated monitor presents 0x0102.
    EXPECT_EQ(version, 0x0102);

    RestartIntoUpdateState(running, clock);
    // The old entry is dropped and the monitor is registered again, still in family 1.
    EXPECT_EQ(MonRefreshDevices(), 1u);  // still family 1, under a new handle
    const MonitorHandle stopped = OpenNormal();
    ASSERT_EQ(MonGetVersionNumber(stopped, &version), 0u);
    EXPECT_EQ(version, kVersionNumberStoppedInUpdate);

    // The handle from before the restart no longer resolves.
    EXPECT_EQ(MonGetVersionNumber(running, &version), kMonFailed);
    EXPECT_EQ(MonGetVersionNumber(stopped, nullptr), kMonFailed);
}

class IdentityTest : public KindTest {};
INSTANTIATE_TEST_SUITE_P(AllKinds, IdentityTest,
                         ::testing::Values(MonitorKind::OlderNative, MonitorKind::OlderTunnel,
                                           MonitorKind::CombinedTunnel),
                         KindTestName);

TEST_P(IdentityTest, SerialAndModelFromTheIdentityBlock) {
    struct Case {
        std::string serial, model;
        std::string readModel;
        Status modelStatus;
        const char* shownSerial;
    };
    // The 17-character model just fits. The 18-character one reads in full but is too long to
    // copy. The zero-padded serial reads as 8 bytes and shows as "SN12".
    const Case cases[] = {
        {"SN000001", "QX2701", "QX2701", 0, "SN000001"},
        {"12345678", "AB1234 X", "AB1234", 0, "12345678"},  // the model ends at the space
        {"ABCDEFGH", "ABCDEFGHIJKLMNOPQ", "ABCDEFGHIJKLMNOPQ", 0, "ABCDEFGH"},
        {"ABCDEFGH", "ABCDEFGHIJKLMNOPQR", "ABCDEFGHIJKLMNOPQR", kMonTextTooLong, "ABCDEFGH"},
        {std::string("SN12\0\0\0\0", 8), "QX2701", "QX2701", 0, "SN12"},
    };
    Monitor* previous = nullptr;
    for (const Case& c : cases) {
        if (previous != nullptr) platform.Unplug(*previous);
        // Each case unplugs the previous monitor and closes every family, so OpenNormal finds only
        // the new one.
        MonCloseDevices(kAllFamilies);
        previous = &platform.Add(QuietConfig(GetParam(), c.serial, c.model));
        const MonitorHandle h = OpenNormal();

        // Starting from "old" shows that both texts are overwritten.
        std::string model = "old", serial = "old";
        EXPECT_EQ(MonReadIdentity(h, model, serial), 0u) << c.model;
        EXPECT_EQ(model, c.readModel);
        EXPECT_EQ(serial, c.serial);

        std::array<char, 18> modelText{};
        EXPECT_EQ(MonGetModelName(h, modelText), c.modelStatus) << c.model;
        // On kMonTextTooLong the buffer is left as it was, so its text is not compared.
        if (c.modelStatus == 0) {
            EXPECT_STREQ(modelText.data(), c.readModel.c_str());
        }
        std::array<char, 10> serialText{};
        EXPECT_EQ(MonGetSerialNumber(h, serialText), 0u);
        EXPECT_STREQ(serialText.data(), c.shownSerial);
    }
}

TEST_P(IdentityTest, BuffersBelowTheLimitsAndUnknownHandlesFail) {
    AddMonitor();
    const MonitorHandle h = OpenNormal();
    // One byte short of the 18 and 10 bytes needed.
    std::array<char, 17> model{};
    std::array<char, 9> serial{};
    EXPECT_EQ(MonGetModelName(h, model), kMonBadArgument);
    EXPECT_EQ(MonGetSerialNumber(h, serial), kMonBadArgument);
    // An empty span fails the size check before any transfer.
    EXPECT_EQ(MonGetModelName(h, {}), kMonBadArgument);

    std::string text;
    // The same string serves as both outputs; the identity-length read fails first, so it is not
    // written.
    EXPECT_EQ(MonReadIdentity(kNoMonitor, text, text), kMonTransferFailed);
    std::array<char, 18> enough{};
    // With a large enough buffer, the transfer failure comes through.
    EXPECT_EQ(MonGetModelName(kNoMonitor, enough), kMonTransferFailed);
}

TEST_P(IdentityTest, ReopeningFindsTheMonitorByItsIdentity) {
    platform.Add(QuietConfig(GetParam(), "AAAAAAAA", "QX2701"));
    platform.Add(QuietConfig(GetParam(), "BBBBBBBB", "QX2701"));
    MonOpenDevices(kFamilyNormal);
    const std::vector<MonitorHandle> before = Handles(kFamilyNormal);

    // B is the second monitor added, so it is found at position 1 after the reopen.
    const MonitorHandle found = MonReopenByIdentity({"QX2701", "BBBBBBBB"});
    ASSERT_NE(found, kNoMonitor);
    const std::vector<MonitorHandle> reopened = Handles(kFamilyNormal);
    ASSERT_EQ(reopened.size(), 2u);
    EXPECT_EQ(reopened[1], found);
    // Every handle from before the reopen is destroyed.
    for (const MonitorHandle old : before) EXPECT_FALSE(Works(old));
    std::array<char, 10> serial{};
    EXPECT_EQ(MonGetSerialNumber(found, serial), 0u);
    EXPECT_STREQ(serial.data(), "BBBBBBBB");

    EXPECT_EQ(MonReopenByIdentity({"QX2701", "CCCCCCCC"}), kNoMonitor);
    // The model must match exactly; a prefix finds nothing.
    EXPECT_EQ(MonReopenByIdentity({"QX270", "AAAAAAAA"}), kNoMonitor);
    EXPECT_FALSE(Works(found));                   // every family-1 handle was given up
    EXPECT_EQ(Handles(kFamilyNormal).size(), 2u);  // and the monitors opened again
}

TEST_P(IdentityTest, ReopeningFindsNoneWhenTwoMonitorsPresentTheIdentity) {
    platform.Add(QuietConfig(GetParam(), "AAAAAAAA", "QX2701"));
    platform.Add(QuietConfig(GetParam(), "AAAAAAAA", "QX2701"));
    platform.Add(QuietConfig(GetParam(), "BBBBBBBB", "QX2701"));
    EXPECT_EQ(MonReopenByIdentity({"QX2701", "AAAAAAAA"}), kNoMonitor);  // either could be the wrong one
    // The identity presented by one monitor only is still found among the three.
    EXPECT_NE(MonReopenByIdentity({"QX2701", "BBBBBBBB"}), kNoMonitor);
}

TEST_P(IdentityTest, ASerialNumberPaddedWithZeroBytesIsTheTextBeforeThem) {
    platform.Add(QuietConfig(GetParam(), std::string("SN12\0\0\0\0", 8)));
    const MonitorHandle h = OpenNormal();
    MonitorIdentity identity;
    ASSERT_EQ(MonGetIdentity(h, identity), 0u);
    // The identity holds the serial cut at the first zero byte.
    EXPECT_EQ(identity, (MonitorIdentity{"QX2701", "SN12"}));
    EXPECT_NE(MonReopenByIdentity({"QX2701", "SN12"}), kNoMonitor);
    // The padded 8 bytes differ from the cut serial, so nothing matches.
    EXPECT_EQ(MonReopenByIdentity({"QX2701", std::string("SN12\0\0\0\0", 8)}), kNoMonitor);
}

TEST_P(IdentityTest, ReopeningFindsASerialNumberWithZeroBytesAsItIsShown) {
    platform.Add(QuietConfig(GetParam(), std::string("SN12\0\0\0\0", 8)));
    const MonitorHandle h = OpenNormal();
    std::array<char, 10> serial{};
    ASSERT_EQ(MonGetSerialNumber(h, serial), 0u);
    EXPECT_NE(MonReopenByIdentity({"QX2701", serial.data()}), kNoMonitor);
}

TEST_P(IdentityTest, ReopeningSwitchesSettingB8OnWhereThereAreNoCombinedPackets) {
    Monitor& monitor = AddMonitor();
    // Measured once; the delay is the same for each reopen in the process.
    const std::uint32_t delay = StartupDelayMs(clock);
    for (const std::int32_t before : {0, 1}) {
        const MonitorHandle h = OpenNormal();
        ASSERT_EQ(MonWriteValue(h, 0xFF00, 0x00B8, before), 0u);
        clock.ClearWaits();
        const MonitorHandle found = MonReopenByIdentity({"QX2701", "SN000001"});
        ASSERT_NE(found, kNoMonitor);

        // Only the older kinds, with B8 read as 0, get the off-and-on switch; combined tunnel
        // monitors keep the value written.
        const bool switched = before == 0 && GetParam() != MonitorKind::CombinedTunnel;
        const std::vector<std::uint32_t> waits =
            switched ? std::vector<std::uint32_t>{delay, 1000, 10000} : std::vector<std::uint32_t>{delay};
        EXPECT_EQ(clock.Waits(), waits) << "B8 was " << before;
        EXPECT_EQ(monitor.State().settings.at({0xFF00, 0x00B8}),
                  std::vector<std::uint8_t>{static_cast<std::uint8_t>(switched ? 1 : before)});
    }
}

TEST_P(IdentityTest, RestartWaitsInStepsOf15sUntilTheMonitorIsBack) {
    MonitorConfig config = QuietConfig(GetParam());
    // 40 s: the looks at about 15 s and 30 s, plus at most two 500 ms delays, come before the
    // monitor is back; the third, at about 45 s, finds it.
    config.restartMs = 40000;
    Monitor& monitor = platform.Add(config);
    const std::uint32_t delay = StartupDelayMs(clock);
    const MonitorHandle h = OpenNormal();
    // With the selector left at 1, the older kinds come back in update mode.
    ASSERT_EQ(MonWriteValue(h, 0xFF02, 0x00FB, 1), 0u);  // boot selector: update

    const MonitorHandle back = MonRestartAndReconnect(h, {"QX2701", "SN000001"});
    ASSERT_NE(back, kNoMonitor);
    EXPECT_NE(back, h);
    EXPECT_FALSE(Works(h));
    EXPECT_TRUE(Works(back));
    EXPECT_EQ(clock.Waits(), (std::vector<std::uint32_t>{kWait15s, delay, kWait15s, delay, kWait15s, delay}));
    // Monitors with combined packets get the boot selector back to 0 before the restart.
    EXPECT_EQ(monitor.Mode(),
              GetParam() == MonitorKind::CombinedTunnel ? MonitorMode::Running : MonitorMode::Update);
}

TEST_P(IdentityTest, RestartGivesUpAfterAnHour) {
    MonitorConfig config = QuietConfig(GetParam());
    // The monitor does not come back after its restart.
    config.faults.noReturn = true;
    platform.Add(config);
    const MonitorHandle h = OpenNormal();
    EXPECT_EQ(MonRestartAndReconnect(h, {"QX2701", "SN000001"}), kNoMonitor);
    const std::vector<std::uint32_t> waits = clock.Waits();
    // 240 looks of 15 s each. The start-up delay is at most 500 ms, so no delay is counted among
    // them.
    EXPECT_EQ(std::count(waits.begin(), waits.end(), kWait15s), 240);
    EXPECT_EQ(waits.size(), 480u);  // each attempt also reopens, with its start-up delay

    clock.ClearWaits();
    EXPECT_EQ(MonRestartAndReconnect(h, {"QX2701", "SN000001"}), kNoMonitor);  // a handle gone: no restart sent
    // The failure comes before the loop, so no wait is recorded.
    EXPECT_TRUE(clock.Waits().empty());
}

// A native monitor built by hand whose identity block holds only a serial number.
class ShortIdentityTest : public ::testing::Test {
protected:
    ShortIdentityTest() {
        MonCloseDevices(kAllFamilies);
        DescriptorBuilder d;
        d.UsagePage(0xFF00).Usage(0x0001).Application();
        d.ReportId(1).FeatureValue(0x0035, 8, 8);
        d.ReportId(2).FeatureValue(0x0068, 8);
        d.End();
        FakeDevice& device = fake.Add("fake:native");
        device.attributes = {0x7E51, 0x4001, 0x0102};
        device.descriptor = d.bytes;
        // Each get fills every byte after the report ID with '1', '2', … in turn.
        device.onGet = [](std::span<std::uint8_t> report) {
            for (std::size_t i = 1; i < report.size(); ++i) report[i] = static_cast<std::uint8_t>('0' + i);
            return HidIo::Ok;
        };
        EXPECT_EQ(MonOpenDevices(kFamilyNormal), 1u);
        EXPECT_EQ(MonGetDevice(kFamilyNormal, 0, &handle), 0u);
    }
    // Closes everything so the registry is empty for the next test.
    ~ShortIdentityTest() override { MonCloseDevices(kAllFamilies); }

    // Members are built before the constructor body opens the monitor. The scoped clock and
    // platform overrides are destroyed only after the destructor body has closed it.
    VirtualClock clock;
    ScopedClock useClock{clock};
    FakePlatform fake;
    ScopedHidPlatform usePlatform{fake};
    MonitorHandle handle = kNoMonitor;
};

TEST_F(ShortIdentityTest, EightBytesLeaveTheTextsAsTheyWere) {
    std::uint32_t length = 0;
    EXPECT_EQ(MonGetIdentityLength(handle, length), 0u);
    // An identity block of exactly 8 bytes: a serial number only.
    EXPECT_EQ(length, 8u);
    std::string model = "kept", serial = "kept";
    EXPECT_EQ(MonReadIdentity(handle, model, serial), 0u);
    EXPECT_EQ(model, "kept");
    EXPECT_EQ(serial, "kept");
    std::array<char, 18> text{'x'};
    // The model is empty, so the buffer's 'x' is replaced by the terminator.
    EXPECT_EQ(MonGetModelName(handle, text), 0u);
    EXPECT_STREQ(text.data(), "");
}

TEST_F(ShortIdentityTest, RefreshKeepsTheRegistryWhenTheListCannotBeRead) {
    MonitorHandle h = kNoMonitor;
    // The refresh's listing fails, or one made after it: the monitor stays registered.
    for (const int listingsBeforeFailure : {0, 1}) {
        // 0 fails the refresh's own listing; 1 lets that listing through and fails a later one.
        fake.listingsBeforeFailure = listingsBeforeFailure;
        const std::uint32_t count = MonRefreshDevices();
        if (listingsBeforeFailure == 0) {
            // Only when its own listing fails does the refresh return the defined count of 0.
            EXPECT_EQ(count, 0u);
        }
        EXPECT_EQ(MonGetDevice(kFamilyNormal, 0, &h), 0u) << listingsBeforeFailure;
        EXPECT_EQ(h, handle) << listingsBeforeFailure;
        // Reset so that the next iteration, and the final refresh, list normally.
        fake.listingsBeforeFailure.reset();
    }
    // With listing working again, the monitor is counted and keeps its first handle.
    EXPECT_EQ(MonRefreshDevices(), 1u);
    EXPECT_EQ(MonGetDevice(kFamilyNormal, 0, &h), 0u);
    EXPECT_EQ(h, handle);
}

}  // namespace
