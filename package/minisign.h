#pragma once
// Detached signatures in minisign's format, so that whoever publishes a package
// signs it with Debian's minisign and the updater checks it before the first
// write. Ed25519 through OpenSSL; a signature is over the file itself ("Ed",
// minisign -l) or over its BLAKE2b-512 ("ED", minisign's default), and a second,
// global signature covers the first and the trusted comment, so that neither can
// be swapped for another's.
//
// A public key file:                   A signature file (PACKAGE.vfw.minisig):
//   untrusted comment: <text>            untrusted comment: <text>
//   base64("Ed" · key ID · key)          base64("Ed" or "ED" · key ID · signature)
//                                        trusted comment: <text>
//                                        base64(global signature)
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace minisign {

inline constexpr std::size_t kKeyIdBytes = 8;
inline constexpr std::size_t kPublicKeyBytes = 32;
inline constexpr std::size_t kSignatureBytes = 64;

using KeyId = std::array<std::uint8_t, kKeyIdBytes>;

struct PublicKey {
    KeyId keyId{};
    std::array<std::uint8_t, kPublicKeyBytes> key{};
};

enum class SignedOver {
    File,       // "Ed": the file's bytes (minisign -l)
    FileHash,   // "ED": the BLAKE2b-512 of the file's bytes
};

struct Signature {
    SignedOver signedOver = SignedOver::FileHash;
    KeyId keyId{};
    std::array<std::uint8_t, kSignatureBytes> signature{};
    std::string trustedComment;  // without "trusted comment: " and the line's end
    std::array<std::uint8_t, kSignatureBytes> globalSignature{};
};

// Why a key or signature file was refused, and the line (from 1) that says so.
struct FormatError {
    int line = 0;
    std::string reason;
};

std::variant<PublicKey, FormatError> ParsePublicKey(std::string_view text);
std::variant<Signature, FormatError> ParseSignature(std::string_view text);

// The key ID as minisign shows it: upper-case hex, the bytes in reverse; always
// 16 digits here (minisign leaves out leading zeros in the comments it writes).
std::string KeyIdText(const KeyId& keyId);

enum class Verdict {
    Valid,                   // the key signed exactly these bytes and this trusted comment
    OtherKey,                // the signature names another key ID: nothing was checked
    ContentNotSigned,        // the bytes are not those the key signed, or the signature was changed
    TrustedCommentNotSigned, // the signature holds, but the trusted comment or the global signature was changed
    CannotVerify,            // OpenSSL could not run the check (no Ed25519 or BLAKE2b-512, no memory)
};

// Checks `signature` over `content` with `key`.
Verdict Verify(const PublicKey& key, const Signature& signature, std::span<const std::uint8_t> content);

// The same with each of `keys`: Valid when any verifies it (two files may hold
// keys of one ID), else the verdict of the first key the signature names, and
// OtherKey when it names none of them.
Verdict VerifyWithAnyKey(std::span<const PublicKey> keys, const Signature& signature,
                         std::span<const std::uint8_t> content);

}  // namespace minisign
