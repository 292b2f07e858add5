#include "VST/CVstEffect.h"

#include "Core/CEntryGuard.h"
#include "Core/CLock.h"
#include "Core/CLockOrder.h"
#include "Core/CThread.h"
#include "Core/Log.h"
#include "VST/CVstEditor.h"
#include "VST/EffectRecords.h"

#include <cstring>

namespace zem {

using namespace vst;

CVstEffect::CVstEffect(HostCallback host, VstInt32 programs, VstInt32 params)
    : effect(takeEffectRecord()), host(host)
{
    // A record handed out again has these already: a host still holding it
    // never finds one missing.
    effect.dispatcher = &dispatchEntry;
    effect.process = &processEntry;
    effect.setParameter = &setParameterEntry;
    effect.getParameter = &getParameterEntry;
    effect.processReplacing = &processReplacingEntry;
    effect.processDoubleReplacing = &processDoubleEntry;
    effect.numPrograms = programs;
    effect.numParams = params;
    effect.numInputs = 1;
    effect.numOutputs = 1;
    effect.ioRatio = 1.0f;
    effect.version = 1;
    setUpLock = new CCriticalSection(LockRank::VstSerial, "VST set-up");
    // Unpublished until getAeffect: a host thread still calling a closed
    // instance's record, handed out again, finds no half-built instance.
}

CVstEffect::~CVstEffect()
{
    CCallOut::forget(this);
    unpublish();
    delete editor;
    delete setUpLock;
    retireEffectRecord(effect);
}

AEffect* CVstEffect::getAeffect()
{
    // Last: an entry that finds the magic finds the record filled.
    __atomic_store_n(&effect.object, static_cast<void*>(this), __ATOMIC_RELEASE);
    __atomic_store_n(&effect.magic, kEffectMagic, __ATOMIC_RELEASE);
    return &effect;
}

void CVstEffect::unpublish()
{
    // A host that keeps the record after close finds it dead. Atomic stores
    // to a record that outlives the effect: never dropped as dead stores.
    __atomic_store_n(&effect.magic, VstInt32(0), __ATOMIC_RELEASE);
    __atomic_store_n(&effect.object, static_cast<void*>(nullptr), __ATOMIC_RELEASE);
}

CVstEffect* CVstEffect::fromAeffect(AEffect* record)
{
    if (!record || __atomic_load_n(&record->magic, __ATOMIC_ACQUIRE) != kEffectMagic ||
        record->dispatcher != &dispatchEntry)
        return nullptr;
    return static_cast<CVstEffect*>(__atomic_load_n(&record->object, __ATOMIC_ACQUIRE));
}

void CVstEffect::setFlag(VstInt32 flag, bool on)
{
    if (on)
        effect.flags |= flag;
    else
        effect.flags &= ~flag;
}

void CVstEffect::setEditor(CVstEditor* made)
{
    if (made != editor)
        delete editor;
    editor = made;
    setFlag(kEffectFlagHasEditor, editor != nullptr);
}

// ---- The dispatcher ----------------------------------------------------------------------

VstIntPtr CVstEffect::dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt)
{
    char* text = static_cast<char*>(ptr);
    switch (opcode) {
    case kEffectOpen:
        open();
        return 0;
    case kEffectClose:
        close();
        // Inside the entry: a crash in one of them is the instance's.
        CCallOut::runAllOf(this);
        return 0;
    case kEffectSetProgram:
        if (value >= 0 && value < effect.numPrograms)
            setProgram(VstInt32(value));
        return 0;
    case kEffectGetProgram:
        return getProgram();
    case kEffectSetProgramName:
        if (text)
            setProgramName(text);
        return 0;
    case kEffectGetProgramName:
        if (text)
            getProgramName(text);
        return 0;
    case kEffectGetParamLabel:
        if (text)
            getParameterLabel(index, text);
        return 0;
    case kEffectGetParamDisplay:
        if (text)
            getParameterDisplay(index, text);
        return 0;
    case kEffectGetParamName:
        if (text)
            getParameterName(index, text);
        return 0;
    case kEffectSetSampleRate:
        setSampleRate(opt);
        return 0;
    case kEffectSetBlockSize:
        setBlockSize(VstInt32(value));
        return 0;
    case kEffectMainsChanged:
        if (value)
            resume();
        else
            suspend();
        return 0;
    case kEffectEditGetRect:
        return editor && ptr ? editor->getRect(static_cast<ERect**>(ptr)) : 0;
    case kEffectEditOpen:
        return editor ? editor->open(ptr) : 0;
    case kEffectEditClose:
        if (editor)
            editor->close();
        return 0;
    case kEffectEditIdle:
        if (editor)
            editor->idle();
        return 0;
    case kEffectGetChunk:
        return ptr ? getChunk(static_cast<void**>(ptr), index != 0) : 0;
    case kEffectSetChunk:
        // An empty chunk is passed on, with or without a pointer: the effect
        // decides what nothing means.
        if (value == 0)
            return setChunk(ptr, 0, index != 0);
        return ptr && value > 0 && value <= 0x7FFFFFFF ? setChunk(ptr, VstInt32(value), index != 0) : 0;
    case kEffectProcessEvents:
        return ptr ? processEvents(static_cast<VstEvents*>(ptr)) : 0;
    case kEffectCanBeAutomated:
        return canParameterBeAutomated(index) ? 1 : 0;
    case kEffectString2Parameter:
        return text ? string2parameter(index, text) : 0;
    case kEffectGetProgramNameIndexed:
        return text ? getProgramNameIndexed(VstInt32(value), index, text) : 0;
    case kEffectGetInputProperties:
        return ptr ? getInputProperties(index, static_cast<VstPinProperties*>(ptr)) : 0;
    case kEffectGetOutputProperties:
        return ptr ? getOutputProperties(index, static_cast<VstPinProperties*>(ptr)) : 0;
    case kEffectGetPlugCategory:
        return getPlugCategory();
    case kEffectSetSpeakerArrangement:
        return setSpeakerArrangement(reinterpret_cast<VstSpeakerArrangement*>(value),
                                     static_cast<VstSpeakerArrangement*>(ptr));
    case kEffectSetBypass:
        return setBypass(value != 0);
    case kEffectGetEffectName:
        return text ? getEffectName(text) : 0;
    case kEffectGetVendorString:
        return text ? getVendorString(text) : 0;
    case kEffectGetProductString:
        return text ? getProductString(text) : 0;
    case kEffectGetVendorVersion:
        return getVendorVersion();
    case kEffectVendorSpecific:
        return vendorSpecific(index, value, ptr, opt);
    case kEffectCanDo:
        return text ? canDo(text) : 0;
    case kEffectGetTailSize:
        return getTailSize();
    case kEffectGetVstVersion:
        return kVstVersion;
    case kEffectEditKeyDown:
        return editor ? editor->onKeyDown(index, VstInt32(value), VstInt32(opt)) : 0;
    case kEffectEditKeyUp:
        return editor ? editor->onKeyUp(index, VstInt32(value), VstInt32(opt)) : 0;
    case kEffectSetEditKnobMode:
        return editor ? editor->setKnobMode(VstInt32(value)) : 0;
    case kEffectGetSpeakerArrangement:
        return getSpeakerArrangement(reinterpret_cast<VstSpeakerArrangement**>(value),
                                     static_cast<VstSpeakerArrangement**>(ptr));
    case kEffectStartProcess:
        return startProcess();
    case kEffectStopProcess:
        return stopProcess();
    case kEffectSetProcessPrecision:
        return setProcessPrecision(VstInt32(value));
    default:
        return 0;
    }
}

