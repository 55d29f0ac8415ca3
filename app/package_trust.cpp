/*
 * Decides whether a package may go on from its bytes, an optional minisign signature file and the
 * administrator's policy. DecidePackageTrust hashes the package, then CheckSignature records in
 * the shared PackageTrust the signature state, key id and any reason no policy can override.
 * Trusted signatures go on, and invalid or unchecked ones stop. Unsigned or unknown-key packages
 * go on only when their sum is approved or signatures are optional.
 */
#include "app/package_trust.h"

#include <algorithm>
#include <variant>

#include "app/package_sha256.h"

namespace {

using minisign::Verdict;

// The signature's state, and the reason for those that are refused whatever the policy.
void CheckSignature(std::span<const minisign::PublicKey> trustedKeys, std::span<const std::uint8_t> package,
                    const std::optional<std::string>& signatureFile, PackageTrust& trust) {
    // A missing file leaves reason unset here, and DecidePackageTrust picks it from the policy.
    if (!signatureFile) {
        trust.state = SignatureState::Unsigned;
        return;
    }
    const std::variant<minisign::Signature, minisign::FormatError> parsed = minisign::ParseSignature(*signatureFile);
    if (const minisign::FormatError* error = std::get_if<minisign::FormatError>(&parsed)) {
        trust.state = SignatureState::Invalid;
        trust.reason = TrustReason::SignatureFileDamaged;
        trust.signatureError = *error;
        return;
    }
    const minisign::Signature& signature = std::get<minisign::Signature>(parsed);
    // Set before verifying so unknown-key and invalid outcomes still report the key id.
    trust.keyId = minisign::KeyIdText(signature.keyId);
    switch (minisign::VerifyWithAnyKey(trustedKeys, signature, package)) {
        case Verdict::Valid:
            trust.state = SignatureState::Trusted;
            trust.reason = TrustReason::SignedByTrustedKey;
            trust.trustedComment = signature.trustedComment;
            return;
        // Not refused outright: reason is left for the policy step to choose.
        case Verdict::OtherKey:
            trust.state = SignatureState::UntrustedKey;
            return;
        case Verdict::ContentNotSigned:
            trust.state = SignatureState::Invalid;
            trust.reason = TrustReason::PackageChanged;
            return;
        case Verdict::TrustedCommentNotSigned:
            trust.state = SignatureState::Invalid;
            trust.reason = TrustReason::TrustedCommentChanged;
            return;
        case Verdict::CannotVerify:
            break;
    }
    trust.state = SignatureState::Unchecked;
    trust.reason = TrustReason::CannotVerify;
}

}  // namespace

PackageTrust DecidePackageTrust(const SignaturePolicy& policy, std::span<const minisign::PublicKey> trustedKeys,
                                std::span<const std::uint8_t> package,
                                const std::optional<std::string>& signatureFile) {
    PackageTrust trust;
    const std::optional<std::string> sum = PackageSha256(package);
    // Empty only when hashing failed; the decision below tests sum itself, not this text.
    trust.sha256 = sum.value_or("");
    CheckSignature(trustedKeys, package, signatureFile, trust);
    if (trust.state == SignatureState::Trusted) {
        trust.goOn = true;
        return trust;
    }
    // Invalid and Unchecked return here, so neither an approved sum nor an optional policy can
    // pass them.
    if (trust.state != SignatureState::Unsigned && trust.state != SignatureState::UntrustedKey) return trust;

    // No trusted signature: the sum is all that can vouch for the package.
    const bool isUnsigned = trust.state == SignatureState::Unsigned;
    // Without a sum nothing can be matched against the approved list, so goOn is not set.
    if (!sum) {
        trust.reason = TrustReason::CannotVerify;
    } else if (std::find(policy.approvedSha256.begin(), policy.approvedSha256.end(), *sum) !=
               policy.approvedSha256.end()) {
        trust.reason = isUnsigned ? TrustReason::UnsignedApproved : TrustReason::UntrustedKeyApproved;
        trust.goOn = true;
    } else if (policy.signatures == SignatureRequirement::Optional) {
        trust.reason = isUnsigned ? TrustReason::UnsignedAllowed : TrustReason::UntrustedKeyAllowed;
        trust.goOn = true;
        // Only this branch sets tellUser, because the package goes on with nothing vouching for
        // it.
        trust.tellUser = true;
    } else {
        trust.reason = isUnsigned ? TrustReason::UnsignedRefused : TrustReason::UntrustedKeyRefused;
    }
    return trust;
}
