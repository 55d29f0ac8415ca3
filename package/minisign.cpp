/*
 * Reads minisign's public key and signature files into fixed-size arrays, and checks a signature
 * over given bytes with OpenSSL's Ed25519. Both parsers split the text with Lines and check the
 * untrusted comment line the same way. Each then decodes every base64 line to an exact byte count
 * and copies its parts out at fixed offsets; anything else becomes a FormatError naming the line.
 * Verify compares key IDs first, then checks the signature over the content or its BLAKE2b-512
 * hash, then the global signature over the signature bytes followed by the trusted comment;
 * VerifyWithAnyKey repeats Verify over a list of keys. No state is shared between calls: each
 * check builds and frees its own OpenSSL objects.
 */
#include "package/minisign.h"

#include <openssl/err.h>
#include <openssl/evp.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

namespace minisign {
namespace {

// Prefixes are compared byte for byte, case and the trailing space included; the comment is
// whatever follows them.
constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
// minisign's own limits on the two comments.
constexpr std::size_t kMaxUntrustedComment = 1024;
constexpr std::size_t kMaxTrustedComment = 8192;

// These are the first two decoded bytes of a key or signature line; a key file must carry "Ed",
// while a signature may carry either tag.
constexpr std::string_view kFileAlgorithm = "Ed";
constexpr std::string_view kFileHashAlgorithm = "ED";
constexpr std::size_t kAlgorithmBytes = 2;
constexpr std::size_t kBlake2b512Bytes = 64;

// The key and signature lines: algorithm · key ID · key or signature.
constexpr std::size_t kKeyIdOffset = kAlgorithmBytes;
// Key ID at byte 2 and payload at byte 10, so a key line decodes to 10 + 32 = 42 bytes and a
// signature line to 10 + 64 = 74, the counts the error texts quote.
constexpr std::size_t kPayloadOffset = kKeyIdOffset + kKeyIdBytes;
constexpr std::size_t kPublicKeyLineBytes = kPayloadOffset + kPublicKeyBytes;
constexpr std::size_t kSignatureLineBytes = kPayloadOffset + kSignatureBytes;

// The file's lines, without their ends ("\n" or "\r\n"); a last line without
// an end counts, empty lines at the end do not.
std::vector<std::string_view> Lines(std::string_view text) {
    // The views point into `text`, so they are valid only while the caller's string lives.
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // Only one '\r' directly before the '\n' is dropped, so "a\r\n" and "a\n" read alike.
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
}

// Returns -1 for anything outside the standard alphabet, '=' and whitespace included, so padding
// in the middle of a text or a space is refused.
int Base64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Standard base64 with its padding, nothing else (no spaces, no line breaks);
// nullopt for anything that is not exactly that.
std::optional<std::vector<std::uint8_t>> DecodeBase64(std::string_view text) {
    // Unpadded base64 (a length not a multiple of 4) is refused here, before any character is
    // read.
    if (text.empty() || text.size() % 4 != 0) return std::nullopt;
    const std::size_t padding = text.ends_with("==") ? 2 : text.ends_with('=') ? 1 : 0;
    std::vector<std::uint8_t> bytes;
    bytes.reserve(text.size() / 4 * 3);
    std::uint32_t bits = 0;
    int bitCount = 0;
    // Padding characters are not decoded. Each 6-bit value is shifted in, and a byte is emitted
    // once 8 bits are pending, so `bits` never holds more than 12 bits.
    for (std::size_t i = 0; i < text.size() - padding; ++i) {
        const int value = Base64Value(text[i]);
        if (value < 0) return std::nullopt;
        bits = (bits << 6) | static_cast<std::uint32_t>(value);
        bitCount += 6;
        if (bitCount >= 8) {
            bitCount -= 8;
            bytes.push_back(static_cast<std::uint8_t>(bits >> bitCount));
            // This keeps only the bits not yet emitted. For "AB==" the leftover is 0001 and is
            // refused below, while "AA==" leaves 0000 and yields one zero byte.
            bits &= (1u << bitCount) - 1;
        }
    }
    // Bits left over must be zero, so that each byte string has one spelling.
    if (bits != 0) return std::nullopt;
    return bytes;
}

// A line holding base64 of exactly `size` bytes.
std::optional<std::vector<std::uint8_t>> DecodeLine(std::string_view line, std::size_t size) {
    // One nullopt covers both bad base64 and a wrong byte count, so callers give one reason for
    // either.
    std::optional<std::vector<std::uint8_t>> bytes = DecodeBase64(line);
    if (!bytes || bytes->size() != size) return std::nullopt;
    return bytes;
}

FormatError Error(int line, std::string reason) { return FormatError{line, std::move(reason)}; }

std::optional<FormatError> CheckUntrustedComment(const std::vector<std::string_view>& lines) {
    if (lines.empty()) return Error(1, "the file is empty");
    if (!lines[0].starts_with(kUntrustedPrefix))
        return Error(1, "the first line does not begin with \"untrusted comment: \"");
    // The length is counted without the prefix; the subtraction cannot wrap because the prefix was
    // matched first.
    if (lines[0].size() - kUntrustedPrefix.size() > kMaxUntrustedComment)
        return Error(1, "the untrusted comment is longer than 1024 bytes");
    return std::nullopt;
}

// Needs offset + N bytes in `bytes`. Callers pass only vectors DecodeLine has sized exactly, and
// each offset plus array size equals that size.
template <std::size_t N>
void CopyTo(std::array<std::uint8_t, N>& out, const std::vector<std::uint8_t>& bytes, std::size_t offset) {
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), N, out.begin());
}

