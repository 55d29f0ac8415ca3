/*
 * Finds the maker's HID interfaces, keeps them in the shared monitor registry and answers queries
 * on it. A family word maps to product classes through a table. Opening lists devices of the
 * maker's vendors in those classes and appends paths not yet registered; refreshing also drops
 * family-1 entries that are disconnected or no longer listed. Handles are looked up by position
 * among a family's members in registration order. Identity comes from the monitor's identity
 * block, and reopening by identity closes and reopens every family-1 monitor, which the restart
 * loop repeats every 15 s until the monitor is found.
 */
#include "monitor/discovery.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <random>
#include <vector>

#include "common/clock.h"
#include "common/failure_context.h"
#include "common/system_failure.h"
#include "hid/device_list.h"
#include "hid/hid_platform.h"
#include "monitor/command_access.h"
#include "monitor/command_usages.h"
#include "monitor/component_transfer.h"
#include "monitor/device_commands.h"
#include "monitor/setting_b8.h"
#include "monitor/transactions.h"

namespace {

// The USB vendor IDs under which the maker's monitors appear.
const std::vector<std::uint16_t> kVendors{0x7E52, 0x7E51, 0x7E53};

// Product classes each family bit adds, in bit order.
struct Family {
    std::uint32_t mask;
    std::array<std::uint16_t, 2> classes;
    // Only the first count entries of classes are used; a family with one class leaves the second
    // slot zero.
    std::size_t count;
};
// Bits missing from the table add no classes, so a family word of 0 selects nothing.
constexpr std::array<Family, 9> kFamilies{{
    {0x00000001, {0x0002, 0x4000}, 2},
    {0x00000002, {0x000D, 0x8000}, 2},
    {0x00000004, {0x000F}, 1},
    {0x00000008, {0x0014}, 1},
    {0x00000010, {0x8100}, 1},
    {0x00000020, {0x8300}, 1},
    {0x20000000, {0x0006, 0x000E}, 2},
    {0x40000000, {0x0005}, 1},
    {0x80000000, {0x0006}, 1},
}};

constexpr std::size_t kSerialBytes = 8;  // the identity block starts with the serial number
// The longest texts MonGetModelName and MonGetSerialNumber copy; their buffers need one byte more
// for the terminator.
constexpr std::size_t kModelLimit = 17, kSerialLimit = 9;

std::vector<std::uint16_t> ClassesOf(std::uint32_t families) {
    std::vector<std::uint16_t> classes;
    for (const Family& f : kFamilies) {
        // Concatenates in table order: 0x20000001 gives {0x0002, 0x4000, 0x0006, 0x000E}. A class
        // named by two families, such as 0x0006 from 0x20000000 and 0x80000000, appears twice,
        // which membership by std::find tolerates.
        if ((families & f.mask) != 0) classes.insert(classes.end(), f.classes.begin(), f.classes.begin() + f.count);
    }
    return classes;
}

// Membership is decided by the product class the device reports now.
bool Belongs(HidDevice& device, const std::vector<std::uint16_t>& classes) {
    return std::find(classes.begin(), classes.end(), device.GetProductClass()) != classes.end();
}

std::atomic<std::uint32_t> g_startupSeed{0};  // 0: the process id

// Spreads the start of processes that enumerate at the same moment: 10 to
// 500 ms, the same for every call of one process.
void StartupDelay() {
    // Read atomically, so a seed stored by SeedStartupDelay on another thread is seen without the
    // registry lock.
    const std::uint32_t seed = g_startupSeed.load();
    // A fresh generator from the same seed each call yields the same first value, hence the same
    // delay for every call in the process.
    std::minstd_rand generator(seed != 0 ? seed : static_cast<std::uint32_t>(::getpid()));
    // The first output modulo 50 is 0 to 49; plus 1 and times 10 gives 10 to 500 ms, so 0 gives 10
    // ms and 49 gives 500 ms.
    SleepMs(static_cast<std::uint32_t>(generator() % 50 + 1) * 10);
}

bool IsRegistered(const std::string& path) {
    // A linear scan comparing device paths, one pass over the registry per check.
    const auto& entries = monitor_registry::Entries();
    return std::any_of(entries.begin(), entries.end(),
                       [&](const monitor_registry::Entry& e) { return e.device->GetDevicePath() == path; });
}

// Appends the devices whose paths are not registered yet, in list order; the others are destroyed with the list.
void RegisterNew(DeviceList& found) {
    for (auto& device : found) {
        if (!IsRegistered(device->GetDevicePath())) monitor_registry::Register(std::move(device));
    }
}

// Counts every registered member, not only the ones a call has just appended.
std::uint32_t CountMembers(const std::vector<std::uint16_t>& classes) {
    const auto& entries = monitor_registry::Entries();
    return static_cast<std::uint32_t>(std::count_if(
        entries.begin(), entries.end(), [&](const monitor_registry::Entry& e) { return Belongs(*e.device, classes); }));
}

Status CopyText(std::string_view text, std::size_t limit, std::span<char> buffer) {
    // Callers first make sure the buffer holds limit + 1 bytes. A longer text leaves the buffer
    // untouched: an 18-character model against the limit of 17 returns kMonTextTooLong.
    if (text.size() > limit) return kMonTextTooLong;
    std::copy(text.begin(), text.end(), buffer.begin());
    buffer[text.size()] = '\0';
    return kStatusSuccess;
}

}  // namespace

