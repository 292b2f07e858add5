#pragma once
// A whole-sample delay of one channel: a ring of engine buffers written in
// chunks as long as the ring's room beyond the delay allows (at least 256
// samples, which the ring always has), with a raised-cosine cross-fade
// (`xfade`) when the delay changes on a running line.
//
// Growing the ring keeps every written sample at its distance from the write
// position: new blocks go in ahead of the write block (the older part of the
// write block moves with them), so a later, shorter delay still reads the
// right history. Owners that must not allocate while running size the ring
// at reset (minimum length) for the largest delay they can reach.
//
// Every fade of a line follows the same weight curve, so the first fade of a
// given length also writes the curve's two weights into a pair of tables
// (by the same recursion, so the weights are bit for bit the recursion's);
// later fades weight the two reads from the tables in one pass, which
// vectorises. A fade longer than kMaxCurveLength samples, or one without
// buffers for the tables, runs the recursion: a long fade is rare and its
// tables would be large.
//
// A steady read can also be handed out as the ring itself (writeShared): an
// id into the ring block with one more reference, no copy. A ring block that
// someone else still holds when the line writes into it again is copied
// first, so a holder never sees it change.
//
// A line nobody reads may also take its input by reference (hold): it keeps
// the input blocks instead of copying them, drops those that newer ones
// would overwrite anyway and writes the rest into the ring only when
// anything else touches the line, so that every other operation sees the
// ring as if each block had been written when it came.
//
// A reset takes every block of the ring it sizes and touches its memory,
// so the first laps after it take none: the blocks wait as spares until
// the ring first reads or writes them, and are filled then, as a block
// taken then would be. Blocks dropped by a reset or clear become spares.
// A reset also builds the fade weight tables, so that a fade takes no
// buffer.
//
// Threads: the thread that drives the graph. reset and setDelay may take
// engine buffers; write takes them only for ring blocks a later growth
// added, or to copy a block still held elsewhere.

#include "Core/CArray.h"

#include <cstdint>

namespace zem {

class CDCDAWEngine;

// An engine buffer owned through its handle; -1 for none.
struct CAudioBufferHandle {
    CDCDAWEngine* engine = nullptr;
    int32_t id = -1;
    void release();
    void take(int32_t bytes);
};

class CAudioDelayLine {
public:
    static constexpr int32_t kChunk = 256;
    // A buffer id's byte offset holds at most this many samples.
    static constexpr int32_t kMaxBlockSize = 65535;
    // The longest fade whose weights are kept in tables (two buffers of
    // this many doubles at most).
    static constexpr int32_t kMaxCurveLength = 8192;
    // The most input blocks hold keeps at once.
    static constexpr int kMaxHeld = 32;

    // blockSize is clamped to 1..kMaxBlockSize. With prefillFromFirst a
    // one-sample buffer holds the first sample written after a reset and new
    // ring blocks are filled with it, else with fillValue.
    CAudioDelayLine(CDCDAWEngine* engine, int32_t blockSize, int32_t crossfadeLength, double fillValue,
                    bool prefillFromFirst);
    ~CAudioDelayLine();
    CAudioDelayLine(const CAudioDelayLine&) = delete;
    CAudioDelayLine& operator=(const CAudioDelayLine&) = delete;

    // Drops the audio (the ring blocks become spares), applies a pending
    // delay at once, ends a fade, sizes the ring for max(minLength,
    // delay + 256) and takes its blocks and the fade's tables.
    void reset(int32_t minLength);
    // A fresh line takes the delay at once, and the blocks of its ring; a
    // running one fades towards it over crossfadeLength samples. During a fade the request becomes the
    // one pending delay (cancelled by asking for the fade's target).
    void setDelay(int32_t samples);
    // Writes `frames` samples of `in` and the delayed signal to `out`; in and
    // out may be the same id. A delay of 0 passes the input through.
    void write(int32_t in, int32_t out, int32_t frames);
    // As write, but the delayed signal is answered as an id into the ring
    // (or the input itself at delay 0) carrying one reference for the
    // caller. -1, with nothing written, while a fade runs, when the read
    // spans two ring blocks or when the write would reach it (more frames
    // than the ring's room beyond the delay): then write into a buffer.
    int32_t writeShared(int32_t in, int32_t frames);
    // Writes `frames` samples of `in` without reading the delayed signal
    // out: the ring stays exactly as write leaves it, so a later read is
    // what it would have been. Not while a fade runs (its weights advance
    // with the reads): false then, and nothing is written.
    bool advance(int32_t in, int32_t frames);
    // As advance, but by reference: the line keeps `in` (one reference)
    // and writes it when something else touches the line. Slices too short
    // for the held blocks to cover the ring are written at once. False
    // during a fade, and nothing is held.
    bool hold(int32_t in, int32_t frames);
    // Drops the audio (the ring blocks become spares) and starts over at
    // the write position 0, keeping the ring's size; a fade ends (a pending
    // delay applies).
    void clear();

