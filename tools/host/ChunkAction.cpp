/*
 * Takes the chunk of one plug-in instance, stores it in a file on request, and can set it into
 * another instance to check that both then sound alike. A bank chunk travels with the number of
 * the current program, kept as text in a second file beside the chunk; -1 stands for no number.
 * For the check the first instance stays open while the second is restored, and both then render
 * the same input under the same plan. A step that fails leaves its reason in `error`, and a
 * difference in sound has an exit code of its own.
 */
#include "Actions.h"

#include "TextUtil.h"

#include <windows.h>

#include <cstdio>

namespace zem {
namespace host {

namespace {

// Outputs of two runs, sample for sample; the first difference in `where`.
bool sameOutput(const AudioData& a, const AudioData& b, std::string& where)
{
    // Equal sizes are what let the loops below index `b` with the bounds of `a`.
    if (a.channels.size() != b.channels.size() || a.frames() != b.frames()) {
        where = "the outputs differ in size";
        return false;
    }
    for (size_t c = 0; c < a.channels.size(); ++c) {
        for (size_t f = 0; f < a.frames(); ++f) {
            const double x = a.channels[c][f], y = b.channels[c][f];
            // An exact comparison without tolerance. NaN is unequal even to itself, so x != x
            // picks it out: NaN on both sides counts as the same, NaN on one side as a difference.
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

std::string programPath(const std::string& path)
{
    return path + ".program";
}

}  // namespace

bool writeChunkFile(const std::string& path, const std::vector<uint8_t>& chunk, int program, std::ostream& out,
                    std::string& error)
{
    if (!writeFileBytes(path, chunk, error))
        return false;
    out << "chunk: " << (program < 0 ? "program" : "bank") << ", " << counted(int64_t(chunk.size()), "byte")
        << " written to " << path
        << "\n";
    if (program < 0)
        return true;
    const std::string text = std::to_string(program) + "\n";
    if (!writeFileBytes(programPath(path), std::vector<uint8_t>(text.begin(), text.end()), error))
        return false;
    out << "chunk: current program " << program << " written to " << programPath(path) << "\n";
    return true;
}

bool readChunkFile(const std::string& path, bool programChunk, std::vector<uint8_t>& chunk, int& program,
                   std::string& error)
{
    program = -1;
    if (!readFileBytes(path, chunk, error))
        return false;
    const std::string beside = programPath(path);
    // A program chunk ignores the file beside it, and a bank chunk without one is still good:
    // `program` stays -1 and restoreChunk selects nothing.
    if (programChunk || GetFileAttributesW(widen(beside).c_str()) == INVALID_FILE_ATTRIBUTES)
        return true;
    std::vector<uint8_t> bytes;
    if (!readFileBytes(beside, bytes, error))
        return false;
    std::string text(bytes.begin(), bytes.end());
    // Takes off one line end, so "3\n" and "3\r\n" both read as 3.
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    if (!text.empty() && text.back() == '\r')
        text.pop_back();
    int64_t number = 0;
    // Only a general limit is checked here; whether the plug-in has that program is for
    // restoreChunk to say.
    if (!parseInt(text, number) || number < 0 || number >= kMaxPluginCount) {
        error = "'" + beside + "' holds no program number";
        return false;
    }
    program = int(number);
    return true;
}

bool restoreChunk(CPluginInstance& instance, bool programChunk, const std::vector<uint8_t>& chunk, int program,
                  std::string& error)
{
    // Tested before the chunk is set, so a bad number leaves the instance untouched. With 16
    // programs, 15 passes and 16 is refused.
    if (program >= instance.numPrograms()) {
        error = "the plug-in has " + std::to_string(instance.numPrograms()) + " programs; there is no program " +
                std::to_string(program) + " to set after the chunk";
        return false;
    }
    if (!instance.setChunk(programChunk, chunk, error))
        return false;
    // Selected after the chunk, so that the number applies to the bank just set.
    if (program >= 0)
        instance.dispatch(vst::kEffectSetProgram, 0, program);
    return true;
}

int runChunks(const CPluginModule& module, const HostOptions& options, const WavContent& input,
                 std::ostream& out, std::string& error)
{
    const char* kind = options.programChunk ? "program" : "bank";
    Session first;
    RenderPlan plan;
    std::vector<uint8_t> chunk;
    // The chunk is taken after prepareInstance, so it holds the state that was prepared. The ||
    // chain stops at the first failure, which keeps that step's reason in `error`.
    if (!startPlanned(module, options, input.audio.sampleRate, first, plan, error) ||
        !prepareInstance(*first.instance, plan, true, error) ||
        !first.instance->getChunk(options.programChunk, chunk, error))
        return kExitFailure;
    const int program = options.programChunk ? -1 : int(first.instance->dispatch(vst::kEffectGetProgram));
    if (!options.chunkPath.empty() && !writeChunkFile(options.chunkPath, chunk, program, out, error))
        return kExitFailure;
    if (!options.chunkCheck)
        return kExitOk;
    Session second;
    AudioData before, after;
    // The order matters: the second instance is given the chunk before it is prepared, and the
    // first is rendered only after the chunk was taken from it.
    if (!startSession(module, options, second, error) ||
        !restoreChunk(*second.instance, options.programChunk, chunk, program, error) ||
        !prepareInstance(*second.instance, plan, false, error) ||
        !renderAudio(*first.instance, plan, input.audio, before, error) ||
        !renderAudio(*second.instance, plan, input.audio, after, error))
        return kExitFailure;
    std::string where;
    if (!sameOutput(before, after, where)) {
        error = std::string("chunk check: the ") + kind + " chunk of " + counted(int64_t(chunk.size()), "byte") +
                " did not restore the sound: " + where;
        return kExitMismatch;
    }
    out << "chunk check: " << kind << " chunk of " << counted(int64_t(chunk.size()), "byte")
        << " restored into a fresh instance; outputs identical (" << counted(int64_t(before.channels.size()), "channel")
        << ", " << counted(int64_t(before.frames()), "frame") << ")\n";
    printHostCalls(second, out);
    return kExitOk;
}

}  // namespace host
}  // namespace zem
