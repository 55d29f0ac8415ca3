#pragma once
// The directory of the running executable: a package beside it is the portable
// folder's, and a backup file there (an earlier version's, or the portable
// folder's) is found and taken over into the state folder.
#include <optional>
#include <string>

// The directory part of /proc/self/exe, ending in "/"; empty when the link cannot be read.
std::optional<std::string> ExecutableDirectory();

// The directory part of a path, up to and including its last "/"; "" when it has none.
std::string DirectoryOf(const std::string& path);
