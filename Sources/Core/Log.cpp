#include "Core/Log.h"

#include "Core/WideText.h"

#include <windows.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace zem {

namespace {

// All log state is constant-initialised and has no destructor, so logging
// works before and after the static objects of the system live.
// The lock guards the path and the first-write flag, and keeps the lines of
// different threads whole in the file.
SRWLOCK logLock = SRWLOCK_INIT;
std::atomic<CConsole*> currentConsole{nullptr};
char* logPath = nullptr;  // C heap, owned; null for none
bool firstWrite = true;

class CLogLock {
public:
    CLogLock() { AcquireSRWLockExclusive(&logLock); }
    ~CLogLock() { ReleaseSRWLockExclusive(&logLock); }
    CLogLock(const CLogLock&) = delete;
    CLogLock& operator=(const CLogLock&) = delete;
};

constexpr int kLogBufferSize = kLogLineMax + 1;
static_assert(sizeof(wchar_t) == sizeof(uint16_t), "wide CString units are wchar_t");

// Bounded printf into a buffer of kLogBufferSize bytes; longer output is cut
// and the buffer always ends in a terminator.
void formatLineV(char* buffer, const char* format, va_list args)
{
    buffer[0] = 0;
    vsnprintf(buffer, kLogBufferSize, format, args);
    buffer[kLogBufferSize - 1] = 0;
}

void formatLine(char* buffer, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    formatLineV(buffer, format, args);
    va_end(args);
}

void printToConsole(const CString& line)
{
    if (CConsole* console = currentConsole.load(std::memory_order_acquire))
        console->printLine(line);
}

bool hasPath()
{
    return logPath && logPath[0];
}

}  // namespace

void logLine(const CString& line)
{
    printToConsole(line);

    CString narrow;
    const CString* bytes = &line;
    if (line.isWide()) {
        narrow = line.narrowedCopy();
        bytes = &narrow;
    }

    CLogLock lock;
    if (!hasPath())
        return;
    if (firstWrite) {
        remove(logPath);
        firstWrite = false;
    }
    FILE* file = fopen(logPath, "ab");
    if (!file)
        return;
    fwrite(bytes->text(), 1, size_t(bytes->getLength()), file);
    fwrite("\r\n", 1, 2, file);
    fclose(file);
}

void logFormatted(const CString& context, const char* format, ...)
{
    // On the caller's stack: any number of threads may format at once.
    char message[kLogBufferSize];
    va_list args;
    va_start(args, format);
    formatLineV(message, format, args);
    va_end(args);

    if (context.isEmpty()) {
        logLine(CString(message));
        return;
    }
    char line[kLogBufferSize];
    CString narrowContext = context.narrowedCopy();
    formatLine(line, "%s // %s", message, narrowContext.text());
    logLine(CString(line));
}

CString logExcerpt(const CString& text)
{
    if (text.getLength() <= kLogExcerptMax)
        return text.narrowedCopy();
    CString cut = text.mid(0, kLogExcerptMax).narrowedCopy();
    cut.appendText("... (");
    cut.append(CString::fromInt(text.getLength()));
    cut.appendText(" characters)");
    return cut;
}

void logLineText(const char* text)
{
    printToConsole(CString(text));
    if (!text)
        text = "";

    CLogLock lock;
    if (!hasPath())
        return;
    // Wide system calls take the 8-bit path widened byte by byte.
    const CString widePath = widened(CString(logPath));
    const wchar_t* path = wideChars(widePath);
    if (firstWrite) {
        DeleteFileW(path);
        firstWrite = false;
    }
    HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                              FILE_FLAG_WRITE_THROUGH | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    LARGE_INTEGER zero = {};
    if (SetFilePointerEx(file, zero, nullptr, FILE_END)) {
        DWORD written = 0;
        WriteFile(file, text, DWORD(strlen(text)), &written, nullptr);
        WriteFile(file, "\r\n", 2, &written, nullptr);
    }
    CloseHandle(file);
}

void setLogConsole(CConsole* console)
{
    currentConsole.store(console, std::memory_order_release);
}

CConsole* getLogConsole()
{
    return currentConsole.load(std::memory_order_acquire);
}

void setLogFilePath(const char* path)
{
    char* copy = nullptr;
    if (path && path[0]) {
        size_t size = strlen(path) + 1;
        copy = static_cast<char*>(malloc(size));
        if (copy)
            memcpy(copy, path, size);
    }
    CLogLock lock;
    free(logPath);
    logPath = copy;
    firstWrite = true;
}

}  // namespace zem
