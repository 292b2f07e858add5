/*
 * Turns the bytes of a loaded file into characters, then into strings and identifiers, in layers.
 * decode makes one character and counts its position, nextChar drops carriage returns, skipped
 * blanks and unwanted line feeds, readChar removes comments and resolves escapes, and parseStr and
 * parseId build tokens on readChar. The layers steer each other through shared flags: a method
 * that clears newlinesAreBlank to see line feeds restores it when it succeeds. A character read
 * too far goes to pushback, which nextChar empties before it decodes more.
 */
#include "Core/CTextReader.h"

#include "Core/CErrorList.h"
#include "Core/CFile.h"

namespace zem {

namespace {

int hexValue(int32_t c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// The output stays 8-bit while every character fits a byte; a larger one
// widens it, and characters beyond 16 bits keep their low 16 bits.
void appendCode(CString& out, int32_t c)
{
    // The unsigned cast makes a 32-bit unit with its top bit set count as large too. 0x20AC widens
    // the string; 0x1F600 is stored as 0xF600.
    if (uint32_t(c) > 255 && !out.isWide())
        out.toWide();
    out.appendWideChar(int(uint32_t(c) & 0xFFFF));
}

bool isLetter(int32_t c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

}  // namespace

CTextReader::CTextReader()
    : skipBlanks(true),
      firstOnLine(false),
      encoding(kTextUTF8),
      cursor(nullptr),
      remaining(0),
      line(1),
      pos(0),
      newlinePending(false),
      atLineStart(true),
      inDirective(false),
      inString(false),
      dropNextNewline(true),
      newlinesAreBlank(true),
      lastEscaped(false)
{
}

CTextReader::~CTextReader()
{
    pushback.setCount(0);
}

CErrorList* CTextReader::textError(const char* message, const CTextPos& at)
{
    return ZEM_ERROR(nullptr, emptyString, message, *at.file, CString::fromInt(at.line), CString::fromInt(at.pos));
}

CErrorList* CTextReader::open(const CString& name, int enc)
{
    fileName = name;
    encoding = enc;
    data.release();
    cursor = nullptr;
    remaining = 0;
    line = 1;
    pos = 0;
    newlinePending = false;
    skipBlanks = true;
    atLineStart = true;
    dropNextNewline = true;
    newlinesAreBlank = true;
    inDirective = false;
    inString = false;

    CFileReader file;
    CErrorList* err = file.open(name, 0);
    int64_t size = 0;
    if (!err)
        err = file.getSize(size);
    // The size comes from outside: the whole text is held in one block.
    if (!err && size > kTextReaderMaxBytes)
        err = ZEM_ERROR(nullptr, emptyString,
                        "@zemstr_CTextReader_open_FileTooLarge File '%1' is too large to read (%2 bytes).", name,
                        CString::fromInt64(size));
    // An empty file skips the read; remaining is then 0 and decode never touches cursor. The limit
    // checked above, 67,108,864 bytes, keeps both casts of size within 32 bits.
    if (!err && size > 0) {
        data.allocate(int(size));
        err = file.read(data.getData(), int32_t(size));
    }
    if (!err)
        err = file.close();
    if (err) {
        data.release();
        return ZEM_ERROR(err);
    }
    cursor = data.getData();
    remaining = int32_t(size);
    return nullptr;
}

int32_t CTextReader::decode()
{
    // Kept so that a zero character can be put back below: a later call then meets the same zero
    // and reports the end again.
    const uint8_t* const start = cursor;
    const int32_t startRemaining = remaining;
    int32_t c = 0;
    for (;;) {
        if (remaining <= 0)
            return 0;
        if (encoding == kTextUnits32) {
            if (remaining < 4)
                return 0;
            c = int32_t(uint32_t(cursor[0]) | uint32_t(cursor[1]) << 8 | uint32_t(cursor[2]) << 16 |
                        uint32_t(cursor[3]) << 24);
            cursor += 4;
            remaining -= 4;
        } else if (encoding == kTextBytes) {
            c = *cursor++;
            --remaining;
        } else if (encoding == kTextUTF8) {
            const uint8_t b = *cursor;
            if (b < 0x80) {
                c = b;
                ++cursor;
                --remaining;
            } else {
                int more;
                if ((b & 0xE0) == 0xC0) {
                    more = 1;
                    c = b & 0x1F;
                } else if ((b & 0xF0) == 0xE0) {
                    more = 2;
                    c = b & 0x0F;
                } else if ((b & 0xF8) == 0xF0) {
                    more = 3;
                    c = b & 0x07;
                } else {
                    // A stray continuation byte or 11111xxx.
                    ++cursor;
                    --remaining;
                    continue;
                }
                if (remaining - 1 < more) {
                    // The sequence is cut off: the rest of the text is abandoned.
                    cursor += remaining;
                    remaining = 0;
                    return 0;
                }
                // Each following byte adds its low six bits. C3 A9 starts with C3 & 1F = 3 and
                // becomes 3 << 6 | 29 = E9, the character 233.
                for (int i = 1; i <= more; ++i)
                    c = c << 6 | (cursor[i] & 0x3F);
                cursor += more + 1;
                remaining -= more + 1;
            }
        } else {
            if (remaining < 2)
                return 0;
            c = int32_t(uint32_t(cursor[0]) | uint32_t(cursor[1]) << 8);
            cursor += 2;
            remaining -= 2;
        }
        break;
    }
    if (c == 0) {
        // A zero character ends the text for good: it is left unread.
        cursor = start;
        remaining = startRemaining;
        return 0;
    }
    // A line feed is still counted on the line it ends; the line number moves with the character
    // after it. For an a, a line feed and a b the positions are 1:1, 1:2 and 2:1.
    if (newlinePending) {
        ++line;
        pos = 1;
        newlinePending = false;
    } else {
        ++pos;
    }
    return c;
}

int32_t CTextReader::nextChar()
{
    for (;;) {
        // A character given back takes the place of decoding: it comes back
        // with its position and flag, and goes through the line processing
        // again, so a blank given back is dropped when blanks are skipped.
        int32_t c;
        bool first;
        const int n = pushback.getCount();
        if (n > 0) {
            const CPushedChar p = pushback[n - 1];
            pushback.setCount(n - 1);
            line = p.line;
            pos = p.pos;
            c = p.c;
            first = p.firstOnLine;
        } else {
            c = decode();
            if (c == 0)
                return 0;
            first = atLineStart;
        }
        if (c == 13)
            continue;
        firstOnLine = first;
        if (c == 10) {
            newlinePending = true;
            skipBlanks = true;
            atLineStart = true;
            // The flag is read before it is reloaded for the following line feed. With
            // dropNextNewline true and newlinesAreBlank false, the first line feed vanishes and
            // the second is returned.
            const bool drop = dropNextNewline;
            dropNextNewline = newlinesAreBlank;
            if (drop)
                continue;
            return c;
        }
        // Columns 1 to 4 all become 4, so decode gives the next character column 5; a tab at
        // column 5 moves to 8.
        if (c == 9) {
            // The next character lands on a column 4k + 1.
            pos = pos - ((pos + 3) % 4) + 3;
            if (skipBlanks)
                continue;
            atLineStart = false;
            return c;
        }
        // Skipped blanks leave atLineStart alone, so the first visible character of an indented
        // line is still marked firstOnLine.
        if (c == ' ' && skipBlanks)
            continue;
        skipBlanks = false;
        atLineStart = false;
        return c;
    }
}

// Must be called before anything else is read, because the current line, pos and firstOnLine are
// stored as those of c.
void CTextReader::unreadChar(int32_t c)
{
    pushback.append(CPushedChar{c, line, pos, firstOnLine});
}

int32_t CTextReader::readPlainChar()
{
    return nextChar();
}

// Stops only at a line feed that nextChar returns. readChar clears both newline flags before it
// gets here, or a dropped line feed would let the skip run into the next line.
void CTextReader::skipLine()
{
    for (;;) {
        const int32_t c = nextChar();
        if (c == 0 || c == 10)
            return;
    }
}

CErrorList* CTextReader::readDirective()
{
    skipLine();
    return nullptr;
}

CErrorList* CTextReader::skipCommentBlock(const CTextPos& start)
{
    // The opening asterisk does not count: a slash right after it leaves the comment open, and
    // another asterisk followed by a slash is needed to close it.
    bool star = false;
    for (;;) {
        const int32_t c = nextChar();
        if (c == 0)
            return textError(
                "@zemstr_CTextReader_skipCommentBlock_UnfinishedComment Unfinished comment (file '%1', line %2, pos %3).",
                start);
        if (c == '/' && star) {
            skipBlanks = true;
            return nullptr;
        }
        star = c == '*';
    }
}

// With digits at 4 or 8 exactly that many are read; with -1 the first other character ends the
// number and is given back. For 41G after the x, v goes 4, then 4 * 16 + 1 = 65, and G is read
// next. Past eight digits only the low 32 bits remain.
CErrorList* CTextReader::readHex(int digits, int32_t& value, const CTextPos& escape)
{
    uint32_t v = 0;
    int n = 0;
    for (;;) {
        const int32_t c = nextChar();
        const int d = hexValue(c);
        if (d < 0) {
            if (digits >= 0)
                return textError(
                    "@zemstr_CTextReader_readHex_InvalidHexValue Invalid hexadecimal value (file '%1', line %2, pos %3).",
                    escape);
            if (c != 0)
                unreadChar(c);
            if (n == 0)
                return textError(
                    "@zemstr_CTextReader_readHex_EmptyHexValue Empty hexadecimal value (file '%1', line %2, pos %3).",
                    escape);
            value = int32_t(v);
            return nullptr;
        }
        v = v * 16 + uint32_t(d);
        ++n;
        if (digits > 0 && n == digits) {
            value = int32_t(v);
            return nullptr;
        }
    }
}

// A comment or a continued line yields no character, so the loop starts over until there is one to
// return. lastEscaped lets callers tell an escaped quote from a plain one.
CErrorList* CTextReader::readChar(int32_t& c)
{
    for (;;) {
        c = nextChar();
        if (c == 0) {
            lastEscaped = false;
            return nullptr;
        }

        if (c == '/' && !inString && !inDirective) {
            const CTextPos slash = here();
            const bool slashFirst = firstOnLine;
            const bool m = newlinesAreBlank;
            dropNextNewline = newlinesAreBlank = false;
            CErrorList* err = nullptr;
            const int32_t d = nextChar();
            if (d == '*') {
                err = skipCommentBlock(slash);
            } else if (d == '/') {
                // The first character of the line comment. If it is the line feed itself, the line
                // is already over and skipLine would swallow the following one.
                const int32_t e = nextChar();
                if (e == '$') {
                    inDirective = true;
                    err = readDirective();
                    inDirective = false;
                } else if (e != 10 && e != 0) {
                    skipLine();
                }
            } else {
                // A lone slash: the character after it is given back with its own position, and
                // only then are the slash's position and flag restored. The other order would
                // store the slash's column for d.
                if (d != 0)
                    unreadChar(d);
                line = slash.line;
                pos = slash.pos;
                firstOnLine = slashFirst;
                dropNextNewline = newlinesAreBlank = m;
                lastEscaped = false;
                c = '/';
                return nullptr;
            }
            dropNextNewline = newlinesAreBlank = m;
            if (err)
                return ZEM_ERROR(err);
            continue;
        }

        if (c != '\\') {
            lastEscaped = false;
            return nullptr;
        }

        const CTextPos backslash = here();
        const bool m = newlinesAreBlank;
        // Cleared so that a line feed right after the backslash is returned and seen as a
        // continuation.
        dropNextNewline = newlinesAreBlank = false;
        const int32_t x = nextChar();
        if (x == 0) {
            dropNextNewline = newlinesAreBlank = m;
            return textError("@zemstr_CTextReader_readChar_PrematureEOF Premature end of file (file '%1', line %2, pos %3).",
                             backslash);
        }
        if (x == 9 || x == 10 || x == ' ') {
            // Line continuation: the next line feed read goes too (when x is
            // the line feed itself, that is the following line's).
            dropNextNewline = newlinesAreBlank = m;
            dropNextNewline = true;
            continue;
        }
        lastEscaped = true;
        dropNextNewline = newlinesAreBlank = m;
        CErrorList* err = nullptr;
        switch (x) {
        case 'b': c = 8; break;
        case 'n': c = 10; break;
        case 'r': c = 13; break;
        case 't': c = 9; break;
        case 'x': err = readHex(-1, c, backslash); break;
        case 'u': err = readHex(4, c, backslash); break;
        case 'U': err = readHex(8, c, backslash); break;
        default: c = x; break;
        }
        if (err)
            return ZEM_ERROR(err);
        return nullptr;
    }
}

// Each round of the outer loop finds an opening quote and appends the text up to its match. "ab"
// "cd" gives abcd; in "ab" 'cd' the second quote differs from the first, so it is given back and
// the result is ab.
CErrorList* CTextReader::parseStr(CString& out, CTextPos* where)
{
    out = CString();
    const bool m = newlinesAreBlank;
    dropNextNewline = newlinesAreBlank = false;
    int32_t quote = '"';
    int pieces = 0;
    for (;;) {
        skipBlanks = true;
        int32_t c = 0;
        for (;;) {
            if (CErrorList* err = readChar(c))
                return ZEM_ERROR(err);
            const bool isQuote = (c == '"' || c == '\'') && !lastEscaped;
            if (isQuote && (pieces == 0 || c == quote))
                break;
            if (pieces == 0)
                return textError(
                    "@zemstr_CTextReader_parseStr_StringStartExpected String's starting quote expected (file '%1', line %2, pos %3).",
                    here());
            // Between pieces a line feed counts as a blank when newlinesAreBlank was on at the
            // call; otherwise it ends the string and is given back.
            if (c == 10 && m)
                continue;
            if (c != 0)
                unreadChar(c);
            dropNextNewline = newlinesAreBlank = m;
            return nullptr;
        }
        if (pieces == 0 && where)
            *where = here();
        quote = c;
        // readChar reads this flag to keep slashes as text, so every way out of the piece clears
        // it.
        inString = true;
        ++pieces;
        for (;;) {
            CErrorList* err = readChar(c);
            if (err) {
                inString = false;
                return ZEM_ERROR(err);
            }
            if (c == quote && !lastEscaped) {
                inString = false;
                break;
            }
            if (c == 10) {
                inString = false;
                return textError("@zemstr_CTextReader_parseStr_UnfinishedLine Unfinished line (file '%1', line %2, pos %3).",
                                 here());
            }
            if (c == 0) {
                inString = false;
                return textError(
                    "@zemstr_CTextReader_parseStr_PrematureEOF Premature end of file (file '%1', line %2, pos %3).", here());
            }
            appendCode(out, c);
        }
    }
}

CErrorList* CTextReader::parseId(CString& out, CTextPos* where, int32_t extra1, int32_t extra2)
{
    out = CString();
    skipBlanks = true;
    const bool m = newlinesAreBlank;
    dropNextNewline = newlinesAreBlank = false;
    CTextPos start = here();
    bool first = true;
    for (;;) {
        int32_t c = 0;
        if (CErrorList* err = readChar(c))
            return ZEM_ERROR(err);
        if (first) {
            // Taken after the first readChar, since blanks and comments may come before the name.
            start = here();
            if (where)
                *where = start;
            first = false;
        }
        if (c >= '0' && c <= '9') {
            if (out.isEmpty())
                return ZEM_ERROR(nullptr, emptyString,
                                 "@zemstr_CTextReader_parseId_InvalidChar Invalid character '%1' encountered (file '%2', line %3, pos %4).",
                                 CString::fromInt(c), *start.file, CString::fromInt(start.line),
                                 CString::fromInt(start.pos));
            appendCode(out, c);
        } else if (c != 0 && (isLetter(c) || c == '_' || c == extra1 || c == extra2)) {
            // The test for 0 keeps the end of the text from matching extra1 and extra2, which
            // default to 0.
            appendCode(out, c);
        } else {
            if (out.isEmpty())
                return textError(
                    "@zemstr_CTextReader_parseId_prematureEOF Premature end of file (file '%1', line %2, pos %3).", start);
            // The character after the name is given back, except a line feed that counts as a
            // blank: that one is used up here.
            if (c != 0 && !(c == 10 && m))
                unreadChar(c);
            dropNextNewline = newlinesAreBlank = m;
            return nullptr;
        }
    }
}

}  // namespace zem
