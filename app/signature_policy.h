#pragma once
// The machine's policy on package signatures, <config dir>/policy.conf:
//
//   # Packages must be signed by a trusted key ...
//   signatures = required
//   # ... unless the administrator approved them by their SHA-256.
//   approved-sha256 = 3a7bd3e2360a3d29eea436fcfb7e44c735d117c42d1c1835420b6b9942dd4f1b
//
// A typo must never loosen the policy, so anything in doubt refuses the file
// (an unknown key or value, `signatures` twice, a sum that is not one) rather
// than being ignored. A missing file is the default policy.
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/config_file.h"

enum class SignatureRequirement {
    Optional,  // an unsigned package is written, after the user is told
    Required,  // only a package signed by a trusted key, or approved by its sum
};

struct SignaturePolicy {
    SignatureRequirement signatures = SignatureRequirement::Optional;
    std::vector<std::string> approvedSha256;  // 64 lower-case hex digits each
    bool operator==(const SignaturePolicy&) const = default;
};

// <config dir>/policy.conf
std::string PolicyFilePath(const std::string& configDir);

// The policy `text` states; a refusal names `file` and the line.
std::variant<SignaturePolicy, FileFault> ParseSignaturePolicy(std::string_view text, const std::string& file);

// The policy of <config dir>/policy.conf: the default when the file does not
// exist, a refusal when it cannot be read or says anything in doubt.
std::variant<SignaturePolicy, FileFault> ReadSignaturePolicy(const std::string& configDir);

// The policy at least as strict as `atLeast` asks (--require-signature): it
// may require signatures where the file did not, never the other way round.
SignaturePolicy Tightened(SignaturePolicy policy, SignatureRequirement atLeast);
