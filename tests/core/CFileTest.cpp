/*
 * Exercises CFileReader and CFileWriter against real files, checking data, positions and sizes,
 * and the exact wording of each failure with its Windows error code. The tests follow a stream's
 * life: open records the name, reads and writes move the position, and close, the destructor or a
 * second open releases the handle. Failures come back as error chains, which takeMessage and
 * takeChain turn into text, an empty text meaning success. Writers are often put in an inner scope
 * so that the file is closed before its content is read back.
 */
#include "Core/CFile.h"

#include "Core/CErrorList.h"
#include "FileTestFolder.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

using namespace zem;
using namespace zemtest;

namespace {

class CFileTest : public ::testing::Test {
protected:
    FileTestFolder folder;

    // Gives the path as a std::string for the tests that edit or concatenate it.
    std::string name(const char* leaf) { return str(folder.path(leaf)); }
};

}  // namespace

TEST_F(CFileTest, MissingFileNamesErrorTwoAndFlags)
{
    CString missing = folder.path("missing.bin");
    CFileReader reader;
    CErrorList* err = reader.open(missing);
    ASSERT_NE(err, nullptr);
    // The message and the trace entry of the place that raised it; nothing else has been added on
    // the way.
    ASSERT_EQ(err->getLineCount(), 2);
    EXPECT_EQ(str(err->getLine(0)), "Unable to open file '" + str(missing) + "' for reading (error 2, flags 0).");
    // Only the start is compared, since the source line number in the entry changes with edits to
    // the file.
    EXPECT_EQ(str(err->getLine(1)).rfind("Core/CFile.cpp( ", 0), 0u) << str(err->getLine(1));
    delete err;
    // A failed open leaves the reader closed and without a name, so later calls report an empty
    // one.
    EXPECT_FALSE(reader.isOpen());
    EXPECT_TRUE(reader.getName().isEmpty());

    // The flags are reported as given.
    EXPECT_EQ(takeMessage(reader.open(missing, 3)),
              "Unable to open file '" + str(missing) + "' for reading (error 2, flags 3).");
}

TEST_F(CFileTest, BackslashNamesOpenAndAreReportedAsGiven)
{
    FileTestFolder::writeFile(folder.path("data.bin"), "xyz");
    std::string slashed = name("data.bin");
    std::string backslashed = slashed;
    // Turns the path into the backslash form; the reader must open it and report it in that
    // spelling, not a normalised one.
    for (char& c : backslashed)
        if (c == '/')
            c = '\\';

    CFileReader reader;
    ASSERT_EQ(takeChain(reader.open(CString(backslashed.c_str()))), "");
    EXPECT_EQ(str(reader.getName()), backslashed);
    char bytes[3];
    ASSERT_EQ(takeChain(reader.read(bytes, 3)), "");
    EXPECT_EQ(std::string(bytes, 3), "xyz");

    // Replaces the last component by a folder that does not exist, so Windows reports error 3,
    // path not found, rather than 2, file not found.
    std::string missing = backslashed.substr(0, backslashed.rfind('\\')) + "\\nothing\\data.bin";
    CFileReader other;
    EXPECT_EQ(takeMessage(other.open(CString(missing.c_str()))),
              "Unable to open file '" + missing + "' for reading (error 3, flags 0).");
}

TEST_F(CFileTest, WideNamesAreKeptWithTheirWidth)
{
    CString wideName = folder.path("w.bin");
    // Widens the name without changing its characters, so the check below concerns the stored
    // width and not the text.
    wideName.toWide();
    FileTestFolder::writeFile(wideName, "1");
    CFileReader reader;
    ASSERT_EQ(takeChain(reader.open(wideName)), "");
    EXPECT_TRUE(reader.getName().isWide());
    EXPECT_TRUE(reader.getName() == wideName);
}

