#include "CAudioThread.h"

#include "TestSignal.h"
#include "RunWatchdog.h"
#include "TextUtil.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace zem {
namespace host {

int64_t nowNs()
{
    static const int64_t frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return int64_t(f.QuadPart);
    }();
    LARGE_INTEGER c;
    QueryPerformanceCounter(&c);
    return int64_t(double(c.QuadPart) * 1e9 / double(frequency));
}

namespace {

// Wine 8 maps no Windows thread priority to Linux, so a time-critical
// thread there competes with every other thread as an equal. Under Wine on
// Linux the thread asks the kernel itself for the real-time class that a
// time-critical thread has on Windows over normal threads (SCHED_FIFO, a
// raw system call: the Windows API has no way to it; the 64-bit host only).
// False when not under Wine on Linux or when the kernel refuses (no
// CAP_SYS_NICE or rtprio limit).
bool raiseToRealTimeUnderWine()
{
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    using HostVersion = void(__cdecl*)(const char** sysname, const char** release);
    const auto hostVersion =
        ntdll ? reinterpret_cast<HostVersion>(reinterpret_cast<void*>(GetProcAddress(ntdll, "wine_get_host_version")))
              : nullptr;
    if (!hostVersion)
        return false;
    const char* sysname = nullptr;
    const char* release = nullptr;
    hostVersion(&sysname, &release);
    if (!sysname || std::strcmp(sysname, "Linux") != 0)
        return false;
    const int priority = 10;  // struct sched_param
    long result = -1;
#if defined(__x86_64__)
    // sched_setscheduler(0 = this thread, SCHED_FIFO, &priority)
    asm volatile("syscall"
                 : "=a"(result)
                 : "0"(144L), "D"(0L), "S"(1L), "d"(&priority)
                 : "rcx", "r11", "memory");
#else
    // The 32-bit host may run emulated (no 32-bit kernel support): left as
    // Wine gives it.
    (void)priority;
#endif
    return result == 0;
}

}  // namespace

void CProcessCallStats::add(int64_t ns, int64_t deadlineNs, int64_t block)
{
    const int64_t bin = std::min<int64_t>(ns / kBinNs, kBins - 1);
    ++bins_[size_t(std::max<int64_t>(bin, 0))];
    ++count_;
    totalNs_ += ns;
    longestNs_ = std::max(longestNs_, ns);
    if (ns > deadlineNs) {
        if (missed_ < kMissesKept)
            misses_[missed_] = {block, ns};
        ++missed_;
    }
}

void CProcessCallStats::merge(const CProcessCallStats& other)
{
    for (size_t i = 0; i < bins_.size(); ++i)
        bins_[i] += other.bins_[i];
    for (int i = 0; i < other.missesKept() && missed_ + i < kMissesKept; ++i)
        misses_[missed_ + i] = other.misses_[i];
    count_ += other.count_;
    missed_ += other.missed_;
    totalNs_ += other.totalNs_;
    longestNs_ = std::max(longestNs_, other.longestNs_);
}

int64_t CProcessCallStats::percentileNs(double share) const
{
    if (count_ == 0)
        return 0;
    // The smallest bin with at least share * count calls at or below it.
    const int64_t wanted = std::max<int64_t>(1, int64_t(std::ceil(share * double(count_))));
    int64_t seen = 0;
    for (int i = 0; i < kBins; ++i) {
        seen += bins_[size_t(i)];
        // The last bin holds everything longer: its calls are known by the longest only.
        if (seen >= wanted)
            return i == kBins - 1 ? longestNs_ : std::min<int64_t>(int64_t(i + 1) * kBinNs, longestNs_);
    }
    return longestNs_;
}

