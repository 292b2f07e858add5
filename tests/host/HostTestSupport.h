#pragma once
// Helpers of the host tests: the files built beside the test program, whole
// runs of the host with captured output, and the fixture's fault switch.

#include "Actions.h"
#include "FileTestFolder.h"

#include <windows.h>

#include <sstream>
#include <string>
#include <vector>

namespace hosttest {

// A file beside this program, as a UTF-8 path.
inline std::string beside(const char* name)
{
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring path(self);
    path.resize(path.find_last_of(L"\\/") + 1);
    std::string out;
    for (wchar_t c : path)
        out += char(c);
    return out + name;
}

inline std::string fixturePath()
{
    return beside("HostFixture.dll");
}

inline std::string pathIn(const zemtest::FileTestFolder& folder, const char* name)
{
    const zem::CString path = folder.path(name);
    std::string out;
    for (int i = 0; i < path.getLength(); ++i)
        out += char(path.charAt(i));
    return out;
}

struct HostRunResult {
    int code = -1;
    std::string out;
    std::string err;

    bool says(const std::string& text) const { return out.find(text) != std::string::npos; }
};

// The host's main path, in this process.
inline HostRunResult runHost(const std::vector<std::string>& args)
{
    std::ostringstream out, err;
    HostRunResult run;
    run.code = zem::host::runHost(args, out, err);
    run.out = out.str();
    run.err = err.str();
    return run;
}

// Sets the fixture's fault for the instances started in its lifetime.
class FixtureFault {
public:
    explicit FixtureFault(const char* fault) { SetEnvironmentVariableA("TIDEWELL_FIXTURE_FAULT", fault); }
    ~FixtureFault() { SetEnvironmentVariableA("TIDEWELL_FIXTURE_FAULT", nullptr); }
};

}  // namespace hosttest
