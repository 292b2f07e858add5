// The engine's kernels in ns per sample, run as the audio path runs them (a
// task: newTask, arguments, kernel, releases) and as the kernel call alone
// (arguments prepared once), next to memcpy of the same bytes, at 64, 512
// and 4096 samples. Targets: copy within 1.2x of memcpy, xfade and add2
// within 2x; both ways are judged.
//
// --smoke: every kernel measured runs once on small data and is checked
// against its arithmetic; no timing.

#include "Audio/Kernels/CDCDAWEngine.h"
#include "Audio/Kernels/FilterKernels.h"

#include <windows.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace zem;

namespace {

// Only differences between two readings mean anything: the counter's zero point is arbitrary, and
// dividing by its frequency turns ticks into seconds.
double seconds()
{
    LARGE_INTEGER f, c;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&c);
    return double(c.QuadPart) / double(f.QuadPart);
}

// Best of three runs of at least 20 ms; ns per call.
double timePerCall(const std::function<void()>& step)
{
    // The starting value is larger than any real timing, so the first run replaces it. The
    // smallest of the three is kept because interruptions only ever add time.
    double best = 1e30;
    for (int repeat = 0; repeat < 3; ++repeat) {
        long calls = 0;
        const double start = seconds();
        double elapsed = 0.0;
        // Batches double (16, 32, 64 and so on) so the clock is read once per batch and its cost
        // spreads over many calls. With a step of 100 ns, 14 batches make 262128 calls, about 26
        // ms, and the loop ends there. The count divided by is the sum of all batches, not the
        // last one.
        long round = 16;
        do {
            for (long i = 0; i < round; ++i)
                step();
            calls += round;
            round *= 2;
            elapsed = seconds() - start;
        } while (elapsed < 0.02);
        const double perCall = elapsed * 1e9 / double(calls);
        if (perCall < best)
            best = perCall;
    }
    return best;
}

// One engine with its buffers, filled for a given block length. It owns the engine and destroys it
// at the end, so the row functions take it by reference. The ids are engine buffer handles;
// bufferData gives the memory behind them.
struct Bench {
    CDCDAWEngine* engine = CDCDAWEngine::create();
    // When set, the next run only prepares its task here instead of running it.
    CDCDAWTask** capture = nullptr;
    // Initialisers run in declaration order, so engine must stay declared above this member, which
    // already calls it.
    int32_t denormOp = engine->registerOp(kDenormNoiseOp);
    int32_t out = -1, a = -1, b = -1, c = -1, d = -1, state = -1, noise = -1;
    int n = 0;

    explicit Bench(int samples) : n(samples)
    {
        // Samples are doubles, 8 bytes each.
        const int bytes = samples * 8;
        out = engine->acquireBuffer(bytes);
        a = engine->acquireBuffer(bytes);
        b = engine->acquireBuffer(bytes);
        c = engine->acquireBuffer(bytes);
        d = engine->acquireBuffer(bytes);
        state = engine->acquireBuffer(1024);
        noise = engine->acquireBuffer(8);
        for (int i = 0; i < samples; ++i) {
            engine->bufferData(a)[i] = std::sin(0.01 * i);
            engine->bufferData(b)[i] = std::cos(0.013 * i);
            // Constant inputs let the smoke run write the expected add3 and add4 results with the
            // plain numbers 0.5 and -0.25.
            engine->bufferData(c)[i] = 0.5;
            engine->bufferData(d)[i] = -0.25;
        }
        std::memset(engine->bufferData(noise), 0, 8);
        std::memset(engine->bufferData(state), 0, 1024);
    }
    ~Bench() { CDCDAWEngine::destroy(engine); }

    template <class... Ids>
    void core(CDCDAWCoreOp op, double constant, Ids... ids)
    {
        runOp(engine->coreOp(op), constant, ids...);
    }
    // Runs an operation over n samples, or, while capture is set, only builds the task and leaves
    // it in *capture. The caller then has to hand that task to the engine's runTask. The ids
    // become arguments 0, 1, 2 in the order given, with the output first in the calls here; at
    // least one is needed, since the list array cannot be empty.
    template <class... Ids>
    void runOp(int32_t op, double constant, Ids... ids)
    {
        if (!capture) {
            engine->runOp(op, n, constant, ids...);
            return;
        }
        CDCDAWTask* t = engine->newTask(op, n);
        t->constant = constant;
        const int32_t list[] = {ids...};
        for (size_t i = 0; i < sizeof...(Ids); ++i)
            engine->setTaskArg(t, int(i), list[i]);
        *capture = t;
    }
    // A filter kind set up with coefficients 0.3 each.
    void initFilter(int kind)
    {
        const int32_t coeffs = engine->acquireBuffer(16 * 8);
        for (int i = 0; i < 16; ++i)
            engine->bufferData(coeffs)[i] = 0.3;
        if (kind <= 4)
            engine->bufferData(coeffs)[2] = -0.2;  // stable poles
        // Goes straight to the engine, past capture and n: setup has to really run, and with a
        // count of 1 instead of the block length. The coefficients can be released right after,
        // because the process call is given only the state and the signal buffers.
        engine->runOp(engine->filterKind(kind).init, 1, 0.0, state, coeffs);
        engine->releaseBuffer(coeffs);
    }
    void filter(int kind) { runOp(engine->filterKind(kind).process, 1.0, out, state, a); }
};

