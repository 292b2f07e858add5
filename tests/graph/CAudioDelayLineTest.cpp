#include "Audio/Graph/CAudioDelayLine.h"
#include "Audio/Graph/CAudioInputDelay.h"
#include "Audio/Graph/CAudioBlockQueue.h"

#include "DelayLineTestSupport.h"
#include "GraphFixture.h"

#include <cmath>

using namespace zem;
using namespace zemtest;

namespace {

// What a delay line should output: a history of every input, the delay and
// a fade towards a new delay with raised-cosine weights, one pending
// request during a fade. Samples before the first input read `fill`.
struct DelayModel {
    std::vector<double> history;
    double fill = 0.0;
    DelayRequestModel requests;
    int fadeLength = 0, fadePos = -1;

    void setDelay(int d)
    {
        if (requests.request(d, fadePos >= 0))
            fadePos = 0;
    }
    double at(long n) const { return n < 0 ? fill : history[size_t(n)]; }
    double step(double in)
    {
        requests.fresh = false;
        history.push_back(in);
        const long n = long(history.size()) - 1;
        if (fadePos < 0)
            return at(n - requests.delay);
        const double w = 0.5 - 0.5 * std::cos(3.14159265358979323846 * fadePos / fadeLength);
        const double out = (1.0 - w) * at(n - requests.oldDelay) + w * at(n - requests.delay);
        if (++fadePos == fadeLength)
            fadePos = requests.nextFade() ? 0 : -1;
        return out;
    }
};

double signal(long n) { return std::sin(0.37 * double(n)) + 0.01 * double(n % 17); }

}  // namespace

class DelayLine : public GraphFixture {
protected:
    // Writes `frames` samples of the test signal through the line in slices
    // of `slice`, in place, comparing with the model sample by sample.
    void run(CAudioDelayLine& line, DelayModel& model, int frames, int slice, double tolerance = 1e-9)
    {
        for (int done = 0; done < frames;) {
            const int n = std::min(slice, frames - done);
            std::vector<double> in(static_cast<size_t>(n));
            for (int i = 0; i < n; ++i)
                in[size_t(i)] = signal(long(model.history.size()) + i);
            const std::vector<double> out = writeInPlace(engine, line, in);
            ASSERT_EQ(out.size(), in.size()) << "no buffer for the slice";
            for (int i = 0; i < n; ++i) {
                const double expected = model.step(in[size_t(i)]);
                ASSERT_NEAR(out[size_t(i)], expected, tolerance) << "sample " << model.history.size() - 1;
            }
            done += n;
        }
    }
};

TEST_F(DelayLine, ZeroDelayPassesTheInputThroughBitForBit)
{
    CAudioDelayLine line(engine, 1024, 512, 0.0, false);
    line.reset(0);
    DelayModel model;
    run(line, model, 3000, 300, 0.0);
}

TEST_F(DelayLine, FixedDelaysAcrossBlockEdgesAndSliceSizes)
{
    const struct {
        int blockSize, delay, slice;
    } cases[] = {{1024, 1, 512}, {64, 100, 7}, {2100, 5000, 512}, {100, 99, 1}, {256, 256, 300}, {1, 3, 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.delay);
        CAudioDelayLine line(engine, c.blockSize, 512, 0.0, false);
        line.reset(0);
        line.setDelay(c.delay);
        EXPECT_FALSE(line.isCrossfading());  // fresh: at once
        EXPECT_EQ(line.getBlockCount(), std::max(0, c.delay + 256) / line.getBlockSize() + 1);
        DelayModel model;
        model.setDelay(c.delay);
        run(line, model, 6000, c.slice, 0.0);
    }
}

TEST_F(DelayLine, RingGeometryFollowsTheMinimumLength)
{
    CAudioDelayLine line(engine, 1000, 512, 0.0, false);
    line.reset(5000);
    EXPECT_EQ(line.getBlockCount(), 6);
    line.setDelay(4800);  // still within the minimum
    EXPECT_EQ(line.getBlockCount(), 6);
    line.setDelay(4900);
    EXPECT_EQ(line.getBlockCount(), 6);
    line.setDelay(5000);
    EXPECT_EQ(line.getBlockCount(), 6);  // 5256 / 1000 + 1
    line.setDelay(5800);
    EXPECT_EQ(line.getBlockCount(), 7);
    EXPECT_EQ(line.getRingLength(), 7000);
}

