// The plug-in calls its host with no lock of its own held. A host that
// serialises every call into the plug-in with a mutex its callbacks take
// too, or that calls back in from inside a callback, meets an idle
// plug-in: each interleaving below deadlocked or read freed state while the
// begin and end of an edit were sent from inside the engine's locks.

#include "Audio/Link/CAudioInterfaceClient.h"
#include "Audio/Link/CAudioInterfaceListeners.h"
#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamChange.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamRegistry.h"
#include "Audio/Params/CAudioParamUndo.h"
#include "Core/CEntryGuard.h"
#include "Core/CLock.h"

#include "PluginTestSupport.h"
#include "WrapperTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace zem;
using namespace plugintest;

namespace {

// The host: its notifications recorded in order, a hook run inside each.
struct HookedHost {
    std::mutex recordLock;
    std::vector<std::string> calls;
    int heldAtCall = 0;  // ranked locks of ours held at the worst call (test build)
    std::map<vst::VstInt32, float> lastAutomate;  // the last value each index was automated to
    std::function<void(vst::VstInt32 opcode, vst::VstInt32 index)> inside;
};

HookedHost& hooked()
{
    static HookedHost host;
    return host;
}

const char* nameOf(vst::VstInt32 opcode)
{
    switch (opcode) {
    case vst::kHostBeginEdit:
        return "begin";
    case vst::kHostEndEdit:
        return "end";
    case vst::kHostAutomate:
        return "automate";
    case vst::kHostUpdateDisplay:
        return "display";
    default:
        return nullptr;
    }
}

vst::VstIntPtr ZEM_VST_CALL hookedCallback(vst::AEffect*, vst::VstInt32 opcode, vst::VstInt32 index, vst::VstIntPtr,
                                           void* ptr, float opt)
{
    switch (opcode) {
    case vst::kHostVersion:
        return 2400;
    case vst::kHostGetProductString:
        std::strcpy(static_cast<char*>(ptr), "Hooked Host");
        return 1;
    case vst::kHostGetVendorString:
        std::strcpy(static_cast<char*>(ptr), "Test Maker");
        return 1;
    case vst::kHostGetCurrentProcessLevel:
        return 2;
    default:
        break;
    }
    const char* name = nameOf(opcode);
    if (!name)
        return 0;
    HookedHost& host = hooked();
    {
        std::lock_guard<std::mutex> hold(host.recordLock);
        host.calls.push_back(std::string(name) + " " + std::to_string(index));
        if (opcode == vst::kHostAutomate)
            host.lastAutomate[index] = opt;
#if defined(TIDEWELL_LOCK_ORDER)
        if (lockOrderHeldCount() > host.heldAtCall)
            host.heldAtCall = lockOrderHeldCount();
#endif
    }
    if (host.inside)
        host.inside(opcode, index);
    return 1;
}

EffectPtr hookedEffect()
{
    hooked().calls.clear();
    hooked().heldAtCall = 0;
    hooked().lastAutomate.clear();
    hooked().inside = nullptr;
    vst::AEffect* record = CAudioWrapperVST::createEffect(&hookedCallback);
    return EffectPtr(record ? static_cast<CAudioWrapperVST*>(CVstEffect::fromAeffect(record)) : nullptr);
}

std::vector<std::string> callsMade()
{
    std::lock_guard<std::mutex> hold(hooked().recordLock);
    return hooked().calls;
}

class NoListener : public CAudioInterfaceParamListener {
public:
    CErrorList* updateParamInfo(CInputStream&) override { return nullptr; }
    void updateParamValues(const CAudioParamChange&) override {}
};

const char* const kAdelay = "plugin.modMain.modTidewell.adelay";

// One element of group 0 of the audio delay's digits.
CAudioParamChange digit(CAudioParam* param, int32_t element, const double& value)
{
    return CAudioParamChange::single(0, element, param->info.layout, &value, nullptr, &param->controlStorage.data);
}

// An instance for the hooked host with an editor's link listening to the
// audio delay's digits.
struct EditedInstance {
    EditedInstance()
        : effect(hookedEffect()), editor(effect.get()), delay(effect->getCollector()->getParam(kAdelay)),
          id(editor.client->addParamListener(kAdelay, &listener))
    {
    }
    EffectPtr effect;
    EditorLink editor;
    NoListener listener;
    CAudioParam* delay;
    int32_t id;
};

// Waits for a future at most 30 s; a deadlock ends the run, as its threads
// cannot be joined.
void mustFinish(std::future<void>& done, const char* what)
{
    if (done.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        ADD_FAILURE() << what << ": deadlocked";
        std::_Exit(1);
    }
    done.get();
}

}  // namespace

