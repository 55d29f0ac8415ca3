// verify: whether a package's minisign signature is by a key given with --key,
// or, without --key, by a key this machine trusts (app/trusted_keys.h).
#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "app/config_file.h"
#include "common/display_text.h"
#include "package/minisign.h"
#include "tools/vfwtool/commands.h"
#include "tools/vfwtool/machine_keys.h"
#include "tools/vfwtool/plain_file.h"
#include "tools/vfwtool/report.h"

namespace {

using minisign::Verdict;

// Paths, trusted comments and the reasons that quote them may hold any bytes.
int Refuse(std::ostream& err, std::string_view path, std::string_view fault) {
    // Both the path and the reason pass through DisplayText before FileError writes them, and
    // FileError's exit code is returned.
    return FileError(err, DisplayText(path), DisplayText(fault));
}

// Only the fault's own text is written, and the exit code is always kExitBadFile.
int Refuse(std::ostream& err, const FileFault& fault) {
    err << DisplayText(fault.Text()) << '\n';
    return kExitBadFile;
}

std::string Where(const minisign::FormatError& error) {
    return "line " + std::to_string(error.line) + ": " + error.reason;
}

// The keys of the --key files in the order given; nullopt after naming the
// first file that cannot be read or holds no key. Read as the trusted keys
// are (ReadConfigFile), so that a FIFO or a huge file is refused, not waited on.
std::optional<std::vector<minisign::PublicKey>> ReadGivenKeys(const ParsedArguments& line, std::ostream& err) {
    std::vector<minisign::PublicKey> keys;
    // Options are walked in command-line order, so with several --key options the keys keep that
    // order.
    for (const auto& [option, file] : line.options) {
        if (option != "--key") continue;
        const std::variant<std::string, FileFault> text = ReadConfigFile(file);
        if (const FileFault* fault = std::get_if<FileFault>(&text)) {
            Refuse(err, *fault);
            return std::nullopt;
        }
        const auto key = minisign::ParsePublicKey(std::get<std::string>(text));
        if (const auto* error = std::get_if<minisign::FormatError>(&key)) {
            // The file is named and the parse error quoted; a single bad file discards the keys
            // already read.
            Refuse(err, file, "not a minisign public key: " + Where(*error));
            return std::nullopt;
        }
        keys.push_back(std::get<minisign::PublicKey>(key));
    }
    return keys;
}

}  // namespace

int RunVerify(const ParsedArguments& line, std::ostream& out, std::ostream& err) {
    const std::string& path = line.operands[0];
    // Whether --key was given decides where the keys come from and how a signature by an unknown
    // key is reported.
    const bool keysGiven = line.Has("--key");
    std::vector<minisign::PublicKey> keys;
    if (keysGiven) {
        auto given = ReadGivenKeys(line, err);
        // ReadGivenKeys has already written the reason, so this only sets the exit code, before
        // the package is read.
        if (!given) return kExitBadFile;
        keys = std::move(*given);
    } else {
        keys = MachineKeys(err);
    }

    std::string fault;
    // The package is read as plain bytes, and those bytes are what the signature is checked
    // against.
    const auto package = ReadPlainFile(path, fault);
    if (!package) return Refuse(err, path, fault);

    const std::string* signatureOption = line.Value("--signature");
    // Without --signature, the signature sits beside the package: fw.pkg is checked against
    // fw.pkg.minisig.
    const std::string signaturePath = signatureOption ? *signatureOption : path + ".minisig";
    const std::variant<std::string, FileFault> text = ReadConfigFile(signaturePath);
    if (const FileFault* unread = std::get_if<FileFault>(&text)) {
        // A missing signature file is reported as the package being unsigned; any other read fault
        // is reported by its own text.
        if (unread->error == ENOENT) return Refuse(err, path, "not signed: there is no signature file " + signaturePath);
        return Refuse(err, *unread);
    }
    const auto parsed = minisign::ParseSignature(std::get<std::string>(text));
    if (const auto* error = std::get_if<minisign::FormatError>(&parsed)) {
        return Refuse(err, signaturePath, "not a minisign signature: " + Where(*error));
    }
    const auto& signature = std::get<minisign::Signature>(parsed);
    // The key id comes from the signature itself, so every message below can name the signing key
    // even when no given key matches.
    const std::string keyId = minisign::KeyIdText(signature.keyId);

    switch (minisign::VerifyWithAnyKey(keys, signature, *package)) {
        case Verdict::Valid:
            out << DisplayText(path) << ": signed by key " << keyId
                << ", trusted comment: " << DisplayText(signature.trustedComment) << '\n';
            return kExitOk;
        case Verdict::OtherKey:
            return Refuse(err, path, "signed by key " + keyId + (keysGiven ? ", which no --key file holds"
                                                                           : ", which this machine does not trust"));
        case Verdict::ContentNotSigned:
            return Refuse(err, path, "the signature by key " + keyId + " does not hold: the package or " +
                                         signaturePath + " was changed after signing");
        case Verdict::TrustedCommentNotSigned:
            return Refuse(err, path, "the trusted comment in " + signaturePath + " was changed after signing by key " +
                                         keyId);
        case Verdict::CannotVerify:
            break;
    }
    // Reached when the verdict is CannotVerify, which breaks out of the switch, and for any
    // verdict the switch does not list.
    return Refuse(err, path, "OpenSSL could not check the signature (no Ed25519 or BLAKE2b-512, or no memory)");
}
