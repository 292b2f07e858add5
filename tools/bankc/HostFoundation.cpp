// The foundation's Windows-bound services, as the bank compiler needs them:
// the small-object allocator becomes the C heap, log lines go to the
// standard error, and there is no embedded resource or file reader (the
// compiler only writes).

#include "Core/CErrorList.h"
#include "Core/CMemPool.h"
#include "Core/CResourceReader.h"
#include "Core/Log.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace zem {

void* memAlloc(uint32_t size)
{
    void* block = std::malloc(size ? size : 1);
    if (!block)
        std::abort();
    return block;
}

void memFree(void* block)
{
    std::free(block);
}

void* memRealloc(void* block, uint32_t size)
{
    void* moved = std::realloc(block, size ? size : 1);
    if (!moved)
        std::abort();
    return moved;
}

void logLine(const CString& line)
{
    std::fprintf(stderr, "%s\n", line.narrowedCopy().text());
}

void logFormatted(const CString& context, const char* format, ...)
{
    char text[kLogLineMax + 1];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (context.isEmpty())
        std::fprintf(stderr, "%s\n", text);
    else
        std::fprintf(stderr, "%s // %s\n", text, context.narrowedCopy().text());
}

namespace {

CErrorList* unavailable()
{
    return ZEM_ERROR(nullptr, emptyString, "The bank compiler reads no resources.");
}

}  // namespace

CResourceReader::~CResourceReader() = default;
CErrorList* CResourceReader::open(const CString&) { return unavailable(); }
const uint8_t* CResourceReader::getDataPointer() { return nullptr; }
int32_t CResourceReader::getDataAvailable() { return 0; }
CErrorList* CResourceReader::consume(int32_t) { return unavailable(); }
CErrorList* CResourceReader::read(void*, int32_t) { return unavailable(); }
CErrorList* CResourceReader::readStreamed(void*, int32_t&) { return unavailable(); }
CErrorList* CResourceReader::getPosition(int64_t&) { return unavailable(); }
CErrorList* CResourceReader::setPosition(int64_t) { return unavailable(); }
CErrorList* CResourceReader::getSize(int64_t&) { return unavailable(); }

}  // namespace zem
