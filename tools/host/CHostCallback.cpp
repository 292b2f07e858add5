#include "CHostCallback.h"

#include <cstring>

namespace zem {
namespace host {

using namespace vst;

namespace {

CHostCallback* creating = nullptr;

// Copies `text` into a host-string buffer of the interface's size, always
// terminated.
void copyBounded(void* ptr, const std::string& text, size_t size)
{
    char* out = static_cast<char*>(ptr);
    const size_t n = text.size() < size - 1 ? text.size() : size - 1;
    std::memcpy(out, text.data(), n);
    std::memset(out + n, 0, size - n);
}

}  // namespace

CHostCallback::CHostCallback()
{
    InitializeCriticalSection(&recordLock_);
    calls_.reserve(256);
}

CHostCallback::~CHostCallback()
{
    detach();
    if (creating == this)
        creating = nullptr;
    DeleteCriticalSection(&recordLock_);
}

int CHostCallback::count(VstInt32 opcode) const
{
    return opcode >= 0 && opcode < kCountedOpcodes ? counts_[opcode].load() : 0;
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
    if (effect_ && effect_->user == this)
        effect_->user = nullptr;
    effect_ = nullptr;
}

VstIntPtr ZEM_VST_CALL CHostCallback::callback(AEffect* effect, VstInt32 opcode, VstInt32 index,
                                               VstIntPtr value, void* ptr, float opt)
{
    CHostCallback* host = effect && effect->user ? static_cast<CHostCallback*>(effect->user) : creating;
    if (!host)
        return 0;
    return host->answer(effect, opcode, index, value, ptr, opt);
}

VstIntPtr CHostCallback::answer(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value,
                                void* ptr, float opt)
{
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
        EnterCriticalSection(&recordLock_);
        calls_.push_back(call);
        LeaveCriticalSection(&recordLock_);
        return opcode == kHostSizeWindow ? sizeWindowAnswer : 1;
    }
    case kHostVersion:
        return version;
    case kHostGetTime: {
        if (!timeAvailable)
            return 0;
        std::memset(&time_, 0, sizeof time_);
        time_.samplePos = samplePos_;
        time_.sampleRate = sampleRate;
        time_.tempo = tempo;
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
