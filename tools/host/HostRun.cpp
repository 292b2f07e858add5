#include "Actions.h"

#include "TextUtil.h"
#include "RunWatchdog.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <vector>

namespace zem {
namespace host {

bool startSession(const CPluginModule& module, const HostOptions& options, Session& session, std::string& error)
{
    session.instance.reset();
    session.host.reset(new CHostCallback);
    CHostCallback& host = *session.host;
    host.version = options.hostVersion;
    host.vendor = options.hostVendor;
    host.product = options.hostProduct;
    host.tempo = options.tempo;
    host.processLevel = options.offline ? vst::kProcessLevelOffline : vst::kProcessLevelRealtime;
    host.kind = options.hostKind;
    session.instance = CPluginInstance::create(module, host, error);
    if (!session.instance)
        return false;
    if (options.loadChunkPath.empty())
        return true;
    std::vector<uint8_t> chunk;
    int program = -1;
    if (!readChunkFile(options.loadChunkPath, options.programChunk, chunk, program, error) ||
        !restoreChunk(*session.instance, options.programChunk, chunk, program, error)) {
        error = "--load-chunk " + options.loadChunkPath + ": " + error;
        session.instance.reset();
        return false;
    }
    return true;
}

std::string editBalance(const std::vector<HostCall>& calls)
{
    // Open gestures per parameter; an end with none open is a fault at once.
    std::map<vst::VstInt32, int> open;
    int begun = 0, ended = 0;
    std::string fault;
    for (const HostCall& call : calls) {
        if (call.opcode == vst::kHostBeginEdit) {
            ++begun;
            ++open[call.index];
        } else if (call.opcode == vst::kHostEndEdit) {
            ++ended;
            if (open[call.index] == 0 && fault.empty())
                fault = "parameter " + std::to_string(call.index) + " ended without a begin";
            else if (open[call.index] > 0)
                --open[call.index];
        }
    }
    for (const auto& entry : open)
        if (entry.second > 0 && fault.empty())
            fault = "parameter " + std::to_string(entry.first) + " left begun";
    return std::to_string(begun) + " begun, " + std::to_string(ended) + " ended, " +
           (fault.empty() ? std::string("balanced") : "unbalanced: " + fault);
}

namespace {

struct NamedCall {
    vst::VstInt32 opcode;
    const char* name;
};
const NamedCall kNamedCalls[] = {{vst::kHostAutomate, "automate"},     {vst::kHostBeginEdit, "beginEdit"},
                                 {vst::kHostEndEdit, "endEdit"},       {vst::kHostIOChanged, "ioChanged"},
                                 {vst::kHostSizeWindow, "sizeWindow"}, {vst::kHostUpdateDisplay, "updateDisplay"}};

// "automate(3)", or the name alone for a call of no parameter.
std::string callText(const HostCall& call)
{
    for (const NamedCall& n : kNamedCalls)
        if (n.opcode == call.opcode) {
            const bool ofParam = call.opcode == vst::kHostAutomate || call.opcode == vst::kHostBeginEdit ||
                                 call.opcode == vst::kHostEndEdit;
            return ofParam ? std::string(n.name) + "(" + std::to_string(call.index) + ")" : n.name;
        }
    return "opcode " + std::to_string(call.opcode);
}

}  // namespace

std::string callSequence(const std::vector<HostCall>& calls, size_t from, size_t to)
{
    std::string text;
    to = std::min(to, calls.size());
    for (size_t i = from; i < to;) {
        const std::string one = callText(calls[i]);
        size_t end = i + 1;
        while (end < to && callText(calls[end]) == one)
            ++end;
        text += (text.empty() ? "" : ", ") + one;
        if (end - i > 1)
            text += " x" + std::to_string(end - i);
        i = end;
    }
    return text.empty() ? "none" : text;
}

void printHostCalls(const Session& session, std::ostream& out, const char* prefix)
{
    const CHostCallback& host = *session.host;
    std::string line;
    for (const NamedCall& n : kNamedCalls) {
        const int count = host.count(n.opcode);
        if (count == 0)
            continue;
        line += std::string(line.empty() ? "" : ", ") + n.name + " x" + std::to_string(count);
        if (n.opcode == vst::kHostIOChanged) {
            for (auto it = host.calls().rbegin(); it != host.calls().rend(); ++it) {
                if (it->opcode == vst::kHostIOChanged) {
                    line += " (initialDelay then " + std::to_string(it->initialDelay) + ")";
                    break;
                }
            }
        }
    }
    if (!line.empty())
        out << prefix << "host calls: " << line << "\n";
    if (host.count(vst::kHostBeginEdit) || host.count(vst::kHostEndEdit))
        out << prefix << "edits: " << editBalance(host.calls()) << "\n";
    if (host.kind == HostKind::Querying) {
        const int inside = host.questionsInterrupted();
        out << prefix << "host's questions: " << host.questionsAsked() << " asked inside callbacks, "
            << (inside == 0 ? std::string("no callback came inside one")
                            : counted(inside, "callback") + " came inside one on its thread (first: " +
                                  host.firstInterruption() + ")")
            << "\n";
    }
    if (session.instance)
        for (const std::string& warning : session.instance->warnings())
            out << prefix << "warning: " << warning << "\n";
}

// The product logs nothing but its faults besides those two lines.
int checkLog(const std::string& path, std::ostream& out, std::string& error)
{
    std::ifstream file(path, std::ios::binary);
    int lines = 0;
    int errors = 0;
    // Each different error line once, in the order of their first time.
    std::vector<std::pair<std::string, int>> distinct;
    std::map<std::string, size_t> seen;
    std::string line;
    while (std::getline(file, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        ++lines;
        if (line == "Initializing application..." || line == "Finalizing application...")
            continue;
        ++errors;
        auto found = seen.find(line);
        if (found != seen.end()) {
            ++distinct[found->second].second;
        } else {
            seen.emplace(line, distinct.size());
            distinct.push_back({line, 1});
        }
    }
    constexpr size_t kShown = 40;
    for (size_t i = 0; i < distinct.size() && i < kShown; ++i) {
        out << "log error: " << distinct[i].first;
        if (distinct[i].second > 1)
            out << " (x" << distinct[i].second << ")";
        out << "\n";
    }
    if (distinct.size() > kShown)
        out << "log error: ... and " << counted(int64_t(distinct.size() - kShown), "different line") << " more\n";
    out << "log: " << counted(lines, "line") << ", " << counted(errors, "error line") << "\n";
    if (errors == 0)
        return kExitOk;
    error = "the plug-in's log has " + counted(errors, "error line");
    return kExitMismatch;
}

int runHost(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    HostOptions options;
    std::string error;
    if (!parseCommandLine(args, options, error)) {
        err << "tidewell-host: " << error << " (see --help)\n";
        return kExitUsage;
    }
    if (options.help) {
        out << usageText();
        return kExitOk;
    }
    // Read by the plug-in when it loads; a log of an earlier run goes first.
    if (!options.logPath.empty()) {
        DeleteFileW(widen(options.logPath).c_str());
        SetEnvironmentVariableW(L"TIDEWELL_LOG_FILE", widen(options.logPath).c_str());
    }
    struct LogSwitch {
        bool on;
        ~LogSwitch()
        {
            if (on)
                SetEnvironmentVariableW(L"TIDEWELL_LOG_FILE", nullptr);
        }
    } logSwitch{!options.logPath.empty()};
    nameThread("main thread");
    CRunWatchdog watchdog;
    if (options.watchdogSeconds > 0.0 && !watchdog.start(options.watchdogSeconds)) {
        err << "tidewell-host: cannot start the watchdog\n";
        return kExitFailure;
    }
    CPluginModule module;
    if (!module.load(options.plugin, error)) {
        err << "tidewell-host: " << error << "\n";
        return kExitFailure;
    }
    int code = kExitOk;
    if (options.info)
        code = runInfo(module, options, out, error);
    if (code == kExitOk && (options.click || options.chunkCheck || !options.outputPath.empty() ||
                            !options.chunkPath.empty()))
        code = runProcessing(module, options, out, error);
    // --bench with --editor is the editor's benchmark, run by runEditor.
    if (code == kExitOk && options.bench && !options.editor)
        code = runBench(module, options, out, error);
    if (code == kExitOk && options.editor)
        code = runEditor(module, options, out, error);
    if (code == kExitOk && !options.logPath.empty())
        code = checkLog(options.logPath, out, error);
    out.flush();
    if (code != kExitOk)
        err << "tidewell-host: " << error << "\n";
    return code;
}

}  // namespace host
}  // namespace zem
