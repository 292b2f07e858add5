/*
 * Puts one stream interface over two sources: open picks a memory reader for an embedded block or
 * a file reader for anything else, and the other methods forward to that inner reader. The
 * embedded block wins when a file has the same name. Before open there is no inner reader, so the
 * two data queries answer null and 0 while the operations that can report an error return one.
 */
#include "Core/CResourceReader.h"

#include "Core/CErrorList.h"
#include "Core/CFile.h"
#include "Core/CMemoryReader.h"
#include "Core/CResource.h"

namespace zem {

namespace {

const char* const kNotOpen = "@zemstr_CResourceReader_open_NotOpen Resource reader used before open.";

}  // namespace

CResourceReader::~CResourceReader()
{
    delete inner;
}

CErrorList* CResourceReader::open(const CString& name)
{
    delete inner;
    // Nulled at once, so the destructor cannot delete the old reader a second time should anything
    // below leave early.
    inner = nullptr;
    if (const CResource* resource = findResource(name)) {
        inner = new CMemoryReader(resource->data, resource->size);
        return nullptr;
    }
    CFileReader* file = new CFileReader;
    // Stored before the file is opened: if that fails, the reader is still owned here and is freed
    // by the next open or the destructor.
    inner = file;
    if (CErrorList* err = file->open(name, 0))
        return ZEM_ERROR(err);
    return nullptr;
}

const uint8_t* CResourceReader::getDataPointer()
{
    return inner ? inner->getDataPointer() : nullptr;
}

int32_t CResourceReader::getDataAvailable()
{
    return inner ? inner->getDataAvailable() : 0;
}

CErrorList* CResourceReader::consume(int32_t count)
{
    if (!inner)
        return ZEM_ERROR(nullptr, emptyString, kNotOpen);
    if (CErrorList* err = inner->consume(count))
        return ZEM_ERROR(err);
    return nullptr;
}

CErrorList* CResourceReader::read(void* buffer, int32_t count)
{
    if (!inner)
        return ZEM_ERROR(nullptr, emptyString, kNotOpen);
    if (CErrorList* err = inner->read(buffer, count))
        return ZEM_ERROR(err);
    return nullptr;
}

CErrorList* CResourceReader::readStreamed(void* buffer, int32_t& count)
{
    if (!inner)
        return ZEM_ERROR(nullptr, emptyString, kNotOpen);
    // The count goes through by reference, so whatever the inner reader sets in it reaches the
    // caller directly, even when an error is returned.
    if (CErrorList* err = inner->readStreamed(buffer, count))
        return ZEM_ERROR(err);
    return nullptr;
}

CErrorList* CResourceReader::getPosition(int64_t& position)
{
    if (!inner)
        return ZEM_ERROR(nullptr, emptyString, kNotOpen);
    if (CErrorList* err = inner->getPosition(position))
        return ZEM_ERROR(err);
    return nullptr;
}

CErrorList* CResourceReader::setPosition(int64_t position)
{
    if (!inner)
        return ZEM_ERROR(nullptr, emptyString, kNotOpen);
    if (CErrorList* err = inner->setPosition(position))
        return ZEM_ERROR(err);
    return nullptr;
}

CErrorList* CResourceReader::getSize(int64_t& size)
{
    if (!inner)
        return ZEM_ERROR(nullptr, emptyString, kNotOpen);
    if (CErrorList* err = inner->getSize(size))
        return ZEM_ERROR(err);
    return nullptr;
}

}  // namespace zem
