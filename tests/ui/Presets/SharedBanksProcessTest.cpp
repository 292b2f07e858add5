// The shared banks' list store written by two host processes: this program
// starts itself twice as a child that holds the store as an editor does
// (read once at the start, then a bank added and saved at a time), in
// turns and at once. Every bank either child added is in the store at the
// end, each child's in its own order. On a busy machine a save may find the
// other child's save still running past the store's brief wait and give up
// for now: the bank stays held and the child's next save writes it, as the
// store promises.

#include "ChainText.h"
#include "FileTestFolder.h"
#include "PresetTestSupport.h"

#include "Core/CApplicationData.h"
#include "UI/Presets/CSharedBankStore.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

using namespace zem;
using namespace zemtest;

namespace {

const char* const kChildFlag = "--bank-child=";

// What a child is told on its command line: entry|prefix|count|turn|done;
// with the two event names empty it adds its banks at once, else it sets
// `done` once it has read the store, then waits for `turn` before each bank
// and sets `done` after it.
struct ChildTask {
    std::string entry, prefix, turn, done;
    int count = 0;
};

std::vector<std::string> split(const std::string& text, char separator)
{
    std::vector<std::string> parts(1);
    for (char c : text) {
        if (c == separator)
            parts.emplace_back();
        else
            parts.back() += c;
    }
    return parts;
}

HANDLE openEvent(const std::string& name)
{
    return OpenEventA(EVENT_MODIFY_STATE | SYNCHRONIZE, FALSE, name.c_str());
}

// Whether a save gave up only because the other process had the entry for
// longer than the store's brief wait (a busy machine): the holder keeps its
// change, and its next save writes it.
bool refusedForNow(const std::string& error)
{
    return error.find("another program kept it locked") != std::string::npos ||
           error.find("could not be written") != std::string::npos;
}

// The child's whole life: 0 when every bank was saved, by its own save or
// by a later one.
int runChild(const ChildTask& task)
{
    CSharedBankStore holder;
    holder.setEntry(task.entry.c_str(), false);
    bool changed = false;
    delete holder.load(true, changed);
    HANDLE turn = task.turn.empty() ? nullptr : openEvent(task.turn);
    HANDLE done = task.done.empty() ? nullptr : openEvent(task.done);
    if (done)
        SetEvent(done);  // read: the turns may start
    bool unsaved = false;
    int refused = 0;
    for (int i = 0; i < task.count; ++i) {
        if (turn && WaitForSingleObject(turn, 60000) != WAIT_OBJECT_0)
            return 2;
        holder.insertBank(holder.getCount(), (task.prefix + std::to_string(i)).c_str());
        const std::string error = takeChain(holder.save(nullptr));
        if (!error.empty() && !refusedForNow(error)) {
            std::fprintf(stderr, "child %s: %s\n", task.prefix.c_str(), error.c_str());
            return 3;
        }
        unsaved = !error.empty();
        refused += unsaved ? 1 : 0;
        if (done)
            SetEvent(done);
    }
    // The last bank refused: saved again until the other process lets the
    // entry go, as the next change would.
    while (unsaved) {
        const std::string error = takeChain(holder.save(nullptr));
        if (!error.empty() && !refusedForNow(error)) {
            std::fprintf(stderr, "child %s: %s\n", task.prefix.c_str(), error.c_str());
            return 3;
        }
        unsaved = !error.empty();
        refused += unsaved ? 1 : 0;
    }
    if (refused > 0)
        std::fprintf(stderr, "child %s: %d saves refused for now, their banks written by a later save\n",
                     task.prefix.c_str(), refused);
    return 0;
}

// Runs the child's task and ends the process when this program was started
// as a child; the tests of the run never start.
class ChildEntry : public ::testing::Environment {
public:
    void SetUp() override
    {
        const std::string line = GetCommandLineA();
        const size_t at = line.find(kChildFlag);
        if (at == std::string::npos)
            return;
        std::string argument = line.substr(at + strlen(kChildFlag));
        argument = argument.substr(0, argument.find(' '));
        const std::vector<std::string> parts = split(argument, '|');
        if (parts.size() != 5)
            ExitProcess(1);
        ChildTask task{parts[0], parts[1], parts[3], parts[4], std::stoi(parts[2])};
        ExitProcess(UINT(runChild(task)));
    }
};

::testing::Environment* const childEntry = ::testing::AddGlobalTestEnvironment(new ChildEntry);

struct Child {
    PROCESS_INFORMATION process{};
};

Child startChild(const ChildTask& task)
{
    char self[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    // The filter names one test so that the child's environment runs.
    std::string command = std::string("\"") + self + "\" --gtest_filter=SharedBankStore.InsertAndDeleteKeepTheOrder " +
                          kChildFlag + task.entry + "|" + task.prefix + "|" + std::to_string(task.count) + "|" +
                          task.turn + "|" + task.done;
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    Child child;
    EXPECT_TRUE(CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                               &child.process))
        << GetLastError();
    return child;
}

DWORD finish(Child& child)
{
    DWORD code = 0xFFFFFFFF;
    if (!child.process.hProcess)
        return code;
    EXPECT_EQ(WaitForSingleObject(child.process.hProcess, 120000), WAIT_OBJECT_0);
    GetExitCodeProcess(child.process.hProcess, &code);
    CloseHandle(child.process.hProcess);
    CloseHandle(child.process.hThread);
    return code;
}

// The names of `names` that start with the prefix, in their order.
std::vector<std::string> withPrefix(const std::vector<std::string>& names, const std::string& prefix)
{
    std::vector<std::string> picked;
    for (const std::string& name : names)
        if (name.compare(0, prefix.size(), prefix) == 0)
            picked.push_back(name);
    return picked;
}

std::vector<std::string> expectedNames(const std::string& prefix, int count)
{
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i)
        names.push_back(prefix + std::to_string(i));
    return names;
}

}  // namespace