VstIntPtr CVstEffect::vendorSpecific(VstInt32 index, VstIntPtr value, void* ptr, float opt)
{
    if (index == kVendorWheelIndex && value == kVendorWheelValue)
        return editor && editor->onWheel(opt) ? 1 : 0;
    return 0;
}

// ---- Entries ------------------------------------------------------------------------------

namespace {

// An entry's body under the guard; a crash leaves the instance broken.
template <typename Result, typename Body>
Result guardInstance(const char* entry, Result neutral, std::atomic<bool>& broken, Body&& body)
{
    bool crashed;
    const Result answer = guardEntry(entry, neutral, crashed, std::forward<Body>(body));
    if (crashed)
        broken = true;
    return answer;
}

// The opcodes that change what a process call uses: blocks that begin
// while one runs are skipped. The rate, block size, speaker arrangement and
// precision are only stored (resume applies them); a chunk or a program
// reaches the audio through the engine's own path.
bool stopsBlocks(VstInt32 opcode)
{
    return opcode == kEffectOpen || opcode == kEffectMainsChanged;
}

// The set-up opcodes, which take turns: those that stop blocks, and those
// storing what resume reads.
bool isSetUp(VstInt32 opcode)
{
    switch (opcode) {
    case kEffectOpen:
    case kEffectMainsChanged:
    case kEffectSetSampleRate:
    case kEffectSetBlockSize:
    case kEffectSetSpeakerArrangement:
    case kEffectSetProcessPrecision:
        return true;
    default:
        return false;
    }
}

// Counts a running set-up out when it ends, a crash caught included.
class CSetUpCount {
public:
    explicit CSetUpCount(std::atomic<int32_t>& count) : count(count) {}
    ~CSetUpCount() { count.fetch_sub(1, std::memory_order_release); }
    CSetUpCount(const CSetUpCount&) = delete;
    CSetUpCount& operator=(const CSetUpCount&) = delete;

private:
    std::atomic<int32_t>& count;
};

// Waits while `busy` answers true, until `until` (GetTickCount64); false
// when it gave up. The first rounds only yield: what is waited for is mostly
// a few instructions from its end.
template <typename Busy>
bool waitUntil(ULONGLONG until, Busy&& busy)
{
    for (int round = 0; busy(); ++round) {
        if (GetTickCount64() >= until)
            return false;
        Sleep(round < 64 ? 0 : 1);
    }
    return true;
}

}  // namespace

