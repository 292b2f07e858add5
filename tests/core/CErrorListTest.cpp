/*
 * Checks the text that CErrorList::append stores and what log() sends to the console. Each append
 * adds an optional message line, then a trace entry built from source, line and context; a null
 * chain starts a new one, and a given chain is extended and returned. The tests therefore hold one
 * owner per chain and pass the raw pointer on for further appends. The log tests capture the
 * output in a recording console that the fixture installs and removes.
 */
#include "Core/CErrorList.h"
#include "Core/CLock.h"
#include "Core/Log.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

using namespace zem;

namespace {

// Code units of a string as text, one byte per unit below 256, so failures
// print readably; wide units above 255 show as "<u+XXXX>".
std::string units(const CString& s)
{
    // Works on code units rather than raw bytes, so narrow and wide strings with the same text
    // compare equal: 0x20AC becomes "<u+20AC>" and 0xE9 stays the single byte E9.
    std::string out;
    for (int i = 0; i < s.getLength(); ++i) {
        unsigned u = s.charAt(i);
        if (u < 256) {
            out += char(u);
        } else {
            char hex[16];
            snprintf(hex, sizeof hex, "<u+%04X>", u);
            out += hex;
        }
    }
    return out;
}

// Builds a string with one unit appended to narrow text. The callers pass units above 255, such as
// 0x20AC, which one byte cannot hold, so the result has to be wide.
CString wideText(const char* text, unsigned extraUnit)
{
    CString s(text);
    s.appendWideChar(int(extraUnit));
    return s;
}

class CRecordingConsole : public CConsole {
public:
    void printLine(const CString& line) override
    {
        // Held while the vector grows. The tests read lines without this lock, so they must do so
        // after logging has finished.
        CLock lock(section);
        lines.push_back(line);
    }
    CCriticalSection section;
    std::vector<CString> lines;
};

// Lets ChainPtr own a chain. Since append returns the chain it was given, a second ChainPtr made
// from that result would delete the same object twice.
struct ChainDeleter {
    void operator()(CErrorList* chain) const { delete chain; }
};
using ChainPtr = std::unique_ptr<CErrorList, ChainDeleter>;

}  // namespace

TEST(CErrorList, NoMessageOnNullChainGivesOnlyTheTraceEntry)
{
    ChainPtr chain(CErrorList::append(nullptr, "Core/CFileReader.cpp", 12));
    ASSERT_NE(chain, nullptr);
    ASSERT_EQ(chain->getLineCount(), 1);
    EXPECT_EQ(units(chain->getLine(0)), "Core/CFileReader.cpp( 12 )");
}

