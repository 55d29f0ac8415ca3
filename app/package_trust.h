#pragma once
// Whether a package may be written, decided before the first write from the
// machine's policy (app/signature_policy.h), the trusted keys
// (app/trusted_keys.h), the package's bytes and its signature file
// (PACKAGE.vfw.minisig), all already read.
//
// A signature that was made by a trusted key but no longer holds means the
// package or the signature was changed: that is refused under every policy,
// even when the package's sum is approved. A package with no trusted signature
// (none, or by a key not trusted here) is written when the administrator
// approved its sum, or when signatures are optional and the user is told so.
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "app/signature_policy.h"
#include "package/minisign.h"

enum class SignatureState {
    Trusted,       // a trusted key signed exactly these bytes and this trusted comment
    Unsigned,      // no signature file
    UntrustedKey,  // a well-formed signature by a key not trusted here: not checked
    Invalid,       // a damaged signature file, or a package or signature changed after signing
    Unchecked,     // OpenSSL could not run the check
};

// Why the package goes on or is refused, one message each.
enum class TrustReason {
    SignedByTrustedKey,      // goes on
    UnsignedAllowed,         // goes on: signatures are optional
    UntrustedKeyAllowed,     // goes on: signatures are optional
    UnsignedApproved,        // goes on: the administrator approved its SHA-256
    UntrustedKeyApproved,    // goes on: the administrator approved its SHA-256
    UnsignedRefused,         // signatures are required
    UntrustedKeyRefused,     // signatures are required
    SignatureFileDamaged,    // the signature file is not one (`signatureError` says where)
    PackageChanged,          // the package or the signature was changed after signing
    TrustedCommentChanged,   // the trusted comment or the global signature was changed
    CannotVerify,            // OpenSSL could not check the signature or compute the sum
};

struct PackageTrust {
    SignatureState state = SignatureState::Unsigned;
    TrustReason reason = TrustReason::UnsignedRefused;
    bool goOn = false;
    // Going on without a trusted signature nor an approved sum: the user must
    // be told so plainly, with the sum.
    bool tellUser = false;
    std::string sha256;          // 64 lower-case hex digits; empty when it could not be computed
    // The key ID the signature names, as minisign prints it; empty when there is no readable signature.
    std::string keyId;
    // The signed trusted comment, only when Trusted: any bytes, to be shown through DisplayText.
    std::string trustedComment;
    std::optional<minisign::FormatError> signatureError;  // when SignatureFileDamaged
};

// `signatureFile` is the text of PACKAGE.vfw.minisig, nullopt when there is none.
PackageTrust DecidePackageTrust(const SignaturePolicy& policy, std::span<const minisign::PublicKey> trustedKeys,
                                std::span<const std::uint8_t> package, const std::optional<std::string>& signatureFile);