// The calling thread counted in the record for the entry's time: while it
// is, the instance it finds is not freed. Counted in before the record is
// read (CRecordUse.h).
class CVstEffect::EntryHold {
public:
    explicit EntryHold(AEffect* record)
        : use(record && record->dispatcher == &dispatchEntry ? &useOfRecord(*record) : nullptr),
          place(use ? use->enter() : -1),
          self(use ? fromAeffect(record) : nullptr)
    {
        // Another thread's close has begun: nothing of the instance runs here.
        if (self && CCallOut::closeBeganElsewhere(self))
            self = nullptr;
    }
    // A process call's: `claimed` when it holds the instance's process place
    // (no other thread's block runs the engine meanwhile).
    EntryHold(AEffect* record, bool& claimed)
        : use(record && record->dispatcher == &dispatchEntry ? &useOfRecord(*record) : nullptr),
          place(use ? use->enterProcess(claimed) : -1),
          self(use ? fromAeffect(record) : nullptr)
    {
        if (!use)
            claimed = false;
        if (self && CCallOut::closeBeganElsewhere(self))
            self = nullptr;
    }
    ~EntryHold()
    {
        if (use)
            use->leave(place);
    }
    EntryHold(const EntryHold&) = delete;
    EntryHold& operator=(const EntryHold&) = delete;

    // The instance, whole and not closing elsewhere; null for a neutral answer.
    CVstEffect* effect() const { return self; }
    CRecordUse& record() const { return *use; }
    int recordPlace() const { return place; }

private:
    CRecordUse* use;
    int place;
    CVstEffect* self;
};

