/*
 * Checks the log functions against two outputs: a console that records lines in memory and a file
 * in the temp folder named after the test. The fixture installs the console before each test but
 * leaves the file path to the tests, so a test that sets none looks at console output alone. Most
 * tests log a few lines and compare both outputs with exact text. The threaded ones log lines that
 * can be rebuilt from a thread number and an index, which exposes mixed, lost or reordered text.
 */
#include "Core/CLock.h"
#include "Core/Log.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

using namespace zem;

namespace {

// Keeps the text of a line and its width flag at the same index of two vectors. The lock keeps the
// pair in step when several threads print, while tests read the vectors without it, after the
// logging threads have been joined.
class CRecordingConsole : public CConsole {
public:
    void printLine(const CString& line) override
    {
        CLock lock(section);
        std::string text;
        // Only the low byte of a character is kept, so 0x20AC is stored as 0xAC; the width flag is
        // what still tells such a line from a narrow one.
        for (int i = 0; i < line.getLength(); ++i)
            text += char(line.charAt(i) & 0xFF);
        lines.push_back(text);
        wide.push_back(line.isWide());
    }
    CCriticalSection section;
    std::vector<std::string> lines;
    std::vector<bool> wide;
};

std::string tempPath(const char* name)
{
    char folder[MAX_PATH];
    DWORD n = GetTempPathA(MAX_PATH, folder);
    // GetTempPathA returns the length without the terminator and ends the path with a backslash,
    // so the file name can follow directly. The process id keeps test runs at the same time apart.
    std::string path(folder, n);
    return path + "zem_log_" + std::to_string(GetCurrentProcessId()) + "_" + name;
}

bool fileExists(const std::string& path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Binary mode leaves CR LF pairs as they are on disk, which the comparisons rely on. A file that
// can't be opened reads as an empty string.
std::string readFile(const std::string& path)
{
    std::string out;
    if (FILE* f = fopen(path.c_str(), "rb")) {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, f)) > 0)
            out.append(buffer, n);
        fclose(f);
    }
    return out;
}

void writeFile(const std::string& path, const std::string& content)
{
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(content.data(), 1, content.size(), f);
    fclose(f);
}

class Log : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A file left by a crashed run whose process id has come round again would otherwise be
        // found here.
        path = tempPath(::testing::UnitTest::GetInstance()->current_test_info()->name());
        remove(path.c_str());
        setLogConsole(&console);
    }
    void TearDown() override
    {
        // The log holds a pointer to a member of this fixture, so it is detached before the
        // fixture is destroyed.
        setLogConsole(nullptr);
        setLogFilePath(nullptr);
        remove(path.c_str());
    }
    CRecordingConsole console;
    std::string path;
};

}  // namespace

TEST_F(Log, NoConsoleAndNoPathChangeNothing)
{
    setLogFilePath(path.c_str());
    logLine("kept");
    // An empty path switches the file output off and leaves the file already written intact.
    setLogFilePath("");
    setLogConsole(nullptr);
    logLine("lost");
    logLineText("lost");
    logFormatted(emptyString, "%s", "lost");
    EXPECT_TRUE(console.lines.size() == 1 && console.lines[0] == "kept");
    EXPECT_EQ(readFile(path), "kept\r\n");
}

TEST_F(Log, ConsoleFirstThenFileWithCrLf)
{
    writeFile(path, "stale line from an earlier run\r\n");
    setLogFilePath(path.c_str());
    logLine("one");
    logLine("");
    logLine("two");
    EXPECT_EQ(console.lines, (std::vector<std::string>{"one", "", "two"}));
    // The first write of the log deletes the old file, later ones append.
    EXPECT_EQ(readFile(path), "one\r\n\r\ntwo\r\n");
}

TEST_F(Log, SettingThePathStartsANewLog)
{
    setLogFilePath(path.c_str());
    logLine("first run");
    // Setting even the same path again starts over, so the first run's line is gone from the file.
    setLogFilePath(path.c_str());
    logLine("second run");
    EXPECT_EQ(readFile(path), "second run\r\n");
}

