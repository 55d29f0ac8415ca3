/*
 * Implements the package library's public functions over one function-local Library that holds
 * id-numbered tables of images and packages and a single slot for the backup record. Each public
 * Pkg function passes an Unguarded worker to WithoutThrowing, so a std::bad_alloc becomes a
 * failure status chosen per call. A worker resolves its handle by searching the image table, then
 * the record slot, then the package table, and acts on whichever object it finds. New objects get
 * their id from Library::NewHandle, which only counts up. PkgCloseAll empties the tables without
 * resetting that counter, so ids issued before it are never found again.
 */
#include "package/pkg.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "package/properties.h"
#include "package/version_text.h"

namespace {

// Pairs a handle's id with the object it names. The object sits behind a unique_ptr, so its
// address does not move when the vector holding the entry grows, and a pointer from Find stays
// valid until the entry is destroyed.
template <typename T>
struct Entry {
    std::uint64_t id;
    std::unique_ptr<T> object;
};

// The library's process-wide state. Objects stay until PkgCloseAll.
struct Library {
    // The last id issued. It starts at 0, so the first handle is 1 and 0 stays free for
    // kNoPackageHandle, which ResolveHandle turns away before searching.
    std::uint64_t lastId = 0;
    std::vector<Entry<FirmwareImage>> images;
    std::vector<Entry<FirmwarePackage>> packages;
    // An empty optional means there is no record. PkgCreateBackupRecord refuses with
    // kPkgRecordExists while it is set, and so does PkgLoadFile for a payload of the record kind.
    std::optional<Entry<BackupRecord>> record;

    // Increments before use and also writes the id into `id` for the caller's table entry. For
    // example, after handles 1 and 2 the next call yields 3, even if PkgCloseAll ran in between.
    PackageHandle NewHandle(std::uint64_t& id) {
        id = ++lastId;
        return PackageHandle{id};
    }
};

// Built on first use and shared by every entry point of the library.
Library& State() {
    static Library library;
    return library;
}

// What a handle designates; at most one pointer is set.
struct Resolved {
    FirmwareImage* image = nullptr;
    FirmwarePackage* package = nullptr;
    BackupRecord* record = nullptr;

