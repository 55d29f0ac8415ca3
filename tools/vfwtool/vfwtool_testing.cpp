/*
 * Helpers shared by vfwtool's tests. RunTool runs the tool in this process and captures its exit
 * code, stdout and stderr. Small file helpers write, read and edit test files, and Substitute
 * fills placeholders in expected text. The Sample* builders give fixed package, image and backup
 * contents, which tests turn into bytes with Payload and wrap with WriteContainerFile.
 */
#include "tools/vfwtool/vfwtool_testing.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include "package/container.h"
#include "tools/vfwtool/vfwtool.h"


// RunVfwtool runs in-process, so the current directory and environment the test sets apply to it
// directly.
RunResult RunTool(std::vector<std::string> args) {
    std::ostringstream out, err;
    RunResult result;
    result.code = RunVfwtool(args, out, err);
    result.out = out.str();
    result.err = err.str();
    return result;
}

// Counts '\n' only, so a message without a final newline counts as 0 lines.
std::size_t LineCount(std::string_view text) { return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')); }

std::vector<std::uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

void WriteFile(const std::string& path, std::span<const std::uint8_t> bytes) {
    std::ofstream file(path, std::ios::binary);
    // ASSERT_TRUE in a void helper ends only the helper, not the calling test.
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(file.good()) << path;
}

std::vector<std::uint8_t> ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    // A file that cannot be opened gives an empty vector, since the stream iterator starts at end.
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void WriteContainerFile(const std::string& path, std::span<const std::uint8_t> payload) {
    ASSERT_EQ(WriteContainer(path, payload.data(), payload.size()), kStatusSuccess) << path;
}

void ReplaceLine(const std::string& path, std::size_t number, const std::string& text) {
    const std::vector<std::uint8_t> bytes = ReadFile(path);
    std::istringstream in(std::string(bytes.begin(), bytes.end()));
    std::string changed, line;
    // Lines are numbered from 1, and each line written back ends in '\n', including a last line
    // that had none. A number past the end changes nothing.
    for (std::size_t n = 1; std::getline(in, line); ++n) changed += (n == number ? text : line) + "\n";
    WriteFile(path, Bytes(changed));
}

void Substitute(std::string& text, const std::string& placeholder, const std::string& value) {
    // The search resumes after the inserted value, so a value that contains its own placeholder is
    // not replaced again.
    for (std::size_t at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + value.size()))
        text.replace(at, placeholder.size(), value);
}

FirmwareComponent Component(std::uint16_t type, std::string_view bytes, std::uint16_t seconds,
                            std::uint8_t attribute) {
    FirmwareComponent c;
    c.type = type;
    c.writeSeconds = seconds;
    c.attribute = attribute;
    // The component's data is its own copy of the bytes, so `bytes` may be a temporary.
    c.data = SharedSlice::CopyOf(Bytes(bytes));
    return c;
}

FirmwarePackage SamplePackage(std::initializer_list<std::string> keys) {
    FirmwarePackage p;
    std::memcpy(p.modelName.data(), "MON27", 5);
    p.version = "000010000200003000040007b";  // 0000100002000030000400123 in stored form
    for (const std::string& key : keys) {
        // Sets are keyed by `key`, so a key listed twice yields one set. Each set gets components
        // of type 2 and type 6.
        FirmwareSet& s = p.sets[key];
        s.key = key;
        s.components.emplace(2, Component(2, kFox, 30, 7));
        s.components.emplace(6, Component(6, kDigits));
    }
    return p;
}

FirmwareImage SampleImage() {
    FirmwareImage image;
    std::memcpy(image.modelName.data(), "MON27", 5);
    image.versionField = "00042";
    image.component = Component(3, kDigits, 12, 1);
    return image;
}

// `withSet` adds an attached set keyed by the target version, with a single component of type 4.
BackupRecord SampleBackup(bool withSet) {
    BackupRecord r;
    BackupInfo& info = r.info;
    info.loaderFlag = 1;
    std::memcpy(info.modelName.data(), "ABCDEFGHIJKLMNOP", 16);  // fills the field
    std::memcpy(info.serialNumber.data(), "SN1234567", 9);      // fills the field, no terminator
    std::memcpy(info.targetVersion.data(), "000010000200003000040007b", 25);
    std::memcpy(info.currentVersion.data(), "0000100002000030000400005", 25);
    info.stage = 300;
    info.savedSettingB8 = 1;
    info.savedSetting54 = 2;
    info.setting9 = 1;
    info.setting10 = 0;
    info.setting11 = 3;
    info.setting12 = 2;
    info.setting13 = 1;
    info.savedSetting68 = 1;
    if (withSet) {
        FirmwareSet s;
        s.key = "000010000200003000040007b";
        s.components.emplace(4, Component(4, kDigits, 5, 2));
        r.set = std::move(s);
    }
    return r;
}

// Throws rather than using ASSERT because it returns a value, and gtest's ASSERT macros work only
// in functions returning void.
std::vector<std::uint8_t> Payload(const Content& content) {
    auto bytes = Serialize(content);
    if (!bytes) throw std::runtime_error("the fixture does not serialize");
    return *bytes;
}
