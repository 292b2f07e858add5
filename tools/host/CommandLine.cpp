/*
 * Turns the arguments into a HostOptions or refuses them with one line of reason. parseCommandLine
 * walks them once from left to right; an option with a value takes the next argument through a
 * small lambda that moves the loop's own index on. Rules between options are checked after the
 * walk, so the options may come in any order. Everything is gathered in a local copy, which
 * reaches the caller only when all checks have passed. Parameter values with the n suffix become
 * numbers here, while other values stay text.
 */
#include "CommandLine.h"

#include "TextUtil.h"

namespace zem {
namespace host {

namespace {

// Splits at the first '=', so "Gain=a=b" gives the name "Gain" and the value "a=b". An empty name
// is refused here, but an empty value passes and is left to parseParamValue, which refuses it. The
// outputs are written only on success.
bool splitSetting(const std::string& text, std::string& name, std::string& value)
{
    const size_t eq = text.find('=');
    if (eq == std::string::npos || eq == 0)
        return false;
    name = text.substr(0, eq);
    value = text.substr(eq + 1);
    return true;
}

}  // namespace

const char* usageText()
{
    // One string literal, joined from adjacent pieces. Nothing ties it to the code: a new option
    // in parseCommandLine, or a default changed in HostOptions (20 frames, 512 frames per block, 2
    // seconds), has to be written here by hand as well.
    return "usage: tidewell-host PLUGIN.dll [options]\n"
           "actions (any together; none given: --info):\n"
           "  --info                 identity, parameters, programs and latency\n"
           "  --out FILE.wav         process the input and write the output\n"
           "  --click                measure the delay of a click next to the reported latency\n"
           "  --chunk-check          save a chunk, restore it into a fresh instance, compare outputs\n"
           "  --save-chunk FILE      write the chunk to FILE (a bank chunk's current program to\n"
           "                         FILE.program beside it)\n"
           "  --load-chunk FILE      set the chunk in FILE into each instance before the settings\n"
           "                         (then the program in FILE.program, when there is one)\n"
           "  --bench                time the process call (with --smoke: a tiny checked run)\n"
           "  --editor               open the editor in a window, idle it 40 times a second, close it\n"
           "  --shot FILE.png        with the editor open, write its pixels to FILE.png\n"
           "  --frames N             idle calls before the screenshot and close (default 20)\n"
           "  --script FILE|-        with --editor, run the editor script in FILE (- reads standard input)\n"
           "  --second-editor        with --editor, a second instance of the plug-in with its editor open\n"
           "                         in a host window of its own, its pixels the script's moved right by\n"
           "                         the first editor's width and 20; its host calls reported apart and,\n"
           "                         for each dialog of the script, each instance's made while it was open\n"
           "  --gestures N           with --editor, N gestures across the main window's controls after\n"
           "                         the script, chosen by --seed S (default 1)\n"
           "  --audio-thread         with --editor, process on a second thread in real time meanwhile\n"
           "                         (--audio-fast: blocks back to back) and time every call\n"
           "  --automate-all         with --audio-thread, every parameter set every block to a moving value\n"
           "  --program-changes HZ   with --audio-thread, effSetProgram about HZ times a second of audio\n"
           "                         on the audio thread, through the programs in turn, every whole\n"
           "                         number of blocks (the report gives the rate made)\n"
           "  --check-resources      with --editor, fail when windows, GDI/USER objects, handles, timers\n"
           "                         or heap are not back at their baseline after the editor closed\n"
           "  --log FILE             the plug-in's log in FILE; fail on an error line in it\n"
           "  --editor --bench       the editor's cost: CPU share idle and dragging, process call\n"
           "                         with the editor open against closed (with --smoke: short)\n"
           "processing:\n"
           "  --in FILE.wav          input: 16/24-bit PCM or 32-bit float (default: a test tone)\n"
           "  --seconds S            length of the generated tone (default 2)\n"
           "  --channels N           channels of the generated tone (default: the plug-in's inputs)\n"
           "  --rate HZ              sample rate (default: the input's; 44100 for the tone)\n"
           "  --block N              frames per process call (default 512)\n"
           "  --double               64-bit processing (processDoubleReplacing)\n"
           "  --format F             output format pcm16, pcm24 or float (default: the input's)\n"
           "  --program N            select program N first\n"
           "  --param NAME=VALUE     set a parameter; VALUE is a text the parameter shows (On,\n"
           "                         any case), a number within those it shows (\"10 ms\"; one of\n"
           "                         its steps where it has steps), a step's number (0, 1) or a\n"
           "                         normalised value with suffix n (0.25n)\n"
           "  --ramp NAME=FROM..TO   automate a parameter linearly over the run, every block\n"
           "  --chunk bank|program   chunk kind for --chunk-check and --save-chunk (default bank)\n"
           "  --bench-param NAME     parameter --bench automates (default #0; one named Bypass\n"
           "                         also gets rows of its own)\n"
           "  --bench-against FILE   with --bench, the plug-in FILE set up alike and timed in turns\n"
           "                         with PLUGIN.dll, round by round (21 rounds); each row adds the\n"
           "                         median of the rounds' ratios of their calls, the last line their\n"
           "                         range per block\n"
           "  NAME is the name the plug-in reports (or the first 7 characters of one), or #INDEX.\n"
           "host answers:\n"
           "  --host-version N  --host-vendor TEXT  --host-product TEXT  --offline  --tempo BPM\n"
           "  --host-kind K          how the host guards its calls and answers callbacks (default plain):\n"
           "                         plain: no lock of its own, each callback recorded and answered\n"
           "                         at once, calling nothing back; serialising: one lock of its own\n"
           "                         around every call into the plug-in, from any thread, and around\n"
           "                         its change callbacks;\n"
           "                         serialising-display: that, and beginEdit and updateDisplay read\n"
           "                         the displays under it; idling: the change callbacks idle the editor\n"
           "                         and pump messages on the host's own thread; display-reader:\n"
           "                         updateDisplay reads every display, value and the program name;\n"
           "                         querying: beginEdit, automate, endEdit and updateDisplay ask\n"
           "                         for the value, its display and the program name under a plain\n"
           "                         lock of their own, and count a callback that comes inside them\n"
           "  --watchdog S           end the run with exit code 1 and one line with what each thread\n"
           "                         was doing once a thread stayed in one call for S seconds\n"
           "                         (\"hung\"; \"still running\" for one waiting for its user in a\n"
           "                         dialog) or no thread moved for S seconds; a slow run that\n"
           "                         moves is never ended\n"
           "exit codes: 0 success, 1 failure, 2 bad command line, 3 a check found a difference or a\n"
           "  test build of the plug-in found its lock order broken (\"lock order broken\" on stderr)\n";
}

// Decides between the two forms of a value. Empty text is refused, which is also what rejects
// "NAME=" for --param and a missing end for --ramp.
bool parseParamValue(const std::string& text, ParamValue& value)
{
    if (text.empty())
        return false;
    double v = 0.0;
    // The suffix counts only when all before it is a number. "0.25n" gives 0.25, while "On" also
    // ends in n but leaves "O", which is no number, and so goes on as text. The size test keeps a
    // lone "n" as text.
    if (text.size() > 1 && text.back() == 'n' && parseDouble(text.substr(0, text.size() - 1), v)) {
        // A number with the suffix but out of range is an error, not a text: "1.5n" fails here
        // instead of falling through to the text form.
        if (v < 0.0 || v > 1.0)
            return false;
        value.normalized = true;
        value.value = v;
        value.text.clear();
        return true;
    }
    // The text is kept whole, its unit included; whether it fits the parameter is not checked
    // here.
    value.normalized = false;
    value.text = text;
    return true;
}

// A repeated option overwrites its earlier value, so the last one wins; --param and --ramp instead
// add to their lists in the order given, and a second plug-in is refused. On false, `options` is
// as the caller left it and `error` tells the first thing found wrong.
bool parseCommandLine(const std::vector<std::string>& args, HostOptions& options, std::string& error)
{
    // Starts from the defaults in HostOptions, not from what the caller's `options` holds.
    HostOptions o;
    // The default of 20 frames cannot be told from a typed "--frames 20", so the check after the
    // loop needs this flag.
    bool framesGiven = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Moves `i` on, so the loop does not meet the value again as an argument. The value is not
        // looked at: one that begins with '-' is taken too, which is how "--script -" works and
        // how a negative number gets as far as its range check.
        auto next = [&](std::string& value) {
            if (i + 1 >= args.size()) {
                error = arg + " needs a value";
                return false;
            }
            value = args[++i];
            return true;
        };
        // Both bounds are allowed. The test is made on 64 bits before the narrowing to int, so
        // "--block 4294967297" is refused instead of wrapping round to 1.
        auto nextInt = [&](int& value, int64_t lo, int64_t hi) {
            std::string text;
            if (!next(text))
                return false;
            int64_t v = 0;
            if (!parseInt(text, v) || v < lo || v > hi) {
                error = arg + " needs a whole number from " + std::to_string(lo) + " to " + std::to_string(hi) +
                        ", not '" + text + "'";
                return false;
            }
            value = int(v);
            return true;
        };
        // As nextInt, for fractions: both bounds are allowed, and the target is written only when
        // the value passes.
        auto nextDouble = [&](double& value, double lo, double hi) {
            std::string text;
            if (!next(text))
                return false;
            double v = 0.0;
            if (!parseDouble(text, v) || v < lo || v > hi) {
                error = arg + " needs a number from " + formatNumber(lo) + " to " + formatNumber(hi) + ", not '" +
                        text + "'";
                return false;
            }
            value = v;
            return true;
        };
        // Holds a value that has to be checked or split before it is stored; options that keep
        // their text as it stands pass their own field to next().
        std::string value;
        // There is no early return: the arguments after --help are still parsed, and an unknown
        // one is still an error. What help lifts is the need to name a plug-in.
        if (arg == "--help" || arg == "-h") {
            o.help = true;
        } else if (arg == "--info") {
            o.info = true;
        } else if (arg == "--click") {
            o.click = true;
        } else if (arg == "--chunk-check") {
            o.chunkCheck = true;
        } else if (arg == "--bench") {
            o.bench = true;
        } else if (arg == "--smoke") {
            o.smoke = true;
        } else if (arg == "--editor") {
            o.editor = true;
        } else if (arg == "--shot") {
            // A screenshot needs the editor, so --shot turns it on by itself. The checks below can
            // then ask for `editor` alone.
            if (!next(o.shotPath))
                return false;
            o.editor = true;
        } else if (arg == "--script") {
            // Unlike --shot, this does not turn the editor on; without --editor or --shot the
            // command line is refused below.
            if (!next(o.scriptPath))
                return false;
        } else if (arg == "--frames") {
            if (!nextInt(o.frames, 0, kMaxFrames))
                return false;
            framesGiven = true;
        } else if (arg == "--second-editor") {
            o.secondEditor = true;
        } else if (arg == "--gestures") {
            if (!nextInt(o.gestures, 0, kMaxGestures))
                return false;
        } else if (arg == "--seed") {
            // Read as an int and then made unsigned. The range starts at 0, so the conversion
            // keeps the number as typed.
            int seed = 0;
            if (!nextInt(seed, 0, INT32_MAX))
                return false;
            o.seed = uint32_t(seed);
        } else if (arg == "--audio-thread") {
            o.audioThread = true;
        } else if (arg == "--audio-fast") {
            // Implies the audio thread, so --audio-fast is enough alone and falls under the same
            // checks as --audio-thread.
            o.audioThread = true;
            o.audioFast = true;
        } else if (arg == "--automate-all") {
            o.automateAll = true;
        } else if (arg == "--program-changes") {
            // A rate of 0 is accepted and equals leaving the option out: the check below asks only
            // about rates above 0.
            if (!nextDouble(o.programHz, 0.0, kMaxProgramHz))
                return false;
        } else if (arg == "--host-kind") {
            if (!next(value))
                return false;
            if (!parseHostKind(value, o.hostKind)) {
                error = std::string("--host-kind is ") + hostKindNames() + ", not '" + value + "'";
                return false;
            }
        } else if (arg == "--watchdog") {
            if (!nextDouble(o.watchdogSeconds, 0.0, kMaxSeconds))
                return false;
        } else if (arg == "--check-resources") {
            o.checkResources = true;
        } else if (arg == "--log") {
            if (!next(o.logPath))
                return false;
        } else if (arg == "--double") {
            o.doublePrecision = true;
        } else if (arg == "--offline") {
            o.offline = true;
        } else if (arg == "--out") {
            if (!next(o.outputPath))
                return false;
        } else if (arg == "--save-chunk") {
            if (!next(o.chunkPath))
                return false;
        } else if (arg == "--load-chunk") {
            if (!next(o.loadChunkPath))
                return false;
        } else if (arg == "--in") {
            if (!next(o.inputPath))
                return false;
        } else if (arg == "--seconds") {
            if (!nextDouble(o.seconds, 0.0, kMaxSeconds))
                return false;
        } else if (arg == "--channels") {
            // The range starts at 1, so the 0 in HostOptions can only mean that no number was
            // given and the plug-in's inputs decide. The sample rate below works alike: its 0 lies
            // outside what can be typed.
            if (!nextInt(o.channels, 1, kWavMaxChannels))
                return false;
        } else if (arg == "--rate") {
            if (!nextDouble(o.sampleRate, 1000.0, 1536000.0))
                return false;
        } else if (arg == "--block") {
            if (!nextInt(o.blockSize, 1, kMaxBlockSize))
                return false;
        } else if (arg == "--program") {
            // The default of -1 cannot be typed, so it marks that no program was asked for.
            if (!nextInt(o.program, 0, 1 << 30))
                return false;
        } else if (arg == "--host-version") {
            if (!nextInt(o.hostVersion, 0, 1 << 30))
                return false;
        } else if (arg == "--tempo") {
            if (!nextDouble(o.tempo, 1.0, 1000.0))
                return false;
        } else if (arg == "--host-vendor") {
            if (!next(o.hostVendor))
                return false;
        } else if (arg == "--host-product") {
            if (!next(o.hostProduct))
                return false;
        } else if (arg == "--bench-param") {
            if (!next(o.benchParam))
                return false;
        } else if (arg == "--bench-against") {
            if (!next(o.benchAgainst))
                return false;
        } else if (arg == "--format") {
            if (!next(value))
                return false;
            if (!parseSampleFormat(value, o.format)) {
                error = "--format is pcm16, pcm24 or float, not '" + value + "'";
                return false;
            }
            // Float32 is both the default and a possible choice, so this flag tells a typed format
            // from none.
            o.formatGiven = true;
        } else if (arg == "--chunk") {
            if (!next(value))
                return false;
            if (value != "bank" && value != "program") {
                error = "--chunk is bank or program, not '" + value + "'";
                return false;
            }
            o.programChunk = value == "program";
        } else if (arg == "--param") {
            if (!next(value))
                return false;
            ParamSetting setting;
            std::string text;
            // The split has to come first, as it fills `text` for the second call. "Gain=0.25n"
            // gives the name "Gain" and the normalised value 0.25.
            if (!splitSetting(value, setting.name, text) || !parseParamValue(text, setting.value)) {
                error = "--param needs NAME=TEXT or NAME=0.25n (normalised 0..1), not '" + value + "'";
                return false;
            }
            o.params.push_back(setting);
        } else if (arg == "--ramp") {
            if (!next(value))
                return false;
            ParamRamp ramp;
            std::string text;
            // Splits twice, at '=' and then at the first "..". For "#0=0n..1n" the name is "#0"
            // and the rest "0n..1n", with the dots at 2: `from` is "0n" and `to` starts at 4 with
            // "1n". The ends are parsed apart, so one may be a text and the other normalised. A
            // failed first split also ends as npos, so a single test covers both.
            const bool named = splitSetting(value, ramp.name, text);
            const size_t dots = named ? text.find("..") : std::string::npos;
            if (dots == std::string::npos || !parseParamValue(text.substr(0, dots), ramp.from) ||
                !parseParamValue(text.substr(dots + 2), ramp.to)) {
                error = "--ramp needs NAME=FROM..TO, not '" + value + "'";
                return false;
            }
            o.ramps.push_back(ramp);
        } else if (arg.size() > 1 && arg[0] == '-') {
            error = "unknown option '" + arg + "'";
            return false;
        } else if (o.plugin.empty()) {
            o.plugin = arg;
        } else {
            error = "more than one plug-in given ('" + o.plugin + "' and '" + arg + "')";
            return false;
        }
    }
    // The checks from here on see the whole command line, and the first that fails gives the
    // reason.
    if (!o.help && o.plugin.empty()) {
        error = "no plug-in given";
        return false;
    }
    if (o.smoke && !o.bench) {
        error = "--smoke only goes with --bench";
        return false;
    }
    // The editor's benchmark has no rows to compare.
    if (!o.benchAgainst.empty() && (!o.bench || o.editor)) {
        error = "--bench-against only goes with --bench, without --editor";
        return false;
    }
    if (!o.scriptPath.empty() && !o.editor) {
        error = "--script only goes with --editor or --shot";
        return false;
    }
    // The number of gestures is used as a truth value, so "--gestures 0" passes without an editor.
    if ((o.gestures || o.audioThread || o.checkResources) && !o.editor) {
        error = "--gestures, --audio-thread and --check-resources only go with --editor or --shot";
        return false;
    }
    if (o.secondEditor && !o.editor) {
        error = "--second-editor only goes with --editor or --shot";
        return false;
    }
    if (o.secondEditor && (o.bench || o.audioThread || o.checkResources)) {
        error = "--second-editor does not go with --bench, --audio-thread or --check-resources";
        return false;
    }
    // Any audio thread has already been found to have an editor above, so passing here means these
    // two options have both.
    if ((o.automateAll || o.programHz > 0.0) && !o.audioThread) {
        error = "--automate-all and --program-changes only go with --audio-thread";
        return false;
    }
    if (framesGiven && !o.editor) {
        error = "--frames only goes with --editor or --shot";
        return false;
    }
    // Only options that ask for a result count as actions. With just --param or --load-chunk the
    // run still shows the info, while an --info given beside another action is kept.
    if (!o.click && !o.chunkCheck && !o.bench && !o.editor && o.outputPath.empty() && o.chunkPath.empty())
        o.info = true;
    // The only write to the caller's options, made once nothing can fail any more.
    options = o;
    return true;
}

}  // namespace host
}  // namespace zem
