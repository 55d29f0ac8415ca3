/*
 * Gathers the keys that ReadTrustedKeys finds in the data folder and in a configuration folder,
 * which QUILLON_CONFIG_DIR names when it is set. Each warning the read returns is written to err,
 * then the keys are handed back.
 */
#include "tools/vfwtool/machine_keys.h"

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

#include "app/config_dirs.h"
#include "app/trusted_keys.h"
#include "common/display_text.h"

std::vector<minisign::PublicKey> MachineKeys(std::ostream& err) {
    const char* configDir = std::getenv("QUILLON_CONFIG_DIR");
    TrustedKeys trusted = ReadTrustedKeys(kDataDir, ConfigDir(configDir ? std::optional<std::string>(configDir)
                                                                        : std::nullopt));
    // Key files may be named with any bytes.
    for (const FileFault& warning : trusted.warnings)
        err << "vfwtool: warning: " << DisplayText(warning.Text()) << " (left out of the trusted keys)\n";
    return std::move(trusted.keys);
}
