// Encodings shared by every stream: little-endian int32 and double, strings
// as a 32-bit byte count and UTF-8, fixed-size 8-bit text fields.

#include "Core/CStream.h"

#include "Core/CErrorList.h"
#include "Core/CMemoryWriteBuffer.h"
#include "Core/CString.h"

#include <cstring>

namespace zem {

// Builds the value from single bytes by shifts, so the result does not depend on the host's byte
// order: bytes 01 02 00 00 give 513. On a failed read `value` keeps what it held.
CErrorList* CInputStream::readInt32(int32_t& value)
{
    uint8_t bytes[4];
    if (CErrorList* err = read(bytes, 4))
        return ZEM_ERROR(err);
    // Each byte is widened to uint32_t first; a byte of 0x80 or more shifted by 24 as a plain int
    // would run into the sign bit.
    value = int32_t(uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
                    uint32_t(bytes[3]) << 24);
    return nullptr;
}

CErrorList* CInputStream::readDouble(double& value)
{
    uint8_t bytes[8];
    if (CErrorList* err = read(bytes, 8))
        return ZEM_ERROR(err);
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i)
        v |= uint64_t(bytes[i]) << (8 * i);
    // Copies the bit pattern; reading the integer through a double pointer would break the
    // aliasing rules.
    memcpy(&value, &v, 8);
    return nullptr;
}

// Finds out at run time whether this stream is positionable. The answer serves as a bound for
// other checks, so a failure to get it counts as "unknown" (-1) and is not passed on.
int64_t CInputStream::getBytesLeft()
{
    CPosInputStream* positioned = dynamic_cast<CPosInputStream*>(this);
    if (!positioned)
        return -1;
    int64_t position = 0, size = 0;
    CErrorList* err = positioned->getPosition(position);
    if (!err)
        err = positioned->getSize(size);
    if (err) {
        // The chain is not handed to the caller, so it must be freed here.
        delete err;
        return -1;
    }
    // A position at or past the end gives 0, since a negative result would be taken for "unknown".
    return size > position ? size - position : 0;
}

CErrorList* CInputStream::readBlockLength(int32_t& length)
{
    int32_t raw = 0;
    if (CErrorList* err = readInt32(raw))
        return ZEM_ERROR(err);
    // Asked after the length word is consumed, so these are the bytes left for the content alone.
    const int64_t left = getBytesLeft();
    const uint32_t n = uint32_t(raw);
    // Compared unsigned, so a word of FF FF FF FF is 4294967295 and refused rather than read as
    // -1. With left at -1 only the int32 limit applies.
    if (n > uint32_t(INT32_MAX) || (left >= 0 && int64_t(n) > left))
        return ZEM_ERROR(nullptr, emptyString,
                         "@zemstr_CInputStream_readBlock_TooLong Block length %1 exceeds the %2 bytes left.",
                         CString::fromInt64(int64_t(n)), CString::fromInt64(left));
    length = int32_t(n);
    return nullptr;
}

CErrorList* CInputStream::readBlock(CByteBuffer& out)
{
    out.release();
    int32_t length = 0;
    if (CErrorList* err = readBlockLength(length))
        return ZEM_ERROR(err);
    // A stream that cannot tell its size is read in growing steps, so a
    // damaged length ends at the stream's end, not in one huge allocation.
    constexpr int32_t kStep = 1 << 20;
    int32_t done = 0;
    while (done < length) {
        // A length of 2621440, for instance, is read as 1048576, 1048576 and 524288 bytes. Each
        // resize has to keep the bytes already read, as the next read goes in behind them.
        const int32_t part = length - done < kStep ? length - done : kStep;
        out.resize(done + part);
        if (CErrorList* err = read(out.getData() + done, part)) {
            // Drops the partial content, so that a failure leaves `out` empty.
            out.release();
            return ZEM_ERROR(err);
        }
        done += part;
    }
    return nullptr;
}

CErrorList* CInputStream::skipBlock()
{
    int32_t length = 0;
    CErrorList* err = readBlockLength(length);
    // A block of length zero ends after its length word, without a consume call.
    if (!err && length > 0)
        err = consume(length);
    return err ? ZEM_ERROR(err) : nullptr;
}

