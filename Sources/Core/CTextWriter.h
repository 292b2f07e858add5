#pragma once
// Development tool: writes lines of text to a file through an 8192-byte
// buffer, one byte per character (the low 8 bits of each code unit), with
// CR LF or LF line ends. Used by one thread at a time; no lock.

#include "Core/CByteBuffer.h"
#include "Core/CFile.h"
#include "Core/CString.h"

#include <cstdint>

namespace zem {

class CErrorList;

constexpr int kTextWriterBufferBytes = 8192;

class CTextWriter {
public:
    explicit CTextWriter(bool lfOnly = false);
    // Flushes and closes; any error is logged, never returned.
    ~CTextWriter();
    CTextWriter(const CTextWriter&) = delete;
    CTextWriter& operator=(const CTextWriter&) = delete;

    // Writes out what is pending for the previous file, then creates the file
    // anew (or empties it). When that write fails the error is returned and
    // the new file is not opened; the pending bytes are dropped either way.
    [[nodiscard]] CErrorList* open(const CString& fileName);
    // The text up to its first zero unit and, when asked, the line end.
    [[nodiscard]] CErrorList* writeLine(const CString& text, bool endLine = true);
    // Writes the pending bytes and empties the buffer.
    [[nodiscard]] CErrorList* flush();
    [[nodiscard]] CErrorList* close();

private:
    [[nodiscard]] CErrorList* put(uint8_t byte);

    bool lfOnly;
    CFileWriter file;
    CByteBuffer buffer;
    uint8_t* writePtr;
    int32_t count;
};

}  // namespace zem
