// Store-bound parameters of two instances agree after edits that overlap:
// the write an edit defers until its parameter's lock is left carries the
// value the parameter holds when the write runs. An edit through the engine
// link never waits for another program that holds the entry.

#include "Audio/Link/CAudioInterfaceListeners.h"
#include "Audio/Wrapper/CAudioWrapperGlobalParam.h"
#include "Core/CApplicationData.h"
#include "Core/CCompressedChunk.h"
#include "Core/CStoreWriteLock.h"
#include "Core/ProductIdentity.h"
#include "Core/WideText.h"
#include "WrapperTestSupport.h"

#include <shlobj.h>
#include <windows.h>

#include <cmath>
#include <cwchar>
#include <future>
#include <thread>

using namespace zem;
using namespace plugintest;

namespace {

CAudioParam* storeBound(CAudioWrapperVST* effect, const char* path)
{
    for (int i = 0; i < effect->getGlobalParamCount(); ++i)
        if (effect->getGlobalParam(i)->getParam()->getName() == path)
            return effect->getGlobalParam(i)->getParam();
    ADD_FAILURE() << "no store-bound parameter " << path;
    return nullptr;
}

// Counts the writes of one entry of the per-user store while it lives.
class EntryWrites : public CBridge {
public:
    explicit EntryWrites(const char* entry) : name(entry) { attach(&CLocalData::instance, entryChannel(name)); }
    ~EntryWrites() override { attach(nullptr, 0); }
    void update(const CBridgeNotice*) override { ++count; }
    CString name;
    int count = 0;
};

// The full path of an entry of the per-user store, as its writers name it.
CString entryPath(const char* entry)
{
    wchar_t appData[MAX_PATH] = {};
    EXPECT_EQ(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, 0, appData), S_OK);
    CString path = wideString(appData, wcslen(appData));
    toForwardSlashes(path);
    path.appendChar('/');
    path.append(CLocalData::instance.getFolderPath());
    path.append(entry);
    return path;
}

// Another program's hold of an entry's cross-process write lock: taken on a
// thread of its own, kept until let go (at the latest after 20 s).
class EntryHolder {
public:
    explicit EntryHolder(const CString& path)
        : thread([this, path] {
              CStoreWriteLock lock(path, 0);
              held = lock.isHeld();
              SetEvent(taken);
              WaitForSingleObject(letGo, 20000);
          })
    {
        EXPECT_EQ(WaitForSingleObject(taken, 5000), WAIT_OBJECT_0);
    }
    ~EntryHolder() { release(); }
    void release()
    {
        SetEvent(letGo);
        if (thread.joinable())
            thread.join();
    }
    bool held = false;

private:
    HANDLE taken = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE letGo = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread thread;  // last: starts once the events are made
};

class IgnoringListener : public CAudioInterfaceParamListener {
public:
    CErrorList* updateParamInfo(CInputStream&) override { return nullptr; }
    void updateParamValues(const CAudioParamChange&) override {}
};

// The entry's payload as its file holds it, read as another host reads it.
std::string fileText(const char* entry)
{
    CApplicationData otherHost(kMakerName, "Audio Plug-Ins", kProductName, "AppDataLocal_");
    CByteBuffer bytes;
    otherHost.read(entry, bytes, kChunkIdString, true);
    return std::string(reinterpret_cast<const char*>(bytes.getData()), size_t(bytes.getSize()));
}

std::string cachedText(const char* entry)
{
    CByteBuffer bytes;
    CLocalData::instance.read(entry, bytes, kChunkIdString, false);
    return std::string(reinterpret_cast<const char*>(bytes.getData()), size_t(bytes.getSize()));
}

// A value a quarter or three quarters into the range, whichever the
// parameter does not hold, as the store's text keeps it.
double otherValue(CAudioParam* param)
{
    const double lo = param->info.getMinValue(0), hi = param->info.getMaxValue(0);
    const double low = std::round((lo + 0.25 * (hi - lo)) * 100.0) / 100.0;
    const double high = std::round((lo + 0.75 * (hi - lo)) * 100.0) / 100.0;
    return std::fabs(valueOf(param) - low) > 1e-6 ? low : high;
}

}  // namespace

// Instances that start write nothing; an edit in one writes the entry once
// and the other takes the value without writing it back.
TEST(GlobalParamSync, AnEditWritesTheEntryOnce)
{
    EntryWrites writes("integration-time");
    OpenEffect first = openEffect();
    OpenEffect second = openEffect();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(writes.count, 0);
    CAudioParam* a = storeBound(first.get(), "plugin.modMain.meter-rmstime");
    CAudioParam* b = storeBound(second.get(), "plugin.modMain.meter-rmstime");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    const double lo = a->info.getMinValue(0), hi = a->info.getMaxValue(0);
    const double wanted = std::fabs(valueOf(a) - (lo + 0.5 * (hi - lo))) > 1e-6 ? lo + 0.5 * (hi - lo) : lo;
    setFirstValue(a, wanted);
    EXPECT_EQ(writes.count, 1);
    EXPECT_NEAR(valueOf(b), valueOf(a), 0.001 * (hi - lo)) << "up to the stored text's rounding";
}

