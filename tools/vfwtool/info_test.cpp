// create / image -> info round trips, info of backup records and hostile files,
// and of package signatures made with Debian's minisign.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <variant>

#include "app/package_sha256.h"
#include "package/minisign.h"
#include "package/minisign_testing.h"
#include "tools/vfwtool/machine_keys_testing.h"
#include "tools/vfwtool/vfwtool_testing.h"

namespace {

// Given as --version to create and expected back unchanged in the JSON "version" field.
constexpr char kVersion[] = "0000100002000030000400123";

// Builds the exact text WriteSet emits for one component, field order included, so the tests
// compare whole strings rather than parsed JSON.
std::string ComponentJson(int type, const char* id, std::size_t length, int seconds, int attribute, const char* crc) {
    return "{\"type\":" + std::to_string(type) + ",\"id\":\"" + id + "\",\"length\":" + std::to_string(length) +
           ",\"writeSeconds\":" + std::to_string(seconds) + ",\"attribute\":" + std::to_string(attribute) +
           ",\"crc32\":\"" + crc + "\"}";
}

// The type 2 and type 6 components SamplePackage puts in every set, and `create` below too.
const std::string kSampleComponents =
    ComponentJson(2, "PRG000", kFox.size(), 30, 7, "414fa339") + "," + ComponentJson(6, "", kDigits.size(), 0, 0, "cbf43926");

// Wraps already-joined component objects in a set object; the key is inserted unescaped, so it
// must hold no character that JSON would escape.
std::string SetJson(const std::string& key, const std::string& components) {
    return "{\"key\":\"" + key + "\",\"components\":[" + components + "]}";
}

// The file's SHA-256 as sha256sum prints it.
std::string Sha256Of(const std::string& path) { return PackageSha256(ReadFile(path)).value_or("(none)"); }

// What --json adds for a package file with no signature beside it.
std::string UnsignedJson(const std::string& path) {
    // The path is inserted unescaped, so this matches only while the temporary path holds no
    // character JSON escapes. The sum is computed here from the file on disk.
    return ",\"package\":{\"path\":\"" + path + "\",\"sha256\":\"" + Sha256Of(path) + "\",\"signature\":\"unsigned\"}";
}

// Each test writes the two component files into its own temporary folder; fox_ and digits_ need
// dir_ declared before them, because members are initialised in declaration order.
class InfoTest : public ::testing::Test {
protected:
    void SetUp() override {
        WriteFile(fox_, Bytes(kFox));
        WriteFile(digits_, Bytes(kDigits));
    }

    // `create` arguments for one set holding both sample components, type 6 given first.
    std::vector<std::string> SetArgs(const std::string& key) const {
        // Type 6 comes before type 2 on the command line, so the read-back shows that components
        // come out in ascending type order whatever order they were given in. The ":30:7" after
        // the fox file sets 30 seconds and attribute 7.
        return {"--set", key, "--component", "6=" + digits_, "--component", "2=" + fox_ + ":30:7"};
    }

    // Failures are recorded with EXPECT rather than ASSERT, so a non-zero exit or any stderr text
    // is reported while the output is still returned and compared.
    std::string Info(const std::string& path) {
        const RunResult r = RunTool({"info", path, "--json"});
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.err, "");
        return r.out;
    }

    TempDir dir_;
    const std::string fox_ = dir_.File("fox.bin");
    const std::string digits_ = dir_.File("digits.bin");
};

// Runs create with a single set and expects info --json to return every value it was given,
// followed by the unsigned package object.
TEST_F(InfoTest, CreatedPackageReadsBackAsGiven) {
    // 99999, the largest last field, changes most in the conversion to memory form and back.
    const std::string key = "0000100002000030000499999";
    std::vector<std::string> args = {"create", "-o", dir_.File("p.pkg"), "--model", "MON27", "--version", kVersion};
    for (const auto& a : SetArgs(key)) args.push_back(a);
    const RunResult created = RunTool(args);
    ASSERT_EQ(created.code, 0) << created.err;
    EXPECT_EQ(created.err, "");

    // A package with one set reads back as kind 16.
    EXPECT_EQ(Info(dir_.File("p.pkg")), std::string("{\"kind\":16,\"model\":\"MON27\",\"version\":\"") + kVersion +
                                            "\",\"sets\":[" + SetJson(key, kSampleComponents) + "]" +
                                            UnsignedJson(dir_.File("p.pkg")) + "}\n");
}

