/*
 * Checks how an application reads its interface scale, builds its object trees, runs its message
 * loop, and starts and finishes as a whole. The scale, root and loop tests call CApplication's
 * static functions directly in the test process; the root tests share a fixture that demands an
 * empty shared root before each test and releases it afterwards. The start and finish tests run in
 * child processes, because they change process-wide state that could not be put back for later
 * tests. There the start steps record their runs in a shared list, and a child reports through its
 * exit code and, in one case, through text printed while the process ends.
 */
#include "Core/CApplication.h"
#include "Core/CApplicationData.h"
#include "Core/CClassInfo.h"
#include "Core/CCompressedChunk.h"
#include "Core/CNotifyServer.h"
#include "Core/CResource.h"
#include "Core/CSystem.h"
#include "Core/CThread.h"
#include "Core/CTimer.h"
#include "Core/WideText.h"

#include "ChildChecks.h"
#include "ObjectTestSupport.h"
#include "UIScaleEntry.h"

#include <float.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace zem;
using namespace zemtest;

namespace {

std::string firstLine(const std::string& chain)
{
    // The first line of an error chain is its message, and the lines after it hold trace entries
    // such as the source file. Without a newline, find gives npos and substr returns the whole
    // text, so a one-line or empty chain passes through unchanged.
    return chain.substr(0, chain.find('\n'));
}


// Prints when the process end takes the shared tree apart, and whether its
// class info is still whole at that moment.
class EndProbe : public CObject {
public:
    // Runs when the tree that owns the probe is taken apart. It writes to stderr because the
    // parent of an exit test matches its pattern against the child's stderr. The look-up comes
    // before CObject::deinit so that it sees the object as it still stands in the tree.
    void deinit() override
    {
        const CCreatorRecord* record = findCreator("test:end-probe");
        // Whole means three things: the creator record is still found, it still points at the
        // class info this object uses, and a method look-up in that class info still succeeds. The
        // record is tested first, so a missing one gives "gone" instead of a null access.
        const bool whole = record && record->classInfo == getClassInfo() &&
                           getClassInfo()->findMethod("release-child-bridged");
        fputs(whole ? "[probe released, class info whole]" : "[probe released, class info gone]", stderr);
        CObject::deinit();
    }
};

// Built before main, so destroyed after whatever the tests make at run time.
struct StaticsEndMarker {
    ~StaticsEndMarker()
    {
        // Silent unless armed, so the parent process and the children of the other tests end
        // without this text.
        if (armed)
            fputs("[statics destroyed]", stderr);
    }
    // Set just before exit by the one child whose expected output includes the marker.
    bool armed = false;
} staticsEnd;

}  // namespace

// ---- The interface scale --------------------------------------------------------------

TEST(ApplicationUIScale, StoredTextsGiveSaneScales)
{
    struct Case {
        const char* text;
        double scale;
    };
    // A comma counts as the decimal point, so "1,25" gives 1.25, and both ends of the range 0.5 to
    // 4 are accepted: "0.5" stays 0.5 while "0.4999" falls back to 1.0. The last rows are long on
    // purpose: a huge whole part must end as out of range and not wrap into a plausible scale, and
    // a long run of decimals must leave the value at 1.0 or 2.0.
    const std::vector<Case> cases = {
        {"1.5", 1.5},     {"1,25", 1.25},  {"2.", 2.0},      {"3,", 3.0},     {"0.5", 0.5},
        {"4", 4.0},       {"1.0", 1.0},    {"02.50", 2.5},
        // Texts that do not read.
        {" 1.5", 1.0},    {"1.5x", 1.0},   {"1.2.3", 1.0},   {"1e0", 1.0},    {"+2", 1.0},
        {"2 ", 1.0},      {"--2", 1.0},    {"2-", 1.0},
        // Readable, but no scale to divide by: zero, negative, out of range.
        {"", 1.0},        {"0", 1.0},      {"-", 1.0},       {".", 1.0},      {"-2", 1.0},
        {"-0.5", 1.0},    {"0.4999", 1.0}, {"4.0001", 1.0},  {"400", 1.0},
        {"99999999999999999999999999", 1.0},
        {"1.000000000000000000000000000001", 1.0},
        {"2.000000000000000000000000000009", 2.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.text + "\"");
        // EXPECT_DOUBLE_EQ allows a few units in the last place, so the parser may build the
        // fraction digit by digit without matching the literal bit for bit.
        EXPECT_DOUBLE_EQ(CApplication::parseUIScale(c.text), c.scale);
        // 16-bit texts read alike.
        EXPECT_DOUBLE_EQ(CApplication::parseUIScale(widened(c.text)), c.scale);
    }
    // U+2070 is the superscript zero, which looks like a digit but is not one to the parser. The
    // whole text becomes unreadable and gives 1.0; the readable start "1.5" is not used.
    CString wide = widened("1.5");
    wide.appendWideChar(0x2070);
    EXPECT_DOUBLE_EQ(CApplication::parseUIScale(wide), 1.0);
}

