#pragma once
// A host that calls an instance's record after its close returned (an
// editor close after the effect's, say), with or without new instances
// opened and used meanwhile: every entry is called on the closed record and
// must give the neutral answer (0, silence from the process calls) while
// the process lives, and no new instance may answer for it. And the
// plug-in's log of the loads made meanwhile, to show nothing was caught as
// a crash on the way. Shared by the DLL test and the shipped DLL's smoke
// program, which load the plug-in as a host does.

#include "EditorCycle.h"

#include "VST/VstAbi.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace zemtest {

// "" when every entry of the closed record answered neutrally, else each
// that did not, "; " between them. Every entry is called whatever the
// earlier ones answered. `channels` is the record's output count, read
// before the close.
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
    std::string faults;
    auto fault = [&](const std::string& what) { faults += (faults.empty() ? "" : "; ") + what; };
    for (const Call& c : calls)
        if (record->dispatcher(record, c.opcode, 0, c.value, c.ptr, 0.0f) != 0)
            fault(std::string(c.name) + " answered, not 0");
    record->setParameter(record, 1, 0.5f);
    if (record->getParameter(record, 1) != 0.0f)
        fault("getParameter answered, not 0");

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
        if (sample != 0.0f) {
            fault("processReplacing left the outputs, not silence");
            break;
        }
    record->processDoubleReplacing(record, insDouble.data(), outsDouble.data(), frames);
    for (double sample : outDouble)
        if (sample != 0.0) {
            fault("processDoubleReplacing left the outputs, not silence");
            break;
        }
    return faults;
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

// A host that keeps a closed instance's record while it opens and uses
// `instances` new ones (a program and parameters set on each, its editor
// opened on every `editorEvery`-th from the first, none for 0), then calls
// every entry of the closed record: a new instance taking the closed one's
// record would be driven (its editor closed, its program set, itself
// closed). "" when every entry answered neutrally and each new instance
// still has its program, parameters and editor, else what went wrong, one
// a line.
inline std::string openManyAfterAClose(zem::vst::PluginEntry entry, zem::vst::HostCallback callback, int instances,
                                       int editorEvery)
{
    using namespace zem::vst;
    AEffect* closed = entry(callback);
    if (!closed)
        return "no instance to close\n";
    const int channels = closed->numOutputs;
    dispatch(closed, kEffectClose);

    struct Opened {
        AEffect* effect;
        VstIntPtr program;
        std::vector<float> parameters;
        std::unique_ptr<HostWindow> host;  // while its editor is open
    };
    std::vector<Opened> opened;
    std::string faults;
    for (int i = 0; i < instances; ++i) {
        AEffect* effect = entry(callback);
        if (!effect) {
            faults += "instance " + std::to_string(i) + ": none\n";
            break;
        }
        Opened o{effect, 0, {}, nullptr};
        // Never program 1, which the closed record's calls set.
        const VstInt32 programs = effect->numPrograms;
        o.program = programs > 2 ? 2 + i % (programs - 2) : 0;
        dispatch(effect, kEffectSetProgram, 0, o.program);
        // Values below the closed record's 0.5, each instance its own mix.
        for (VstInt32 p = 0; p < std::min<VstInt32>(effect->numParams, 4); ++p) {
            effect->setParameter(effect, p, 0.05f + 0.05f * float((i + 3 * p) % 7));
            o.parameters.push_back(effect->getParameter(effect, p));
        }
        if (editorEvery > 0 && i % editorEvery == 0) {
            o.host = std::make_unique<HostWindow>();
            if (dispatch(effect, kEffectEditOpen, 0, 0, o.host->get()) == 0 || o.host->childCount() == 0)
                faults += "instance " + std::to_string(i) + ": the editor did not open\n";
        }
        opened.push_back(std::move(o));
    }
    pumpCountingStrayTimers(20);

    const std::string answers = callClosedRecord(closed, channels);
    if (!answers.empty())
        faults += "the closed record: " + answers + "\n";
    pumpCountingStrayTimers(20);

    for (size_t i = 0; i < opened.size(); ++i) {
        Opened& o = opened[i];
        std::string changed;
        if (o.effect->magic != kEffectMagic)
            changed += " its record is dead;";
        if (dispatch(o.effect, kEffectGetProgram) != o.program)
            changed += " its program changed;";
        for (size_t p = 0; p < o.parameters.size(); ++p)
            if (o.effect->getParameter(o.effect, VstInt32(p)) != o.parameters[p])
                changed += " parameter " + std::to_string(p) + " changed;";
        if (o.host && o.host->childCount() == 0)
            changed += " its editor closed;";
        if (!changed.empty())
            faults += "instance " + std::to_string(i) + ":" + changed + "\n";
    }
    for (Opened& o : opened) {
        if (o.host)
            dispatch(o.effect, kEffectEditClose);
        dispatch(o.effect, kEffectClose);
    }
    opened.clear();
    pumpCountingStrayTimers(20);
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
    std::string crashLines() const { return linesWith("Crash in ", true); }
    // The lines logged so far that hold `text` (that start with it, with
    // `atStart`).
    std::string linesWith(const char* text, bool atStart = false) const
    {
        std::string found;
        if (FILE* file = std::fopen(path.c_str(), "rb")) {
            char line[1100];
            while (std::fgets(line, sizeof line, file)) {
                const std::string read(line);
                if (atStart ? read.rfind(text, 0) == 0 : read.find(text) != std::string::npos)
                    found += line;
            }
            std::fclose(file);
        }
        return found;
    }

private:
    std::string path;
};

}  // namespace zemtest
