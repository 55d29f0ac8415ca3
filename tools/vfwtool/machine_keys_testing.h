#pragma once
// Tests only: a publisher's key and another made by minisign, and this machine's
// trusted keys taken from a folder of the test's own (QUILLON_CONFIG_DIR), whose
// keys.d holds the publisher's key beside a damaged key file.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "common/temp_dir_testing.h"
#include "package/minisign.h"
#include "package/minisign_testing.h"
#include "tools/vfwtool/vfwtool_testing.h"

class MachineKeysTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Keys().Made()) << "minisign (Debian's package minisign) made no keys";
        std::filesystem::create_directory(config_.File("keys.d"));
        std::filesystem::copy_file(Keys().PublicKeyFile("publisher"), config_.File("keys.d/publisher.pub"));
        WriteFile(config_.File("keys.d/broken.pub"), Bytes("untrusted comment: the key's line is lost\n"));
        if (const char* value = getenv(kConfigVariable)) savedConfig_ = value;
        setenv(kConfigVariable, config_.Path().c_str(), 1);
    }
    void TearDown() override {
        if (savedConfig_) {
            setenv(kConfigVariable, savedConfig_->c_str(), 1);
        } else {
            unsetenv(kConfigVariable);
        }
    }

    // Making a key pair takes a while: the tests share these.
    static const MinisignKeys& Keys() {
        static const MinisignKeys keys{"publisher", "other"};
        return keys;
    }
    static std::string KeyId(const std::string& name) {
        const std::vector<std::uint8_t> file = ReadFile(Keys().PublicKeyFile(name));
        const auto key = minisign::ParsePublicKey(std::string(file.begin(), file.end()));
        return std::holds_alternative<minisign::PublicKey>(key)
                   ? minisign::KeyIdText(std::get<minisign::PublicKey>(key).keyId)
                   : "(no key)";
    }

    TempDir config_;

private:
    static constexpr char kConfigVariable[] = "QUILLON_CONFIG_DIR";
    std::optional<std::string> savedConfig_;
};