TEST(ApplicationUIScale, ReadFromThePerProductStore)
{
    const std::wstring file = uiScaleFile();
    // An entry left by an earlier run would hide the default. If there is no file the call just
    // fails, which is fine here.
    DeleteFileW(file.c_str());
    // No entry at all: "1.0".
    EXPECT_DOUBLE_EQ(CApplication::readUIScale(), 1.0);

    struct Case {
        std::string stored;
        double scale;
    };
    const std::vector<Case> cases = {
        {"1,5", 1.5}, {"2", 2.0}, {"0", 1.0}, {"", 1.0}, {"-3", 1.0}, {"1.5 ", 1.0}, {"0.75", 0.75},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("\"" + c.stored + "\"");
        storeUIScale(c.stored);
        EXPECT_DOUBLE_EQ(CApplication::readUIScale(), c.scale);
    }

    // A payload that holds no whole string: logged, and the scale stays sane.
    LogCapture log;
    CByteBuffer broken;
    broken.allocate(2);
    broken.getData()[0] = 9;
    broken.getData()[1] = 0;
    // The chunk is well formed and of the string kind, so the store accepts it; what fails is
    // reading a string out of its two bytes.
    CLocalData::instance.write("ui-scale", broken, nullptr, kChunkIdString);
    EXPECT_DOUBLE_EQ(CApplication::readUIScale(), 1.0);
    EXPECT_FALSE(log.lines().empty());

    // No fixture cleans up after this test. The checks above are all EXPECT, which do not return
    // early, so a failed one does not skip this line.
    DeleteFileW(file.c_str());
}

// ---- The shared root and instance roots ---------------------------------------------

class ApplicationRoots : public ::testing::Test {
protected:
    void SetUp() override
    {
        // initSharedObject refuses to run while a shared root exists, so a root left by another
        // test would make these fail for the wrong reason. A failed ASSERT here makes gtest skip
        // the test body.
        ASSERT_EQ(CObject::getSharedRoot(), nullptr);
        initDefaultClassInfo();
        // The start's own steps before the shared tree.
        initResourceMap();
    }
    void TearDown() override
    {
        // Also runs for the test that builds no shared root, so the release has to accept that
        // there is nothing to release. Tests release their instance roots themselves before they
        // get here.
        CApplication::releaseSharedObject();
        EXPECT_EQ(CObject::getSharedRoot(), nullptr);
    }
};

TEST_F(ApplicationRoots, SharedRootIsBuiltFromTheEmbeddedDefinition)
{
    ASSERT_EQ(takeChain(CApplication::initSharedObject("SharedData.xml")), "");
    CObject* shared = CObject::getSharedRoot();
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared->getRoot(), shared);
    EXPECT_EQ(shared->getParent(), nullptr);
    EXPECT_EQ(shared->getNotifyServer(), nullptr);
    // A root without a definition stands at exactly 3, as InstanceRootsHaveServersOfTheirOwn
    // checks; for a loaded one only the lower bound is fixed here.
    EXPECT_GE(shared->getState(), 3);
    CObject* project = shared->findObject("project");
    ASSERT_NE(project, nullptr);
    EXPECT_EQ(str(project->getStringAttr("app-name")), "Tidewell");
    EXPECT_EQ(str(project->getStringAttr("app-vendor")), "Quorvane");
    EXPECT_TRUE(shared->hasTemplate("plugin"));

    // A second one is refused and changes nothing.
    const std::string err = takeChain(CApplication::initSharedObject("SharedData.xml"));
    EXPECT_EQ(firstLine(err), "Shared object already exists.");
    EXPECT_NE(err.find("Core/CApplication.cpp"), std::string::npos);
    // The same pointers as before show that the refused call neither replaced the root nor loaded
    // the definition a second time.
    EXPECT_EQ(CObject::getSharedRoot(), shared);
    EXPECT_EQ(shared->findObject("project"), project);
}