VstIntPtr CVstEffect::dispatchEntry(AEffect* record, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                                    float opt)
{
    EntryHold hold(record);
    CVstEffect* self = hold.effect();
    if (!self)
        return 0;
    if (opcode == kEffectClose)
        return closeEntry(self, hold.recordPlace(), index, value, ptr, opt);
    if (self->broken)
        return 0;
    const bool setUp = isSetUp(opcode);
    const bool stops = stopsBlocks(opcode);
    VstIntPtr answer;
    {
        CFloatingPointGuard guard;
        answer = guardInstance("the effect's dispatcher", VstIntPtr(0), self->broken, [&] {
            if (!setUp)
                return self->dispatcher(opcode, index, value, ptr, opt);
            // What the set-up asks the host is asked before its turn: no call
            // to the host under the set-up lock. The calls it posts run after
            // the lock is left, at the guard's end.
            const VstIntPtr asked = self->beforeSetUp(opcode, value);
            CRecordUse& use = hold.record();
            // Waiting for its turn it runs none of our code: a set-up that has
            // the turn does not wait for it.
            use.enterHost();
            CLock turn(*self->setUpLock);
            use.leaveHost();
            // The close began while it waited: the set-up is not run.
            if (CCallOut::closeBeganElsewhere(self))
                return VstIntPtr(0);
            if (!stops)
                return self->setUp(opcode, index, value, ptr, opt, asked);
            // Counted first, then the blocks inside are waited for: a block
            // counts itself in first and then looks, so either sees the other.
            self->setUps.fetch_add(1, std::memory_order_seq_cst);
            CSetUpCount counted(self->setUps);
            self->waitForEntriesInside(use, hold.recordPlace());
            const VstIntPtr result = self->setUp(opcode, index, value, ptr, opt, asked);
            if (opcode == kEffectMainsChanged && value != 0)
                self->resumed.store(true, std::memory_order_release);
            return result;
        });
    }
    return answer;
}

VstIntPtr CVstEffect::closeEntry(CVstEffect* self, int place, VstInt32 index, VstIntPtr value, void* ptr, float opt)
{
    // From here no posted call of the instance runs on another thread, nor
    // does any entry another thread begins; those running there now are
    // waited for, a while, but for a thread inside the host.
    // One bound for all of the close's waits. While it waits it runs none of
    // our code: a set-up that waits for the entries running does not wait
    // for it, which would make each wait for the other.
    const ULONGLONG until = GetTickCount64() + CCallOut::kCloseWaitMs;
    CRecordUse& use = useOfRecord(self->effect);
    use.enterHost();
    self->closeWaited(CCallOut::beginClose(self, until));
    // Two threads closing at once: the first one closes.
    if (CCallOut::closeBeganElsewhere(self)) {
        use.leaveHost();
        return 0;
    }
    // Entries that begin from now find the close begun and touch nothing:
    // only those running our code already are waited for.
    CRecordUse::Inside inside;
    use.takeInside(inside, place);
    if (use.stillInside(inside)) {
        lockOrderCallOut("waiting for another thread's code of an instance");
        self->closeWaited(waitUntil(until, [&] { return use.stillInside(inside); }));
    }
    use.leaveHost();
    if (self->broken) {
        CCallOut::forget(self);
        return 0;
    }
    VstIntPtr answer;
    {
        CFloatingPointGuard guard;
        answer = guardInstance("the effect's dispatcher", VstIntPtr(0), self->broken,
                               [&] { return self->dispatcher(kEffectClose, index, value, ptr, opt); });
    }
    // The close's own calls (the end of a gesture the editor held) have run,
    // those posted before a host call it is nested in too: nothing of the
    // instance reaches the host any more.
    self->closeWaited(CCallOut::forget(self, until));
    // The host is done with the instance: the record is dead before any part
    // of it goes. A broken instance is leaked, as its destructor cannot be
    // trusted; one that another thread is still in (in the host, or where
    // the wait gave up) waits for that thread to leave it. Those left earlier
    // go now.
    self->unpublish();
    if (!self->broken) {
        if (CCallOut::lingers(self) || use.othersIn(place))
            keepUntilLeft(self);
        else
            destroy(self);
    }
    freeLeftInstances();
    return answer;
}

