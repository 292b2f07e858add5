/*
 * Tests the text reader and writer on real files. The reader tests write exact bytes, open them in
 * a chosen encoding and compare the characters, positions and error messages that come back; the
 * parser tests then read on, to show where a string or an identifier stopped. The fixture
 * remembers the last file it wrote, because expected error messages contain its path, so a file
 * must be loaded before a position text is built. The writer tests compare file bytes before and
 * after flushing, and the last one feeds the writer's output to the reader.
 */
#include "Core/CTextReader.h"
#include "Core/CTextWriter.h"

#include "Core/CErrorList.h"
#include "FileTestFolder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace zem;
using namespace zemtest;

namespace {

class CTextReaderTest : public ::testing::Test {
protected:
    FileTestFolder folder;
    // Set by load and used by at, so at describes the file loaded last.
    CString file;

    // Opens `reader` on a file holding `bytes`.
    void load(CTextReader& reader, const std::string& bytes, int encoding = kTextUTF8)
    {
        file = folder.path("text.txt");
        FileTestFolder::writeFile(file, bytes);
        ASSERT_EQ(takeChain(reader.open(file, encoding)), "");
    }

    // "(file 'F', line L, pos P)." for the current file.
    std::string at(int line, int pos)
    {
        return "(file '" + str(file) + "', line " + std::to_string(line) + ", pos " + std::to_string(pos) + ").";
    }

    // Every readChar result up to the end, or up to the first error, whose
    // message ends the result after a '|'.
    std::string readAll(CTextReader& reader)
    {
        std::string out;
        // The bound turns a reader that does not reach its end into a "no end" result instead of a
        // hanging test.
        for (int guard = 0; guard < 1000; ++guard) {
            // Preset to a value other than 0, so a readChar that left it unset would not pass for
            // the end of the text.
            int32_t c = -1;
            CErrorList* err = reader.readChar(c);
            if (err)
                return out + "|" + takeMessage(err);
            if (c == 0)
                return out;
            // Narrowing to char suits the ASCII inputs used with this helper; wider values are
            // checked through readPlainChar and parseStr.
            out += char(c);
        }
        return out + "|no end";
    }
};

}  // namespace

TEST_F(CTextReaderTest, CommentsAndEscapes)
{
    struct Case {
        std::string input;
        std::string expected;  // characters, then "|" and the message of an error
        int line, pos;         // position of an error
    };
    const std::vector<Case> cases = {
        {"a/b", "a/b", 0, 0},
        {"a/*x*/b", "ab", 0, 0},
        {"a//x\nb", "ab", 0, 0},
        {"a/***/b", "ab", 0, 0},
        {"a/*/b*/c", "ac", 0, 0},
        {"a/*x\n*y*/b", "ab", 0, 0},
        {"a/", "a/", 0, 0},
        {"a//\nb", "ab", 0, 0},
        {"a//x", "a", 0, 0},
        {"a\n /*xx", "a|Unfinished comment ", 2, 2},
        {"\\x41z", "Az", 0, 0},
        {"\\x4a\\x4A", "JJ", 0, 0},
        {"\\u0041\\U00000042", "AB", 0, 0},
        {"\\n\\t\\r\\b", "\n\t\r\b", 0, 0},
        {"\\\\\\\"\\'\\q", "\\\"'q", 0, 0},
        {"\\/*x*/", "/*x*/", 0, 0},
        {"a\\ \n  b", "ab", 0, 0},
        {"ab \\xz", "ab |Empty hexadecimal value ", 1, 4},
        {"\\x:", "|Empty hexadecimal value ", 1, 1},
        {"\\x", "|Empty hexadecimal value ", 1, 1},
        {" \\u004z", "|Invalid hexadecimal value ", 1, 2},
        {"\\u00=1", "|Invalid hexadecimal value ", 1, 1},
        {"\\U0000004", "|Invalid hexadecimal value ", 1, 1},
        {"a\\", "a|Premature end of file ", 1, 2},
    };
    for (const Case& c : cases) {
        CTextReader reader;
        load(reader, c.input);
        std::string expected = c.expected;
        if (c.line)
            expected += at(c.line, c.pos);
        EXPECT_EQ(readAll(reader), expected) << c.input;
    }
}

