// Instances that come and go leave nothing behind on the C heap or in the
// small-object allocator: creations the wrapper refuses (each reported
// once, no instance for the host) and instances that ran and were closed,
// once the closed records' quarantine is full (a closed instance's record
// stays until thousands of others wait behind it). The byte counts are
// checked first against blocks left behind on purpose.

#include "Core/CMemPool.h"
#include "Core/CSystem.h"
#include "HeapCounter.h"
#include "ObjectTestSupport.h"
#include "PluginTestSupport.h"

#include <atomic>
#include <cstdlib>
#include <string>
#include <vector>

using namespace zem;
using namespace plugintest;

namespace {

// Counts log lines without keeping them (keeping them would allocate).
class CountingConsole : public CConsole {
public:
    CountingConsole() : previous(getLogConsole()) { setLogConsole(this); }
    ~CountingConsole() override { setLogConsole(previous); }
    void printLine(const CString&) override { ++lines; }
    std::atomic<int> lines{0};

private:
    CConsole* previous;
};

void* volatile sink = nullptr;

}  // namespace

// The watch sees a block left behind, of either kind, and nothing once
// every block is given back, resized ones included.
TEST(HeapWatchBytes, SeeABlockLeftBehind)
{
    struct Case {
        const char* name;
        void (*run)();
        bool heapLeft;
        bool poolLeft;
    };
    const Case cases[] = {
        {"malloc kept", [] { sink = std::malloc(100); }, true, false},
        {"malloc, realloc, free",
         [] {
             sink = std::realloc(std::malloc(100), 5000);
             std::free(sink);
         },
         false, false},
        {"small block kept", [] { sink = memAlloc(40); }, false, true},
        {"large block kept", [] { sink = memAlloc(10000); }, true, true},
        {"small block grown large and freed",
         [] {
             sink = memRealloc(memAlloc(40), 9000);
             memFree(sink);
         },
         false, false},
        {"new and delete", [] { delete new std::string(200, 'x'); }, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        void* kept = nullptr;
        {
            zemtest::HeapWatch watch;
            c.run();
            kept = sink;
            EXPECT_EQ(watch.heapBytes() > 0, c.heapLeft);
            EXPECT_EQ(watch.heapBytes() < 0, false);
            EXPECT_EQ(watch.poolBytes() > 0, c.poolLeft);
            EXPECT_EQ(watch.poolBytes() < 0, false);
        }
        if (c.poolLeft)
            memFree(kept);
        else if (c.heapLeft)
            std::free(kept);
        sink = nullptr;
    }
}

// Refusals at each check of the wrapper's init, after its tree exists:
// repeated, they leave no byte behind; each is reported once.
TEST(RefusedCreation, LeavesNoBytesBehind)
{
    struct Case {
        const char* setting;
        const char* value;
        const char* message;
    };
    const Case cases[] = {
        {"app-name", "", "Plug-in name is empty."},
        {"plugin-intchannel-count", "33", "Invalid 'plugin-intchannel-count' attribute value."},
        {"plugin-group-count", "0", "Invalid 'plugin-group-count' attribute value."},
        {"plugin-code", "abc", "Invalid plug-in code in string 'abc'."},
        {"plugin-code", "Tdwl5", "Invalid plug-in code in string 'Tdwl5'."},
        {"app-version", "1.2.3.4", "Invalid version number in string '1.2.3.4'."},
    };
    CSystem::setErrorWindowSuppressed(true);
    fillRecordQuarantine();
    const int repeats = 25;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.setting) + " = '" + c.value + "'");
        ProjectSetting setting(c.setting, c.value);
        hostAnswers() = HostAnswers();
        int linesPerRefusal = 0;
        {
            // The first refusal also settles what stays for good (caches,
            // the allocator's first blocks of a size).
            zemtest::LogCapture log;
            EXPECT_EQ(CAudioWrapperVST::createEffect(&testHost), nullptr);
            int reported = 0;
            for (const std::string& line : log.lines())
                reported += line.find(c.message) != std::string::npos;
            EXPECT_EQ(reported, 1);
            linesPerRefusal = int(log.lines().size());
        }
        CountingConsole console;
        zemtest::HeapWatch watch;
        for (int i = 0; i < repeats; ++i)
            ASSERT_EQ(CAudioWrapperVST::createEffect(&testHost), nullptr);
        EXPECT_EQ(watch.heapBytes(), 0);
        EXPECT_EQ(watch.poolBytes(), 0);
        EXPECT_GT(watch.poolAllocations(), 0) << "the instance's tree was built each time";
        EXPECT_EQ(console.lines.load(), repeats * linesPerRefusal);
    }
    EffectPtr effect(makeEffect());
    EXPECT_NE(effect, nullptr) << "the settings are back";
}

// Instances created, run and closed, again and again: after the first
// (which settles what stays for good) each gives back all it took.
TEST(ClosedInstance, LeavesNoBytesBehind)
{
    struct Case {
        const char* name;
        bool resume;
        int frames;  // processed per instance
        bool doublePrecision;
    };
    const Case cases[] = {
        {"created and closed", false, 0, false},
        {"resumed, processed and suspended", true, 1300, false},
        {"processed in double precision", true, 700, true},
        {"processed before any resume", false, 512, false},
    };
    hostAnswers() = HostAnswers();
    fillRecordQuarantine();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto cycle = [&c] {
            EffectPtr effect(makeEffect());
            ASSERT_NE(effect, nullptr);
            vst::AEffect* record = effect->getAeffect();
            if (c.doublePrecision)
                record->dispatcher(record, vst::kEffectSetProcessPrecision, 0, 1, nullptr, 0.0f);
            if (c.resume)
                record->dispatcher(record, vst::kEffectMainsChanged, 0, 1, nullptr, 0.0f);
            if (c.frames > 0) {
                const size_t channels = size_t(record->numOutputs), bytes = c.doublePrecision ? 8 : 4;
                std::vector<std::vector<unsigned char>> buffers(channels,
                                                                std::vector<unsigned char>(size_t(c.frames) * bytes));
                std::vector<void*> pointers;
                for (auto& b : buffers)
                    pointers.push_back(b.data());
                if (c.doublePrecision)
                    record->processDoubleReplacing(record, reinterpret_cast<double**>(pointers.data()),
                                                   reinterpret_cast<double**>(pointers.data()), c.frames);
                else
                    record->processReplacing(record, reinterpret_cast<float**>(pointers.data()),
                                             reinterpret_cast<float**>(pointers.data()), c.frames);
            }
            if (c.resume)
                record->dispatcher(record, vst::kEffectMainsChanged, 0, 0, nullptr, 0.0f);
        };
        CountingConsole console;
        cycle();
        zemtest::HeapWatch watch;
        for (int i = 0; i < 8; ++i)
            cycle();
        EXPECT_EQ(watch.heapBytes(), 0);
        EXPECT_EQ(watch.poolBytes(), 0);
        EXPECT_GT(watch.poolAllocations(), 0);
    }
}
