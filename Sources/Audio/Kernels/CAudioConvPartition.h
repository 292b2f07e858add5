#pragma once
// One size class of a partitioned convolution: `count` partitions of N
// samples of the kernel, convolved with the input stream by uniformly
// partitioned overlap-save FFT convolution with a chain of frequency-domain
// output accumulators. Latency N (aligned mode).
//
// Threads: init and teardown on the thread that builds the filter; reset and
// process on the audio thread through the engine's tasks. After init nothing
// allocates (spare nodes are made in init). In the spread mode init and
// teardown take the process-wide phase lock.

#include <cstdint>

namespace zem {

class CDCDAWEngine;
class CDCDAWRdftSetup;
struct CDCDAWOpDesc;

// The kernel to convolve with: pieces of engine buffers in order.
struct CAudioConvKernelPiece {
    CDCDAWEngine* engine;
    int32_t id;     // the first sample
    int32_t count;  // samples
    CAudioConvKernelPiece* next;
};

struct CAudioConvKernel {
    int32_t total;  // samples in all pieces
    CAudioConvKernelPiece* first;
};

// Walks the kernel while partitions take their samples.
struct CAudioConvCursor {
    CAudioConvKernelPiece* piece;
    int32_t id;    // advances 8 bytes per sample taken
    int32_t left;  // samples left in the piece
};

// A 2N-double engine buffer in a chain (accumulators, spectra, pool).
struct CAudioConvNode {
    CAudioConvNode* next;
    // In an accumulator: the highest bin plus one written by an overwrite
    // since it came into the chain; 0 when nothing was.
    int32_t binsWritten;
    CDCDAWEngine* engine;
    int32_t id;
};

class CAudioConvPartition {
public:
    CAudioConvPartition() = default;
    // Releases nodes, buffers and setup; gives back the phase slot.
    ~CAudioConvPartition();
    CAudioConvPartition(const CAudioConvPartition&) = delete;
    CAudioConvPartition& operator=(const CAudioConvPartition&) = delete;

    static void* operator new(size_t size);
    static void operator delete(void* p);

    // Partitions of N = 2^x samples from the cursor (which it advances);
    // `startOffset` is this class's kernel position (spread mode phases).
    void init(CDCDAWEngine* engine, int32_t x, int32_t count, int32_t startOffset, bool first, bool aligned,
              CAudioConvCursor& cursor);
    // Does nothing unless a reset is pending: the partition then starts as if
    // the input had been input[0] for ever.
    void reset(int32_t inputId);
    // Consumes n input samples and writes (first partition) or adds n output
    // samples.
    void process(int32_t inputId, int32_t outputId, int32_t n);
    // One slice of the spectral work: bins a .. a + b - 1.
    void multiplyAccumulate(int32_t a, int32_t b);
    // Set by init and by a flush of the owner.
    void requestReset() { resetPending = 1; }

    int32_t getExponent() const { return x; }
    int32_t getSize() const { return n; }
    int32_t getCount() const { return count; }
    int32_t getPhaseSlot() const { return phaseSlot; }
    int32_t getStart() const { return start; }
    // False when a kernel could not be registered or a buffer not acquired:
    // the partition then adds nothing (the first one writes silence).
    bool isComplete() const { return complete != 0; }

    // The convolution kernels (registered by init).
    static const CDCDAWOpDesc kOps[3];
    // Phase values of the eight slots, in units of N/8.
    static const int32_t kPhases[8];
    // Use counts of the phase slots per exponent (0..13), under the lock.
    static int32_t phaseUse(int32_t exponent, int slot);

private:
    CAudioConvNode* takeNode();
    void poolNode(CAudioConvNode* node);
    static void appendNode(CAudioConvNode*& head, CAudioConvNode* node);
    static void deleteChain(CAudioConvNode*& head);
    void emitConstant(int32_t& outputId, int32_t k);

    // Fields, in this order.
    int32_t resetPending = 0;
    CDCDAWEngine* engine = nullptr;
    int32_t aligned = 1;
    int32_t emitOp = -1;
    int32_t emitConstantOp = -1;
    int32_t x = 0;
    int32_t n = 0;
    int32_t count = 0;
    uint8_t first = 0;
    int32_t phaseSlot = -1;
    int32_t eighth = 0;
    int32_t phaseOffset = 0;
    int32_t margin = 0;
    int32_t binCount = 0;
    int32_t opAcquire = -1;
    int32_t opMultiply = -1;
    int32_t opMultiplyAdd = -1;
    CDCDAWRdftSetup* setup = nullptr;
    int32_t resetInput = -1;
    int32_t steady = -1;
    int32_t dc = -1;
    int32_t previousInput = -1;
    CAudioConvNode* inputNode = nullptr;
    CAudioConvNode* spectrumNode = nullptr;
    CAudioConvNode* outputNode = nullptr;
    int32_t start = 0;
    int32_t countdown = 0;
    int32_t outputStep = 0;
    int32_t inputStep = 0;
    int32_t length = 0;
    int32_t progress = 0;
    int32_t binsDone = 0;
    uint8_t firstPass = 0;
    CAudioConvNode* accumulators = nullptr;
    CAudioConvNode* spectra = nullptr;
    CAudioConvNode* pool = nullptr;
    uint8_t complete = 0;
};

}  // namespace zem