// Two sets make a kind 32 package, and the set given second must be listed first because its key
// is lower.
TEST_F(InfoTest, SeveralSetsMakeKind32InKeyOrder) {
    const std::string low = "0000100002000030000400005", high = "0000900002000030000400010";
    std::vector<std::string> args = {"create", "-o", dir_.File("p.pkg"), "--model", "MON27", "--version", kVersion};
    for (const auto& a : SetArgs(high)) args.push_back(a);
    // The second set holds one type 1 component with 65535 seconds and attribute 255, and its
    // lower key must come first in the output.
    args.insert(args.end(), {"--set", low, "--component", "1=" + digits_ + ":65535:255"});
    const RunResult created = RunTool(args);
    ASSERT_EQ(created.code, 0) << created.err;

    const std::string lowSet = SetJson(low, ComponentJson(1, "AIC653", kDigits.size(), 65535, 255, "cbf43926"));
    EXPECT_EQ(Info(dir_.File("p.pkg")), std::string("{\"kind\":32,\"model\":\"MON27\",\"version\":\"") + kVersion +
                                            "\",\"sets\":[" + lowSet + "," + SetJson(high, kSampleComponents) + "]" +
                                            UnsignedJson(dir_.File("p.pkg")) + "}\n");
}

// Each case creates an image from digits_, so the length of 9 and the crc32 are the same in every
// case.
TEST_F(InfoTest, CreatedImageReadsBackAsGiven) {
    struct Case {
        const char* type;
        const char* id;
        const char* field;  // type 5 holds it converted in memory; the others as given
    };
    // The two type 5 cases cover a small field and the largest one; both must read back as given
    // after the conversion. The type 2 case covers a type whose field is kept as given.
    for (const Case& c : {Case{"5", "AIC904", "00123"}, Case{"5", "AIC904", "99999"}, Case{"2", "PRG000", "00123"}}) {
        SCOPED_TRACE(std::string(c.type) + " " + c.field);
        const RunResult created = RunTool({"image", "-o", dir_.File("i.img"), "--model", "M", "--type", c.type, "--file",
                                       digits_, "--version-field", c.field, "--seconds", "9", "--attribute", "200"});
        ASSERT_EQ(created.code, 0) << created.err;
        EXPECT_EQ(Info(dir_.File("i.img")), std::string("{\"kind\":1,\"type\":") + c.type +
                                                ",\"model\":\"M\",\"versionField\":\"" + c.field +
                                                "\",\"writeSeconds\":9,\"attribute\":200,\"length\":9,"
                                                "\"crc32\":\"cbf43926\"}\n");
    }
}

// Without --version-field, --seconds or --attribute the image holds zeros, and the version field
// is printed as five zero digits.
TEST_F(InfoTest, ImageDefaultsAreZero) {
    const RunResult created =
        RunTool({"image", "-o", dir_.File("i.img"), "--model", "M", "--type", "6", "--file", digits_});
    ASSERT_EQ(created.code, 0) << created.err;
    EXPECT_EQ(Info(dir_.File("i.img")), "{\"kind\":1,\"type\":6,\"model\":\"M\",\"versionField\":\"00000\","
                                        "\"writeSeconds\":0,\"attribute\":0,\"length\":9,\"crc32\":\"cbf43926\"}\n");
}

