// The cost of checking a package's signature: a prehashed minisign signature
// over 64 MiB, next to OpenSSL's BLAKE2b-512 over the same bytes alone, in one
// run. The check hashes the bytes once and then verifies two Ed25519 signatures
// over 64 and 64 + comment bytes, so it should cost no more than the hash.
//
// The signature is made here with OpenSSL, in minisign's layout (the tests check
// that layout against Debian's minisign itself).
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>
#include <span>
#include <vector>

#include "package/minisign.h"

namespace {

constexpr std::size_t kPackageBytes = std::size_t{64} << 20;

struct KeyDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct ContextDeleter {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

std::array<std::uint8_t, 64> Blake2b512(std::span<const std::uint8_t> bytes) {
    std::array<std::uint8_t, 64> hash{};
    unsigned int size = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), hash.data(), &size, EVP_blake2b512(), nullptr) != 1) std::abort();
    return hash;
}

std::array<std::uint8_t, 64> SignEd25519(EVP_PKEY* key, std::span<const std::uint8_t> message) {
    std::array<std::uint8_t, 64> signature{};
    std::size_t size = signature.size();
    const std::unique_ptr<EVP_MD_CTX, ContextDeleter> context(EVP_MD_CTX_new());
    if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key) != 1 ||
        EVP_DigestSign(context.get(), signature.data(), &size, message.data(), message.size()) != 1)
        std::abort();
    return signature;
}

// The package, its key and its signature, made once.
struct Signed {
    std::vector<std::uint8_t> package;
    minisign::PublicKey key;
    minisign::Signature signature;
};

const Signed& Data() {
    static const Signed data = [] {
        Signed made;
        made.package.resize(kPackageBytes);
        std::mt19937_64 random(1);
        for (std::uint8_t& byte : made.package) byte = static_cast<std::uint8_t>(random());

        EVP_PKEY* raw = nullptr;
        const std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> generator(
            EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr), EVP_PKEY_CTX_free);
        if (!generator || EVP_PKEY_keygen_init(generator.get()) != 1 || EVP_PKEY_keygen(generator.get(), &raw) != 1)
            std::abort();
        const std::unique_ptr<EVP_PKEY, KeyDeleter> key(raw);
        std::size_t keySize = made.key.key.size();
        if (EVP_PKEY_get_raw_public_key(key.get(), made.key.key.data(), &keySize) != 1) std::abort();
        made.key.keyId = {1, 2, 3, 4, 5, 6, 7, 8};

        made.signature.signedOver = minisign::SignedOver::FileHash;
        made.signature.keyId = made.key.keyId;
        made.signature.signature = SignEd25519(key.get(), Blake2b512(made.package));
        made.signature.trustedComment = "timestamp:1797151275\tfile:update.vfw\thashed";
        std::vector<std::uint8_t> global(made.signature.signature.begin(), made.signature.signature.end());
        global.insert(global.end(), made.signature.trustedComment.begin(), made.signature.trustedComment.end());
        made.signature.globalSignature = SignEd25519(key.get(), global);
        return made;
    }();
    return data;
}

void BM_VerifyPrehashedSignature(benchmark::State& state) {
    const Signed& data = Data();
    for (auto _ : state) {
        const minisign::Verdict verdict = minisign::Verify(data.key, data.signature, data.package);
        if (verdict != minisign::Verdict::Valid) state.SkipWithError("the signature did not verify");
        benchmark::DoNotOptimize(verdict);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPackageBytes));
}
BENCHMARK(BM_VerifyPrehashedSignature)->Unit(benchmark::kMillisecond);

void BM_OpenSslBlake2b512Alone(benchmark::State& state) {
    const Signed& data = Data();
    for (auto _ : state) benchmark::DoNotOptimize(Blake2b512(data.package));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPackageBytes));
}
BENCHMARK(BM_OpenSslBlake2b512Alone)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
