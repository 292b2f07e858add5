#pragma once
// Data blocks carried inside the binary: the resource directory the build
// embeds, and the resource map the application's start makes of it. Readers
// open a block by name through CResourceReader.
//
// The map is filled once on the thread that loads the DLL, before anything
// else runs, and only read afterwards: lookups take no lock.

#include "Core/CMap.h"
#include "Core/CString.h"

#include <cstdint>

namespace zem {

// One pair of the resource directory. The block is a 32-bit little-endian
// byte count n followed by the n bytes; the name is 8-bit, NUL-terminated.
struct CResourceDirEntry {
    const uint8_t* block;  // null ends the directory
    const char* name;
};
static_assert(sizeof(CResourceDirEntry) == 2 * sizeof(void*), "block pointer, name pointer");

// The directory of the binary being linked. A final binary gets its own from
// tidewell_embed_resources (tools/CMakeLists.txt); one that embeds nothing
// gets an empty directory from the core library.
extern const CResourceDirEntry resourceDirectory[];

// A block as the map holds it: it lies in the program's read-only data and
// is never freed or changed.
struct CResource {
    const uint8_t* data;  // first payload byte: the block address plus 4
    int32_t size;         // payload bytes
};

// Keyed by the name's code units: case-sensitive.
using CResourceMap = CMap<CString, CResource>;

// The process-wide resource map: empty until initResourceMap, its nodes freed
// by its static destructor.
extern CResourceMap resourceMap;

// Enters every pair of `directory` up to the null block into `map`; a name
// met again takes the later block.
void addResourceDirectory(CResourceMap& map, const CResourceDirEntry* directory);

// The start-up step: the binary's own directory into resourceMap.
void initResourceMap();

// The block of that exact name, or null.
const CResource* findResource(const CString& name);

}  // namespace zem