TEST_F(CFileTest, ShortReadFailsButStreamedReadDeliversTheRest)
{
    CString file = folder.path("twenty.bin");
    FileTestFolder::writeFile(file, "0123456789abcdefghij");
    CFileReader reader;
    ASSERT_EQ(takeChain(reader.open(file)), "");

    int64_t size = 0;
    ASSERT_EQ(takeChain(reader.getSize(size)), "");
    EXPECT_EQ(size, 20);

    char buffer[10] = {};
    ASSERT_EQ(takeChain(reader.setPosition(16)), "");
    // From position 16 of 20 only four bytes remain. read treats anything less than the full
    // request as an error and names both numbers.
    EXPECT_EQ(takeMessage(reader.read(buffer, 10)),
              "Unable to read from file '" + str(file) + "' (required 10 bytes, read 4 bytes).");

    ASSERT_EQ(takeChain(reader.setPosition(16)), "");
    // The count works both ways: it carries the wanted size in and the delivered size out.
    int32_t count = 10;
    ASSERT_EQ(takeChain(reader.readStreamed(buffer, count)), "");
    EXPECT_EQ(count, 4);
    EXPECT_EQ(std::string(buffer, 4), "ghij");
    // Set again because the call before left 4 in it. At the end of the file a streamed read
    // succeeds with a count of 0.
    count = 10;
    ASSERT_EQ(takeChain(reader.readStreamed(buffer, count)), "");
    EXPECT_EQ(count, 0);

    // An exact read at the end of the data succeeds.
    ASSERT_EQ(takeChain(reader.setPosition(10)), "");
    ASSERT_EQ(takeChain(reader.read(buffer, 10)), "");
    EXPECT_EQ(std::string(buffer, 10), "abcdefghij");
}

TEST_F(CFileTest, NegativeCountsNeverReachTheSystem)
{
    CString file = folder.path("n.bin");
    FileTestFolder::writeFile(file, "abcd");
    CFileReader reader;
    ASSERT_EQ(takeChain(reader.open(file)), "");
    // Filler that shows whether a refused read touched the caller's buffer.
    char guard[8] = {'#', '#', '#', '#', '#', '#', '#', '#'};
    // Error 87 is the Windows code for an invalid parameter. A negative count passed on as an
    // unsigned size would be a huge request.
    EXPECT_EQ(takeMessage(reader.read(guard, -1)), "Unable to read from file '" + str(file) + "' (error 87).");
    int32_t count = -5;
    EXPECT_EQ(takeMessage(reader.readStreamed(guard, count)),
              "Unable to read from file '" + str(file) + "' (error 87).");
    EXPECT_EQ(std::string(guard, 8), "########");
    // Starts at -1 so that the 0 expected below has to come from getPosition; it also shows that
    // the refused reads moved nothing.
    int64_t position = -1;
    ASSERT_EQ(takeChain(reader.getPosition(position)), "");
    EXPECT_EQ(position, 0);

    CFileWriter writer;
    CString out = folder.path("o.bin");
    ASSERT_EQ(takeChain(writer.open(out)), "");
    EXPECT_EQ(takeMessage(writer.write("x", -1)), "Unable to write to file '" + str(out) + "' (error 87).");
}

