#pragma once
// The small text files an administrator writes for the updater (the policy,
// the trusted keys): read whole, and what is wrong with one said with the file
// and the line, so that the administrator can find it.
#include <string>
#include <variant>

// What is wrong with a file, and where.
struct FileFault {
    std::string file;
    int line = 0;         // from 1; 0 when the fault is the whole file's
    std::string reason;
    int error = 0;        // the errno value when the file could not be read, else 0
    // "/etc/quillon/policy.conf line 3: unknown key \"signature\"",
    // "/etc/quillon/policy.conf: cannot be read: Is a directory". It quotes the
    // file's bytes as they are: shown through DisplayText (common/display_text.h).
    std::string Text() const;
    bool operator==(const FileFault&) const = default;
};

// The text of the file at `path`, or why it cannot be read (a missing file has
// `error` ENOENT). Only a regular file of at most 1 MiB is read: a FIFO is not
// waited on, a directory or a device is refused.
std::variant<std::string, FileFault> ReadConfigFile(const std::string& path);