void CVstEffect::waitForEntriesInside(CRecordUse& use, int place)
{
    // The thread that processes never waits for a block, nor for one it is
    // inside; only while another thread's block runs.
    const unsigned long me = CRecordUse::currentThread();
    const unsigned long running = use.processThread();
    if (audioThread.load(std::memory_order_relaxed) == me && (running == 0 || running == me))
        return;
    // Only for the entries running our code now: a block inside the host,
    // which may wait for this thread, finds the set-up begun once the host
    // returns and goes silent; blocks that begin from now go silent at once;
    // a thread that enters again and again is waited for once. Those waited
    // for never wait for the set-up lock while counted as running.
    CRecordUse::Inside inside;
    use.takeInside(inside, place);
    const bool ended = waitUntil(GetTickCount64() + CCallOut::kCloseWaitMs, [&] { return use.stillInside(inside); });
    if (!ended && !setUpGaveUp.exchange(true))
        logLineText("Setting up a plug-in instance: an entry on another thread did not end in time; the set-up went "
                    "on.");
}

CVstEffect::Block CVstEffect::beginBlock()
{
    audioThread.store(CRecordUse::currentThread(), std::memory_order_relaxed);
    if (setUps.load(std::memory_order_seq_cst) > 0)
        return Block::skipped;
    return resumed.load(std::memory_order_acquire) ? Block::runs : Block::beforeResume;
}

void CVstEffect::destroy(CVstEffect* effect)
{
    // A destructor that crashes leaves the memory allocated: the instance
    // is leaked, broken.
    guardInstance("the effect's close", false, effect->broken, [&] {
        delete effect;
        return true;
    });
}

namespace {

// Silence on every output, for a call that cannot run.
template <typename Sample>
void silence(Sample** outputs, VstInt32 channels, VstInt32 frames)
{
    if (!outputs || frames <= 0)
        return;
    for (VstInt32 c = 0; c < channels; ++c)
        if (outputs[c])
            std::memset(outputs[c], 0, sizeof(Sample) * size_t(frames));
}

}  // namespace

VstInt32 CVstEffect::outputsOf(AEffect* record)
{
    return record && record->dispatcher == &dispatchEntry ? record->numOutputs : 0;
}

void CVstEffect::processEntry(AEffect* record, float** inputs, float** outputs, VstInt32 frames)
{
    // The accumulating call of VST 1 hosts: nothing is added.
}

void CVstEffect::processReplacingEntry(AEffect* record, float** inputs, float** outputs, VstInt32 frames)
{
    bool claimed;
    EntryHold hold(record, claimed);
    CVstEffect* self = hold.effect();
    const Block block = self && !self->broken ? self->beginBlock() : Block::silent;
    // Another thread processes the instance: the engine runs on one at a time.
    // A skipped block runs none of it (its input is kept, or not, apart).
    if (block == Block::silent || (block != Block::skipped && !claimed)) {
        silence(outputs, outputsOf(record), frames);
        return;
    }
    CFloatingPointGuard guard;
    const bool done = guardInstance("the effect's processReplacing", false, self->broken, [&] {
        if (block == Block::skipped) {
            self->blockSkipped(reinterpret_cast<void* const*>(inputs), frames, false);
            return false;
        }
        if (block == Block::beforeResume && !self->readyBeforeResume()) {
            self->blockBeforeResume();
            return false;
        }
        self->processReplacing(inputs, outputs, frames);
        return true;
    });
    if (!done)
        silence(outputs, self->effect.numOutputs, frames);
}