TEST_F(ApplicationRoots, AFailedLoadLeavesTheSharedRootPublished)
{
    const std::string err = takeChain(CApplication::initSharedObject("NoSuchDefinition.xml"));
    EXPECT_NE(err, "");
    // The root is published although its load failed, and it has no children. A caller that gets
    // this error therefore still has a shared root to release, which TearDown does here.
    ASSERT_NE(CObject::getSharedRoot(), nullptr);
    EXPECT_EQ(CObject::getSharedRoot()->getChildCount(), 0);
}

TEST_F(ApplicationRoots, InstanceRootsNeedTheSharedRoot)
{
    // A marker value that is never dereferenced. Had the variable started as null, a call that
    // cleared it on failure would look the same as one that left it alone.
    CObject* root = reinterpret_cast<CObject*>(uintptr_t(1));
    const std::string err = takeChain(CApplication::initRootObject(root, ""));
    EXPECT_EQ(firstLine(err), "No shared object created.");
    EXPECT_EQ(root, reinterpret_cast<CObject*>(uintptr_t(1)));
}

TEST_F(ApplicationRoots, InstanceRootsHaveServersOfTheirOwn)
{
    // With an empty definition name the root is built and nothing is loaded into it, which is no
    // error: it has state 3 and no children.
    ASSERT_EQ(takeChain(CApplication::initSharedObject("")), "");
    CObject* shared = CObject::getSharedRoot();
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared->getState(), 3);
    EXPECT_EQ(shared->getChildCount(), 0);

    CObject* first = nullptr;
    CObject* second = nullptr;
    ASSERT_EQ(takeChain(CApplication::initRootObject(first, "")), "");
    ASSERT_EQ(takeChain(CApplication::initRootObject(second, "")), "");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    for (CObject* root : {first, second}) {
        EXPECT_EQ(root->getState(), 3);
        EXPECT_EQ(root->getRoot(), root);
        EXPECT_FALSE(root->isReadOnly());
        ASSERT_NE(root->getNotifyServer(), nullptr);
        // The root itself has listener id 0; the ids above 0 go to the objects below it, as
        // InstanceRootsLoadDefinitions checks.
        EXPECT_EQ(root->getListenerId(), 0);
        EXPECT_EQ(root->getClassInfo(), getDefaultClassInfo());
    }
    // The ids are copied now because the servers go with their roots, and the checks after each
    // release can no longer ask the objects.
    const uint32_t firstId = first->getNotifyServer()->getId();
    const uint32_t secondId = second->getNotifyServer()->getId();
    EXPECT_NE(firstId, secondId);
    EXPECT_TRUE(CNotifyServer::isRegistered(firstId));

    // A root goes with its server.
    first->release();
    EXPECT_FALSE(CNotifyServer::isRegistered(firstId));
    EXPECT_TRUE(CNotifyServer::isRegistered(secondId));
    second->release();

    // A root whose definition fails is released; the output stays unset.
    CObject* failed = nullptr;
    const std::string err = takeChain(CApplication::initRootObject(failed, "NoSuchDefinition.xml"));
    EXPECT_NE(err, "");
    EXPECT_NE(err.find("Core/CApplication.cpp"), std::string::npos);
    EXPECT_EQ(failed, nullptr);
    // Server ids are taken to be handed out in sequence: if the second root's server had id 5, the
    // failed root's server would have had 6, and that id must not stay registered. If the
    // numbering changes, this check has to change with it.
    EXPECT_FALSE(CNotifyServer::isRegistered(secondId + 1));
}

TEST_F(ApplicationRoots, InstanceRootsLoadDefinitions)
{
    ASSERT_EQ(takeChain(CApplication::initSharedObject("SharedData.xml")), "");
    CObject* root = nullptr;
    ASSERT_EQ(takeChain(CApplication::initRootObject(root, "SharedData.xml")), "");
    ASSERT_NE(root, nullptr);
    // Both trees come from the same definition, so the instance must be a tree of its own and not
    // a second reference to the shared one.
    EXPECT_NE(root, CObject::getSharedRoot());
    CObject* project = root->findObject("project");
    ASSERT_NE(project, nullptr);
    // Every object of an instance tree takes a listener id of the tree's server.
    EXPECT_GT(project->getListenerId(), 0);
    EXPECT_EQ(project->getNotifyServer(), root->getNotifyServer());
    root->release();
}

// ---- The message loop ---------------------------------------------------------------