// The host's begin-edit handler takes the mutex its audio thread holds while
// that thread sets a digit of the same parameter: the edit must have left
// the parameter's lock before the host hears of it.
TEST(HostCallOut, ABeginEditWaitsForAHostMutexWithoutHoldingTheParametersLock)
{
    EditedInstance instance;
    EffectPtr& effect = instance.effect;
    EditorLink& editor = instance.editor;
    CAudioParam* delay = instance.delay;
    const int32_t id = instance.id;

    std::mutex hostMutex;
    std::promise<void> inBeginEdit;
    std::thread audio;
    std::promise<void> audioDone;
    bool armed = true;
    hooked().inside = [&](vst::VstInt32 opcode, vst::VstInt32) {
        if (opcode != vst::kHostBeginEdit || !armed)
            return;
        armed = false;
        std::promise<void> holding;
        audio = std::thread([&] {
            std::lock_guard<std::mutex> hold(hostMutex);
            holding.set_value();
            inBeginEdit.get_future().wait();
            // ADelay0: element 0 of the same engine parameter.
            effect->getAeffect()->setParameter(effect->getAeffect(), 1, 4.0f / 9.0f);
            audioDone.set_value();
        });
        holding.get_future().wait();
        inBeginEdit.set_value();
        std::lock_guard<std::mutex> hold(hostMutex);  // the host records the gesture under its mutex
    };
    std::future<void> done = std::async(std::launch::async, [&] {
        asSystemEntry([&] {
            const int32_t t = editor.client->beginEdit("Audio delay", false, 0);
            const double seven = 7;
            editor.client->setParamValues(id, digit(delay, 2, seven), t);
            editor.client->endEdit(t, "");
        });
    });
    mustFinish(done, "a begin-edit against a host mutex");
    std::future<void> audioFinished = audioDone.get_future();
    mustFinish(audioFinished, "the host's audio thread");
    audio.join();
    EXPECT_EQ(valueOf(delay, 2), 7.0);
    EXPECT_EQ(valueOf(delay, 0), 4.0);
    EXPECT_EQ(callsMade(), (std::vector<std::string>{"begin 3", "automate 3", "end 3"}));
    EXPECT_EQ(hooked().heldAtCall, 0);
}

// The host's end-edit handler takes the mutex its other thread holds while
// that thread changes the program (the registry's lock, then the undo's and
// the members'): the edit's end must have left the undo and command locks.
TEST(HostCallOut, AnEndEditWaitsForAHostMutexWithoutHoldingTheUndoLock)
{
    EditedInstance instance;
    EffectPtr& effect = instance.effect;
    EditorLink& editor = instance.editor;
    CAudioParam* delay = instance.delay;
    const int32_t id = instance.id;

    std::mutex hostMutex;
    std::thread other;
    std::promise<void> otherDone;
    bool armed = true;
    hooked().inside = [&](vst::VstInt32 opcode, vst::VstInt32) {
        if (opcode != vst::kHostEndEdit || !armed)
            return;
        armed = false;
        std::promise<void> holding;
        other = std::thread([&] {
            std::lock_guard<std::mutex> hold(hostMutex);
            holding.set_value();
            effect->getAeffect()->dispatcher(effect->getAeffect(), vst::kEffectSetProgram, 0, 2, nullptr, 0.0f);
            otherDone.set_value();
        });
        holding.get_future().wait();
        std::lock_guard<std::mutex> hold(hostMutex);
    };
    std::future<void> done = std::async(std::launch::async, [&] {
        asSystemEntry([&] {
            const int32_t t = editor.client->beginEdit("Audio delay", false, 0);
            const double five = 5;
            editor.client->setParamValues(id, digit(delay, 3, five), t);
            editor.client->endEdit(t, "");
        });
    });
    mustFinish(done, "an end-edit against a program change");
    std::future<void> otherFinished = otherDone.get_future();
    mustFinish(otherFinished, "the host's program change");
    other.join();
    EXPECT_EQ(effect->getProgram(), 2);
    EXPECT_EQ(hooked().heldAtCall, 0);
    const std::vector<std::string> calls = callsMade();
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + 3),
              (std::vector<std::string>{"begin 4", "automate 4", "end 4"}));
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "display 0"), 1) << "the host's program change refreshes its display";
}