// A reset takes every block of the ring it sizes, and so does a fresh
// line's delay; they wait as spares. The first laps, a fade and a reset
// after them take no further engine buffer (the slices' own aside), and
// the line reads as the model.
TEST_F(DelayLine, ResetTakesTheRingsBlocksAhead)
{
    CAudioDelayLine line(engine, 256, 300, 0.5, false);
    line.reset(600);
    EXPECT_EQ(line.getSpareCount(), line.getBlockCount());
    line.setDelay(1500);  // fresh: the ring grows, with spares
    EXPECT_EQ(line.getBlockCount(), 7);
    EXPECT_EQ(line.getSpareCount(), 7);
    const int32_t held = slotsInUse();
    const int32_t peak = engine->getStats().slotHighWater;
    DelayModel model;
    model.fill = 0.5;
    model.setDelay(1500);
    run(line, model, 4000, 128, 0.0);  // more than two laps
    EXPECT_EQ(line.getSpareCount(), 0);
    line.setDelay(700);  // a fade; its samples are another test's
    EXPECT_TRUE(line.isCrossfading());
    for (int i = 0; i < 8; ++i)
        writeInPlace(engine, line, std::vector<double>(128, 1.0));
    EXPECT_FALSE(line.isCrossfading());
    line.reset(600);  // a smaller ring for 700: the spares it no longer needs go back
    EXPECT_EQ(line.getBlockCount(), 4);
    EXPECT_EQ(line.getSpareCount(), 4);
    EXPECT_EQ(slotsInUse(), held - 3);
    EXPECT_EQ(engine->getStats().slotHighWater, peak + 1) << "one buffer for each slice, nothing else";
}

TEST_F(DelayLine, FillValueBeforeTheFirstSample)
{
    CAudioDelayLine line(engine, 64, 512, 0.25, false);
    line.reset(0);
    line.setDelay(10);
    DelayModel model;
    model.fill = 0.25;
    model.setDelay(10);
    run(line, model, 200, 16, 0.0);
}

TEST_F(DelayLine, ChangesOnARunningLineFadeWithRaisedCosineWeights)
{
    CAudioDelayLine line(engine, 1024, 100, 0.0, false);
    line.reset(0);
    line.setDelay(50);
    DelayModel model;
    model.fadeLength = 100;
    model.setDelay(50);
    run(line, model, 700, 64);
    line.setDelay(20);
    model.setDelay(20);
    EXPECT_TRUE(line.isCrossfading());
    EXPECT_EQ(line.getOldDelay(), 50);
    run(line, model, 30, 30);
    // Two requests during the fade: the second replaces the first.
    line.setDelay(200);
    line.setDelay(300);
    model.setDelay(200);
    model.setDelay(300);
    EXPECT_EQ(line.getPendingDelay(), 300);
    run(line, model, 400, 33);
    EXPECT_FALSE(line.isCrossfading());
    EXPECT_EQ(line.getDelay(), 300);
    // A request back to the fade's target cancels the pending one.
    line.setDelay(10);
    line.setDelay(40);
    line.setDelay(10);
    model.setDelay(10);
    model.setDelay(40);
    model.setDelay(10);
    EXPECT_EQ(line.getPendingDelay(), -1);
    run(line, model, 300, 256);
    EXPECT_EQ(line.getDelay(), 10);
}

TEST_F(DelayLine, TheFadeWeightsMatchTheTable)
{
    // A step from 0 to 1 seen through a fade of 4 samples.
    CAudioDelayLine line(engine, 64, 4, 0.0, false);
    line.reset(0);
    line.setDelay(10);
    const int32_t ones = buffer(std::vector<double>(20, 1.0));
    line.write(ones, ones, 20);
    engine->releaseBuffer(ones);
    line.setDelay(30);  // new delay reads the zeros before the start
    const int32_t id = buffer(std::vector<double>(5, 1.0));
    line.write(id, id, 5);
    const std::vector<double> out = read(id, 5);
    engine->releaseBuffer(id);
    const double expected[] = {1.0, 0.8535533905932737, 0.5, 0.1464466094067262, 0.0};
    for (int i = 0; i < 5; ++i)
        EXPECT_NEAR(out[size_t(i)], expected[i], 1e-12) << i;
}

