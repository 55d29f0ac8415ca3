// Host CPU time and transfers per component written into a monitor whose
// transfers take no time, beside the protocol's minimum number of transfers.
//
// Three measurements:
// - HostOnly: a native monitor of this file's own behind the HID platform
//   interface that does almost nothing per transfer, so the time is the host's
//   alone (monitor layer and HID layer). 1 MiB components (512 × 2048).
// - Emulated: the emulator's device model in-process (older-native,
//   older-tunnel, combined-tunnel), PRG000 (4 KiB) written over and over; the
//   time includes the emulator's own work, which runs on the same thread. It
//   counts the transactions against the protocol's minimum.
// - HostShare: every kind of emulated monitor, PRG000 scaled to 1 MiB; each
//   call into the device is timed and its share taken off, which leaves the
//   host's on every path, the tunnel included.
//
// The figures are this thread's CPU time, so a busy machine does not inflate them.
//
// The checksum wait (1 s polls) runs on a virtual clock, so no time is slept.
// Goals: no transfer beyond the protocol's, and under 5 ms of host CPU per MiB
// on every path (the summary after the benchmarks lists them).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <vector>

#include "common/bytes.h"
#include "common/clock.h"
#include "common/crc32.h"
#include "hid/hid_platform_testing.h"
#include "hid/hid_platform.h"
#include "monitor/component_blocks.h"
#include "monitor/component_transfer.h"
#include "monitor/discovery.h"
#include "monitor/model_platform_testing.h"
#include "monitor/transactions.h"
#include "emulator/firmware_image.h"
#include "emulator/transfer_log.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using component_wire::PacketCount;

constexpr double kMiB = 1 << 20;

// This thread's CPU time: what the host spent, however loaded the machine.
std::chrono::duration<double> ThreadCpuTime() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// Host milliseconds of CPU per MiB, for the summary.
void SetHostMsPerMiB(benchmark::State& state, double hostSeconds, std::uint32_t length) {
    const double mib = static_cast<double>(state.iterations()) * length / kMiB;
    state.counters["host_ms_per_MiB"] = hostSeconds * 1000 / mib;
}

// The protocol's minimum of monitor transactions for one component: geometry
// query (2), announcement (2), per block a select and its packets (combined:
// the packets alone), then the verification: a read-back (geometry query, per
// block a select and its packets) or a checksum request and `checksumPolls` reads.
std::uint64_t MinimumTransactions(std::uint64_t length, std::uint64_t blockSize, bool combined,
                                  std::optional<std::uint64_t> checksumPolls) {
    std::uint64_t writes = 0, reads = 2;
    for (std::uint64_t start = 0; start <= length; start += blockSize) {
        const std::uint64_t n = std::min(blockSize, length - start);
        writes += combined ? PacketCount(n) : 1 + PacketCount(n);
        reads += 1 + PacketCount(n);
    }
    return 4 + writes + (checksumPolls ? 1 + *checksumPolls : reads);
}

// ---- HostOnly ----

constexpr std::uint16_t kHostBlockSize = 512, kHostBlockCount = 2048;  // 1 MiB

// A native monitor that keeps one component area and counts transfers.
struct QuietMonitor {
    bool combined = false;
    bool checksum = false;
    std::uint32_t checksumAnswer = 0;  // given, so that the device's own CRC work stays out of the figures
    Bytes area = Bytes(std::size_t{kHostBlockSize} * kHostBlockCount);
    std::uint16_t block = 0, packet = 0;
    std::uint64_t transfers = 0;

    std::vector<std::uint8_t> Descriptor() const {
        return ComponentMonitorDescriptor(combined, checksum);
    }

    std::uint8_t* Packet(std::uint16_t b, std::uint16_t p) {
        const std::size_t at = std::size_t{b} * kHostBlockSize + std::size_t{p} * 512;
        return at + 512 <= area.size() ? area.data() + at : nullptr;
    }

    HidIo Get(std::span<std::uint8_t> report) {
        ++transfers;
        const auto body = report.subspan(1);
        if (report[0] == 1) std::memcpy(body.data(), "QUIET001QQ24", 12);
        if (report[0] == 3) {
            WriteU16(body, 6, kHostBlockSize);
            WriteU16(body, 8, kHostBlockCount);
        }
        if (report[0] == 4) {
            const std::uint8_t* at = Packet(block, packet++);
            if (at == nullptr) return HidIo::Failed;
            std::memcpy(body.data(), at, std::min<std::size_t>(512, body.size()));
        }
        if (report[0] == 6) WriteU32(body, 11, checksumAnswer);  // status 0: ready
        return HidIo::Ok;
    }