namespace {

LRESULT CALLBACK countingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // CreateWindowExW already sends messages to this procedure while the user data is still 0.
    // Only WM_APP may use the pointer, since the test posts it after setting the counter's
    // address.
    if (message == WM_APP)
        ++*reinterpret_cast<int*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

TEST(ApplicationMessageLoop, DispatchesUntilQuit)
{
    WNDCLASSW wc{};
    wc.lpfnWndProc = countingProc;
    wc.hInstance = CSystem::getOwnModule();
    wc.lpszClassName = L"ZemTestMessageLoop";
    ASSERT_NE(RegisterClassW(&wc), 0);
    HWND window = CreateWindowExW(0, wc.lpszClassName, nullptr, WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                  wc.hInstance, nullptr);
    ASSERT_NE(window, nullptr);
    int seen = 0;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&seen));

    PostMessageW(window, WM_APP, 0, 0);
    PostMessageW(window, WM_APP, 0, 0);
    // Windows delivers WM_QUIT only once no other posted message is waiting, so both WM_APP
    // messages are dispatched first and the counter ends at 2. The exit code 7 is not passed on:
    // the loop returns 0.
    PostQuitMessage(7);
    EXPECT_EQ(CApplication::runMessageLoop(), 0);
    EXPECT_EQ(seen, 2);

    // The window goes first, because a class cannot be unregistered while a window of it exists.
    // It also holds the address of the local counter, so it must not outlive this function.
    DestroyWindow(window);
    UnregisterClassW(wc.lpszClassName, wc.hInstance);
}

// ---- The whole start and finish, each in a process of its own -------------------------

namespace {

// A setup as a product gives it: a class table and start steps. The steps
// record their runs; the second can be made to fail.
std::vector<std::string> stepRuns;
// Set only inside a child process, so it never has to be reset for the other tests.
bool failSecondStep = false;

// No length goes with the table: the row with the empty tag and null functions marks its end and
// must stay last.
const CClassTableRow testTable[] = {
    {"core:object", objectFactory<CObject>, CObject::initClassInfo},
    {"core:timer", objectFactory<CTimer>, CTimer::initClassInfo},
    {"", nullptr, nullptr},
};

// Each step pairs a start with its finish. The first does real work, registering a window class
// whose name is the prefix plus "Timer", so the tests can see from outside whether it was undone.
// The second only records its runs.
const CStartStep testSteps[] = {
    {[](const CString& prefix) {
         stepRuns.push_back("start timer " + str(prefix));
         return CTimerClass::get().init(prefix);
     },
     [] {
         stepRuns.push_back("finish timer");
         CTimerClass::get().deinit();
     }},
    {[](const CString& prefix) -> CErrorList* {
         // Recorded before the failure is decided, so the list shows that the step was tried even
         // when it fails.
         stepRuns.push_back("start second");
         if (failSecondStep)
             return ZEM_ERROR(nullptr, emptyString, "@zemstr_Test_step_Failed The second step failed.");
         return nullptr;
     },
     [] { stepRuns.push_back("finish second"); }},
};

const ClassRowsFunction testClassRows[] = {[] { return static_cast<const CClassTableRow*>(testTable); }, nullptr};

// The 2 is the number of entries in testSteps. That array has no end marker, so the two must be
// changed together.
const CApplicationSetup testSetup = {testClassRows, testSteps, 2};

}  // namespace

