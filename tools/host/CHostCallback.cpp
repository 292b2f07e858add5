/*
 * Receives the callbacks a plug-in makes, finds the host object each belongs to, and answers from
 * that object's settings. A plug-in's effect leads to its host through its user pointer, set by
 * attach; until then callbacks go to the host named by beginCreate. Edit, display, I/O and
 * window-size callbacks are also recorded, and respond may then call back into the plug-in in the
 * manner of the chosen host kind. Callbacks may nest and come from several threads, so recordLock_
 * guards the record and is not held while the plug-in is called.
 */
#include "CHostCallback.h"

#include "Actions.h"
#include "RunWatchdog.h"

#include <cstring>

namespace zem {
namespace host {

using namespace vst;

namespace {

// Serves callbacks made before the effect carries a user pointer. There is one for the whole
// process, so only one plug-in at a time can be in creation.
CHostCallback* creating = nullptr;

// Copies `text` into a host-string buffer of the interface's size, always
// terminated.
void copyBounded(void* ptr, const std::string& text, size_t size)
{
    char* out = static_cast<char*>(ptr);
    // One byte is kept for the terminator: with size 64, a text of 70 characters is cut to 63. The
    // size must be at least 1, or size - 1 wraps round.
    const size_t n = text.size() < size - 1 ? text.size() : size - 1;
    std::memcpy(out, text.data(), n);
    std::memset(out + n, 0, size - n);
}

// How deep the kinds' own calls from inside a callback nest on one thread:
// a plug-in that answers a read with another callback does not take the
// host's stack with it.
thread_local int responding = 0;
// A callback nested deeper is still counted, recorded and answered; only the calls back into the
// plug-in are left out.
constexpr int kMaxResponseDepth = 4;

const char* callbackNoteName(VstInt32 opcode)
{
    switch (opcode) {
    case kHostAutomate: return "callback automate";
    case kHostBeginEdit: return "callback beginEdit";
    case kHostEndEdit: return "callback endEdit";
    case kHostUpdateDisplay: return "callback updateDisplay";
    case kHostIOChanged: return "callback ioChanged";
    default: return "callback sizeWindow";
    }
}

bool serialises(HostKind kind)
{
    return kind == HostKind::Serialising || kind == HostKind::SerialisingDisplay;
}

// A buffer larger than the interface's sizes: what is read is thrown away.
void readDisplay(AEffect* effect, VstInt32 index)
{
    char text[256] = {};
    ThreadNote note("effGetParamDisplay", index);
    effect->dispatcher(effect, kEffectGetParamDisplay, index, 0, text, 0.0f);
}

void pumpMessages()
{
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
        dispatchNoted(message);
}

}  // namespace

// The lock is a critical section, so a callback nested on the same thread passes while other
// threads wait. The destructor goes by held_ and not by the kind, so a change of kind in between
// cannot unbalance the lock.
CHostCallback::Serialised::Serialised(CHostCallback& host)
{
    if (!serialises(host.kind))
        return;
    ThreadNote note("waiting for the host's lock");
    EnterCriticalSection(&host.hostLock_);
    held_ = &host;
}

CHostCallback::Serialised::~Serialised()
{
    if (held_)
        LeaveCriticalSection(&held_->hostLock_);
}

CHostCallback::CHostCallback() : hostThread_(GetCurrentThreadId())
{
    InitializeCriticalSection(&recordLock_);
    InitializeCriticalSection(&hostLock_);
    calls_.reserve(256);
}

CHostCallback::~CHostCallback()
{
    // Comes first, so that the effect no longer leads to this object when its locks are deleted.
    detach();
    if (creating == this)
        creating = nullptr;
    DeleteCriticalSection(&hostLock_);
    DeleteCriticalSection(&recordLock_);
}

int CHostCallback::count(VstInt32 opcode) const
{
    return opcode >= 0 && opcode < kCountedOpcodes ? counts_[opcode].load() : 0;
}

size_t CHostCallback::recorded() const
{
    EnterCriticalSection(&recordLock_);
    const size_t n = calls_.size();
    LeaveCriticalSection(&recordLock_);
    return n;
}

void CHostCallback::clearRecord()
{
    EnterCriticalSection(&recordLock_);
    calls_.clear();
    LeaveCriticalSection(&recordLock_);
    for (auto& n : counts_)
        n.store(0);
}

void CHostCallback::beginCreate()
{
    creating = this;
}

void CHostCallback::endCreate()
{
    // Another host may have called beginCreate since; its claim is left alone.
    if (creating == this)
        creating = nullptr;
}

void CHostCallback::attach(AEffect* effect)
{
    effect_ = effect;
    effect->user = this;
}

void CHostCallback::detach()
{
    // Reads the effect, so it must still exist here, and likewise when the destructor runs on a
    // host still attached.
    if (effect_ && effect_->user == this)
        effect_->user = nullptr;
    effect_ = nullptr;
}

VstIntPtr ZEM_VST_CALL CHostCallback::callback(AEffect* effect, VstInt32 opcode, VstInt32 index,
                                               VstIntPtr value, void* ptr, float opt)
{
    // A user pointer that is set is cast unchecked: nothing but a host may be stored there.
    CHostCallback* host = effect && effect->user ? static_cast<CHostCallback*>(effect->user) : creating;
    if (!host)
        return 0;
    return host->answer(effect, opcode, index, value, ptr, opt);
}

void CHostCallback::respond(AEffect* effect, VstInt32 opcode, VstInt32 index)
{
    if (!effect || !effect->dispatcher || responding >= kMaxResponseDepth)
        return;
    ++responding;
    const bool change = opcode == kHostAutomate || opcode == kHostBeginEdit || opcode == kHostEndEdit ||
                        opcode == kHostUpdateDisplay;
    switch (kind) {
    case HostKind::SerialisingDisplay:
        if (opcode == kHostBeginEdit && index >= 0 && index < effect->numParams)
            readDisplay(effect, index);
        else if (opcode == kHostUpdateDisplay)
            for (VstInt32 i = 0; i < effect->numParams; ++i)
                readDisplay(effect, i);
        break;
    case HostKind::Idling:
        // Idle calls and message pumping belong to the thread that constructed the host, whose
        // queue holds its windows' messages. A change reported from another thread gets no
        // response.
        if (change && GetCurrentThreadId() == hostThread_) {
            {
                ThreadNote note("effEditIdle");
                effect->dispatcher(effect, kEffectEditIdle, 0, 0, nullptr, 0.0f);
            }
            ThreadNote note("pumping messages");
            pumpMessages();
        }
        break;
    case HostKind::Querying:
        if (change)
            ask(effect, opcode, index);
        break;
    case HostKind::DisplayReader:
        if (opcode == kHostUpdateDisplay) {
            for (VstInt32 i = 0; i < effect->numParams; ++i) {
                readDisplay(effect, i);
                if (effect->getParameter) {
                    ThreadNote note("getParameter", i);
                    effect->getParameter(effect, i);
                }
            }
            char name[256] = {};
            ThreadNote note("effGetProgramName");
            effect->dispatcher(effect, kEffectGetProgramName, 0, 0, name, 0.0f);
        }
        break;
    default:
        break;
    }
    // Each case must reach this line: a return from inside the switch would leave the depth raised
    // on this thread for good.
    --responding;
}

std::string CHostCallback::firstInterruption() const
{
    EnterCriticalSection(&recordLock_);
    const std::string first = firstInterruption_;
    LeaveCriticalSection(&recordLock_);
    return first;
}

void CHostCallback::ask(AEffect* effect, VstInt32 opcode, VstInt32 index)
{
    const DWORD me = GetCurrentThreadId();
    // Must come before the lock is taken, since an SRW lock cannot be taken again by the thread
    // that holds it. Another thread sees 0 or a foreign id here and goes on to wait. question_ can
    // be read below because this thread itself holds the question lock.
    if (questioner_.load() == me) {
        // The plug-in called back from inside the host's own question: a
        // host with a plain lock would wait for itself here.
        if (interrupted_.fetch_add(1) == 0) {
            HostCall call;
            call.opcode = opcode;
            call.index = index;
            EnterCriticalSection(&recordLock_);
            firstInterruption_ = callSequence({call}, 0, 1) + " inside " + question_;
            LeaveCriticalSection(&recordLock_);
        }
        return;
    }
    {
        ThreadNote note("waiting for the host's question lock");
        AcquireSRWLockExclusive(&questionLock_);
    }
    questioner_.store(me);
    auto question = [&](const char* name, VstInt32 i) {
        question_ = std::string(name) + (i >= 0 ? "(" + std::to_string(i) + ")" : std::string());
        asked_.fetch_add(1);
    };
    // A display update asks about every parameter, an edit about its own. With no parameters last
    // is -1, and an index out of range fails the loop's test, so only the program name is asked
    // for.
    const VstInt32 first = opcode == kHostUpdateDisplay ? 0 : index;
    const VstInt32 last = opcode == kHostUpdateDisplay ? effect->numParams - 1 : index;
    for (VstInt32 i = first; i <= last && i >= 0 && i < effect->numParams; ++i) {
        if (effect->getParameter) {
            question("getParameter", i);
            ThreadNote note("getParameter", i);
            effect->getParameter(effect, i);
        }
        question("effGetParamDisplay", i);
        readDisplay(effect, i);
    }
    char name[256] = {};
    question("effGetProgramName", -1);
    {
        ThreadNote note("effGetProgramName");
        effect->dispatcher(effect, kEffectGetProgramName, 0, 0, name, 0.0f);
    }
    // Cleared while the lock is still held; after the release it could wipe out the id of the next
    // questioner.
    questioner_.store(0);
    ReleaseSRWLockExclusive(&questionLock_);
}

VstIntPtr CHostCallback::answer(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value,
                                void* ptr, float opt)
{
    // Counted before any wait for the host's lock, so a count can run ahead of the record.
    if (opcode >= 0 && opcode < kCountedOpcodes)
        ++counts_[opcode];
    switch (opcode) {
    case kHostAutomate:
    case kHostBeginEdit:
    case kHostEndEdit:
    case kHostUpdateDisplay:
    case kHostIOChanged:
    case kHostSizeWindow: {
        HostCall call;
        call.opcode = opcode;
        call.index = index;
        call.value = value;
        call.opt = opt;
        if (effect)
            call.initialDelay = effect->initialDelay;
        ThreadNote note(callbackNoteName(opcode), index);
        // Held until the return, thus through respond too: under a serialising kind another
        // thread's callback is recorded only once this response is finished.
        Serialised hold(*this);
        EnterCriticalSection(&recordLock_);
        calls_.push_back(call);
        LeaveCriticalSection(&recordLock_);
        respond(effect, opcode, index);
        return opcode == kHostSizeWindow ? sizeWindowAnswer : 1;
    }
    case kHostVersion:
        return version;
    case kHostGetTime: {
        if (!timeAvailable)
            return 0;
        // The plug-in gets a pointer to this one member, so the next time request overwrites what
        // an earlier one returned.
        std::memset(&time_, 0, sizeof time_);
        time_.samplePos = samplePos_;
        time_.sampleRate = sampleRate;
        time_.tempo = tempo;
        // Seconds times beats per second: sample 88200 at 44100 Hz and tempo 120 gives 2 * 120 /
        // 60 = 4 quarter notes.
        time_.ppqPos = samplePos_ / sampleRate * tempo / 60.0;
        time_.timeSigNumerator = 4;
        time_.timeSigDenominator = 4;
        time_.flags = kTimeTempoValid | kTimePpqPosValid | kTimeTimeSigValid |
                      (playing ? kTimeTransportPlaying : 0) | (recording ? kTimeTransportRecording : 0);
        return reinterpret_cast<VstIntPtr>(&time_);
    }
    case kHostGetSampleRate:
        return VstIntPtr(sampleRate);
    case kHostGetBlockSize:
        return blockSize;
    case kHostGetCurrentProcessLevel:
        return processLevel;
    case kHostGetVendorString:
        if (!ptr)
            return 0;
        copyBounded(ptr, vendor, kVendorStringSize);
        return 1;
    case kHostGetProductString:
        if (!ptr)
            return 0;
        copyBounded(ptr, product, kVendorStringSize);
        return 1;
    case kHostGetVendorVersion:
        return vendorVersion;
    case kHostCanDo: {
        const char* text = static_cast<const char*>(ptr);
        if (!text)
            return 0;
        // The match is exact, case included; any other capability is answered with 0.
        for (const char* yes : {"sendVstTimeInfo", "sizeWindow"})
            if (std::strcmp(text, yes) == 0)
                return 1;
        return 0;
    }
    default:
        return 0;
    }
}

}  // namespace host
}  // namespace zem
