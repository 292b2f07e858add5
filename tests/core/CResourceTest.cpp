// The resource directory test_core embeds from tests/core/fixtures through
// the build's embedder, read back through the resource map and
// CResourceReader.

#include "Core/CErrorList.h"
#include "Core/CResource.h"
#include "Core/CResourceReader.h"
#include "Core/CString.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace zem;

namespace {

// The calls under test return a raw error pointer that the caller must delete, null meaning
// success. Wrapped in ErrorPtr, a result that tests false is therefore a success.
struct ErrorDeleter {
    void operator()(CErrorList* e) const { delete e; }
};
using ErrorPtr = std::unique_ptr<CErrorList, ErrorDeleter>;

// Wide lines are narrowed first. The narrowed copy is a temporary, but it lives until the returned
// std::string has copied its text.
std::string lineOf(const ErrorPtr& e, int index)
{
    const CString& line = e->getLine(index);
    return line.isWide() ? line.narrowedCopy().text() : line.text();
}

// Building from the iterator range keeps NUL bytes, where a C string would stop at the first one.
std::string textOf(const std::vector<uint8_t>& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

// The fixture files, as the tests expect them back.
std::vector<uint8_t> bytesFixture()
{
    // The first 256 bytes equal their own index, which lets a test tell the reader's position from
    // the byte it gets.
    std::vector<uint8_t> v;
    for (int i = 0; i < 256; ++i)
        v.push_back(uint8_t(i));
    // Byte runs a C string literal could get wrong: an escape before a digit,
    // a trigraph, backslash, quote, NUL before a digit, line ends.
    const char tail[] = "\x01" "7?" "?=\\\"\0" "1\\\n\r\n";
    // The literal is split so that "7" does not join the hex escape, "1" does not join the octal
    // one, and the two question marks form no trigraph. The inner NUL is data, while the closing
    // one is dropped by the minus one: 13 bytes are added, 269 in all.
    v.insert(v.end(), tail, tail + sizeof tail - 1);
    return v;
}

// These are 23 bytes, the size quoted in the error messages expected further down.
const char kText[] = "Embedded text fixture.\n";
const char kUpper[] = "Upper-case twin.\n";
// The leading "../" parts belong to the key: a lookup of the path without them finds nothing.
const char kFontName[] = "../../../Gfx/Fonts/fixture.fnt";

// The trace entry this reader adds to every error it passes on.
bool isReaderTrace(const std::string& line)
{
    // Only the file name and the closing parenthesis are matched, so the text between the
    // parentheses may change freely.
    return line.find("CResourceReader.cpp( ") != std::string::npos && line.size() > 2 &&
           line.compare(line.size() - 2, 2, " )") == 0;
}

// The spare byte gives the read a real buffer even for size 0 and is cut off afterwards. A fatal
// assertion cannot be used in a function that returns a value, hence EXPECT.
std::vector<uint8_t> readAll(CResourceReader& reader, int64_t size)
{
    std::vector<uint8_t> bytes(size_t(size) + 1);
    ErrorPtr err(reader.read(bytes.data(), int32_t(size)));
    EXPECT_FALSE(err) << (err ? lineOf(err, 0) : "");
    bytes.resize(size_t(size));
    return bytes;
}

class CResourceTest : public testing::Test {
protected:
    // Runs once before the first test of the suite and fills the shared map that findResource
    // searches. The directory test at the end uses plain TEST and maps of its own.
    static void SetUpTestSuite() { initResourceMap(); }
};

// A file in the current folder, removed again at the end of the test.
class ScratchFile {
public:
    // Only the pointer is kept, so the name must outlive the object; the tests pass string
    // literals. Binary mode keeps the size on disk equal to the content's size.
    ScratchFile(const char* name, const std::string& content) : name(name)
    {
        std::FILE* f = std::fopen(name, "wb");
        EXPECT_NE(f, nullptr);
        if (f) {
            std::fwrite(content.data(), 1, content.size(), f);
            std::fclose(f);
        }
    }
    // The result is ignored because a test may already have deleted the file itself.
    ~ScratchFile() { std::remove(name); }
    const char* name;
};

}  // namespace

TEST_F(CResourceTest, MapHoldsEveryFixtureAtItsDirectoryBlock)
{
    struct Case {
        const char* name;
        std::string content;
    };
    const std::vector<uint8_t> bytes = bytesFixture();
    const Case cases[] = {
        {"Fixture.txt", kText},
        {"FIXTURE.txt", kUpper},
        {kFontName, textOf(bytes)},
        {"Empty.bin", ""},
    };
    // An equal count shows that no further names were embedded and that the two spellings
    // differing only in case were not merged.
    EXPECT_EQ(resourceMap.getCount(), int(std::size(cases)));
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The directory keeps manifest order.
        const CResourceDirEntry& entry = resourceDirectory[index++];
        ASSERT_NE(entry.block, nullptr);
        EXPECT_STREQ(entry.name, c.name);
        const CResource* r = findResource(CString(c.name));
        ASSERT_NE(r, nullptr);
        // A block starts with its four-byte size, so the data begins at offset 4. The map points
        // into the block instead of copying it.
        EXPECT_EQ(r->data, entry.block + 4);
        EXPECT_EQ(r->size, int32_t(c.content.size()));
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(r->data), size_t(r->size)), c.content);
    }
    // After the loop the index stands just past the last fixture, where a null block ends the
    // directory.
    EXPECT_EQ(resourceDirectory[index].block, nullptr);
}