void CVstEffect::processDoubleEntry(AEffect* record, double** inputs, double** outputs, VstInt32 frames)
{
    bool claimed;
    EntryHold hold(record, claimed);
    CVstEffect* self = hold.effect();
    const Block block = self && !self->broken ? self->beginBlock() : Block::silent;
    // Another thread processes the instance: the engine runs on one at a time.
    // A skipped block runs none of it (its input is kept, or not, apart).
    if (block == Block::silent || (block != Block::skipped && !claimed)) {
        silence(outputs, outputsOf(record), frames);
        return;
    }
    CFloatingPointGuard guard;
    const bool done = guardInstance("the effect's processDoubleReplacing", false, self->broken, [&] {
        if (block == Block::skipped) {
            self->blockSkipped(reinterpret_cast<void* const*>(inputs), frames, true);
            return false;
        }
        if (block == Block::beforeResume && !self->readyBeforeResume()) {
            self->blockBeforeResume();
            return false;
        }
        self->processDoubleReplacing(inputs, outputs, frames);
        return true;
    });
    if (!done)
        silence(outputs, self->effect.numOutputs, frames);
}

void CVstEffect::setParameterEntry(AEffect* record, VstInt32 index, float value)
{
    EntryHold hold(record);
    CVstEffect* self = hold.effect();
    if (!self || self->broken)
        return;
    CFloatingPointGuard guard;
    guardInstance("the effect's setParameter", false, self->broken, [&] {
        self->setParameter(index, value);
        return true;
    });
}

float CVstEffect::getParameterEntry(AEffect* record, VstInt32 index)
{
    EntryHold hold(record);
    CVstEffect* self = hold.effect();
    if (!self || self->broken)
        return 0.0f;
    CFloatingPointGuard guard;
    return guardInstance("the effect's getParameter", 0.0f, self->broken, [&] { return self->getParameter(index); });
}

// ---- Requests to the host -----------------------------------------------------------------

namespace {

#if defined(TIDEWELL_LOCK_ORDER)
struct HostOpcodeName {
    VstInt32 opcode;
    const char* name;
};

const HostOpcodeName hostOpcodeNames[] = {
    {kHostAutomate, "audioMasterAutomate"},
    {kHostVersion, "audioMasterVersion"},
    {kHostCurrentId, "audioMasterCurrentId"},
    {kHostIdle, "audioMasterIdle"},
    {kHostGetTime, "audioMasterGetTime"},
    {kHostProcessEvents, "audioMasterProcessEvents"},
    {kHostIOChanged, "audioMasterIOChanged"},
    {kHostSizeWindow, "audioMasterSizeWindow"},
    {kHostGetSampleRate, "audioMasterGetSampleRate"},
    {kHostGetBlockSize, "audioMasterGetBlockSize"},
    {kHostGetInputLatency, "audioMasterGetInputLatency"},
    {kHostGetOutputLatency, "audioMasterGetOutputLatency"},
    {kHostGetCurrentProcessLevel, "audioMasterGetCurrentProcessLevel"},
    {kHostGetAutomationState, "audioMasterGetAutomationState"},
    {kHostGetVendorString, "audioMasterGetVendorString"},
    {kHostGetProductString, "audioMasterGetProductString"},
    {kHostGetVendorVersion, "audioMasterGetVendorVersion"},
    {kHostVendorSpecific, "audioMasterVendorSpecific"},
    {kHostCanDo, "audioMasterCanDo"},
    {kHostGetLanguage, "audioMasterGetLanguage"},
    {kHostGetDirectory, "audioMasterGetDirectory"},
    {kHostUpdateDisplay, "audioMasterUpdateDisplay"},
    {kHostBeginEdit, "audioMasterBeginEdit"},
    {kHostEndEdit, "audioMasterEndEdit"},
    {kHostOpenFileSelector, "audioMasterOpenFileSelector"},
    {kHostCloseFileSelector, "audioMasterCloseFileSelector"},
};

// The opcode's name for the lock-order check; an unknown one is spelt into
// `buffer` (no heap call: the audio thread asks the host for the time).
const char* hostOpcodeName(VstInt32 opcode, char (&buffer)[32])
{
    for (const HostOpcodeName& n : hostOpcodeNames)
        if (n.opcode == opcode)
            return n.name;
    static const char prefix[] = "audioMaster opcode ";
    int length = 0;
    for (const char* c = prefix; *c; ++c)
        buffer[length++] = *c;
    uint32_t u = opcode < 0 ? 0u - uint32_t(opcode) : uint32_t(opcode);
    if (opcode < 0)
        buffer[length++] = '-';
    char digits[12];
    int count = 0;
    do {
        digits[count++] = char('0' + u % 10);
        u /= 10;
    } while (u);
    while (count > 0)
        buffer[length++] = digits[--count];
    buffer[length] = 0;
    return buffer;
}
#endif

}  // namespace