// The host makes another edit of the same transaction, and ends it, from
// inside audioMasterBeginEdit: an ordinary new call once the first edit is
// whole, not a change under its feet.
TEST(HostCallOut, ANestedEditOfTheSameTransactionFromInsideBeginEditIsAnOrdinaryCall)
{
    EditedInstance instance;
    EffectPtr& effect = instance.effect;
    EditorLink& editor = instance.editor;
    CAudioParam* delay = instance.delay;
    const int32_t id = instance.id;
    CAudioParamUndo* undo = undoOf(effect.get());
    int32_t position = 0;
    const size_t stepsBefore = undoLabels(undo, position).size();

    int32_t t = 0;
    bool armed = true;
    hooked().inside = [&](vst::VstInt32 opcode, vst::VstInt32) {
        if (opcode != vst::kHostBeginEdit || !armed)
            return;
        armed = false;
        asSystemEntry([&] {
            const double three = 3;
            editor.client->setParamValues(id, digit(delay, 1, three), t);
            editor.client->endEdit(t, "");
        });
    };
    asSystemEntry([&] {
        t = editor.client->beginEdit("Audio delay", false, 0);
        const double eight = 8;
        editor.client->setParamValues(id, digit(delay, 2, eight), t);
    });
    EXPECT_FALSE(armed);
    EXPECT_EQ(valueOf(delay, 2), 8.0);
    EXPECT_EQ(valueOf(delay, 1), 3.0);
    const std::vector<std::string> steps = undoLabels(undo, position);
    ASSERT_EQ(steps.size(), stepsBefore + 1) << "both edits in one step";
    // Undo takes back both digits.
    asSystemEntry([&] { undo->setPosition(position - 1, true); });
    EXPECT_EQ(valueOf(delay, 2), 0.0);
    EXPECT_EQ(valueOf(delay, 1), 0.0);
    const std::vector<std::string> calls = callsMade();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "begin 3"), 1);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "begin 2"), 1);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "end 3"), 1);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "end 2"), 1);
    EXPECT_EQ(hooked().heldAtCall, 0);
}

// Every program change asks the host to refresh its display, its own (the
// effect names itself as the sender) as well as the editor's: once, when
// the entry that made it ends, with no lock of ours held.
TEST(HostCallOut, ProgramChangesAskTheHostToRefreshItsDisplayOnceTheEntryEnds)
{
    EffectPtr effect = hookedEffect();
    ASSERT_NE(effect, nullptr);
    vst::AEffect* record = effect->getAeffect();
    CAudioParamRegistry* registry = effect->registry;
    char name[] = "Renamed";
    struct Case {
        const char* what;
        std::function<void()> change;
    } const cases[] = {
        {"the host's program change", [&] { record->dispatcher(record, vst::kEffectSetProgram, 0, 3, nullptr, 0.0f); }},
        {"the host's rename", [&] { record->dispatcher(record, vst::kEffectSetProgramName, 0, 0, name, 0.0f); }},
        {"the editor's program change", [&] { registry->setCurrentProgram(1, nullptr); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        hooked().calls.clear();
        asSystemEntry([&] {
            c.change();
            const std::vector<std::string> calls = callsMade();
            EXPECT_EQ(std::count(calls.begin(), calls.end(), "display 0"), 0) << "not before the entry's end";
        });
        const std::vector<std::string> calls = callsMade();
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "display 0"), 1);
    }
    EXPECT_EQ(hooked().heldAtCall, 0);
}