TEST_F(CResourceTest, EmbeddedBlockReadsInPlaceToItsEnd)
{
    const std::vector<uint8_t> expected = bytesFixture();
    CResourceReader reader;
    ErrorPtr err(reader.open(CString(kFontName)));
    ASSERT_FALSE(err) << lineOf(err, 0);

    int64_t size = -1, position = -1;
    ASSERT_FALSE(ErrorPtr(reader.getSize(size)));
    EXPECT_EQ(size, int64_t(expected.size()));
    // The same address as in the map shows that the reader uses the embedded bytes directly.
    EXPECT_EQ(reader.getDataPointer(), findResource(CString(kFontName))->data);

    EXPECT_EQ(readAll(reader, size), expected);
    ASSERT_FALSE(ErrorPtr(reader.getPosition(position)));
    EXPECT_EQ(position, size);
    // At the end there is no byte left to point at, so the pointer becomes null.
    EXPECT_EQ(reader.getDataPointer(), nullptr);
}

TEST_F(CResourceTest, OperationsReachTheEmbeddedBlock)
{
    const std::vector<uint8_t> expected = bytesFixture();
    const int32_t size = int32_t(expected.size());
    CResourceReader reader;
    ASSERT_FALSE(ErrorPtr(reader.open(CString(kFontName))));
    const uint8_t* start = reader.getDataPointer();

    ASSERT_FALSE(ErrorPtr(reader.consume(10)));
    EXPECT_EQ(reader.getDataPointer(), start + 10);
    uint8_t b = 0;
    ASSERT_FALSE(ErrorPtr(reader.read(&b, 1)));
    // Ten bytes were consumed, so the next one has index 10 and, by the fixture's layout, the
    // value 10.
    EXPECT_EQ(b, 10);

    ASSERT_FALSE(ErrorPtr(reader.setPosition(size - 3)));
    uint8_t tail[8] = {};
    int32_t count = 8;
    // From position 266 of 269 only three bytes remain. Unlike read, which fails when it cannot
    // deliver the full count, this call succeeds and lowers the count from 8 to 3.
    ASSERT_FALSE(ErrorPtr(reader.readStreamed(tail, count)));
    EXPECT_EQ(count, 3);
    EXPECT_EQ(0, std::memcmp(tail, expected.data() + size - 3, 3));

    // The end itself is a position; one beyond it is not.
    EXPECT_FALSE(ErrorPtr(reader.setPosition(size)));
    ErrorPtr err(reader.setPosition(size + 1));
    ASSERT_TRUE(err);
    EXPECT_EQ(lineOf(err, 0), "Positioning beyond memory resource end (newpos " + std::to_string(size + 1) +
                                  ", size " + std::to_string(size) + ").");
    EXPECT_TRUE(isReaderTrace(lineOf(err, err->getLineCount() - 1)));
}

TEST_F(CResourceTest, ReadingPastTheEndFailsWithTheMemoryReadersErrorAndTrace)
{
    CResourceReader reader;
    ASSERT_FALSE(ErrorPtr(reader.open(CString("Fixture.txt"))));
    // Leaves 3 of the 23 bytes, one fewer than the read and the consume below ask for.
    ASSERT_FALSE(ErrorPtr(reader.consume(20)));
    char buffer[8];
    ErrorPtr err(reader.read(buffer, 4));
    ASSERT_TRUE(err);
    EXPECT_EQ(lineOf(err, 0), "Premature end of memory resource while reading (pos 20, count 4, size 23).");
    EXPECT_TRUE(isReaderTrace(lineOf(err, err->getLineCount() - 1)));
    int64_t position = -1;
    ASSERT_FALSE(ErrorPtr(reader.getPosition(position)));
    // The failed read has not moved the position, so the consume that follows reports position 20
    // as well.
    EXPECT_EQ(position, 20);

    ErrorPtr consumed(reader.consume(4));
    ASSERT_TRUE(consumed);
    EXPECT_EQ(lineOf(consumed, 0), "Premature end of memory resource while consuming (pos 20, count 4, size 23).");
    EXPECT_TRUE(isReaderTrace(lineOf(consumed, consumed->getLineCount() - 1)));
}

