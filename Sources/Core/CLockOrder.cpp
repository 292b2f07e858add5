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
    unsigned serial;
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
    // An event's delivery runs a drain and a drain's handlers send events:
    // the two nest both ways on the editor's thread. The drain lock is only
    // ever taken on its connector's thread (checked), so no other thread can
    // hold it while waiting for an event's delivery lock.
    {"event delivery", "editor connector drain", nullptr},
    {"editor connector drain", "event delivery", nullptr},
    // Two events' deliveries nest both ways when a handler sends or listens
    // to another event of its server. Handlers run only on their listener's
    // thread, the thread of the server's root; any other thread only posts,
    // and its walk takes no other event's lock: no second thread can close
    // a cycle.
    {"event delivery", "event delivery", nullptr},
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

const char* nameOf(const CCriticalSection* section)
{
    return section->getName();
}

// `taken`: a lock's name, or a call out's.
bool isKnown(const char* takenName, const char* file, const char* heldName)
{
    for (const KnownNesting& k : knownNestings)
        if (sameText(k.taken, takenName) && sameText(k.held, heldName) && (!k.file || (file && endsWith(file, k.file))))
            return true;
    return false;
}

bool isKnown(const CCriticalSection* taken, const char* file, const CCriticalSection* held)
{
    return isKnown(nameOf(taken), file, nameOf(held));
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
        return text(nameOf(section)).text(" (rank ").number(rank).text(")");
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

// ---- Pairs of equal rank ----

constexpr int kPairBits = 15;
constexpr uint32_t kPairCount = 1u << kPairBits;
// A pair is looked for this far from its home slot; a pair that finds no
// free slot as near means the table is full.
constexpr uint32_t kPairProbes = 128;

// Which of the pair was held when the pair was first seen; kReported once the
// opposite order was reported. 0: the record is being written.
constexpr uint32_t kLowHeld = 1;
constexpr uint32_t kHighHeld = 2;
constexpr uint32_t kReported = 4;

// Two locks of equal rank, nested: claimed by its key (lower serial in the
// high half; 0: free), then written, then published by `state`. Records are
// never freed: serials are not reused.
struct PairRecord {
    std::atomic<uint64_t> key;
    std::atomic<uint32_t> state;
    int line;          // where the inner lock was taken when first seen
    const char* file;
    DWORD thread;
};

PairRecord pairs[kPairCount];
std::atomic<bool> pairsFull{false};

uint32_t pairHome(uint64_t key)
{
    return uint32_t((key * 0x9E3779B97F4A7C15ull) >> (64 - kPairBits));
}

// `section` (`serial`) taken at file:line while `held`, of the same rank, is
// held: records the pair when new, reports it when first seen the other way.
void checkPair(const HeldLock& held, const CCriticalSection* section, unsigned serial, int rank, const char* file,
               int line)
{
    const bool heldLow = held.serial < serial;
    const uint64_t key = heldLow ? (uint64_t(held.serial) << 32 | serial) : (uint64_t(serial) << 32 | held.serial);
    const uint32_t heldBit = heldLow ? kLowHeld : kHighHeld;
    const uint32_t home = pairHome(key);
    for (uint32_t i = 0; i < kPairProbes; ++i) {
        PairRecord& p = pairs[(home + i) & (kPairCount - 1)];
        uint64_t found = p.key.load(std::memory_order_acquire);
        if (found == 0) {
            if (pairsFull.load(std::memory_order_relaxed))
                return;
            if (p.key.compare_exchange_strong(found, key, std::memory_order_acq_rel)) {
                p.file = file;
                p.line = line;
                p.thread = GetCurrentThreadId();
                p.state.store(heldBit, std::memory_order_release);
                return;
            }
            // Another pair took the slot meanwhile: `found` is its key.
        }
        if (found != key)
            continue;
        const uint32_t state = p.state.load(std::memory_order_acquire);
        // Still being written by its first sighting, or seen this way before.
        if ((state & (kLowHeld | kHighHeld)) == 0 || (state & heldBit) || (state & kReported))
            return;
        if (isKnown(section, file, held.section) || isKnown(held.section, p.file, section))
            return;
        if (p.state.fetch_or(kReported, std::memory_order_acq_rel) & kReported)
            return;
        Message m;
        m.text("lock order broken: ")
            .lock(section, rank)
            .text(" taken at ")
            .place(file, line)
            .text(" while holding ")
            .lock(held.section, held.rank)
            .text(" taken at ")
            .place(held.file, held.line)
            .text("; the opposite order was first seen at ")
            .place(p.file, p.line)
            .text(" on thread ")
            .number(p.thread)
            .text(" (thread ")
            .number(GetCurrentThreadId())
            .text(")");
        report(m);
        return;
    }
    if (!pairsFull.exchange(true, std::memory_order_acq_rel)) {
        Message m;
        m.text("lock order: the table of locks of equal rank nested is full, ");
        m.lock(section, rank).text(" taken at ").place(file, line).text(" and later pairs are not checked");
        report(m);
    }
}

// The highest ranked lock the record holds, the newest of equals.
const HeldLock* highestHeld(const ThreadRecord* r)
{
    const HeldLock* top = nullptr;
    for (int i = 0; i < r->depth; ++i)
        if (!top || r->held[i].rank >= top->rank)
            top = &r->held[i];
    return top;
}

std::atomic<unsigned> lastSerial{0};

}  // namespace

