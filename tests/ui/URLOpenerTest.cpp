// "ui:url-opener": the address handed to the shell, read at every call, and
// only web addresses opened.

#include "ChainText.h"
#include "FileTestFolder.h"
#include "ObjectTestSupport.h"

#include "UI/CURLOpener.h"
#include "UI/Classes/UIClassRows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace zem;
using namespace zemtest;

namespace {

// Holds copies of the strings, since the shell's pointers need not outlive the call. Parameters
// and folder are kept only as "was one passed".
struct ShellCall {
    HWND window;
    std::string verb;
    std::string file;
    bool hasParameters;
    bool hasFolder;
    INT show;
};
// At file scope because recordShell is a plain function pointer and has no fixture to write to.
std::vector<ShellCall> shellCalls;

HINSTANCE WINAPI recordShell(HWND window, LPCSTR verb, LPCSTR file, LPCSTR parameters, LPCSTR folder, INT show)
{
    shellCalls.push_back({window, verb ? verb : "<null>", file ? file : "<null>", parameters != nullptr,
                          folder != nullptr, show});
    // ShellExecute reports success by a value above 32, so 42 reads as a successful open.
    return HINSTANCE(42);
}

class URLOpener : public ::testing::Test {
protected:
    // The class row has to be registered before addInitialised can create the object by its class
    // name. The record outlives a test, so it is emptied here.
    void SetUp() override
    {
        zemtest::registerRowsOf(zem::uiClassRows(), {"ui:url-opener"});
        CURLOpener::setShellOpen(recordShell);
        shellCalls.clear();
        opener = addInitialised(shared.root, "ui:url-opener", "opener");
    }
    // The hook is static: left in place, it would send later tests' calls to recordShell.
    void TearDown() override { CURLOpener::setShellOpen(nullptr); }

    // An empty chain means no error, so a refused address must also pass silently. A failing
    // ASSERT leaves only this helper, not the calling test.
    void open(const CString& url)
    {
        ASSERT_EQ(takeChain(opener->setAttribute("url", url, true)), "");
        ASSERT_EQ(takeChain(opener->callMethod("open-url")), "");
    }

    SharedRootScope shared;
    CObject* opener = nullptr;
};

}  // namespace

TEST_F(URLOpener, BlanksAreEscapedAndNothingElse)
{
    struct Case {
        const char* url;
        const char* opened;
    };
    // Each blank becomes its own "%20", so two blanks give "%20%20". An existing "%20", a lone '%'
    // and the capitals of the scheme stay as they are.
    const Case cases[] = {
        {"https://example.invalid/a b", "https://example.invalid/a%20b"},
        {"https://example.invalid/a  b", "https://example.invalid/a%20%20b"},
        {" http://example.invalid/x ", nullptr},  // a leading blank is no web address
        {"http://example.invalid/x ", "http://example.invalid/x%20"},
        {"https://example.invalid/a%20b%", "https://example.invalid/a%20b%"},
        {"HTTPS://Example.invalid/?q=1&r=2", "HTTPS://Example.invalid/?q=1&r=2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        shellCalls.clear();
        open(c.url);
        // A null `opened` marks an address that must not reach the shell at all.
        if (!c.opened) {
            EXPECT_TRUE(shellCalls.empty());
            continue;
        }
        ASSERT_EQ(shellCalls.size(), 1u);
        EXPECT_EQ(shellCalls[0].window, nullptr);
        EXPECT_EQ(shellCalls[0].verb, "open");
        EXPECT_EQ(shellCalls[0].file, c.opened);
        EXPECT_FALSE(shellCalls[0].hasParameters);
        EXPECT_FALSE(shellCalls[0].hasFolder);
        EXPECT_EQ(shellCalls[0].show, SW_SHOWNORMAL);
    }
}

// The shell would run a program, open a file or follow any scheme: only
// web addresses reach it.
TEST_F(URLOpener, OnlyWebAddressesAreOpened)
{
    const char* refused[] = {"", "C:\\Windows\\System32\\calc.exe", "file:///C:/Windows/win.ini",
                             "javascript:alert(1)", "mailto:someone@example.invalid", "httpx://example.invalid",
                             "http:/example.invalid", "cmd /c del *"};
    for (const char* url : refused) {
        SCOPED_TRACE(url);
        open(url);
    }
    EXPECT_TRUE(shellCalls.empty());
}

// No clearing between the two calls: both records must be there, in order, each with the address
// set just before it.
TEST_F(URLOpener, TheAddressIsReadAtEveryCall)
{
    open("https://example.invalid/one");
    open("https://example.invalid/two");
    ASSERT_EQ(shellCalls.size(), 2u);
    EXPECT_EQ(shellCalls[0].file, "https://example.invalid/one");
    EXPECT_EQ(shellCalls[1].file, "https://example.invalid/two");

    // A 16-bit address keeps the low byte of each unit.
    CString wide("https://example.invalid/");
    wide.toWide();
    wide.appendWideChar(0x0141);  // low byte 0x41, 'A'
    shellCalls.clear();
    open(wide);
    ASSERT_EQ(shellCalls.size(), 1u);
    EXPECT_EQ(shellCalls[0].file, "https://example.invalid/A");
}