TEST_F(CFileTest, ConsumeMovesFromTheCurrentPosition)
{
    CString file = folder.path("c.bin");
    FileTestFolder::writeFile(file, "abcdefgh");
    CFileReader reader;
    ASSERT_EQ(takeChain(reader.open(file)), "");
    char c = 0;
    // Three bytes are skipped, so 'd' at offset 3 is read and the position is 4. Going back 2
    // leads to 'c' at offset 2 and leaves 3, from where 100 more give 103 in a file of 8 bytes.
    ASSERT_EQ(takeChain(reader.consume(3)), "");
    ASSERT_EQ(takeChain(reader.read(&c, 1)), "");
    EXPECT_EQ(c, 'd');
    ASSERT_EQ(takeChain(reader.consume(-2)), "");
    ASSERT_EQ(takeChain(reader.read(&c, 1)), "");
    EXPECT_EQ(c, 'c');

    // Past the end is allowed; before the start is not.
    ASSERT_EQ(takeChain(reader.consume(100)), "");
    int64_t position = 0;
    ASSERT_EQ(takeChain(reader.getPosition(position)), "");
    EXPECT_EQ(position, 103);
    std::string message = takeMessage(reader.consume(-1000));
    // The text stops before the error code, because the test does not fix which code Windows
    // gives; the check further down merely rules out 0.
    std::string expected = "Unable to increment file's '" + str(file) + "' consume position by -1000 (error ";
    EXPECT_EQ(message.substr(0, expected.size()), expected) << message;
    EXPECT_NE(message, expected + "0).");

    // The report shows the low 32 bits of the position, signed.
    message = takeMessage(reader.setPosition(-4294967298ll));
    // The requested position is -2 to the power of 32, minus 2. Its low 32 bits are FFFFFFFE,
    // which read as a signed number are -2.
    expected = "Unable to set file's '" + str(file) + "' reading position to -2 (error ";
    EXPECT_EQ(message.substr(0, expected.size()), expected) << message;
}

TEST_F(CFileTest, PositionsBeyondFourGigabytesAndAllOnesLowParts)
{
    CString file = folder.path("p.bin");
    FileTestFolder::writeFile(file, "ab");
    CFileReader reader;
    ASSERT_EQ(takeChain(reader.open(file)), "");

    // The first and last have a low half of all ones, the value with which SetFilePointer also
    // signals failure. The middle one needs more than 32 bits but has an ordinary low half.
    const int64_t positions[] = {0xFFFFFFFFll, 5000000000ll, 0x1FFFFFFFFll};
    for (int64_t p : positions) {
        // A stale error code must not turn an all-ones low part into a failure.
        SetLastError(ERROR_ACCESS_DENIED);
        // The file holds two bytes; moving beyond its end is allowed and is not an error for a
        // reader.
        ASSERT_EQ(takeChain(reader.setPosition(p)), "") << p;
        int64_t got = 0;
        SetLastError(ERROR_ACCESS_DENIED);
        ASSERT_EQ(takeChain(reader.getPosition(got)), "") << p;
        EXPECT_EQ(got, p);
    }

    CFileWriter writer;
    ASSERT_EQ(takeChain(writer.open(folder.path("q.bin"))), "");
    SetLastError(ERROR_ACCESS_DENIED);
    // Nothing is written at this position, so the test does not produce a file of four gigabytes.
    ASSERT_EQ(takeChain(writer.setPosition(0xFFFFFFFFll)), "");
    int64_t got = 0;
    SetLastError(ERROR_ACCESS_DENIED);
    ASSERT_EQ(takeChain(writer.getPosition(got)), "");
    EXPECT_EQ(got, 0xFFFFFFFFll);
}

TEST_F(CFileTest, ClosedStreamsFailWithTheInvalidHandleError)
{
    // A stream that was never opened (or whose open failed) holds no name.
    CFileReader reader;
    CFileWriter writer;
    char buffer[4];
    int64_t value = 0;
    int32_t count = 4;
    struct Case {
        const char* what;
        std::function<CErrorList*()> call;
        std::string message;
    };
    // Each call is wrapped in a lambda so it runs inside the loop below. Error 6 is the Windows
    // code for an invalid handle, and the quotes are empty because neither stream has a name.
    const std::vector<Case> cases = {
        {"read", [&] { return reader.read(buffer, 4); }, "Unable to read from file '' (error 6)."},
        {"readStreamed", [&] { return reader.readStreamed(buffer, count); }, "Unable to read from file '' (error 6)."},
        {"consume", [&] { return reader.consume(1); }, "Unable to increment file's '' consume position by 1 (error 6)."},
        {"setPosition", [&] { return reader.setPosition(7); },
         "Unable to set file's '' reading position to 7 (error 6)."},
        {"getPosition", [&] { return reader.getPosition(value); }, "Unable to get file's '' reading position (error 6)."},
        {"getSize", [&] { return reader.getSize(value); }, "Unable to get file's '' size (error 6)."},
        {"write", [&] { return writer.write("abcd", 4); }, "Unable to write to file '' (error 6)."},
        {"w.setPosition", [&] { return writer.setPosition(3); },
         "Unable to set file writing position for file '' (error 6)."},
        {"w.getPosition", [&] { return writer.getPosition(value); },
         "Unable to get file writing position for file '' (error 6)."},
        {"w.getSize", [&] { return writer.getSize(value); }, "Unable to get file size of file '' (error 6)."},
        {"flush", [&] { return writer.flush(); }, "Unable to flush data to file '' (error 6)."},
    };
    for (const Case& c : cases) {
        CErrorList* err = c.call();
        ASSERT_NE(err, nullptr) << c.what;
        // The chain is inspected before takeMessage, which is handed the pointer and after which
        // it is not used again.
        EXPECT_EQ(err->getLineCount(), 2) << c.what;
        EXPECT_EQ(takeMessage(err), c.message) << c.what;
    }
}