LockOrderReporter setLockOrderReporter(LockOrderReporter next)
{
    return reporter.exchange(next, std::memory_order_acq_rel);
}

void lockOrderReport(const char* message) { report(Message().text(message)); }

void lockOrderBeforeEnter(const CCriticalSection* section, int rank, const char* file, int line)
{
    if (rank <= 0)
        return;
    ThreadRecord* r = findRecord(true);
    if (!r)
        return;
    // Nothing to check when the thread already holds this lock.
    bool reentry = false;
    for (int i = 0; i < r->depth && !reentry; ++i)
        reentry = r->held[i].section == section;
    // The highest rank held above this one, the newest of equals, leaving
    // out the known nestings.
    const HeldLock* above = nullptr;
    const unsigned serial = section->getSerial();
    for (int i = 0; i < r->depth && !reentry; ++i) {
        const HeldLock& h = r->held[i];
        if (h.rank == rank)
            checkPair(h, section, serial, rank, file, line);
        if (h.rank > rank && (!above || h.rank >= above->rank) && !isKnown(section, file, h.section))
            above = &h;
    }
    if (above) {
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
    r->held[r->depth++] = HeldLock{section, serial, rank, file, line};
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

unsigned lockOrderNextSerial()
{
    return lastSerial.fetch_add(1, std::memory_order_relaxed) + 1;
}

void lockOrderCallOut(const char* call, const char* file, int line)
{
    ThreadRecord* r = findRecord(false);
    const HeldLock* held = r ? highestHeld(r) : nullptr;
    if (!held || isKnown(call, file, nameOf(held->section)))
        return;
    Message m;
    m.text("lock order broken: ")
        .text(call)
        .text(" called at ")
        .place(file, line)
        .text(" while holding ")
        .lock(held->section, held->rank)
        .text(" taken at ")
        .place(held->file, held->line)
        .text(" (thread ")
        .number(GetCurrentThreadId())
        .text(")");
    report(m);
}

void lockOrderOnThread(const CCriticalSection* section, unsigned long ownThread, const char* file, int line)
{
    const DWORD me = GetCurrentThreadId();
    if (ownThread == 0 || ownThread == me)
        return;
    Message m;
    m.text("lock order broken: ")
        .lock(section, section->getRank())
        .text(" taken at ")
        .place(file, line)
        .text(" on thread ")
        .number(me)
        .text(", not on its own thread ")
        .number(static_cast<long long>(ownThread));
    report(m);
}

}  // namespace zem

#endif