// One line of the table. An empty setup means nothing to prepare; otherwise it runs once for each
// new Bench, outside the timing. The step is what gets timed, and it must make exactly one runOp
// call so that a capture yields one task.
struct Row {
    std::string name;
    std::function<void(Bench&)> setup;
    std::function<void(Bench&)> step;
    double target;  // ratio to memcpy; 0: none
};

std::vector<Row> rows()
{
    std::vector<Row> r = {
        {"copy", nullptr, [](Bench& x) { x.core(CDCDAWCoreOp::copy, 0, x.out, x.a); }, 1.2},
        {"xfade",
         [](Bench& x) { x.engine->runCore(CDCDAWCoreOp::xfadei, 1 << 20, 0.5, x.state); },
         [](Bench& x) { x.core(CDCDAWCoreOp::xfade, 0, x.out, x.state, x.a, x.b); }, 2.0},
        {"add2", nullptr, [](Bench& x) { x.core(CDCDAWCoreOp::add2, 0, x.out, x.a, x.b); }, 2.0},
        {"add3", nullptr, [](Bench& x) { x.core(CDCDAWCoreOp::add3, 0, x.out, x.a, x.b, x.c); }, 0},
        {"add4", nullptr, [](Bench& x) { x.core(CDCDAWCoreOp::add4, 0, x.out, x.a, x.b, x.c, x.d); }, 0},
        {"mulc", nullptr, [](Bench& x) { x.core(CDCDAWCoreOp::mulc, 0.7, x.out, x.a); }, 0},
        {"fill0", nullptr, [](Bench& x) { x.core(CDCDAWCoreOp::fill0, 0, x.out); }, 0},
        {"fillc", nullptr, [](Bench& x) { x.core(CDCDAWCoreOp::fillc, 0.5, x.out); }, 0},
        {"denormn", nullptr, [](Bench& x) { x.runOp(x.denormOp, 0.0, x.out, x.noise); }, 0},
        {"biquad", [](Bench& x) { x.initFilter(0); }, [](Bench& x) { x.filter(0); }, 0},
    };
    for (int pairs = 1; pairs <= 8; ++pairs) {
        // One to eight pairs map to kinds 13 to 20, named "half-band 2" to "half-band 16". The
        // lambdas copy kind because they outlive this iteration.
        const int kind = 12 + pairs;
        r.push_back({"half-band " + std::to_string(2 * pairs), [kind](Bench& x) { x.initFilter(kind); },
                     [kind](Bench& x) { x.filter(kind); }, 0});
    }
    return r;
}

// ---- Smoke: the arithmetic of every kernel measured --------------------------

