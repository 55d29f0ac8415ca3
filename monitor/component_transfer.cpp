#include "monitor/component_transfer.h"

#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "common/clock.h"
#include "common/crc32.h"
#include "common/failure_context.h"
#include "common/hex_text.h"
#include "common/system_failure.h"
#include "monitor/command_access.h"
#include "monitor/command_usages.h"
#include "monitor/component_steps.h"

using namespace component_wire;
using namespace component_steps;
namespace usage = command_usage;

namespace {

// Upper case to ask and read back, lower case to write.
struct ComponentIds {
    std::string_view upper;
    std::string_view lower;
};
constexpr ComponentIds kPrg000{"PRG000", "prg000"}, kPrg001{"PRG001", "prg001"}, kAic653{"AIC653", "aic653"},
    kInp027{"INP027", "inp027"}, kAic904{"AIC904", "aic904"};
constexpr ComponentIds kKnownIds[] = {kPrg000, kPrg001, kAic653, kInp027, kAic904};

// How a failure names the component: its upper-case id, whichever case it travels in.
std::string_view ShownId(std::string_view id) {
    for (const ComponentIds& ids : kKnownIds)
        if (id == ids.upper || id == ids.lower) return ids.upper;
    return id;
}


using Bytes = std::span<const std::uint8_t>;

// Tells the bytes moved within one writer call: the written bytes first, then
// those read back, of all the call will move.
class TransferReport {
public:
    TransferReport(UpdateProgress* progress, std::uint64_t total) : progress_(progress), total_(total) {}
    void Moved(std::uint64_t bytes) {
        done_ += bytes;
        if (progress_) progress_->TransferProgress(done_, total_);
    }
    // Bytes move from here on: the time before is not theirs.
    void Start() {
        if (progress_) progress_->TransferProgress(done_, total_);
    }
    UpdateProgress* Progress() const { return progress_; }

private:
    UpdateProgress* progress_;
    std::uint64_t total_;
    std::uint64_t done_ = 0;
};

// Blocks g = 0, 1, … while g × block size ≤ length: the last pass is short,
// and empty when the length is a multiple of the block size.
std::uint64_t BlockPasses(std::uint64_t length, std::uint16_t blockSize) { return length / blockSize + 1; }
// Block indexes travel as u16.
constexpr std::uint64_t kMaxBlockPasses = 0x10000;

// The monitor's geometry for the component, asked within a scope that names it.
Status QueryGeometryOf(MonitorHandle handle, std::string_view id, Geometry& geometry) {
    const FailureScope scope{ShownId(id), " geometry"};
    return scope.Pass(QueryGeometry(handle, id, geometry));
}

Bytes BlockOf(Bytes data, std::uint16_t blockSize, std::uint64_t g) {
    const std::uint64_t start = g * blockSize;
    return data.subspan(start, std::min<std::uint64_t>(blockSize, data.size() - start));
}

enum class Fit {
    Exact,        // the data fills the monitor's area exactly
    WholeBlocks,  // AIC653: the announcement counts the data's whole blocks
    Within        // read back after writing: the data lies within the area
};

// "PRG001: 40960 bytes for an area of 64 blocks of 512 bytes"
void NoteMisfit(std::string_view shownId, const Geometry& geometry, std::uint64_t length) {
    NoteFailure(std::string(shownId) + ": " + std::to_string(length) + " bytes for an area of " +
                std::to_string(geometry.blockCount) + " blocks of " + std::to_string(geometry.blockSize) + " bytes");
}

// Whether `length` bytes of component `shownId` fit the monitor's area as the
// writer needs them to; a misfit is noted with both sizes.
Status CheckFit(std::string_view shownId, const Geometry& geometry, Fit fit, std::uint64_t length) {
    const auto misfit = [&](Status status) {
        NoteMisfit(shownId, geometry, length);
        return status;
    };
    if (fit == Fit::Exact && length != geometry.Capacity()) return misfit(kMonGeometryMismatch);
    if (fit == Fit::Within && length > geometry.Capacity()) return misfit(kMonGeometryMismatch);
    // A block size of 0 would leave no way through the data.
    if (geometry.blockSize == 0) return misfit(kMonTransferFailed);
    if (fit == Fit::WholeBlocks && BlockPasses(length, geometry.blockSize) > kMaxBlockPasses)
        return misfit(kMonGeometryMismatch);
    return kStatusSuccess;
}

Status VerifyChecksum(MonitorHandle handle, std::string_view lowerId, Bytes data, UpdateProgress* progress) {
    const FailureScope scope{ShownId(lowerId), " checksum"};
    const std::uint32_t crc = Crc32(data);
    if (const Status status = command_access::WriteBlock(handle, usage::kChecksum, MakeChecksumRequest(lowerId));
        IsFailure(status)) {
        return scope.Pass(status);
    }
    // The longest is every poll.
    const ReportedWait wait(progress, kChecksumExpectedWaitMs, kChecksumPollLimit * kChecksumPollMs);
    for (int poll = 0; poll < kChecksumPollLimit; ++poll) {
        SleepMs(kChecksumPollMs);
        ChecksumBlock reply{};
        if (const Status status = command_access::ReadBlock(handle, usage::kChecksum, reply); IsFailure(status)) {
            return scope.Pass(status);
        }
        if (reply[kChecksumStatusOffset] == kChecksumComputing) continue;
        const std::uint32_t computed = ReadU32(reply, kChecksumCrcOffset);
        if (computed == crc) return kStatusSuccess;
        NoteFailure("the monitor computed " + Hex32Text(computed) + ", the data's is " + Hex32Text(crc));
        return kMonVerifyMismatch;
    }
    NoteFailure("still computing after " + std::to_string(kChecksumPollLimit) + " polls");
    return kMonTransferFailed;
}

// Reads the data's span of the component back block by block and compares.
Status ReadBackAndCompare(MonitorHandle handle, std::string_view id, Bytes data, std::uint16_t blockSize,
                          TransferReport& report) {
    const std::string_view shown = ShownId(id);
    std::vector<std::uint8_t> block(std::min<std::size_t>(blockSize, data.size()));
    std::optional<std::uint64_t> firstDiffering;
    for (std::uint64_t g = 0; g < BlockPasses(data.size(), blockSize); ++g) {
        const FailureScope scope{shown, " block ", g, " read back"};
        const Bytes expected = BlockOf(data, blockSize, g);
        const auto got = std::span(block).first(expected.size());
        if (const Status status = ReadBlock(handle, id, got, static_cast<std::uint16_t>(g)); IsFailure(status)) {
            return scope.Pass(status);
        }
        if (!firstDiffering && !std::equal(got.begin(), got.end(), expected.begin())) firstDiffering = g;
        report.Moved(got.size());
    }
    if (!firstDiffering) return kStatusSuccess;
    NoteFailure(std::string(shown) + " block " + std::to_string(*firstDiffering) + " read back differs from the data");
    return kMonVerifyMismatch;
}

Status VerifyWritten(MonitorHandle handle, std::string_view lowerId, Bytes data, TransferReport& report) {
    if (MonHasChecksum(handle))
        return VerifyChecksum(handle, lowerId, data, report.Progress());
    Geometry geometry;
    if (const Status status = QueryGeometryOf(handle, lowerId, geometry); IsFailure(status)) return status;
    if (const Status status = CheckFit(ShownId(lowerId), geometry, Fit::Within, data.size()); IsFailure(status))
        return status;
    // The bytes read back are timed from here, without the query before them.
    report.Start();
    return ReadBackAndCompare(handle, lowerId, data, geometry.blockSize, report);
}

Fit FitOf(std::string_view upperId) { return upperId == kAic653.upper ? Fit::WholeBlocks : Fit::Exact; }

Status WriteComponent(MonitorHandle handle, ComponentIds ids, Fit fit, Bytes bytes, UpdateProgress* progress) {
    if (bytes.data() == nullptr) return kMonBadArgument;
    const auto lock = monitor_registry::Lock();
    const auto length = static_cast<std::uint32_t>(bytes.size());

    Geometry geometry;
    if (const Status status = QueryGeometryOf(handle, ids.upper, geometry); IsFailure(status)) return status;
    Geometry announced = geometry;
    if (const Status status = CheckFit(ids.upper, geometry, fit, length); IsFailure(status)) return status;
    if (fit == Fit::WholeBlocks) announced.blockCount = static_cast<std::uint16_t>(length / geometry.blockSize);
    {
        const FailureScope scope{ids.upper, " announcement"};
        if (const Status status = BeginComponent(handle, ids.lower, announced); IsFailure(status))
            return scope.Pass(status);
    }

    const std::uint64_t passes = BlockPasses(length, geometry.blockSize);
    TransferReport report(progress, MonComponentBytesMoved(handle, length));
    report.Start();
    if (MonTakesCombinedPackets(handle)) {
        // A block the monitor refused shows up in the verification, but its
        // failure is the one to tell: the verification only finds its effect.
        std::optional<SystemFailure> refusal;
        for (std::uint64_t g = 0; g < passes; ++g) {
            const Bytes block = BlockOf(bytes, geometry.blockSize, g);
            if (block.empty()) continue;
            const FailureScope scope{ids.upper, " block ", g};
            if (IsFailure(scope.Pass(WriteBlockCombined(handle, ids.lower, block, static_cast<std::uint16_t>(g))))) {
                refusal = TakeSystemFailure();
                break;
            }
            report.Moved(block.size());
        }
        const Status status = VerifyWritten(handle, ids.lower, bytes, report);
        if (IsFailure(status) && refusal) PutBackSystemFailure(std::move(*refusal));
        return status;
    }
    for (std::uint64_t g = 0; g < passes; ++g) {
        const FailureScope scope{ids.upper, " block ", g};
        const Bytes block = BlockOf(bytes, geometry.blockSize, g);
        if (const Status status = WriteBlock(handle, ids.lower, block, static_cast<std::uint16_t>(g)); IsFailure(status))
            return scope.Pass(status);
        report.Moved(block.size());
    }
    return VerifyWritten(handle, ids.lower, bytes, report);
}

}  // namespace