TEST_F(CResourceTest, EmptyBlockOpensWithNothingToRead)
{
    CResourceReader reader;
    ASSERT_FALSE(ErrorPtr(reader.open(CString("Empty.bin"))));
    int64_t size = -1;
    ASSERT_FALSE(ErrorPtr(reader.getSize(size)));
    EXPECT_EQ(size, 0);
    // The start of an empty block is already its end. A null pointer thus does not mean that open
    // failed; the size of 0 obtained without error tells the two apart.
    EXPECT_EQ(reader.getDataPointer(), nullptr);
    char c;
    EXPECT_TRUE(ErrorPtr(reader.read(&c, 1)));
}

TEST_F(CResourceTest, NamesMatchByCodeUnitsCaseSensitively)
{
    // A 16-bit spelling of an embedded name finds the same block; another
    // case finds another block or none.
    CString wide("Fixture.txt");
    wide.toWide();
    struct Case {
        CString name;
        const char* content;  // null: not embedded
    };
    // Besides case, a trailing blank or a shortened path is enough to miss, so names are neither
    // trimmed nor resolved.
    const Case cases[] = {
        {CString("Fixture.txt"), kText},
        {wide, kText},
        {CString("FIXTURE.txt"), kUpper},
        {CString("fixture.txt"), nullptr},
        {CString("Fixture.TXT"), nullptr},
        {CString("Fixture.txt "), nullptr},
        {CString("Gfx/Fonts/fixture.fnt"), nullptr},
    };
    for (const Case& c : cases) {
        // The 16-bit name gets a label of its own, which also tells it from the 8-bit case with
        // the same spelling.
        SCOPED_TRACE(c.name.isWide() ? "16-bit Fixture.txt" : c.name.text());
        const CResource* r = findResource(c.name);
        if (!c.content) {
            EXPECT_EQ(r, nullptr);
            // A missing name gives null, so the checks below, which read through the pointer, must
            // be skipped.
            continue;
        }
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(r->data), size_t(r->size)), c.content);
    }
}

TEST_F(CResourceTest, NameNeitherEmbeddedNorAFileFailsWithTheFileError)
{
    // The lower-case spelling is not embedded, so it is tried as a file.
    for (const char* name : {"fixture.txt", "no-such-resource.bin"}) {
        SCOPED_TRACE(name);
        CResourceReader reader;
        ErrorPtr err(reader.open(CString(name)));
        ASSERT_TRUE(err);
        // The message comes first, then the file code's trace entry, and this reader's entry is
        // last, which makes at least three lines.
        ASSERT_GE(err->getLineCount(), 3);
        EXPECT_EQ(lineOf(err, 0),
                  std::string("Unable to open file '") + name + "' for reading (error 2, flags 0).");
        EXPECT_NE(lineOf(err, 1).find("CFile.cpp( "), std::string::npos);
        EXPECT_TRUE(isReaderTrace(lineOf(err, err->getLineCount() - 1)));

        // The failed file reader stays inside: further reads fail, with this
        // reader's trace entry added.
        EXPECT_EQ(reader.getDataPointer(), nullptr);
        char c;
        ErrorPtr readErr(reader.read(&c, 1));
        ASSERT_TRUE(readErr);
        EXPECT_TRUE(isReaderTrace(lineOf(readErr, readErr->getLineCount() - 1)));
    }
}

TEST_F(CResourceTest, NameNotEmbeddedReadsTheFile)
{
    const std::string content = "A file beside the program, not embedded.";
    ScratchFile file("CResourceTest-file.txt", content);
    CResourceReader reader;
    ErrorPtr err(reader.open(CString(file.name)));
    ASSERT_FALSE(err) << lineOf(err, 0);
    // Bytes of a file are not in memory to point at, so null here says nothing about the position:
    // the whole content is still unread.
    EXPECT_EQ(reader.getDataPointer(), nullptr);
    int64_t size = -1;
    ASSERT_FALSE(ErrorPtr(reader.getSize(size)));
    // Fatal on purpose, since the size decides how large a buffer readAll allocates.
    ASSERT_EQ(size, int64_t(content.size()));
    EXPECT_EQ(textOf(readAll(reader, size)), content);
    EXPECT_EQ(reader.getDataPointer(), nullptr);
}