TEST_F(DelayLine, ResetDuringAFadeAppliesThePendingDelay)
{
    CAudioDelayLine line(engine, 256, 512, 0.0, false);
    line.reset(0);
    line.setDelay(10);
    const int32_t id = buffer(std::vector<double>(100, 1.0));
    line.write(id, id, 100);
    line.setDelay(20);
    line.setDelay(30);
    line.write(id, id, 10);
    engine->releaseBuffer(id);
    line.reset(0);
    EXPECT_FALSE(line.isCrossfading());
    EXPECT_EQ(line.getDelay(), 30);
    EXPECT_TRUE(line.isFresh());
    // Writes start past block 0's edge by the delay, so that delayed reads of
    // block-aligned slices start on block edges.
    EXPECT_EQ(line.getWriteBlock(), 0);
    EXPECT_EQ(line.getWriteOffset(), 30);
    for (int i = 0; i < line.getBlockCount(); ++i)
        EXPECT_EQ(line.getBlockId(i), -1);
    // Fresh again: the next change applies at once.
    line.setDelay(5);
    EXPECT_FALSE(line.isCrossfading());
}

// Growing the ring of a running line keeps every written sample at its
// distance from the write position, wherever the write position stands.
TEST_F(DelayLine, GrowingARunningRingKeepsTheHistory)
{
    const struct {
        int before, delay0, delay1, delay2;
    } cases[] = {
        {1000, 100, 300, 50},   // write offset mid-block
        {1024, 100, 350, 200},  // at a block edge, reading into the moved tail
        {5, 2, 300, 1},         // grows before the first lap is done: reads the fill
        {3001, 120, 380, 379},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.delay1);
        CAudioDelayLine line(engine, 64, 64, 0.0, false);
        line.reset(0);
        line.setDelay(c.delay0);
        const int blocksBefore = line.getBlockCount();
        ASSERT_LE(c.delay1, line.getRingLength());  // the history it reads is still in the ring
        DelayModel model;
        model.fadeLength = 64;
        model.setDelay(c.delay0);
        run(line, model, c.before, 37);
        line.setDelay(c.delay1);
        model.setDelay(c.delay1);
        EXPECT_GT(line.getBlockCount(), blocksBefore);
        run(line, model, 200, 19);
        // Lowering the delay afterwards reads the right samples too.
        line.setDelay(c.delay2);
        model.setDelay(c.delay2);
        run(line, model, 500, 50);
    }
}

TEST_F(DelayLine, BlockSizesAreClampedToWhatABufferIdCanAddress)
{
    CAudioDelayLine big(engine, 1 << 20, 512, 0.0, false);
    EXPECT_EQ(big.getBlockSize(), CAudioDelayLine::kMaxBlockSize);
    CAudioDelayLine small(engine, 0, 0, 0.0, false);
    EXPECT_EQ(small.getBlockSize(), 1);
    EXPECT_EQ(small.getCrossfadeLength(), 1);
}

TEST_F(DelayLine, InputDelayPrefillsFromTheFirstSampleAndKeepsLaterFrames)
{
    // A shared block of 8 frames, of which a cycle takes 5.
    CAudioInputDelay record(engine);
    record.line.reset(0);
    record.line.setDelay(3);
    CAudioBlockNode node{0, 0, 0, buffer({7, 1, 2, 3, 4, 5, 6, 8}), 8, nullptr};
    CAudioBlockNode* entry = &node;
    record.channelEntry = &entry;
    const int32_t original = node.bufferId;
    engine->addBufferRef(original);  // someone else holds it too
    record.run(engine, 5);
    EXPECT_NE(node.bufferId, original);
    EXPECT_EQ(read(node.bufferId, 8), (std::vector<double>{7, 7, 7, 7, 1, 5, 6, 8}));
    EXPECT_EQ(read(original, 8), (std::vector<double>{7, 1, 2, 3, 4, 5, 6, 8}));
    engine->releaseBuffer(original);
    // The next block, delayed whole, is handed out from the ring.
    engine->releaseBuffer(node.bufferId);
    node.bufferId = buffer({10, 11, 12});
    node.frames = 3;
    const int32_t input = node.bufferId;
    record.run(engine, 3);
    EXPECT_NE(node.bufferId, input);
    EXPECT_EQ(read(node.bufferId, 3), (std::vector<double>{2, 3, 4}));
    engine->releaseBuffer(node.bufferId);
    // Up to just past the ring's end (one block of 1024; the first write
    // was placed to end at offset 3, the delay), so that the next read
    // spans the wrap: a block held only here is then delayed in place.
    std::vector<double> ramp(1019);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = 100.0 + double(i);
    node.bufferId = buffer(ramp);
    node.frames = 1019;
    record.run(engine, 1019);
    EXPECT_EQ(read(node.bufferId, 3), (std::vector<double>{10, 11, 12}));
    engine->releaseBuffer(node.bufferId);
    ASSERT_EQ(record.line.getRingLength(), 1024);
    node.bufferId = buffer({20, 21, 22});
    node.frames = 3;
    const int32_t own = node.bufferId;
    record.run(engine, 3);
    EXPECT_EQ(node.bufferId, own);
    EXPECT_EQ(read(own, 3), (std::vector<double>{1116, 1117, 1118}));
    engine->releaseBuffer(own);
}