std::uint64_t MonComponentBytesMoved(MonitorHandle handle, std::uint32_t length) {
    const auto lock = monitor_registry::Lock();
    return MonHasChecksum(handle) ? length : 2ull * length;
}

bool MonTakesCombinedPackets(MonitorHandle handle) { return MonHasUsage(handle, usage::kCombinedPacket); }

bool MonHasChecksum(MonitorHandle handle) { return MonHasUsage(handle, usage::kChecksum); }

Status MonCheckComponentFits(MonitorHandle handle, std::string_view upperId, std::uint32_t length) {
    const auto lock = monitor_registry::Lock();
    Geometry geometry;
    if (const Status status = QueryGeometryOf(handle, upperId, geometry); IsFailure(status)) return status;
    return CheckFit(ShownId(upperId), geometry, FitOf(upperId), length);
}

Status MonWritePrgComponent(MonitorHandle handle, std::uint32_t index, Bytes data, UpdateProgress* progress) {
    if (index > 1) return kMonBadArgument;
    return WriteComponent(handle, index == 0 ? kPrg000 : kPrg001, Fit::Exact, data, progress);
}

Status MonWriteInp027Component(MonitorHandle handle, Bytes data, UpdateProgress* progress) {
    return WriteComponent(handle, kInp027, Fit::Exact, data, progress);
}

