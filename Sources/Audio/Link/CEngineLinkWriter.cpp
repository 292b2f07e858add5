#include "Audio/Link/CEngineLinkWriter.h"

#include "Core/CErrorList.h"
#include "Core/CString.h"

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
    check(buffer.writeInt32(value));
    return *this;
}

CEngineLinkWriter& CEngineLinkWriter::putDouble(double value)
{
    check(buffer.writeDouble(value));
    return *this;
}

CEngineLinkWriter& CEngineLinkWriter::putString(const CString& value)
{
    check(buffer.writeString(value));
    return *this;
}

void CEngineLinkWriter::finish(CByteBuffer& blob)
{
    buffer.moveTo(blob, true);
}

}  // namespace zem
