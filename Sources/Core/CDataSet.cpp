#include "Core/CDataSet.h"

#include "Core/CErrorList.h"
#include "Core/CFile.h"
#include "Core/CMemoryWriteBuffer.h"
#include "Core/CResourceReader.h"

namespace zem {

CErrorList* CDataSet::load(const CString& name)
{
    CResourceReader reader;
    CErrorList* err = reader.open(name);
    if (!err)
        err = read(reader);
    if (err)
        return ZEM_ERROR(err);
    return nullptr;
}

CErrorList* CDataSet::save(const CString& fileName)
{
    // The whole content is serialised first, so a failing write leaves no
    // half-written file behind.
    CMemoryWriteBuffer buffer;
    if (CErrorList* err = write(buffer))
        return ZEM_ERROR(err);
    CFileWriter file;
    if (CErrorList* err = file.open(fileName, 0, false))
        return ZEM_ERROR(err);
    if (CErrorList* err = buffer.writeTo(file))
        return ZEM_ERROR(err);
    return nullptr;
}

}  // namespace zem
