/*
 * Serves bytes from a fixed block through a cursor that starts at zero and stays between 0 and the
 * size. The constructor settles the usable size once, and the later range checks compare against
 * it instead of looking at the data pointer. Calls that take bytes test the count first, copy if
 * asked to, and advance the cursor last, so a returned error leaves it where it was.
 */
#include "Core/CMemoryReader.h"

#include "Core/CErrorList.h"
#include "Core/CString.h"

#include <cstring>

namespace zem {

// A null block or a negative size becomes a size of 0, so size - position can't go negative and a
// null pointer is never read.
CMemoryReader::CMemoryReader(const void* data, int32_t size)
    : data(static_cast<const uint8_t*>(data)), size(data && size > 0 ? size : 0)
{
}

CMemoryReader::~CMemoryReader() = default;

const uint8_t* CMemoryReader::getDataPointer()
{
    return position < size ? data + position : nullptr;
}

CErrorList* CMemoryReader::consume(int32_t count)
{
    // Tested before fits, which also refuses negative counts and would have them reported as a
    // premature end.
    if (count < 0)
        return ZEM_ERROR(nullptr, emptyString,
                         "@zemstr_CMemoryReader_consume_InvalidCount Invalid count while consuming memory "
                         "resource (pos %1, count %2, size %3).",
                         CString::fromInt(position), CString::fromInt(count), CString::fromInt(size));
    if (!fits(count))
        return ZEM_ERROR(nullptr, emptyString,
                         "@zemstr_CMemoryReader_consume_EOF Premature end of memory resource while consuming "
                         "(pos %1, count %2, size %3).",
                         CString::fromInt(position), CString::fromInt(count), CString::fromInt(size));
    position += count;
    return nullptr;
}

CErrorList* CMemoryReader::read(void* buffer, int32_t count)
{
    if (count < 0)
        return ZEM_ERROR(nullptr, emptyString,
                         "@zemstr_CMemoryReader_read_InvalidCount Invalid count while reading memory resource "
                         "(pos %1, count %2, size %3).",
                         CString::fromInt(position), CString::fromInt(count), CString::fromInt(size));
    if (!fits(count))
        return ZEM_ERROR(nullptr, emptyString,
                         "@zemstr_CMemoryReader_read_EOF Premature end of memory resource while reading (pos "
                         "%1, count %2, size %3).",
                         CString::fromInt(position), CString::fromInt(count), CString::fromInt(size));
    // A zero count skips memcpy, whose pointers must be valid even for no bytes; data may be null
    // here.
    if (count > 0)
        memcpy(buffer, data + position, size_t(count));
    position += count;
    return nullptr;
}

CErrorList* CMemoryReader::readStreamed(void* buffer, int32_t& count)
{
    if (count < 0)
        return ZEM_ERROR(nullptr, emptyString,
                         "@zemstr_CMemoryReader_readStreamed_InvalidCount Invalid count while reading memory "
                         "resource (pos %1, count %2, size %3).",
                         CString::fromInt(position), CString::fromInt(count), CString::fromInt(size));
    // Negative counts are gone by now, so a misfit means too many bytes were asked for. With
    // position 90, size 100 and count 25, count becomes 10; at the end it becomes 0 and the call
    // still succeeds, so callers must look at count.
    if (!fits(count))
        count = size - position;
    if (count > 0)
        memcpy(buffer, data + position, size_t(count));
    position += count;
    return nullptr;
}

CErrorList* CMemoryReader::getPosition(int64_t& p)
{
    p = position;
    return nullptr;
}

CErrorList* CMemoryReader::setPosition(int64_t p)
{
    // The whole 64-bit value is checked: a far position must not wrap into
    // the block through its low 32 bits.
    if (p < 0 || p > size)
        return ZEM_ERROR(nullptr, emptyString,
                         "@zemstr_CMemoryReader_setPosition_seek Positioning beyond memory resource end (newpos "
                         "%1, size %2).",
                         CString::fromInt64(p), CString::fromInt(size));
    // The check above keeps p within 0 to size, so the narrowing loses nothing.
    position = int32_t(p);
    return nullptr;
}

CErrorList* CMemoryReader::getSize(int64_t& s)
{
    s = size;
    return nullptr;
}

}  // namespace zem
