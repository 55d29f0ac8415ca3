// Whether a package may be written, for each kind of signature under each
// policy, with keys and signatures made by Debian's minisign.
#include "app/package_trust.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "package/minisign_testing.h"
#include "app/package_sha256.h"
#include "common/temp_dir_testing.h"

namespace {

constexpr SignatureRequirement kOptional = SignatureRequirement::Optional;
constexpr SignatureRequirement kRequired = SignatureRequirement::Required;

// Built with an explicit length of 23 so that the NUL after "VFW" is kept: 3 bytes of "VFW", 1 NUL
// and 19 of "QC27 firmware 1.03\n"; a plain literal would end at the NUL.
const std::string kPackage("VFW\0QC27 firmware 1.03\n", 23);
const std::string kPackageSum = "ce6a3546988534d6c66732f13736eca0c5a8572b5915db545269fda124ce06ff";
// The package with one byte changed after signing: "1.04".
const std::string kChangedPackage("VFW\0QC27 firmware 1.04\n", 23);
const std::string kChangedPackageSum = "d25d3a8fae68181367936f9a986e515f36eee1f9a12e83ceaed2b369a22d79cb";
// Approved beside the package's own, so that the sum is looked for in the whole list.
const std::string kOtherSum = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
// Given to minisign with -t when signing, and expected back in trustedComment only when the state
// is Trusted.
const std::string kTrustedComment = "QC27 firmware 1.03 from the maker";

// Binary mode, so the signature file and key files come back byte for byte.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A view over the string's own storage with no copy, valid only while that string lives unchanged.
std::span<const std::uint8_t> Bytes(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

void ReplaceLine(std::string& text, int line, const std::string& replacement) {
    std::size_t start = 0;
    for (int i = 0; i < line; ++i) start = text.find('\n', start) + 1;
    text.replace(start, text.find('\n', start) - start, replacement);
}

TEST(PackageSha256Test, IsSha256sumsText) {
    // The sum of the empty input is kOtherSum, so the extra approved sum can never be kPackage's.
    EXPECT_EQ(PackageSha256(Bytes("")), kOtherSum);
    EXPECT_EQ(PackageSha256(Bytes("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(PackageSha256(Bytes(kPackage)), kPackageSum);
}

enum class Signer { None, TrustedKey, OtherKey };
enum class Change { None, Package, TrustedComment, SignatureFile };

// tellUser defaults to false; only the optional Unsigned and UntrustedKey outcomes set it to true.
struct Outcome {
    TrustReason reason;
    bool goOn;
    bool tellUser = false;
};

// A case has one SignatureState under both policies, and an Outcome for each policy.
struct TrustCase {
    const char* name;
    Signer signer;
    Change change;
    bool sumApproved;
    SignatureState state;
    Outcome optional, required;
};

// Every case with a trusted key's signature that no longer holds is refused under both policies,
// even when its sum is approved. An approved sum lets an unsigned package, or one signed by an
// untrusted key, go on under both policies without telling the user.
const TrustCase kTrustCases[] = {
    {"Trusted", Signer::TrustedKey, Change::None, false, SignatureState::Trusted,
     {TrustReason::SignedByTrustedKey, true}, {TrustReason::SignedByTrustedKey, true}},
    {"Unsigned", Signer::None, Change::None, false, SignatureState::Unsigned,
     {TrustReason::UnsignedAllowed, true, true}, {TrustReason::UnsignedRefused, false}},
    {"UntrustedKey", Signer::OtherKey, Change::None, false, SignatureState::UntrustedKey,
     {TrustReason::UntrustedKeyAllowed, true, true}, {TrustReason::UntrustedKeyRefused, false}},
    {"ChangedPackage", Signer::TrustedKey, Change::Package, false, SignatureState::Invalid,
     {TrustReason::PackageChanged, false}, {TrustReason::PackageChanged, false}},
    {"ChangedTrustedComment", Signer::TrustedKey, Change::TrustedComment, false, SignatureState::Invalid,
     {TrustReason::TrustedCommentChanged, false}, {TrustReason::TrustedCommentChanged, false}},
    {"DamagedSignatureFile", Signer::TrustedKey, Change::SignatureFile, false, SignatureState::Invalid,
     {TrustReason::SignatureFileDamaged, false}, {TrustReason::SignatureFileDamaged, false}},
    {"UnsignedButApproved", Signer::None, Change::None, true, SignatureState::Unsigned,
     {TrustReason::UnsignedApproved, true}, {TrustReason::UnsignedApproved, true}},
    {"UntrustedKeyButApproved", Signer::OtherKey, Change::None, true, SignatureState::UntrustedKey,
     {TrustReason::UntrustedKeyApproved, true}, {TrustReason::UntrustedKeyApproved, true}},
    {"ChangedPackageButApproved", Signer::TrustedKey, Change::Package, true, SignatureState::Invalid,
     {TrustReason::PackageChanged, false}, {TrustReason::PackageChanged, false}},
    {"DamagedSignatureFileButApproved", Signer::TrustedKey, Change::SignatureFile, true, SignatureState::Invalid,
     {TrustReason::SignatureFileDamaged, false}, {TrustReason::SignatureFileDamaged, false}},
};

// Lets gtest print a failing case by its name rather than by its bytes.
void PrintTo(const TrustCase& c, std::ostream* out) { *out << c.name; }

// Keys made by minisign once for the suite: the trusted key, a second trusted
// one that signs nothing, and a key not trusted here.
class PackageTrustTest : public ::testing::TestWithParam<std::tuple<TrustCase, SignatureRequirement>> {
protected:
    // Stops each test at once when no keys exist, before Key's std::get throws.
    void SetUp() override { ASSERT_TRUE(Keys().Made()) << "minisign (Debian's package minisign) made no keys"; }
    static const MinisignKeys& Keys() {
        // A function-local static: the keys are made on first use and shared by every test in the
        // suite.
        static const MinisignKeys keys{"trusted", "second", "other"};
        return keys;
    }
    static minisign::PublicKey Key(const std::string& name) {
        // std::get throws, failing the test, when ParsePublicKey gives something other than a
        // PublicKey.
        return std::get<minisign::PublicKey>(minisign::ParsePublicKey(ReadFile(Keys().PublicKeyFile(name))));
    }
    // "second" signs nothing and comes first, so the signing key is not the first one in the list.
    static std::vector<minisign::PublicKey> TrustedKeys() { return {Key("second"), Key("trusted")}; }

    // The signature file minisign writes for kPackage with key `name`.
    std::string SignatureBy(const std::string& name) {
        // Always signs kPackage, even in cases that then pass kChangedPackage, so the signature no
        // longer matches the bytes.
        const std::string package = files_.File("package.vfw");
        std::ofstream(package, std::ios::binary) << kPackage;
        EXPECT_EQ(RunMinisign({"-S", "-s", Keys().SecretKeyFile(name), "-m", package, "-x", package + ".minisig", "-t",
                               kTrustedComment}),
                  0);
        return ReadFile(package + ".minisig");
    }

    TempDir files_;
};

// Ten cases under two requirements give 20 tests, each named like "Trusted_Optional".
INSTANTIATE_TEST_SUITE_P(Cases, PackageTrustTest,
                         ::testing::Combine(::testing::ValuesIn(kTrustCases), ::testing::Values(kOptional, kRequired)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) == kOptional ? "_Optional" : "_Required");
                         });

TEST_P(PackageTrustTest, GoesOnOrRefusesAsThePolicySays) {
    const auto& [c, requirement] = GetParam();
    std::optional<std::string> signature;
    // Every Change that edits *signature uses Signer::TrustedKey, so the optional holds a value
    // when it is dereferenced below.
    if (c.signer != Signer::None) signature = SignatureBy(c.signer == Signer::TrustedKey ? "trusted" : "other");
    std::string package = kPackage;
    switch (c.change) {
        case Change::None: break;
        case Change::Package: package = kChangedPackage; break;
        case Change::TrustedComment:
            ReplaceLine(*signature, 2, "trusted comment: QC27 firmware 9.99 from the maker");
            break;
        case Change::SignatureFile: ReplaceLine(*signature, 3, "not a global signature"); break;
    }
    // The sum is taken of the bytes passed in: in the Change::Package case, that means the changed
    // package.
    const std::string sum = c.change == Change::Package ? kChangedPackageSum : kPackageSum;
    SignaturePolicy policy{requirement, {}};
    // kOtherSum comes first, so the package's sum is found only by looking past the first entry.
    if (c.sumApproved) policy.approvedSha256 = {kOtherSum, sum};

    const PackageTrust trust = DecidePackageTrust(policy, TrustedKeys(), Bytes(package), signature);

    const Outcome& expected = requirement == kOptional ? c.optional : c.required;
    EXPECT_EQ(trust.state, c.state);
    EXPECT_EQ(trust.reason, expected.reason);
    EXPECT_EQ(trust.goOn, expected.goOn);
    EXPECT_EQ(trust.tellUser, expected.tellUser);
    EXPECT_EQ(trust.sha256, sum);
    // A key ID is expected whenever the signature file parses, even for untrusted keys or a
    // changed package or comment; a damaged global signature line leaves no readable signature, so
    // no key ID.
    const bool keyNamed = c.signer != Signer::None && c.change != Change::SignatureFile;
    EXPECT_EQ(trust.keyId,
              keyNamed ? minisign::KeyIdText(Key(c.signer == Signer::TrustedKey ? "trusted" : "other").keyId) : "");
    EXPECT_EQ(trust.trustedComment, c.state == SignatureState::Trusted ? kTrustedComment : "");
    if (c.change == Change::SignatureFile) {
        ASSERT_TRUE(trust.signatureError.has_value());
        EXPECT_EQ(trust.signatureError->line, 4) << trust.signatureError->reason;
    } else {
        EXPECT_FALSE(trust.signatureError.has_value());
    }
}

// A key file that claims the trusted key's ID with other key bytes, as a
// second file in keys.d might: the real key still verifies, the false one alone does not.
TEST_F(PackageTrustTest, AKeyClaimingATrustedKeysIdDoesNotHideNorReplaceIt) {
    const std::string signature = SignatureBy("trusted");
    minisign::PublicKey claiming = Key("other");
    // Another key's bytes under the trusted key's ID.
    claiming.keyId = Key("trusted").keyId;
    const SignaturePolicy policy{kRequired, {}};

    const std::vector<minisign::PublicKey> both{claiming, Key("trusted")};
    // The claiming key comes first with the same ID, yet the result is still SignedByTrustedKey.
    EXPECT_EQ(DecidePackageTrust(policy, both, Bytes(kPackage), signature).reason, TrustReason::SignedByTrustedKey);

    const std::vector<minisign::PublicKey> claimingOnly{claiming};
    // With only the claiming key, the ID matches a trusted key, so the check runs and fails. The
    // result is Invalid and PackageChanged, not UntrustedKey.
    const PackageTrust trust = DecidePackageTrust(policy, claimingOnly, Bytes(kPackage), signature);
    EXPECT_EQ(trust.state, SignatureState::Invalid);
    EXPECT_EQ(trust.reason, TrustReason::PackageChanged);
    EXPECT_FALSE(trust.goOn);
}

}  // namespace