    bool Known() const { return image != nullptr || package != nullptr || record != nullptr; }
    // Images and the record have fixed kinds, and a package reports its own kind. An unresolved
    // handle gives 0, which matches no kind a caller checks for.
    std::uint16_t Kind() const {
        if (image != nullptr) return kKindImage;
        if (record != nullptr) return kKindBackupRecord;
        return package != nullptr ? package->Kind() : 0;
    }
};

// Linear search by id. It returns the owned object's address, or nullptr when no entry has that
// id, as after PkgCloseAll.
template <typename T>
T* Find(std::vector<Entry<T>>& table, std::uint64_t id) {
    for (auto& e : table)
        if (e.id == id) return e.object.get();
    return nullptr;
}

// Images first, then the backup record, then packages.
Resolved ResolveHandle(PackageHandle handle) {
    const auto id = static_cast<std::uint64_t>(handle);
    Resolved r;
    // Id 0 is never issued, so it resolves to nothing without a search.
    if (id == 0) return r;
    Library& lib = State();
    if ((r.image = Find(lib.images, id)) != nullptr) return r;
    if (lib.record && lib.record->id == id) {
        r.record = lib.record->object.get();
        return r;
    }
    // Last comes the package table. For an unknown id r.package stays null and r.Known() is false.
    r.package = Find(lib.packages, id);
    return r;
}

// Moves the object into a fresh heap cell and records it under a new id. The id is drawn before
// the object is stored, so the counter advances even if the allocation then throws.
template <typename T>
PackageHandle Append(std::vector<Entry<T>>& table, T object) {
    std::uint64_t id;
    const PackageHandle handle = State().NewHandle(id);
    table.push_back({id, std::make_unique<T>(std::move(object))});
    return handle;
}

// Overwrites whatever the slot holds. PkgCreateBackupRecord checks the slot first, and PkgLoadFile
// checks it for payloads whose first two bytes carry the record kind.
PackageHandle PutRecord(BackupRecord record) {
    std::uint64_t id;
    const PackageHandle handle = State().NewHandle(id);
    State().record = Entry<BackupRecord>{id, std::make_unique<BackupRecord>(std::move(record))};
    return handle;
}

// A model name as a text, up to its first zero byte.
std::string_view NameOf(std::span<const std::uint8_t> bytes) { return TextUpToZero(bytes); }
// The record's name array is viewed whole, all 17 chars, and then cut at its first zero.
std::string_view NameOf(const std::array<char, 17>& name) { return TextUpToZero(std::string_view(name.data(), name.size())); }

// A package model name matches a monitor's: equal, or equal up to its first
// "*"; a name that begins with "*" matches every monitor.
bool ModelMatches(std::string_view packageName, std::string_view recordName) {
    // Only the first '*' counts, and anything after it is ignored. For "AB*" the prefix is "AB":
    // "ABC" and "AB" match, while "A" (too short) and "XBC" do not. For "*XYZ" the star is at 0,
    // so even an empty name matches.
    const auto star = packageName.find('*');
    if (star == std::string_view::npos) return packageName == recordName;
    return recordName.size() >= star && packageName.substr(0, star) == recordName.substr(0, star);
}

// Reads and checks the container, parses its payload and files the result in the table for its
// kind. *handle is written only on success, so a failed load leaves the caller's handle as it was.
Status PkgLoadFileUnguarded(const char* path, PackageHandle* handle, FileLinks links) {
    if (path == nullptr || handle == nullptr) return kPkgInvalid;
    const ContainerFile file = ReadContainerFile(path, links);
    if (file.status != kStatusSuccess) return file.status;
    // The record kind is read from the payload's first two bytes before parsing, so a second
    // backup file is refused without being parsed. A payload shorter than two bytes skips this
    // check.
    if (file.payload->size() >= 2 && ReadU16(*file.payload, 0) == kKindBackupRecord && State().record)
        return kPkgRecordExists;
    // ParsePayload fills `fault`, but this layer discards it; the caller sees only kPkgInvalid.
    std::string fault;
    auto content = ParsePayload(file.payload, fault);
    if (!content) return kPkgInvalid;
    if (auto* image = std::get_if<FirmwareImage>(&*content)) *handle = Append(State().images, std::move(*image));
    else if (auto* package = std::get_if<FirmwarePackage>(&*content)) *handle = Append(State().packages, std::move(*package));
    else *handle = PutRecord(std::move(std::get<BackupRecord>(*content)));
    return kStatusSuccess;
}

// The handle is checked before the path, so an unknown handle with a null path reports
// kPkgInvalidHandle. When a serializer gives nullopt, the result is kPkgInvalid and WriteContainer
// is never reached, so the file is untouched.
Status PkgSaveFileUnguarded(PackageHandle handle, const char* path) {
    const Resolved r = ResolveHandle(handle);
    if (!r.Known()) return kPkgInvalidHandle;
    if (path == nullptr) return kPkgInvalid;
    std::optional<std::vector<std::uint8_t>> payload;
    if (r.image != nullptr) payload = SerializeImage(*r.image);
    if (r.package != nullptr) payload = SerializePackage(*r.package);
    if (r.record != nullptr) {
        // Never replace a good backup file by one that would be refused when read back.
        if (!BackupInfoFault(r.record->info).empty()) return kPkgInvalid;
        payload = SerializeBackupRecord(*r.record);
    }
    if (!payload) return kPkgInvalid;
    return WriteContainer(path, payload->data(), payload->size());
}

// Only the record is writable. SetRecordProperty checks sizes and ids but, as the tests show, not
// ranges; those are checked when the record is saved.
Status PkgSetPropertyUnguarded(PackageHandle handle, std::uint32_t id, const void* buffer, std::size_t size) {
    if (buffer == nullptr) return kPkgInvalid;
    const Resolved r = ResolveHandle(handle);
    if (!r.Known()) return kPkgInvalidHandle;
    if (r.record == nullptr) return kPkgPropertyAbsent;  // packages and images are read-only
    return SetRecordProperty(*r.record, id, std::span(static_cast<const std::uint8_t*>(buffer), size));
}

// The order of checks matters: null arguments first, then an existing record, then ranges. With a
// record already present, even an out-of-range info gets kPkgRecordExists. A refused info makes no
// record and leaves the slot free.
Status PkgCreateBackupRecordUnguarded(const BackupInfo* info, PackageHandle* handle) {
    if (handle == nullptr || info == nullptr) return kPkgInvalid;
    if (State().record) return kPkgRecordExists;
    if (!BackupInfoFault(*info).empty()) return kPkgInvalid;
    *handle = PutRecord(BackupRecord{*info, std::nullopt});
    return kStatusSuccess;
}

// Builds a new single-set package from one set of a multi-set package. It takes the model name cut
// at its first zero, the version, and the matching set's key and components. The result gets a
// fresh handle, and the source stays loaded.
Status PkgSelectSetUnguarded(PackageHandle handle, const char* version, PackageHandle* selected) {
    if (version == nullptr || selected == nullptr) return kPkgInvalid;
    const Resolved r = ResolveHandle(handle);
    if (!r.Known()) return kPkgInvalidHandle;
    if (r.Kind() != kKindMultiPackage) return kPkgWrongKind;
    const FirmwarePackage& source = *r.package;
    const std::string key = FindMatchingSetKey(source, version);
    // An empty key from FindMatchingSetKey stands for "no set serves this version".
    if (key.empty()) return kPkgNoMatchingSet;

    FirmwarePackage chosen;
    const std::string_view name = NameOf(source.modelName);
    std::copy(name.begin(), name.end(), chosen.modelName.begin());
    chosen.version = source.version;
    // The version length is checked on the copy before anything is registered, so a refused
    // version leaves *selected untouched.
    if (chosen.version.size() != kVersionLength && chosen.version.size() != kVersionFieldBytes) return kPkgInvalid;
    // The loaded package's bytes never change, so the new set shares them
    // rather than copying what may be tens of megabytes.
    FirmwareSet set;
    set.key = source.sets.at(key).key;
    set.components = source.sets.at(key).components;
    // An empty set is refused before Append, so no handle is issued and *selected keeps its value.
    if (set.components.empty()) return kPkgNoComponentToCopy;
    chosen.sets.emplace(key, std::move(set));
    *selected = Append(State().packages, std::move(chosen));
    return kStatusSuccess;
}

// `record` must hold the live record's handle, the package must be single-set, and the model names
// must match. The target version is written before the package's sets are checked, so a package
// without sets still changes targetVersion and then returns kPkgInvalid.
Status PkgAttachSetUnguarded(PackageHandle handle, PackageHandle* record) {
    if (record == nullptr) return kPkgInvalid;
    const Resolved r = ResolveHandle(handle);
    if (!r.Known()) return kPkgInvalidHandle;
    if (r.Kind() != kKindSinglePackage) return kPkgWrongKind;
    Library& lib = State();
    if (!lib.record || static_cast<std::uint64_t>(*record) != lib.record->id) return kPkgInvalid;
    BackupRecord& rec = *lib.record->object;
    const FirmwarePackage& package = *r.package;
    if (!ModelMatches(NameOf(package.modelName), NameOf(rec.info.modelName))) return kPkgModelMismatch;

    // Clearing first means a version shorter than the field is followed by zeros, not by the old
    // target's tail. copy_n stops at the shorter of the two sizes.
    rec.info.targetVersion.fill('\0');
    std::copy_n(package.version.begin(), std::min(package.version.size(), rec.info.targetVersion.size()),
                rec.info.targetVersion.begin());
    if (package.sets.empty()) return kPkgInvalid;
    // The record takes its own copy of the set, made the way it will be read
    // back from the backup file: serialized and parsed again.
    const auto block = SerializeSet(package.sets.begin()->second);
    if (!block) return kPkgInvalid;
    auto bytes = std::make_shared<const std::vector<std::uint8_t>>(std::move(*block));
    std::string fault;
    auto copy = ParseSet(bytes, *bytes, fault);
    if (!copy) return kPkgInvalid;
    // rec.set is replaced only here, so every failure after the version write keeps the previous
    // set.
    rec.set = std::move(*copy);
    return kStatusSuccess;
}

// Each object kind builds the property's bytes, and nullopt means that kind has no such property.
// The size is checked before any copy. A buffer one byte short stays unchanged, and a larger
// buffer receives only the property's bytes, for example 25 of 26 for a version.
Status PkgGetPropertyUnguarded(PackageHandle handle, std::uint32_t id, void* buffer, std::size_t size) {
    if (buffer == nullptr) return kPkgInvalid;
    const Resolved r = ResolveHandle(handle);
    if (!r.Known()) return kPkgInvalidHandle;
    std::optional<std::vector<std::uint8_t>> bytes;
    if (r.image != nullptr) bytes = PropertyBytes(*r.image, id);
    if (r.package != nullptr) bytes = PropertyBytes(*r.package, id);
    if (r.record != nullptr) bytes = PropertyBytes(*r.record, id);
    if (!bytes) return kPkgPropertyAbsent;
    if (size < bytes->size()) return kPkgBufferTooSmall;
    std::memcpy(buffer, bytes->data(), bytes->size());
    return kStatusSuccess;
}

// Returns 0 for a null version, an unknown handle, an image, the record or a multi-set package, so
// a caller cannot tell a refusal from a non-match.
int PkgHasMatchingSetUnguarded(PackageHandle handle, const char* version) {
    if (version == nullptr) return 0;
    const Resolved r = ResolveHandle(handle);
    if (r.package == nullptr || r.package->Kind() != kKindSinglePackage) return 0;
    return FindMatchingSetKey(*r.package, version).empty() ? 0 : 1;
}

// Nothing throws across the library's interface: running out of memory while
// building or copying an object is reported as a failure, and the tables stay
// as they were.
template <typename Result, typename F>
Result WithoutThrowing(Result onFailure, F&& f) {
    // Only std::bad_alloc is caught and turned into onFailure. The out-of-memory test allows 0, 1,
    // 2 … allocations and expects exactly this value until the call succeeds.
    try {
        return f();
    } catch (const std::bad_alloc&) {
        return onFailure;
    }
}

}  // namespace

