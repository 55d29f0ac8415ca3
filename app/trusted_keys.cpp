/*
 * Collects trusted public keys from the data key folder and the config key folder. KeyFileNames
 * lists a folder's .pub names in sorted order. ReadKeyFolder reads and parses each of them,
 * appending the key on success or a FileFault warning on any failure. ReadTrustedKeys runs this on
 * the data folder and then on the config folder, into one TrustedKeys.
 */
#include "app/trusted_keys.h"

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <variant>

namespace {

constexpr char kKeyFolder[] = "/keys.d";
constexpr std::string_view kKeyFileEnding = ".pub";

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

// The names in `folder` that end in .pub, sorted so that every run reads them alike.
std::vector<std::string> KeyFileNames(const std::string& folder, std::vector<FileFault>& warnings) {
    std::vector<std::string> names;
    const std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.c_str()));
    if (!dir) {
        // A missing folder is silent; any other listing error becomes a whole-folder warning.
        if (errno != ENOENT) warnings.push_back(FileFault{folder, 0, "cannot be listed", errno});
        return names;
    }
    for (;;) {
        // readdir returns null both at the end and on an error; only errno, reset here, tells the
        // two apart.
        errno = 0;
        const dirent* entry = ::readdir(dir.get());
        if (entry == nullptr) {
            if (errno != 0) warnings.push_back(FileFault{folder, 0, "cannot be listed", errno});
            break;
        }
        const std::string_view name = entry->d_name;
        // ".", ".." and names such as "a.pub.bak" do not match.
        if (name.ends_with(kKeyFileEnding)) names.emplace_back(name);
    }
    // Byte-wise order, so "1.pub" comes before "2.pub".
    std::sort(names.begin(), names.end());
    return names;
}

void ReadKeyFolder(const std::string& folder, TrustedKeys& trusted) {
    for (const std::string& name : KeyFileNames(folder, trusted.warnings)) {
        const std::string path = folder + "/" + name;
        const std::variant<std::string, FileFault> text = ReadConfigFile(path);
        if (const FileFault* fault = std::get_if<FileFault>(&text)) {
            trusted.warnings.push_back(*fault);
            continue;
        }
        const std::variant<minisign::PublicKey, minisign::FormatError> key =
            minisign::ParsePublicKey(std::get<std::string>(text));
        if (const minisign::FormatError* error = std::get_if<minisign::FormatError>(&key)) {
            // The warning carries the parser's line, so its text reads "path line N: reason".
            trusted.warnings.push_back(FileFault{path, error->line, error->reason});
            continue;
        }
        // Keys are not de-duplicated: the same key in two files is kept twice.
        trusted.keys.push_back(std::get<minisign::PublicKey>(key));
    }
}

}  // namespace

TrustedKeys ReadTrustedKeys(const std::string& dataDir, const std::string& configDir) {
    TrustedKeys trusted;
    ReadKeyFolder(dataDir + kKeyFolder, trusted);
    ReadKeyFolder(configDir + kKeyFolder, trusted);
    return trusted;
}
