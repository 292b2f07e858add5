#pragma once
// A host that calls an instance's record after its close returned (an
// editor close after the effect's, say): every entry is called on the closed
// record and must give the neutral answer (0, silence from the process
// calls) while the process lives. And the plug-in's log of the loads made
// meanwhile, to show nothing was caught as a crash on the way. Shared by the
// DLL test and the shipped DLL's smoke program, which load the plug-in as a
// host does.

#include "EditorCycle.h"

#include "VST/VstAbi.h"

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace zemtest {

// "" when every entry of the closed record answered neutrally, else the
// first that did not. `channels` is the record's output count, read before
// the close.
inline std::string callClosedRecord(zem::vst::AEffect* record, int channels)
{
    using namespace zem::vst;
    char text[256] = {};
    void* data = nullptr;
    ERect* rect = nullptr;
    struct Call {
        const char* name;
        VstInt32 opcode;
        VstIntPtr value;
        void* ptr;
    };
    const Call calls[] = {
        {"effEditClose", kEffectEditClose, 0, nullptr},
        {"effEditIdle", kEffectEditIdle, 0, nullptr},
        {"effEditGetRect", kEffectEditGetRect, 0, &rect},
        {"effGetParamName", kEffectGetParamName, 0, text},
        {"effSetProgram", kEffectSetProgram, 1, nullptr},
        {"effGetChunk", kEffectGetChunk, 0, &data},
        {"effMainsChanged", kEffectMainsChanged, 1, nullptr},
        {"effGetVstVersion", kEffectGetVstVersion, 0, nullptr},
        {"effClose", kEffectClose, 0, nullptr},
    };
    for (const Call& c : calls)
        if (record->dispatcher(record, c.opcode, 0, c.value, c.ptr, 0.0f) != 0)
            return std::string(c.name) + " answered, not 0";
    record->setParameter(record, 1, 0.5f);
    if (record->getParameter(record, 1) != 0.0f)
        return "getParameter answered, not 0";

    const int frames = 64;
    std::vector<float> in(size_t(channels * frames), 0.25f), out(size_t(channels * frames), 1.0f);
    std::vector<double> inDouble(in.size(), 0.25), outDouble(in.size(), 1.0);
    std::vector<float*> ins, outs;
    std::vector<double*> insDouble, outsDouble;
    for (int c = 0; c < channels; ++c) {
        ins.push_back(&in[size_t(c * frames)]);
        outs.push_back(&out[size_t(c * frames)]);
        insDouble.push_back(&inDouble[size_t(c * frames)]);
        outsDouble.push_back(&outDouble[size_t(c * frames)]);
    }
    record->processReplacing(record, ins.data(), outs.data(), frames);
    for (float sample : out)
        if (sample != 0.0f)
            return "processReplacing left the outputs, not silence";
    record->processDoubleReplacing(record, insDouble.data(), outsDouble.data(), frames);
    for (double sample : outDouble)
        if (sample != 0.0)
            return "processDoubleReplacing left the outputs, not silence";
    return "";
}

// For each state of the editor at the close (never opened, opened and
// closed, open): an instance started, closed, and every entry of its record
// called. "" when all answered neutrally, else each case that did not with
// what went wrong, one a line.
inline std::string closeAndCallRecords(zem::vst::PluginEntry entry, zem::vst::HostCallback callback)
{
    using namespace zem::vst;
    struct Case {
        const char* name;
        bool opens;
        bool closesEditor;
    };
    const Case cases[] = {
        {"no editor opened", false, false},
        {"the editor opened and closed", true, true},
        {"the editor open at the close", true, false},
    };
    std::string faults;
    for (const Case& c : cases) {
        AEffect* effect = entry(callback);
        if (!effect) {
            faults += std::string(c.name) + ": no instance\n";
            continue;
        }
        HostWindow host;
        std::string fault;
        if (c.opens && dispatch(effect, kEffectEditOpen, 0, 0, host.get()) == 0)
            fault = "the editor did not open";
        pumpCountingStrayTimers(20);
        if (c.closesEditor)
            dispatch(effect, kEffectEditClose);
        const int channels = effect->numOutputs;
        dispatch(effect, kEffectClose);
        const std::string answers = callClosedRecord(effect, channels);
        if (fault.empty())
            fault = answers;
        if (!fault.empty())
            faults += std::string(c.name) + ": " + fault + "\n";
    }
    return faults;
}

// While it lives, the plug-in loads made log to a file of the user's
// temporary folder (the DLL reads TIDEWELL_LOG_FILE at its attach); the file
// goes with it.
class PluginLogFile {
public:
    explicit PluginLogFile(const char* name)
    {
        char folder[MAX_PATH] = {};
        GetTempPathA(MAX_PATH, folder);
        path = std::string(folder) + name;
        DeleteFileA(path.c_str());
        SetEnvironmentVariableA("TIDEWELL_LOG_FILE", path.c_str());
    }
    ~PluginLogFile()
    {
        SetEnvironmentVariableA("TIDEWELL_LOG_FILE", nullptr);
        DeleteFileA(path.c_str());
    }
    PluginLogFile(const PluginLogFile&) = delete;
    PluginLogFile& operator=(const PluginLogFile&) = delete;

    // The lines logged for crashes caught so far, one a line.
    std::string crashLines() const
    {
        std::string found;
        if (FILE* file = std::fopen(path.c_str(), "rb")) {
            char line[1100];
            while (std::fgets(line, sizeof line, file))
                if (std::string(line).rfind("Crash in ", 0) == 0)
                    found += line;
            std::fclose(file);
        }
        return found;
    }

private:
    std::string path;
};

}  // namespace zemtest