TEST_F(Log, WideLineGoesToTheConsoleWideAndToTheFileAsLowBytes)
{
    setLogFilePath(path.c_str());
    CString line("price ");
    line.appendWideChar(0x20AC);
    logLine(line);
    ASSERT_EQ(console.lines.size(), 1u);
    EXPECT_TRUE(console.wide[0]);
    EXPECT_EQ(readFile(path), "price \xAC\r\n");
}

TEST_F(Log, UnopenableFileIsSkippedSilently)
{
    // The folder is never created, so opening the file fails, yet both logging calls must still
    // reach the console.
    const std::string folder = path + "_missing_folder";
    const std::string inside = folder + "\\log.txt";
    setLogFilePath(inside.c_str());
    logLine("a");
    logLineText("b");
    EXPECT_EQ(console.lines, (std::vector<std::string>{"a", "b"}));
    EXPECT_FALSE(fileExists(inside));
}

TEST_F(Log, FormattedLines)
{
    logFormatted(emptyString, "attr not found: %s (int)", "width");
    logFormatted("ui.panel.knob", "attr not found: %s (int)", "width");
    logFormatted("ui", "Event handler '%s' not found in listenObject().", "onTick");
    logFormatted(emptyString, "%d|%5.2f|%x|%c|%%", -12, 3.14159, 255, 'z');
    // A context holding printf directives is text.
    logFormatted("%s%d", "plain");
    // The context is wide, but the joined line must reach the console narrow, with 0x0416 cut to
    // its low byte 0x16.
    CString wideContext("ui.");
    wideContext.appendWideChar(0x0416);
    logFormatted(wideContext, "w");
    const std::vector<std::string> expected = {
        "attr not found: width (int)",
        "attr not found: width (int) // ui.panel.knob",
        "Event handler 'onTick' not found in listenObject(). // ui",
        "-12| 3.14|ff|z|%",
        "plain // %s%d",
        "w // ui.\x16",
    };
    EXPECT_EQ(console.lines, expected);
    for (size_t i = 0; i < console.wide.size(); ++i)
        EXPECT_FALSE(console.wide[i]) << i;
}

TEST_F(Log, LongLinesAreCutAtTheLineLimit)
{
    struct Case {
        std::string message;
        std::string context;
        std::string expected;
    };
    const std::string a1023(kLogLineMax, 'a');
    const std::string b5000(5000, 'b');
    // The separator and "ui.knob" add 11 characters, 1026 in all, so with a limit of 1023 the line
    // would end in " // ui.k": the cut falls inside the context.
    const std::string c1015(1015, 'c');
    const std::vector<Case> cases = {
        {a1023, "", a1023},
        {a1023 + "z", "", a1023},
        {b5000, "", b5000.substr(0, kLogLineMax)},
        // With a context the joined line is cut, the message first.
        {b5000, "ui.knob", b5000.substr(0, kLogLineMax)},
        {c1015, "ui.knob", (c1015 + " // ui.knob").substr(0, kLogLineMax)},
        {"short", std::string(3000, 'x'), ("short // " + std::string(3000, 'x')).substr(0, kLogLineMax)},
    };
    setLogFilePath(path.c_str());
    std::string file;
    for (const Case& c : cases) {
        console.lines.clear();
        logFormatted(c.context.c_str(), "%s", c.message.c_str());
        ASSERT_EQ(console.lines.size(), 1u);
        // Comparing sizes first, then a plain bool, keeps a failure from printing kilobytes of
        // text.
        ASSERT_EQ(console.lines[0].size(), c.expected.size()) << "case " << &c - cases.data();
        EXPECT_TRUE(console.lines[0] == c.expected) << "case " << &c - cases.data();
        // The path is set once before the loop, so the file gathers the lines of all cases.
        file += c.expected + "\r\n";
    }
    EXPECT_TRUE(readFile(path) == file);
}