TEST_F(CTextReaderTest, ErrorsCarryTheReaderTraceEntry)
{
    CTextReader reader;
    load(reader, "/* open");
    int32_t c = 0;
    CErrorList* err = reader.readChar(c);
    ASSERT_NE(err, nullptr);
    // The message, the entry of the comment scan and the one of readChar.
    ASSERT_EQ(err->getLineCount(), 3);
    EXPECT_EQ(str(err->getLine(1)).rfind("Core/CTextReader.cpp( ", 0), 0u);
    EXPECT_EQ(str(err->getLine(2)).rfind("Core/CTextReader.cpp( ", 0), 0u);
    EXPECT_EQ(takeMessage(err), "Unfinished comment " + at(1, 1));
}

TEST_F(CTextReaderTest, NewlinesAreBlankUnlessTheOwnerSaysOtherwise)
{
    CTextReader reader;
    load(reader, "a\r\nb\n\nc");
    EXPECT_EQ(readAll(reader), "abc");

    // With newlines not blank, each line feed comes through, including the one of the empty line,
    // while the carriage return is still dropped. The flags are set after load here and in the
    // cases below, so each text starts from a known state.
    load(reader, "a\r\nb\n\nc");
    reader.setNewlinesAreBlank(false);
    reader.setDropNextNewline(false);
    EXPECT_EQ(readAll(reader), "a\nb\n\nc");

    // A continuation drops the next line feed read: after a blank or a tab
    // that is the one ending the line; a backslash right before the line
    // feed takes that one as its escape, so the following line's goes.
    struct Continuation {
        const char* input;
        const char* expected;
    };
    // In the first case the backslash is followed by a blank, so the line feed after "a" is
    // dropped and the one after "b" stays, giving "ab\nc". In the third the backslash takes the
    // first line feed and the second is dropped, giving "abc".
    for (const Continuation& c : {Continuation{"a\\ \nb\nc", "ab\nc"}, Continuation{"a\\\t\nb\nc", "ab\nc"},
                                  Continuation{"a\\\r\nb\r\nc", "abc"}}) {
        load(reader, c.input);
        reader.setNewlinesAreBlank(false);
        reader.setDropNextNewline(false);
        EXPECT_EQ(readAll(reader), c.expected) << c.input;
    }

    // A line comment takes its line feed with it; the flags survive it.
    load(reader, "a//x\nb\nc");
    reader.setNewlinesAreBlank(false);
    reader.setDropNextNewline(false);
    EXPECT_EQ(readAll(reader), "ab\nc");
    EXPECT_FALSE(reader.getNewlinesAreBlank());
}

TEST_F(CTextReaderTest, LinesColumnsTabsAndBlanks)
{
    CTextReader reader;
    load(reader, "\tx\r\n  y z\n ab\tc");
    reader.setNewlinesAreBlank(false);
    reader.setDropNextNewline(false);
    struct Step {
        int32_t c;
        int line, pos;
        bool first;
    };
    // A leading tab advances four columns, so 'x' is at 5, but the tab after "ab" advances one,
    // from 3 to 4. The carriage return is not returned yet takes column 6, which puts the line
    // feed at 7. A line feed still belongs to the line it ends. Leading blanks are skipped but
    // counted, and the first character after them is the one marked as first.
    const Step steps[] = {
        {'x', 1, 5, true}, {10, 1, 7, false}, {'y', 2, 3, true}, {' ', 2, 4, false}, {'z', 2, 5, false},
        {10, 2, 6, false}, {'a', 3, 2, true}, {'b', 3, 3, false}, {9, 3, 4, false},  {'c', 3, 5, false},
    };
    for (const Step& s : steps) {
        EXPECT_EQ(reader.readPlainChar(), s.c);
        EXPECT_EQ(reader.getLine(), s.line) << char(s.c);
        EXPECT_EQ(reader.getPos(), s.pos) << char(s.c);
        EXPECT_EQ(reader.isFirstOnLine(), s.first) << char(s.c);
    }
    // The end does not move the position.
    EXPECT_EQ(reader.readPlainChar(), 0);
    EXPECT_EQ(reader.readPlainChar(), 0);
    EXPECT_EQ(reader.getPos(), 5);
}