TEST_F(CResourceTest, ReopeningReplacesTheInnerReader)
{
    ScratchFile file("CResourceTest-reopen.txt", "file");
    CResourceReader reader;
    ASSERT_FALSE(ErrorPtr(reader.open(CString(file.name))));
    EXPECT_EQ(reader.getDataPointer(), nullptr);

    ASSERT_FALSE(ErrorPtr(reader.open(CString("FIXTURE.txt"))));
    EXPECT_EQ(reader.getDataPointer(), findResource(CString("FIXTURE.txt"))->data);
    int64_t size = -1;
    ASSERT_FALSE(ErrorPtr(reader.getSize(size)));
    EXPECT_EQ(size, int64_t(std::strlen(kUpper)));
    // The file reader is gone with its handle, so the file can be deleted.
    EXPECT_EQ(std::remove(file.name), 0);

    // A failed open leaves no trace of the block opened before it.
    EXPECT_TRUE(ErrorPtr(reader.open(CString("no-such-resource.bin"))));
    EXPECT_EQ(reader.getDataPointer(), nullptr);
    // The size fails as well, so neither the earlier block nor its length can be reached any
    // longer.
    EXPECT_TRUE(ErrorPtr(reader.getSize(size)));
}

TEST_F(CResourceTest, ReaderUsedBeforeOpenFailsInsteadOfCrashing)
{
    CResourceReader reader;
    // This call has no way to return an error, so null is its answer before open.
    EXPECT_EQ(reader.getDataPointer(), nullptr);
    char buffer[4];
    int32_t count = 4;
    int64_t value = 0;
    // The vector takes ownership of each returned error. All six calls are made before the first
    // check, which shows that a failed call does not change the answer of the next.
    std::vector<ErrorPtr> errors;
    errors.emplace_back(reader.read(buffer, 4));
    errors.emplace_back(reader.consume(1));
    errors.emplace_back(reader.readStreamed(buffer, count));
    errors.emplace_back(reader.getPosition(value));
    errors.emplace_back(reader.setPosition(0));
    errors.emplace_back(reader.getSize(value));
    for (const ErrorPtr& err : errors) {
        ASSERT_TRUE(err);
        EXPECT_EQ(lineOf(err, 0), "Resource reader used before open.");
    }
}

TEST(CResourceMap, DirectoryWalkStopsAtTheNullBlockAndLaterNamesWin)
{
    // Counts are little-endian whatever the block's alignment.
    alignas(4) static const uint8_t raw[] = {0xFF, 3, 0, 0, 0, 'a', 'b', 'c', 2, 0, 0, 0, 'x', 'y',
                                             0x01, 0x02, 0x03, 0x04};
    // The leading 0xFF pushes the first block to the odd offset 1. There a count of 3 is followed
    // by "abc", at offset 8 a count of 2 by "xy", and at offset 14 stands a count with no data
    // behind it.
    const CResourceDirEntry directory[] = {
        {raw + 1, "first"},
        {raw + 8, "second"},
        {raw + 14, "big"},
        {raw + 8, "first"},
        {nullptr, "never"},
        {raw + 1, "after the end"},
    };
    CResourceMap map;
    addResourceDirectory(map, directory);
    // Five entries precede or follow the null block, but the one after it is never reached and
    // "first" is stored once, leaving three names.
    EXPECT_EQ(map.getCount(), 3);

    struct Case {
        const char* name;
        const uint8_t* data;
        int32_t size;
    };
    // The later "first" points at offset 8, so its data starts at 8 + 4 = 12 with size 2 instead
    // of "abc". For "big" the bytes 01 02 03 04 give 0x04030201, and its data address, raw + 18,
    // is the end of the array; it is compared but must not be read.
    const Case cases[] = {
        {"first", raw + 12, 2},
        {"second", raw + 12, 2},
        {"big", raw + 18, 0x04030201},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto it = map.find(CString(c.name));
        ASSERT_FALSE(it.isEnd());
        EXPECT_EQ(it.value().data, c.data);
        EXPECT_EQ(it.value().size, c.size);
    }
    EXPECT_TRUE(map.find(CString("never")).isEnd());
    EXPECT_TRUE(map.find(CString("after the end")).isEnd());

    // A directory may consist of its end entry alone, which adds nothing to the map.
    const CResourceDirEntry empty[] = {{nullptr, nullptr}};
    CResourceMap none;
    addResourceDirectory(none, empty);
    EXPECT_EQ(none.getCount(), 0);
}