    // The frames held by reference, not yet in the ring; the write position
    // is where they start.
    int32_t getHeldFrames() const { return heldTotal; }
    int32_t getDelay() const { return delay; }
    int32_t getOldDelay() const { return oldDelay; }
    int32_t getPendingDelay() const { return pendingDelay; }
    bool isCrossfading() const { return crossfading != 0; }
    bool isFresh() const { return fresh != 0; }
    bool prefillsFromFirst() const { return prefillFromFirst != 0; }
    int32_t getBlockSize() const { return blockSize; }
    int32_t getBlockCount() const { return blockIds.getCount(); }
    int32_t getRingLength() const { return ringLength; }
    int32_t getMinLength() const { return minLength; }
    int32_t getWriteBlock() const { return writeBlock; }
    int32_t getWriteOffset() const { return writeOffset; }
    int32_t getBlockId(int i) const { return blockIds[i]; }
    // Blocks taken for the ring, not yet in it.
    int32_t getSpareCount() const { return spareIds.getCount(); }
    int32_t getFirstSampleId() const { return firstSample.id; }
    void setCrossfadeLength(int32_t samples) { crossfadeLength = samples > 0 ? samples : 1; }
    int32_t getCrossfadeLength() const { return crossfadeLength; }
    // The fade length the weight tables hold; 0 without tables.
    int32_t getCurveLength() const { return curveLength; }

private:
    int32_t blocksFor(int32_t d) const;
    // Where a fresh line's writes start in block 0 until its first write,
    // which moves them (placeFirstWrite).
    int32_t startOffset() const;
    void placeFirstWrite(int32_t frames);
    void resize(int32_t n);
    // The ring's blocks become spares.
    void spareBlocks();
    // Spares for every empty ring entry, their memory touched; no more.
    void takeSpares();
    void startFade();
    void buildCurve();
    // A spare, or a new engine buffer of a block; its content is left.
    int32_t takeBlock();
    int32_t newBlock();
    // The write block, copied first when another holder still has it.
    int32_t ownWriteBlock();
    // The id of ring position r (allocating and filling its block when
    // needed) and the frames left in that block from r.
    int32_t readId(int32_t r, int32_t& left);
    // write, or with out -1 (never during a fade) the ring's part alone.
    void writeChunks(int32_t in, int32_t out, int32_t frames);
    // Writes the held blocks into the ring, oldest first.
    void catchUp();
    void dropHeld();
    void popHeld();
    // Moves the write position without writing: for held frames that newer
    // ones overwrite.
    void skip(int32_t frames);

    CDCDAWEngine* engine;
    int32_t blockSize;
    int32_t crossfadeLength;
    double fillValue;
    CAudioBufferHandle firstSample;
    uint8_t prefillFromFirst;
    int32_t ringLength = 0;
    int32_t minLength = 0;
    int32_t delay = 0;
    int32_t oldDelay = 0;
    int32_t pendingDelay = -1;
    uint8_t crossfading = 0;
    CAudioBufferHandle fadeState;
    CAudioBufferHandle curveNew;  // 0.5 - s: the weight of the new delay's read
    CAudioBufferHandle curveOld;  // 0.5 + s: the weight of the old delay's read
    int32_t curveLength = 0;
    uint8_t fadeFromCurve = 0;  // the running fade reads the tables
    // The engine's entry of the fused weighing; -1 (a full table): mul2 and
    // mul2addi.
    int32_t weighTwoOp = -1;
    int32_t fadeRemaining = 0;
    uint8_t fresh = 1;
    CArray<int32_t, 8> blockIds;
    CArray<int32_t, 8> spareIds;
    int32_t writeBlock = 0;
    int32_t writeOffset = 0;
    // The held blocks, a ring of kMaxHeld entries from heldFirst.
    int32_t heldIds[kMaxHeld];
    int32_t heldLengths[kMaxHeld];
    int32_t heldFirst = 0;
    int32_t heldCount = 0;
    int32_t heldTotal = 0;
};

}  // namespace zem
