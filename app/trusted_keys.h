#pragma once
// The keys whose signatures the updater trusts: minisign public keys (*.pub)
// in <data dir>/keys.d/ (installed with the package) and <config dir>/keys.d/
// (added by the administrator). A file that cannot be read or is no key is
// never trusted: it is left out, and a warning names it.
#include <string>
#include <vector>

#include "app/config_file.h"
#include "package/minisign.h"

struct TrustedKeys {
    std::vector<minisign::PublicKey> keys;
    std::vector<FileFault> warnings;  // the files left out, and why
};

// The keys of <data dir>/keys.d/ then <config dir>/keys.d/, each folder's files
// in the order of their names. A missing folder has no keys.
TrustedKeys ReadTrustedKeys(const std::string& dataDir, const std::string& configDir);
