/*
 * Asks the library for each component type's descriptor property in turn, and keeps in the map
 * only the types whose read does not fail.
 */
#include "package/component_descriptors.h"

ComponentDescriptors PkgReadComponentDescriptors(PackageHandle handle) {
    ComponentDescriptors descriptors;
    for (std::uint16_t type = kFirstComponentType; type <= kLastComponentType; ++type) {
        ComponentDescriptor descriptor;
        if (!IsFailure(PkgGetProperty(handle, ComponentPropertyId(type), &descriptor, sizeof descriptor)))
            descriptors[type] = descriptor;
    }
    return descriptors;
}
