// The foundation's Windows-bound services as the build machine's tools need
// them: the small-object allocator becomes the C heap and log lines go to the
// standard error. Each tool adds what else it stands in for.

#include "Core/CMemPool.h"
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

}  // namespace zem
