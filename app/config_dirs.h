#pragma once
// Where the updater finds what the machine's administrator and the package
// installed for it: the policy and the keys it trusts.
#include <optional>
#include <string>

inline constexpr char kSystemConfigDir[] = "/etc/quillon";
inline constexpr char kDataDir[] = "/usr/share/quillon";

// The configuration folder: the value of QUILLON_CONFIG_DIR when it is set and
// not empty (`environmentValue`), else /etc/quillon.
std::string ConfigDir(const std::optional<std::string>& environmentValue);
