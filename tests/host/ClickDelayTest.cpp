// The click delay read from an output: the peak's place, whatever its sign,
// gain or surrounding ripple.

#include "ClickDelay.h"
#include "TestSignal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace zem::host;

// Builds short channels by hand, passes them to measureClickDelay and checks where it puts the
// peak: the distance in frames from the click, negative when the peak comes first, and the
// absolute height. The last test runs the signal makers through the same kind of check, reading
// the generated click back and measuring the tone by its peak and its sign changes.
TEST(ClickDelay, FindsThePeakAfterTheClick)
{
    struct Case {
        const char* what;
        size_t clickAt;
        size_t peakAt;
        double peak;
        int64_t delay;
    };
    const Case cases[] = {
        {"no delay", 100, 100, 1.0, 0},
        {"plain delay", 100, 164, 1.0, 64},
        {"attenuated", 100, 1100, 0.01, 1000},
        {"inverted", 100, 101, -0.5, 1},
        {"earlier than the click", 100, 40, 1.0, -60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<double> out(2000, 0.0);
        // Each peakAt has to lie from 1 to 1998, because both neighbours are written too.
        out[c.peakAt] = c.peak;
        // Ripple before and after the main tap stays below it.
        out[c.peakAt - 1] = c.peak * 0.4;
        out[c.peakAt + 1] = -c.peak * 0.6;
        const ClickDelay d = measureClickDelay(out, c.clickAt);
        EXPECT_TRUE(d.found);
        EXPECT_EQ(d.delay, c.delay);
        EXPECT_EQ(d.peak, std::fabs(c.peak));
    }
}

TEST(ClickDelay, SilenceAndNaNHaveNoClick)
{
    std::vector<double> out(500, 0.0);
    out[10] = kClickSilence / 2;
    EXPECT_FALSE(measureClickDelay(out, 0).found);
    EXPECT_FALSE(measureClickDelay({}, 0).found);
    // The NaN stands before the real peak: a search that took it as its maximum would find no
    // later sample greater and miss frame 30.
    out[20] = std::numeric_limits<double>::quiet_NaN();
    out[30] = 0.5;
    const ClickDelay d = measureClickDelay(out, 0);
    EXPECT_TRUE(d.found);
    EXPECT_EQ(d.delay, 30);
}

TEST(ClickDelay, TheEarliestEqualPeakCounts)
{
    std::vector<double> out(100, 0.0);
    out[50] = 1.0;
    // Equal in height once the sign is dropped, so order decides: 50 - 5 gives 45, the later peak
    // would give 65.
    out[70] = -1.0;
    EXPECT_EQ(measureClickDelay(out, 5).delay, 45);
}

TEST(TestSignal, ClickAndToneShapes)
{
    const AudioData click = makeClickSignal(3, 48000.0, 100, 42);
    ASSERT_EQ(click.channels.size(), 3u);
    for (const auto& channel : click.channels) {
        ASSERT_EQ(channel.size(), 100u);
        EXPECT_EQ(measureClickDelay(channel, 42).delay, 0);
    }
    // 44100 frames at 44100 Hz last one second, so the crossings counted below are twice the
    // frequency.
    const AudioData tone = makeTestSignal(2, 44100.0, 44100);
    ASSERT_EQ(tone.frames(), 44100u);
    double peak = 0.0;
    int crossings = 0;
    for (size_t f = 1; f < tone.frames(); ++f) {
        peak = std::max(peak, std::fabs(tone.channels[1][f]));
        crossings += (tone.channels[1][f - 1] < 0.0) != (tone.channels[1][f] < 0.0);
    }
    EXPECT_NEAR(peak, 0.25, 1e-4);
    // Channel 2 is 550 Hz: two crossings per period.
    EXPECT_NEAR(crossings, 1100, 2);
}
