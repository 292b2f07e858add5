#pragma once
// Development tools for text files.
//
// CTextReader loads a whole file and hands it out character by character with
// line and column bookkeeping, in one of four encodings, and tokenizes a
// C-like notation on top: block and line comments, "//$" directive comments,
// backslash escapes, line continuation, quoted strings and identifiers. Every
// syntax error names the file, the line and the column.
//
// A reader is used by one thread at a time; it takes no lock.

#include "Core/CArray.h"
#include "Core/CByteBuffer.h"
#include "Core/CCheckedObject.h"
#include "Core/CString.h"

#include <cstdint>

namespace zem {

class CErrorList;

// A position in a text, as carried into error messages.
struct CTextPos {
    int32_t line;  // 1 for the first line
    int32_t pos;   // 1 for the first character of a line
    const CString* file;
};

// Encodings of CTextReader::open (all little-endian); any value other than
// these four reads as 16-bit units.
constexpr int kTextUTF8 = 0;
constexpr int kTextUnits16 = 1;
constexpr int kTextUnits32 = 2;
constexpr int kTextBytes = 3;

// Largest file CTextReader::open loads: the whole file is held in memory.
constexpr int64_t kTextReaderMaxBytes = 64 * 1024 * 1024;

class CTextReader : public CCheckedObject {
public:
    CTextReader();
    ~CTextReader() override;
    CTextReader(const CTextReader&) = delete;
    CTextReader& operator=(const CTextReader&) = delete;

    // Hook for "//$" directive comments, called with the rest of the line
    // unread; the base skips the line.
    [[nodiscard]] virtual CErrorList* readDirective();

    // Reads the whole file and starts reading at its first byte. Characters
    // given back earlier stay.
    [[nodiscard]] CErrorList* open(const CString& fileName, int encoding);

    // The next character after line processing (no comments, no escapes); 0 at the end.
    int32_t readPlainChar();
    // The next character of the tokenizer's stream; 0 at the end.
    [[nodiscard]] CErrorList* readChar(int32_t& c);
    // One quoted string; adjacent pieces with the same quote are joined.
    [[nodiscard]] CErrorList* parseStr(CString& out, CTextPos* where = nullptr);
    // Letters, digits (not first), '_' and the two extra characters.
    [[nodiscard]] CErrorList* parseId(CString& out, CTextPos* where = nullptr, int32_t extra1 = 0, int32_t extra2 = 0);

    // Set by the owner between calls; both true after open. newlinesAreBlank
    // is what dropNextNewline becomes after each line feed.
    void setNewlinesAreBlank(bool on) { newlinesAreBlank = on; }
    void setDropNextNewline(bool on) { dropNextNewline = on; }
    bool getNewlinesAreBlank() const { return newlinesAreBlank; }
    bool getDropNextNewline() const { return dropNextNewline; }

    int32_t getLine() const { return line; }
    int32_t getPos() const { return pos; }
    bool isFirstOnLine() const { return firstOnLine; }
    bool wasEscaped() const { return lastEscaped; }
    const CString& getFileName() const { return fileName; }

protected:
    void skipLine();
    [[nodiscard]] CErrorList* skipCommentBlock(const CTextPos& start);
    // digits: 4, 8, or -1 for any number of them.
    [[nodiscard]] CErrorList* readHex(int digits, int32_t& value, const CTextPos& escape);
    // Gives c back with the current line, column and first-on-line flag.
    void unreadChar(int32_t c);
    CTextPos here() const { return CTextPos{line, pos, &fileName}; }

private:
    struct CPushedChar {
        int32_t c;
        int32_t line;
        int32_t pos;
        bool firstOnLine;
    };

    // The next decoded character with its position counted; 0 at the end.
    int32_t decode();
    // decode plus line processing, or the last character given back.
    int32_t nextChar();
    [[nodiscard]] CErrorList* textError(const char* message, const CTextPos& at);

    bool skipBlanks;
    bool firstOnLine;
    CString fileName;
    int32_t encoding;
    CByteBuffer data;
    const uint8_t* cursor;
    int32_t remaining;
    int32_t line;
    int32_t pos;
    bool newlinePending;
    bool atLineStart;
    bool inDirective;
    bool inString;
    bool dropNextNewline;
    bool newlinesAreBlank;
    bool lastEscaped;
    CArray<CPushedChar, 2> pushback;
};

}  // namespace zem
