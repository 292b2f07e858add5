// The per-user data store across processes: the plug-in in a host program
// this test starts reads the entries this program wrote, because the child
// runs as the same Windows user (the suite gives each test program a user of
// its own, whose store starts empty).

#include "HostTestSupport.h"
#include "UIScaleEntry.h"

#include <gtest/gtest.h>

#include <windows.h>

using namespace hosttest;

TEST(ChildProcessStore, AStartedHostReadsTheInterfaceScaleThisProgramStored)
{
    struct Case {
        const char* label;
        const char* stored;  // nullptr: no entry
        const char* editor;
    };
    const Case cases[] = {
        {"no entry", nullptr, "editor: 440 x 320 pixels\n"},
        {"scale 1.5", "1.5", "editor: 660 x 480 pixels\n"},
    };
    struct RemoveEntry {
        ~RemoveEntry() { DeleteFileW(zemtest::uiScaleFile().c_str()); }
    } removeEntry;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        if (c.stored)
            zemtest::storeUIScale(c.stored);
        else
            DeleteFileW(zemtest::uiScaleFile().c_str());
        const ChildRun run = runProgram("\"" + beside("Tidewell.dll") + "\" --info");
        EXPECT_EQ(run.code, 0u) << run.err;
        EXPECT_NE(run.out.find(c.editor), std::string::npos) << run.out;
    }
}
