/*
 * Convolves a stream with one run of equal-sized kernel partitions by FFT. init transforms the
 * zero-padded kernel parts into the spectra chain. process collects input blocks, multiplies each
 * block's spectrum with the kernel spectra into the accumulators at the same places in their
 * chain, and turns the front accumulator into samples when an output block is due. reset must run
 * between init and the first process, as it sets the step counters and the steady output. Aligned
 * partitions do their spectral work at the block end; spread ones slice it and shift their block
 * boundaries by a phase.
 */
#include "Audio/Kernels/CAudioConvPartition.h"

#include "Audio/Kernels/CDCDAWEngine.h"
#include "Audio/Kernels/CDCDAWRdftSetup.h"
#include "Core/CLock.h"
#include "Core/CMemPool.h"

#include <cmath>
#include <initializer_list>
#include <new>

namespace zem {

namespace {

constexpr int kPhaseRows = 14;

// The process-wide phase-use table and its lock (spread mode only).
struct PhaseTable {
    CCriticalSection lock{LockRank::Kernel, "convolution table"};
    int32_t use[kPhaseRows][8] = {};
};

PhaseTable& phaseTable()
{
    static PhaseTable table;
    return table;
}

// Frames of the convolution kernels: a count in the low 24 bits, the size
// exponent x (N = 2^x) in the top 8.
inline int32_t packFrames(int32_t count, int32_t x)
{
    // Both travel in the task's frames field: 5 frames with x = 6 give 0x06000005, from which
    // sizeOf gets 64.
    return int32_t((uint32_t(x) << 24) | (uint32_t(count) & 0xFFFFFFu));
}
inline int32_t countOf(int32_t frames) { return frames & 0xFFFFFF; }
inline int32_t sizeOf(int32_t frames) { return 1 << ((uint32_t(frames) >> 24) & 31u); }

// The start bin in the constant; a value that is no number starts at 0.
inline int32_t startBin(double c)
{
    return std::isfinite(c) && c > 0.0 ? int32_t(std::floor(c + 0.5)) : 0;
}

// a0 = [current block | previous block] at the position, a1 the previous
// block, a2 the input.
void convAcquire(CDCDAWTask* t)
{
    const int32_t k = countOf(t->frames);
    const int32_t n = sizeOf(t->frames);
    double* node = t->data[0];
    double* previous = t->data[1];
    const double* in = t->data[2];
    const double c = t->constant;
    for (int32_t i = 0; i < k; ++i) {
        // The old sample must be saved before it is overwritten below. With the current block
        // first and the previous one behind it, the circular result has no wrap-around in its
        // first n samples, the half that process emits.
        node[n + i] = previous[i];
        const double v = c * in[i];
        previous[i] = v;
        node[i] = v;
    }
}

template <bool Accumulate>
void convMultiply(CDCDAWTask* t)
{
    int32_t a = startBin(t->constant);
    int32_t b = countOf(t->frames);
    const int32_t n = sizeOf(t->frames);
    double* p = t->data[0];
    const double* x = t->data[1];
    const double* h = t->data[2];
    if (b <= 0)
        return;
    // Slot 0 holds bin 0 and slot 1 holds bin n, both purely real; a bin j between them has its
    // parts in slots 2j and 2j + 1. For n = 32 and the full range of 33 bins, the two special
    // cases leave j = 1 to 31 to the loop.
    if (a == 0) {
        const double v = x[0] * h[0];
        p[0] = Accumulate ? p[0] + v : v;
        a = 1;
        --b;
    }
    if (b > 0 && a + b == n + 1) {
        const double v = x[1] * h[1];
        p[1] = Accumulate ? p[1] + v : v;
        --b;
    }
    for (int32_t j = a; j < a + b; ++j) {
        const double re = x[2 * j] * h[2 * j] - x[2 * j + 1] * h[2 * j + 1];
        const double im = x[2 * j] * h[2 * j + 1] + x[2 * j + 1] * h[2 * j];
        p[2 * j] = Accumulate ? p[2 * j] + re : re;
        p[2 * j + 1] = Accumulate ? p[2 * j + 1] + im : im;
    }
}

}  // namespace

const CDCDAWOpDesc CAudioConvPartition::kOps[3] = {
    {"convacquire", convAcquire, 3, 3, 200, 8},
    {"convmult", convMultiply<false>, 3, 1, 200, 9},
    {"convmultadd", convMultiply<true>, 3, 1, 200, 12},
};

// Ties go to the earlier slot, so while the counts are zero and all phases fit, successive
// partitions of one size take 0, 4, 2, 7 and so on.
const int32_t CAudioConvPartition::kPhases[8] = {0, 4, 2, 7, 1, 5, 3, 6};

int32_t CAudioConvPartition::phaseUse(int32_t exponent, int slot)
{
    if (exponent < 0 || exponent >= kPhaseRows || slot < 0 || slot >= 8)
        return 0;
    PhaseTable& table = phaseTable();
    CLock held(table.lock);
    return table.use[exponent][slot];
}

void* CAudioConvPartition::operator new(size_t size)
{
    return memAlloc(uint32_t(size));
}

void CAudioConvPartition::operator delete(void* p)
{
    memFree(p);
}

CAudioConvPartition::~CAudioConvPartition()
{
    if (!engine)
        return;
    // Mirrors the conditions under which init counted the slot; phaseSlot stays -1 if init gave up
    // before choosing one.
    if (!aligned && phaseSlot >= 0 && x < kPhaseRows) {
        PhaseTable& table = phaseTable();
        CLock held(table.lock);
        --table.use[x][phaseSlot];
    }
    // The loose nodes join the pool first, so that deleting the pool chain frees them too.
    poolNode(inputNode);
    poolNode(spectrumNode);
    poolNode(outputNode);
    deleteChain(accumulators);
    deleteChain(spectra);
    deleteChain(pool);
    engine->releaseBuffer(resetInput);
    engine->releaseBuffer(steady);
    engine->releaseBuffer(dc);
    engine->releaseBuffer(previousInput);
    delete setup;
}

CAudioConvNode* CAudioConvPartition::takeNode()
{
    CAudioConvNode* node = pool;
    if (node) {
        pool = node->next;
    } else {
        node = static_cast<CAudioConvNode*>(memAlloc(sizeof(CAudioConvNode)));
        node->engine = engine;
        // Room for 2N doubles of 8 bytes. The contents are not cleared, here or on reuse;
        // binsWritten tells what is valid in an accumulator.
        node->id = engine->acquireBuffer(2 * n * 8);
    }
    node->next = nullptr;
    node->binsWritten = 0;
    return node;
}

void CAudioConvPartition::poolNode(CAudioConvNode* node)
{
    if (!node)
        return;
    node->next = pool;
    pool = node;
}

void CAudioConvPartition::appendNode(CAudioConvNode*& head, CAudioConvNode* node)
{
    // Walks the links rather than the nodes, so an empty chain needs no special case. Appending
    // keeps each accumulator level with its kernel spectrum.
    CAudioConvNode** link = &head;
    while (*link)
        link = &(*link)->next;
    node->next = nullptr;
    *link = node;
}

void CAudioConvPartition::deleteChain(CAudioConvNode*& head)
{
    while (head) {
        CAudioConvNode* next = head->next;
        head->engine->releaseBuffer(head->id);
        memFree(head);
        head = next;
    }
}

void CAudioConvPartition::init(CDCDAWEngine* owner, int32_t exponent, int32_t partitions, int32_t startOffset,
                               bool isFirst, bool isAligned, CAudioConvCursor& cursor)
{
    engine = owner;
    aligned = isAligned ? 1 : 0;
    x = exponent;
    n = 1 << exponent;
    eighth = n / 8;
    binCount = n + 1;
    first = isFirst ? 1 : 0;
    count = partitions;
    opAcquire = engine->registerOp(kOps[0]);
    opMultiply = engine->registerOp(kOps[1]);
    opMultiplyAdd = engine->registerOp(kOps[2]);
    delete setup;
    setup = new (std::nothrow) CDCDAWRdftSetup(engine, x + 1);
    if (!setup)
        return;  // incomplete: writes silence
    previousInput = engine->acquireBuffer(n * 8);
    // The first partition overwrites the output and the others add to it, so it must run before
    // them.
    emitOp = engine->coreOp(first ? CDCDAWCoreOp::copy : CDCDAWCoreOp::add2i);
    emitConstantOp = engine->coreOp(first ? CDCDAWCoreOp::filld : CDCDAWCoreOp::addcid);

    if (aligned) {
        margin = 0;
        phaseOffset = 0;
        start = 0;
        length = n;
    } else {
        margin = n / 16;
        length = n + n / 16;
        int32_t b = startOffset;
        int32_t f = -1;
        // Finds the largest phase whose boundary lies below 15/16 of a block. With n = 64 and a
        // start offset of 16 the limit is 60: g = 5 gives 56, g = 6 gives 64, so f = 5.
        for (int32_t g = 0; g < 8; ++g)
            if (b + g * eighth < 15 * n / 16)
                f = g;
        // An offset at or past the limit fits no phase; it is dropped and all eight are allowed.
        if (f < 0) {
            b = 0;
            f = 7;
        }
        int slot = 0;
        if (x < kPhaseRows) {
            PhaseTable& table = phaseTable();
            CLock held(table.lock);
            int best = -1;
            // Slot 0 has phase 0 and f is at least 0 here, so a slot is found whatever the counts
            // are.
            for (int s = 0; s < 8; ++s)
                if (kPhases[s] <= f && (best < 0 || table.use[x][s] < table.use[x][best]))
                    best = s;
            slot = best;
            ++table.use[x][slot];
        }
        phaseSlot = slot;
        phaseOffset = eighth * kPhases[slot];
        start = b + phaseOffset;
    }

    inputNode = takeNode();
    outputNode = takeNode();
    dc = engine->acquireBuffer(8);
    engine->runCore(CDCDAWCoreOp::fill0, 1, 0.0, dc);
    resetInput = engine->acquireBuffer(8);
    steady = engine->acquireBuffer(8);

    const int32_t mulc = engine->coreOp(CDCDAWCoreOp::mulc);
    const int32_t fill0 = engine->coreOp(CDCDAWCoreOp::fill0);
    for (int32_t p = 0; p < count; ++p) {
        CAudioConvNode* h = takeNode();
        int32_t copied = 0;
        while (copied < n && cursor.piece) {
            // Also steps over empty pieces. With n = 32 and pieces of 20 and 50 samples this
            // partition copies 20 and 12, and the cursor keeps the remaining 38 for the next.
            if (cursor.left <= 0) {
                cursor.piece = cursor.piece->next;
                if (cursor.piece) {
                    cursor.id = cursor.piece->id;
                    cursor.left = cursor.piece->count;
                }
                continue;
            }
            const int32_t k = cursor.left < n - copied ? cursor.left : n - copied;
            engine->runOp(mulc, k, setup->scale, CDCDAWEngine::offsetId(h->id, copied), cursor.id);
            cursor.id = CDCDAWEngine::offsetId(cursor.id, k);
            cursor.left -= k;
            copied += k;
        }
        if (copied < n)
            engine->runOp(fill0, n - copied, 0.0, CDCDAWEngine::offsetId(h->id, copied));
        // The zero half gives the 2n-point circular convolution room for a linear one.
        engine->runOp(fill0, n, 0.0, CDCDAWEngine::offsetId(h->id, n));
        setup->forward(h->id);
        // dc gathers bin 0 of each kernel spectrum, from which reset derives the steady output for
        // constant input.
        engine->runCore(CDCDAWCoreOp::add2i, 1, 0.0, dc, h->id);
        appendNode(spectra, h);
        appendNode(accumulators, takeNode());
    }
    engine->runCore(CDCDAWCoreOp::mulci, 1, 0.5, dc);
    // Spares, so that the blocks that complete allocate nothing: each
    // completion pools a node before it takes the next.
    CAudioConvNode* spare1 = takeNode();
    CAudioConvNode* spare2 = takeNode();
    // Both are taken before either is returned; pooling the first at once would make the second
    // take hand back the same node.
    poolNode(spare1);
    poolNode(spare2);
    resetPending = 1;

    // Without every kernel and buffer the partition would emit stale data.
    bool ok = opAcquire >= 0 && opMultiply >= 0 && opMultiplyAdd >= 0 && emitOp >= 0 && emitConstantOp >= 0 &&
              setup->opForward >= 0 && setup->opInverse >= 0 && setup->ipTable != -1 && setup->wTable != -1 &&
              previousInput != -1 && dc != -1 && resetInput != -1 && steady != -1;
    // The input and output nodes stand alone (no next).
    for (CAudioConvNode* chain : {pool, accumulators, spectra, inputNode, outputNode})
        for (CAudioConvNode* node = chain; node && ok; node = node->next)
            ok = node->id != -1;
    complete = ok ? 1 : 0;
}

void CAudioConvPartition::reset(int32_t inputId)
{
    if (!resetPending || !complete)
        return;
    // A constant block of 2n samples has only bin 0, worth 2n times the sample. steady is the
    // output for that input held for ever and needs resetInput computed first.
    engine->runCore(CDCDAWCoreOp::mulc, 1, 2.0 * n, resetInput, inputId);
    engine->runCore(CDCDAWCoreOp::mul2, 1, 0.0, steady, resetInput, dc);
    countdown = start;
    inputStep = n;
    firstPass = 1;
    if (aligned) {
        outputStep = n;
    } else {
        // Output blocks then end n/16 after input blocks, which keeps the inverse transform apart
        // from the forward one.
        outputStep = margin;
        engine->runCore(CDCDAWCoreOp::filld, 2 * n, 0.0, inputNode->id, inputId);
    }
    poolNode(spectrumNode);
    spectrumNode = nullptr;
    engine->runCore(CDCDAWCoreOp::filld, n, 0.0, previousInput, inputId);
    engine->runCore(CDCDAWCoreOp::filld, n, 0.0, outputNode->id, steady);
    for (CAudioConvNode* p = accumulators; p; p = p->next)
        p->binsWritten = 0;
    resetPending = 0;
}

void CAudioConvPartition::emitConstant(int32_t& outputId, int32_t k)
{
    engine->runOp(emitConstantOp, k, 0.0, outputId, steady);
}

void CAudioConvPartition::process(int32_t inputId, int32_t outputId, int32_t frames)
{
    if (!complete) {
        if (first)
            engine->runCore(CDCDAWCoreOp::fill0, frames, 0.0, outputId);
        return;
    }
    while (countdown > 0 && frames > 0) {
        const int32_t k = frames < countdown ? frames : countdown;
        emitConstant(outputId, k);
        inputId = CDCDAWEngine::offsetId(inputId, k);
        outputId = CDCDAWEngine::offsetId(outputId, k);
        frames -= k;
        countdown -= k;
    }
    while (frames > 0) {
        int32_t k = frames < inputStep ? frames : inputStep;
        if (outputStep < k)
            k = outputStep;
        const bool inputDone = k == inputStep;
        const bool outputDone = k == outputStep;

        const int32_t position = n - inputStep;
        engine->runOp(opAcquire, packFrames(k, x), 1.0, CDCDAWEngine::offsetId(inputNode->id, position),
                      CDCDAWEngine::offsetId(previousInput, position), inputId);
        engine->runOp(emitOp, k, 0.0, outputId, CDCDAWEngine::offsetId(outputNode->id, n - outputStep));

        if (spectrumNode) {
            progress += k;
            // Work starts after two margins and reaches n + 1 exactly when progress is n, so the
            // spectrum is used up before the input end pools it. With n = 64 and margin 4,
            // progress 36 gives 28 * 65 / 56 = 32 bins.
            int32_t t = (progress - 2 * margin) * (n + 1) / (n - 2 * margin);
            if (t < 0)
                t = 0;
            if (t > binsDone) {
                multiplyAccumulate(binsDone, t - binsDone);
                binsDone = t;
            }
        }

        // The input end is handled before the output end: when both fall together, the front
        // accumulator must receive this block before it is taken out below.
        if (inputDone) {
            poolNode(spectrumNode);
            spectrumNode = inputNode;
            inputNode = takeNode();
            setup->forward(spectrumNode->id);
            if (outputDone) {
                multiplyAccumulate(0, n + 1);
                poolNode(spectrumNode);
                spectrumNode = nullptr;
            } else {
                progress = 0;
                binsDone = 0;
            }
            inputStep = n;
        } else {
            inputStep -= k;
        }

        if (outputDone) {
            poolNode(outputNode);
            // Each remaining accumulator moves one block nearer to output; the fresh node at the
            // end keeps the chain's length at count.
            outputNode = accumulators;
            accumulators = accumulators->next;
            outputNode->next = nullptr;
            appendNode(accumulators, takeNode());
            // Zero means nothing was accumulated since the reset, so the node's contents are
            // stale.
            if (outputNode->binsWritten)
                setup->inverse(outputNode->id);
            else
                engine->runCore(CDCDAWCoreOp::filld, n, 0.0, outputNode->id, steady);
            outputStep = n;
        } else {
            outputStep -= k;
        }

        inputId = CDCDAWEngine::offsetId(inputId, k);
        outputId = CDCDAWEngine::offsetId(outputId, k);
        frames -= k;
    }
}

void CAudioConvPartition::multiplyAccumulate(int32_t a, int32_t b)
{
    if (b <= 0 || !spectrumNode)
        return;
    CAudioConvNode* h = spectra;
    for (CAudioConvNode* p = accumulators; p && h; p = p->next, h = h->next) {
        // Bins at or above binsWritten hold stale data, so the slice overwrites them; lower ones
        // already carry products of earlier blocks and are added to. This relies on slices coming
        // in order from bin 0.
        if (p->binsWritten < a + b) {
            engine->runOp(opMultiply, packFrames(b, x), double(a), p->id, spectrumNode->id, h->id);
            p->binsWritten = a + b;
        } else {
            engine->runOp(opMultiplyAdd, packFrames(b, x), double(a), p->id, spectrumNode->id, h->id);
        }
    }
    if (firstPass) {
        firstPass = 0;
        // The constant input before the reset still reaches the later outputs.
        const int32_t mul2addi = engine->coreOp(CDCDAWCoreOp::mul2addi);
        // Accumulator j lacks the kernel parts m > j, which belong to blocks before the reset:
        // with three partitions the first gets parts 1 and 2, the second part 2, the last none.
        // This must follow the first slice, which overwrites bin 0.
        int j = 0;
        for (CAudioConvNode* p = accumulators; p; p = p->next, ++j) {
            int m = 0;
            for (CAudioConvNode* hm = spectra; hm; hm = hm->next, ++m)
                if (m > j)
                    engine->runOp(mul2addi, 1, 0.0, p->id, resetInput, hm->id);
        }
    }
}

}  // namespace zem
