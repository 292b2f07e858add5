// The bank compiler only writes: there is no embedded resource or file
// reader behind it.

#include "Core/CErrorList.h"
#include "Core/CResourceReader.h"

namespace zem {

namespace {

// Shared by the methods that return a CErrorList*, so opening, reading, seeking and asking for the
// size all give the same message. Their reference arguments are left as the caller set them.
CErrorList* unavailable()
{
    return ZEM_ERROR(nullptr, emptyString, "The bank compiler reads no resources.");
}

}  // namespace

CResourceReader::~CResourceReader() = default;
CErrorList* CResourceReader::open(const CString&) { return unavailable(); }
// This and getDataAvailable have no error to return, so they answer with null and a count of 0
// bytes.
const uint8_t* CResourceReader::getDataPointer() { return nullptr; }
int32_t CResourceReader::getDataAvailable() { return 0; }
CErrorList* CResourceReader::consume(int32_t) { return unavailable(); }
CErrorList* CResourceReader::read(void*, int32_t) { return unavailable(); }
CErrorList* CResourceReader::readStreamed(void*, int32_t&) { return unavailable(); }
CErrorList* CResourceReader::getPosition(int64_t&) { return unavailable(); }
CErrorList* CResourceReader::setPosition(int64_t) { return unavailable(); }
CErrorList* CResourceReader::getSize(int64_t&) { return unavailable(); }

}  // namespace zem