// These deleters let unique_ptr free the OpenSSL objects on every return path.
struct KeyDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct ContextDeleter {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

// Keeps a signature that does not hold apart from a check OpenSSL could not run at all.
enum class Check { Holds, Fails, Error };

// One Ed25519 signature over `message`.
Check VerifyEd25519(const PublicKey& key, std::span<const std::uint8_t> signature,
                    std::span<const std::uint8_t> message) {
    // A key OpenSSL cannot build, like a missing context or a failed init, gives Error rather than
    // Fails.
    const std::unique_ptr<EVP_PKEY, KeyDeleter> publicKey(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.key.data(), key.key.size()));
    const std::unique_ptr<EVP_MD_CTX, ContextDeleter> context(EVP_MD_CTX_new());
    // Ed25519 is one-shot here: the init is given no digest, and the whole message goes to a
    // single EVP_DigestVerify.
    if (!publicKey || !context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, publicKey.get()) != 1)
        return Check::Error;
    const int result =
        EVP_DigestVerify(context.get(), signature.data(), signature.size(), message.data(), message.size());
    // 1 means the signature holds and 0 that it does not; any other value is an error.
    if (result == 1) return Check::Holds;
    // A signature that does not hold leaves its reason in OpenSSL's queue, for no one.
    ERR_clear_error();
    return result == 0 ? Check::Fails : Check::Error;
}

}  // namespace

std::variant<PublicKey, FormatError> ParsePublicKey(std::string_view text) {
    const std::vector<std::string_view> lines = Lines(text);
    if (std::optional<FormatError> error = CheckUntrustedComment(lines)) return *error;
    if (lines.size() < 2) return Error(2, "the key's line is missing");
    const std::optional<std::vector<std::uint8_t>> bytes = DecodeLine(lines[1], kPublicKeyLineBytes);
    if (!bytes) return Error(2, "the key's line is not base64 of 42 bytes");
    if (std::string_view(reinterpret_cast<const char*>(bytes->data()), kAlgorithmBytes) != kFileAlgorithm)
        return Error(2, "the key is not an Ed25519 key (its algorithm is not \"Ed\")");
    if (lines.size() > 2) return Error(3, "a public key file holds two lines");
    PublicKey key;
    CopyTo(key.keyId, *bytes, kKeyIdOffset);
    CopyTo(key.key, *bytes, kPayloadOffset);
    return key;
}

