/*
 * Checks how CDataSet saves to and loads from a file, using the small subclass CNumberSet as
 * content. save ends up in its write and load in its read, so the tests can compare bytes on disk,
 * values read back and the errors that return. For failures, the first chain line gives the
 * message, and traceSources reduces the rest to the source files the error passed through,
 * innermost first.
 */
#include "Core/CDataSet.h"

#include "Core/CErrorList.h"
#include "Core/CStream.h"
#include "FileTestFolder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace zem;
using namespace zemtest;

namespace {

// A set of small integers: version 1, a bounded count, the values.
class CNumberSet : public CDataSet {
public:
    static constexpr int32_t kMaxValues = 1000;

    std::vector<int32_t> values;
    bool failWrite = false;
    int reads = 0;

    CErrorList* read(CInputStream& stream) override
    {
        // Counted before anything can fail, so a zero after a failed load proves that read was not
        // entered.
        ++reads;
        // Emptied first, so reading into a used set replaces its values instead of adding to them.
        values.clear();
        int32_t version = 0, count = 0;
        CErrorList* err = stream.readInt32(version);
        if (!err && version != 1)
            return ZEM_ERROR(nullptr, emptyString, "bad version");
        if (!err)
            err = stream.readInt32(count);
        // The count comes from the file, so it is bounded before it drives the loop: 0 and 1000
        // pass, -1 and 1001 do not.
        if (!err && (count < 0 || count > kMaxValues))
            return ZEM_ERROR(nullptr, emptyString, "bad count");
        for (int32_t i = 0; !err && i < count; ++i) {
            int32_t v = 0;
            err = stream.readInt32(v);
            values.push_back(v);
        }
        return err ? ZEM_ERROR(err) : nullptr;
    }

    CErrorList* write(COutputStream& stream) override
    {
        CErrorList* err = stream.writeInt32(1);
        if (!err)
            err = stream.writeInt32(int32_t(values.size()));
        for (size_t i = 0; !err && i < values.size(); ++i)
            err = stream.writeInt32(values[i]);
        // Refuses only after the content has gone to the stream: with {1, 2}, sixteen bytes were
        // written before save sees the error.
        if (!err && failWrite)
            err = ZEM_ERROR(nullptr, emptyString, "write refused");
        return err;
    }

    uint32_t getType() override { return makeDataSetType('i', 'm', 'g', 's'); }
};

class CDataSetTest : public ::testing::Test {
protected:
    FileTestFolder folder;
};

// The trace entries of a chain, by source file.
std::vector<std::string> traceSources(const std::string& chain)
{
    // Splits the text at newlines and keeps the part before "( " of lines that also hold ".cpp":
    // "Core/CFile.cpp( 12 )" yields "Core/CFile.cpp". A message with "(error 2" does not match, as
    // no blank follows its parenthesis.
    std::vector<std::string> sources;
    size_t start = 0;
    while (start <= chain.size()) {
        size_t end = chain.find('\n', start);
        std::string line = chain.substr(start, end == std::string::npos ? std::string::npos : end - start);
        size_t mark = line.find("( ");
        if (mark != std::string::npos && line.find(".cpp") != std::string::npos)
            sources.push_back(line.substr(0, mark));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return sources;
}

}  // namespace

TEST_F(CDataSetTest, TypeCodesPutTheFirstCharacterLowest)
{
    EXPECT_EQ(makeDataSetType('i', 'm', 'g', 's'), 0x73676D69u);
    EXPECT_EQ(makeDataSetType('p', 'l', 't', 'e'), 0x65746C70u);
    CNumberSet set;
    CDataSet& base = set;
    EXPECT_EQ(base.getType(), 0x73676D69u);
}

TEST_F(CDataSetTest, SaveWritesTheContentAloneAndLoadReadsItBack)
{
    CString file = folder.path("numbers.set");
    CNumberSet set;
    set.values = {7, -1, 0x01020304};
    ASSERT_EQ(takeChain(set.save(file)), "");

    // Version first, no type tag, nothing added around the content.
    const std::string expected("\x01\0\0\0\x03\0\0\0\x07\0\0\0\xFF\xFF\xFF\xFF\x04\x03\x02\x01", 20);
    // Version, count and three values take four bytes each, low byte first, so 0x01020304 ends the
    // file as 04 03 02 01.
    EXPECT_EQ(FileTestFolder::readFile(file), expected);

    CNumberSet loaded;
    ASSERT_EQ(takeChain(loaded.load(file)), "");
    EXPECT_EQ(loaded.values, set.values);

    // Saving again rewrites the file rather than appending to it.
    set.values = {5};
    ASSERT_EQ(takeChain(set.save(file)), "");
    EXPECT_EQ(FileTestFolder::readFile(file).size(), 12u);
}

TEST_F(CDataSetTest, LoadOfAnUnknownNameReturnsTheOpenError)
{
    CString missing = folder.path("absent.set");
    CNumberSet set;
    CErrorList* err = set.load(missing);
    ASSERT_NE(err, nullptr);
    EXPECT_EQ(str(err->getLine(0)), "Unable to open file '" + str(missing) + "' for reading (error 2, flags 0).");
    std::string chain = takeChain(err);
    std::vector<std::string> sources = traceSources(chain);
    // The message line is filtered out, which leaves one entry for each level the error climbed
    // through.
    ASSERT_EQ(sources.size(), 3u) << chain;
    EXPECT_EQ(sources[0], "Core/CFile.cpp");
    EXPECT_EQ(sources[1], "Core/CResourceReader.cpp");
    EXPECT_EQ(sources[2], "Core/CDataSet.cpp");
    EXPECT_EQ(set.reads, 0);
}

TEST_F(CDataSetTest, ReadErrorsOfTruncatedFilesComeBackTraced)
{
    CString file = folder.path("cut.set");
    // Three values announced, one present.
    FileTestFolder::writeFile(file, std::string("\x01\0\0\0\x03\0\0\0\x07\0\0\0", 12));
    CNumberSet set;
    CErrorList* err = set.load(file);
    ASSERT_NE(err, nullptr);
    // The twelve bytes hold version, count and the value 7, so the read of the second value finds
    // nothing left.
    EXPECT_EQ(str(err->getLine(0)),
              "Unable to read from file '" + str(file) + "' (required 4 bytes, read 0 bytes).");
    std::vector<std::string> sources = traceSources(takeChain(err));
    ASSERT_FALSE(sources.empty());
    EXPECT_EQ(sources.back(), "Core/CDataSet.cpp");
}

TEST_F(CDataSetTest, SaveFailuresLeaveNoHalfFile)
{
    CString file = folder.path("refused.set");
    CNumberSet set;
    set.values = {1, 2};
    set.failWrite = true;
    std::string chain = takeChain(set.save(file));
    // rfind with position 0 can match only at the start, which makes this a prefix test.
    EXPECT_EQ(chain.rfind("write refused\n", 0), 0u) << chain;
    EXPECT_EQ(traceSources(chain).back(), "Core/CDataSet.cpp");
    EXPECT_FALSE(FileTestFolder::exists(file));

    CString bad = folder.path("missing-folder/x.set");
    // Switched off so that the failure below comes from opening the file, not from write.
    set.failWrite = false;
    chain = takeChain(set.save(bad));
    EXPECT_EQ(chain.rfind("Unable to open file '" + str(bad) + "' for rewriting (error 3, flags 0).\n", 0), 0u)
        << chain;
    EXPECT_EQ(traceSources(chain).back(), "Core/CDataSet.cpp");
}
