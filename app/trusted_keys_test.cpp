// The trusted keys: every .pub key file of both folders, in a fixed order; a
// file that is no key is left out and named in a warning, never trusted.
#include "app/trusted_keys.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "package/minisign_testing.h"
#include "common/temp_dir_testing.h"

namespace {

// Reads a whole file as bytes; the tests use it for minisign's key files.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Folder puts a directory at the path instead of a file; DamagedKey is KeyB's text cut short.
enum class Content { KeyA, KeyB, DamagedKey, Folder };

struct PlacedFile {
    std::string path;  // under the test's directory: "data/keys.d/a.pub"
    Content content;
};

struct ExpectedWarning {
    std::string path;
    // 0 for a whole-file warning, whose text carries no line.
    int line;
    std::string reason;  // a part of it
};

struct KeysCase {
    const char* name;
    // These folders are created even when no file goes into them, which tells empty folders apart
    // from missing ones.
    std::vector<std::string> folders;  // made empty, before the files
    std::vector<PlacedFile> files;
    // The expected keys in the order they are read, data folder first.
    std::vector<Content> trusted;      // KeyA and KeyB, in the order read
    std::vector<ExpectedWarning> warnings;
};

// The data folder's keys come before the config folder's whatever order the table lists them in,
// and each folder is sorted by name. Damaged keys, folders named like keys and other names are
// left out; the first two also get a warning.
const KeysCase kKeysCases[] = {
    {"OneKeyInEachFolderDataFirst", {}, {{"config/keys.d/a.pub", Content::KeyA}, {"data/keys.d/b.pub", Content::KeyB}},
     {Content::KeyB, Content::KeyA}, {}},
    // Four names, so that the order a folder lists them in is unlikely to be theirs.
    {"SortedByName", {},
     {{"config/keys.d/2.pub", Content::KeyB}, {"config/keys.d/4.pub", Content::KeyB},
      {"config/keys.d/3.pub", Content::KeyA}, {"config/keys.d/1.pub", Content::KeyA}},
     {Content::KeyA, Content::KeyB, Content::KeyA, Content::KeyB}, {}},
    {"DamagedKeyLeftOutAndNamed", {},
     {{"config/keys.d/a.pub", Content::KeyA}, {"config/keys.d/b.pub", Content::DamagedKey}},
     {Content::KeyA}, {{"config/keys.d/b.pub", 2, "base64 of 42 bytes"}}},
    {"FolderNamedAsAKeyLeftOutAndNamed", {}, {{"data/keys.d/a.pub", Content::Folder}}, {},
     {{"data/keys.d/a.pub", 0, "cannot be read: Is a directory"}}},
    {"OtherNamesIgnored", {},
     {{"data/keys.d/a.pub.bak", Content::DamagedKey}, {"data/keys.d/b.key", Content::KeyB},
      {"data/keys.d/a.pub", Content::KeyA}},
     {Content::KeyA}, {}},
    {"EmptyFolders", {"data/keys.d", "config/keys.d"}, {}, {}, {}},
    {"MissingFolders", {}, {}, {}, {}},
};

void PrintTo(const KeysCase& c, std::ostream* out) { *out << c.name; }

// Two keys minisign made, shared by the cases.
class TrustedKeysTest : public ::testing::TestWithParam<KeysCase> {
protected:
    // Stops each case early when minisign could not make the keys.
    void SetUp() override { ASSERT_TRUE(Keys().Made()) << "minisign (Debian's package minisign) made no keys"; }
    static const MinisignKeys& Keys() {
        // Made once and shared by all cases, because making the keys runs minisign.
        static const MinisignKeys keys{"a", "b"};
        return keys;
    }
    static std::string KeyText(Content content) {
        // Any content other than KeyA reads key "b", so a damaged key starts from B's text.
        return ReadFile(Keys().PublicKeyFile(content == Content::KeyA ? "a" : "b"));
    }
    static minisign::PublicKey Key(Content content) {
        return std::get<minisign::PublicKey>(minisign::ParsePublicKey(KeyText(content)));
    }
};

INSTANTIATE_TEST_SUITE_P(Cases, TrustedKeysTest, ::testing::ValuesIn(kKeysCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(TrustedKeysTest, TrustsTheKeyFilesAndNamesTheOthers) {
    const KeysCase& c = GetParam();
    TempDir root;
    for (const std::string& folder : c.folders) std::filesystem::create_directories(root.File(folder));
    for (const PlacedFile& file : c.files) {
        const std::string path = root.File(file.path);
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        // A directory named like a key file, so reading it fails with "Is a directory".
        if (file.content == Content::Folder) {
            ASSERT_EQ(::mkdir(path.c_str(), 0755), 0);
            continue;
        }
        // A key's file with its key line cut short.
        const std::string text = file.content == Content::DamagedKey ? KeyText(Content::KeyB).substr(0, 70) + "\n"
                                                                      : KeyText(file.content);
        // Binary mode writes the key text byte for byte.
        std::ofstream(path, std::ios::binary) << text;
    }

    const TrustedKeys trusted = ReadTrustedKeys(root.File("data"), root.File("config"));

    std::vector<minisign::KeyId> expectedIds, ids;
    // Keys are compared by id first, which gives a readable mismatch.
    for (const Content key : c.trusted) expectedIds.push_back(Key(key).keyId);
    for (const minisign::PublicKey& key : trusted.keys) ids.push_back(key.keyId);
    EXPECT_EQ(ids, expectedIds);
    // The key bytes are checked only when the ids match, so trusted.keys[i] stays in range.
    if (ids == expectedIds) {
        for (std::size_t i = 0; i < c.trusted.size(); ++i) EXPECT_EQ(trusted.keys[i].key, Key(c.trusted[i]).key);
    }

    // An assertion, so the loop below never indexes past the warnings.
    ASSERT_EQ(trusted.warnings.size(), c.warnings.size());
    for (std::size_t i = 0; i < c.warnings.size(); ++i) {
        const ExpectedWarning& expected = c.warnings[i];
        const std::string text = trusted.warnings[i].Text();
        // A whole-file warning reads "path: "; a line warning reads "path line N: ".
        const std::string where = root.File(expected.path) +
                                  (expected.line == 0 ? ": " : " line " + std::to_string(expected.line) + ": ");
        EXPECT_TRUE(text.starts_with(where)) << text;
        EXPECT_NE(text.find(expected.reason), std::string::npos) << text;
    }
}

}  // namespace
