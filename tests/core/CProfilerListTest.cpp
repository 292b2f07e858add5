/*
 * Exercises a list that ties numeric ids to names and is kept in a text file of "id;name" lines.
 * Fixture tests give the list a path in a test folder, load it, then check ids, names, count and
 * the exact bytes that a save writes. Looking up an id is not a pure query: an unknown name is
 * added under the next free id, so the order of calls within a test matters. Load and save report
 * failure through an error chain, which is an empty string on success.
 */
#include "Core/CProfilerList.h"

#include "Core/CErrorList.h"
#include "Core/CFile.h"
#include "FileTestFolder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace zem;
using namespace zemtest;

namespace {

class CProfilerListTest : public ::testing::Test {
protected:
    // Members are built in this order: the folder supplies the path, and the list is constructed
    // from it.
    FileTestFolder folder;
    CString file = folder.path("profiler.lst");
    CProfilerList list{file};

    // The assertion leaves only this helper, so a test goes on after a failed load. Repeated calls
    // are fine, as each load replaces the previous entries.
    void loadFrom(const std::string& text)
    {
        FileTestFolder::writeFile(file, text);
        ASSERT_EQ(takeChain(list.load()), "");
    }
};

}  // namespace

TEST(CProfilerListPath, DefaultsToTheDevelopmentFileAndCanBeMoved)
{
    CProfilerList list;
    EXPECT_EQ(str(list.getPath()), "d:/libzem/Utils/profiler.lst");
    // With no entries the last id is -1, which makes the first id handed out 0.
    EXPECT_EQ(list.getLastId(), -1);
    list.setPath(CString("elsewhere.lst"));
    EXPECT_EQ(str(list.getPath()), "elsewhere.lst");
}

TEST_F(CProfilerListTest, LoadWithoutAFileCreatesAnEmptyOne)
{
    ASSERT_FALSE(FileTestFolder::exists(file));
    ASSERT_EQ(takeChain(list.load()), "");
    EXPECT_EQ(FileTestFolder::readFile(file), "");
    EXPECT_EQ(list.getLastId(), -1);
    EXPECT_EQ(list.getId(CString("first")), 0);
    EXPECT_EQ(list.getId(CString("second")), 1);
    EXPECT_EQ(list.getId(CString("first")), 0);
    EXPECT_EQ(str(list.getName(1)), "second");
    // An id that was never given out yields an empty name, not an error.
    EXPECT_EQ(str(list.getName(2)), "");
}

TEST_F(CProfilerListTest, LoadKeepsIdsAndContinuesAfterTheLargest)
{
    loadFrom("3;alpha\r\n7;beta\r\n");
    EXPECT_EQ(list.getLastId(), 7);
    EXPECT_EQ(list.getId(CString("alpha")), 3);
    EXPECT_EQ(list.getId(CString("beta")), 7);
    // New ids follow the largest one, so 7 + 1 = 8; the gap from 4 to 6 is not filled.
    EXPECT_EQ(list.getId(CString("gamma")), 8);
    EXPECT_EQ(list.getLastId(), 8);
}

TEST_F(CProfilerListTest, LineShapes)
{
    struct Case {
        std::string line;
        int32_t id;
        std::string name;
    };
    // The id ends at the first semicolon and the name at the second. Blanks before the number are
    // skipped but blanks in the name stay, 0x1F is read as hexadecimal 31, and a field without
    // digits gives 0.
    const std::vector<Case> cases = {
        {"5", 5, ""},
        {"4;a;b", 4, "a"},
        {"0x1F;x", 31, "x"},
        {"abc;x", 0, "x"},
        {"   6; y ", 6, " y "},
        {"\t9;t", 9, "t"},
        {";z", 0, "z"},
        {"-2;neg", -2, "neg"},
    };
    for (const Case& c : cases) {
        loadFrom(c.line + "\r\n");
        // The count is checked before getId, which could itself add an entry.
        EXPECT_EQ(list.getCount(), 1) << c.line;
        EXPECT_EQ(str(list.getName(c.id)), c.name) << c.line;
        EXPECT_EQ(list.getId(CString(c.name.c_str())), c.id) << c.line;
    }
}

TEST_F(CProfilerListTest, EmptyLinesAreSkippedAndTheLastLineNeedsNoEnd)
{
    // The line of three spaces counts as empty too, and a bare line feed ends a line as well as CR
    // LF does.
    loadFrom("\r\n1;a\n   \n\n2;b");
    EXPECT_EQ(list.getCount(), 2);
    EXPECT_EQ(str(list.getName(1)), "a");
    EXPECT_EQ(str(list.getName(2)), "b");
    EXPECT_EQ(list.getLastId(), 2);
}

