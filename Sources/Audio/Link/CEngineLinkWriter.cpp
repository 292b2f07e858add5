/*
 * Builds a message by appending fields to a stream that starts in a fixed scratch array and moves
 * to a growing buffer at the first write that does not fit. The put calls return the writer so
 * they can be chained, and finish hands over the content from whichever place holds it.
 */
#include "Audio/Link/CEngineLinkWriter.h"

#include "Core/CErrorList.h"
#include "Core/CString.h"

#include <cstring>

namespace zem {

CEngineLinkWriter::CEngineLinkWriter(int32_t code)
{
    putInt(code);
}

void CEngineLinkWriter::check(CErrorList* err)
{
    if (err)
        logError(ZEM_ERROR(err));
}

CEngineLinkWriter& CEngineLinkWriter::putInt(int32_t value)
{
    check(out.writeInt32(value));
    return *this;
}

CEngineLinkWriter& CEngineLinkWriter::putDouble(double value)
{
    check(out.writeDouble(value));
    return *this;
}

CEngineLinkWriter& CEngineLinkWriter::putString(const CString& value)
{
    check(out.writeString(value));
    return *this;
}

void CEngineLinkWriter::finish(CByteBuffer& blob)
{
    if (out.spilled) {
        out.buffer.moveTo(blob, true);
        return;
    }
    blob.allocate(out.used);
    if (out.used)
        memcpy(blob.getData(), out.scratch, size_t(out.used));
}

CErrorList* CEngineLinkWriter::Stream::write(const void* data, int32_t count)
{
    // Comparing with the space left avoids overflowing used + count. With 500 bytes used, 12 more
    // still fit and 13 spill; after a spill even short writes go to the buffer, which keeps the
    // bytes in order.
    if (!spilled && count >= 0 && count <= kScratchBytes - used) {
        if (count)
            memcpy(scratch + used, data, size_t(count));
        used += count;
        return nullptr;
    }
    // Too long for the scratch (or a bad count, which the buffer refuses):
    // everything so far moves to the buffer, which holds the rest.
    if (!spilled) {
        spilled = true;
        if (used)
            if (CErrorList* err = buffer.write(scratch, used))
                return ZEM_ERROR(err);
    }
    if (CErrorList* err = buffer.write(data, count))
        return ZEM_ERROR(err);
    return nullptr;
}

}  // namespace zem
