/*
 * Turns the embedded directory into a map from name to data block, filled by initResourceMap and
 * searched by findResource, which finds nothing before that.
 */
#include "Core/CResource.h"

#include "Core/StaticOrder.h"

namespace zem {

CResourceMap resourceMap ZEM_STATIC_ORDER(kStaticResourceMap);

void addResourceDirectory(CResourceMap& map, const CResourceDirEntry* directory)
{
    for (const CResourceDirEntry* entry = directory; entry->block; ++entry) {
        // Byte by byte: the count is little-endian whatever the machine.
        const uint8_t* b = entry->block;
        // Bytes 5, 1, 0, 0 give 5 + 256 = 261, and the payload starts right after them at b + 4.
        const uint32_t count = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
        CResource& slot = map.findOrInsert(CString(entry->name));
        slot.data = b + 4;
        slot.size = int32_t(count);
    }
}

void initResourceMap()
{
    addResourceDirectory(resourceMap, resourceDirectory);
}

const CResource* findResource(const CString& name)
{
    CResourceMap::const_iterator it = static_cast<const CResourceMap&>(resourceMap).find(name);
    return it.isEnd() ? nullptr : &it.value();
}

}  // namespace zem