void SeedStartupDelay(std::uint32_t seed) { g_startupSeed.store(seed); }

std::uint32_t MonOpenDevices(std::uint32_t families) {
    // The delay runs before the registry lock is taken, so it holds no one else up. When nested in
    // MonReopenByIdentity, it runs with the lock already held.
    StartupDelay();
    const auto lock = monitor_registry::Lock();
    const std::vector<std::uint16_t> classes = ClassesOf(families);
    DeviceList found;
    // The listed count is not used; membership is counted from the registry afterwards.
    CreateDeviceList(found, kVendors, classes, families);
    RegisterNew(found);
    return CountMembers(classes);
}

namespace {

// Both backends name the vendor in the path, so it is known without opening the device.
bool IsMakerPath(const std::string& path) {
    const std::size_t at = path.find("VID_");
    // Four characters must follow "VID_"; a path that ends sooner is not the maker's.
    if (at == std::string::npos || at + 8 > path.size()) return false;
    unsigned vendor = 0;
    const char* digits = path.data() + at + 4;
    // All four characters must parse as hexadecimal. "VID_7E52" gives 0x7E52, one of kVendors,
    // while "VID_7E5G" stops after three digits and is rejected.
    if (std::from_chars(digits, digits + 4, vendor, 16).ptr != digits + 4) return false;
    return std::find(kVendors.begin(), kVendors.end(), vendor) != kVendors.end();
}

}  // namespace

std::uint32_t MonCountRefusedDevices() {
    const auto lock = monitor_registry::Lock();
    HidPlatform& platform = ActivePlatform();
    const std::optional<std::vector<std::string>> paths = platform.EnumeratePaths();
    // A failed enumeration reports no refused devices rather than an error.
    if (!paths) return 0;
    return static_cast<std::uint32_t>(std::count_if(paths->begin(), paths->end(), [&](const std::string& path) {
        return IsMakerPath(path) && platform.PermissionDenied(path);
    }));
}

std::vector<std::string> MonListMakerPaths() {
    const auto lock = monitor_registry::Lock();
    std::vector<std::string> maker;
    if (const std::optional<std::vector<std::string>> paths = ActivePlatform().EnumeratePaths())
        std::copy_if(paths->begin(), paths->end(), std::back_inserter(maker), IsMakerPath);
    return maker;
}

Status MonCloseDevices(std::uint32_t families) {
    const auto lock = monitor_registry::Lock();
    const std::vector<std::uint16_t> classes = ClassesOf(families);
    std::erase_if(monitor_registry::Entries(),
                  [&](const monitor_registry::Entry& e) { return Belongs(*e.device, classes); });
    return kStatusSuccess;
}

Status MonGetDevice(std::uint32_t families, std::uint32_t index, MonitorHandle* handle) {
    if (handle == nullptr) return kMonFailed;
    const auto lock = monitor_registry::Lock();
    const std::vector<std::uint16_t> classes = ClassesOf(families);
    std::uint32_t position = 0;
    for (const monitor_registry::Entry& e : monitor_registry::Entries()) {
        if (!Belongs(*e.device, classes)) continue;
        // position counts only members, so index 1 is the family's second entry even when other
        // families' entries lie between.
        if (position++ == index) {
            *handle = e.handle;
            return kStatusSuccess;
        }
    }
    return kMonFailed;
}