TEST_F(Log, LineTextWritesThroughTheSystemFileCalls)
{
    writeFile(path, "stale\r\n");
    setLogFilePath(path.c_str());
    logLineText("alpha");
    // A null pointer is logged as an empty line.
    logLineText(nullptr);
    logLine("beta");
    logLineText("gamma");
    EXPECT_EQ(console.lines, (std::vector<std::string>{"alpha", "", "beta", "gamma"}));
    EXPECT_EQ(readFile(path), "alpha\r\n\r\nbeta\r\ngamma\r\n");
}

namespace {

// Thread t logs lines of 900 copies of its own letter, "#", the line index
// and " // t<thread>": a line that mixes two threads' text shows at once.
constexpr int kLogThreads = 8;

// threadLine(1, 7) is 900 times 'B' followed by "#7 // t1", the same text logFormatted must build
// from its message and context.
std::string threadLine(int thread, int index)
{
    return std::string(900, char('A' + thread)) + "#" + std::to_string(index) + " // t" + std::to_string(thread);
}

void logFromThreads(int linesPerThread, bool mixLineText)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < kLogThreads; ++t) {
        threads.emplace_back([t, linesPerThread, mixLineText] {
            const std::string body(900, char('A' + t));
            const CString context(("t" + std::to_string(t)).c_str());
            for (int i = 0; i < linesPerThread; ++i) {
                // Even indexes pass the finished line to logLineText and odd ones let logFormatted
                // build it, so both routes compete for the outputs.
                if (mixLineText && i % 2 == 0)
                    logLineText(threadLine(t, i).c_str());
                else
                    logFormatted(context, "%s#%d", body.c_str(), i);
            }
        });
    }
    for (std::thread& th : threads)
        th.join();
}

// Every line whole, and each thread's lines in its own order.
void expectWholeLines(const std::vector<std::string>& lines, int linesPerThread)
{
    ASSERT_EQ(lines.size(), size_t(kLogThreads * linesPerThread));
    std::vector<int> nextIndex(kLogThreads, 0);
    for (const std::string& line : lines) {
        // The first letter names the thread; an empty line gives -1 and fails the range check
        // before it can index nextIndex.
        int t = line.empty() ? -1 : line[0] - 'A';
        ASSERT_TRUE(t >= 0 && t < kLogThreads) << line.substr(0, 40);
        // Threads may interleave freely, but the next line of a thread must carry its next index,
        // so a lost, repeated or swapped line fails.
        ASSERT_TRUE(line == threadLine(t, nextIndex[t]))
            << "thread " << t << " line " << nextIndex[t] << ": " << line.substr(880);
        ++nextIndex[t];
    }
}

}  // namespace

TEST_F(Log, ThreadsFormattingAtOnceKeepEveryLineWhole)
{
    constexpr int kLines = 3000;
    logFromThreads(kLines, false);
    expectWholeLines(console.lines, kLines);
}

TEST_F(Log, ThreadsWritingTheFileAtOnceKeepEveryLineWhole)
{
    constexpr int kLines = 150;
    setLogFilePath(path.c_str());
    logFromThreads(kLines, true);
    {
        SCOPED_TRACE("console");
        expectWholeLines(console.lines, kLines);
    }
    std::vector<std::string> fileLines;
    const std::string content = readFile(path);
    size_t start = 0;
    for (size_t end; (end = content.find("\r\n", start)) != std::string::npos; start = end + 2)
        fileLines.push_back(content.substr(start, end - start));
    // After the last CR LF, start equals the file size; anything less means an unterminated tail.
    EXPECT_EQ(start, content.size());
    SCOPED_TRACE("file");
    expectWholeLines(fileLines, kLines);
}

TEST_F(Log, ConsoleCanBeReplacedAndRemoved)
{
    CRecordingConsole other;
    logLine("a");
    setLogConsole(&other);
    EXPECT_EQ(getLogConsole(), &other);
    logLine("b");
    // Removing the console here also ensures that the log no longer points to the local one when
    // the test ends.
    setLogConsole(nullptr);
    EXPECT_EQ(getLogConsole(), nullptr);
    logLine("c");
    EXPECT_EQ(console.lines, std::vector<std::string>{"a"});
    EXPECT_EQ(other.lines, std::vector<std::string>{"b"});
}