// The editor's thread changes a parameter, then the audio thread changes it
// again and its entry ends first: the editor's automate, made last, carries
// the parameter's value as it is then, not the older one it was posted with.
TEST(HostCallOut, AnAutomateMadeAfterANewerChangeCarriesTheCurrentValue)
{
    EffectPtr effect = hookedEffect();
    ASSERT_NE(effect, nullptr);
    CAudioParam* delay = effect->getCollector()->getParam(kAdelay);
    auto apply = [&](double value) {
        delay->applyChange(digit(delay, 0, value), nullptr, CAudioParamChangeOptions());
    };
    std::promise<void> editorApplied, audioEnded;
    std::future<void> editor = std::async(std::launch::async, [&] {
        asSystemEntry([&] {
            apply(2.0);
            editorApplied.set_value();
            audioEnded.get_future().wait();
        });
    });
    std::future<void> audio = std::async(std::launch::async, [&] {
        editorApplied.get_future().wait();
        asSystemEntry([&] { apply(7.0); });
        audioEnded.set_value();
    });
    mustFinish(audio, "the audio thread's change");
    mustFinish(editor, "the editor's change");
    // ADelay0: element 0 of the digits.
    const std::vector<std::string> calls = callsMade();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "automate 1"), 2);
    ASSERT_EQ(hooked().lastAutomate.count(1), 1u);
    EXPECT_EQ(hooked().lastAutomate[1], effect->getParameter(1));
    EXPECT_FLOAT_EQ(effect->getParameter(1), 7.0f / 9.0f);
}

namespace {

// A host that records automation under a mutex of its own, which its audio
// thread holds while it plays: the order it records in is the order the
// calls got the mutex, not the order they were made.
struct SerialisingRecorder {
    std::recursive_mutex mutex;
    std::atomic<bool> waiting{false};  // a call waits for the mutex
    std::vector<float> automated;      // index 1's values, in the order recorded
};

SerialisingRecorder& serialising()
{
    static SerialisingRecorder host;
    return host;
}

vst::VstIntPtr ZEM_VST_CALL serialisingCallback(vst::AEffect* effect, vst::VstInt32 opcode, vst::VstInt32 index,
                                                vst::VstIntPtr value, void* ptr, float opt)
{
    if (opcode != vst::kHostAutomate)
        return hookedCallback(effect, opcode, index, value, ptr, opt);
    SerialisingRecorder& host = serialising();
    host.waiting = true;
    std::lock_guard<std::recursive_mutex> hold(host.mutex);
    host.waiting = false;
    if (index == 1)
        host.automated.push_back(opt);
    return 1;
}

}  // namespace

// The editor's automate of a digit reads 2 and waits for the host's mutex,
// which the audio thread holds while it changes the digit to 7 and sends
// that: the host records 7, then 2. The editor's call finds the parameter
// moved while the host had it and sends 7 again, so the host ends on the
// parameter's value.
TEST(HostCallOut, AnAutomateOvertakenByANewerOneIsFollowedByTheNewerValue)
{
    serialising().automated.clear();
    vst::AEffect* record = CAudioWrapperVST::createEffect(&serialisingCallback);
    EffectPtr effect(record ? static_cast<CAudioWrapperVST*>(CVstEffect::fromAeffect(record)) : nullptr);
    ASSERT_NE(effect, nullptr);
    CAudioParam* delay = effect->getCollector()->getParam(kAdelay);
    auto apply = [&](double value) {
        delay->applyChange(digit(delay, 0, value), nullptr, CAudioParamChangeOptions());
    };
    SerialisingRecorder& host = serialising();
    std::promise<void> holding;
    std::future<void> audio = std::async(std::launch::async, [&] {
        std::lock_guard<std::recursive_mutex> hold(host.mutex);
        holding.set_value();
        while (!host.waiting.load())
            std::this_thread::yield();
        asSystemEntry([&] { apply(7.0); });
    });
    holding.get_future().wait();
    std::future<void> editor = std::async(std::launch::async, [&] { asSystemEntry([&] { apply(2.0); }); });
    mustFinish(editor, "the editor's change");
    mustFinish(audio, "the audio thread's change");
    ASSERT_GE(host.automated.size(), 2u);
    EXPECT_FLOAT_EQ(host.automated[0], 7.0f / 9.0f) << "the audio thread's, recorded first";
    EXPECT_FLOAT_EQ(host.automated.back(), effect->getParameter(1));
    EXPECT_FLOAT_EQ(effect->getParameter(1), 7.0f / 9.0f);
}
