// verify: packages signed with Debian's minisign, checked against the keys
// given with --key or, without --key, the keys this machine trusts.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <variant>

#include "package/minisign.h"
#include "package/minisign_testing.h"
#include "tools/vfwtool/machine_keys_testing.h"
#include "tools/vfwtool/vfwtool_testing.h"

namespace {


// How a case spoils the signed package or its signature after minisign has signed it and before
// verify runs.
enum class Change {
    None,
    Package,            // a byte of the package, after signing
    TrustedComment,     // the signature file's third line
    GlobalSignature,    // the signature file's fourth line, no longer base64
    NoSignatureFile,
    SignatureElsewhere, // written elsewhere and named with --signature
};

// One row of the table: who signs and how, what is changed, which keys verify gets, and the exact
// expected exit code and streams.
struct VerifyCase {
    const char* name;
    // A name that Keys() knows: "publisher" or "other".
    const char* signer;                    // the key that signs
    // For example -t for the trusted comment, or -l for a legacy signature over the whole file.
    std::vector<std::string> signOptions;  // minisign's, beside -S -s -m -x
    Change change;
    std::vector<std::string> keys;  // a --key for each, by name (see KeyFile); none: the machine's keys
    // 0 only when the signature holds for a given or trusted key; 1 otherwise.
    int code;
    // Exact, with {package}, {signature}, {config}, {publisher-id}, {other-id} and the
    // files {not-a-key} and {missing} in place of their values.
    std::string out;
    std::string err;
};

// The machine's keys.d holds "publisher" and a file that is no key, which is left out with a warning.
const std::string kMachineWarning =
    "vfwtool: warning: {config}/keys.d/broken.pub line 2: the key's line is missing (left out of the trusted keys)\n";

// In each case exactly one stream carries text, except the machine-key cases, where the warning
// for broken.pub comes on stderr even when the check succeeds.
const VerifyCase kCases[] = {
    {"prehashed, with --key", "publisher", {"-t", "QC27 firmware 1.03"}, Change::None, {"publisher"}, 0,
     "{package}: signed by key {publisher-id}, trusted comment: QC27 firmware 1.03\n", ""},
    {"legacy, over the whole file", "publisher", {"-l", "-t", "QC27 firmware 1.03"}, Change::None, {"publisher"}, 0,
     "{package}: signed by key {publisher-id}, trusted comment: QC27 firmware 1.03\n", ""},
    {"the second of two --key signs", "publisher", {"-t", "1.03"}, Change::None, {"other", "publisher"}, 0,
     "{package}: signed by key {publisher-id}, trusted comment: 1.03\n", ""},
    {"control bytes in the trusted comment are shown escaped", "publisher", {"-t", "1.03\x1b[2J"}, Change::None,
     {"publisher"}, 0, "{package}: signed by key {publisher-id}, trusted comment: 1.03\\x1b[2J\n", ""},
    {"--signature names a file elsewhere", "publisher", {"-t", "1.03"}, Change::SignatureElsewhere, {"publisher"}, 0,
     "{package}: signed by key {publisher-id}, trusted comment: 1.03\n", ""},
    {"package changed after signing", "publisher", {}, Change::Package, {"publisher"}, 1, "",
     "{package}: the signature by key {publisher-id} does not hold: the package or {signature} was changed after "
     "signing\n"},
    {"trusted comment changed", "publisher", {}, Change::TrustedComment, {"publisher"}, 1, "",
     "{package}: the trusted comment in {signature} was changed after signing by key {publisher-id}\n"},
    {"damaged signature file", "publisher", {}, Change::GlobalSignature, {"publisher"}, 1, "",
     "{signature}: not a minisign signature: line 4: the global signature's line is not base64 of 64 bytes\n"},
    {"no signature file", "publisher", {}, Change::NoSignatureFile, {"publisher"}, 1, "",
     "{package}: not signed: there is no signature file {signature}\n"},
    {"signed by another key than given", "other", {}, Change::None, {"publisher"}, 1, "",
     "{package}: signed by key {other-id}, which no --key file holds\n"},
    {"a --key file that is no key", "publisher", {}, Change::None, {"publisher", "not-a-key"}, 1, "",
     "{not-a-key}: not a minisign public key: line 1: the first line does not begin with \"untrusted comment: \"\n"},
    {"a --key file that is missing", "publisher", {}, Change::None, {"missing"}, 1, "",
     "{missing}: cannot be read: No such file or directory\n"},
    {"the machine's keys", "publisher", {"-t", "1.03"}, Change::None, {}, 0,
     "{package}: signed by key {publisher-id}, trusted comment: 1.03\n", kMachineWarning},
    {"a key the machine does not trust", "other", {}, Change::None, {}, 1, "",
     kMachineWarning + "{package}: signed by key {other-id}, which this machine does not trust\n"},
};

// Builds on MachineKeysTest, which supplies Keys() and config_, the machine's keys.d in which
// "publisher" is trusted.
class VerifyTest : public MachineKeysTest {
protected:
    void SetUp() override {
        MachineKeysTest::SetUp();
        // not-a-key.pub gets text that is no key, while missing.pub is never created. The two
        // --key fault cases thus get one file that parses badly and one that cannot be opened.
        WriteFile(dir_.File("not-a-key.pub"), Bytes("a key, it says\n"));
    }
    // The two fault names map to files in dir_; any other name maps to that key pair's public key
    // file.
    std::string KeyFile(const std::string& name) const {
        if (name == "not-a-key" || name == "missing") return dir_.File(name + ".pub");
        return Keys().PublicKeyFile(name);
    }
    // The signature path is passed in because it differs for SignatureElsewhere. Key ids come from
    // KeyId, so no expected text depends on the generated keys.
    std::string Expanded(std::string text, const std::string& signature) const {
        Substitute(text, "{package}", package_);
        Substitute(text, "{signature}", signature);
        Substitute(text, "{config}", config_.Path());
        for (const char* name : {"publisher", "other"}) {
            Substitute(text, "{" + std::string(name) + "-id}", KeyId(name));
        }
        for (const char* name : {"not-a-key", "missing"}) Substitute(text, "{" + std::string(name) + "}", KeyFile(name));
        return text;
    }