TEST_F(CFileTest, CloseTwiceSucceedsAndForgetsTheName)
{
    CString file = folder.path("x.bin");
    FileTestFolder::writeFile(file, "x");
    CFileReader reader;
    ASSERT_EQ(takeChain(reader.open(file)), "");
    EXPECT_TRUE(reader.isOpen());
    EXPECT_EQ(takeChain(reader.close()), "");
    EXPECT_FALSE(reader.isOpen());
    EXPECT_TRUE(reader.getName().isEmpty());
    // Closing a stream that is already closed counts as success, so callers need not ask isOpen
    // first.
    EXPECT_EQ(takeChain(reader.close()), "");

    CFileWriter writer;
    ASSERT_EQ(takeChain(writer.open(folder.path("y.bin"))), "");
    EXPECT_EQ(takeChain(writer.close()), "");
    EXPECT_EQ(takeChain(writer.close()), "");
    EXPECT_TRUE(writer.getName().isEmpty());
}

TEST_F(CFileTest, RewritingEmptiesAndAppendingExtends)
{
    CString file = folder.path("w.bin");
    FileTestFolder::writeFile(file, "old content");
    {
        CFileWriter writer;
        ASSERT_EQ(takeChain(writer.open(file)), "");
        // Preset to a value no file can have, so the 0 must come from getSize; opening alone has
        // already emptied the file.
        int64_t size = -1;
        ASSERT_EQ(takeChain(writer.getSize(size)), "");
        EXPECT_EQ(size, 0);
    }
    EXPECT_EQ(FileTestFolder::readFile(file), "");

    {
        CFileWriter writer;
        ASSERT_EQ(takeChain(writer.open(file)), "");
        ASSERT_EQ(takeChain(writer.write("abc", 3)), "");
        ASSERT_EQ(takeChain(writer.flush()), "");
    }
    {
        CFileWriter writer;
        // The third argument selects appending: the old content stays, and the position starts at
        // its end, here 3 after "abc".
        ASSERT_EQ(takeChain(writer.open(file, 0, true)), "");
        int64_t position = 0;
        ASSERT_EQ(takeChain(writer.getPosition(position)), "");
        EXPECT_EQ(position, 3);
        ASSERT_EQ(takeChain(writer.write("de", 2)), "");
    }
    EXPECT_EQ(FileTestFolder::readFile(file), "abcde");

    CString fresh = folder.path("fresh.bin");
    {
        CFileWriter writer;
        // Appending to a file that does not exist creates it, with the position at 0.
        ASSERT_EQ(takeChain(writer.open(fresh, 0, true)), "");
        int64_t position = -1;
        ASSERT_EQ(takeChain(writer.getPosition(position)), "");
        EXPECT_EQ(position, 0);
        ASSERT_EQ(takeChain(writer.write("new", 3)), "");
    }
    EXPECT_EQ(FileTestFolder::readFile(fresh), "new");
}

