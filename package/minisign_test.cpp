// Signatures made by Debian's minisign verify here, and what minisign itself
// refuses (one byte changed in the file, the signature, the trusted comment or
// the key; another key) is refused here too, each for its own reason.
#include "package/minisign.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/temp_dir_testing.h"
#include "package/minisign_testing.h"

namespace {

using namespace minisign;

// Read in binary mode, so '\r' and zero bytes reach the parsers unchanged.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Truncates, so a shorter rewrite leaves no old bytes behind.
void WriteFile(const std::string& path, std::string_view bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The span views the string's storage; a temporary passed in lives until the end of the full
// expression, which covers the Verify call it feeds.
std::span<const std::uint8_t> Bytes(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Records a parse error as a test failure without stopping, and returns a default-constructed
// value so the test can go on.
template <typename T>
T Parsed(const std::variant<T, FormatError>& parsed) {
    if (const FormatError* error = std::get_if<FormatError>(&parsed))
        ADD_FAILURE() << "line " << error->line << ": " << error->reason;
    return std::holds_alternative<T>(parsed) ? std::get<T>(parsed) : T{};
}

class MinisignTest : public ::testing::Test {
protected:
    // Every test in this fixture needs the two key pairs, so a failure to make them stops each
    // test at once.
    void SetUp() override { ASSERT_TRUE(Keys().Made()) << "minisign (Debian's package minisign) made no keys"; }
    // Making a key pair takes a while: the process's tests share two.
    static const MinisignKeys& Keys() {
        // A function-local static, made once on first use and shared by every test in the process.
        static const MinisignKeys keys{"a", "b"};
        return keys;
    }
    static std::string Key(const std::string& name) { return Keys().PublicKeyFile(name); }
    static std::string SecretKey(const std::string& name) { return Keys().SecretKeyFile(name); }

    // Signs `content` with key `name` as `package.vfw`, with minisign's options `options`.
    void Sign(const std::string& content, const std::vector<std::string>& options, const std::string& name = "a") {
        WriteFile(Package(), content);
        // Secret key, message and signature file are passed explicitly, and the case's options
        // (-l, -t) are appended after them.
        std::vector<std::string> arguments{"-S", "-s", SecretKey(name), "-m", Package(), "-x", SignatureFile()};
        arguments.insert(arguments.end(), options.begin(), options.end());
        ASSERT_EQ(RunMinisign(arguments), 0);
    }
    std::string Package() const { return files_.File("package.vfw"); }
    std::string SignatureFile() const { return files_.File("package.vfw.minisig"); }
    // What minisign itself says: 0 when the package verifies with key `name`.
    int MinisignVerifies(const std::string& name = "a") {
        return RunMinisign({"-V", "-p", Key(name), "-m", Package(), "-x", SignatureFile()});
    }
    // Parses the same three files minisign would read, so both verdicts concern identical bytes.
    Verdict OurVerdict(const std::string& name = "a") {
        const PublicKey key = Parsed(ParsePublicKey(ReadFile(Key(name))));
        const Signature signature = Parsed(ParseSignature(ReadFile(SignatureFile())));
        return Verify(key, signature, Bytes(ReadFile(Package())));
    }

    TempDir files_;
};

struct SigningCase {
    const char* name;
    std::vector<std::string> options;
    SignedOver signedOver;
    std::string trustedComment;  // "" for minisign's own, which begins "timestamp:"
};

// The four combinations of -l and -t. The tab and the non-ASCII comment show that the trusted
// comment is kept byte for byte.
const SigningCase kSigningCases[] = {
    {"FileHashWithOwnComment", {}, SignedOver::FileHash, ""},
    {"FileHashWithTrustedComment", {"-t", "QC27 firmware 1.03\tfrom the maker"}, SignedOver::FileHash,
     "QC27 firmware 1.03\tfrom the maker"},
    {"WholeFileWithOwnComment", {"-l"}, SignedOver::File, ""},
    {"WholeFileWithTrustedComment", {"-l", "-t", "ファームウェア 1.03"}, SignedOver::File, "ファームウェア 1.03"},
};

void PrintTo(const SigningCase& c, std::ostream* out) { *out << c.name; }

class SignedByMinisignTest : public MinisignTest, public ::testing::WithParamInterface<SigningCase> {};
INSTANTIATE_TEST_SUITE_P(Cases, SignedByMinisignTest, ::testing::ValuesIn(kSigningCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(SignedByMinisignTest, VerifiesWithTheKeyThatSignedIt) {
    const SigningCase& c = GetParam();
    // The length 14 covers the 13 escaped bytes plus the literal's closing zero, so the package
    // holds zero bytes and 0xff; the 100000 further bytes make it large.
    Sign(std::string("VFW\0package\xff\x00", 14) + std::string(100000, '\x5a'), c.options);
    ASSERT_EQ(MinisignVerifies(), 0);
    EXPECT_EQ(OurVerdict(), Verdict::Valid);

    const Signature signature = Parsed(ParseSignature(ReadFile(SignatureFile())));
    EXPECT_EQ(signature.signedOver, c.signedOver);
    if (c.trustedComment.empty()) {
        EXPECT_TRUE(signature.trustedComment.starts_with("timestamp:")) << signature.trustedComment;
    } else {
        EXPECT_EQ(signature.trustedComment, c.trustedComment);
    }
    // The key ID as minisign names the key in its file, where it leaves out leading
    // zeros (one key in sixteen has one); ours always has its 16 digits.
    const PublicKey key = Parsed(ParsePublicKey(ReadFile(Key("a"))));
    const std::string id = KeyIdText(key.keyId);
    EXPECT_EQ(id.size(), 16u);
    // The leading zeros are stripped, keeping at least one digit: "0A00000000000001" becomes
    // "A00000000000001", and an all-zero ID would become "0".
    EXPECT_EQ(ReadFile(Key("a")).substr(0, ReadFile(Key("a")).find('\n')),
              "untrusted comment: minisign public key " + id.substr(std::min(id.find_first_not_of('0'), id.size() - 1)));
    EXPECT_EQ(signature.keyId, key.keyId);
}

// Each change, made to the files minisign wrote; minisign must refuse it too.
struct Change {
    const char* name;
    void (*apply)(std::string& package, std::string& signatureFile, std::string& key);
    Verdict verdict;
};

// Flips the low bit of the byte that the base64 character at `at` of `line` encodes part of.
void FlipBase64(std::string& text, int line, std::size_t at) {
    std::size_t start = 0;
    for (int i = 0; i < line; ++i) start = text.find('\n', start) + 1;
    char& c = text[start + at];
    c = c == 'A' ? 'B' : 'A';
}

// Replaces the text of line `line` (from 0) up to its '\n', keeping the newline.
void ReplaceLine(std::string& text, int line, const std::string& replacement) {
    std::size_t start = 0;
    for (int i = 0; i < line; ++i) start = text.find('\n', start) + 1;
    text.replace(start, text.find('\n', start) - start, replacement);
}

// Each change is paired with the verdict Verify must give for it, beside minisign's own refusal.
const Change kChanges[] = {
    {"OneByteOfThePackage", [](std::string& package, std::string&, std::string&) { package[5] ^= 0x01; },
     Verdict::ContentNotSigned},
    {"ALastByteAdded", [](std::string& package, std::string&, std::string&) { package += '\0'; },
     Verdict::ContentNotSigned},
    // Characters 16 on of the signature's line encode the signature itself.
    {"TheSignature", [](std::string&, std::string& signature, std::string&) { FlipBase64(signature, 1, 30); },
     Verdict::ContentNotSigned},
    {"TheTrustedComment",
     [](std::string&, std::string& signature, std::string&) {
         ReplaceLine(signature, 2, "trusted comment: timestamp:0\tfile:other.vfw");
     },
     Verdict::TrustedCommentNotSigned},
    {"TheGlobalSignature", [](std::string&, std::string& signature, std::string&) { FlipBase64(signature, 3, 10); },
     Verdict::TrustedCommentNotSigned},
    // The key's ID kept, its key bytes changed: the key is another one that claims the ID.
    {"TheKey", [](std::string&, std::string&, std::string& key) { FlipBase64(key, 1, 30); },
     Verdict::ContentNotSigned},
};

struct ChangeCase {
    SigningCase signing;
    Change change;
};

// Crosses the hash-signed and the file-signed case (both with minisign's own comment) with every
// change: 2 × 6 = 12 cases.
std::vector<ChangeCase> ChangeCases() {
    std::vector<ChangeCase> cases;
    for (const SigningCase& signing : {kSigningCases[0], kSigningCases[2]})
        for (const Change& change : kChanges) cases.push_back({signing, change});
    return cases;
}

void PrintTo(const ChangeCase& c, std::ostream* out) { *out << c.signing.name << "_" << c.change.name; }

class ChangedAfterSigningTest : public MinisignTest, public ::testing::WithParamInterface<ChangeCase> {};
INSTANTIATE_TEST_SUITE_P(Cases, ChangedAfterSigningTest, ::testing::ValuesIn(ChangeCases()), [](const auto& info) {
    return std::string(info.param.signing.name) + "_" + info.param.change.name;
});

TEST_P(ChangedAfterSigningTest, IsRefusedAsMinisignRefusesIt) {
    Sign("firmware bytes, signed", GetParam().signing.options);
    std::string package = ReadFile(Package()), signature = ReadFile(SignatureFile()), key = ReadFile(Key("a"));
    GetParam().change.apply(package, signature, key);
    WriteFile(Package(), package);
    WriteFile(SignatureFile(), signature);
    // The changed key goes into its own directory, so the key pair shared through Keys() stays
    // intact for the other tests.
    TempDir changedKey;
    const std::string keyFile = changedKey.File("changed.pub");
    WriteFile(keyFile, key);

    // minisign must refuse every change, so each expected verdict concerns a file minisign itself
    // does not accept.
    EXPECT_NE(RunMinisign({"-V", "-p", keyFile, "-m", Package(), "-x", SignatureFile()}), 0);
    const PublicKey parsedKey = Parsed(ParsePublicKey(key));
    const Signature parsedSignature = Parsed(ParseSignature(signature));
    EXPECT_EQ(Verify(parsedKey, parsedSignature, Bytes(package)), GetParam().change.verdict);
}

TEST_F(MinisignTest, ASignatureByAnotherKeyNamesThatKeyAndIsNotChecked) {
    Sign("firmware bytes", {}, "b");
    EXPECT_NE(MinisignVerifies("a"), 0);
    // With key "a" nothing is checked, because the key IDs differ; the same files then verify with
    // "b".
    EXPECT_EQ(OurVerdict("a"), Verdict::OtherKey);
    EXPECT_EQ(OurVerdict("b"), Verdict::Valid);
}

TEST_F(MinisignTest, AnEmptyPackageIsSignedAndVerifiedLikeAnyOther) {
    // Even zero bytes of content yield a signature that both minisign and Verify accept.
    Sign("", {});
    ASSERT_EQ(MinisignVerifies(), 0);
    EXPECT_EQ(OurVerdict(), Verdict::Valid);
}

TEST(KeyIdTextTest, IsTheBytesInReverseInUpperCaseHex) {
    // The test's bytes reversed and printed as upper-case hex.
    EXPECT_EQ(KeyIdText({0x1f, 0x5f, 0x63, 0xfa, 0x22, 0xee, 0xe6, 0xed}), "EDE6EE22FA635F1F");
    // Always 16 digits, leading zeros kept: the JSON's keyId has a fixed width.
    EXPECT_EQ(KeyIdText({0x01, 0, 0, 0, 0, 0, 0, 0x0a}), "0A00000000000001");
}

// --- files that are not what they claim --------------------------------------------

// A key and a signature minisign made (by key EDE6EE22FA635F1F, over "hello\n").
constexpr const char* kKeyLine = "RWQfX2P6Iu7m7VEyBdVFHPk+eL9X4l0IfP3ChG7/ND3P9Sku2zt0WwmE";
constexpr const char* kSignatureLine =
    "RUQfX2P6Iu7m7YdyyKxD6FcfaXtXOfdMsyBN6pfB5XALG91l11QmL5p4B4OziPJrjqC/yDkle6YrTqd88Wa/8nCd6uPdwPqJvwo=";
constexpr const char* kGlobalLine =
    "L+ozDJ+rjYq4CgzAmkXZrPAb+/v/tjODMO9hclGY/3KFqKoJ1lS+YoTkpaFUi1tHzEog6NtKgituWITBv7NuAQ==";

// Both builders end each line with "\n"; the tests below change the line ends themselves.
std::string KeyFile(const std::string& line = kKeyLine) {
    return "untrusted comment: minisign public key EDE6EE22FA635F1F\n" + line + "\n";
}
std::string SignatureText(const std::string& signatureLine = kSignatureLine,
                          const std::string& trusted = "trusted comment: my comment",
                          const std::string& global = kGlobalLine) {
    return "untrusted comment: signature from minisign secret key\n" + signatureLine + "\n" + trusted + "\n" +
           global + "\n";
}

TEST(MinisignFileTest, TheFilesAsMinisignWroteThemVerify) {
    const PublicKey key = Parsed(ParsePublicKey(KeyFile()));
    const Signature signature = Parsed(ParseSignature(SignatureText()));
    EXPECT_EQ(KeyIdText(key.keyId), "EDE6EE22FA635F1F");
    EXPECT_EQ(Verify(key, signature, Bytes("hello\n")), Verdict::Valid);
    EXPECT_EQ(Verify(key, signature, Bytes("hello!")), Verdict::ContentNotSigned);
}

TEST(MinisignFileTest, LinesEndedWithCarriageReturnsAndNoLastLineEndAreRead) {
    std::string key = KeyFile(), signature = SignatureText();
    for (std::string* text : {&key, &signature}) {
        // Each '\r' goes in before a '\n', which then sits at at + 1, so the search resumes at at
        // + 2, past it.
        for (std::size_t at = text->find('\n'); at != std::string::npos; at = text->find('\n', at + 2))
            text->insert(at, "\r");
    }
    // Dropping the last "\r\n" leaves the global signature line without an end, which Lines still
    // counts.
    signature.resize(signature.size() - 2);
    EXPECT_EQ(Verify(Parsed(ParsePublicKey(key)), Parsed(ParseSignature(signature)), Bytes("hello\n")),
              Verdict::Valid);
}

struct BadFile {
    const char* name;
    std::string text;
    int line;
    const char* reason;  // a part of the reason given
};

// Bad base64 and a wrong byte count share one reason, so the short line expects "base64 of 42
// bytes" whatever it decodes to.
const BadFile kBadKeys[] = {
    {"Empty", "", 1, "empty"},
    {"NoComment", std::string(kKeyLine) + "\n", 1, "untrusted comment"},
    {"NoKeyLine", "untrusted comment: a key\n", 2, "missing"},
    {"NotBase64", KeyFile("RWQfX2P6Iu7m7VEyBdVFHPk+eL9X4l0IfP3ChG7/ND3P9Sku2zt0Ww!E"), 2, "base64 of 42 bytes"},
    {"OneByteShort", KeyFile("RWQfX2P6Iu7m7VEyBdVFHPk+eL9X4l0IfP3ChG7/ND3P9Sku2zt0Ww=="), 2, "base64 of 42 bytes"},
    {"SpaceInside", KeyFile("RWQfX2P6Iu7m7VEyBdVFHPk+eL9X4l0I fP3ChG7/ND3P9Sku2zt0WwmE"), 2, "base64"},
    {"SignatureInsteadOfKey", SignatureText(), 2, "42 bytes"},
    {"NotEd25519", KeyFile("WFgfX2P6Iu7m7VEyBdVFHPk+eL9X4l0IfP3ChG7/ND3P9Sku2zt0WwmE"), 2, "\"Ed\""},
    {"ALineMore", KeyFile() + "RWQ\n", 3, "two lines"},
};

const BadFile kBadSignatures[] = {
    {"Empty", "\n\n", 1, "empty"},
    {"NoComment", std::string(kSignatureLine) + "\n", 1, "untrusted comment"},
    {"KeyInsteadOfSignature", KeyFile(), 2, "74 bytes"},
    {"UnknownAlgorithm",
     SignatureText("RUFfX2P6Iu7m7YdyyKxD6FcfaXtXOfdMsyBN6pfB5XALG91l11QmL5p4B4OziPJrjqC/yDkle6YrTqd88Wa/8nCd6uPdwPqJvwo="),
     2, "neither"},
    // The same bytes but for bits after the last one, which base64 spells one way only.
    {"LooseLastBits",
     SignatureText("RUQfX2P6Iu7m7YdyyKxD6FcfaXtXOfdMsyBN6pfB5XALG91l11QmL5p4B4OziPJrjqC/yDkle6YrTqd88Wa/8nCd6uPdwPqJvwr="),
     2, "base64"},
    {"NoTrustedComment",
     "untrusted comment: x\n" + std::string(kSignatureLine) + "\n" + std::string(kGlobalLine) + "\n", 3,
     "trusted comment"},
    {"NoGlobalSignature",
     "untrusted comment: x\n" + std::string(kSignatureLine) + "\ntrusted comment: t\n", 4, "missing"},
    {"GlobalSignatureTooShort", SignatureText(kSignatureLine, "trusted comment: my comment", "AAAA"), 4, "64 bytes"},
    {"TrustedCommentTooLong", SignatureText(kSignatureLine, "trusted comment: " + std::string(8193, 'x')), 3,
     "8192"},
    {"ALineMore", SignatureText() + "trusted comment: another\n", 5, "four lines"},
};

void PrintTo(const BadFile& file, std::ostream* out) { *out << file.name; }

template <typename T>
void ExpectRefused(const std::variant<T, FormatError>& parsed, const BadFile& file) {
    // ASSERT_NE in a void helper returns from the helper only; the caller's test then ends with
    // this failure recorded.
    const FormatError* error = std::get_if<FormatError>(&parsed);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->line, file.line) << error->reason;
    EXPECT_NE(error->reason.find(file.reason), std::string::npos) << error->reason;
}

class BadKeyFileTest : public ::testing::TestWithParam<BadFile> {};
INSTANTIATE_TEST_SUITE_P(Cases, BadKeyFileTest, ::testing::ValuesIn(kBadKeys),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(BadKeyFileTest, IsRefusedWithTheLineThatSaysWhy) { ExpectRefused(ParsePublicKey(GetParam().text), GetParam()); }

class BadSignatureFileTest : public ::testing::TestWithParam<BadFile> {};
INSTANTIATE_TEST_SUITE_P(Cases, BadSignatureFileTest, ::testing::ValuesIn(kBadSignatures),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(BadSignatureFileTest, IsRefusedWithTheLineThatSaysWhy) {
    ExpectRefused(ParseSignature(GetParam().text), GetParam());
}

}  // namespace
