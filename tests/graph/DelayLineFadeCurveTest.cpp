// The delay line's fades, with and without the weight tables, against an
// exact model of the fade recursion: every output sample must be equal to
// the bit, whatever the fade length, the slice sizes and the order of the
// requests, so a line that reads its tables sounds exactly like one that
// runs the recursion.

#include "Audio/Graph/CAudioDelayLine.h"

#include "DelayLineTestSupport.h"
#include "GraphFixture.h"
#include "ObjectTestSupport.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using namespace zem;
using namespace zemtest;

namespace {

const double kPi = 3.14159265358979323846;

// A delay line sample by sample. A fade runs the raised-cosine recursion
// s' = k s - p from s = sin(pi/2) / 2, p = sin(pi/2 - pi/L) / 2, k =
// 2 cos(pi/L) and weighs (0.5 - s) * new + (0.5 + s) * old; L is the fade
// length when the fade starts. One request waits during a fade.
struct ExactFadeModel {
    std::vector<double> history;
    DelayRequestModel requests;
    int remaining = 0;
    int fadeLength = 1;  // for the next fade
    double s = 0.0, p = 0.0, k = 0.0;

    void startFade()
    {
        const double w = kPi / fadeLength;
        const double b = 0.5 * kPi;
        s = 0.5 * std::sin(b);
        p = 0.5 * std::sin(b - w);
        k = 2.0 * std::cos(w);
        remaining = fadeLength;
    }
    void setDelay(int d)
    {
        if (requests.request(d, remaining > 0))
            startFade();
    }
    double at(long n) const { return n < 0 ? 0.0 : history[size_t(n)]; }
    double step(double in)
    {
        requests.fresh = false;
        history.push_back(in);
        const long n = long(history.size()) - 1;
        if (remaining == 0)
            return at(n - requests.delay);
        const double out = (0.5 - s) * at(n - requests.delay) + (0.5 + s) * at(n - requests.oldDelay);
        const double next = k * s - p;
        p = s;
        s = next;
        if (--remaining == 0 && requests.nextFade())
            startFade();
        return out;
    }
};

double signal(long n) { return std::sin(0.113 * double(n)) + 0.003 * double(n % 29) - 0.4; }

}  // namespace

class DelayLineFadeCurve : public GraphFixture {
protected:
    // Runs `frames` samples through line and model in slices of `slice`,
    // asking for delays[j] every `every` samples; all samples must be equal.
    void run(CAudioDelayLine& line, ExactFadeModel& model, int frames, int slice, int every,
             const std::vector<int>& delays, size_t& next)
    {
        for (int done = 0; done < frames;) {
            const long position = long(model.history.size());
            if (every > 0 && position % every == 0) {
                const int d = delays[next++ % delays.size()];
                line.setDelay(d);
                model.setDelay(d);
            }
            int n = slice < frames - done ? slice : frames - done;
            if (every > 0 && n > every - position % every)
                n = int(every - position % every);
            std::vector<double> in(static_cast<size_t>(n));
            for (int i = 0; i < n; ++i)
                in[size_t(i)] = signal(position + i);
            const std::vector<double> out = writeInPlace(engine, line, in);
            ASSERT_EQ(out.size(), in.size()) << "no buffer for the slice";
            for (int i = 0; i < n; ++i) {
                const double expected = model.step(in[size_t(i)]);
                ASSERT_EQ(std::memcmp(&out[size_t(i)], &expected, sizeof expected), 0)
                    << "sample " << position + i << ": " << out[size_t(i)] << " expected " << expected;
            }
            done += n;
        }
    }
};

// Fades of many lengths, sliced in many ways, requested faster than they
// end (pending requests, back-to-back fades) and slower (fades that finish).
TEST_F(DelayLineFadeCurve, EveryFadeIsTheRecursionBitForBit)
{
    const struct {
        int fadeLength, blockSize, slice, every;
        bool tables;
    } cases[] = {
        {441, 2100, 512, 300, true},  // the product's 10 ms at 44.1 kHz, a change every slice or so
        {441, 1024, 37, 1000, true},  // fades that end before the next request
        {600, 64, 256, 113, true},    // chunks cut by small ring blocks
        {1, 100, 5, 7, true},
        {3, 100, 1, 2, true},
        {CAudioDelayLine::kMaxCurveLength, 4096, 4096, 3000, true},
        {CAudioDelayLine::kMaxCurveLength + 1, 4096, 4096, 3000, false},  // too long for tables
        {CAudioDelayLine::kMaxBlockSize + 1, 4096, 4096, 20000, false},
    };
    const std::vector<int> delays = {40, 1500, 7, 0, 333, 2000, 41};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fadeLength);
        CAudioDelayLine line(engine, c.blockSize, c.fadeLength, 0.0, false);
        line.reset(2300);
        ExactFadeModel model;
        model.fadeLength = c.fadeLength;
        size_t next = 0;
        line.setDelay(100);
        model.setDelay(100);
        const int frames = c.fadeLength > 1000 ? 3 * c.fadeLength : 6000;
        run(line, model, frames, c.slice, c.every, delays, next);
        EXPECT_EQ(line.getCurveLength(), c.tables ? c.fadeLength : 0);
    }
}

