/*
 * Collects text as bytes in a buffer and hands them to the file in blocks. writeLine sends each
 * byte through put, which calls flush when there is no room; open and close flush as well.
 * writePtr and count move together, count being the bytes not yet written.
 */
#include "Core/CTextWriter.h"

#include "Core/CErrorList.h"

namespace zem {

CTextWriter::CTextWriter(bool lfOnly_) : lfOnly(lfOnly_), writePtr(nullptr), count(0)
{
    buffer.allocate(kTextWriterBufferBytes);
    writePtr = buffer.getData();
}

CTextWriter::~CTextWriter()
{
    logError(close());
}

CErrorList* CTextWriter::open(const CString& fileName)
{
    if (CErrorList* err = flush())
        return ZEM_ERROR(err);
    if (CErrorList* err = file.open(fileName, 0, false))
        return ZEM_ERROR(err);
    return nullptr;
}

CErrorList* CTextWriter::flush()
{
    if (count == 0)
        return nullptr;
    const int32_t n = count;
    // Emptied whatever the write gives: pending bytes never spill into the
    // next file a writer opens.
    count = 0;
    writePtr = buffer.getData();
    if (CErrorList* err = file.write(buffer.getData(), n))
        return ZEM_ERROR(err);
    return nullptr;
}

CErrorList* CTextWriter::close()
{
    // The file is closed even when the flush fails. The caller then gets the flush error and the
    // closing error goes to the log.
    CErrorList* err = flush();
    CErrorList* closeErr = file.close();
    if (err) {
        logError(closeErr);
        return ZEM_ERROR(err);
    }
    if (closeErr)
        return ZEM_ERROR(closeErr);
    return nullptr;
}

CErrorList* CTextWriter::put(uint8_t byte)
{
    // A full buffer is written when the next byte arrives: 8192 bytes stay pending, the 8193rd
    // triggers the write.
    if (count == kTextWriterBufferBytes) {
        if (CErrorList* err = flush())
            return err;
    }
    *writePtr++ = byte;
    ++count;
    return nullptr;
}

CErrorList* CTextWriter::writeLine(const CString& text, bool endLine)
{
    const int n = text.getLength();
    for (int i = 0; i < n; ++i) {
        const unsigned unit = text.charAt(i);
        if (unit == 0)
            break;
        if (CErrorList* err = put(uint8_t(unit)))
            return ZEM_ERROR(err);
    }
    if (endLine) {
        CErrorList* err = lfOnly ? nullptr : put(13);
        if (!err)
            err = put(10);
        if (err)
            return ZEM_ERROR(err);
    }
    return nullptr;
}

}  // namespace zem
