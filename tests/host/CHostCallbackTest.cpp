// The host callback: its answers, the record of reported calls, and how a
// call finds its callback before and after the effect exists.

#include "CHostCallback.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>

using namespace zem::host;
using namespace zem::vst;

namespace {

// Enters through the static function, as a plug-in does. No test hands over its host object: the
// callback has to find it from the effect or from the creation in progress.
VstIntPtr call(AEffect* effect, VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr,
               float opt = 0.0f)
{
    return CHostCallback::callback(effect, opcode, index, value, ptr, opt);
}

}  // namespace

// A plug-in may call the host before its entry function has returned an effect. Between
// beginCreate and endCreate such calls go to the host being created; outside that span they are
// answered with 0.
TEST(HostCallback, CallsWithoutAnEffectReachTheOneBeingCreated)
{
    CHostCallback host;
    host.version = 2300;
    EXPECT_EQ(call(nullptr, kHostVersion), 0) << "no callback is being created";
    host.beginCreate();
    EXPECT_EQ(call(nullptr, kHostVersion), 2300);
    AEffect effect{};
    // An effect the host has not attached yet still reaches it.
    EXPECT_EQ(call(&effect, kHostVersion), 2300);
    host.endCreate();
    EXPECT_EQ(call(nullptr, kHostVersion), 0);

    CHostCallback other;
    other.version = 2400;
    // Creation has ended, so the 2400 below can only be found through the attached effect, whose
    // user field points to its host until detach clears it.
    other.attach(&effect);
    EXPECT_EQ(effect.user, &other);
    EXPECT_EQ(call(&effect, kHostVersion), 2400);
    other.detach();
    EXPECT_EQ(effect.user, nullptr);
}

// Calls that report something are kept in order with their arguments, while queries only raise a
// counter.
TEST(HostCallback, RecordsTheReportedCalls)
{
    CHostCallback host;
    AEffect effect{};
    host.attach(&effect);
    // Set before the calls, because the record of kHostIOChanged has to carry the delay the effect
    // showed at that moment.
    effect.initialDelay = 77;
    EXPECT_EQ(call(&effect, kHostAutomate, 3, 0, nullptr, 0.25f), 1);
    EXPECT_EQ(call(&effect, kHostBeginEdit, 3), 1);
    EXPECT_EQ(call(&effect, kHostEndEdit, 3), 1);
    EXPECT_EQ(call(&effect, kHostIOChanged), 1);
    // A refused resize must still be recorded. The width travels in index and the height in value.
    host.sizeWindowAnswer = 0;
    EXPECT_EQ(call(&effect, kHostSizeWindow, 640, 480), 0);
    EXPECT_EQ(call(&effect, kHostUpdateDisplay), 1);
    // Queries are counted, not recorded.
    call(&effect, kHostGetTime, 0, kTimeTempoValid);
    call(&effect, kHostGetCurrentProcessLevel);

    const std::vector<HostCall>& calls = host.calls();
    ASSERT_EQ(calls.size(), 6u);
    const VstInt32 order[] = {kHostAutomate, kHostBeginEdit, kHostEndEdit, kHostIOChanged, kHostSizeWindow,
                              kHostUpdateDisplay};
    for (size_t i = 0; i < 6; ++i)
        EXPECT_EQ(calls[i].opcode, order[i]);
    EXPECT_EQ(calls[0].index, 3);
    EXPECT_EQ(calls[0].opt, 0.25f);
    EXPECT_EQ(calls[3].initialDelay, 77);
    EXPECT_EQ(calls[4].index, 640);
    EXPECT_EQ(calls[4].value, 480);
    EXPECT_EQ(host.count(kHostGetTime), 1);
    // Recorded calls are counted too, and clearRecord resets both the list and the counters.
    EXPECT_EQ(host.count(kHostAutomate), 1);
    host.clearRecord();
    EXPECT_TRUE(host.calls().empty());
    EXPECT_EQ(host.count(kHostAutomate), 0);
    host.detach();
}

TEST(HostCallback, AnswersAsScripted)
{
    CHostCallback host;
    AEffect effect{};
    host.attach(&effect);
    host.vendor = std::string(100, 'v');
    host.product = "Product";
    host.processLevel = kProcessLevelOffline;
    char text[80];
    // The buffer is 16 bytes longer than the interface allows and filled with a marker, so a write
    // past byte 63 shows up in text[64].
    std::memset(text, 'x', sizeof text);
    EXPECT_EQ(call(&effect, kHostGetVendorString, 0, 0, text), 1);
    // Cut to the interface's 64 bytes, terminated, nothing written past them.
    EXPECT_EQ(std::strlen(text), 63u);
    EXPECT_EQ(text[64], 'x');
    EXPECT_EQ(call(&effect, kHostGetProductString, 0, 0, text), 1);
    EXPECT_STREQ(text, "Product");
    EXPECT_EQ(call(&effect, kHostGetVendorString), 0) << "no buffer";
    EXPECT_EQ(call(&effect, kHostGetCurrentProcessLevel), kProcessLevelOffline);

    host.tempo = 90.0;
    host.sampleRate = 48000.0;
    host.setPosition(96000.0);
    host.recording = true;
    // The answer is the address of the time record passed as an integer. At 48000 Hz, sample 96000
    // is 2 seconds in, and 90 beats a minute make that 3 quarter notes. Playing is expected as
    // well, although only recording is switched on here.
    const auto* time = reinterpret_cast<const VstTimeInfo*>(call(&effect, kHostGetTime, 0, kTimeTempoValid));
    ASSERT_NE(time, nullptr);
    EXPECT_EQ(time->tempo, 90.0);
    EXPECT_EQ(time->samplePos, 96000.0);
    EXPECT_EQ(time->ppqPos, 3.0);
    EXPECT_EQ(time->flags & (kTimeTempoValid | kTimeTransportPlaying | kTimeTransportRecording),
              kTimeTempoValid | kTimeTransportPlaying | kTimeTransportRecording);
    // Without time information the answer is a null pointer, which a plug-in has to be ready for.
    host.timeAvailable = false;
    EXPECT_EQ(call(&effect, kHostGetTime, 0, kTimeTempoValid), 0);

    // Arrays rather than literals, because the callback takes its pointer argument as non-const.
    char sizeWindow[] = "sizeWindow";
    char unknown[] = "openFileSelector";
    EXPECT_EQ(call(&effect, kHostCanDo, 0, 0, sizeWindow), 1);
    EXPECT_EQ(call(&effect, kHostCanDo, 0, 0, unknown), 0);
    host.detach();
}