    HidIo Set(std::span<const std::uint8_t> report) {
        ++transfers;
        const auto body = report.subspan(1);
        if (report[0] == 2) block = ReadU16(body, 6), packet = 0;
        if (report[0] == 4 || report[0] == 5) {
            const bool own = report[0] == 5;
            std::uint8_t* at = own ? Packet(ReadU16(body, 6), ReadU16(body, 8)) : Packet(block, packet++);
            if (at == nullptr) return HidIo::Failed;
            std::memcpy(at, body.data() + (own ? 10 : 0), 512);
        }
        return HidIo::Ok;
    }
};

class QuietConnection final : public HidConnection {
public:
    explicit QuietConnection(QuietMonitor& monitor) : monitor_(monitor), descriptor_(monitor.Descriptor()) {}
    HidAttributes Attributes() const override { return {0x7E51, 0x4001, 0x0102}; }
    std::span<const std::uint8_t> ReportDescriptor() const override { return descriptor_; }
    HidIo GetFeature(std::span<std::uint8_t> report) override { return monitor_.Get(report); }
    HidIo SetFeature(std::span<const std::uint8_t> report) override { return monitor_.Set(report); }
    HidInput ReadInput(std::span<std::uint8_t>, int) override { return HidInput::Failed; }

private:
    QuietMonitor& monitor_;
    std::vector<std::uint8_t> descriptor_;
};

class QuietPlatform final : public HidPlatform {
public:
    explicit QuietPlatform(QuietMonitor& monitor) : monitor_(monitor) {}
    std::optional<std::vector<std::string>> EnumeratePaths() override {
        return std::vector<std::string>{"quiet:VID_7E51&PID_4001#1"};
    }
    std::unique_ptr<HidConnection> Open(const std::string&, bool) override {
        return std::make_unique<QuietConnection>(monitor_);
    }
    std::unique_ptr<DeviceEvents> WatchDevices() override { return nullptr; }

private:
    QuietMonitor& monitor_;
};

MonitorHandle OpenFirst() {
    MonCloseDevices(0xFFFFFFFF);
    MonOpenDevices(kFamilyNormal);
    MonitorHandle handle = kNoMonitor;
    MonGetDevice(kFamilyNormal, 0, &handle);
    return handle;
}

void HostOnly(benchmark::State& state) {
    VirtualClock clock;
    ScopedClock useClock(clock);
    QuietMonitor monitor;
    monitor.combined = state.range(0) != 0;
    monitor.checksum = state.range(0) == 2;
    QuietPlatform platform(monitor);
    ScopedHidPlatform usePlatform(platform);
    const MonitorHandle h = OpenFirst();

    Bytes image(monitor.area.size());
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 131 + (i >> 9));
    const auto length = static_cast<std::uint32_t>(image.size());
    monitor.checksumAnswer = Crc32(image);

    std::uint64_t transfers = 0;
    std::chrono::duration<double> cpu{};
    for (auto _ : state) {
        monitor.transfers = 0;
        const auto start = ThreadCpuTime();
        if (MonWritePrgComponent(h, 0, {image.data(), length}) != 0) state.SkipWithError("component write failed");
        cpu += ThreadCpuTime() - start;
        transfers = monitor.transfers;
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * length);
    SetHostMsPerMiB(state, cpu.count(), length);
    state.counters["transfers"] = static_cast<double>(transfers);
    // Native: every transaction is one feature transfer. The checksum is ready at the first poll.
    const auto polls = monitor.checksum ? std::optional<std::uint64_t>(1) : std::nullopt;
    state.counters["minimum"] = static_cast<double>(MinimumTransactions(length, kHostBlockSize, monitor.combined, polls));
    state.SetLabel(monitor.checksum   ? "native, combined packets, checksum"
                   : monitor.combined ? "native, combined packets, read-back"
                                      : "native, packets, read-back");
    MonCloseDevices(0xFFFFFFFF);
}
BENCHMARK(HostOnly)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// ---- Emulated ----