TEST_F(InfoTest, BackupRecordShowsEveryValue) {
    // Model and serial fill their fields: the texts end at the field, not at a terminator.
    const std::string values =
        "{\"kind\":256,\"loaderFlag\":1,\"model\":\"ABCDEFGHIJKLMNOP\",\"serial\":\"SN1234567\",\"stage\":300,"
        "\"targetVersion\":\"0000100002000030000400123\",\"currentVersion\":\"0000100002000030000400005\","
        "\"savedSettingB8\":1,\"savedSetting54\":2,\"setting9\":1,\"setting10\":0,\"setting11\":3,\"setting12\":2,"
        "\"setting13\":1,\"savedSetting68\":1,\"set\":";
    // SampleBackup(true) gives a record with a set and false one without; every other value is
    // shared, so both expectations start from the same values.
    WriteContainerFile(dir_.File("with.bak"), Payload(SampleBackup(true)));
    WriteContainerFile(dir_.File("without.bak"), Payload(SampleBackup(false)));

    EXPECT_EQ(Info(dir_.File("with.bak")),
              values + SetJson("0000100002000030000400123", ComponentJson(4, "INP027", 9, 5, 2, "cbf43926")) + "}\n");
    // A record without a set ends its object with "set":null.
    EXPECT_EQ(Info(dir_.File("without.bak")), values + "null}\n");
}

