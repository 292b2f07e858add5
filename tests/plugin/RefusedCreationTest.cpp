// Creations the wrapper refuses, over and over: each refusal is reported
// once, the host gets no instance, and nothing is left behind on the C heap
// or in the small-object allocator. The byte counts are checked first
// against blocks left behind on purpose.

#include "Core/CMemPool.h"
#include "Core/CSystem.h"
#include "HeapCounter.h"
#include "ObjectTestSupport.h"
#include "PluginTestSupport.h"

#include <atomic>
#include <cstdlib>
#include <string>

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
TEST(RefusedCreation, TheByteCountsSeeABlockLeftBehind)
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
        {"app-version", "1.2.3.4", "Invalid version specification in string '1.2.3.4'."},
    };
    CSystem::setErrorWindowSuppressed(true);
    const int repeats = 25;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.setting) + " = '" + c.value + "'");
        ProjectSettingScope setting(c.setting, c.value);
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
