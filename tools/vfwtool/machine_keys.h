#pragma once
// The minisign keys this machine trusts (app/trusted_keys.h), as verify and
// info read them: from the data folder and the configuration folder, which
// QUILLON_CONFIG_DIR may name.
#include <ostream>
#include <vector>

#include "package/minisign.h"

// The trusted keys; each key file left out is named in a warning on `err`.
std::vector<minisign::PublicKey> MachineKeys(std::ostream& err);