VstIntPtr CVstEffect::callHost(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt)
{
#if defined(TIDEWELL_LOCK_ORDER)
    // The host may call back on another thread and wait for it: no lock of
    // ours may be held here.
    char unknown[32];
    lockOrderCallOut(hostOpcodeName(opcode, unknown));
#endif
    if (!host)
        return 0;
    // Inside the host the thread may wait for one that closes the instance.
    CRecordUse& use = useOfRecord(effect);
    use.enterHost();
    const VstIntPtr answer = host(&effect, opcode, index, value, ptr, opt);
    use.leaveHost();
    return answer;
}

VstIntPtr CVstEffect::tellHost(VstInt32 opcode, VstInt32 index, VstIntPtr value, float opt, CCallOut::Kind kind)
{
    return CCallOut::post(this, opcode, index, value, opt, kind);
}

bool CVstEffect::handToHost(VstInt32 opcode, VstInt32 index, VstIntPtr value, float opt, VstIntPtr& answer)
{
#if defined(TIDEWELL_LOCK_ORDER)
    char unknown[32];
    lockOrderCallOut(hostOpcodeName(opcode, unknown));
#endif
    // Read before the host has the call: the instance may be gone after it.
    const HostCallback callback = host;
    AEffect* record = &effect;
#if defined(TIDEWELL_LOCK_ORDER)
    // Read before entering: a close that begins once the call is in finds
    // it there, which is no fault.
    const bool closeBegan = CCallOut::closeBeganElsewhere(this);
#endif
    if (!CCallOut::enterHost())
        return false;
#if defined(TIDEWELL_LOCK_ORDER)
    if (closeBegan)
        lockOrderReport("A call to the host entered it after its instance's close began on another thread.");
#endif
    CRecordUse& use = useOfRecord(*record);
    use.enterHost();
    answer = callback ? callback(record, opcode, index, value, nullptr, opt) : 0;
    use.leaveHost();
    return CCallOut::leaveHost();
}

intptr_t CVstEffect::runCallOut(int32_t opcode, int32_t index, intptr_t value, float opt)
{
    VstIntPtr answer = 0;
    if (opcode != kHostAutomate || broken) {
        handToHost(opcode, index, value, opt, answer);
        return answer;
    }
    if (index == CCallOut::kEveryIndex) {
        // A full record owed more parameters than it could name.
        for (VstInt32 i = 0; i < effect.numParams && !broken; ++i)
            if (!automate(i, value, answer))
                break;
        return answer;
    }
    automate(index, value, answer);
    return answer;
}

bool CVstEffect::automate(VstInt32 index, VstIntPtr value, VstIntPtr& answer)
{
    // Posts from two threads run in the order their entries end: the host
    // gets the parameter's value now, not the one when it was posted.
    const float sent = getParameter(index);
    // Nothing of the instance is touched once its close began meanwhile.
    if (!handToHost(kHostAutomate, index, value, sent, answer) || broken)
        return false;
    // Another thread may have read a newer value and sent it before this
    // one: the host ends on the newest.
    const float now = getParameter(index);
    VstIntPtr again = 0;
    return now == sent || handToHost(kHostAutomate, index, value, now, again);
}

