/*
 * Serves emulated monitors to tests as in-process HID devices. Each Slot pairs one monitor with
 * its present plug-in number and path. The platform numbers plug-ins from a single counter
 * starting at 1, so a plug-in of 0 means off the bus. A connection keeps a shared pointer to its
 * slot and the plug-in number it opened under, and it fails as not connected once that number
 * changes. A monitor that left the bus by itself comes back only inside EnumeratePaths, once the
 * clock has passed the time its departure set.
 */
#include "monitor/model_platform_testing.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <optional>

#include "common/clock.h"
#include "common/system_failure.h"

struct ModelPlatform::Slot {
    std::unique_ptr<Monitor> monitor;
    std::uint32_t plugIn = 0;              // number of the present plug-in; 0 while off the bus
    std::string path;
    bool cableIn = true;
    bool accessRefused = false;
    std::optional<std::uint64_t> backAtMs; // off the bus by itself, and coming back then

    // After every transfer: a monitor that has just left the bus drops its plug-in.
    void AfterTransfer() {
        const std::optional<Departure> departure = monitor->TakeDeparture();
        if (!departure) return;
        plugIn = 0;
        path.clear();
        backAtMs.reset();
        // Without comesBack, backAtMs stays empty and EnumeratePaths never revives the monitor;
        // leaving at 1,000,000 ms with offMs 1500 makes it listable again from 1,001,500.
        if (departure->comesBack) backAtMs = NowMs() + departure->offMs;
    }
};

namespace {

// One open interface of one plug-in; gone for good once that plug-in ended.
class ModelConnection final : public HidConnection {
public:
    ModelConnection(std::shared_ptr<ModelPlatform::Slot> slot, const Monitor& monitor)
        : slot_(std::move(slot)), plugIn_(slot_->plugIn), path_(slot_->path), descriptor_(monitor.Descriptor()) {
        const InterfaceAttributes a = monitor.Attributes();
        attributes_ = {a.vendor, a.product, a.version};
    }

    HidAttributes Attributes() const override { return attributes_; }
    std::span<const std::uint8_t> ReportDescriptor() const override { return descriptor_; }

    // As the backends do, each transfer forgets an earlier note as it starts and
    // notes its own failure, so that tests see the failure texts users see.
    HidIo GetFeature(std::span<std::uint8_t> report) override {
        ClearSystemFailure();
        if (report.empty()) return HidIo::Failed;
        if (!Present()) return Failed("UHID_GET_REPORT", ENODEV);
        // The first byte is taken as the report ID; the reply is copied up to the smaller of the
        // two sizes, and report bytes past the reply keep what the caller put there.
        const ReportReply reply = slot_->monitor->GetReport(report[0]);
        // Called before the error check, so a monitor that leaves during a failing transfer still
        // drops its plug-in.
        slot_->AfterTransfer();
        if (reply.err != 0) return Failed("UHID_GET_REPORT", reply.err);
        std::copy_n(reply.data.begin(), std::min(report.size(), reply.data.size()), report.begin());
        return HidIo::Ok;
    }

    HidIo SetFeature(std::span<const std::uint8_t> report) override {
        ClearSystemFailure();
        if (!Present()) return Failed("UHID_SET_REPORT", ENODEV);
        const int err = slot_->monitor->SetReport(report);
        slot_->AfterTransfer();
        return err == 0 ? HidIo::Ok : Failed("UHID_SET_REPORT", err);
    }

    HidInput ReadInput(std::span<std::uint8_t>, int) override { return HidInput::Failed; }  // feature reports only

private:
    // False after an unplug, where plugIn is 0, and after any later plug-in, whose number differs
    // from the one kept.
    bool Present() const { return slot_->plugIn == plugIn_; }
    // "UHID_SET_REPORT emulated:VID_7E51&PID_4001#3", with the errno, as the emulated backend names its requests.
    HidIo Failed(std::string_view request, int err) const {
        NoteSystemFailure(std::string(request) + " " + path_, err);
        // Only ENODEV maps to NotConnected; every other errno is a plain failure.
        return err == ENODEV ? HidIo::NotConnected : HidIo::Failed;
    }

