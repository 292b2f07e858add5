#pragma once
// Base of the graphic resource sets (image sets, fonts, brush sets,
// palettes). A set is loaded by resource name (an embedded block, else a file
// of that name) and can be saved to a file. Each subclass's content begins
// with its int32 version 1; the type code is never stored.

#include "Core/CCheckedObject.h"
#include "Core/CMemPool.h"

#include <cstddef>
#include <cstdint>

namespace zem {

class CErrorList;
class CInputStream;
class COutputStream;
class CString;

// A four-character type as a 32-bit value, first character in the lowest byte.
constexpr uint32_t makeDataSetType(char a, char b, char c, char d)
{
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 | uint32_t(uint8_t(d)) << 24;
}

class CDataSet : public CCheckedObject {
public:
    // Sets held by pointer live on the small-object allocator.
    static void* operator new(size_t size) { return memAlloc(uint32_t(size)); }
    static void operator delete(void* p) { memFree(p); }

    ~CDataSet() override = default;

    // The set's content, starting with its int32 version.
    [[nodiscard]] virtual CErrorList* read(CInputStream& stream) = 0;
    [[nodiscard]] virtual CErrorList* write(COutputStream& stream) = 0;
    virtual uint32_t getType() = 0;

    // Reads the set from the embedded block of that name, else the file.
    [[nodiscard]] CErrorList* load(const CString& name);
    // Writes the set into a new file (created empty when it exists).
    [[nodiscard]] CErrorList* save(const CString& fileName);
};

}  // namespace zem
