// The command line: what each option sets, and the one-line refusals.

#include "CommandLine.h"

#include <gtest/gtest.h>

using namespace zem::host;

namespace {

// Runs argument lists through parseCommandLine and compares either the options it fills or the
// error it gives; no plug-in is loaded. Lines meant to be accepted go through parsed, which
// records a refusal as a test failure but still returns the options, so the caller's checks go on
// with whatever was set. Lines meant to fail go through refusal, which returns the error text.
// Both start from default HostOptions, so no parse sees the settings of another.
HostOptions parsed(const std::vector<std::string>& args)
{
    HostOptions options;
    std::string error;
    EXPECT_TRUE(parseCommandLine(args, options, error)) << error;
    return options;
}

// Returns "<accepted>" when the parse succeeds: no expected error has that text, so a line wrongly
// let through fails the caller's comparison readably.
std::string refusal(const std::vector<std::string>& args)
{
    HostOptions options;
    std::string error;
    if (parseCommandLine(args, options, error))
        return "<accepted>";
    EXPECT_EQ(error.find('\n'), std::string::npos);
    return error;
}

}  // namespace

TEST(CommandLine, InfoIsTheDefaultAction)
{
    const HostOptions o = parsed({"fx.dll"});
    EXPECT_EQ(o.plugin, "fx.dll");
    EXPECT_TRUE(o.info);
    EXPECT_EQ(o.blockSize, 512);
    // Zero means no rate was asked for. It cannot be mistaken for a given one, since --rate takes
    // nothing below 1000.
    EXPECT_EQ(o.sampleRate, 0.0);
    EXPECT_FALSE(o.doublePrecision);
    // Any other action replaces it unless asked for too.
    EXPECT_FALSE(parsed({"fx.dll", "--click"}).info);
    // The option may stand before the plug-in's name; order does not matter.
    EXPECT_TRUE(parsed({"--info", "fx.dll", "--click"}).info);
    EXPECT_FALSE(parsed({"fx.dll", "--out", "o.wav"}).info);
}

TEST(CommandLine, OptionsSetTheirFields)
{
    // One line carries many options with the plug-in's name in their midst, so an option that took
    // one argument too many or too few would shift the rest and upset the checks below. The line
    // must also be legal as a whole: --smoke and --bench-against pass because --bench is there and
    // --editor is not.
    const HostOptions o = parsed({"--in", "a.wav", "--out", "b.wav", "fx.dll", "--rate", "96000", "--block", "64",
                                  "--double", "--format", "pcm24", "--program", "2", "--chunk", "program",
                                  "--save-chunk", "c.bin", "--load-chunk", "d.bin", "--chunk-check", "--click", "--seconds", "0.5",
                                  "--channels", "3", "--host-version", "2300", "--host-vendor", "V", "--host-product",
                                  "P", "--offline", "--tempo", "90", "--bench", "--smoke", "--bench-param", "#1",
                                  "--bench-against", "old.dll"});
    EXPECT_EQ(o.inputPath, "a.wav");
    EXPECT_EQ(o.outputPath, "b.wav");
    EXPECT_EQ(o.sampleRate, 96000.0);
    EXPECT_EQ(o.blockSize, 64);
    EXPECT_TRUE(o.doublePrecision);
    // Tells a format asked for from a default, which the format's value alone could not.
    EXPECT_TRUE(o.formatGiven);
    EXPECT_EQ(o.format, SampleFormat::Pcm24);
    EXPECT_EQ(o.program, 2);
    EXPECT_TRUE(o.programChunk);
    EXPECT_EQ(o.chunkPath, "c.bin");
    EXPECT_EQ(o.loadChunkPath, "d.bin");
    // A failure here says only that at least one of the five flags stayed unset.
    EXPECT_TRUE(o.chunkCheck && o.click && o.bench && o.smoke && o.offline);
    EXPECT_EQ(o.seconds, 0.5);
    EXPECT_EQ(o.channels, 3);
    EXPECT_EQ(o.hostVersion, 2300);
    EXPECT_EQ(o.hostVendor, "V");
    EXPECT_EQ(o.hostProduct, "P");
    EXPECT_EQ(o.tempo, 90.0);
    EXPECT_EQ(o.benchParam, "#1");
    EXPECT_EQ(o.benchAgainst, "old.dll");
    EXPECT_FALSE(o.info);
}

