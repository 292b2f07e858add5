#pragma once
// The strings of one binary definition, decoded once per load and shared by
// reference count between the loader and the data records (templates) made
// from the definition.
//
// Payload layout, all integers little-endian and unaligned:
//   0       uint32 string count N
//   4       uint32 string block size B (offset table and strings together)
//   8       N uint32 offsets, counted from byte 8
//   8 + 4N  the strings, UTF-8, each ended by a NUL
//   8 + B   uint32 root tag index, then the root node
// String index 0 is the empty string.
//
// The count is not atomic: a pool belongs to the thread that loads its tree.

#include "Core/CMemPool.h"
#include "Core/CStringArray.h"

#include <cstddef>
#include <cstdint>

namespace zem {

class CErrorList;
class CString;

class CStringPool {
public:
    // Decodes the pool at the start of a payload of `size` bytes, checking
    // every count, offset and terminator against the payload. On success the
    // pool has one reference and nodeOffset is the offset of the root tag
    // index (8 + B). tableInResource: the payload outlives the pool (an
    // embedded resource), so the offset table is not copied.
    [[nodiscard]] static CErrorList* create(const uint8_t* payload, int32_t size, bool tableInResource, CStringPool*& pool,
                              int32_t& nodeOffset);

    CStringPool(const CStringPool&) = delete;
    CStringPool& operator=(const CStringPool&) = delete;

    static void* operator new(size_t size) { return memAlloc(uint32_t(size)); }
    static void operator delete(void* p) { memFree(p); }

    void addRef() { ++refCount; }
    // Destroys the pool with its last reference.
    void release();

    int getCount() const { return count; }
    int getRefCount() const { return refCount; }
    // String `index`, or null when the index is out of range.
    const CString* get(int index) const { return index >= 0 && index < count ? &strings.get(index) : nullptr; }

private:
    CStringPool() = default;
    ~CStringPool();

    int32_t refCount = 1;
    int32_t count = 0;
    const uint8_t* offsetTable = nullptr;
    uint8_t tableInResource = 0;  // clear: the pool owns the table and frees it
    CStringArray strings;
};

}  // namespace zem
