/*
 * Prints the readable form of info. A summary line with the path comes first, then label/value
 * rows through the Rows helper, then one component table per set for packages and backup records.
 * Every text from the file passes through Printable or DisplayText, and the path passes through
 * OneLine, so stray bytes such as newlines cannot break the layout. Which rows appear depends on
 * the content's alternative, tested with get_if in turn.
 */
#include "tools/vfwtool/info_format.h"

#include <iomanip>

#include "common/display_text.h"
#include "tools/vfwtool/describe.h"
#include "tools/vfwtool/report.h"

namespace {

// A label and its value, the labels padded to one column.
class Rows {
public:
    explicit Rows(std::ostream& out) : out_(out) {}
    // Printable shows unprintable bytes as \xNN; the hostile-file test checks this on the model
    // row.
    Rows& Text(std::string_view label, std::string_view value) { return Shown(label, Printable(value)); }
    // Text meant as UTF-8 that may hold any bytes: paths, trusted comments.
    Rows& Utf8(std::string_view label, std::string_view value) { return Shown(label, DisplayText(value)); }
    // Every numeric field is widened to uint64_t, printed in decimal and then routed through Text
    // like any other value.
    Rows& Number(std::string_view label, std::uint64_t value) { return Text(label, std::to_string(value)); }

private:
    Rows& Shown(std::string_view label, std::string_view shown) {
        // setw(18) pads the label to 18 columns so the values line up; a label of 18 or more
        // characters is not cut and pushes its value right. std::left stays set on the stream
        // afterwards, while setw applies to one output only.
        out_ << std::left << std::setw(18) << label << shown << '\n';
        return *this;
    }

    std::ostream& out_;
};

// Each state gives one phrase for the signature row, and Invalid and Unchecked both print the
// fault after "invalid: ". Key ids and trusted comments are joined raw here and escaped later by
// Rows::Utf8.
std::string SignatureText(const PackageSignature& s) {
    switch (s.state) {
        case SignatureState::Trusted: return "trusted, key " + s.keyId + ": " + s.trustedComment;
        case SignatureState::Unsigned: return "unsigned (no " + s.signaturePath + ")";
        case SignatureState::UntrustedKey: return "by key " + s.keyId + ", which this machine does not trust";
        case SignatureState::Invalid:
        case SignatureState::Unchecked: break;
    }
    return "invalid: " + s.fault;
}

void WriteComponentTable(std::ostream& out, const FirmwareSet& set) {
    // The header row and the component rows share this lambda so their columns match: type and id
    // are left-aligned in 6 and 8 columns, and the numbers are right-aligned in 12, 9 and 11.
    // attribute is cast to unsigned so it prints as a number even if its type is a character type.
    const auto row = [&](auto type, auto id, auto length, auto seconds, auto attribute, auto crc) {
        out << "  " << std::left << std::setw(6) << type << std::setw(8) << id << std::right << std::setw(12) << length
            << std::setw(9) << seconds << std::setw(11) << attribute << "  " << crc << '\n';
    };
    row("type", "id", "length", "seconds", "attribute", "crc32");
    for (const auto& [type, c] : set.components)
        row(type, ComponentId(type), c.data.size, c.writeSeconds, static_cast<unsigned>(c.attribute),
            Crc32Hex(c.data.bytes()));
}

void WriteSet(std::ostream& out, std::string_view key, const FirmwareSet& set) {
    // Each set starts with a blank line, and its key passes through ShownVersion and then
    // Printable.
    out << "\nset " << Printable(ShownVersion(key)) << '\n';
    WriteComponentTable(out, set);
}

}  // namespace

void WriteInfoTable(std::string_view path, const LoadedFile& file, const PackageSignature* signature,
                    std::ostream& out) {
    // Summary gives the kind and the set count, for example "package, kind 16, 1 set" in the table
    // test.
    out << OneLine(path) << ": " << Printable(Summary(file)) << '\n';
    Rows rows(out);
    if (const auto* p = std::get_if<FirmwarePackage>(&file.content)) {
        rows.Text("model", ShownText(p->modelName)).Text("version", ShownVersion(p->version));
        if (signature) {
            // An empty sha256 means no sum was computed, so the row says so instead of staying
            // blank.
            rows.Text("sha256", signature->sha256.empty() ? "not computed: OpenSSL failed" : signature->sha256)
                .Utf8("signature", SignatureText(*signature));
        }
        for (const auto& [key, set] : p->sets) WriteSet(out, key, set);
    } else if (const auto* image = std::get_if<FirmwareImage>(&file.content)) {
        const FirmwareComponent& c = image->component;
        // The type row joins the number and its id, for example "2 PRG000".
        rows.Text("model", ShownText(image->modelName))
            .Text("type", std::to_string(c.type) + " " + std::string(ComponentId(c.type)))
            .Text("version field", ShownVersionField(*image))
            .Number("write seconds", c.writeSeconds)
            .Number("attribute", c.attribute)
            .Number("length", c.data.size)
            .Text("crc32", Crc32Hex(c.data.bytes()));
    } else if (const auto* r = std::get_if<BackupRecord>(&file.content)) {
        const BackupInfo& info = r->info;
        rows.Number("loader flag", info.loaderFlag)
            .Text("model", ShownText(info.modelName))
            .Text("serial", ShownText(info.serialNumber))
            .Number("stage", info.stage)
            .Text("target version", ShownVersion(ShownText(info.targetVersion)))
            .Text("current version", ShownVersion(ShownText(info.currentVersion)))
            .Number("saved setting B8", info.savedSettingB8)
            .Number("saved setting 54", info.savedSetting54)
            .Number("setting 9", info.setting9)
            .Number("setting 10", info.setting10)
            .Number("setting 11", info.setting11)
            .Number("setting 12", info.setting12)
            .Number("setting 13", info.setting13)
            .Number("saved setting 68", info.savedSetting68);
        // A record with no set gets a "set none" row in the label column instead of a table.
        if (r->set) WriteSet(out, r->set->key, *r->set);
        else rows.Text("set", "none");
    }
}
