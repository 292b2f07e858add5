#include "Core/CLockOrder.h"

#if defined(TIDEWELL_LOCK_ORDER)

#include "Core/CLock.h"
#include "Core/CThreadSlot.h"
#include "Core/StaticOrder.h"

#include <windows.h>

#include <atomic>

namespace zem {

namespace {

constexpr int kRecordCount = 512;
constexpr int kHeldDepth = 64;

struct HeldLock {
    const CCriticalSection* section;
    int rank;
    const char* file;
    int line;
};

// The ranked locks one thread holds, oldest first; `owner` is its thread id
// while it holds any (0: free).
struct ThreadRecord {
    std::atomic<DWORD> owner;
    int depth;
    int overflow;  // entries past kHeldDepth, not recorded
    HeldLock held[kHeldDepth];
};

// Nestings against the order that are known, each named in the notes of the
// locks concerned: entering the lock named `taken` (in `file`, when given)
// while holding one named `held` is not reported.
struct KnownNesting {
    const char* taken;
    const char* held;
    const char* file;
};

const KnownNesting knownNestings[] = {
    // A data store's notice loads the stored setting into its parameter
    // (CAudioWrapper::CGlobalParam): the store's bridge lock, then the
    // parameter's. No parameter lock is held while a store notifies (the
    // write is deferred until the lock is left).
    {"parameter", "bridge provider", "Audio/Wrapper/CAudioWrapperGlobalParam.cpp"},
};

bool endsWith(const char* text, const char* tail)
{
    size_t n = 0, m = 0;
    while (text[n])
        ++n;
    while (tail[m])
        ++m;
    if (m > n)
        return false;
    for (size_t i = 0; i < m; ++i)
        if (text[n - m + i] != tail[i])
            return false;
    return true;
}

bool sameText(const char* a, const char* b)
{
    while (*a && *a == *b)
        ++a, ++b;
    return *a == *b;
}

bool isKnown(const CCriticalSection* taken, const char* file, const CCriticalSection* held)
{
    const char* takenName = const_cast<CCriticalSection*>(taken)->getName();
    const char* heldName = const_cast<CCriticalSection*>(held)->getName();
    for (const KnownNesting& k : knownNestings)
        if (sameText(k.taken, takenName) && sameText(k.held, heldName) && (!k.file || (file && endsWith(file, k.file))))
            return true;
    return false;
}

ThreadRecord records[kRecordCount];
std::atomic<LockOrderReporter> reporter{nullptr};

// Constant-initialised: before the slot is built and after it is gone, a
// thread's record is found by a walk of the table instead.
std::atomic<bool> slotReady{false};

struct RecordSlot {
    RecordSlot() { slotReady.store(true, std::memory_order_release); }
    ~RecordSlot() { slotReady.store(false, std::memory_order_release); }
    CThreadSlot slot;
};

RecordSlot recordSlot ZEM_STATIC_ORDER(kStaticLockOrder);

ThreadRecord* walkFor(DWORD thread)
{
    for (ThreadRecord& r : records)
        if (r.owner.load(std::memory_order_relaxed) == thread)
            return &r;
    return nullptr;
}

// The calling thread's record; with `claim`, one is taken when it has none.
ThreadRecord* findRecord(bool claim)
{
    const DWORD me = GetCurrentThreadId();
    const bool ready = slotReady.load(std::memory_order_acquire);
    if (ready) {
        auto* r = reinterpret_cast<ThreadRecord*>(recordSlot.slot.get());
        if (r && r->owner.load(std::memory_order_relaxed) == me)
            return r;
        // A record claimed before the slot was built.
        if (!claim)
            return walkFor(me);
    } else if (ThreadRecord* r = walkFor(me)) {
        return r;
    }
    if (!claim)
        return nullptr;
    const uint32_t start = (me >> 2) % kRecordCount;
    for (uint32_t i = 0; i < kRecordCount; ++i) {
        ThreadRecord& r = records[(start + i) % kRecordCount];
        DWORD expected = 0;
        if (r.owner.load(std::memory_order_relaxed) == 0 &&
            r.owner.compare_exchange_strong(expected, me, std::memory_order_acquire)) {
            r.depth = 0;
            r.overflow = 0;
            if (ready)
                recordSlot.slot.set(reinterpret_cast<intptr_t>(&r));
            return &r;
        }
    }
    return nullptr;
}

void giveBackWhenEmpty(ThreadRecord* r)
{
    if (r->depth > 0 || r->overflow > 0)
        return;
    if (slotReady.load(std::memory_order_acquire))
        recordSlot.slot.set(0);
    r->owner.store(0, std::memory_order_release);
}

// A message built on the stack: no heap call on any thread.
class Message {
public:
    Message& text(const char* s)
    {
        while (s && *s && length < kCapacity - 1)
            buffer[length++] = *s++;
        buffer[length] = 0;
        return *this;
    }
    Message& number(long long n)
    {
        char digits[24];
        int count = 0;
        const bool negative = n < 0;
        unsigned long long u = negative ? 0ull - static_cast<unsigned long long>(n) : static_cast<unsigned long long>(n);
        do {
            digits[count++] = char('0' + u % 10);
            u /= 10;
        } while (u);
        if (negative)
            text("-");
        char reversed[24];
        for (int i = 0; i < count; ++i)
            reversed[i] = digits[count - 1 - i];
        reversed[count] = 0;
        return text(reversed);
    }
    Message& lock(const CCriticalSection* section, int rank)
    {
        return text(const_cast<CCriticalSection*>(section)->getName()).text(" (rank ").number(rank).text(")");
    }
    Message& place(const char* file, int line) { return text(file ? file : "?").text(":").number(line); }
    const char* get() const { return buffer; }
    int size() const { return length; }

private:
    static constexpr int kCapacity = 640;
    char buffer[kCapacity] = {};
    int length = 0;
};

void report(const Message& message)
{
    if (LockOrderReporter r = reporter.load(std::memory_order_acquire)) {
        r(message.get());
        return;
    }
    HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    DWORD written = 0;
    if (err && err != INVALID_HANDLE_VALUE) {
        WriteFile(err, message.get(), DWORD(message.size()), &written, nullptr);
        WriteFile(err, "\n", 1, &written, nullptr);
    }
    // At once: the thread holds locks that exit handlers may wait for.
    TerminateProcess(GetCurrentProcess(), 3);
}

}  // namespace

LockOrderReporter setLockOrderReporter(LockOrderReporter next)
{
    return reporter.exchange(next, std::memory_order_acq_rel);
}

void lockOrderBeforeEnter(const CCriticalSection* section, int rank, const char* file, int line)
{
    if (rank <= 0)
        return;
    ThreadRecord* r = findRecord(true);
    if (!r)
        return;
    // The highest rank held above this one, the newest of equals, leaving
    // out the known nestings; none when the thread already holds this lock.
    const HeldLock* above = nullptr;
    bool reentry = false;
    for (int i = 0; i < r->depth; ++i) {
        const HeldLock& h = r->held[i];
        if (h.section == section) {
            reentry = true;
            break;
        }
        if (h.rank > rank && (!above || h.rank >= above->rank) && !isKnown(section, file, h.section))
            above = &h;
    }
    if (!reentry && above) {
        Message m;
        m.text("lock order broken: ")
            .lock(section, rank)
            .text(" taken at ")
            .place(file, line)
            .text(" while holding ")
            .lock(above->section, above->rank)
            .text(" taken at ")
            .place(above->file, above->line)
            .text(" (thread ")
            .number(GetCurrentThreadId())
            .text(")");
        report(m);
    }
    if (r->depth == kHeldDepth) {
        if (r->overflow++ == 0) {
            Message m;
            m.text("lock order: more than ").number(kHeldDepth).text(" ranked locks held, ");
            m.lock(section, rank).text(" taken at ").place(file, line).text(" is not checked");
            report(m);
        }
        return;
    }
    r->held[r->depth++] = HeldLock{section, rank, file, line};
}

void lockOrderLeft(const CCriticalSection* section, int rank)
{
    if (rank <= 0)
        return;
    ThreadRecord* r = findRecord(false);
    if (!r)
        return;
    for (int i = r->depth - 1; i >= 0; --i) {
        if (r->held[i].section != section)
            continue;
        for (int k = i + 1; k < r->depth; ++k)
            r->held[k - 1] = r->held[k];
        --r->depth;
        giveBackWhenEmpty(r);
        return;
    }
    if (r->overflow > 0)
        --r->overflow;
    giveBackWhenEmpty(r);
}

int lockOrderHeldCount()
{
    ThreadRecord* r = findRecord(false);
    return r ? r->depth + r->overflow : 0;
}

}  // namespace zem

#endif