TEST(CErrorList, MessageIdentifierIsCutAndPlaceholdersFilled)
{
    struct Case {
        const char* message;
        std::vector<const char*> args;
        const char* stored;
    };
    const Case cases[] = {
        {"@zemstr_CFileReader_open_OpenError Unable to open file '%1' for reading (error %2, flags %3).",
         {"a.txt", "5", "0"},
         "Unable to open file 'a.txt' for reading (error 5, flags 0)."},
        // Only the first blank ends the identifier.
        {"@zemstr_A_b_Key  two blanks %1", {"x"}, " two blanks x"},
        // '@' without a blank is not an identifier: stored whole, formatted.
        {"@NoBlank%1", {"x"}, "@NoBlankx"},
        {"@", {}, "@"},
        // The only blank last: an empty line is stored.
        {"@zemstr_A_b_Key ", {"x"}, ""},
        // No '@': stored whole.
        {"Plain %1 and %2.", {"x", "y"}, "Plain x and y."},
        {" leading blank", {}, " leading blank"},
        {"Plain @id text", {}, "Plain @id text"},
        // Five arguments reach the text; %6 to %9 give nothing.
        {"@id %1%2%3%4%5|%6%7%8%9|", {"1", "2", "3", "4", "5"}, "12345||"},
        {"@id 100%% of %1", {"x"}, "100% of x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // Slots beyond the case's own arguments stay empty, so a placeholder without an argument
        // disappears from the text.
        CString a[5];
        for (size_t i = 0; i < c.args.size(); ++i)
            a[i] = c.args[i];
        ChainPtr chain(CErrorList::append(nullptr, "Core/CObject.cpp", 7, emptyString, c.message, a[0], a[1],
                                          a[2], a[3], a[4]));
        // One message line and one trace entry, in that order, even where the stored message is
        // empty.
        ASSERT_EQ(chain->getLineCount(), 2);
        EXPECT_EQ(units(chain->getLine(0)), c.stored);
        EXPECT_EQ(units(chain->getLine(1)), "Core/CObject.cpp( 7 )");
        // The caller's arguments are lent, not taken.
        for (size_t i = 0; i < c.args.size(); ++i)
            EXPECT_EQ(units(a[i]), c.args[i]);
    }
}

TEST(CErrorList, TraceEntryShapes)
{
    struct Case {
        const char* source;
        int line;
        const char* context;
        const char* entry;
    };
    const Case cases[] = {
        {"Core/CFileReader.cpp", 42, "", "Core/CFileReader.cpp( 42 )"},
        {"Core/CFileReader.cpp", 42, "ui.panel.knob", "Core/CFileReader.cpp( 42 ) // ui.panel.knob"},
        {"Core/CThread.cpp", -7, "", "Core/CThread.cpp( -7 )"},
        {"Core/CThread.cpp", 0, "x", "Core/CThread.cpp( 0 ) // x"},
        {"Core/CTimer.cpp", 2147483647, "", "Core/CTimer.cpp( 2147483647 )"},
        {"", 1, "", "( 1 )"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        ChainPtr chain(CErrorList::append(nullptr, c.source, c.line, c.context));
        ASSERT_EQ(chain->getLineCount(), 1);
        EXPECT_EQ(units(chain->getLine(0)), c.entry);
        // Pieces that are all narrow must give a narrow line; the wide counterpart is tested
        // further down.
        EXPECT_FALSE(chain->getLine(0).isWide());
    }
}

TEST(CErrorList, ChainGrowsAlongItsRoute)
{
    CErrorList* first = CErrorList::append(nullptr, "Core/CFileReader.cpp", 10, emptyString,
                                           "@zemstr_CFileReader_read_ReadError Read error in '%1'.", "a.bin");
    CErrorList* second = CErrorList::append(first, "Core/CDataSet.cpp", 20, "ui.images");
    // A further message on a received chain comes before that level's entry.
    CErrorList* third = CErrorList::append(second, "Core/CObject.cpp", 30, "ui",
                                           "@zemstr_CObject_init_InitError Cannot init '%1'.", "images");
    // All three pointers are the same object, so ownership is taken once, after the last append.
    ASSERT_EQ(first, second);
    ASSERT_EQ(first, third);
    ChainPtr chain(third);
    const char* expected[] = {
        "Read error in 'a.bin'.",
        "Core/CFileReader.cpp( 10 )",
        "Core/CDataSet.cpp( 20 ) // ui.images",
        "Cannot init 'images'.",
        "Core/CObject.cpp( 30 ) // ui",
    };
    ASSERT_EQ(chain->getLineCount(), 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(units(chain->getLine(i)), expected[i]) << "line " << i;
}

TEST(CErrorList, LongChainOutgrowsInlineLines)
{
    // Past eight lines the line array moves to heap storage; deletion frees it.
    CErrorList* chain = nullptr;
    // Odd levels carry a context and even ones do not, which is why entry 39 ends in "// ctx" and
    // entry 8 stops after its number.
    for (int level = 0; level < 40; ++level)
        chain = CErrorList::append(chain, "Core/CObject.cpp", level, level % 2 ? "ctx" : "");
    ChainPtr owner(chain);
    ASSERT_EQ(chain->getLineCount(), 40);
    EXPECT_FALSE(chain->lines.isInline());
    EXPECT_EQ(units(chain->getLine(39)), "Core/CObject.cpp( 39 ) // ctx");
    EXPECT_EQ(units(chain->getLine(8)), "Core/CObject.cpp( 8 )");
}

TEST(CErrorList, SixteenBitPiecesWidenTheirLine)
{
    const CString wideContext = wideText("ui.", 0x20AC);
    const CString wideSource = wideText("Core/", 0x0416);
    const CString wideArg = wideText("file", 0x3042);

    ChainPtr chain(CErrorList::append(nullptr, "Core/X.cpp", 1, wideContext));
    EXPECT_TRUE(chain->getLine(0).isWide());
    EXPECT_EQ(units(chain->getLine(0)), "Core/X.cpp( 1 ) // ui.<u+20AC>");

    // The chain stays owned by the ChainPtr; append only extends it and must hand back the same
    // pointer.
    EXPECT_EQ(CErrorList::append(chain.get(), wideSource, 2), chain.get());
    EXPECT_TRUE(chain->getLine(1).isWide());
    EXPECT_EQ(units(chain->getLine(1)), "Core/<u+0416>( 2 )");

    EXPECT_EQ(CErrorList::append(chain.get(), "Core/X.cpp", 3, emptyString, "@id Open '%1'", wideArg), chain.get());
    // Two trace entries from the appends above, then the message and the entry of the last one.
    ASSERT_EQ(chain->getLineCount(), 4);
    EXPECT_TRUE(chain->getLine(2).isWide());
    EXPECT_EQ(units(chain->getLine(2)), "Open 'file<u+3042>'");
    // Width is decided per line: the wide argument widened the message but not the trace entry
    // stored with it.
    EXPECT_FALSE(chain->getLine(3).isWide());

    // A wide message keeps its identifier cut too.
    EXPECT_EQ(CErrorList::append(chain.get(), "Core/X.cpp", 4, emptyString, wideText("@zemstr_A_b_K Text ", 0x20AC)), chain.get());
    EXPECT_EQ(units(chain->getLine(4)), "Text <u+20AC>");
}

TEST(CErrorList, ZemErrorNamesThisSourceAndLine)
{
    // clang-format off
    const int here = __LINE__; ChainPtr chain(ZEM_ERROR(nullptr, "ctx", "@zemstr_T_t_K Failed %1", "now"));
    // clang-format on
    ASSERT_EQ(chain->getLineCount(), 2);
    EXPECT_EQ(units(chain->getLine(0)), "Failed now");
    EXPECT_EQ(units(chain->getLine(1)), std::string(__FILE__) + "( " + std::to_string(here) + " ) // ctx");

    // Both statements share one source line because __LINE__ must have the same value here and
    // inside the macro.
    const int next = __LINE__; CErrorList* same = ZEM_ERROR(chain.get());
    EXPECT_EQ(same, chain.get());
    EXPECT_EQ(units(chain->getLine(2)), std::string(__FILE__) + "( " + std::to_string(next) + " )");
}

class CErrorListLog : public ::testing::Test {
protected:
    void SetUp() override
    {
        setLogFilePath(nullptr);
        setLogConsole(&console);
    }
    // The console is a member of the fixture, so the log has to let go of it before the fixture is
    // destroyed.
    void TearDown() override { setLogConsole(nullptr); }
    CRecordingConsole console;
};

TEST_F(CErrorListLog, WritesEveryLineUnchangedInOrder)
{
    ChainPtr chain(CErrorList::append(nullptr, "Core/CFileReader.cpp", 10, emptyString,
                                      "@zemstr_CFileReader_open_OpenError Cannot open '%1' (50%% done).", "x"));
    EXPECT_EQ(CErrorList::append(chain.get(), "Core/CDataSet.cpp", 20, "ui.images"), chain.get());
    chain->log();
    // The message and its entry from the first append, plus the entry from the second.
    ASSERT_EQ(console.lines.size(), 3u);
    // "%" in a line is text, not a format.
    EXPECT_EQ(units(console.lines[0]), "Cannot open 'x' (50% done).");
    EXPECT_EQ(units(console.lines[1]), "Core/CFileReader.cpp( 10 )");
    EXPECT_EQ(units(console.lines[2]), "Core/CDataSet.cpp( 20 ) // ui.images");
}

TEST_F(CErrorListLog, PercentSignsInStoredLinesReachTheLogAsText)
{
    // Used as a printf format, this context would make the log fetch arguments that were not
    // passed, and %n would even write through one.
    ChainPtr chain(CErrorList::append(nullptr, "Core/X.cpp", 1, "%s%n%d"));
    chain->log();
    ASSERT_EQ(console.lines.size(), 1u);
    EXPECT_EQ(units(console.lines[0]), "Core/X.cpp( 1 ) // %s%n%d");
}

TEST_F(CErrorListLog, WideLinesAreLoggedAsTheirLowBytes)
{
    ChainPtr chain(CErrorList::append(nullptr, "Core/X.cpp", 1, wideText("ui.", 0x20AC)));
    chain->log();
    ASSERT_EQ(console.lines.size(), 1u);
    EXPECT_FALSE(console.lines[0].isWide());
    // 0x20AC is cut to its low byte AC, so the logged line is narrow and keeps its length.
    EXPECT_EQ(units(console.lines[0]), "Core/X.cpp( 1 ) // ui.\xAC");
}

TEST_F(CErrorListLog, EmptyChainWritesNothing)
{
    // Created directly rather than through append, which would have stored at least a trace entry.
    ChainPtr chain(new CErrorList());
    chain->log();
    EXPECT_TRUE(console.lines.empty());
}
