#pragma once
// The host's audio thread: while the editor runs on the host's own thread,
// a second thread calls the plug-in's process call in blocks of a fixed
// size, paced in real time at the sample rate (or back to back when asked),
// and records how long each call took.
//
// Each call's duration goes to the statistics of the phase current when it
// started (the editor closed, the editor open...): a histogram of fixed
// size, so the thread makes no heap call once started. A call longer than
// its block's length (frames / rate) missed its deadline.
//
// As a host plays automation and changes programs, the thread may also set
// every parameter before each block and change the program at a rate
// (setAutomation), with no heap call either.
//
// Contract: setAutomation, start, setPhase, stop and the readers run on the owner's thread;
// the instance must be prepared and resumed before start and must outlive
// stop. The owner may use the instance's dispatcher meanwhile, as a host's
// user-interface thread does; nothing here waits on it.

#include "CPluginInstance.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace zem {
namespace host {

// The performance counter in nanoseconds: the clock the pacing and the
// durations are read from.
int64_t nowNs();

// Durations of the process calls of one phase.
class CProcessCallStats {
public:
    // 100 ns bins up to 50 ms; longer calls land in the last bin (the
    // longest call is kept exactly).
    static constexpr int kBinNs = 100;
    static constexpr int kBins = 500000;

    CProcessCallStats() : bins_(kBins, 0) {}
    // One call; `block` numbers it among all the thread's calls.
    void add(int64_t ns, int64_t deadlineNs, int64_t block);
    int64_t count() const { return count_; }
    int64_t missed() const { return missed_; }
    int64_t longestNs() const { return longestNs_; }
    int64_t totalNs() const { return totalNs_; }
    // The duration that `share` (0..1) of the calls do not exceed, to the
    // bin; 0 with no calls.
    int64_t percentileNs(double share) const;
    // Adds the calls of another phase (its misses after these, as kept).
    void merge(const CProcessCallStats& other);

    // The first misses, each the block's number and its duration.
    struct Miss {
        int64_t block;
        int64_t ns;
    };
    static constexpr int kMissesKept = 32;
    const Miss* misses() const { return misses_; }
    int missesKept() const { return int(std::min<int64_t>(missed_, kMissesKept)); }

private:
    Miss misses_[kMissesKept] = {};
    std::vector<uint32_t> bins_;
    int64_t count_ = 0;
    int64_t missed_ = 0;
    int64_t longestNs_ = 0;
    int64_t totalNs_ = 0;
};

class CAudioThread {
public:
    static constexpr int kPhases = 4;

    CAudioThread() = default;
    CAudioThread(const CAudioThread&) = delete;
    CAudioThread& operator=(const CAudioThread&) = delete;
    ~CAudioThread() { stop(); }

    // Starts calling `instance` with blocks of `frames` at `rate`; `paced`
    // false runs the blocks back to back.
    bool start(CPluginInstance& instance, double rate, int frames, bool paced, std::string& error);
    // Before start: with `everyParameter` each block first sets every
    // parameter to a value moving up and down over a second, each a share of
    // that second apart; `programHz` above 0 changes the program that often
    // (effSetProgram, through the programs in turn).
    void setAutomation(bool everyParameter, double programHz)
    {
        automateAll_ = everyParameter;
        programHz_ = programHz;
    }
    // Later calls count towards `phase` (0 .. kPhases - 1).
    void setPhase(int phase) { phase_.store(phase, std::memory_order_relaxed); }
    void stop();
    bool running() const { return thread_ != nullptr; }
    // The thread's handle for GetThreadTimes; null when not running.
    HANDLE handle() const { return thread_; }
    // Read after stop, or knowing the counts move on meanwhile.
    const CProcessCallStats& stats(int phase) const { return stats_[phase]; }
    int64_t blocks() const { return blocks_.load(std::memory_order_relaxed); }
    // Blocks from one program change to the next (0: none are made, as with
    // no programs); valid after start.
    int64_t programEvery() const;
    double blockSeconds() const { return frames_ / rate_; }
    // Whether the thread runs in Linux's real-time class (under Wine only;
    // known shortly after start).
    bool realTime() const { return realTime_.load(); }

private:
    static DWORD WINAPI threadMain(void* self);
    void run();

    CPluginInstance* instance_ = nullptr;
    double rate_ = 44100.0;
    int frames_ = 64;
    bool paced_ = true;
    bool automateAll_ = false;
    double programHz_ = 0.0;
    HANDLE thread_ = nullptr;
    std::atomic<bool> stopAsked_{false};
    std::atomic<int> phase_{0};
    std::atomic<int64_t> blocks_{0};
    std::atomic<bool> realTime_{false};
    std::vector<std::vector<float>> in_, out_;
    std::vector<float*> inPtr_, outPtr_;
    CProcessCallStats stats_[kPhases];
};

// "N calls, longest L us, 99.9th percentile P us, M missed their deadline of
// D us", then a line per kept miss.
void printCallStats(const CProcessCallStats& stats, double blockSeconds, std::ostream& out);

}  // namespace host
}  // namespace zem