// Unlike a key, a signature accepts both algorithm tags and records which it carried, since Verify
// hashes the content only for "ED".
std::variant<Signature, FormatError> ParseSignature(std::string_view text) {
    const std::vector<std::string_view> lines = Lines(text);
    if (std::optional<FormatError> error = CheckUntrustedComment(lines)) return *error;
    if (lines.size() < 2) return Error(2, "the signature's line is missing");
    const std::optional<std::vector<std::uint8_t>> bytes = DecodeLine(lines[1], kSignatureLineBytes);
    if (!bytes) return Error(2, "the signature's line is not base64 of 74 bytes");
    Signature signature;
    const std::string_view algorithm(reinterpret_cast<const char*>(bytes->data()), kAlgorithmBytes);
    if (algorithm == kFileAlgorithm) {
        signature.signedOver = SignedOver::File;
    } else if (algorithm == kFileHashAlgorithm) {
        signature.signedOver = SignedOver::FileHash;
    } else {
        return Error(2, "the signature's algorithm is neither \"Ed\" nor \"ED\"");
    }
    CopyTo(signature.keyId, *bytes, kKeyIdOffset);
    CopyTo(signature.signature, *bytes, kPayloadOffset);

    // A missing third line and a third line without the prefix give the same error.
    if (lines.size() < 3 || !lines[2].starts_with(kTrustedPrefix))
        return Error(3, "the third line does not begin with \"trusted comment: \"");
    // Everything after the prefix is kept, tabs and non-ASCII bytes included; Lines has already
    // removed the line end.
    signature.trustedComment = lines[2].substr(kTrustedPrefix.size());
    if (signature.trustedComment.size() > kMaxTrustedComment)
        return Error(3, "the trusted comment is longer than 8192 bytes");
    if (lines.size() < 4) return Error(4, "the global signature's line is missing");
    // The global line holds only the 64 signature bytes, with no algorithm or key ID, so it is
    // copied from offset 0.
    const std::optional<std::vector<std::uint8_t>> global = DecodeLine(lines[3], kSignatureBytes);
    if (!global) return Error(4, "the global signature's line is not base64 of 64 bytes");
    CopyTo(signature.globalSignature, *global, 0);
    if (lines.size() > 4) return Error(5, "a signature file holds four lines");
    return signature;
}

// Walks the bytes from last to first, high nibble first, so {0x01, 0, 0, 0, 0, 0, 0, 0x0a} becomes
// "0A00000000000001", always 16 characters.
std::string KeyIdText(const KeyId& keyId) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (auto byte = keyId.rbegin(); byte != keyId.rend(); ++byte) {
        text += kDigits[*byte >> 4];
        text += kDigits[*byte & 0xF];
    }
    return text;
}

Verdict Verify(const PublicKey& key, const Signature& signature, std::span<const std::uint8_t> content) {
    // On a key ID mismatch this returns before any OpenSSL call, so OtherKey says nothing about
    // the content.
    if (signature.keyId != key.keyId) return Verdict::OtherKey;

    std::array<std::uint8_t, kBlake2b512Bytes> hash{};
    std::span<const std::uint8_t> signedBytes = content;
    // For "ED" the content is hashed to 64 bytes and the Ed25519 signature covers those; a digest
    // of any other size counts as CannotVerify.
    if (signature.signedOver == SignedOver::FileHash) {
        unsigned int hashSize = 0;
        if (EVP_Digest(content.data(), content.size(), hash.data(), &hashSize, EVP_blake2b512(), nullptr) != 1 ||
            hashSize != hash.size())
            return Verdict::CannotVerify;
        // `signedBytes` now views `hash`, which lives to the end of the function.
        signedBytes = hash;
    }
    switch (VerifyEd25519(key, signature.signature, signedBytes)) {
        case Check::Holds: break;
        case Check::Fails: return Verdict::ContentNotSigned;
        case Check::Error: return Verdict::CannotVerify;
    }

    // The global signature covers the signature and the trusted comment together.
    std::vector<std::uint8_t> global(signature.signature.begin(), signature.signature.end());
    global.insert(global.end(), signature.trustedComment.begin(), signature.trustedComment.end());
    switch (VerifyEd25519(key, signature.globalSignature, global)) {
        case Check::Holds: return Verdict::Valid;
        case Check::Fails: return Verdict::TrustedCommentNotSigned;
        case Check::Error: return Verdict::CannotVerify;
    }
    // Reached only if VerifyEd25519 returns a value the switch does not list.
    return Verdict::CannotVerify;
}

// For example, take keys with IDs X, Y, Y and a signature naming Y. If the first Y gives
// ContentNotSigned and the second Valid, the result is Valid; if neither verifies, it is
// ContentNotSigned. An empty list gives OtherKey.
Verdict VerifyWithAnyKey(std::span<const PublicKey> keys, const Signature& signature,
                         std::span<const std::uint8_t> content) {
    Verdict verdict = Verdict::OtherKey;
    for (const PublicKey& key : keys) {
        const Verdict ofKey = Verify(key, signature, content);
        if (ofKey == Verdict::Valid) return Verdict::Valid;
        // Only the first verdict other than OtherKey is kept; later failures do not overwrite it.
        if (verdict == Verdict::OtherKey) verdict = ofKey;
    }
    return verdict;
}

}  // namespace minisign