// A number followed by n is a normalised value, so "0.25n" gives 0.25; other values stay texts
// with their units, for the parser to pass on unconverted.
TEST(CommandLine, ParameterValuesAreTextsOrNormalised)
{
    // Repeated --param and --ramp options add up in the order given instead of replacing one
    // another, which the indices below rely on.
    const HostOptions o = parsed({"fx.dll", "--param", "Audio delay=10 ms", "--param", "Gain=0.25n", "--param",
                                  "#3=1n", "--param", "Mode=on", "--ramp", "Gain=0n..1n", "--ramp",
                                  "Audio delay=1 ms..20 ms"});
    ASSERT_EQ(o.params.size(), 4u);
    EXPECT_EQ(o.params[0].name, "Audio delay");
    EXPECT_FALSE(o.params[0].value.normalized);
    EXPECT_EQ(o.params[0].value.text, "10 ms");
    EXPECT_TRUE(o.params[1].value.normalized);
    // 0.25 and 1 are exact in binary, so plain equality holds.
    EXPECT_EQ(o.params[1].value.value, 0.25);
    EXPECT_EQ(o.params[2].name, "#3");
    EXPECT_EQ(o.params[2].value.value, 1.0);
    // A text that merely ends in n stays a text.
    EXPECT_FALSE(o.params[3].value.normalized);
    EXPECT_EQ(o.params[3].value.text, "on");
    ASSERT_EQ(o.ramps.size(), 2u);
    EXPECT_TRUE(o.ramps[0].from.normalized && o.ramps[0].to.normalized);
    EXPECT_EQ(o.ramps[0].to.value, 1.0);
    // Blanks inside a name or an end of the ramp are kept: the text is split at the '=' and the
    // "..", nowhere else.
    EXPECT_EQ(o.ramps[1].name, "Audio delay");
    EXPECT_EQ(o.ramps[1].from.text, "1 ms");
    EXPECT_EQ(o.ramps[1].to.text, "20 ms");
}

TEST(CommandLine, RefusesWithOneLine)
{
    struct Case {
        std::vector<std::string> args;
        const char* error;
    };
    // The texts are compared whole, so a changed wording or limit in the parser needs its row
    // changed here. Some rows pin less obvious choices. The "-1" after --seconds is taken as its
    // value and refused by range, not as an unknown option. "Gain=1.5n" is refused for leaving
    // 0..1 and does not fall back to a text, as "on" does. A --bench-against that ends the line
    // lacks its value even though --bench is present. --audio-fast gets the same refusal beside
    // --second-editor as --audio-thread, though the message does not name it.
    const Case cases[] = {
        {{}, "no plug-in given"},
        {{"--click"}, "no plug-in given"},
        {{"a.dll", "b.dll"}, "more than one plug-in given ('a.dll' and 'b.dll')"},
        {{"a.dll", "--frobnicate"}, "unknown option '--frobnicate'"},
        {{"a.dll", "--out"}, "--out needs a value"},
        {{"a.dll", "--block", "0"}, "--block needs a whole number from 1 to 1048576, not '0'"},
        {{"a.dll", "--block", "12x"}, "--block needs a whole number from 1 to 1048576, not '12x'"},
        {{"a.dll", "--rate", "fast"}, "--rate needs a number from 1000 to 1536000, not 'fast'"},
        {{"a.dll", "--seconds", "-1"}, "--seconds needs a number from 0 to 3600, not '-1'"},
        {{"a.dll", "--channels", "65"}, "--channels needs a whole number from 1 to 64, not '65'"},
        {{"a.dll", "--format", "pcm8"}, "--format is pcm16, pcm24 or float, not 'pcm8'"},
        {{"a.dll", "--chunk", "all"}, "--chunk is bank or program, not 'all'"},
        {{"a.dll", "--param", "Gain"}, "--param needs NAME=TEXT or NAME=0.25n (normalised 0..1), not 'Gain'"},
        {{"a.dll", "--param", "=3"}, "--param needs NAME=TEXT or NAME=0.25n (normalised 0..1), not '=3'"},
        {{"a.dll", "--param", "Gain="}, "--param needs NAME=TEXT or NAME=0.25n (normalised 0..1), not 'Gain='"},
        {{"a.dll", "--param", "Gain=1.5n"}, "--param needs NAME=TEXT or NAME=0.25n (normalised 0..1), not 'Gain=1.5n'"},
        {{"a.dll", "--ramp", "Gain=0n"}, "--ramp needs NAME=FROM..TO, not 'Gain=0n'"},
        {{"a.dll", "--ramp", "Gain=..1n"}, "--ramp needs NAME=FROM..TO, not 'Gain=..1n'"},
        {{"a.dll", "--smoke"}, "--smoke only goes with --bench"},
        {{"a.dll", "--bench-against", "b.dll"}, "--bench-against only goes with --bench, without --editor"},
        {{"a.dll", "--editor", "--bench", "--bench-against", "b.dll"},
         "--bench-against only goes with --bench, without --editor"},
        {{"a.dll", "--bench", "--bench-against"}, "--bench-against needs a value"},
        {{"a.dll", "--host-kind", "locking"},
         "--host-kind is plain, serialising, serialising-display, idling, display-reader or querying, not 'locking'"},
        {{"a.dll", "--editor", "--automate-all"}, "--automate-all and --program-changes only go with --audio-thread"},
        {{"a.dll", "--editor", "--program-changes", "10"},
         "--automate-all and --program-changes only go with --audio-thread"},
        {{"a.dll", "--editor", "--audio-thread", "--program-changes", "-1"},
         "--program-changes needs a number from 0 to 1000, not '-1'"},
        {{"a.dll", "--watchdog", "soon"}, "--watchdog needs a number from 0 to 3600, not 'soon'"},
        {{"a.dll", "--second-editor"}, "--second-editor only goes with --editor or --shot"},
        {{"a.dll", "--editor", "--second-editor", "--bench"},
         "--second-editor does not go with --bench, --audio-thread or --check-resources"},
        {{"a.dll", "--editor", "--second-editor", "--audio-fast"},
         "--second-editor does not go with --bench, --audio-thread or --check-resources"},
        {{"a.dll", "--shot", "e.png", "--second-editor", "--check-resources"},
         "--second-editor does not go with --bench, --audio-thread or --check-resources"},
    };
    for (const Case& c : cases) {
        // The expected error doubles as the case's label; rows that share one, such as the two for
        // --automate-all and --program-changes, are not told apart by it.
        SCOPED_TRACE(c.error);
        EXPECT_EQ(refusal(c.args), c.error);
    }
}