namespace {

// Length of the UTF-8 sequence a lead byte starts, 0 for a byte that starts
// none (a stray continuation byte or 0xF8..0xFF, skipped alone).
inline int utf8SequenceLength(uint8_t lead)
{
    if (lead <= 0x7F)
        return 1;
    if ((lead & 0xE0) == 0xC0)
        return 2;
    if ((lead & 0xF0) == 0xE0)
        return 3;
    if ((lead & 0xF8) == 0xF0)
        return 4;
    return 0;
}

// Decodes the sequence at p (of length n, all bytes present); continuation
// bytes are taken by their low six bits without checking their top bits.
inline uint32_t utf8Decode(const uint8_t* p, int n)
{
    // For example E2 82 AC with n = 3 gives 0x2000 | 0x80 | 0x2C = 0x20AC.
    switch (n) {
    case 1:
        return p[0];
    case 2:
        return uint32_t(p[0] & 0x1F) << 6 | uint32_t(p[1] & 0x3F);
    case 3:
        return uint32_t(p[0] & 0x0F) << 12 | uint32_t(p[1] & 0x3F) << 6 | uint32_t(p[2] & 0x3F);
    default:
        return uint32_t(p[0] & 0x07) << 18 | uint32_t(p[1] & 0x3F) << 12 | uint32_t(p[2] & 0x3F) << 6 |
               uint32_t(p[3] & 0x3F);
    }
}

// Decodes count bytes into `out` (already empty). The result widens only when
// a code point above 255 occurs or `out` is already 16-bit. Two passes, so the
// string is sized once.
void decodeUTF8(const uint8_t* bytes, int count, CString& out)
{
    // The first pass counts the units and finds out whether any needs 16 bits; it writes nothing.
    int units = 0;
    bool wide = out.isWide();
    for (int i = 0; i < count;) {
        int n = utf8SequenceLength(bytes[i]);
        if (n == 0) {
            ++i;
            continue;
        }
        // A sequence cut off by the end of the bytes ends the text; what was decoded before it is
        // kept.
        if (n > count - i)
            break;
        uint32_t cp = utf8Decode(bytes + i, n);
        if (cp == 0)
            break;
        if (cp > 255)
            wide = true;
        ++units;
        i += n;
    }
    if (units == 0)
        return;
    // Must come before setLength, which sizes the buffer and places the terminator by the current
    // width.
    if (wide && !out.isWide())
        out.toWide();
    void* target = out.setLength(units, false);
    int written = 0;
    // Needs no check against count: it takes the same steps as the first pass and stops after the
    // units counted there, before any cut sequence or NUL.
    for (int i = 0; written < units;) {
        int n = utf8SequenceLength(bytes[i]);
        if (n == 0) {
            ++i;
            continue;
        }
        uint32_t cp = utf8Decode(bytes + i, n);
        // A code point above 0xFFFF keeps its low 16 bits, so 0x1F600 is stored as 0xF600.
        if (wide)
            static_cast<uint16_t*>(target)[written] = uint16_t(cp);
        else
            static_cast<uint8_t*>(target)[written] = uint8_t(cp);
        ++written;
        i += n;
    }
}

}  // namespace

CErrorList* CInputStream::readString(CString& out)
{
    // Clearing keeps the width flag, so a string that was 16-bit before stays so after decoding.
    // Any failure below leaves it empty.
    out.clear();
    int32_t count = 0;
    if (CErrorList* err = readInt32(count))
        return ZEM_ERROR(err);
    // The count is unsigned on the wire: one with the top bit set is far too long.
    if (uint32_t(count) > uint32_t(kMaxStreamStringBytes))
        return ZEM_ERROR(nullptr, emptyString,
                         "@zemstr_CInputStream_readString_StringDataTooLong String length %1 too long in "
                         "readString().",
                         CString::fromInt64(int64_t(uint32_t(count))));
    if (count == 0)
        return nullptr;

    // Short strings decode from the stack.
    uint8_t small[32];
    uint8_t* bytes = count <= 32 ? small : static_cast<uint8_t*>(memAlloc(uint32_t(count)));
    CErrorList* err = read(bytes, count);
    if (!err)
        decodeUTF8(bytes, count, out);
    // Freed before the error is looked at, so both outcomes release the heap block.
    if (bytes != small)
        memFree(bytes);
    if (err)
        return ZEM_ERROR(err);
    return nullptr;
}