Status MonWriteAic904Component(MonitorHandle handle, Bytes data, UpdateProgress* progress) {
    return WriteComponent(handle, kAic904, Fit::Exact, data, progress);
}

Status MonWriteAic653Component(MonitorHandle handle, Bytes data, UpdateProgress* progress) {
    return WriteComponent(handle, kAic653, Fit::WholeBlocks, data, progress);
}

// A full-speed bus (12 Mbit/s) moves a report's data in transactions of 64
// bytes; with each one's token, checksum, handshake and gaps, about 80 byte
// times, so at least some 53 µs per 64 bytes.
constexpr double kFullSpeedNsPerByte = 80.0 * 8 * 1000 / 12 / 64;

TransferEstimate MonEstimateTransfer(MonitorHandle handle, std::string_view upperId) {
    constexpr int kCommands = 4;  // of each kind: enough for a millisecond clock
    const auto lock = monitor_registry::Lock();
    const std::uint64_t start = NowMs();
    for (int i = 0; i < kCommands; ++i)
        if (IsFailure(SelectComponent(handle, upperId))) return {};
    const std::uint64_t selected = NowMs();
    Geometry geometry;
    for (int i = 0; i < kCommands; ++i)
        if (IsFailure(ReadGeometry(handle, geometry)) || geometry.blockSize == 0) return {};
    const double writeNs = static_cast<double>(selected - start) * 1e6 / kCommands;
    const double readNs = static_cast<double>(NowMs() - selected) * 1e6 / kCommands;
    const bool combined = MonTakesCombinedPackets(handle);
    const auto packets = static_cast<double>(PacketCount(geometry.blockSize));
    // The timed commands carry a few bytes each; a packet's bytes take the bus
    // longer, at least the time full speed needs for them.
    const double packetBytesNs = packets * kPacketBytes * kFullSpeedNsPerByte;
    const double writtenBlockNs = writeNs * (packets + (combined ? 0 : 1)) + packetBytesNs;
    const double readBlockNs = writeNs + readNs * packets + packetBytesNs;
    return {.writeNsPerByte = static_cast<std::uint32_t>(writtenBlockNs / geometry.blockSize),
            .readNsPerByte = static_cast<std::uint32_t>(readBlockNs / geometry.blockSize)};
}

Status MonVerifyComponent(MonitorHandle handle, std::string_view id, Bytes data, UpdateProgress* progress) {
    if (data.data() == nullptr || id.size() != kIdBytes) return kMonBadArgument;
    const auto lock = monitor_registry::Lock();
    Geometry geometry;
    if (const Status status = QueryGeometryOf(handle, id, geometry); IsFailure(status)) return status;
    if (geometry.Capacity() < data.size() || geometry.blockSize == 0) {
        NoteMisfit(ShownId(id), geometry, data.size());
        // A block size of 0 leaves no way through the data.
        return geometry.Capacity() < data.size() ? kMonAreaTooSmall : kMonTransferFailed;
    }
    TransferReport report(progress, data.size());
    report.Start();
    return ReadBackAndCompare(handle, id, data, geometry.blockSize, report);
}