TEST_F(CTextReaderTest, Encodings)
{
    struct Case {
        const char* what;
        std::string bytes;
        int encoding;
        std::vector<int32_t> expected;
    };
    // Inputs with zero bytes give their length, since a plain literal would stop at the first
    // zero. Units are little-endian: AC 20 is 0x20AC, and 00 F6 01 00 is 0x1F600. An incomplete
    // unit at the end, such as the lone 'z' or the bytes 01 02, is dropped. A byte order mark is
    // returned as the character 0xFEFF.
    const std::vector<Case> cases = {
        {"utf8", "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", kTextUTF8, {'A', 0xE9, 0x20AC, 0x1F600}},
        {"utf8 stray bytes skipped", "a\x80\xBF\xF8z", kTextUTF8, {'a', 'z'}},
        {"utf8 cut off", "a\xE2\x82", kTextUTF8, {'a'}},
        {"utf8 zero ends", std::string("a\0b", 3), kTextUTF8, {'a'}},
        {"bom kept", "\xEF\xBB\xBFq", kTextUTF8, {0xFEFF, 'q'}},
        {"16-bit", std::string("A\0\xE9\0\xAC\x20z", 7), kTextUnits16, {'A', 0xE9, 0x20AC}},
        {"unknown reads as 16-bit", std::string("B\0C\0", 4), 7, {'B', 'C'}},
        {"32-bit", std::string("A\0\0\0\0\xF6\x01\0\x01\x02", 10), kTextUnits32, {'A', 0x1F600}},
        {"bytes", "\xE9\xFF", kTextBytes, {0xE9, 0xFF}},
    };
    for (const Case& c : cases) {
        CTextReader reader;
        load(reader, c.bytes, c.encoding);
        std::vector<int32_t> got;
        // The size limit ends the loop even if the reader did not report its end.
        for (int32_t ch; (ch = reader.readPlainChar()) != 0 && got.size() < 10;)
            got.push_back(ch);
        EXPECT_EQ(got, c.expected) << c.what;
    }
}

TEST_F(CTextReaderTest, OpenFailuresAndReopening)
{
    CTextReader reader;
    CString missing = folder.path("none.txt");
    // Error 2 is the system's "file not found". The message comes first and the reader's own trace
    // entry follows it.
    std::string chain = takeChain(reader.open(missing, kTextUTF8));
    EXPECT_EQ(chain.rfind("Unable to open file '" + str(missing) + "' for reading (error 2, flags 0).\n", 0), 0u);
    EXPECT_NE(chain.find("\nCore/CTextReader.cpp( "), std::string::npos) << chain;
    // The name is kept after a failed open, and the reader then behaves like one at the end of its
    // text.
    EXPECT_TRUE(reader.getFileName() == missing);
    EXPECT_EQ(reader.readPlainChar(), 0);

    // An empty file reads as the end at once.
    load(reader, "");
    EXPECT_EQ(reader.readPlainChar(), 0);

    // A second open replaces the text.
    load(reader, "first");
    EXPECT_EQ(reader.readPlainChar(), 'f');
    load(reader, "second");
    EXPECT_EQ(reader.readPlainChar(), 's');
    EXPECT_EQ(reader.getLine(), 1);
    EXPECT_EQ(reader.getPos(), 1);
}

// A line comment starting with "//$" is handed to the virtual readDirective, which is called after
// the '$' and consumes the rest of the line itself.
TEST_F(CTextReaderTest, DirectiveCommentsGoToTheHook)
{
    class DirectiveReader : public CTextReader {
    public:
        std::string directive;
        bool fail = false;
        CErrorList* readDirective() override
        {
            // Comments are not recognised inside a directive.
            for (int32_t c = 0;;) {
                if (CErrorList* err = readChar(c))
                    return err;
                // The line feed arrives as a character here even though the surrounding text
                // treats newlines as blank, and it marks the end of the directive. The check for 0
                // covers a directive on the last line, which has no line feed.
                if (c == 0 || c == 10)
                    break;
                directive += char(c);
            }
            if (fail)
                return ZEM_ERROR(nullptr, emptyString, "bad directive");
            return nullptr;
        }
    };
    DirectiveReader reader;
    load(reader, "a//$x/*y//z\nb");
    EXPECT_EQ(readAll(reader), "ab");
    EXPECT_EQ(reader.directive, "x/*y//z");

    DirectiveReader failing;
    failing.fail = true;
    load(failing, "//$q\nb");
    int32_t c = 0;
    // The hook's error must reach the caller of readChar with its own message still first and the
    // reader's trace entry added behind it.
    std::string chain = takeChain(failing.readChar(c));
    EXPECT_EQ(chain.rfind("bad directive\n", 0), 0u) << chain;
    EXPECT_NE(chain.find("Core/CTextReader.cpp( "), std::string::npos) << chain;

    // The base skips the directive line.
    CTextReader plain;
    load(plain, "a//$skip me\nb");
    EXPECT_EQ(readAll(plain), "ab");
}