std::uint32_t MonRefreshDevices() {
    StartupDelay();
    const auto lock = monitor_registry::Lock();
    const std::vector<std::uint16_t> classes = ClassesOf(kFamilyNormal);
    DeviceList present;
    // A list that cannot be read says nothing about what is plugged in: keep the registry as it is.
    const std::optional<std::size_t> listed = CreateDeviceList(present, kVendors, classes, kFamilyNormal);
    // Returns 0 as for an empty list, but removes no entry.
    if (!listed) return 0;
    // The returned count is the number listed, not the number registered.
    const auto count = static_cast<std::uint32_t>(*listed);

    auto isPresent = [&present](const std::string& path) {
        return std::any_of(present.begin(), present.end(), [&](const auto& d) { return d->GetDevicePath() == path; });
    };
    auto& entries = monitor_registry::Entries();
    // First pass: family-1 entries whose device reports itself disconnected.
    std::erase_if(entries, [&](const monitor_registry::Entry& e) {
        return Belongs(*e.device, classes) && !e.device->IsConnected();
    });
    // Second pass: family-1 entries whose path is no longer listed. Entries of other families
    // survive both passes.
    std::erase_if(entries, [&](const monitor_registry::Entry& e) {
        return Belongs(*e.device, classes) && !isPresent(e.device->GetDevicePath());
    });
    // Runs after the erasures, so a monitor back under its old path gets a fresh entry at the end.
    RegisterNew(present);
    return count;
}

Status MonGetVersionNumber(MonitorHandle handle, std::uint16_t* version) {
    if (version == nullptr) return kMonFailed;
    const auto lock = monitor_registry::Lock();
    HidDevice* device = monitor_registry::Find(handle);
    if (device == nullptr) return kMonFailed;
    *version = device->GetVersionNumber();
    return kStatusSuccess;
}

std::string MonGetDevicePath(MonitorHandle handle) {
    const auto lock = monitor_registry::Lock();
    HidDevice* device = monitor_registry::Find(handle);
    return device == nullptr ? std::string() : device->GetDevicePath();
}

Status MonReadIdentity(MonitorHandle handle, std::string& model, std::string& serial) {
    const auto lock = monitor_registry::Lock();
    std::uint32_t length = 0;
    if (IsFailure(MonGetIdentityLength(handle, length))) return kMonTransferFailed;
    // One byte more than the block, always zero, ends the model name at the latest.
    std::vector<std::uint8_t> block(std::size_t{length} + 1, 0);
    // Reads exactly length bytes into the front; the extra zero byte stays as it is.
    if (IsFailure(command_access::ReadBlock(handle, command_usage::kIdentity, std::span(block).first(length))))
        return kMonTransferFailed;
    // Lengths 0 to 8 return success with both texts unchanged.
    if (length <= kSerialBytes) return kStatusSuccess;
    const auto modelStart = block.begin() + kSerialBytes;
    // The trailing zero guarantees a match. Example: the 16 bytes "12345678AB1234 X" give serial
    // "12345678", and the model stops at the space: "AB1234".
    const auto modelEnd = std::find_if(modelStart, block.end(), [](std::uint8_t b) { return b == 0 || b == ' '; });
    // The serial keeps all 8 bytes, zero bytes included.
    serial.assign(block.begin(), modelStart);
    model.assign(modelStart, modelEnd);
    return kStatusSuccess;
}

Status MonGetModelName(MonitorHandle handle, std::span<char> buffer) {
    // The size is checked before any transfer, so a short buffer fails even for an unknown handle.
    if (buffer.size() < kModelLimit + 1) return kMonBadArgument;
    std::string model, serial;
    if (const Status status = MonReadIdentity(handle, model, serial); IsFailure(status)) return status;
    // With an identity block of 8 bytes or less, model stays empty and an empty text is written.
    return CopyText(model, kModelLimit, buffer);
}

Status MonGetSerialNumber(MonitorHandle handle, std::span<char> buffer) {
    if (buffer.size() < kSerialLimit + 1) return kMonBadArgument;
    MonitorIdentity identity;
    // Goes through MonGetIdentity, so "SN12" followed by four zero bytes shows as "SN12".
    if (const Status status = MonGetIdentity(handle, identity); IsFailure(status)) return status;
    return CopyText(identity.serial, kSerialLimit, buffer);
}

Status MonGetIdentity(MonitorHandle handle, MonitorIdentity& identity) {
    std::string model, serial;
    if (const Status status = MonReadIdentity(handle, model, serial); IsFailure(status)) return status;
    identity = MonitorIdentity::FromFields(model, serial);
    return kStatusSuccess;
}