int smoke()
{
    int failures = 0;
    auto check = [&](bool ok, const char* what) {
        if (!ok) {
            std::printf("wrong: %s\n", what);
            ++failures;
        }
    };
    // Eight samples, so the 64 bytes compared and cleared below are a whole block.
    Bench x(8);
    double* out = x.engine->bufferData(x.out);
    const double* a = x.engine->bufferData(x.a);
    const double* b = x.engine->bufferData(x.b);
    x.core(CDCDAWCoreOp::copy, 0, x.out, x.a);
    check(std::memcmp(out, a, 64) == 0, "copy");
    x.core(CDCDAWCoreOp::add2, 0, x.out, x.a, x.b);
    check(out[5] == a[5] + b[5], "add2");
    x.core(CDCDAWCoreOp::add3, 0, x.out, x.a, x.b, x.c);
    // Compared exactly, so the kernel has to add from left to right as written here; another
    // grouping could differ in the last bit.
    check(out[5] == a[5] + b[5] + 0.5, "add3");
    x.core(CDCDAWCoreOp::add4, 0, x.out, x.a, x.b, x.c, x.d);
    check(out[5] == a[5] + b[5] + 0.5 - 0.25, "add4");
    x.core(CDCDAWCoreOp::mulc, 0.7, x.out, x.a);
    check(out[3] == 0.7 * a[3], "mulc");
    x.core(CDCDAWCoreOp::fillc, 0.5, x.out);
    check(out[7] == 0.5, "fillc");
    // Runs after fillc on purpose: the output still holds 0.5, so a zero shows that this kernel
    // wrote it.
    x.core(CDCDAWCoreOp::fill0, 0, x.out);
    check(out[7] == 0.0, "fill0");
    x.engine->runCore(CDCDAWCoreOp::xfadei, 8, 0.5, x.state);
    // Both inputs are the constant 0.5, so the output is 0.5 times the sum of the two weights,
    // wherever the fade stands. The tolerance allows for rounding in the weights.
    x.core(CDCDAWCoreOp::xfade, 0, x.out, x.state, x.c, x.c);
    check(std::fabs(out[4] - 0.5) < 1e-15, "xfade weights sum to 1");
    x.engine->runOp(x.denormOp, 8, 0.0, x.out, x.noise);
    check(std::fabs(out[0]) == 1e-11 && std::fabs(out[7]) == 1e-11, "denormn");
    // Impulse responses: biquad low-pass without feedback 1, 2, 1; half-band
    // of one pair A1 then B1.
    double* in = x.engine->bufferData(x.a);
    // Overwrites the sine that the checks above read through a, so those have to come first.
    std::memset(in, 0, 64);
    in[0] = 1.0;
    const int32_t coeffs = x.engine->acquireBuffer(64);
    double* co = x.engine->bufferData(coeffs);
    co[0] = co[1] = co[2] = co[3] = 0.0;
    x.engine->runOp(x.engine->filterKind(1).init, 1, 0.0, x.state, coeffs);
    x.engine->runOp(x.engine->filterKind(1).process, 8, 1.0, x.out, x.state, x.a);
    check(out[0] == 1 && out[1] == 2 && out[2] == 1 && out[3] == 0, "biquad");
    co[0] = 0.25;
    co[1] = 0.5;
    // The state buffer still holds the biquad's data, so the new kind needs its own init before it
    // processes.
    x.engine->runOp(x.engine->filterKind(13).init, 1, 0.0, x.state, coeffs);
    x.engine->runOp(x.engine->filterKind(13).process, 8, 1.0, x.out, x.state, x.a);
    // The third value follows from the first coefficient: 1 - 0.25 * 0.25 = 0.9375.
    check(out[0] == 0.25 && out[1] == 0.5 && out[2] == 1 - 0.0625, "half-band");
    x.engine->releaseBuffer(coeffs);
    // Placed last so that the counters cover every operation run above.
    check(x.engine->getStats().skippedTasks == 0 && x.engine->getStats().tasksInUse == 0, "task pool");
    std::printf("kernels smoke: %s\n", failures ? "wrong results" : "results agree");
    return failures ? 1 : 0;
}

}  // namespace

// Prints one line per kernel and size. A missed target shows only in the text, as the exit code
// stays 0; only the smoke run reports failure through it.
int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--smoke") == 0)
        return smoke();

    std::printf("ns per sample: as a task, the kernel call alone, memcpy of the same bytes; ratios to memcpy\n");
    std::printf("%-14s %6s %9s %9s %9s %8s %8s %s\n", "kernel", "n", "task", "kernel", "memcpy", "task x",
                "kernel x", "target");
    bool allPass = true;
    for (const Row& row : rows()) {
        for (int n : {64, 512, 4096}) {
            // A new Bench for each measurement, so no filter or fade state carries over from
            // another row or size.
            Bench x(n);
            if (row.setup)
                row.setup(x);
            const double task = timePerCall([&] { row.step(x); }) / n;
            CDCDAWTask* prepared = nullptr;
            // With capture set, this one step builds the task without running it. It is cleared at
            // once, or later steps would be captured too.
            x.capture = &prepared;
            row.step(x);
            x.capture = nullptr;
            const double kernel = timePerCall([&] { prepared->op->kernel(prepared); }) / n;
            // Has to wait until the timing is over, since the timed calls above keep using this
            // same task.
            x.engine->runTask(prepared);
            double* dst = x.engine->bufferData(x.out);
            const double* src = x.engine->bufferData(x.a);
            const size_t bytes = size_t(n) * 8;
            // The yardstick uses the same buffers and the same timing loop, so the cost of calling
            // through std::function is in all three figures.
            const double copy = timePerCall([&] {
                std::memcpy(dst, src, bytes);
                // Keep the copy from being dropped.
                __asm__ __volatile__("" : : "r"(dst) : "memory");
            }) / n;
            std::string verdict = "";
            if (row.target > 0) {
                // For example, with a target of 1.2 and memcpy at 0.050 ns, 0.058 gives 1.16 and
                // passes, while 0.065 gives 1.3 and fails.
                const bool taskPass = task / copy <= row.target;
                const bool kernelPass = kernel / copy <= row.target;
                allPass = allPass && taskPass && kernelPass;
                char text[64];
                std::snprintf(text, sizeof text, "<= %.1fx task %s, kernel %s", row.target, taskPass ? "PASS" : "FAIL",
                              kernelPass ? "PASS" : "FAIL");
                verdict = text;
            }
            std::printf("%-14s %6d %9.3f %9.3f %9.3f %8.2f %8.2f %s\n", row.name.c_str(), n, task, kernel, copy,
                        task / copy, kernel / copy, verdict.c_str());
        }
    }
    std::printf("overall: %s\n", allPass ? "PASS" : "FAIL");
    return 0;
}
