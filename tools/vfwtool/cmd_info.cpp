// info and check: what a file is, read-only.
#include <optional>
#include <variant>

#include "tools/vfwtool/commands.h"
#include "tools/vfwtool/describe.h"
#include "tools/vfwtool/info_format.h"
#include "tools/vfwtool/report.h"

int RunInfo(const ParsedArguments& line, std::ostream& out, std::ostream& err) {
    const std::string& path = line.operands[0];
    std::string fault;
    const auto file = LoadFile(path, fault);
    if (!file) return FileError(err, path, fault);
    // Packages are what a publisher signs and the updater checks. The signature
    // is described, not judged (verify does): it leaves the exit status alone.
    std::optional<PackageSignature> signature;
    if (std::holds_alternative<FirmwarePackage>(file->content))
        signature = CheckPackageSignature(path, ContainerBytes(*file), err);
    const PackageSignature* shown = signature ? &*signature : nullptr;
    if (line.Has("--json")) WriteInfoJson(*file, shown, out);
    else WriteInfoTable(path, *file, shown, out);
    return kExitOk;
}

int RunCheck(const ParsedArguments& line, std::ostream& out, std::ostream& err) {
    const std::string& path = line.operands[0];
    std::string fault;
    const auto file = LoadFile(path, fault);
    if (!file) return FileError(err, path, fault);
    out << OneLine(path) << ": " << Printable(Summary(*file)) << '\n';
    return kExitOk;
}