TEST(SharedBanksTwoProcesses, EveryBankAddedInTurnsOrAtOnceSurvives)
{
    const int count = 6;
    for (bool inTurns : {true, false}) {
        SCOPED_TRACE(inTurns ? "in turns" : "at once");
        const std::string entry = std::string("presets-test-two-processes-") + (inTurns ? "turns" : "once");
        {
            // Each run starts from an entry that holds one bank of the user's.
            CSharedBankStore first;
            first.setEntry(entry.c_str(), false);
            bool changed = false;
            delete first.load(true, changed);
            while (first.getCount() > 0)
                first.deleteBank(0);
            first.insertBank(0, "Kept");
            ASSERT_EQ(takeChain(first.save(nullptr)), "");
        }

        const std::string tag = std::to_string(GetCurrentProcessId()) + (inTurns ? "t" : "o");
        std::vector<HANDLE> events;
        auto makeEvent = [&](const std::string& name, bool manual) {
            events.push_back(CreateEventA(nullptr, manual, FALSE, name.c_str()));
            return name;
        };
        // In turns each child has its turn; at once one "go", never reset,
        // lets both run through all their banks.
        ChildTask a{entry, "A", "", "", count}, b{entry, "B", "", "", count};
        a.turn = makeEvent("bank-test-a-turn-" + tag, !inTurns);
        a.done = makeEvent("bank-test-a-done-" + tag, false);
        b.turn = inTurns ? makeEvent("bank-test-b-turn-" + tag, false) : a.turn;
        b.done = makeEvent("bank-test-b-done-" + tag, false);
        HANDLE aTurn = events[0], aDone = events[1];
        HANDLE bTurn = inTurns ? events[2] : aTurn, bDone = events.back();
        Child childA = startChild(a);
        Child childB = startChild(b);
        // Both read the store before either adds: each holds a copy the
        // other's saves make old.
        ASSERT_EQ(WaitForSingleObject(aDone, 60000), WAIT_OBJECT_0);
        ASSERT_EQ(WaitForSingleObject(bDone, 60000), WAIT_OBJECT_0);
        if (inTurns) {
            for (int i = 0; i < count; ++i) {
                SetEvent(aTurn);
                ASSERT_EQ(WaitForSingleObject(aDone, 60000), WAIT_OBJECT_0);
                SetEvent(bTurn);
                ASSERT_EQ(WaitForSingleObject(bDone, 60000), WAIT_OBJECT_0);
            }
        } else {
            SetEvent(aTurn);
        }
        EXPECT_EQ(finish(childA), 0u);
        EXPECT_EQ(finish(childB), 0u);
        for (HANDLE e : events)
            CloseHandle(e);

        const std::vector<std::string> names = presettest::storedNames(entry);
        EXPECT_EQ(names.size(), size_t(2 * count + 1)) << ::testing::PrintToString(names);
        EXPECT_EQ(withPrefix(names, "A"), expectedNames("A", count));
        EXPECT_EQ(withPrefix(names, "B"), expectedNames("B", count));
        EXPECT_EQ(withPrefix(names, "Kept"), std::vector<std::string>{"Kept"});
    }
}

