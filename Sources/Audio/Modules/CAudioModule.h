#pragma once
// The worker objects of terminal processes: a module serves one channel (or
// one group, or every channel) of its process, reads its parameters through
// the process's slots and produces one output block per channel and cycle.
// Modules live in exactly one place: an instance, a fading instance's
// previous module, or the process's spare pool; they are never destroyed
// while the process lives.
//
// Threads: the thread that drives the graph; no lock, and processBlock
// allocates nothing but engine buffers.

#include "Audio/Graph/CAudioBlockQueue.h"
#include "Core/CCheckedObject.h"
#include "Core/CString.h"

#include <cstdint>

namespace zem {

class CAudioParamStorage;
class CAudioProcessDefBase;
class CAudioProcessTerminalBase;
class CDCDAWEngine;
struct CAudioProcessContext;

// One output channel of a module (a block node's layout).
using CAudioModuleChannel = CAudioBlockNode;

class CAudioModule : public CCheckedObject {
public:
    static constexpr int kMaxKeys = 32;
    static constexpr int kMaxChannels = 32;

    static void* operator new(size_t size);
    static void operator delete(void* p);

    // Points changed[k] at its own flag and registers each storage pointer
    // with the process (regModuleParam).
    virtual void bindParams() {}
    virtual void resolveOps() {}
    // The channel records were (re)made.
    virtual void configure() {}
    // Applies changed parameters; rebuilds when needsRebuild is set.
    virtual void update() {}
    // Sets the buffer id of every channel record for `frames` frames.
    virtual void processBlock() {}
    // False when the parameters as they are now give this module the
    // settings it runs with: a smooth update then keeps the running module
    // (a fresh one would only restart from empty states).
    virtual bool settingsDiffer() const { return true; }
    // True when this module's output is, sample for sample, what `other`'s
    // would be: a settings switch between them needs no cross-fade.
    virtual bool sameOutputAs(const CAudioModule* other) const
    {
        (void)other;
        return false;
    }

    // The value of a parameter storage for this module's group and the
    // process's element plus `elementOffset` (`fallback` while it holds no
    // value).
    double value(const CAudioParamStorage* storage, double fallback, int32_t elementOffset = 0) const;

    CAudioProcessTerminalBase* process = nullptr;
    const CString* fullName = nullptr;
    CDCDAWEngine* engine = nullptr;
    CAudioProcessDefBase* def = nullptr;
    CAudioProcessContext* context = nullptr;
    int32_t group = 0;
    int32_t channel = -1;
    int32_t elementIndex = 0;
    uint8_t* changed[kMaxKeys] = {};
    uint8_t valid = 0;
    uint8_t needsRebuild = 0;
    uint8_t needsUpdate = 0;
    CAudioBlockNode** inputs[kMaxChannels] = {};
    int32_t inputCount = 0;
    CAudioModuleChannel channels[kMaxChannels] = {};
    int32_t channelCount = 0;
    double channelRate = 0.0;
    int32_t inputLatency = 0;
    double processingRate = 0.0;
    int32_t frames = 0;
};

}  // namespace zem