// A new fade length applies from the next fade on; the running fade keeps
// its curve, and the tables follow the new length.
TEST_F(DelayLineFadeCurve, LengthChangedDuringAFade)
{
    CAudioDelayLine line(engine, 512, 300, 0.0, false);
    line.reset(3000);
    ExactFadeModel model;
    model.fadeLength = 300;
    size_t next = 0;
    const std::vector<int> delays = {10, 900, 50};
    run(line, model, 400, 64, 0, delays, next);
    for (int length : {120, 500, 120}) {
        run(line, model, 64, 64, 64, delays, next);  // starts a fade
        EXPECT_TRUE(line.isCrossfading());
        line.setCrossfadeLength(length);
        run(line, model, 40, 40, 0, delays, next);  // the running fade keeps its length
        model.fadeLength = length;
        run(line, model, 1000, 64, 0, delays, next);
        run(line, model, 64, 64, 64, delays, next);  // the next fade, at the new length
        EXPECT_EQ(line.getCurveLength(), length);
        run(line, model, 1000, 64, 0, delays, next);
    }
}

// Without buffers for the tables a fade runs the recursion, and sounds the
// same; once buffers are free again the next fade makes its tables.
TEST_F(DelayLineFadeCurve, NoBuffersForTheTables)
{
    LogCapture log;
    CAudioDelayLine line(engine, 256, 200, 0.0, false);
    std::vector<int32_t> held;
    for (int32_t id = engine->acquireBuffer(8); id != -1; id = engine->acquireBuffer(8))
        held.push_back(id);
    // The reset finds slots for the ring's 4 blocks and the fade's state,
    // not for the tables; one more for each slice of the run.
    for (int i = 0; i < 6; ++i) {
        engine->releaseBuffer(held.back());
        held.pop_back();
    }
    line.reset(1000);
    EXPECT_EQ(line.getCurveLength(), 0);
    ExactFadeModel model;
    model.fadeLength = 200;
    size_t next = 0;
    const std::vector<int> delays = {500, 20};
    run(line, model, 1500, 100, 0, delays, next);  // every ring block in use
    run(line, model, 100, 100, 100, delays, next);
    EXPECT_TRUE(line.isCrossfading());
    EXPECT_EQ(line.getCurveLength(), 0);
    run(line, model, 400, 100, 0, delays, next);
    for (int32_t id : held)
        engine->releaseBuffer(id);
    run(line, model, 100, 100, 100, delays, next);
    EXPECT_EQ(line.getCurveLength(), 200);
    run(line, model, 400, 100, 0, delays, next);
}

// A line made when the kernel table is full weighs its reads with the two
// core kernels instead of the fused one, and sounds the same.
TEST_F(DelayLineFadeCurve, AFullKernelTableWeighsWithTheCoreKernels)
{
    const CDCDAWKernel filler = engine->getOp(engine->coreOp(CDCDAWCoreOp::copy)).kernel;
    for (int i = engine->getOpCount(); i < CDCDAWEngine::kOpCount; ++i) {
        const std::string id = "test.fill" + std::to_string(i);
        ASSERT_GE(engine->registerOp(id.c_str(), filler, 2, 1, 1, 1), 0);
    }
    CAudioDelayLine line(engine, 2100, 441, 0.0, false);
    line.reset(2300);
    ExactFadeModel model;
    model.fadeLength = 441;
    size_t next = 0;
    line.setDelay(100);
    model.setDelay(100);
    run(line, model, 6000, 512, 300, {40, 1500, 7, 0, 333, 2000, 41}, next);
    EXPECT_EQ(line.getCurveLength(), 441);
}
