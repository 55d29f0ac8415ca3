#pragma once
// What `info` shows of a package's signature: its SHA-256 and the state the
// updater finds (app/package_trust.h) for the bytes read and PACKAGE.minisig,
// against the keys this machine trusts.
#include <cstdint>
#include <ostream>
#include <span>
#include <string>

#include "app/package_trust.h"

struct PackageSignature {
    std::string path;                   // the package's, as given
    std::string signaturePath;          // path + ".minisig"
    std::string sha256;                 // 64 lower-case hex digits; empty when OpenSSL cannot compute it
    SignatureState state = SignatureState::Unsigned;
    std::string keyId;           // when the signature file was parsed
    std::string trustedComment;  // when Trusted
    std::string fault;           // when Invalid or Unchecked: why, quoting the signature file's bytes
};

// Reads path.minisig and, only when there is one, the machine's trusted keys,
// whose warnings go to `err`. `bytes` are the package file's.
PackageSignature CheckPackageSignature(const std::string& path, std::span<const std::uint8_t> bytes,
                                       std::ostream& err);
