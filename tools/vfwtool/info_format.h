#pragma once
// What `info` shows of a loaded file: one JSON object, or a readable table.
#include <ostream>
#include <string_view>

#include "tools/vfwtool/loaded_file.h"
#include "tools/vfwtool/package_signature.h"

// Exactly one JSON object and a newline. Components in ascending type order,
// sets in key order; a package's `signature` in an object "package".
void WriteInfoJson(const LoadedFile& file, const PackageSignature* signature, std::ostream& out);

// The summary line, the file's values (a package's `signature` among them), and
// a table of components per set. Texts from the file are shown with unprintable
// bytes as \xNN.
void WriteInfoTable(std::string_view path, const LoadedFile& file, const PackageSignature* signature,
                    std::ostream& out);
