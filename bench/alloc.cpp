// Small-object allocator against the C heap: the same allocation pattern
// (blocks of 16 to 4080 bytes, held in batches, freed in mixed order) on 1
// and 4 threads, timed side by side in one run. --smoke runs a few rounds
// on 4 threads, filling every block and checking it before it is freed.

#include "Core/CMemPool.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

namespace {

constexpr int kBatch = 256;
int rounds = 4000;

struct Pattern {
    std::vector<uint32_t> sizes;   // kBatch * kRounds request sizes
    std::vector<uint16_t> order;   // free order within a batch
};

Pattern makePattern(unsigned seed)
{
    Pattern p;
    std::mt19937 rng(seed);
    p.sizes.resize(size_t(kBatch) * rounds);
    for (uint32_t& s : p.sizes)
        s = 16 + rng() % (4080 - 16 + 1);
    p.order.resize(kBatch);
    for (int i = 0; i < kBatch; ++i)
        p.order[i] = uint16_t(i);
    std::shuffle(p.order.begin(), p.order.end(), rng);
    return p;
}

template <typename Alloc, typename Free>
void run(const Pattern& p, Alloc alloc, Free release)
{
    void* held[kBatch];
    const uint32_t* size = p.sizes.data();
    for (int r = 0; r < rounds; ++r) {
        for (int i = 0; i < kBatch; ++i) {
            held[i] = alloc(*size++);
            *static_cast<volatile char*>(held[i]) = char(i);  // touch it
        }
        for (int i = 0; i < kBatch; ++i)
            release(held[p.order[i]]);
    }
}

// Fills every block of a batch with its own byte and checks them all
// before freeing: blocks that overlap or come back short show here.
bool runChecked(const Pattern& p)
{
    void* held[kBatch];
    const uint32_t* size = p.sizes.data();
    for (int r = 0; r < rounds; ++r) {
        const uint32_t* first = size;
        for (int i = 0; i < kBatch; ++i) {
            held[i] = zem::memAlloc(*size);
            if (!held[i])
                return false;
            memset(held[i], i & 0xFF, *size++);
        }
        for (int i = 0; i < kBatch; ++i) {
            const unsigned char* b = static_cast<const unsigned char*>(held[i]);
            for (uint32_t k = 0; k < first[i]; ++k)
                if (b[k] != (i & 0xFF))
                    return false;
        }
        for (int i = 0; i < kBatch; ++i)
            zem::memFree(held[p.order[i]]);
    }
    return true;
}

double seconds()
{
    LARGE_INTEGER f, c;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&c);
    return double(c.QuadPart) / double(f.QuadPart);
}

template <typename Alloc, typename Free>
double timeOn(int threads, const std::vector<Pattern>& patterns, Alloc alloc, Free release)
{
    // Warm-up run, so that neither side pays for first-touch growth in the timing.
    run(patterns[0], alloc, release);
    double best = 1e30;
    for (int repeat = 0; repeat < 3; ++repeat) {
        double start = seconds();
        std::vector<std::thread> pool;
        for (int t = 0; t < threads; ++t)
            pool.emplace_back([&, t] { run(patterns[t], alloc, release); });
        for (auto& th : pool)
            th.join();
        double elapsed = seconds() - start;
        if (elapsed < best)
            best = elapsed;
    }
    return best;
}

}  // namespace

int main(int argc, char** argv)
{
    const bool smoke = argc > 1 && strcmp(argv[1], "--smoke") == 0;
    if (smoke)
        rounds = 20;
    std::vector<Pattern> patterns;
    for (int t = 0; t < 4; ++t)
        patterns.push_back(makePattern(100 + t));

    if (smoke) {
        bool ok[4] = {};
        std::vector<std::thread> pool;
        for (int t = 0; t < 4; ++t)
            pool.emplace_back([&, t] { ok[t] = runChecked(patterns[t]); });
        for (auto& th : pool)
            th.join();
        const bool all = ok[0] && ok[1] && ok[2] && ok[3];
        printf("smoke: %s\n", all ? "blocks whole" : "a block was overwritten or missing");
        return all ? 0 : 1;
    }

    auto pooled = [](uint32_t n) { return zem::memAlloc(n); };
    auto pooledFree = [](void* b) { zem::memFree(b); };
    auto heap = [](uint32_t n) { return malloc(n); };
    auto heapFree = [](void* b) { free(b); };

    bool allFaster = true;
    printf("%-8s %14s %14s %8s\n", "threads", "memAlloc ms", "malloc ms", "ratio");
    for (int threads : {1, 4}) {
        double ours = timeOn(threads, patterns, pooled, pooledFree);
        double crt = timeOn(threads, patterns, heap, heapFree);
        double ratio = crt / ours;
        printf("%-8d %14.1f %14.1f %7.2fx %s\n", threads, ours * 1000, crt * 1000, ratio,
               ratio > 1.0 ? "faster" : "SLOWER");
        allFaster = allFaster && ratio > 1.0;
    }
    printf("%s: memAlloc/memFree %s the C heap on every thread count\n", allFaster ? "PASS" : "FAIL",
           allFaster ? "beat" : "did not beat");
    return 0;
}