// Steady reads handed out as the ring itself: the same samples as write, a
// held read never changes under later writes, and a fade or a read across
// two ring blocks falls back to a copy.
TEST_F(DelayLine, SharedReadsMatchTheModelAndStayIntactWhileHeld)
{
    const struct {
        int blockSize, minLength, delay, slice, hold;
    } cases[] = {{2100, 10768, 10000, 512, 1}, {2100, 10768, 10000, 32, 3}, {64, 0, 20, 10, 4},
                 {1024, 0, 0, 300, 2},         {100, 400, 99, 37, 6},       {256, 0, 100, 200, 1},
                 {256, 0, 5, 40, 3}};  // a read that overlaps the write, of a block held elsewhere
    for (const auto& c : cases) {
        SCOPED_TRACE(c.delay);
        CAudioDelayLine line(engine, c.blockSize, 64, 0.0, false);
        line.reset(c.minLength);
        line.setDelay(c.delay);
        DelayModel model;
        model.setDelay(c.delay);
        struct Held {
            int32_t id;
            std::vector<double> samples;
        };
        std::vector<Held> held;
        int shared = 0;
        for (int done = 0; done < 6 * c.blockSize + 3000; done += c.slice) {
            const int32_t in = engine->acquireBuffer(c.slice * 8);
            for (int i = 0; i < c.slice; ++i)
                engine->bufferData(in)[i] = signal(long(model.history.size()) + i);
            int32_t out = line.writeShared(in, c.slice);
            if (out != -1) {
                ++shared;
            } else {
                out = engine->acquireBuffer(c.slice * 8);
                line.write(in, out, c.slice);
            }
            std::vector<double> samples(engine->bufferData(out), engine->bufferData(out) + c.slice);
            for (int i = 0; i < c.slice; ++i)
                ASSERT_EQ(samples[size_t(i)], model.step(engine->bufferData(in)[i])) << "sample " << done + i;
            engine->releaseBuffer(in);
            held.push_back({out, samples});
            if (int(held.size()) > c.hold) {
                ASSERT_EQ(read(held.front().id, c.slice), held.front().samples) << "a held read changed";
                engine->releaseBuffer(held.front().id);
                held.erase(held.begin());
            }
        }
        for (const Held& h : held) {
            EXPECT_EQ(read(h.id, c.slice), h.samples);
            engine->releaseBuffer(h.id);
        }
        EXPECT_GT(shared, 0);
    }
}

// Slices that divide the ring's block size, from a fresh line (delay set
// fresh, or kept through reset or clear): every steady read starts on a
// block edge and is handed out from the ring, whatever the delay, with the
// model's samples.
TEST_F(DelayLine, AlignedSlicesAreAllHandedOutFromTheRing)
{
    enum Start { fresh, reset, clear };
    const struct {
        int blockSize, delay, slice;
        Start start;
    } cases[] = {{1024, 10000, 512, fresh}, {1024, 10000, 32, fresh}, {1024, 10000, 512, reset},
                 {1024, 10000, 256, clear}, {512, 777, 64, fresh},   {1024, 2048, 512, fresh}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.blockSize << " " << c.delay << " " << c.slice << " " << int(c.start));
        CAudioDelayLine line(engine, c.blockSize, 64, 0.0, false);
        line.reset(0);
        line.setDelay(c.delay);
        DelayModel model;
        model.setDelay(c.delay);
        if (c.start != fresh) {
            // A first lap, then the line starts over with its delay kept.
            const int32_t in = engine->acquireBuffer(c.slice * 8);
            engine->runCore(CDCDAWCoreOp::fillc, c.slice, 1.0, in);
            line.write(in, in, c.slice);
            engine->releaseBuffer(in);
            if (c.start == reset)
                line.reset(0);
            else
                line.clear();
        }
        for (int done = 0; done < 3 * line.getRingLength(); done += c.slice) {
            const int32_t in = engine->acquireBuffer(c.slice * 8);
            for (int i = 0; i < c.slice; ++i)
                engine->bufferData(in)[i] = signal(long(model.history.size()) + i);
            const int32_t out = line.writeShared(in, c.slice);
            ASSERT_NE(out, -1) << "slice at " << done;
            for (int i = 0; i < c.slice; ++i)
                ASSERT_EQ(engine->bufferData(out)[i], model.step(engine->bufferData(in)[i])) << done + i;
            engine->releaseBuffer(in);
            engine->releaseBuffer(out);
        }
    }
}