CErrorList* CInputStream::readText(int32_t count, CString& out)
{
    out.clear();
    // Made 8-bit before setLength, so that count units are count bytes and the field can be read
    // straight into the string's buffer.
    out.toNarrow();
    if (count < 0)
        return ZEM_ERROR(nullptr, emptyString,
                         "@zemstr_CInputStream_readText_InvalidCount Invalid text length %1 in readText().",
                         CString::fromInt(count));
    if (count == 0)
        return nullptr;
    char* text = static_cast<char*>(out.setLength(count, false));
    if (CErrorList* err = read(text, count)) {
        out.clear();
        return ZEM_ERROR(err);
    }
    const void* nul = memchr(text, 0, size_t(count));
    // The whole field has been consumed by now, whatever the text's length: a field of 8 bytes
    // holding "abc" and a NUL gives length 3 and moves the stream by 8.
    if (nul)
        out.setLength(int(static_cast<const char*>(nul) - text), true);
    return nullptr;
}

CErrorList* COutputStream::writeInt32(int32_t value)
{
    uint32_t v = uint32_t(value);
    const uint8_t bytes[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    if (CErrorList* err = write(bytes, 4))
        return ZEM_ERROR(err);
    return nullptr;
}

CErrorList* COutputStream::writeDouble(double value)
{
    static_assert(sizeof(double) == 8, "IEEE 754 double expected");
    uint64_t v;
    memcpy(&v, &value, 8);
    uint8_t bytes[8];
    for (int i = 0; i < 8; ++i)
        bytes[i] = uint8_t(v >> (8 * i));
    if (CErrorList* err = write(bytes, 8))
        return ZEM_ERROR(err);
    return nullptr;
}

// Writes the encoded bytes alone, with neither count nor terminator. A zero unit ends the text, as
// it does in the decoder.
CErrorList* COutputStream::writeUTF8(const CString& s)
{
    // Staged in 128 bytes to keep the number of write calls small.
    uint8_t stage[128];
    int used = 0;
    const int length = s.getLength();
    for (int i = 0; i < length; ++i) {
        unsigned u = s.charAt(i);
        if (u == 0)
            break;
        if (u <= 0x7F) {
            // One free byte is enough here, so the stage is flushed only when completely full.
            if (used == int(sizeof(stage))) {
                if (CErrorList* err = write(stage, used))
                    return ZEM_ERROR(err);
                used = 0;
            }
            stage[used++] = uint8_t(u);
            continue;
        }
        if (u >= 0xD800 && u <= 0xDFFF)
            continue;  // surrogate units are dropped, pairs are not combined
        // Makes room for the whole sequence before its first byte is staged; a 16-bit unit takes
        // at most three.
        if (int(sizeof(stage)) - used < 4) {
            if (CErrorList* err = write(stage, used))
                return ZEM_ERROR(err);
            used = 0;
        }
        if (u <= 0x7FF) {
            // For example 0xE9 becomes C3 A9.
            stage[used++] = uint8_t(0xC0 | u >> 6);
            stage[used++] = uint8_t(0x80 | (u & 0x3F));
        } else {
            stage[used++] = uint8_t(0xE0 | u >> 12);
            stage[used++] = uint8_t(0x80 | ((u >> 6) & 0x3F));
            stage[used++] = uint8_t(0x80 | (u & 0x3F));
        }
    }
    // Sends the remainder; an empty text causes no write at all.
    if (used > 0) {
        if (CErrorList* err = write(stage, used))
            return ZEM_ERROR(err);
    }
    return nullptr;
}

CErrorList* COutputStream::writeString(const CString& s)
{
    // The byte count goes ahead of the text but is known only after encoding, since units can take
    // several bytes or be dropped. The text is therefore encoded into memory first, then measured
    // and copied out.
    CMemoryWriteBuffer buffer;
    CErrorList* err = buffer.writeUTF8(s);
    if (!err) {
        int64_t size = 0;
        err = buffer.getSize(size);
        if (!err)
            err = writeInt32(int32_t(size));
        if (!err)
            err = buffer.writeTo(*this);
    }
    if (err)
        return ZEM_ERROR(err);
    return nullptr;
}

CErrorList* COutputStream::writeASCIIString(const CString& s)
{
    // Decided by the width flag, not by the content: a 16-bit string is refused even if all its
    // units would fit in 8 bits.
    if (s.isWide())
        return ZEM_ERROR(nullptr, emptyString,
                         "@zemstr_COutputStream_writeASCIIString_NotASCIIString Not an ASCII string '%1' "
                         "supplied.",
                         s);
    // In an 8-bit string the length is also the byte count, so the text goes out directly, without
    // staging or encoding.
    CErrorList* err = writeInt32(s.getLength());
    if (!err && s.getLength() > 0)
        err = write(s.text(), s.getLength());
    if (err)
        return ZEM_ERROR(err);
    return nullptr;
}

}  // namespace zem
