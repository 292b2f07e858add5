#pragma once
// The log: one writer for every diagnostic line of the system. A line goes to
// the current console (when one is set), then is appended to the log file
// (when a path is set). Neither is set by default, so logging is silent.
//
// Any thread may log at any time, also from static constructors and
// destructors: formatting uses the caller's stack and the file is written
// under a lock that needs no construction. Not for the audio thread (it
// formats and may touch the file system).

#include "Core/CCheckedObject.h"
#include "Core/CString.h"

#ifdef __MINGW_PRINTF_FORMAT
#define ZEM_PRINTF_FORMAT(f, a) __attribute__((format(__MINGW_PRINTF_FORMAT, f, a)))
#else
#define ZEM_PRINTF_FORMAT(f, a) __attribute__((format(printf, f, a)))
#endif

namespace zem {

// Receives every log line; printLine may be called from any thread at once,
// so an implementation guards itself.
class CConsole : public CCheckedObject {
public:
    virtual void printLine(const CString& line) = 0;
};

// Longest formatted line in bytes; longer output is cut to this length.
constexpr int kLogLineMax = 1023;

// Hands the line to the console, then appends it (8-bit, CR LF) to the log
// file. The first write after the path is set deletes the old file.
void logLine(const CString& line);

// printf-style line; 8-bit text arguments (narrow 16-bit ones first). A
// non-empty context (as a rule an object's full name) is added as
// "text // context".
void logFormatted(const CString& context, const char* format, ...) ZEM_PRINTF_FORMAT(2, 3);

// Text from outside (a store entry, a file, the host) as a log line repeats
// it: 8-bit, at most kLogExcerptMax characters, a longer text cut and marked
// with its full length, so that such input never swells the log.
constexpr int kLogExcerptMax = 64;
CString logExcerpt(const CString& text);

// logLine for an 8-bit C string (null is the empty line), written to the file
// through the system's file calls.
void logLineText(const char* text);

// The current console; null for none. The console must outlive its use.
void setLogConsole(CConsole* console);
CConsole* getLogConsole();

// The log file path (8-bit); null or "" for none. Setting it starts a new
// log: the file is deleted before the next line is written to it.
void setLogFilePath(const char* path);

}  // namespace zem
