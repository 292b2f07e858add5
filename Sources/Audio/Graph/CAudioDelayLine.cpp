#include "Audio/Graph/CAudioDelayLine.h"

#include "Audio/Kernels/CDCDAWEngine.h"

namespace zem {

namespace {

// a0 = a1 * a2 + a3 * a4: a fade's two weighed reads in one pass, summed in
// the order mul2 then mul2addi sum them, so the samples are the same.
void weighTwo(CDCDAWTask* t)
{
    double* out = t->data[0];
    const double *w0 = t->data[1], *x0 = t->data[2], *w1 = t->data[3], *x1 = t->data[4];
    for (int i = 0, n = t->frames; i < n; ++i)
        out[i] = w0[i] * x0[i] + w1[i] * x1[i];
}

const CDCDAWOpDesc kWeighTwoOp = {"mul2add2", weighTwo, 5, 1, 200, 8};

}  // namespace

void CAudioBufferHandle::release()
{
    if (id != -1)
        engine->releaseBuffer(id);
    id = -1;
}

void CAudioBufferHandle::take(int32_t bytes)
{
    release();
    id = engine->acquireBuffer(bytes);
}

CAudioDelayLine::CAudioDelayLine(CDCDAWEngine* engine, int32_t blockSize, int32_t crossfadeLength,
                                 double fillValue, bool prefillFromFirst)
    : engine(engine),
      blockSize(blockSize < 1 ? 1 : blockSize > kMaxBlockSize ? kMaxBlockSize : blockSize),
      crossfadeLength(crossfadeLength > 0 ? crossfadeLength : 1),
      fillValue(fillValue),
      prefillFromFirst(prefillFromFirst ? 1 : 0)
{
    firstSample.engine = engine;
    fadeState.engine = engine;
    curveNew.engine = engine;
    curveOld.engine = engine;
    weighTwoOp = engine->registerOp(kWeighTwoOp);
    if (prefillFromFirst) {
        firstSample.take(8);
        engine->runCore(CDCDAWCoreOp::fillc, 1, fillValue, firstSample.id);
    }
}

CAudioDelayLine::~CAudioDelayLine()
{
    dropHeld();
    spareBlocks();
    for (int i = 0; i < spareIds.getCount(); ++i)
        engine->releaseBuffer(spareIds[i]);
    fadeState.release();
    curveNew.release();
    curveOld.release();
    firstSample.release();
}

int32_t CAudioDelayLine::blocksFor(int32_t d) const
{
    const int32_t need = minLength > d + kChunk ? minLength : d + kChunk;
    return need / blockSize + 1;
}

void CAudioDelayLine::spareBlocks()
{
    for (int i = 0; i < blockIds.getCount(); ++i) {
        if (blockIds[i] != -1)
            spareIds.append(blockIds[i]);
        blockIds[i] = -1;
    }
}

// Touched here, so that the pages are the process's before the first lap
// needs them; newBlock fills a spare again when the ring takes it.
void CAudioDelayLine::takeSpares()
{
    int32_t empty = 0;
    for (int i = 0; i < blockIds.getCount(); ++i)
        empty += blockIds[i] == -1;
    while (spareIds.getCount() > empty) {
        engine->releaseBuffer(spareIds[spareIds.getCount() - 1]);
        spareIds.setCount(spareIds.getCount() - 1);
    }
    while (spareIds.getCount() < empty) {
        const int32_t id = engine->acquireBuffer(blockSize * 8);
        if (id == -1)
            break;
        engine->runCore(CDCDAWCoreOp::fillc, blockSize, fillValue, id);
        spareIds.append(id);
    }
}

// Growing inserts the new blocks right after the write block: walking back
// from the write position, every block keeps its distance. The part of the
// write block ahead of the write offset is one lap old; it moves to the last
// inserted block, at the same offsets, so it keeps its distance as well.
// Shrinking keeps the write block and the newest blocks behind it.
void CAudioDelayLine::resize(int32_t n)
{
    const int32_t count = blockIds.getCount();
    if (n == count)
        return;
    if (count == 0) {
        blockIds.setCount(n);
        for (int i = 0; i < n; ++i)
            blockIds[i] = -1;
        writeBlock = 0;
    } else if (n > count) {
        const int32_t added = n - count;
        blockIds.setCount(n);
        for (int i = count - 1; i > writeBlock; --i)
            blockIds[i + added] = blockIds[i];
        for (int i = writeBlock + 1; i <= writeBlock + added; ++i)
            blockIds[i] = -1;
        const int32_t current = blockIds[writeBlock];
        if (current != -1 && writeOffset < blockSize) {
            const int32_t moved = takeBlock();
            if (moved != -1) {
                if (writeOffset > 0)
                    engine->runCore(CDCDAWCoreOp::copy, writeOffset, 0.0, moved, current);
                engine->runCore(CDCDAWCoreOp::copy, blockSize - writeOffset, 0.0,
                                CDCDAWEngine::offsetId(moved, writeOffset),
                                CDCDAWEngine::offsetId(current, writeOffset));
            }
            blockIds[writeBlock + added] = moved;
        }
    } else {
        // Keep blocks writeBlock-(n-1) .. writeBlock, oldest first.
        CArray<int32_t, 8> list;
        list.setCount(n);
        for (int i = 0; i < n; ++i)
            list[i] = blockIds[(writeBlock - (n - 1) + i + count * 2) % count];
        for (int i = 1; i <= count - n; ++i)
            engine->releaseBuffer(blockIds[(writeBlock + i) % count]);
        blockIds.setCount(n);
        for (int i = 0; i < n; ++i)
            blockIds[i] = list[i];
        writeBlock = n - 1;
    }
    ringLength = n * blockSize;
}

void CAudioDelayLine::reset(int32_t minimum)
{
    dropHeld();
    minLength = minimum;
    spareBlocks();
    fresh = 1;
    writeBlock = 0;
    if (crossfading) {
        if (pendingDelay != -1)
            delay = pendingDelay;
        pendingDelay = -1;
        crossfading = 0;
    }
    resize(blocksFor(delay));
    writeOffset = startOffset();
    takeSpares();
    if (curveLength != crossfadeLength)
        buildCurve();
    if (fadeState.id == -1)
        fadeState.take(24);
}

// Slices come block-aligned: starting the writes `delay` past a block edge
// puts the delayed reads on block edges, so a steady read seldom spans two
// ring blocks (a span costs a copy; a write across an edge only a second
// call). Only the ring's layout moves, never a distance.
int32_t CAudioDelayLine::startOffset() const { return delay % blockSize; }

// A fresh line holds nothing but fill, so its first write may go anywhere:
// it ends where the reads of the slices after it start on block edges. The
// first write is often shorter than the slices (the host wrapper's
// one-frame preparation pass), which would otherwise shift every later
// read off the edges.
void CAudioDelayLine::placeFirstWrite(int32_t frames)
{
    if (!fresh || frames <= 0)
        return;
    const int32_t offset = int32_t((int64_t(delay) - frames) % blockSize);
    writeBlock = 0;
    writeOffset = offset < 0 ? offset + blockSize : offset;
}

void CAudioDelayLine::clear()
{
    dropHeld();
    spareBlocks();
    fresh = 1;
    writeBlock = 0;
    if (crossfading) {
        if (pendingDelay != -1) {
            delay = pendingDelay;
            if (blocksFor(delay) > blockIds.getCount())
                resize(blocksFor(delay));
        }
        pendingDelay = -1;
        crossfading = 0;
    }
    writeOffset = startOffset();
}

// The recursion's weights over a whole fade: with a source of ones and one
// of zeros, xfade's (0.5 - s) * a + (0.5 + s) * b yields exactly one weight.
void CAudioDelayLine::buildCurve()
{
    curveLength = 0;
    curveNew.release();
    curveOld.release();
    if (crossfadeLength > kMaxCurveLength)
        return;
    const int32_t bytes = crossfadeLength * 8;
    curveNew.take(bytes);
    curveOld.take(bytes);
    CAudioBufferHandle ones;
    ones.engine = engine;
    ones.take(bytes);
    if (curveNew.id != -1 && curveOld.id != -1 && ones.id != -1) {
        engine->runCore(CDCDAWCoreOp::fillc, crossfadeLength, 1.0, ones.id);
        engine->runCore(CDCDAWCoreOp::fill0, crossfadeLength, 0.0, curveOld.id);
        if (fadeState.id == -1)
            fadeState.take(24);
        engine->runCore(CDCDAWCoreOp::xfadei, crossfadeLength, 0.0, fadeState.id);
        engine->runCore(CDCDAWCoreOp::xfade, crossfadeLength, 0.0, curveNew.id, fadeState.id, ones.id, curveOld.id);
        engine->runCore(CDCDAWCoreOp::xfadei, crossfadeLength, 0.0, fadeState.id);
        engine->runCore(CDCDAWCoreOp::xfade, crossfadeLength, 0.0, curveOld.id, fadeState.id, curveOld.id, ones.id);
        curveLength = crossfadeLength;
    } else {
        curveNew.release();
        curveOld.release();
    }
    ones.release();
}

void CAudioDelayLine::startFade()
{
    if (blocksFor(delay) > blockIds.getCount())
        resize(blocksFor(delay));
    fadeRemaining = crossfadeLength;
    if (curveLength != crossfadeLength)
        buildCurve();
    fadeFromCurve = curveLength == crossfadeLength ? 1 : 0;
    if (fadeFromCurve)
        return;
    if (fadeState.id == -1)
        fadeState.take(24);
    engine->runCore(CDCDAWCoreOp::xfadei, crossfadeLength, 0.0, fadeState.id);
}

void CAudioDelayLine::setDelay(int32_t d)
{
    catchUp();
    if (d < 0)
        d = 0;
    if (crossfading) {
        pendingDelay = d == delay ? -1 : d;
        return;
    }
    if (d == delay)
        return;
    if (fresh) {
        delay = d;
        resize(blocksFor(d));
        writeBlock = 0;
        writeOffset = startOffset();
        takeSpares();
        return;
    }
    crossfading = 1;
    oldDelay = delay;
    pendingDelay = -1;
    delay = d;
    startFade();
}

int32_t CAudioDelayLine::ownWriteBlock()
{
    int32_t& id = blockIds[writeBlock];
    if (id == -1) {
        id = newBlock();
    } else if (engine->refCount(id) > 1) {
        // Handed out by writeShared and still held: the holder keeps the old
        // samples, the ring goes on in a copy.
        const int32_t copy = takeBlock();
        if (copy != -1) {
            engine->runCore(CDCDAWCoreOp::copy, blockSize, 0.0, copy, id);
            engine->releaseBuffer(id);
            id = copy;
        }
    }
    return id;
}

// A ring block filled with what the line reads before its first sample.
int32_t CAudioDelayLine::takeBlock()
{
    const int32_t spares = spareIds.getCount();
    if (spares == 0)
        return engine->acquireBuffer(blockSize * 8);
    const int32_t id = spareIds[spares - 1];
    spareIds.setCount(spares - 1);
    return id;
}

int32_t CAudioDelayLine::newBlock()
{
    const int32_t id = takeBlock();
    if (prefillFromFirst)
        engine->runCore(CDCDAWCoreOp::filld, blockSize, 0.0, id, firstSample.id);
    else
        engine->runCore(CDCDAWCoreOp::fillc, blockSize, fillValue, id);
    return id;
}

int32_t CAudioDelayLine::readId(int32_t r, int32_t& left)
{
    const int32_t count = blockIds.getCount();
    // r lies within two laps of the ring: one subtraction wraps it, without
    // a second division.
    int32_t block = r / blockSize;
    const int32_t offset = r - block * blockSize;
    if (block >= count)
        block = block - count < count ? block - count : block % count;
    if (blockIds[block] == -1)
        blockIds[block] = newBlock();
    left = blockSize - offset;
    return CDCDAWEngine::offsetId(blockIds[block], offset);
}

void CAudioDelayLine::write(int32_t in, int32_t out, int32_t frames)
{
    catchUp();
    placeFirstWrite(frames);
    writeChunks(in, out, frames);
}

int32_t CAudioDelayLine::writeShared(int32_t in, int32_t frames)
{
    if (crossfading || frames <= 0)
        return -1;
    catchUp();
    if (blockIds.getCount() == 0)
        resize(blocksFor(delay));
    if (delay == 0) {
        writeChunks(in, -1, frames);
        engine->addBufferRef(in);
        return in;
    }
    if (frames > ringLength - delay)
        return -1;
    placeFirstWrite(frames);
    int32_t left = 0;
    const int32_t position = ringLength + writeBlock * blockSize + writeOffset;
    readId(position - delay, left);
    if (left < frames)
        return -1;
    // The write ends before the read starts: the read sees the same samples
    // the interleaved chunks of write would have copied out. Taken after
    // the write, which may have moved the block to a copy of its own.
    writeChunks(in, -1, frames);
    const int32_t read = readId(position - delay, left);
    engine->addBufferRef(read);
    return read;
}

bool CAudioDelayLine::advance(int32_t in, int32_t frames)
{
    if (crossfading)
        return false;
    catchUp();
    placeFirstWrite(frames);
    writeChunks(in, -1, frames);
    return true;
}

bool CAudioDelayLine::hold(int32_t in, int32_t frames)
{
    if (crossfading)
        return false;
    if (frames <= 0)
        return true;
    if (blockIds.getCount() == 0)
        resize(blocksFor(delay));
    placeFirstWrite(frames);
    if (int64_t(frames) * (kMaxHeld - 1) < ringLength) {
        // Too short to ever cover the ring within the list: copied.
        catchUp();
        writeChunks(in, -1, frames);
        return true;
    }
    // Every block exists before anything is held, so that the first read
    // after a long hold takes no buffer the warm-up did not.
    for (int i = 0; i < blockIds.getCount(); ++i)
        if (blockIds[i] == -1)
            blockIds[i] = newBlock();
    fresh = 0;
    if (heldCount == kMaxHeld)
        popHeld();
    engine->addBufferRef(in);
    const int slot = (heldFirst + heldCount) % kMaxHeld;
    heldIds[slot] = in;
    heldLengths[slot] = frames;
    ++heldCount;
    heldTotal += frames;
    // The oldest block is dropped unwritten once the newer ones fill the
    // whole ring: every sample of it would be overwritten.
    while (heldCount > 1 && heldTotal - heldLengths[heldFirst] >= ringLength) {
        skip(heldLengths[heldFirst]);
        heldTotal -= heldLengths[heldFirst];
        engine->releaseBuffer(heldIds[heldFirst]);
        heldFirst = (heldFirst + 1) % kMaxHeld;
        --heldCount;
    }
    return true;
}

// Writes the oldest held block into the ring.
void CAudioDelayLine::popHeld()
{
    const int32_t id = heldIds[heldFirst];
    const int32_t frames = heldLengths[heldFirst];
    heldFirst = (heldFirst + 1) % kMaxHeld;
    --heldCount;
    heldTotal -= frames;
    writeChunks(id, -1, frames);
    engine->releaseBuffer(id);
}

void CAudioDelayLine::catchUp()
{
    while (heldCount > 0)
        popHeld();
}

void CAudioDelayLine::dropHeld()
{
    while (heldCount > 0) {
        engine->releaseBuffer(heldIds[heldFirst]);
        heldFirst = (heldFirst + 1) % kMaxHeld;
        --heldCount;
    }
    heldFirst = 0;
    heldTotal = 0;
}

void CAudioDelayLine::skip(int32_t frames)
{
    const int32_t position = int32_t((int64_t(writeBlock) * blockSize + writeOffset + frames) % ringLength);
    writeBlock = position / blockSize;
    writeOffset = position - writeBlock * blockSize;
}

void CAudioDelayLine::writeChunks(int32_t in, int32_t out, int32_t frames)
{
    if (blockIds.getCount() == 0)
        resize(blocksFor(delay));
    int32_t done = 0;
    while (done < frames) {
        fresh = 0;
        int32_t chunk = frames - done;
        // A chunk is written before it is read, so it may be as long as the
        // ring's room beyond the longest delay read (kChunk at least, which
        // the ring always has): fewer, longer copies, the same samples.
        const int32_t longest = crossfading && oldDelay > delay ? oldDelay : delay;
        const int32_t room = ringLength - longest > kChunk ? ringLength - longest : kChunk;
        if (chunk > room)
            chunk = room;
        if (chunk > blockSize - writeOffset)
            chunk = blockSize - writeOffset;
        const int32_t position = ringLength + writeBlock * blockSize + writeOffset;
        // Taken before the reads, which may be of the same block: before the
        // first lap ends a long delay reads the part of it ahead of the
        // write position, so a new one is filled, and a held one copied.
        const int32_t target = CDCDAWEngine::offsetId(ownWriteBlock(), writeOffset);
        int32_t left = 0;
        // Unread ring blocks are filled when first read, with what they
        // would have held: skipping the read leaves them for later.
        const int32_t readNew = out == -1 ? -1 : readId(position - delay, left);
        if (out != -1 && chunk > left)
            chunk = left;
        int32_t readOld = -1;
        if (crossfading) {
            readOld = readId(position - oldDelay, left);
            if (chunk > left)
                chunk = left;
            if (chunk > fadeRemaining)
                chunk = fadeRemaining;
        }
        engine->runCore(CDCDAWCoreOp::copy, chunk, 0.0, target, CDCDAWEngine::offsetId(in, done));
        const int32_t dest = out == -1 ? -1 : CDCDAWEngine::offsetId(out, done);
        if (out == -1) {
            // The ring alone.
        } else if (!crossfading) {
            engine->runCore(CDCDAWCoreOp::copy, chunk, 0.0, dest, readNew);
        } else {
            if (fadeFromCurve) {
                // dest = (0.5 - s) * new + (0.5 + s) * old, as the recursion's kernel sums it.
                const int32_t at = curveLength - fadeRemaining;
                const int32_t weightNew = CDCDAWEngine::offsetId(curveNew.id, at);
                const int32_t weightOld = CDCDAWEngine::offsetId(curveOld.id, at);
                if (weighTwoOp != -1) {
                    engine->runOp(weighTwoOp, chunk, 0.0, dest, weightNew, readNew, weightOld, readOld);
                } else {
                    engine->runCore(CDCDAWCoreOp::mul2, chunk, 0.0, dest, weightNew, readNew);
                    engine->runCore(CDCDAWCoreOp::mul2addi, chunk, 0.0, dest, weightOld, readOld);
                }
            } else {
                engine->runCore(CDCDAWCoreOp::xfade, chunk, 0.0, dest, fadeState.id, readNew, readOld);
            }
            if (fadeRemaining == chunk) {
                if (pendingDelay == -1) {
                    crossfading = 0;
                } else {
                    oldDelay = delay;
                    delay = pendingDelay;
                    pendingDelay = -1;
                    startFade();
                }
            } else {
                fadeRemaining -= chunk;
            }
        }
        writeOffset += chunk;
        if (writeOffset == blockSize) {
            writeOffset = 0;
            writeBlock = writeBlock + 1 == blockIds.getCount() ? 0 : writeBlock + 1;
        }
        done += chunk;
    }
}

}  // namespace zem