TEST_F(CFileTest, WriterPositionsAndOverwrites)
{
    CString file = folder.path("pos.bin");
    CFileWriter writer;
    ASSERT_EQ(takeChain(writer.open(file)), "");
    ASSERT_EQ(takeChain(writer.write("hello world", 11)), "");
    // Offset 6 is the 'w'. Writing five bytes there ends at 11, the old end of the file, so
    // position and size are both 11 and the file has not grown.
    ASSERT_EQ(takeChain(writer.setPosition(6)), "");
    ASSERT_EQ(takeChain(writer.write("WORLD", 5)), "");
    int64_t position = 0, size = 0;
    ASSERT_EQ(takeChain(writer.getPosition(position)), "");
    ASSERT_EQ(takeChain(writer.getSize(size)), "");
    EXPECT_EQ(position, 11);
    EXPECT_EQ(size, 11);
    // Closed explicitly, as the writer is still in scope when the file is read back.
    ASSERT_EQ(takeChain(writer.close()), "");
    EXPECT_EQ(FileTestFolder::readFile(file), "hello WORLD");
}

TEST_F(CFileTest, WriterOpenFailureNamesTheMode)
{
    CString bad = folder.path("no-such-folder/f.bin");
    CFileWriter writer;
    // Both modes fail alike on the missing folder; the message tells them apart by "rewriting" or
    // "appending" and repeats the flags it was given.
    EXPECT_EQ(takeMessage(writer.open(bad)),
              "Unable to open file '" + str(bad) + "' for rewriting (error 3, flags 0).");
    EXPECT_EQ(takeMessage(writer.open(bad, 2, true)),
              "Unable to open file '" + str(bad) + "' for appending (error 3, flags 2).");
    EXPECT_FALSE(writer.isOpen());
    EXPECT_TRUE(writer.getName().isEmpty());
}

TEST_F(CFileTest, ShareFlagsDecideWhoMayOpenTheFileMeanwhile)
{
    struct Case {
        int writerFlags;
        bool readerMayOpen;
    };
    // The lowest flag bit decides: with 1 and 3 the writer keeps readers out, with 0 and 2 it lets
    // them in.
    const Case cases[] = {{0, true}, {1, false}, {2, true}, {3, false}};
    CString file = folder.path("shared.bin");
    for (const Case& c : cases) {
        // Both streams live for one pass, so their handles are released before the next case opens
        // the same file with other flags.
        CFileWriter writer;
        ASSERT_EQ(takeChain(writer.open(file, c.writerFlags)), "") << c.writerFlags;
        CFileReader reader;
        std::string message = takeMessage(reader.open(file));
        if (c.readerMayOpen)
            EXPECT_EQ(message, "") << c.writerFlags;
        else
            EXPECT_EQ(message, "Unable to open file '" + str(file) + "' for reading (error 32, flags 0).")
                << c.writerFlags;
    }
}

TEST_F(CFileTest, DestructorsAndReopeningReleaseTheHandle)
{
    CString a = folder.path("a.bin");
    CString b = folder.path("b.bin");
    FileTestFolder::writeFile(a, "A");
    FileTestFolder::writeFile(b, "B");
    {
        // Opened with flags 3, which the test above shows to lock out a reader. The open that
        // follows the block can succeed only if the destructor released the handle.
        CFileWriter writer;
        ASSERT_EQ(takeChain(writer.open(a, 3)), "");
    }
    CFileReader reader;
    ASSERT_EQ(takeChain(reader.open(a, 3)), "");
    // A second open releases the first file.
    ASSERT_EQ(takeChain(reader.open(b, 3)), "");
    EXPECT_TRUE(reader.getName() == b);
    char c = 0;
    ASSERT_EQ(takeChain(reader.read(&c, 1)), "");
    EXPECT_EQ(c, 'B');
    CFileWriter writer;
    // The reader is still open, but on the second file. If it had kept its handle to the first
    // one, this open for rewriting would be refused.
    EXPECT_EQ(takeChain(writer.open(a, 3)), "");
}