// Overwrites the model field and the first byte of a set key in the raw payload with bytes that
// JSON must escape, then checks both output forms.
TEST_F(InfoTest, HostileTextsStayValidJsonAndOneLineInTheTable) {
    auto payload = Payload(SamplePackage({"0000100002000030000400005"}));
    const std::uint8_t model[] = {'"', '\\', '\n', 0x01, 0x7F, 0xFF, 0xC3, 0xA9, 'A', '<', '/', 0};
    std::copy(std::begin(model), std::end(model), payload.begin() + 2);  // the model name field
    payload[53] = '\t';                                                   // first byte of the first set's key
    const std::string path = dir_.File("hostile.pkg");
    WriteContainerFile(path, payload);

    const std::string json = Info(path);
    EXPECT_NE(json.find(R"("model":"\"\\\u000a\u0001\u007f\u00ff\u00c3\u00a9A</")"), std::string::npos) << json;
    EXPECT_NE(json.find(R"("key":"\u0009000100002000030000400005")"), std::string::npos) << json;
    // Counts the bytes that must never appear raw in the JSON line: control bytes and anything at
    // 0x7F or above.
    const auto raw = [](char c) { return static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F; };
    // A count of exactly one means every control and high byte from the model and the key was
    // escaped.
    EXPECT_EQ(std::count_if(json.begin(), json.end(), raw), 1) << "only the final newline";

    const RunResult table = RunTool({"info", path});
    ASSERT_EQ(table.code, 0) << table.err;
    // In the table the quote and the backslash stay as they are, while control and high bytes
    // become \xNN; the value starts at column 18, after the padded label.
    EXPECT_NE(table.out.find(R"(model             "\\x0a\x01\x7f\xff\xc3\xa9A</)"), std::string::npos) << table.out;
    EXPECT_NE(table.out.find(R"(set \x09000100002000030000400005)"), std::string::npos) << table.out;
}

// Checks the whole table output of a one-set package with no signature file beside it.
TEST_F(InfoTest, TableListsEveryComponent) {
    WriteContainerFile(dir_.File("p.pkg"), Payload(SamplePackage({"0000100002000030000400005"})));
    const RunResult r = RunTool({"info", dir_.File("p.pkg")});
    ASSERT_EQ(r.code, 0) << r.err;
    // The column widths can be read off here: "2" padded to 6, "PRG000" to 8, the length
    // right-aligned in 12, seconds in 9 and attribute in 11. Type 6 has an empty id, so its row is
    // blank there.
    EXPECT_EQ(r.out, dir_.File("p.pkg") +
                         ": package, kind 16, 1 set\n"
                         "model             MON27\n"
                         "version           0000100002000030000400123\n"
                         "sha256            " + Sha256Of(dir_.File("p.pkg")) + "\n"
                         "signature         unsigned (no " + dir_.File("p.pkg") + ".minisig)\n"
                         "\n"
                         "set 0000100002000030000400005\n"
                         "  type  id            length  seconds  attribute  crc32\n"
                         "  2     PRG000            43       30          7  414fa339\n"
                         "  6                        9        0          0  cbf43926\n");
}


// How each signature case changes the files after minisign has signed the package.
enum class Change {
    None,
    NoSignatureFile,
    Package,            // another package written in its place after signing
    TrustedComment,     // the signature file's third line
    GlobalSignature,    // the signature file's fourth line, no longer base64
    SignatureFolder,    // a folder in the signature file's place
};

// One expected outcome for the table and for the JSON, both produced from the same signing and
// change.
struct SignatureCase {
    const char* name;
    const char* signer;  // the key that signs
    const char* trustedComment;
    Change change;
    // Exact, with {package}, {publisher-id} and {other-id} in place of their values:
    std::string row;   // the table's signature row, after its label
    std::string json;  // the "package" object's fields after "sha256"
    std::string err;   // of both
};

// The machine's keys.d holds "publisher" and a file that is no key; it is read
// only for a signature to check.
const std::string kMachineWarning =
    "vfwtool: warning: {config}/keys.d/broken.pub line 2: the key's line is missing (left out of the trusted keys)\n";

// The two cases with an empty err are those where no signature file can be read, so the warning
// about broken.pub never appears.
const SignatureCase kSignatureCases[] = {
    {"no signature file", "publisher", "1.03", Change::NoSignatureFile, "unsigned (no {package}.minisig)",
     R"("signature":"unsigned")", ""},
    {"signed by a trusted key", "publisher", "QC27 firmware 1.03", Change::None,
     "trusted, key {publisher-id}: QC27 firmware 1.03",
     R"("signature":"trusted","keyId":"{publisher-id}","trustedComment":"QC27 firmware 1.03")", kMachineWarning},
    {"a trusted comment of UTF-8 and a control byte", "publisher", "1.03 \xc3\xa9\x1b[2J", Change::None,
     "trusted, key {publisher-id}: 1.03 \xc3\xa9\\x1b[2J",
     R"("signature":"trusted","keyId":"{publisher-id}","trustedComment":"1.03 \u00c3\u00a9\u001b[2J")",
     kMachineWarning},
    {"signed by a key not trusted here", "other", "1.03", Change::None,
     "by key {other-id}, which this machine does not trust", R"("signature":"untrusted-key","keyId":"{other-id}")",
     kMachineWarning},
    {"package changed after signing", "publisher", "1.03", Change::Package,
     "invalid: the signature by key {publisher-id} does not hold: the package or {package}.minisig was changed "
     "after signing",
     R"("signature":"invalid","keyId":"{publisher-id}")", kMachineWarning},
    {"trusted comment changed after signing", "publisher", "1.03", Change::TrustedComment,
     "invalid: the trusted comment in {package}.minisig was changed after signing by key {publisher-id}",
     R"("signature":"invalid","keyId":"{publisher-id}")", kMachineWarning},
    {"damaged signature file", "publisher", "1.03", Change::GlobalSignature,
     "invalid: not a minisign signature: line 4: the global signature's line is not base64 of 64 bytes",
     R"("signature":"invalid")", kMachineWarning},
    {"a folder in the signature file's place", "publisher", "1.03", Change::SignatureFolder,
     "invalid: {package}.minisig: cannot be read: Is a directory", R"("signature":"invalid")", ""},
};

// Inherits the machine-keys setup, so for every case keys.d holds the publisher's key beside the
// damaged file.
class InfoSignatureTest : public MachineKeysTest {
protected:
    // Placeholders are expanded just before comparing, because the package path, the config folder
    // and the key ids differ from run to run.
    std::string Expanded(std::string text) const {
        Substitute(text, "{package}", package_);
        Substitute(text, "{config}", config_.Path());
        for (const char* name : {"publisher", "other"}) Substitute(text, "{" + std::string(name) + "-id}", KeyId(name));
        return text;
    }

    TempDir dir_;
    const std::string package_ = dir_.File("update.vfw");
    const std::string signature_ = package_ + ".minisig";
};

// Loops through every case; the package is rewritten each time, so no case depends on what an
// earlier one changed.
TEST_F(InfoSignatureTest, ShowsTheSumAndTheSignatureStateWithoutJudging) {
    for (const SignatureCase& c : kSignatureCases) {
        SCOPED_TRACE(c.name);
        // remove_all clears either a file or the folder that the previous case may have left.
        std::filesystem::remove_all(signature_);
        WriteContainerFile(package_, Payload(SamplePackage({"0000100002000030000400005"})));
        // The package is always signed first, even in the unsigned case, so each change is applied
        // to a valid signature.
        ASSERT_EQ(RunMinisign({"-S", "-s", Keys().SecretKeyFile(c.signer), "-m", package_, "-t", c.trustedComment}), 0);
        switch (c.change) {
            case Change::None: break;
            case Change::NoSignatureFile: std::filesystem::remove(signature_); break;
            case Change::Package:
                // A package with a different set key has different bytes, so the old signature no
                // longer matches them.
                WriteContainerFile(package_, Payload(SamplePackage({"0000100002000030000400006"})));
                break;
            // Only the trusted comment changes; the package is untouched, but the global signature
            // covers the comment.
            case Change::TrustedComment: ReplaceLine(signature_, 3, "trusted comment: 9.99"); break;
            case Change::GlobalSignature: ReplaceLine(signature_, 4, "not base64"); break;
            case Change::SignatureFolder:
                std::filesystem::remove(signature_);
                std::filesystem::create_directory(signature_);
                break;
        }
        // The sum is taken after the change, so it matches the bytes that info reads.
        const std::string sum = Sha256Of(package_);

        const RunResult table = RunTool({"info", package_});
        // info exits with 0 in every case: it reports the signature state without failing on it.
        EXPECT_EQ(table.code, 0);
        // The signature row must be followed by the blank line that opens the first set, which
        // shows it is the last value row.
        EXPECT_NE(table.out.find("\nsha256            " + sum + "\nsignature         " + Expanded(c.row) + "\n\n"),
                  std::string::npos)
            << table.out;
        EXPECT_EQ(table.err, Expanded(c.err));

        const RunResult json = RunTool({"info", package_, "--json"});
        EXPECT_EQ(json.code, 0);
        const std::string object =
            R"(,"package":{"path":")" + package_ + R"(","sha256":")" + sum + "\"," + Expanded(c.json) + "}}\n";
        // ends_with requires the package object to be the last member, closing both it and the
        // outer object.
        EXPECT_TRUE(json.out.ends_with(object)) << json.out << "\n" << object;
        EXPECT_EQ(json.err, Expanded(c.err));
    }
}

TEST_F(InfoSignatureTest, OnlyPackagesAreChecked) {
    // Images and backup records are not what a publisher signs: a signature beside one is not read, nor are the keys.
    for (const auto& [name, content] : {std::pair<const char*, Content>{"image.img", SampleImage()},
                                        std::pair<const char*, Content>{"record.bak", SampleBackup(true)}}) {
        SCOPED_TRACE(name);
        const std::string path = dir_.File(name);
        WriteContainerFile(path, Payload(content));
        // Signs with the publisher's key, so any check that were made would find a valid
        // signature.
        ASSERT_EQ(RunMinisign({"-S", "-s", Keys().SecretKeyFile("publisher"), "-m", path}), 0);
        // The table and the JSON form are both run and must behave alike.
        for (const RunResult& r : {RunTool({"info", path}), RunTool({"info", path, "--json"})}) {
            EXPECT_EQ(r.code, 0);
            // With no sha256 in either output, no signature was examined; the empty err shows that
            // keys.d and its damaged file were not read.
            EXPECT_EQ(r.out.find("sha256"), std::string::npos) << r.out;
            EXPECT_EQ(r.err, "");
        }
    }
}

}  // namespace
