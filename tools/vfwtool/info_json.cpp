/*
 * Renders a loaded file as a single JSON object through JsonWriter. WriteInfoJson opens the
 * object, and std::visit picks the writer for the content's alternative. Each writer emits the
 * file's kind first and then its own fields. Packages list their sets with WriteSet and add a
 * "package" object only when a signature is passed in. Backup records end with their set, or with
 * null when they have none. Texts from the file go through ShownText or ShownVersion before they
 * are written, and the object is followed by one newline.
 */
#include "tools/vfwtool/info_format.h"

#include "tools/vfwtool/describe.h"
#include "common/json.h"

namespace {

void WriteSet(JsonWriter& json, std::string_view key, const FirmwareSet& set) {
    // Each set object holds its key as ShownVersion renders it and an array with one object per
    // component, in the order set.components iterates; the CRC is computed over the component's
    // data bytes each time this runs.
    json.BeginObject().Field("key", ShownVersion(key)).Key("components").BeginArray();
    for (const auto& [type, c] : set.components) {
        json.BeginObject()
            .Field("type", type)
            .Field("id", ComponentId(type))
            .Field("length", c.data.size)
            .Field("writeSeconds", c.writeSeconds)
            .Field("attribute", c.attribute)
            .Field("crc32", Crc32Hex(c.data.bytes()))
            .EndObject();
    }
    json.EndArray().EndObject();
}

// Invalid and Unchecked both leave the switch and become "invalid", so an unchecked state reads
// the same as a failed check; any enum value outside the listed cases also ends there.
std::string_view StateName(SignatureState state) {
    switch (state) {
        case SignatureState::Trusted: return "trusted";
        case SignatureState::Unsigned: return "unsigned";
        case SignatureState::UntrustedKey: return "untrusted-key";
        case SignatureState::Invalid:
        case SignatureState::Unchecked: break;
    }
    return "invalid";
}

void WriteSignature(JsonWriter& json, const PackageSignature& s) {
    json.BeginObject().Field("path", s.path).Key("sha256");
    // An empty sha256 is written as JSON null rather than an empty string, so a reader can tell
    // that no sum was computed.
    if (s.sha256.empty()) json.Null();
    else json.String(s.sha256);
    json.Field("signature", StateName(s.state));
    // keyId appears whenever the signature named a key, whatever the state; the trusted comment is
    // written only in the Trusted state.
    if (!s.keyId.empty()) json.Field("keyId", s.keyId);
    if (s.state == SignatureState::Trusted) json.Field("trustedComment", s.trustedComment);
    json.EndObject();
}

void WritePackage(JsonWriter& json, std::uint16_t kind, const FirmwarePackage& p, const PackageSignature* signature) {
    json.Field("kind", kind).Field("model", ShownText(p.modelName)).Field("version", ShownVersion(p.version));
    json.Key("sets").BeginArray();
    // Keyed as the package's directory lists them: that key is the one a monitor is matched against.
    for (const auto& [key, set] : p.sets) WriteSet(json, key, set);
    json.EndArray();
    // With a null signature the "package" member is left out entirely, not written as null.
    if (signature) {
        json.Key("package");
        WriteSignature(json, *signature);
    }
}

void WriteImage(JsonWriter& json, std::uint16_t kind, const FirmwareImage& image) {
    const FirmwareComponent& c = image.component;
    json.Field("kind", kind)
        .Field("type", c.type)
        .Field("model", ShownText(image.modelName))
        .Field("versionField", ShownVersionField(image))
        .Field("writeSeconds", c.writeSeconds)
        .Field("attribute", c.attribute)
        .Field("length", c.data.size)
        .Field("crc32", Crc32Hex(c.data.bytes()));
}

void WriteBackup(JsonWriter& json, std::uint16_t kind, const BackupRecord& r) {
    const BackupInfo& info = r.info;
    json.Field("kind", kind)
        .Field("loaderFlag", info.loaderFlag)
        .Field("model", ShownText(info.modelName))
        .Field("serial", ShownText(info.serialNumber))
        .Field("stage", info.stage)
        .Field("targetVersion", ShownVersion(ShownText(info.targetVersion)))
        .Field("currentVersion", ShownVersion(ShownText(info.currentVersion)))
        .Field("savedSettingB8", info.savedSettingB8)
        .Field("savedSetting54", info.savedSetting54)
        .Field("setting9", info.setting9)
        .Field("setting10", info.setting10)
        .Field("setting11", info.setting11)
        .Field("setting12", info.setting12)
        .Field("setting13", info.setting13)
        .Field("savedSetting68", info.savedSetting68);
    json.Key("set");
    // A record without a set still gets a "set" key, with the value null.
    if (r.set) WriteSet(json, r.set->key, *r.set);
    else json.Null();
}

}  // namespace

void WriteInfoJson(const LoadedFile& file, const PackageSignature* signature, std::ostream& out) {
    JsonWriter json(out);
    json.BeginObject();
    // Any alternative other than FirmwarePackage and FirmwareImage is sent to WriteBackup, so it
    // must be a BackupRecord for this to compile.
    std::visit(
        [&](const auto& object) {
            using T = std::decay_t<decltype(object)>;
            if constexpr (std::is_same_v<T, FirmwarePackage>) WritePackage(json, file.kind, object, signature);
            else if constexpr (std::is_same_v<T, FirmwareImage>) WriteImage(json, file.kind, object);
            else WriteBackup(json, file.kind, object);
        },
        file.content);
    json.EndObject();
    // The newline goes straight to out after the writer has closed the object, so each file gives
    // exactly one line.
    out << '\n';
}