// A holder in another process, whose view predates bank D added here,
// saves a bank of its own after damage cut C and D off the file: the file
// is whole again with C and without D. The holder here, which read the
// damaged file and kept both, keeps D, read fresh or saving straight away:
// no holder that had D deleted it.
TEST(SharedBanksTwoProcesses, ABankTheDamageCutOffOutlivesAWholeSaveOfAHolderThatNeverHadIt)
{
    for (bool read : {true, false}) {
        SCOPED_TRACE(read ? "read fresh" : "saved straight away");
        const std::string entry = std::string("presets-test-two-processes-lost-") + (read ? "read" : "save");
        presettest::removeEntryFiles(entry);
        CSharedBankStore here;
        here.setEntry(entry.c_str(), false);
        here.insertBank(0, "A");
        presettest::fillNoisyBank(*here.insertBank(1, "C"), 60u);
        ASSERT_EQ(takeChain(here.save(nullptr)), "");

        const std::string tag = std::to_string(GetCurrentProcessId()) + (read ? "r" : "s");
        HANDLE turn = CreateEventA(nullptr, FALSE, FALSE, ("bank-test-lost-turn-" + tag).c_str());
        HANDLE done = CreateEventA(nullptr, FALSE, FALSE, ("bank-test-lost-done-" + tag).c_str());
        Child child = startChild({entry, "Old", "bank-test-lost-turn-" + tag, "bank-test-lost-done-" + tag, 1});
        ASSERT_EQ(WaitForSingleObject(done, 60000), WAIT_OBJECT_0) << "the child read A and C";

        presettest::fillNoisyBank(*here.insertBank(2, "D"), 61u);
        ASSERT_EQ(takeChain(here.save(nullptr)), "");
        const std::wstring file = presettest::entryFile(entry);
        const std::string whole = readRaw(file);
        presettest::writeFile(file, whole.substr(0, whole.size() * 3 / 10));
        bool changed = false;
        EXPECT_NE(takeChain(here.load(true, changed)), "");

        SetEvent(turn);
        ASSERT_EQ(WaitForSingleObject(done, 60000), WAIT_OBJECT_0) << "the child saved";
        EXPECT_EQ(finish(child), 0u);
        CloseHandle(turn);
        CloseHandle(done);
        CSharedBankStore::takeDamageNotice();

        if (read) {
            ASSERT_EQ(takeChain(here.load(true, changed)), "");
        }
        ASSERT_EQ(takeChain(here.save(nullptr)), "");
        EXPECT_EQ(presettest::storedNames(entry), (std::vector<std::string>{"A", "C", "D", "Old0"}));
    }
}