// Destroys every object but keeps lastId, so later handles never equal earlier ones.
void PkgCloseAll() {
    Library& lib = State();
    lib.images.clear();
    lib.packages.clear();
    lib.record.reset();
}

Status PkgGetProperty(PackageHandle handle, std::uint32_t id, void* buffer, std::size_t size) {
    // Out of memory reports kPkgInvalid, the same status as invalid content.
    return WithoutThrowing(kPkgInvalid, [&] { return PkgGetPropertyUnguarded(handle, id, buffer, size); });
}

int PkgHasMatchingSet(PackageHandle handle, const char* version) {
    // Out of memory answers 0, the same as no match.
    return WithoutThrowing(0, [&] { return PkgHasMatchingSetUnguarded(handle, version); });
}

Status PkgLoadFile(const char* path, PackageHandle* handle, FileLinks links) {
    // Out of memory while reading or parsing reports kPkgCannotOpen, as for a file too large to
    // hold.
    return WithoutThrowing(kPkgCannotOpen, [&] { return PkgLoadFileUnguarded(path, handle, links); });
}

Status PkgSaveFile(PackageHandle handle, const char* path) {
    return WithoutThrowing(kPkgCannotOpen, [&] { return PkgSaveFileUnguarded(handle, path); });
}

Status PkgSetProperty(PackageHandle handle, std::uint32_t id, const void* buffer, std::size_t size) {
    return WithoutThrowing(kPkgInvalid, [&] { return PkgSetPropertyUnguarded(handle, id, buffer, size); });
}

Status PkgCreateBackupRecord(const BackupInfo* info, PackageHandle* handle) {
    return WithoutThrowing(kPkgInvalid, [&] { return PkgCreateBackupRecordUnguarded(info, handle); });
}

Status PkgSelectSet(PackageHandle handle, const char* version, PackageHandle* selected) {
    return WithoutThrowing(kPkgInvalid, [&] { return PkgSelectSetUnguarded(handle, version, selected); });
}

Status PkgAttachSet(PackageHandle handle, PackageHandle* record) {
    return WithoutThrowing(kPkgInvalid, [&] { return PkgAttachSetUnguarded(handle, record); });
}