TEST_F(CTextReaderTest, ParseStr)
{
    struct Case {
        std::string input;
        std::string expected;  // the string, or "|" and the message
        int line, pos;         // position of an error
        std::string rest;      // what readChar gives afterwards
    };
    // Neighbouring pieces join only when they use the same quote: 'ab' 'cd' gives "abcd", but
    // after 'ab' a double quote ends the string and is left for the next read. Blanks, line ends
    // and comments between pieces are consumed in the search, so the rest after the third case is
    // "x" without its blank. Inside quotes, comment marks are plain text. An escaped quote does
    // not open a string, and an empty input reports column 0 because nothing has been read.
    const std::vector<Case> cases = {
        {"'ab' 'cd'", "abcd", 0, 0, ""},
        {"'ab' \"cd\"", "ab", 0, 0, "\"cd\""},
        {"  \"a/*b*/c//d\" x", "a/*b*/c//d", 0, 0, "x"},
        {"\"a\\\"b'\"", "a\"b'", 0, 0, ""},
        {"'ab'\n  'cd'\n;", "abcd", 0, 0, ";"},
        {"'ab' /* gap */ 'cd'", "abcd", 0, 0, ""},
        {"'x\\\n  y'", "xy", 0, 0, ""},
        {"\"\"", "", 0, 0, ""},
        {"\"ab\ncd\"", "|Unfinished line ", 1, 4, ""},
        {"\"ab", "|Premature end of file ", 1, 3, ""},
        {"x", "|String's starting quote expected ", 1, 1, ""},
        {"", "|String's starting quote expected ", 1, 0, ""},
        {"\\\"ab\"", "|String's starting quote expected ", 1, 2, ""},
    };
    for (const Case& c : cases) {
        CTextReader reader;
        load(reader, c.input);
        // Preset so that the empty string case shows the old content being cleared.
        CString out("junk");
        CErrorList* err = reader.parseStr(out);
        if (c.line) {
            // The first character of the expected text is the '|' marker and is skipped.
            EXPECT_EQ(takeMessage(err), c.expected.substr(1) + at(c.line, c.pos)) << c.input;
            continue;
        }
        ASSERT_EQ(takeChain(err), "") << c.input;
        EXPECT_EQ(str(out), c.expected) << c.input;
        EXPECT_FALSE(out.isWide()) << c.input;
        EXPECT_EQ(readAll(reader), c.rest) << c.input;
    }
}

TEST_F(CTextReaderTest, ParseStrWidthAndPosition)
{
    CTextReader reader;
    // The two strings use different quotes so that they do not join and each call returns one.
    // 0xE9 still fits into 8 bits and 0x100 is the first value that does not, so the width must
    // change between the calls.
    load(reader, "//c\n  \"\\u00e9\" '\\u0100'");
    CString out;
    CTextPos where{0, 0, nullptr};
    int32_t c = 0;
    ASSERT_EQ(takeChain(reader.parseStr(out, &where)), "");
    EXPECT_FALSE(out.isWide());
    ASSERT_EQ(out.getLength(), 1);
    EXPECT_EQ(out.charAt(0), 0xE9u);
    EXPECT_EQ(where.line, 2);
    EXPECT_EQ(where.pos, 3);
    // The position holds a pointer to the reader's own name and not a copy, so it must not outlive
    // the reader.
    EXPECT_EQ(where.file, &reader.getFileName());
    // Line feeds count inside the quotes, where one is an error, yet after the call both flags
    // must read true again for the caller.
    EXPECT_TRUE(reader.getNewlinesAreBlank());
    EXPECT_TRUE(reader.getDropNextNewline());

    ASSERT_EQ(takeChain(reader.parseStr(out)), "");
    EXPECT_TRUE(out.isWide());
    ASSERT_EQ(out.getLength(), 1);
    EXPECT_EQ(out.charAt(0), 0x100u);
    ASSERT_EQ(takeChain(reader.readChar(c)), "");
    EXPECT_EQ(c, 0);
}

