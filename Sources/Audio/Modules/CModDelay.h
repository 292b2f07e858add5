#pragma once
// "audio:modDelay": delays every channel by a time (seconds, or metres or
// feet in time-modes 1 and 2) plus a number of samples, clamped to 3 s, and
// publishes the latency its definition fixes ("latency", in samples or with
// "is-latency-seconds" in seconds). With a latency L the line delays by
// L - D (or L + D with "is-latency-positive"). Delay changes cross-fade in
// the channel's delay line over "trans-time".
//
// The line is sized at each rebuild for the largest delay its parameters
// can reach, so it never grows while running.

#include "Audio/Graph/CAudioDelayLine.h"
#include "Audio/Graph/CAudioProcessDef.h"
#include "Audio/Modules/CAudioProcessTerminal.h"

namespace zem {

class CModDelayModule : public CAudioModule {
public:
    enum Key { kTime, kSamples, kTransTime, kBlockSize, kSteadyValue, kTimeMode, kKeyCount };
    static constexpr double kMaxSeconds = 3.0;
    // Ring room beyond the largest delay for cycles read in place: a host
    // slice.
    static constexpr int32_t kSharedReadRoom = 512;

    ~CModDelayModule() override;
    void bindParams() override;
    void configure() override;
    void update() override;
    void processBlock() override;
    // Empties the line (flush), keeping its delay.
    void resetLine();

    // The delay in samples the parameters ask for, before the latency rule.
    int32_t requestedDelay() const;
    CAudioDelayLine* getLine() const { return line; }
    int32_t getOwnLatency() const { return ownLatency; }

    CAudioParamStorage* storages[kKeyCount] = {};
    uint8_t changedFlags[kKeyCount] = {};
    int32_t latencySamples = 0;
    double latencySeconds = 0.0;
    bool secondsFlag = false;
    bool positiveFlag = false;
    int32_t ownLatency = 0;

private:
    CAudioDelayLine* line = nullptr;
    // A slice's room, taken at the rebuild: the output of a slice the ring
    // cannot hand out (a fade, a read across two ring blocks) goes here
    // while nobody else holds it, so that such a slice, rare when steady,
    // takes no buffer the warm-up may not have.
    CAudioBufferHandle spare;
};

class CModDelay : public CAudioProcessTerminal<CModDelayModule> {
public:
    // Empties every instance's line, keeping its size and delay.
    void flushModules() override;
    // Whether anyone hears this cycle's output: not when every link goes to
    // a bypass's port 0 that ignores it (CModBypass::ignoresMainPort) and
    // holds nothing of ours from an earlier cycle.
    void cycleStarted() override;
    // This cycle's output goes unheard: the lines keep their input by
    // reference (in step, so a later read is exact) and pass the input on.
    bool isOutputUnheard() const { return outputUnheard != 0; }

private:
    uint8_t outputUnheard = 0;
};

class CModDelayDef : public CAudioProcessDefBase {
public:
    CAudioProcessBase* createProcess() override { return new CModDelay; }
};

// Nearest integer, halves away from zero; 0 for a value that is not finite,
// saturated to the int32 range.
int32_t nearestSample(double x);

}  // namespace zem