TEST(CommandLine, HostDesignOptionsSetTheirFields)
{
    EXPECT_EQ(parsed({"fx.dll"}).hostKind, HostKind::Plain);
    // Unlike the sample rate, zero is also within the option's own range, so it does not show
    // whether --watchdog was given.
    EXPECT_EQ(parsed({"fx.dll"}).watchdogSeconds, 0.0);
    const struct {
        const char* name;
        HostKind kind;
    } kinds[] = {{"plain", HostKind::Plain},
                 {"serialising", HostKind::Serialising},
                 {"serialising-display", HostKind::SerialisingDisplay},
                 {"idling", HostKind::Idling},
                 {"display-reader", HostKind::DisplayReader},
                 {"querying", HostKind::Querying}};
    // Each name is checked both ways, parsed to its kind and printed back by hostKindName. The
    // table is written by hand, so a new kind is covered only once it has a row.
    for (const auto& k : kinds) {
        EXPECT_EQ(parsed({"fx.dll", "--host-kind", k.name}).hostKind, k.kind) << k.name;
        EXPECT_STREQ(hostKindName(k.kind), k.name);
    }
    // --audio-thread has to be on this line, or --automate-all and --program-changes would be
    // refused.
    const HostOptions o = parsed({"fx.dll", "--editor", "--audio-thread", "--automate-all", "--program-changes", "10",
                                  "--watchdog", "90"});
    EXPECT_TRUE(o.automateAll);
    EXPECT_EQ(o.programHz, 10.0);
    EXPECT_EQ(o.watchdogSeconds, 90.0);
    EXPECT_FALSE(o.secondEditor);
    EXPECT_TRUE(parsed({"fx.dll", "--editor", "--second-editor", "--script", "s.txt"}).secondEditor);
}

TEST(CommandLine, HelpNeedsNoPlugin)
{
    // --help lifts the need for a plug-in, without which this list would be refused.
    EXPECT_TRUE(parsed({"--help"}).help);
    // Two entries serve as samples, placeholder included, so renaming NAME=VALUE or FILE in the
    // usage text fails here as well.
    for (const char* option : {"--param NAME=VALUE", "--bench-against FILE"})
        EXPECT_NE(std::string(usageText()).find(option), std::string::npos) << option;
}
