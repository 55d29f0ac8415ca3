/*
 * Chooses the configuration folder: an absent or empty environment value falls back to the system
 * folder.
 */
#include "app/config_dirs.h"

std::string ConfigDir(const std::optional<std::string>& environmentValue) {
    if (environmentValue && !environmentValue->empty()) return *environmentValue;
    return kSystemConfigDir;
}
