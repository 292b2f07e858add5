#include "Actions.h"

#include <cstdio>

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
    session.instance = CPluginInstance::create(module, host, error);
    return session.instance != nullptr;
}

void printHostCalls(const Session& session, std::ostream& out)
{
    const CHostCallback& host = *session.host;
    struct Named {
        vst::VstInt32 opcode;
        const char* name;
    };
    const Named named[] = {{vst::kHostAutomate, "automate"},     {vst::kHostBeginEdit, "beginEdit"},
                           {vst::kHostEndEdit, "endEdit"},       {vst::kHostIOChanged, "ioChanged"},
                           {vst::kHostSizeWindow, "sizeWindow"}, {vst::kHostUpdateDisplay, "updateDisplay"}};
    std::string line;
    for (const Named& n : named) {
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
        out << "host calls: " << line << "\n";
    if (session.instance)
        for (const std::string& warning : session.instance->warnings())
            out << "warning: " << warning << "\n";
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
    if (code == kExitOk && options.bench)
        code = runBench(module, options, out, error);
    if (code == kExitOk && options.editor)
        code = runEditor(module, options, out, error);
    out.flush();
    if (code != kExitOk)
        err << "tidewell-host: " << error << "\n";
    return code;
}

}  // namespace host
}  // namespace zem
