#pragma once
// What a data-store read does with an entry file that does not read whole
// (cut short, bits flipped, empty, another kind of chunk): its bytes are
// kept beside it before anything can replace it, and whatever its
// compressed data still gives is handed to the reader that asked, so that
// the readable part is not lost either.
//
// Copies are named "<entry>.damaged", then "<entry>.damaged-2" and on: a
// copy is never overwritten, and the same bytes met again reuse their copy.
//
// No lock of its own: the store calls it under its lock.

#include "Core/CByteBuffer.h"
#include "Core/CString.h"

#include <cstdint>

namespace zem {

class CErrorList;
class CFileReader;

// What a read of an entry met, for the callers that ask.
struct CEntryDamage {
    bool damaged = false;  // the entry's source did not read whole
    CString file;          // that source
    CString copy;          // where its bytes are kept; empty when none could be made
};

// The whole content of an open file; files larger than a chunk can be are
// refused.
[[nodiscard]] CErrorList* readWholeFile(CFileReader& file, CByteBuffer& bytes);

// The payload bytes a damaged chunk of that id still inflates to, stopping
// at the first error, at the size its header names and at the chunk limit;
// empty when the id or the header does not match.
void salvageChunk(const CByteBuffer& bytes, int32_t expectedId, CByteBuffer& out);

// Keeps `bytes` (the content of `file`) in a copy beside it and returns the
// copy's name, or empty (logged) when none can be written.
CString keepDamagedCopy(const CString& file, const CByteBuffer& bytes);

}  // namespace zem
