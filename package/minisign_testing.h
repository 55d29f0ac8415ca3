#pragma once
// Tests only: Debian's minisign run from a test, to make keys and signatures
// as a package's publisher makes them.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "common/temp_dir_testing.h"

extern char** environ;

// Runs minisign with `arguments`, its output thrown away; its exit status, or -1.
inline int RunMinisign(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "minisign");
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, "minisign", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// Makes the key pair `publicKey`, `secretKey` without a password (minisign -G -W); its exit status.
inline int MakeMinisignKeys(const std::string& publicKey, const std::string& secretKey) {
    return RunMinisign({"-G", "-W", "-p", publicKey, "-s", secretKey});
}

// Key pairs made by minisign, without passwords, in a folder of their own that
// goes with the object: NAME.pub and NAME.key for each name.
class MinisignKeys {
public:
    explicit MinisignKeys(std::initializer_list<const char*> names) {
        for (const char* name : names) made_ = MakeMinisignKeys(PublicKeyFile(name), SecretKeyFile(name)) == 0 && made_;
    }
    // False when minisign failed (or is missing: the test command installs Debian's package minisign).
    bool Made() const { return made_; }
    std::string PublicKeyFile(const std::string& name) const { return folder_.File(name + ".pub"); }
    std::string SecretKeyFile(const std::string& name) const { return folder_.File(name + ".key"); }

private:
    TempDir folder_;
    bool made_ = true;
};
