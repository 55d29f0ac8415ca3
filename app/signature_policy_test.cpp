// The policy file: what it says is read exactly, and anything in doubt refuses
// the file with its line, so that no typo turns `required` into `optional`.
#include "app/signature_policy.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "app/config_dirs.h"
#include "common/temp_dir_testing.h"

namespace {

// Short names for the two requirements keep the case table readable.
constexpr SignatureRequirement kOptional = SignatureRequirement::Optional;
constexpr SignatureRequirement kRequired = SignatureRequirement::Required;

// Two well-formed lower-case sums that the cases share; all they need to be is 64 hex digits.
const std::string kSumA = "ce6a3546988534d6c66732f13736eca0c5a8572b5915db545269fda124ce06ff";
const std::string kSumB = "d25d3a8fae68181367936f9a986e515f36eee1f9a12e83ceaed2b369a22d79cb";

// Upper-cases a sum so a case can check that the parser stores it lower-case.
std::string Upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// A refused file: the line named (0 for the whole file) and a part of the reason.
struct Refusal {
    // 0 expects the "path: " prefix of a whole-file fault; any other number expects "path line N:
    // ".
    int line;
    std::string reason;
};

// What stands at policy.conf's place.
enum class Placed { File, Nothing, Directory, Fifo };

// One parameter of PolicyFileTest: what to place at policy.conf, and the policy or refusal
// ReadSignaturePolicy must give for it.
struct PolicyCase {
    const char* name;
    std::string text;  // policy.conf's, when a file
    std::variant<SignaturePolicy, Refusal> expected;
    // A case that leaves this out writes `text` as a regular file.
    Placed placed = Placed::File;
};

// Each case expects a default policy (missing, empty or comment-only file), an exact policy, or a
// refusal with its line and a fragment of its reason; "Missing" and "Empty" share their text but
// differ in what is placed.
const PolicyCase kPolicyCases[] = {
    {"Missing", "", SignaturePolicy{kOptional, {}}, Placed::Nothing},
    {"Empty", "", SignaturePolicy{kOptional, {}}},
    {"CommentsOnly", "# signatures = required\n   \t# approved-sha256 = x\n\n", SignaturePolicy{kOptional, {}}},
    {"Required", "signatures = required\n", SignaturePolicy{kRequired, {}}},
    {"RequiredWithBlanksAndCrLf", "\t signatures=  required \r\n", SignaturePolicy{kRequired, {}}},
    {"Optional", "signatures = optional", SignaturePolicy{kOptional, {}}},
    {"TwoApprovedSums",
     "signatures = required\napproved-sha256 = " + kSumA + "\n# the 1.04 release\napproved-sha256 = " + kSumB + "\n",
     SignaturePolicy{kRequired, {kSumA, kSumB}}},
    {"UpperCaseSumStoredLowerCase", "approved-sha256 = " + Upper(kSumA), SignaturePolicy{kOptional, {kSumA}}},
    {"UnknownKey", "# strict\nsignature = required\n", Refusal{2, "unknown key \"signature\""}},
    {"KeyInAnotherCase", "Signatures = required\n", Refusal{1, "unknown key \"Signatures\""}},
    {"BadValue", "signatures = requried\n", Refusal{1, "\"requried\", neither \"optional\" nor \"required\""}},
    {"ValueWithAComment", "signatures = required # strict\n", Refusal{1, "\"required # strict\""}},
    {"EmptyValue", "signatures =\n", Refusal{1, "signatures is \"\""}},
    {"SignaturesTwice", "signatures = required\n\nsignatures = required\n",
     Refusal{3, "second time (first on line 1)"}},
    {"LineWithoutEquals", "signatures = required\napproved-sha256 " + kSumA + "\n", Refusal{2, "no \"=\""}},
    {"Sum63Digits", "approved-sha256 = " + kSumA.substr(1), Refusal{1, "not a SHA-256 sum of 64 hex digits"}},
    {"SumNotHex", "approved-sha256 = " + kSumA.substr(1) + "g", Refusal{1, "not a SHA-256 sum"}},
    {"SumWithBlankInside", "approved-sha256 = " + kSumA.substr(0, 32) + " " + kSumA.substr(32),
     Refusal{1, "not a SHA-256 sum"}},
    {"Unreadable", "", Refusal{0, "cannot be read: Is a directory"}, Placed::Directory},
    // Never waited on: no one may be writing it.
    {"Fifo", "", Refusal{0, "is not a regular file"}, Placed::Fifo},
};

// Lets gtest print a failing case by its name rather than by its bytes.
void PrintTo(const PolicyCase& c, std::ostream* out) { *out << c.name; }

class PolicyFileTest : public ::testing::TestWithParam<PolicyCase> {};
// The name generator makes each case's name part of the test's name.
INSTANTIATE_TEST_SUITE_P(Cases, PolicyFileTest, ::testing::ValuesIn(kPolicyCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(PolicyFileTest, IsReadOrRefusedWithItsLine) {
    const PolicyCase& c = GetParam();
    TempDir configDir;
    const std::string path = configDir.File("policy.conf");
    switch (c.placed) {
        // Binary mode keeps "\r\n" as written, so the CRLF case reaches the parser unchanged.
        case Placed::File: std::ofstream(path, std::ios::binary) << c.text; break;
        case Placed::Nothing: break;
        // A directory at the file's path makes the read fail with a fault other than ENOENT.
        case Placed::Directory: ASSERT_EQ(::mkdir(path.c_str(), 0755), 0); break;
        case Placed::Fifo: ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0); break;
    }

    const std::variant<SignaturePolicy, FileFault> read = ReadSignaturePolicy(configDir.Path());
    if (const SignaturePolicy* expected = std::get_if<SignaturePolicy>(&c.expected)) {
        const FileFault* fault = std::get_if<FileFault>(&read);
        // The message after << is built only when the assertion fails, that is, when fault is not
        // null.
        ASSERT_EQ(fault, nullptr) << fault->Text();
        EXPECT_EQ(std::get<SignaturePolicy>(read), *expected);
        return;
    }
    const Refusal& expected = std::get<Refusal>(c.expected);
    ASSERT_TRUE(std::holds_alternative<FileFault>(read));
    const std::string text = std::get<FileFault>(read).Text();
    // A refusal's text must start with the path and, for a refusal tied to a line, that line's
    // number.
    const std::string where = expected.line == 0 ? path + ": " : path + " line " + std::to_string(expected.line) + ": ";
    EXPECT_TRUE(text.starts_with(where)) << text;
    // The reason is matched as a fragment, so the wording around it may change.
    EXPECT_NE(text.find(expected.reason), std::string::npos) << text;
}

TEST(PolicyConfigDirTest, IsTheEnvironmentsWhenItNamesOne) {
    // An absent setting and an empty one both fall back to the built-in folder; any other text is
    // used as given.
    EXPECT_EQ(ConfigDir(std::nullopt), "/etc/quillon");
    EXPECT_EQ(ConfigDir(""), "/etc/quillon");
    EXPECT_EQ(ConfigDir("/tmp/quillon-config"), "/tmp/quillon-config");
}

struct TighteningCase {
    // The requirement in the file, the one asked for, and the one the result must have.
    SignatureRequirement file, asked, result;
};

TEST(PolicyTighteningTest, RequiresSignaturesWhenAskedAndNeverLoosens) {
    // All four combinations: the result is Required whenever either side is.
    const TighteningCase cases[] = {
        {kOptional, kOptional, kOptional},
        {kOptional, kRequired, kRequired},
        {kRequired, kOptional, kRequired},
        {kRequired, kRequired, kRequired},
    };
    for (const TighteningCase& c : cases) {
        // The list of sums goes in and must come out unchanged.
        const SignaturePolicy tightened = Tightened(SignaturePolicy{c.file, {kSumA}}, c.asked);
        EXPECT_EQ(tightened, (SignaturePolicy{c.result, {kSumA}}))
            << "file " << static_cast<int>(c.file) << ", asked " << static_cast<int>(c.asked);
    }
}

}  // namespace