    TempDir dir_;
    const std::string package_ = dir_.File("update.vfw");
};

// Every case signs a fresh package and then runs verify on it.
TEST_F(VerifyTest, ExitsZeroOnlyForASignatureByAKeyGivenOrTrusted) {
    for (const VerifyCase& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::string signature =
            c.change == Change::SignatureElsewhere ? dir_.File("elsewhere.sig") : package_ + ".minisig";
        // Both possible signature files are removed first, since all cases share package_ and
        // dir_. A leftover from an earlier case would otherwise turn NoSignatureFile or
        // SignatureElsewhere into a check of stale files.
        std::filesystem::remove(package_ + ".minisig");
        std::filesystem::remove(signature);
        // The package is rewritten each time because the Package case changes it.
        WriteFile(package_, Bytes("QC27 firmware\n"));
        // -S signs with the secret key given by -s, the message given by -m, and writes the
        // signature to the path given by -x.
        std::vector<std::string> sign = {"-S", "-s", Keys().SecretKeyFile(c.signer), "-m", package_, "-x", signature};
        sign.insert(sign.end(), c.signOptions.begin(), c.signOptions.end());
        // ASSERT_EQ stops the whole test if minisign fails, since no later case could be
        // meaningful without signing.
        ASSERT_EQ(RunMinisign(sign), 0);
        switch (c.change) {
            case Change::None:
            case Change::SignatureElsewhere: break;
            // Changes one letter (e to E) and keeps the length the same, so only the signature
            // check can catch it.
            case Change::Package: WriteFile(package_, Bytes("QC27 firmwarE\n")); break;
            case Change::TrustedComment: ReplaceLine(signature, 3, "trusted comment: QC27 firmware 9.99"); break;
            case Change::GlobalSignature: ReplaceLine(signature, 4, "not base64"); break;
            case Change::NoSignatureFile: std::filesystem::remove(signature); break;
        }

        // An empty c.keys adds no --key, so verify falls back to the machine's keys and prints the
        // broken.pub warning.
        std::vector<std::string> args = {"verify", package_};
        for (const std::string& key : c.keys) args.insert(args.end(), {"--key", KeyFile(key)});
        // Without --signature, verify reads package_.minisig, which holds the signature only in
        // cases other than SignatureElsewhere.
        if (c.change == Change::SignatureElsewhere) args.insert(args.end(), {"--signature", signature});
        const RunResult r = RunTool(args);
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.out, Expanded(c.out, signature));
        EXPECT_EQ(r.err, Expanded(c.err, signature));
    }
}

}  // namespace
