/*
 * Holds the handle of the monitor being updated and caches its model, serial and version texts.
 * ModelName and SerialNumber read the monitor only while their cache is empty, while the version
 * is read again only when asked for.
 */
#include "app/target_monitor.h"

#include <array>

#include "monitor/component_transfer.h"
#include "monitor/discovery.h"
#include "monitor/firmware_version.h"

namespace {

constexpr std::size_t kModelBuffer = 18;   // 17 characters and the terminator
constexpr std::size_t kSerialBuffer = 10;  // 9 characters and the terminator

}  // namespace

const std::string& TargetMonitor::ModelName() {
    // An empty cache means "not read yet", so a failed read is tried again on the next call.
    if (modelName.empty()) {
        std::array<char, kModelBuffer> text{};
        if (!IsFailure(MonGetModelName(monitorHandle, text))) modelName = text.data();
    }
    return modelName;
}

const std::string& TargetMonitor::SerialNumber() {
    if (serialNumber.empty()) {
        std::array<char, kSerialBuffer> text{};
        if (!IsFailure(MonGetSerialNumber(monitorHandle, text))) serialNumber = text.data();
    }
    return serialNumber;
}

const std::string& TargetMonitor::CurrentVersion(bool fresh) {
    if (fresh) RefreshCurrentVersion();
    return currentVersion;
}

Status TargetMonitor::RefreshCurrentVersion() {
    std::array<char, kVersionTextBytes> text{};
    const Status status = MonGetFirmwareVersion(monitorHandle, text);
    // Forces a terminator in case the read filled the buffer without one.
    text.back() = '\0';
    currentVersion = text.data();
    return status;
}

bool IsOlderProtocolMonitor(MonitorHandle monitor) { return !MonTakesCombinedPackets(monitor); }
