#include "Actions.h"

#include <cstdio>

namespace zem {
namespace host {

namespace {

// Outputs of two runs, sample for sample; the first difference in `where`.
bool sameOutput(const AudioData& a, const AudioData& b, std::string& where)
{
    if (a.channels.size() != b.channels.size() || a.frames() != b.frames()) {
        where = "the outputs differ in size";
        return false;
    }
    for (size_t c = 0; c < a.channels.size(); ++c) {
        for (size_t f = 0; f < a.frames(); ++f) {
            const double x = a.channels[c][f], y = b.channels[c][f];
            if (x != y && !(x != x && y != y)) {
                char text[160];
                std::snprintf(text, sizeof text, "output %zu, frame %zu: %.9g before, %.9g after the restore", c + 1,
                              f, x, y);
                where = text;
                return false;
            }
        }
    }
    return true;
}

}  // namespace

int runChunks(const CPluginModule& module, const HostOptions& options, const WavContent& input,
                 std::ostream& out, std::string& error)
{
    const char* kind = options.programChunk ? "program" : "bank";
    Session first;
    RenderPlan plan;
    std::vector<uint8_t> chunk;
    if (!startPlanned(module, options, input.audio.sampleRate, first, plan, error) ||
        !prepareInstance(*first.instance, plan, true, error) ||
        !first.instance->getChunk(options.programChunk, chunk, error))
        return kExitFailure;
    if (!options.chunkPath.empty()) {
        if (!writeFileBytes(options.chunkPath, chunk, error))
            return kExitFailure;
        out << "chunk: " << kind << ", " << chunk.size() << " bytes written to " << options.chunkPath << "\n";
    }
    if (!options.chunkCheck)
        return kExitOk;
    Session second;
    AudioData before, after;
    if (!startSession(module, options, second, error) ||
        !second.instance->setChunk(options.programChunk, chunk, error) ||
        !prepareInstance(*second.instance, plan, false, error) ||
        !renderAudio(*first.instance, plan, input.audio, before, error) ||
        !renderAudio(*second.instance, plan, input.audio, after, error))
        return kExitFailure;
    std::string where;
    if (!sameOutput(before, after, where)) {
        error = std::string("chunk check: the ") + kind + " chunk of " + std::to_string(chunk.size()) +
                " bytes did not restore the sound: " + where;
        return kExitMismatch;
    }
    out << "chunk check: " << kind << " chunk of " << chunk.size()
        << " bytes restored into a fresh instance; outputs identical (" << before.channels.size() << " channels, "
        << before.frames() << " frames)\n";
    printHostCalls(second, out);
    return kExitOk;
}

}  // namespace host
}  // namespace zem