// The child's exit code is its number of failed checks, so 0 means that every childCheck held. The
// pattern then covers what happens after exit is called: the probe's text must come directly
// before the statics marker, so the shared tree is released during process end, with class info
// intact, before this file's early statics go. Rounding is set to chop before the start, so a
// start that changed the control word and did not restore it would be noticed.
TEST(ApplicationStartDeathTest, StartsAndFinishes)
{
    EXPECT_EXIT(
        {
            storeUIScale("1,5");
            registerTestClass("test:end-probe", objectFactory<EndProbe>, CObject::initClassInfo);
            LogCapture log;
            // A host that rounds toward zero.
            _controlfp(_RC_CHOP, _MCW_RC);
            const unsigned hostWord = CFloatingPointGuard::current();

            CErrorList* err = applicationStart(testSetup);
            childCheck(err == nullptr, "start succeeds");
            delete err;
            childCheck(CFloatingPointGuard::current() == hostWord, "the host's control word is kept");
            _controlfp(_RC_NEAR, _MCW_RC);

            childCheck(log.count("Initializing application...") == 1, "start logged");
            childCheck(uiScale == 1.5, "ui-scale from the store");
            childCheck(CApplication::get() != nullptr, "application made");
            childCheck(stepRuns == std::vector<std::string>{"start timer QuorvaneTidewell", "start second"},
                       "steps run in order with the product's prefix");
            childCheck(isClassRegistered(L"QuorvaneTidewellTimer"), "the step registered its class");
            childCheck(findCreator("core:timer") != nullptr, "class table walked");
            childCheck(findCreator("core:object") != nullptr, "class table walked");
            childCheck(findResource("SharedData.xml") != nullptr, "resource map filled");
            CObject* shared = CObject::getSharedRoot();
            childCheck(shared && shared->findObject("project"), "shared tree loaded");
            if (shared) {
                // The probe is left to the shared tree and not released here, so its deinit runs
                // only when the tree itself goes. The delete frees the error that addChild
                // returns; on success that is null and nothing happens.
                CObject* probe = nullptr;
                delete shared->addChild(probe, "test:end-probe", "probe", false);
            }

            CObject* a = nullptr;
            CObject* b = nullptr;
            delete CApplication::initRootObject(a, "");
            delete CApplication::initRootObject(b, "");
            childCheck(a && b && a->getNotifyServer()->getId() != b->getNotifyServer()->getId(),
                       "instance roots with servers of their own");
            if (a)
                a->release();
            if (b)
                b->release();

            stepRuns.clear();
            applicationStop();
            childCheck(log.count("Finalizing application...") == 1, "finish logged");
            childCheck(CApplication::get() == nullptr, "application deleted");
            childCheck(stepRuns == std::vector<std::string>{"finish second", "finish timer"},
                       "steps finished in reverse order");
            childCheck(!isClassRegistered(L"QuorvaneTidewellTimer"), "the class is given back");
            childCheck(CObject::getSharedRoot() == shared, "the shared tree outlives the finish");
            applicationStop();  // again: nothing
            childCheck(log.count("Finalizing application...") == 1, "a second finish does nothing");
            childCheck(stepRuns.size() == 2, "a second finish runs no step");

            DeleteFileW(uiScaleFile().c_str());
            staticsEnd.armed = true;
            fflush(stderr);
            exit(childFailures);
        },
        ::testing::ExitedWithCode(0), "probe released, class info whole\\]\\[statics destroyed");
}

// The failing step's own finish is not run, only that of the step before it, so a step must clean
// up after itself before it returns an error. The steps run before the application object begins,
// which is why no "Initializing application..." line is logged. The list holds three entries after
// the failed start and must still hold three after applicationStop.
TEST(ApplicationStartDeathTest, AFailingStepEndsTheStartAndUndoesTheOthers)
{
    EXPECT_EXIT(
        {
            failSecondStep = true;
            LogCapture log;
            const std::string err = takeChain(applicationStart(testSetup));
            childCheck(firstLine(err) == "The second step failed.", "the step's error");
            childCheck(err.find("Core/CApplication.cpp") != std::string::npos, "the start's trace entry");
            childCheck(stepRuns == std::vector<std::string>{"start timer QuorvaneTidewell", "start second",
                                                            "finish timer"},
                       "the steps before the failing one are undone");
            childCheck(!isClassRegistered(L"QuorvaneTidewellTimer"), "timer class given back");
            childCheck(CApplication::get() == nullptr, "no application");
            childCheck(CObject::getSharedRoot() == nullptr, "no shared tree");
            childCheck(log.count("Initializing application...") == 0, "the application never began");
            applicationStop();
            childCheck(stepRuns.size() == 3, "a finish after a failed start runs no step");
            exit(childFailures);
        },
        ::testing::ExitedWithCode(0), "");
}

// The tag is registered by hand first, so the class table's first row collides with it. This
// failure comes later than a failing step: the application already exists, so its finish is
// logged, and both steps are undone, with the timer last. The resource map and the shared tree
// come after the class table in the start, so neither may exist.
TEST(ApplicationStartDeathTest, ADuplicateClassTagEndsTheStart)
{
    EXPECT_EXIT(
        {
            LogCapture log;
            delete CObject::registerCreator("core:object", objectFactory<CObject>, newClassInfo());
            const std::string err = takeChain(applicationStart(testSetup));
            childCheck(firstLine(err) == "Creator for 'core:object' has already been registered.",
                       "the duplicate is reported");
            childCheck(CApplication::get() == nullptr, "application finalized");
            childCheck(log.count("Finalizing application...") == 1, "finish logged");
            childCheck(stepRuns.back() == "finish timer", "the steps are undone");
            childCheck(!isClassRegistered(L"QuorvaneTidewellTimer"), "timer class given back");
            childCheck(findResource("SharedData.xml") == nullptr, "no resource map");
            childCheck(CObject::getSharedRoot() == nullptr, "no shared tree");
            exit(childFailures);
        },
        ::testing::ExitedWithCode(0), "");
}
