#pragma once
// Records the log's lines (8-bit) while it lives; lines may come from any
// thread.

#include "Core/CLock.h"
#include "Core/Log.h"

#include "FileTestFolder.h"

#include <string>
#include <vector>

namespace zemtest {

class CLineRecorder : public zem::CConsole {
public:
    CLineRecorder() : previous(zem::getLogConsole()) { zem::setLogConsole(this); }
    ~CLineRecorder() override { zem::setLogConsole(previous); }
    CLineRecorder(const CLineRecorder&) = delete;
    CLineRecorder& operator=(const CLineRecorder&) = delete;

    void printLine(const zem::CString& line) override
    {
        zem::CLock held(section);
        lines.push_back(str(line));
    }
    // The lines so far.
    std::vector<std::string> taken()
    {
        zem::CLock held(section);
        return lines;
    }

private:
    zem::CCriticalSection section;
    std::vector<std::string> lines;
    zem::CConsole* previous;
};

}  // namespace zemtest