TEST_F(CProfilerListTest, RepeatedNamesAndIds)
{
    // A name listed twice keeps its later id; both ids name it.
    loadFrom("1;n\r\n2;n\r\n");
    EXPECT_EQ(list.getId(CString("n")), 2);
    EXPECT_EQ(str(list.getName(1)), "n");
    EXPECT_EQ(str(list.getName(2)), "n");

    // An id listed twice names the later name.
    loadFrom("4;old\r\n4;new\r\n");
    EXPECT_EQ(str(list.getName(4)), "new");
    // The replaced name still leads to id 4, although id 4 now answers "new".
    EXPECT_EQ(list.getId(CString("old")), 4);
}

TEST_F(CProfilerListTest, SaveWritesAscendingIdsWithCrLf)
{
    loadFrom("7;b\n3;a\n");
    EXPECT_EQ(list.getId(CString("c")), 8);
    ASSERT_EQ(takeChain(list.save()), "");
    EXPECT_EQ(FileTestFolder::readFile(file), "3;a\r\n7;b\r\n8;c\r\n");

    // A reload gives the same table.
    ASSERT_EQ(takeChain(list.load()), "");
    // Count and last id are checked before getId: had "c" been lost, the lookup would hand out 7 +
    // 1 = 8 again and hide it.
    EXPECT_EQ(list.getCount(), 3);
    EXPECT_EQ(list.getLastId(), 8);
    EXPECT_EQ(list.getId(CString("c")), 8);
}

TEST_F(CProfilerListTest, NamesBeyondAsciiDoNotSurviveARoundTrip)
{
    ASSERT_EQ(takeChain(list.load()), "");
    CString accented("caf");
    accented.appendChar(char(0xE9));
    EXPECT_EQ(list.getId(accented), 0);
    EXPECT_EQ(list.getId(CString("plain")), 1);
    ASSERT_EQ(takeChain(list.save()), "");
    EXPECT_EQ(FileTestFolder::readFile(file), "0;caf\xE9\r\n1;plain\r\n");

    ASSERT_EQ(takeChain(list.load()), "");
    // The saved bytes above still hold 0xE9, so the difference arises in loading.
    EXPECT_FALSE(list.getName(0) == accented);
}

TEST_F(CProfilerListTest, UnreadableFilesAreReportedAndLeftAlone)
{
    FileTestFolder::writeFile(file, "1;keep\r\n");
    {
        // Another program holds the file exclusively.
        CFileWriter holder;
        ASSERT_EQ(takeChain(holder.open(file, 3, true)), "");
        std::string chain = takeChain(list.load());
        // Searching backwards from position 0 can match only at the very start, so a result of 0
        // means the chain begins with this message.
        EXPECT_EQ(chain.rfind("Unable to open file '" + str(file) + "' for reading (error 32, flags 0).\n", 0), 0u)
            << chain;
        EXPECT_NE(chain.find("\nCore/CProfilerList.cpp( "), std::string::npos) << chain;
        EXPECT_EQ(list.getCount(), 0);
        EXPECT_EQ(list.getLastId(), -1);
    }
    // The holder's block has ended by now, so the file can be read again.
    EXPECT_EQ(FileTestFolder::readFile(file), "1;keep\r\n");
}

TEST_F(CProfilerListTest, FailuresToCreateOrSaveAreReported)
{
    // The subfolder is not created here, so load cannot make the absent file, and its error speaks
    // of rewriting, not reading.
    CString bad = folder.path("no-folder/profiler.lst");
    list.setPath(bad);
    std::string chain = takeChain(list.load());
    EXPECT_EQ(chain.rfind("Unable to open file '" + str(bad) + "' for rewriting (error 3, flags 0).\n", 0), 0u)
        << chain;
    EXPECT_NE(chain.find("\nCore/CProfilerList.cpp( "), std::string::npos) << chain;

    list.getId(CString("x"));
    chain = takeChain(list.save());
    EXPECT_EQ(chain.rfind("Unable to open file '" + str(bad) + "' for rewriting (error 3, flags 0).\n", 0), 0u)
        << chain;
    EXPECT_NE(chain.find("\nCore/CProfilerList.cpp( "), std::string::npos) << chain;
}