    std::shared_ptr<ModelPlatform::Slot> slot_;
    std::uint32_t plugIn_;
    std::string path_;
    std::vector<std::uint8_t> descriptor_;
    HidAttributes attributes_;
};

}  // namespace

ModelPlatform::ModelPlatform() = default;
ModelPlatform::~ModelPlatform() = default;

Monitor& ModelPlatform::Add(MonitorConfig config) {
    auto slot = std::make_shared<Slot>();
    slot->monitor = std::make_unique<Monitor>(std::move(config));
    // Each plug-in takes the next number from the shared counter: adding two monitors gives #1 and
    // #2, and the first one replugged then gets #3.
    PlugIn(*slot);
    slots_.push_back(slot);
    return *slot->monitor;
}

ModelPlatform::Slot* ModelPlatform::Find(const Monitor& monitor) const {
    for (const auto& slot : slots_) {
        if (slot->monitor.get() == &monitor) return slot.get();
    }
    return nullptr;
}

void ModelPlatform::PlugIn(Slot& slot) {
    const InterfaceAttributes a = slot.monitor->Attributes();
    slot.plugIn = ++plugIns_;
    char path[64];
    std::snprintf(path, sizeof path, "emulated:VID_%04X&PID_%04X#%u", a.vendor, a.product, slot.plugIn);
    slot.path = path;
}

void ModelPlatform::Unplug(const Monitor& monitor) {
    Slot* slot = Find(monitor);
    if (slot == nullptr) return;
    slot->cableIn = false;
    // backAtMs is kept, but EnumeratePaths ignores it while the cable is out.
    slot->plugIn = 0;
    slot->path.clear();
}

void ModelPlatform::Replug(const Monitor& monitor) {
    Slot* slot = Find(monitor);
    if (slot == nullptr || slot->cableIn) return;
    slot->cableIn = true;
    // One that left the bus by itself meanwhile comes back on its own time.
    if (slot->monitor->PluggedIn()) PlugIn(*slot);
}

void ModelPlatform::RefuseAccess(const Monitor& monitor) {
    if (Slot* slot = Find(monitor)) slot->accessRefused = true;
}

std::string ModelPlatform::PathOf(const Monitor& monitor) const {
    const Slot* slot = Find(monitor);
    return slot != nullptr ? slot->path : std::string();
}

std::optional<std::vector<std::string>> ModelPlatform::EnumeratePaths() {
    std::vector<std::string> paths;
    for (const auto& slot : slots_) {
        // A slot is revived only when it is off the bus, its cable is in and its time has come;
        // the monitor is told first, and the slot then gets a new plug-in number and path.
        if (slot->plugIn == 0 && slot->cableIn && slot->backAtMs && NowMs() >= *slot->backAtMs) {
            slot->backAtMs.reset();
            slot->monitor->PlugIn();
            PlugIn(*slot);
        }
        if (slot->plugIn != 0) paths.push_back(slot->path);
    }
    // Always holds a list, which is empty when no monitor is on the bus.
    return paths;
}

// readAccess is not used here; a refused or unknown path gives nullptr, and PermissionDenied tells
// the two cases apart.
std::unique_ptr<HidConnection> ModelPlatform::Open(const std::string& path, bool) {
    for (const auto& slot : slots_) {
        if (slot->plugIn != 0 && slot->path == path && !slot->accessRefused)
            return std::make_unique<ModelConnection>(slot, *slot->monitor);
    }
    return nullptr;
}

bool ModelPlatform::PermissionDenied(const std::string& path) {
    return std::any_of(slots_.begin(), slots_.end(), [&path](const std::shared_ptr<Slot>& slot) {
        return slot->plugIn != 0 && slot->path == path && slot->accessRefused;
    });
}
