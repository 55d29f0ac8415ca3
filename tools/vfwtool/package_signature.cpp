#include "tools/vfwtool/package_signature.h"

#include <cerrno>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "app/config_file.h"
#include "app/signature_policy.h"
#include "tools/vfwtool/machine_keys.h"

namespace {

// Why an invalid or unchecked signature is no good, in verify's words.
std::string Fault(const PackageTrust& trust, const std::string& signaturePath) {
    switch (trust.reason) {
        case TrustReason::SignatureFileDamaged:
            return "not a minisign signature: line " + std::to_string(trust.signatureError->line) + ": " +
                   trust.signatureError->reason;
        case TrustReason::PackageChanged:
            return "the signature by key " + trust.keyId + " does not hold: the package or " + signaturePath +
                   " was changed after signing";
        case TrustReason::TrustedCommentChanged:
            return "the trusted comment in " + signaturePath + " was changed after signing by key " + trust.keyId;
        default:  // CannotVerify, the one other reason of these states
            return "OpenSSL could not check the signature (no Ed25519 or BLAKE2b-512, or no memory)";
    }
}

}  // namespace

PackageSignature CheckPackageSignature(const std::string& path, std::span<const std::uint8_t> bytes,
                                       std::ostream& err) {
    const std::string signaturePath = path + ".minisig";
    std::optional<std::string> signatureFile;
    std::optional<FileFault> unreadable;
    std::variant<std::string, FileFault> text = ReadConfigFile(signaturePath);
    if (std::string* read = std::get_if<std::string>(&text)) signatureFile = std::move(*read);
    else if (std::get<FileFault>(text).error != ENOENT) unreadable = std::get<FileFault>(text);

    // The keys are read only for a signature to check: an unsigned package brings no warnings about them.
    const std::vector<minisign::PublicKey> keys = signatureFile ? MachineKeys(err) : std::vector<minisign::PublicKey>{};
    // The policy decides whether the updater goes on, not the signature's state: the default one does.
    const PackageTrust trust = DecidePackageTrust(SignaturePolicy{}, keys, bytes, signatureFile);
    PackageSignature shown{.path = path,
                           .signaturePath = signaturePath,
                           .sha256 = trust.sha256,
                           .state = trust.state,
                           .keyId = trust.keyId,
                           .trustedComment = trust.trustedComment,
                           .fault = {}};
    if (unreadable) {
        // There is a signature file, but nothing in it to check.
        shown.state = SignatureState::Invalid;
        shown.fault = unreadable->Text();
    } else if (trust.state == SignatureState::Invalid || trust.state == SignatureState::Unchecked) {
        shown.fault = Fault(trust, signaturePath);
    }
    return shown;
}
