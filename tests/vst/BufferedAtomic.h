#pragma once
// A processor that holds each thread's stores in a buffer of its own, as an
// x86 does: the thread reads its own stores at once, other threads see them
// only once a sequentially consistent store or read-modify-write of that
// thread has drained its buffer (or the test drains it: time passing). So a
// store made weaker than the record's rule is missed by a look every time,
// not once in thousands of runs. Reads and the other threads' view are
// otherwise those of std::atomic.

#include <atomic>
#include <cstdint>
#include <cstring>

namespace zemtest {

class StoreBuffer {
public:
    // Makes the calling thread's buffered stores seen by every thread, in
    // the order they were made.
    static void drain()
    {
        for (int i = 0; i < count; ++i)
            pending[i].commit(pending[i].at, pending[i].value);
        count = 0;
    }

    template <typename T>
    static void hold(std::atomic<T>* at, T value)
    {
        if (count == kSize)
            drain();
        Pending& p = pending[count++];
        p.at = at;
        p.value = 0;
        std::memcpy(&p.value, &value, sizeof value);
        p.commit = [](void* to, uint64_t bits) {
            T v;
            std::memcpy(&v, &bits, sizeof v);
            static_cast<std::atomic<T>*>(to)->store(v, std::memory_order_seq_cst);
        };
    }

    // The calling thread's latest buffered store to `at`, if any.
    template <typename T>
    static bool own(const std::atomic<T>* at, T& value)
    {
        for (int i = count - 1; i >= 0; --i)
            if (pending[i].at == at) {
                std::memcpy(&value, &pending[i].value, sizeof value);
                return true;
            }
        return false;
    }

private:
    struct Pending {
        void* at;
        uint64_t value;
        void (*commit)(void* at, uint64_t value);
    };
    static constexpr int kSize = 32;
    static inline thread_local Pending pending[kSize];
    static inline thread_local int count = 0;
};

template <typename T>
class BufferedAtomic {
public:
    BufferedAtomic() : seen(T()) {}
    BufferedAtomic(const BufferedAtomic&) = delete;
    BufferedAtomic& operator=(const BufferedAtomic&) = delete;

    T load(std::memory_order = std::memory_order_seq_cst) const
    {
        T value;
        return StoreBuffer::own(&seen, value) ? value : seen.load(std::memory_order_seq_cst);
    }
    void store(T value, std::memory_order order = std::memory_order_seq_cst)
    {
        if (order != std::memory_order_seq_cst) {
            StoreBuffer::hold(&seen, value);
            return;
        }
        StoreBuffer::drain();
        seen.store(value, std::memory_order_seq_cst);
    }
    // Read-modify-writes are locked instructions: they drain the buffer.
    bool compare_exchange_strong(T& expected, T desired, std::memory_order = std::memory_order_seq_cst)
    {
        StoreBuffer::drain();
        return seen.compare_exchange_strong(expected, desired, std::memory_order_seq_cst);
    }
    T fetch_add(T delta, std::memory_order = std::memory_order_seq_cst)
    {
        StoreBuffer::drain();
        return seen.fetch_add(delta, std::memory_order_seq_cst);
    }
    T fetch_sub(T delta, std::memory_order = std::memory_order_seq_cst)
    {
        StoreBuffer::drain();
        return seen.fetch_sub(delta, std::memory_order_seq_cst);
    }

private:
    std::atomic<T> seen;
};

}  // namespace zemtest
