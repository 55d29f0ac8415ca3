#pragma once
// The components of a package, an image or the backup record as their
// descriptors, read through the component properties.
#include <cstdint>
#include <map>

#include "package/content.h"
#include "package/pkg.h"

// By componentType, 1 to 6.
using ComponentDescriptors = std::map<std::uint16_t, ComponentDescriptor>;

// Every component the object behind `handle` carries; a type it does not carry,
// or whose descriptor cannot be read, is absent. The data stays the library's.
ComponentDescriptors PkgReadComponentDescriptors(PackageHandle handle);
