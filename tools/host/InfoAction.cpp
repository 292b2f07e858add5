#include "Actions.h"
#include "TextUtil.h"

#include <cstdio>

namespace zem {
namespace host {

using namespace vst;

namespace {

const char* categoryName(VstIntPtr category)
{
    static const char* const names[] = {"unknown",     "effect",         "synth",          "analysis",
                                        "mastering",   "spatializer",    "room effect",    "surround effect",
                                        "restoration", "offline process", "shell",         "generator"};
    return category >= 0 && category < 12 ? names[category] : "not a category";
}

std::string flagNames(VstInt32 flags)
{
    struct Named {
        VstInt32 flag;
        const char* name;
    };
    const Named named[] = {{kEffectFlagHasEditor, "has-editor"},
                           {kEffectFlagCanReplacing, "can-replacing"},
                           {kEffectFlagProgramChunks, "program-chunks"},
                           {kEffectFlagIsSynth, "is-synth"},
                           {kEffectFlagNoSoundInStop, "no-sound-in-stop"},
                           {kEffectFlagCanDoubleReplacing, "can-double-replacing"}};
    std::string text;
    for (const Named& n : named)
        if (flags & n.flag)
            text += std::string(text.empty() ? "" : " ") + n.name;
    return text.empty() ? "none" : text;
}

std::string hex(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", unsigned(value));
    return text;
}

}  // namespace

int runInfo(const CPluginModule& module, const HostOptions& options, std::ostream& out, std::string& error)
{
    Session session;
    if (!startSession(module, options, session, error))
        return kExitFailure;
    CPluginInstance& plugin = *session.instance;
    AEffect* effect = plugin.effect();
    out << "plug-in: " << module.path() << " (entry " << module.entryName() << ")\n";
    out << "effect name: " << plugin.effectName() << "\n";
    out << "vendor: " << plugin.vendorString() << "\n";
    out << "product: " << plugin.productString() << "\n";
    out << "vendor version: " << hex(uint32_t(plugin.dispatch(kEffectGetVendorVersion))) << "\n";
    out << "unique id: '" << fourCharText(effect->uniqueID) << "' (" << hex(uint32_t(effect->uniqueID)) << ")\n";
    out << "version: " << effect->version << "\n";
    out << "VST version: " << plugin.dispatch(kEffectGetVstVersion) << "\n";
    out << "channels: " << plugin.numInputs() << " in, " << plugin.numOutputs() << " out\n";
    out << "flags: " << flagNames(effect->flags) << "\n";
    int width = 0, height = 0;
    if (plugin.hasFlag(kEffectFlagHasEditor))
        out << "editor: "
            << (plugin.editorSize(width, height) ? std::to_string(width) + " x " + std::to_string(height) + " pixels"
                                                 : std::string("no rectangle"))
            << "\n";
    const VstIntPtr category = plugin.dispatch(kEffectGetPlugCategory);
    out << "category: " << categoryName(category) << " (" << category << ")\n";
    out << "can do:";
    for (const char* text : {"receiveVstTimeInfo", "receiveVstMidiEvent", "hasCockosExtensions"}) {
        const VstIntPtr answer = plugin.canDo(text);
        out << " " << text << "="
            << (uint32_t(answer) == uint32_t(kCockosExtensionsAnswer) ? hex(uint32_t(answer)) : std::to_string(answer));
    }
    out << "\n";

    RenderPlan plan;
    const double rate = options.sampleRate > 0.0 ? options.sampleRate : 44100.0;
    if (!resolvePlan(plugin, options, rate, plan, error) || !prepareInstance(plugin, plan, true, error))
        return kExitFailure;
    const int latency = plugin.initialDelay();
    plugin.suspend();

    printParams(plugin, out);
    out << "programs: " << plugin.numPrograms() << ", current " << plugin.dispatch(kEffectGetProgram) << " ("
        << plugin.programName() << ")\n";
    for (int i = 0; i < plugin.numPrograms(); ++i)
        out << "  #" << i << " " << plugin.programNameIndexed(i) << "\n";
    out << "latency: " << counted(latency, "sample") << " (initialDelay at " << formatNumber(rate) << " Hz, block "
        << options.blockSize << ")\n";
    printHostCalls(session, out);
    return kExitOk;
}

void printParams(CPluginInstance& plugin, std::ostream& out)
{
    out << "parameters: " << plugin.numParams() << "\n";
    for (int i = 0; i < plugin.numParams(); ++i) {
        char value[32];
        std::snprintf(value, sizeof value, "%.6f", double(plugin.getParameter(i)));
        const std::string label = plugin.paramLabel(i);
        out << "  #" << i << " " << plugin.paramName(i) << " = " << plugin.paramDisplay(i)
            << (label.empty() ? "" : " ") << label << " (" << value << ")"
            << (plugin.dispatch(kEffectCanBeAutomated, i) ? "" : " not automatable") << "\n";
    }
}

}  // namespace host
}  // namespace zem