MonitorHandle MonReopenByIdentity(const MonitorIdentity& identity) {
    const auto lock = monitor_registry::Lock();
    // MonCloseDevices and MonOpenDevices take the registry lock again on this thread, so the whole
    // close and reopen happens under one hold.
    MonCloseDevices(kFamilyNormal);
    // count covers every family-1 monitor registered after the reopen.
    const std::uint32_t count = MonOpenDevices(kFamilyNormal);
    MonitorHandle match = kNoMonitor;
    for (std::uint32_t i = 0; i < count; ++i) {
        MonitorHandle handle = kNoMonitor;
        if (IsFailure(MonGetDevice(kFamilyNormal, i, &handle))) continue;
        MonitorIdentity found;
        if (IsFailure(MonGetIdentity(handle, found)) || found != identity) continue;
        // Returns at the second match without checking the rest.
        if (match != kNoMonitor) return kNoMonitor;  // two monitors of one identity
        match = handle;
    }
    // A monitor without combined block packets is to have setting B8 on once
    // it is reconnected; one that reads off is switched off and on again.
    if (match != kNoMonitor && !MonTakesCombinedPackets(match)) {
        std::int32_t b8 = 0;  // a failed read counts as off
        MonGetSettingB8(match, &b8);
        if (b8 == 0) {
            MonSetSettingB8(match, 0);
            MonSetSettingB8(match, 1);
        }
    }
    return match;
}

std::vector<MonitorHandle> MonListWaitingMonitors() {
    const auto lock = monitor_registry::Lock();
    std::vector<MonitorHandle> waiting;
    // The refresh returns how many family-1 devices it listed. An index past the registered
    // members fails MonGetDevice and is skipped.
    const std::uint32_t normal = MonRefreshDevices();
    for (std::uint32_t i = 0; i < normal; ++i) {
        MonitorHandle handle = kNoMonitor;
        std::uint16_t version = 0;
        // An older monitor in its update presents 40000 here; a running emulated one presents its
        // own number, 0x0102 in the tests.
        if (!IsFailure(MonGetDevice(kFamilyNormal, i, &handle)) && !IsFailure(MonGetVersionNumber(handle, &version)) &&
            version == kVersionNumberStoppedInUpdate)
            waiting.push_back(handle);
    }
    // A refresh leaves family-29 monitors registered after they are gone: only connected ones count.
    const std::uint32_t stopped = MonOpenDevices(kFamilyStoppedInUpdate);
    for (std::uint32_t i = 0; i < stopped; ++i) {
        MonitorHandle handle = kNoMonitor;
        if (IsFailure(MonGetDevice(kFamilyStoppedInUpdate, i, &handle))) continue;
        if (HidDevice* device = monitor_registry::Find(handle); device != nullptr && device->IsConnected())
            waiting.push_back(handle);
    }
    return waiting;
}

MonitorHandle MonRestartAndReconnect(MonitorHandle handle, const MonitorIdentity& identity,
                                     UpdateProgress* progress) {
    // If the boot selector write fails, no restart is sent. Monitors without combined block
    // packets keep their selector as it is.
    if (MonTakesCombinedPackets(handle) && IsFailure(MonSetBootSelector(handle, 0))) return kNoMonitor;
    // A failed restart write returns before any wait.
    if (IsFailure(MonRestart(handle))) return kNoMonitor;
    const FailureScope scope{kFindingMonitorAgain};
    // Mostly back after the first wait; the longest is every attempt.
    const ReportedWait wait(progress, kRestartReconnectWaitMs, kRestartReconnectAttempts * kRestartReconnectWaitMs);
    // The registry lock is not held between attempts.
    for (int attempt = 0; attempt < kRestartReconnectAttempts; ++attempt) {
        // Sleeps before each look, so the first reopen comes 15 s after the restart, plus that
        // reopen's start-up delay.
        SleepMs(kRestartReconnectWaitMs);
        if (const MonitorHandle found = MonReopenByIdentity(identity); found != kNoMonitor) return found;
    }
    // Records 240 looks, 15 s apart.
    NoteMonitorNotBack(kRestartReconnectAttempts, kRestartReconnectWaitMs);
    return kNoMonitor;
}

void NoteMonitorNotBack(int looks, std::uint32_t waitMs) {
    // Whole seconds by integer division: 15000 gives 15, 1500 would give 1.
    NoteFailure("not back after " + std::to_string(looks) + " looks, " + std::to_string(waitMs / 1000) + " s apart");
}