namespace {

// What a fake effect of three parameters was asked, in order.
std::string asked;

// Adds one word and a space for each call to the shared text, so a single comparison checks which
// calls came, their order and their parameter indices. An opcode not expected here shows up as
// "other".
VstIntPtr ZEM_VST_CALL recordDispatch(AEffect*, VstInt32 opcode, VstInt32 index, VstIntPtr, void*, float)
{
    const char* name = opcode == kEffectGetParamDisplay  ? "display"
                       : opcode == kEffectGetProgramName ? "program"
                       : opcode == kEffectEditIdle       ? "idle"
                                                         : "other";
    asked += std::string(name) + (opcode == kEffectGetParamDisplay ? std::to_string(index) : "") + " ";
    return 0;
}

float ZEM_VST_CALL recordGet(AEffect*, VstInt32 index)
{
    asked += "value" + std::to_string(index) + " ";
    return 0.0f;
}

// Thread function that reports the start of an edit from a thread that is not the host's.
DWORD WINAPI answerOnAnotherThread(void* effect)
{
    call(static_cast<AEffect*>(effect), kHostBeginEdit, 1);
    return 0;
}

}  // namespace

// Some hosts call back into the effect while it is still inside its own call to them. Each case
// names a host kind, the call made and the exact text the effect's functions must have gathered by
// the time the call returns.
TEST(HostCallback, EachHostKindAnswersChangesWithItsOwnCalls)
{
    struct Case {
        HostKind kind;
        VstInt32 opcode;
        VstInt32 index;
        const char* asked;
    };
    const Case cases[] = {
        {HostKind::Plain, kHostBeginEdit, 1, ""},
        {HostKind::Plain, kHostUpdateDisplay, 0, ""},
        {HostKind::Serialising, kHostBeginEdit, 1, ""},
        {HostKind::Serialising, kHostUpdateDisplay, 0, ""},
        {HostKind::SerialisingDisplay, kHostBeginEdit, 1, "display1 "},
        {HostKind::SerialisingDisplay, kHostBeginEdit, 3, ""},  // no such parameter
        {HostKind::SerialisingDisplay, kHostEndEdit, 1, ""},
        {HostKind::SerialisingDisplay, kHostUpdateDisplay, 0, "display0 display1 display2 "},
        {HostKind::Idling, kHostAutomate, 1, "idle "},
        {HostKind::Idling, kHostBeginEdit, 1, "idle "},
        {HostKind::Idling, kHostEndEdit, 1, "idle "},
        {HostKind::Idling, kHostUpdateDisplay, 0, "idle "},
        {HostKind::Idling, kHostIOChanged, 0, ""},
        {HostKind::DisplayReader, kHostBeginEdit, 1, ""},
        {HostKind::DisplayReader, kHostUpdateDisplay, 0,
         "display0 value0 display1 value1 display2 value2 program "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(hostKindName(c.kind)) + ", opcode " + std::to_string(c.opcode));
        CHostCallback host;
        host.kind = c.kind;
        AEffect effect{};
        // Makes 0 to 2 the valid indices, so an edit of parameter 3 must not lead to a display
        // request.
        effect.numParams = 3;
        effect.dispatcher = &recordDispatch;
        effect.getParameter = &recordGet;
        host.attach(&effect);
        // The text is shared by all cases, so it has to be emptied before each call.
        asked.clear();
        EXPECT_EQ(call(&effect, c.opcode, c.index), 1);
        EXPECT_EQ(asked, c.asked);
        // The host's own calls into the effect add nothing to the record, so one reported call
        // leaves one entry.
        ASSERT_EQ(host.calls().size(), 1u) << "recorded as well";
        host.detach();
    }
}

TEST(HostCallback, TheIdlingHostIdlesOnlyOnItsOwnThread)
{
    CHostCallback host;
    host.kind = HostKind::Idling;
    AEffect effect{};
    effect.dispatcher = &recordDispatch;
    host.attach(&effect);
    asked.clear();
    HANDLE other = CreateThread(nullptr, 0, &answerOnAnotherThread, &effect, 0, nullptr);
    ASSERT_NE(other, nullptr);
    // Once the wait is over the other thread has finished, so the text and the record can be read
    // without a lock.
    WaitForSingleObject(other, INFINITE);
    CloseHandle(other);
    // The call from the other thread is recorded but leads to no idle call. The same call from
    // this thread does lead to one.
    EXPECT_EQ(asked, "");
    EXPECT_EQ(host.calls().size(), 1u);
    call(&effect, kHostBeginEdit, 1);
    EXPECT_EQ(asked, "idle ");
    host.detach();
}
