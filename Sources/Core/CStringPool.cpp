/*
 * Turns the string block of a binary payload into decoded strings held by a reference-counted
 * pool. The create function first proves that the table and block fit the payload, then walks the
 * offsets and decodes one string at a time. The pool is handed out only when complete; on a failed
 * string it is released, which frees what was decoded so far. Afterwards holders share it through
 * addRef and release.
 */
#include "Core/CStringPool.h"

#include "Core/CErrorList.h"

#include <cstring>

namespace zem {

namespace {

uint32_t readU32(const uint8_t* p)
{
    // Built byte by byte, so neither alignment nor the machine's byte order matters. The casts
    // keep the top byte's shift out of the sign bit.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

CString fromU64(uint64_t value)
{
    // The values passed here stem from 32-bit fields, so the signed conversion cannot turn them
    // negative.
    return CString::fromInt64(int64_t(value));
}

}  // namespace

CStringPool::~CStringPool()
{
    // The table is null when the pool has no strings or was given up before the copy.
    if (!tableInResource && offsetTable)
        memFree(const_cast<uint8_t*>(offsetTable));
}

void CStringPool::release()
{
    // The object may be gone after this call, so the caller must drop its pointer.
    if (--refCount <= 0)
        delete this;
}

CErrorList* CStringPool::create(const uint8_t* payload, int32_t size, bool tableInResource, CStringPool*& pool,
                                int32_t& nodeOffset)
{
    // Set before any check, so that a failure leaves no stale pool or offset with the caller.
    pool = nullptr;
    nodeOffset = 0;
    // Count, block size and, after the block, the root tag index.
    if (!payload || size < 12)
        return ZEM_ERROR(nullptr, emptyString,
                         "@zemstr_CStringPool_create_Header Definition too short for its header (%1 bytes).",
                         CString::fromInt(size < 0 ? 0 : size));

    // Widened to 64 bits so that the products and sums below cannot wrap.
    const uint64_t n = readU32(payload);
    const uint64_t block = readU32(payload + 4);
    if (n * 4 > block)
        return ZEM_ERROR(nullptr, emptyString,
                         "@zemstr_CStringPool_create_Table String table of %1 strings does not fit its block of %2 "
                         "bytes.",
                         fromU64(n), fromU64(block));
    if (8 + block + 4 > uint64_t(size))
        return ZEM_ERROR(nullptr, emptyString,
                         "@zemstr_CStringPool_create_Block String block of %1 bytes runs past the end of the "
                         "definition (%2 bytes).",
                         fromU64(block), CString::fromInt(size));

    const uint8_t* base = payload + 8;
    const uint8_t* table = base;
    // Every string lies in the text area after the table. Their bytes may not
    // add up to more than the area holds: offsets that point many strings at
    // the same long text would otherwise cost time and memory quadratic in
    // the payload's size.
    const uint32_t textStart = uint32_t(n * 4);
    const uint32_t blockEnd = uint32_t(block);
    // Each string uses its length plus one. With a block of 20 bytes and two strings the budget is
    // 12: an 11-byte first string uses it up, and even an empty second one is then refused.
    uint64_t budget = blockEnd - textStart;

    // The new pool starts with one reference, which passes to the caller on success and is
    // released on the error paths below.
    CStringPool* made = new CStringPool();
    made->count = int32_t(n);
    made->tableInResource = tableInResource ? 1 : 0;
    if (tableInResource) {
        made->offsetTable = table;
    } else if (n > 0) {
        uint8_t* copy = static_cast<uint8_t*>(memAlloc(uint32_t(n * 4)));
        memcpy(copy, table, size_t(n * 4));
        made->offsetTable = copy;
    }
    made->strings.reserve(int(n));

    for (uint32_t i = 0; i < uint32_t(n); ++i) {
        const uint32_t offset = readU32(table + 4 * i);
        if (offset < textStart || offset >= blockEnd) {
            made->release();
            return ZEM_ERROR(nullptr, emptyString,
                             "@zemstr_CStringPool_create_Offset String %1 starts outside the string block (offset "
                             "%2).",
                             CString::fromInt(int(i)), fromU64(offset));
        }
        const uint8_t* start = base + offset;
        // The offset check guarantees at least one byte to search, and the search ends at the
        // block's edge.
        const void* nul = memchr(start, 0, blockEnd - offset);
        const uint64_t length = nul ? uint64_t(static_cast<const uint8_t*>(nul) - start) : 0;
        if (!nul || length + 1 > budget) {
            made->release();
            if (!nul)
                return ZEM_ERROR(nullptr, emptyString,
                                 "@zemstr_CStringPool_create_Unterminated String %1 is not terminated inside the "
                                 "string block.",
                                 CString::fromInt(int(i)));
            return ZEM_ERROR(nullptr, emptyString,
                             "@zemstr_CStringPool_create_Overlap Strings of the definition overlap: string %1 "
                             "exceeds the string block.",
                             CString::fromInt(int(i)));
        }
        budget -= length + 1;
        made->strings.addNew()->setUTF8(reinterpret_cast<const char*>(start), int(length));
    }

    pool = made;
    // The size check above keeps this within int32_t and leaves four bytes there for the root tag
    // index.
    nodeOffset = int32_t(8 + block);
    return nullptr;
}

}  // namespace zem