// One instance's edit still has its write deferred (as an engine command
// keeps it until the command's locks are left) when the other instance's
// edit is written and loaded into it; the first write then follows with
// what its parameter holds by now, so both end alike.
TEST(GlobalParamSync, OverlappingEditsOfTwoInstancesEndOnOneValue)
{
    for (const char* path : {"plugin.modMain.meter-rmstime", "plugin.modMain.meter-releasetime"}) {
        SCOPED_TRACE(path);
        OpenEffect first = openEffect();
        OpenEffect second = openEffect();
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        CAudioParam* a = storeBound(first.get(), path);
        CAudioParam* b = storeBound(second.get(), path);
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        // Two values inside the range, both other than the one held, that
        // survive the store's text.
        const double lo = a->info.getMinValue(0), hi = a->info.getMaxValue(0);
        std::vector<double> picks;
        for (double f : {0.25, 0.5, 0.75}) {
            const double v = std::round((lo + f * (hi - lo)) * 100.0) / 100.0;
            if (std::fabs(v - valueOf(a)) > 1e-9)
                picks.push_back(v);
        }
        ASSERT_GE(picks.size(), 2u);
        const double mine = picks[0], theirs = picks[1];
        {
            CAudioParamLockContext deferred = CAudioParamLockContext::outer();
            {
                CAudioParamLockContext held = CAudioParamLockContext::enterInside(a->getLock(), deferred);
                CAudioParamChange change;
                change.count = 1;
                change.setLayout(a->info.layout);
                change.values = &mine;
                a->applyChange(change, &held, CAudioParamChangeOptions());
            }
            setFirstValue(b, theirs);
            EXPECT_NEAR(valueOf(a), theirs, 1e-9) << "the other's write reached this instance";
        }
        EXPECT_EQ(valueOf(a), valueOf(b));
        EXPECT_NEAR(valueOf(b), theirs, 1e-9);
    }
}

// With the entry free, an edit is in the file when it returns, whether it
// is made outside every command (as a host's call on its own thread makes
// it) or through the engine link (an editor's, the last before it closes):
// no editor's later turn is needed.
TEST(GlobalParamSync, AnEditIsInTheFileWhenItReturnsIfTheEntryIsFree)
{
    const char* entry = "release-time";
    const char* path = "plugin.modMain.meter-releasetime";
    for (const bool throughLink : {false, true}) {
        SCOPED_TRACE(throughLink ? "through the engine link" : "outside every command");
        OpenEffect effect = openEffect();
        ASSERT_NE(effect, nullptr);
        CAudioParam* a = storeBound(effect.get(), path);
        ASSERT_NE(a, nullptr);
        EditorLink editor(effect.get());
        IgnoringListener listener;
        const int32_t id = editor.client->addParamListener(path, &listener);
        const double wanted = otherValue(a);
        if (throughLink)
            editor.client->setParamValues(id, CAudioParamChange::single(0, 0, a->info.layout, &wanted, nullptr), 0);
        else
            setFirstValue(a, wanted);
        EXPECT_NEAR(valueOf(a), wanted, 1e-9);
        EXPECT_FALSE(CLocalData::instance.isPending(entry));
        const std::string value = cachedText(entry);
        EXPECT_FALSE(value.empty());
        EXPECT_EQ(fileText(entry), value);
    }
}

// Another program holds the entry's write lock for long: an edit through the
// engine link (its command, undo and parameter locks held) returns without
// waiting for it, every instance of this process has the value, and the
// value is left pending, not saved. Turns at the pending writes while the
// lock is held write nothing; the first after it is let go writes the file,
// be it the editor's turn or the end of the next command (the one that
// removes the closing editor's listener), which needs no editor open.
// The 5 s bound is far above an edit on a loaded machine and far below the
// 10 s a write may wait for the lock.
TEST(GlobalParamSync, AnEditThroughTheLinkNeverWaitsForAnotherProgramsHold)
{
    const char* entry = "integration-time";
    const char* path = "plugin.modMain.meter-rmstime";
    for (const bool editorTurn : {true, false}) {
        SCOPED_TRACE(editorTurn ? "the editor's turn" : "the next command");
        OpenEffect first = openEffect();
        OpenEffect second = openEffect();
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        CAudioParam* a = storeBound(first.get(), path);
        CAudioParam* b = storeBound(second.get(), path);
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        EditorLink editor(first.get());
        IgnoringListener listener;
        const int32_t id = editor.client->addParamListener(path, &listener);
        const double lo = a->info.getMinValue(0), hi = a->info.getMaxValue(0);
        const double wanted = otherValue(a);
        const std::string before = fileText(entry);

        EntryHolder holder(entryPath(entry));
        ASSERT_TRUE(holder.held);
        auto edit = std::async(std::launch::async, [&] {
            CAudioParamChange change;
            change.count = 1;
            change.setLayout(a->info.layout);
            change.values = &wanted;
            editor.client->setParamValues(id, change, 0);
        });
        const bool returned = edit.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
        EXPECT_TRUE(returned) << "the edit waited for the entry's holder";
        if (returned) {
            EXPECT_NEAR(valueOf(a), wanted, 1e-9);
            EXPECT_NEAR(valueOf(b), wanted, 0.001 * (hi - lo)) << "up to the stored text's rounding";
            EXPECT_TRUE(CLocalData::instance.isPending(entry)) << "not saved while another program holds it";
            for (int turn = 0; turn < 3; ++turn) {
                EXPECT_EQ(zemtest::takeChain(retryPendingStoreWrites()), "");
                Sleep(CApplicationData::kRetryPauseMs);
            }
            EXPECT_TRUE(CLocalData::instance.isPending(entry));
            EXPECT_EQ(fileText(entry), before) << "the file keeps what it held";
        }
        holder.release();
        edit.wait();

        const std::string value = cachedText(entry);
        EXPECT_FALSE(value.empty());
        if (editorTurn) {
            for (int turn = 0; turn < 200 && CLocalData::instance.isPending(entry); ++turn) {
                EXPECT_EQ(zemtest::takeChain(retryPendingStoreWrites()), "");
                Sleep(CApplicationData::kRetryPauseMs);
            }
        } else {
            editor.client->removeParamListener(id);
        }
        EXPECT_FALSE(CLocalData::instance.isPending(entry));
        EXPECT_EQ(fileText(entry), value);
    }
}