void CVstEffect::closeWaited(bool whole)
{
    if (!whole && !keptForLateThread.exchange(true))
        logLineText("Closing a plug-in instance: another thread still runs its code, so the instance is kept "
                    "until that thread has left it.");
}

namespace {

// Closed instances a thread the close gave up on still ran in, each until
// that thread has left it (CVstEffect::nextKept links them).
SRWLOCK keptLock = SRWLOCK_INIT;
CVstEffect* keptFirst = nullptr;

}  // namespace

void CVstEffect::keepUntilLeft(CVstEffect* effect)
{
    useOfRecord(effect->effect).holdLate(effect->late);
    CCallOut::keepModuleLoaded();
    AcquireSRWLockExclusive(&keptLock);
    effect->nextKept = keptFirst;
    keptFirst = effect;
    ReleaseSRWLockExclusive(&keptLock);
}

void CVstEffect::freeLeftInstances()
{
    CVstEffect* left = nullptr;
    AcquireSRWLockExclusive(&keptLock);
    for (CVstEffect** at = &keptFirst; *at;) {
        CVstEffect* effect = *at;
        if (CCallOut::lingers(effect) || useOfRecord(effect->effect).releaseEnded(effect->late)) {
            at = &effect->nextKept;
            continue;
        }
        *at = effect->nextKept;
        effect->nextKept = left;
        left = effect;
    }
    ReleaseSRWLockExclusive(&keptLock);
    while (left) {
        CVstEffect* effect = left;
        left = effect->nextKept;
        destroy(effect);
    }
}

VstInt32 CVstEffect::getMasterVersion()
{
    const VstIntPtr version = callHost(kHostVersion);
    return version ? VstInt32(version) : 1;
}

namespace {

bool hostText(CVstEffect* effect, VstInt32 opcode, char* text)
{
    std::memset(text, 0, kVendorStringSize + 1);
    const bool answered = effect->callHost(opcode, 0, 0, text) != 0;
    text[kVendorStringSize] = 0;
    return answered;
}

}  // namespace

bool CVstEffect::getHostVendorString(char* text)
{
    return hostText(this, kHostGetVendorString, text);
}

bool CVstEffect::getHostProductString(char* text)
{
    return hostText(this, kHostGetProductString, text);
}

VstInt32 CVstEffect::getHostVendorVersion()
{
    return VstInt32(callHost(kHostGetVendorVersion));
}

VstTimeInfo* CVstEffect::getTimeInfo(VstInt32 wanted)
{
    return reinterpret_cast<VstTimeInfo*>(callHost(kHostGetTime, 0, wanted));
}

VstInt32 CVstEffect::getCurrentProcessLevel()
{
    return VstInt32(callHost(kHostGetCurrentProcessLevel));
}

VstInt32 CVstEffect::canHostDo(const char* text)
{
    return VstInt32(callHost(kHostCanDo, 0, 0, const_cast<char*>(text)));
}

// ---- Speaker arrangements ------------------------------------------------------------------

VstSpeakerArrangement* CVstEffect::copyArrangement(const VstSpeakerArrangement* from)
{
    if (!from || from->numChannels < 0 || from->numChannels > kMaxArrangementChannels)
        return nullptr;
    const size_t bytes = speakerArrangementSize(from->numChannels);
    auto* copy = static_cast<VstSpeakerArrangement*>(memAlloc(uint32_t(bytes)));
    std::memset(copy, 0, bytes);
    copy->type = from->type;
    copy->numChannels = from->numChannels;
    // Exactly the record's speakers; a host's name may lack its NUL.
    std::memcpy(copy->speakers, from->speakers, sizeof(VstSpeakerProperties) * size_t(from->numChannels));
    for (VstInt32 i = 0; i < from->numChannels; ++i)
        copy->speakers[i].name[kSpeakerNameSize - 1] = 0;
    return copy;
}

void CVstEffect::deallocateArrangement(VstSpeakerArrangement*& arrangement)
{
    memFree(arrangement);
    arrangement = nullptr;
}

}  // namespace zem
