#pragma once
// The records the DSP engine hands to its kernels and keeps in its pools:
// tasks, kernel-table entries, registration rows, buffer slots, wait nodes
// and filter kinds. Plain data; the engine (CDCDAWEngine.h) owns them all.

#include <cstdint>

namespace zem {

struct CDCDAWTask;
struct CDCDAWBufferSlot;

// A kernel works only on the task's frames, constant and data pointers
// 0 to argc-1. It never allocates, locks or calls out.
using CDCDAWKernel = void (*)(CDCDAWTask* task);

constexpr int kDCDAWMaxArgs = 5;
// Every kernel identifier is this prefix and an operation name.
constexpr const char* kDCDAWPrefix = "zentrel.dcdaw.";

// One unit of work: a kernel, a frame count, a constant and its buffers.
struct CDCDAWTask {
    const struct CDCDAWOp* op;
    // Samples to process; the convolution kernels pack a count into the low
    // 24 bits and a size exponent into the top 8.
    int32_t frames;
    double constant;
    int32_t ids[kDCDAWMaxArgs];  // valid where argMask has the bit
    double* data[kDCDAWMaxArgs];
    CDCDAWBufferSlot* slots[kDCDAWMaxArgs];  // filled by the scheduler
    int32_t cost;
    // Bit i: argument i holds a buffer (and a reference to it). A task whose
    // kernel's arguments are not all held is skipped instead of run.
    int32_t argMask;
    CDCDAWTask* next;
};

// One entry of the kernel table.
struct CDCDAWOp {
    char identifier[65];  // cut to 64 characters
    CDCDAWKernel kernel;
    int32_t argc;         // 0..5 buffer arguments
    int32_t writeMask;    // bit i: argument i is written
    int32_t chainNext;    // next entry of the same hash chain, -1 at the end
    int32_t fixedCost;    // load units per task
    int32_t perSampleCost;
};

// A row of a registration table: an operation name (without the prefix) and
// what registerOp takes with it.
struct CDCDAWOpDesc {
    const char* name;
    CDCDAWKernel kernel;
    int32_t argc;
    int32_t writeMask;
    int32_t fixedCost;
    int32_t perSampleCost;
};

struct CDCDAWWaitNode {
    union {
        CDCDAWTask* task;  // the parked task (wait lists)
        int32_t slot;      // the slot to release (deferred-release list)
    };
    CDCDAWWaitNode* next;
    int32_t writes;  // 1 when the parked task writes this buffer
};

// Flag bits of a buffer slot.
constexpr int32_t kSlotThreadMask = 7;
constexpr int32_t kSlotWriting = 8;
constexpr int32_t kSlotReading = 16;
constexpr int32_t kSlotSignal = 32;
constexpr int32_t kSlotReaderStep = 256;

struct CDCDAWBufferSlot {
    uint8_t* data;         // C heap; null until first used
    int32_t capacity;      // bytes; never shrinks
    // In use: the reference count. Free: the next free slot, -1 at the end.
    int32_t refCount;
    int32_t flags;
    CDCDAWWaitNode* waitHead;
    CDCDAWWaitNode* waitTail;
    // Set to 1 when a task using the buffer finishes while kSlotSignal is set.
    uint8_t* signalA;
    uint8_t* signalB;
};

// One family of the filter-kind table: kernel indices and state size.
struct CDCDAWFilterKind {
    int32_t init;
    int32_t update;
    int32_t process;
    int32_t gainProcess;
    int32_t stateBytes;
};

#if defined(__i386__)
// The records' 32-bit layouts.
static_assert(sizeof(CDCDAWOp) == 92, "kernel-table entry");
static_assert(sizeof(CDCDAWWaitNode) == 12, "wait node");
static_assert(sizeof(CDCDAWBufferSlot) == 32, "buffer slot");
static_assert(sizeof(CDCDAWFilterKind) == 20, "filter kind");
#endif

}  // namespace zem