// Monitor transactions in a transfer log: every transfer a native monitor
// served, and every request a tunnel monitor was sent (a read's reply and the
// owner-value reads of the tunnel are counted apart).
struct Counted {
    std::uint64_t transactions = 0, replies = 0, ownerReads = 0;
};
Counted Count(const RecordingLog& log) {
    Counted c;
    for (const TransferRecord& r : log.records) {
        if (r.report == UsageAddress{0xFF30, 0x000A}) {
            ++c.ownerReads;
        } else if (r.report.page == 0xFF30 && !r.isSet) {
            ++c.replies;
        } else {
            ++c.transactions;
        }
    }
    return c;
}

void Emulated(benchmark::State& state) {
    const auto kind = static_cast<MonitorKind>(state.range(0));
    VirtualClock clock;
    ScopedClock useClock(clock);
    ModelPlatform platform;
    ScopedHidPlatform usePlatform(platform);
    MonitorConfig config;
    config.kind = kind;
    config.transferTime = {0, 0};
    Monitor& monitor = platform.Add(config);
    const MonitorHandle h = OpenFirst();
    MonWriteValue(h, 0xFF02, 0x00FB, 1);  // a combined monitor takes components once this is 1

    const ComponentArea& area = ComponentAreas()[0];  // PRG000, 512 × 8
    const Bytes image = MakeImage(area, 5, area.Capacity(), 9);
    const auto length = static_cast<std::uint32_t>(image.size());
    const bool combined = kind == MonitorKind::CombinedTunnel;

    // One write with the log on, to count.
    RecordingLog log;
    monitor.SetLog(&log);
    if (MonWritePrgComponent(h, 0, {image.data(), length}) != 0) state.SkipWithError("component write failed");
    monitor.SetLog(nullptr);
    const Counted counted = Count(log);
    // The emulator computes a checksum for 1.5 s: two polls a second apart.
    const std::optional<std::uint64_t> polls = combined ? std::optional<std::uint64_t>(2) : std::nullopt;

    for (auto _ : state) {
        if (MonWritePrgComponent(h, 0, {image.data(), length}) != 0) state.SkipWithError("component write failed");
        clock.ClearWaits();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * length);
    state.counters["transactions"] = static_cast<double>(counted.transactions);
    state.counters["minimum"] = static_cast<double>(MinimumTransactions(length, area.blockSize, combined, polls));
    state.counters["replies"] = static_cast<double>(counted.replies);
    state.counters["ownerReads"] = static_cast<double>(counted.ownerReads);
    state.SetLabel(kind == MonitorKind::OlderNative   ? "older-native"
                   : kind == MonitorKind::OlderTunnel ? "older-tunnel"
                                                      : "combined-tunnel");
    MonCloseDevices(0xFFFFFFFF);
}
BENCHMARK(Emulated)
    ->Arg(static_cast<int>(MonitorKind::OlderNative))
    ->Arg(static_cast<int>(MonitorKind::OlderTunnel))
    ->Arg(static_cast<int>(MonitorKind::CombinedTunnel))
    ->Unit(benchmark::kMicrosecond);

// ---- HostShare ----

// Wraps the model platform's connections and adds up the wall time spent inside
// the device (a steady-clock read costs little; a CPU-clock read is a system
// call per transfer). The write's CPU time is split in the same proportion:
// what is not the device's is the host's.
struct DeviceTime {
    std::chrono::steady_clock::duration spent{};

    template <typename Call>
    HidIo Timed(Call call) {
        const auto start = std::chrono::steady_clock::now();
        const HidIo io = call();
        spent += std::chrono::steady_clock::now() - start;
        return io;
    }
};

class TimedConnection final : public HidConnection {
public:
    TimedConnection(std::unique_ptr<HidConnection> inner, DeviceTime& time) : inner_(std::move(inner)), time_(time) {}
    HidAttributes Attributes() const override { return inner_->Attributes(); }
    std::span<const std::uint8_t> ReportDescriptor() const override { return inner_->ReportDescriptor(); }
    HidIo GetFeature(std::span<std::uint8_t> report) override {
        return time_.Timed([&] { return inner_->GetFeature(report); });
    }
    HidIo SetFeature(std::span<const std::uint8_t> report) override {
        return time_.Timed([&] { return inner_->SetFeature(report); });
    }
    HidInput ReadInput(std::span<std::uint8_t> report, int timeoutMs) override {
        return inner_->ReadInput(report, timeoutMs);
    }

private:
    std::unique_ptr<HidConnection> inner_;
    DeviceTime& time_;
};

