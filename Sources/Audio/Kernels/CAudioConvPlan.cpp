/*
 * Splits a convolution kernel into classes of growing partition size and runs them as one filter.
 * choose searches for the cheapest list of (size index, count) pairs, init builds one partition
 * object per pair, all drawing kernel samples from one shared cursor, and process passes each
 * block through them in order. init leaves each partition waiting for a reset, so reset must be
 * called before the first process.
 */
#include "Audio/Kernels/CAudioConvPlan.h"

#include "Core/CErrorList.h"
#include "Core/CMemPool.h"

namespace zem {

const double CAudioConvPlan::kSizeCost[10] = {
    0.002119005,          0.00217909125,        0.00232524140625,   0.00255607734375,  0.00267597421875,
    0.002956078125,       0.00316796484375,     0.004176580078125,  0.0059840771484375, 0.00685213439941406,
};

namespace {

// The depth-first cost search over partition classes: candidate lists of
// (size index, count) pairs; ties keep the earlier candidate.
struct Search {
    int32_t sizeBound;  // E: size indices below it
    bool spread;
    double bestCost = 1e10;
    CArray<int32_t, 8> best;
    CArray<int32_t, 8> candidate;

    void record(double cost)
    {
        if (cost < bestCost) {
            bestCost = cost;
            best.setCount(0);
            for (int i = 0; i < candidate.getCount(); ++i)
                best.append(candidate[i]);
        }
    }
    void pop() { candidate.setCount(candidate.getCount() - 1); }

    // x is the cost so far, remaining the kernel samples still uncovered and s the size index in
    // use; each call leaves candidate as it found it.
    void run(double x, int64_t remaining, int32_t s)
    {
        candidate.append(s);
        const int64_t size = int64_t(32) << s;
        const int32_t g = int32_t((remaining + size - 1) / size);
        if (s == sizeBound - 1) {
            candidate.append(g);
            record(x + CAudioConvPlan::kSizeCost[s] + g * CAudioConvPlan::kPartitionCost);
            pop();
        } else {
            const int32_t l = spread ? 1 : 0;
            for (int32_t i = s + 1; i < sizeBound; ++i) {
                // Enough partitions of this size to make up the extra latency of size i: in
                // aligned mode, going from 32 to 128 samples takes 3, as 3 * 32 = 128 - 32. Spread
                // mode covers twice that distance, here with 6.
                int32_t o = (1 << (l + i - s)) - l - 1;
                const int64_t t = int64_t(o) * size;
                // The kernel ends before size i could start, so the count becomes what covers the
                // rest: with 100 samples left at size 32, a move to 256 would take 7, but 4 are
                // enough.
                if (t >= remaining)
                    o = g;
                candidate.append(o);
                const double v = x + CAudioConvPlan::kSizeCost[s] + o * CAudioConvPlan::kPartitionCost;
                if (t < remaining)
                    run(v, remaining - t, i);
                else
                    record(v);
                pop();
            }
        }
        pop();
    }
};

int32_t bitLength(int32_t v)
{
    int32_t bits = 0;
    while (v > 0) {
        ++bits;
        v >>= 1;
    }
    return bits;
}

}  // namespace

void* CAudioConvPlan::operator new(size_t size)
{
    return memAlloc(uint32_t(size));
}

void CAudioConvPlan::operator delete(void* p)
{
    memFree(p);
}

CAudioConvPlan::~CAudioConvPlan()
{
    for (int i = partitions.getCount() - 1; i >= 0; --i)
        delete partitions[i];
}

bool CAudioConvPlan::choose(int32_t baseBlock, bool aligned, int32_t total, CArray<int32_t, 8>& best)
{
    best.setCount(0);
    // The spread mode halves the first partitions: 32 samples is its least.
    if (baseBlock < (aligned ? kMinBaseBlock : 2 * kMinBaseBlock) || baseBlock > kMaxBaseBlock)
        return false;
    if (total <= 0)
        return true;
    Search search;
    search.spread = !aligned;
    // The spread mode's phase table ends at partitions of 8192.
    search.sizeBound = baseBlock < 8192 || search.spread ? 9 : 10;
    // Rounds the block up to a power of two: 48 gives 6, hence partitions of 64, or of 32 in
    // spread mode.
    int32_t c = baseBlock > 1 ? bitLength(baseBlock - 1) : 1;
    if (search.spread)
        c -= 1;
    search.run(0.0, total, c - 5);
    for (int i = 0; i < search.best.getCount(); ++i)
        best.append(search.best[i]);
    return true;
}

CErrorList* CAudioConvPlan::init(CDCDAWEngine* engine, int32_t baseBlock, bool aligned, const CAudioConvKernel& kernel)
{
    CArray<int32_t, 8> best;
    if (!choose(baseBlock, aligned, kernel.total, best))
        return ZEM_ERROR(nullptr, emptyString,
                         "@zemstr_CAudioConvPlan_init_BaseBlock Base block of %1 samples is outside %2 to 16384.",
                         CString::fromInt(baseBlock), CString::fromInt(aligned ? kMinBaseBlock : 2 * kMinBaseBlock));
    // The partitions address a piece's samples by offsets from its first
    // one, which an engine buffer id holds in a signed 20-bit byte field: a
    // longer piece would be read past its buffer.
    for (const CAudioConvKernelPiece* piece = kernel.first; piece; piece = piece->next)
        if (piece->count < 0 || (piece->id >> 12) / 8 + int64_t(piece->count) > kMaxPieceSamples)
            return ZEM_ERROR(nullptr, emptyString,
                             "@zemstr_CAudioConvPlan_init_PieceTooLong A kernel piece of %1 samples is longer than "
                             "%2 samples.",
                             CString::fromInt(piece->count), CString::fromInt(kMaxPieceSamples));
    CAudioConvCursor cursor{kernel.first, kernel.first ? kernel.first->id : -1,
                            kernel.first ? kernel.first->count : 0};
    int32_t offset = 0;
    for (int i = 0; i + 1 < best.getCount(); i += 2) {
        const int32_t s = best[i];
        CAudioConvPartition* p = new CAudioConvPartition();
        // Size index 0 means 2^5 = 32 samples, hence s + 5. Only the first pair is told to
        // overwrite the output; the cursor goes on where the previous partition stopped.
        p->init(engine, s + 5, best[i + 1], offset, i == 0, aligned, cursor);
        partitions.append(p);
        offset += 1 << (s + 4);
    }
    return nullptr;
}

void CAudioConvPlan::reset(int32_t inputId)
{
    for (int i = 0; i < partitions.getCount(); ++i)
        partitions[i]->reset(inputId);
}

void CAudioConvPlan::process(int32_t inputId, int32_t outputId, int32_t frames)
{
    // Later partitions read the input after the first has written the output, so the two ids must
    // not share a buffer.
    for (int i = 0; i < partitions.getCount(); ++i)
        partitions[i]->process(inputId, outputId, frames);
}

void CAudioConvPlan::requestReset()
{
    // Only marks the partitions; their state is rebuilt by the next reset call.
    for (int i = 0; i < partitions.getCount(); ++i)
        partitions[i]->requestReset();
}

}  // namespace zem
