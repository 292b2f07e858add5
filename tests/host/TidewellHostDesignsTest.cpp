// The built Tidewell.dll under the host designs in use: a host that
// serialises every call into the plug-in with a lock of its own, one that
// also reads displays under it, one that idles the editor and pumps its
// messages inside the change callbacks, one that reads every display when
// told to update it, and one that asks for values, displays and the program
// name inside its change callbacks under a plain lock of its own (a callback
// inside its question would find that lock taken by its own thread), each
// beside a plain host. Every run edits in the
// editor (generated gestures) while the audio thread processes 64-frame
// blocks in real time, sets every parameter every block and changes the
// program ten times a second. A plug-in that calls the host while holding
// a lock of its own deadlocks against such hosts (the host's watchdog ends
// the run as hung) or breaks the test build's lock order (exit code 3).
//
// This table is a soak: a deadlock needs the threads to meet in the wrong
// place, and the serialising row met it in only 1 of 7 seeds on the tree
// before calls to the host were posted. The regression is carried by the
// deterministic HostCallOut tests (tests/plugin), which force each
// interleaving.

#include "HostTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

using namespace hosttest;

namespace {

struct HostDesign {
    const char* name;  // the test's
    const char* kind;  // --host-kind
};

const HostDesign kDesigns[] = {
    {"Plain", "plain"},
    {"Serialising", "serialising"},
    {"SerialisingDisplay", "serialising-display"},
    {"Idling", "idling"},
    {"DisplayReader", "display-reader"},
    {"Querying", "querying"},
};

// Enough gestures to meet every control a few times while the audio thread
// automates (about 25 seconds). The watchdog ends a run only once a thread
// stayed in one call, or nothing moved, for its time: a busy machine makes
// the run longer, never hung.
constexpr const char* kGestures = "200";
constexpr const char* kWatchdogSeconds = "90";

// The lines of `err` that tell why a run failed: the host's own and the lock
// order's.
std::string reasons(const std::string& err)
{
    std::string out;
    size_t start = 0;
    while (start < err.size()) {
        size_t end = err.find('\n', start);
        if (end == std::string::npos)
            end = err.size();
        const std::string line = err.substr(start, end - start);
        if (line.rfind("tidewell-host: ", 0) == 0 || line.find("lock order broken") != std::string::npos)
            out += line + "\n";
        start = end + 1;
    }
    return out.empty() ? err.substr(0, 2000) : out;
}

class HostDesigns : public ::testing::TestWithParam<HostDesign> {};

TEST_P(HostDesigns, EditsAutomationAndProgramChangesRunToTheEnd)
{
    const HostDesign& design = GetParam();
    const DWORD started = GetTickCount();
    const ChildRun run = runProgram("\"" + beside("Tidewell.dll") + "\" --editor --gestures " + kGestures +
                                    " --seed 7 --audio-thread --block 64 --automate-all --program-changes 10"
                                    " --host-kind " + design.kind + " --watchdog " + kWatchdogSeconds);
    std::printf("host kind %s: exit code %lu after %.1f s\n", design.kind, static_cast<unsigned long>(run.code),
                double(GetTickCount() - started) / 1000.0);
    // Kept should CTest end the test on a later row.
    std::fflush(stdout);
    const std::string why = reasons(run.err);
    const bool lockOrder = run.err.find("lock order broken") != std::string::npos;
    const bool hung = run.err.find("tidewell-host: hung") != std::string::npos;
    EXPECT_FALSE(lockOrder) << "host kind " << design.kind << ": the lock order broke (exit code " << run.code
                            << ")\n" << why;
    EXPECT_FALSE(hung) << "host kind " << design.kind << ": hung (exit code " << run.code << ")\n" << why;
    if (lockOrder || hung)
        return;
    ASSERT_EQ(run.code, 0u) << "host kind " << design.kind << ": exit code " << run.code << "\n" << why;
    // Ten a second, made on whole 64-frame blocks at 44100 Hz: every 69.
    EXPECT_NE(run.out.find("program changes every 69 blocks, 9.99 a second of audio"), std::string::npos)
        << run.out.substr(0, 2000);
    EXPECT_NE(run.out.find("script: "), std::string::npos) << "host kind " << design.kind << "\n" << why;
    // The gestures edited: the record holds begun edits, each ended.
    const size_t edits = run.out.find("edits: ");
    ASSERT_NE(edits, std::string::npos) << "host kind " << design.kind << ": no edit recorded\n" << why;
    const std::string balance = run.out.substr(edits, run.out.find('\n', edits) - edits);
    EXPECT_NE(balance.find(", balanced"), std::string::npos) << "host kind " << design.kind << ": " << balance;
    EXPECT_NE(balance.rfind("edits: 0 ", 0), 0u) << "host kind " << design.kind << ": " << balance;
    if (std::string(design.kind) == "querying") {
        const size_t asked = run.out.find("host's questions: ");
        ASSERT_NE(asked, std::string::npos) << run.out.substr(0, 2000);
        const std::string line = run.out.substr(asked, run.out.find('\n', asked) - asked);
        EXPECT_NE(line.find("asked inside callbacks, no callback came inside one"), std::string::npos) << line;
    }
}

INSTANTIATE_TEST_SUITE_P(TidewellHostDesigns, HostDesigns, ::testing::ValuesIn(kDesigns),
                         [](const ::testing::TestParamInfo<HostDesign>& info) { return std::string(info.param.name); });

}  // namespace