bool CAudioThread::start(CPluginInstance& instance, double rate, int frames, bool paced, std::string& error)
{
    stop();
    instance_ = &instance;
    rate_ = rate;
    frames_ = frames;
    paced_ = paced;
    // Every buffer before the thread starts: it allocates nothing.
    const AudioData tone = makeTestSignal(std::max(instance.numInputs(), 1), rate, size_t(frames));
    in_.assign(size_t(instance.numInputs()), std::vector<float>(size_t(frames)));
    out_.assign(size_t(instance.numOutputs()), std::vector<float>(size_t(frames)));
    inPtr_.clear();
    outPtr_.clear();
    for (size_t c = 0; c < in_.size(); ++c) {
        for (size_t i = 0; i < size_t(frames); ++i)
            in_[c][i] = float(tone.channels[c][i]);
        inPtr_.push_back(in_[c].data());
    }
    for (auto& b : out_)
        outPtr_.push_back(b.data());
    stopAsked_.store(false);
    blocks_.store(0);
    thread_ = CreateThread(nullptr, 0, &CAudioThread::threadMain, this, 0, nullptr);
    if (!thread_) {
        error = "cannot start the audio thread (error " + std::to_string(GetLastError()) + ")";
        return false;
    }
    return true;
}

void CAudioThread::stop()
{
    if (!thread_)
        return;
    stopAsked_.store(true);
    WaitForSingleObject(thread_, INFINITE);
    CloseHandle(thread_);
    thread_ = nullptr;
}

DWORD WINAPI CAudioThread::threadMain(void* self)
{
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
    nameThread("audio thread");
    auto* thread = static_cast<CAudioThread*>(self);
    thread->realTime_.store(raiseToRealTimeUnderWine());
    thread->run();
    return 0;
}

int64_t CAudioThread::programEvery() const
{
    if (programHz_ <= 0.0 || !instance_ || instance_->numPrograms() <= 0)
        return 0;
    return std::max<int64_t>(1, std::llround(rate_ / double(frames_) / programHz_));
}

void CAudioThread::run()
{
    const int64_t blockNs = int64_t(double(frames_) * 1e9 / rate_);
    const int64_t start = nowNs();
    int64_t due = start;
    double position = 0.0;
    CHostCallback& host = instance_->host();
    const double blocksPerSecond = rate_ / double(frames_);
    const int params = instance_->numParams();
    const int programs = instance_->numPrograms();
    const int64_t every = programEvery();
    int program = 0;
    while (!stopAsked_.load(std::memory_order_relaxed)) {
        if (paced_) {
            // Ahead of the clock: sleep; behind it: the next block at once,
            // so the average rate stays the sample rate.
            const int64_t ahead = due - nowNs();
            if (ahead > 0) {
                Sleep(DWORD(std::max<int64_t>(1, ahead / 1000000)));
                continue;
            }
            due += blockNs;
        }
        host.setPosition(position);
        const int64_t block = blocks_.load(std::memory_order_relaxed);
        if (automateAll_) {
            for (int p = 0; p < params; ++p) {
                // A triangle from 0 to 1 and back over a second.
                const double t = std::fmod(double(block) / blocksPerSecond + double(p) / double(params), 1.0);
                instance_->setParameter(p, float(t < 0.5 ? 2.0 * t : 2.0 - 2.0 * t));
            }
        }
        if (every && block % every == 0) {
            program = (program + 1) % programs;
            instance_->dispatch(vst::kEffectSetProgram, 0, program);
        }
        const int phase = phase_.load(std::memory_order_relaxed);
        const int64_t before = nowNs();
        instance_->process(inPtr_.data(), outPtr_.data(), frames_);
        stats_[phase].add(nowNs() - before, blockNs, block);
        position += frames_;
        blocks_.fetch_add(1, std::memory_order_relaxed);
    }
}

void printCallStats(const CProcessCallStats& stats, double blockSeconds, std::ostream& out)
{
    char line[200];
    std::snprintf(line, sizeof line, ", longest %.1f us, 99.9th percentile %.1f us, %lld missed %s deadline of %.1f us",
                  double(stats.longestNs()) / 1000.0, double(stats.percentileNs(0.999)) / 1000.0,
                  static_cast<long long>(stats.missed()), stats.missed() == 1 ? "its" : "their", blockSeconds * 1e6);
    out << counted(stats.count(), "call") << line << "\n";
    for (int i = 0; i < stats.missesKept(); ++i) {
        const CProcessCallStats::Miss& miss = stats.misses()[i];
        std::snprintf(line, sizeof line, "  block %lld at %.3f s took %.1f us\n", static_cast<long long>(miss.block),
                      double(miss.block) * blockSeconds, double(miss.ns) / 1000.0);
        out << line;
    }
}

}  // namespace host
}  // namespace zem