class TimedPlatform final : public HidPlatform {
public:
    TimedPlatform(ModelPlatform& model, DeviceTime& time) : model_(model), time_(time) {}
    std::optional<std::vector<std::string>> EnumeratePaths() override { return model_.EnumeratePaths(); }
    std::unique_ptr<HidConnection> Open(const std::string& path, bool readAccess) override {
        auto inner = model_.Open(path, readAccess);
        if (!inner) return nullptr;
        return std::make_unique<TimedConnection>(std::move(inner), time_);
    }
    std::unique_ptr<DeviceEvents> WatchDevices() override { return nullptr; }

private:
    ModelPlatform& model_;
    DeviceTime& time_;
};

constexpr std::uint32_t kHostShareScale = 256;  // PRG000: 512 × 8 × 256 = 1 MiB

void HostShare(benchmark::State& state) {
    const auto kind = static_cast<MonitorKind>(state.range(0));
    VirtualClock clock;
    ScopedClock useClock(clock);
    ModelPlatform model;
    DeviceTime device;
    TimedPlatform platform(model, device);
    ScopedHidPlatform usePlatform(platform);
    MonitorConfig config;
    config.kind = kind;
    config.transferTime = {0, 0};
    config.areaScale = kHostShareScale;
    model.Add(config);
    const MonitorHandle h = OpenFirst();
    MonWriteValue(h, 0xFF02, 0x00FB, 1);  // a combined monitor takes components once this is 1

    const ComponentArea area = *ScaledArea(ComponentAreas()[0], kHostShareScale);
    const Bytes image = MakeImage(area, 5, area.Capacity(), 9);
    const auto length = static_cast<std::uint32_t>(image.size());

    std::chrono::steady_clock::duration wall{};
    std::chrono::duration<double> cpu{};
    device.spent = {};
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const auto startCpu = ThreadCpuTime();
        if (MonWritePrgComponent(h, 0, {image.data(), length}) != 0) state.SkipWithError("component write failed");
        cpu += ThreadCpuTime() - startCpu;
        wall += std::chrono::steady_clock::now() - start;
        clock.ClearWaits();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * length);
    const double deviceShare = std::chrono::duration<double>(device.spent) / std::chrono::duration<double>(wall);
    SetHostMsPerMiB(state, cpu.count() * (1 - deviceShare), length);
    const double mib = static_cast<double>(state.iterations()) * length / kMiB;
    state.counters["device_ms_per_MiB"] = cpu.count() * deviceShare * 1000 / mib;
    state.SetLabel(kind == MonitorKind::OlderNative   ? "older-native"
                   : kind == MonitorKind::OlderTunnel ? "older-tunnel"
                                                      : "combined-tunnel");
    MonCloseDevices(0xFFFFFFFF);
}
BENCHMARK(HostShare)
    ->Arg(static_cast<int>(MonitorKind::OlderNative))
    ->Arg(static_cast<int>(MonitorKind::OlderTunnel))
    ->Arg(static_cast<int>(MonitorKind::CombinedTunnel))
    ->Unit(benchmark::kMillisecond);

// Prints as usual, then every path's host milliseconds per MiB against the goal.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    SummaryReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
            const auto c = run.counters.find("host_ms_per_MiB");
            if (c != run.counters.end()) hostMs_[run.benchmark_name() + " " + run.report_label] = c->second.value;
        }
    }

    // False when a path is over the goal.
    bool PrintSummary() const {
        bool met = true;
        std::printf("\nhost CPU per MiB written, the device's own taken off (goal < 5 ms on every path):\n");
        for (const auto& [path, ms] : hostMs_) {
            std::printf("  %-60s %6.2f ms%s\n", path.c_str(), ms, ms < 5 ? "" : "  OVER");
            met = met && ms < 5;
        }
        std::fflush(stdout);
        return met;
    }

private:
    std::map<std::string, double> hostMs_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const bool met = reporter.PrintSummary();
    benchmark::Shutdown();
    return met ? 0 : 1;
}