TEST_F(CTextReaderTest, ParseId)
{
    struct Case {
        std::string input;
        int32_t extra1, extra2;
        std::string expected;  // the identifier, or "|" and the message
        int line, pos;         // position of an error
        std::string rest;
    };
    const std::vector<Case> cases = {
        {"  abc def", 0, 0, "abc", 0, 0, " def"},
        {"ab-cd", '-', 0, "ab-cd", 0, 0, ""},
        {"ab-cd.e", 0, '.', "ab", 0, 0, "-cd.e"},
        {"_a1_b2 ", 0, 0, "_a1_b2", 0, 0, " "},
        {"x/*c*/y", 0, 0, "xy", 0, 0, ""},
        {"9abc", 0, 0, "|Invalid character '57' encountered ", 1, 1, ""},
        {"  +abc", 0, 0, "|Premature end of file ", 1, 3, ""},
        {"", 0, 0, "|Premature end of file ", 1, 0, ""},
    };
    for (const Case& c : cases) {
        CTextReader reader;
        load(reader, c.input);
        CString out;
        CErrorList* err = reader.parseId(out, nullptr, c.extra1, c.extra2);
        if (c.line) {
            EXPECT_EQ(takeMessage(err), c.expected.substr(1) + at(c.line, c.pos)) << c.input;
            continue;
        }
        ASSERT_EQ(takeChain(err), "") << c.input;
        EXPECT_EQ(str(out), c.expected) << c.input;
        EXPECT_EQ(readAll(reader), c.rest) << c.input;
    }
}

TEST_F(CTextReaderTest, ParseIdPositionAndLineFeeds)
{
    CTextReader reader;
    load(reader, "\n   name\nnext");
    reader.setNewlinesAreBlank(false);
    reader.setDropNextNewline(false);
    // The owner's flags make the first line feed a character of its own.
    int32_t c = 0;
    ASSERT_EQ(takeChain(reader.readChar(c)), "");
    EXPECT_EQ(c, 10);
    CString out;
    CTextPos where{0, 0, nullptr};
    ASSERT_EQ(takeChain(reader.parseId(out, &where)), "");
    EXPECT_EQ(str(out), "name");
    EXPECT_EQ(where.line, 2);
    EXPECT_EQ(where.pos, 4);
    // With newlines not blank the ending line feed is given back.
    ASSERT_EQ(takeChain(reader.readChar(c)), "");
    EXPECT_EQ(c, 10);
    EXPECT_EQ(reader.getLine(), 2);
}

// ---------------------------------------------------------------------------
// CTextWriter

TEST_F(CTextReaderTest, WriterLineEndsAndBytes)
{
    struct Case {
        bool lfOnly;
        std::string expected;
    };
    // "none" is written without a line end, so "cd" follows on the same line in both forms.
    const Case cases[] = {
        {false, "ab\xE9\r\nnone" "cd\r\n"},
        {true, "ab\xE9\nnone" "cd\n"},
    };
    for (const Case& c : cases) {
        CString name = folder.path(c.lfOnly ? "lf.txt" : "crlf.txt");
        {
            CTextWriter writer(c.lfOnly);
            ASSERT_EQ(takeChain(writer.open(name)), "");
            CString wide("ab");
            wide.appendWideChar(0x00E9);
            // The text is 16-bit here, yet 0xE9 must reach the file as a single byte.
            wide.toWide();
            ASSERT_EQ(takeChain(writer.writeLine(wide, true)), "");
            ASSERT_EQ(takeChain(writer.writeLine(CString("none"), false)), "");
            CString cut("cd");
            // The embedded zero ends the text for the writer, so "gone" does not appear in the
            // file.
            cut.appendChar('\0');
            cut.appendText("gone");
            ASSERT_EQ(takeChain(writer.writeLine(cut, true)), "");
            // Nothing reaches the file before a flush.
            EXPECT_EQ(FileTestFolder::readFile(name), "");
            ASSERT_EQ(takeChain(writer.close()), "");
        }
        EXPECT_EQ(FileTestFolder::readFile(name), c.expected) << c.lfOnly;
    }
}