TEST_F(DelayLine, SharedReadsRefuseFadesAndReadsBeyondTheRoom)
{
    CAudioDelayLine line(engine, 1000, 64, 0.0, false);
    line.reset(0);
    line.setDelay(500);  // a ring of 1000: 500 samples of room
    const int32_t in = engine->acquireBuffer(600 * 8);
    engine->runCore(CDCDAWCoreOp::fillc, 600, 1.0, in);
    const int32_t start = line.getWriteOffset();
    EXPECT_EQ(line.writeShared(in, 501), -1);
    EXPECT_EQ(line.getWriteOffset(), start);  // nothing written
    const int32_t out = line.writeShared(in, 100);
    ASSERT_NE(out, -1);
    engine->releaseBuffer(out);
    const int32_t written = line.getWriteOffset();
    line.setDelay(200);
    ASSERT_TRUE(line.isCrossfading());
    EXPECT_EQ(line.writeShared(in, 10), -1);
    EXPECT_EQ(line.getWriteOffset(), written);
    engine->releaseBuffer(in);
}

// A line that holds its unread input by reference reads exactly as one that
// copied it all along: through long holds (blocks dropped unwritten), short
// slices (copied at once), a full list, delay changes and fades started
// right after a hold, and a clear.
TEST_F(DelayLine, HeldInputReadsAsIfWrittenWhenItCame)
{
    struct Step {
        int frames;
        bool read;
        int delay;  // -1: unchanged
    };
    const std::vector<Step> script = {
        {512, true, -1},  {512, false, -1}, {600, false, -1}, {400, false, -1}, {512, true, -1},
        {512, false, -1}, {32, false, -1},  {512, false, 700}, {512, true, -1}, {512, true, 4000},
        {512, false, -1}, {512, false, -1},  {512, true, -1},  {3000, false, -1}, {1, true, -1},
        {512, false, 2500}, {512, true, -1}, {2048, false, -1}, {2048, true, -1}};
    for (int repeat : {1, 3, 40}) {
        SCOPED_TRACE(repeat);
        CAudioDelayLine copied(engine, 1024, 200, 0.0, true);
        CAudioDelayLine held(engine, 1024, 200, 0.0, true);
        for (CAudioDelayLine* line : {&copied, &held}) {
            line->reset(0);
            line->setDelay(3000);
        }
        long n = 0;
        bool anyHeld = false;
        for (int r = 0; r < repeat; ++r)
            for (const Step& s : script) {
                if (s.delay >= 0) {
                    copied.setDelay(s.delay);
                    held.setDelay(s.delay);
                }
                const int32_t in = engine->acquireBuffer(s.frames * 8);
                for (int i = 0; i < s.frames; ++i)
                    engine->bufferData(in)[i] = signal(n + i);
                n += s.frames;
                if (s.read || copied.isCrossfading()) {
                    const int32_t a = engine->acquireBuffer(s.frames * 8);
                    const int32_t b = engine->acquireBuffer(s.frames * 8);
                    copied.write(in, a, s.frames);
                    held.write(in, b, s.frames);
                    ASSERT_EQ(read(b, s.frames), read(a, s.frames)) << "at sample " << n;
                    EXPECT_EQ(held.getHeldFrames(), 0);
                    engine->releaseBuffer(a);
                    engine->releaseBuffer(b);
                } else {
                    ASSERT_TRUE(copied.advance(in, s.frames));
                    ASSERT_TRUE(held.hold(in, s.frames));
                    anyHeld = anyHeld || held.getHeldFrames() > 0;
                    EXPECT_LE(held.getHeldFrames(), held.getRingLength() + 3000);
                }
                engine->releaseBuffer(in);
            }
        EXPECT_TRUE(anyHeld);
        held.clear();
        copied.clear();
        EXPECT_EQ(held.getHeldFrames(), 0);
    }
}
