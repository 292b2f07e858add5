#pragma once
// "audio:audio-env": the audio set-up of one effect instance, shared by the
// graph, the parameter collector, the visualisation collector and the host
// wrapper: sample rate, host block size, the graph's latency, the running
// audio time and the prepared flag, with the lock that guards set-up changes.
//
// Threads: the lock (rank 17, Env, Core/CLock.h: a leaf, taken under a
// parameter's lock) is taken by the users, never by the environment: around
// the prepared flag's test-and-set, rate and channel-count changes, and the
// collector's per-block commit. latency, blockSize and time are written
// without it, each by the one thread that drives processing.

#include "Audio/Params/CAudioParamEnvironment.h"
#include "Core/CObject.h"

#include <cstdint>

namespace zem {

class CAudioEnv : public CObject, public CAudioParamEnvironment {
public:
    CAudioEnv();
    ~CAudioEnv() override;

    // Reads "viz-fps" (0.0 when missing, logged).
    [[nodiscard]] CErrorList* init() override;

    CCriticalSection& getLock() { return *lock; }
    // What the parameter collector uses: the same lock and flag.
    CCriticalSection& getEnvLock() override { return *lock; }
    bool isEnvPrepared() override { return prepared; }
    double getEngineTime() override { return time; }
    // Takes the lock only when the rate differs; true when it changed.
    bool setSampleRate(double rate);

    bool prepared = false;
    double sampleRate = 44100.0;
    int32_t blockSize = 512;
    int32_t latency = 0;
    double vizFps = 0.0;
    double time = 0.0;

private:
    CCriticalSection* lock;
};

// The program's noise seeds: the millisecond tick count at load, then one
// more for every module that takes a seed (no lock: a repeated seed is
// harmless).
uint32_t takeNoiseSeed();

}  // namespace zem