// Four lines of 5000 characters and two line end bytes make 20008 bytes, enough to fill two
// buffers and leave a remainder. There is no call to close, so the remainder reaches the file
// through the destructor at the end of the inner scope.
TEST_F(CTextReaderTest, WriterFlushesFullBuffersAndOnDestruction)
{
    CString name = folder.path("big.txt");
    std::string line(5000, 'x');
    std::string expected;
    {
        CTextWriter writer;
        ASSERT_EQ(takeChain(writer.open(name)), "");
        for (int i = 0; i < 4; ++i) {
            std::string l = line;
            // Each line starts with its own digit, 0 to 3, so buffers written twice or in the
            // wrong order would show in the comparison.
            l[0] = char('0' + i);
            ASSERT_EQ(takeChain(writer.writeLine(CString(l.c_str()), true)), "");
            expected += l + "\r\n";
        }
        // Two full buffers have gone out; the rest waits.
        EXPECT_EQ(FileTestFolder::readFile(name), expected.substr(0, 2 * kTextWriterBufferBytes));
    }
    EXPECT_EQ(FileTestFolder::readFile(name), expected);
}

TEST_F(CTextReaderTest, WriterReopeningAndRewriting)
{
    CString first = folder.path("first.txt");
    CString second = folder.path("second.txt");
    FileTestFolder::writeFile(second, "old old old old");
    CTextWriter writer;
    ASSERT_EQ(takeChain(writer.open(first)), "");
    ASSERT_EQ(takeChain(writer.writeLine(CString("one"), true)), "");
    // Opening another file on the same writer must first finish the current one. It also empties
    // the new file at once, before anything is written to it.
    ASSERT_EQ(takeChain(writer.open(second)), "");
    // What was pending went to the first file.
    EXPECT_EQ(FileTestFolder::readFile(first), "one\r\n");
    EXPECT_EQ(FileTestFolder::readFile(second), "");
    ASSERT_EQ(takeChain(writer.writeLine(CString("two"), true)), "");
    ASSERT_EQ(takeChain(writer.close()), "");
    EXPECT_EQ(FileTestFolder::readFile(second), "two\r\n");

    // The parent folder does not exist and open does not create it, so the system answers error 3,
    // path not found.
    CString bad = folder.path("nowhere/x.txt");
    std::string chain = takeChain(writer.open(bad));
    EXPECT_EQ(chain.rfind("Unable to open file '" + str(bad) + "' for rewriting (error 3, flags 0).\n", 0), 0u);
    EXPECT_NE(chain.find("\nCore/CTextWriter.cpp( "), std::string::npos) << chain;
}

// The writer is not closed explicitly; its destructor has to flush both lines before the reader
// opens the file.
TEST_F(CTextReaderTest, WriterOutputReadsBack)
{
    CString name = folder.path("round.txt");
    {
        CTextWriter writer;
        ASSERT_EQ(takeChain(writer.open(name)), "");
        ASSERT_EQ(takeChain(writer.writeLine(CString("alpha 'quoted' // comment"), true)), "");
        ASSERT_EQ(takeChain(writer.writeLine(CString("beta"), true)), "");
    }
    CTextReader reader;
    ASSERT_EQ(takeChain(reader.open(name, kTextBytes)), "");
    CString id, s;
    ASSERT_EQ(takeChain(reader.parseId(id)), "");
    // After 'quoted' the reader looks for another piece to join, passing over the comment and the
    // line end. It finds a letter and gives it back, so the next parseId returns the whole of
    // "beta".
    ASSERT_EQ(takeChain(reader.parseStr(s)), "");
    EXPECT_EQ(str(id), "alpha");
    EXPECT_EQ(str(s), "quoted");
    ASSERT_EQ(takeChain(reader.parseId(id)), "");
    EXPECT_EQ(str(id), "beta");
}
