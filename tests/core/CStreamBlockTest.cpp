// Doubles and length-prefixed blocks of the input streams.

#include "Core/CErrorList.h"
#include "Core/CMemoryReader.h"
#include "Core/CMemoryWriteBuffer.h"
#include "Core/CStream.h"

#include "FileTestFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace zem;
using namespace zemtest;

namespace {

using Bytes = std::vector<uint8_t>;

// The length is written low byte first and is independent of the payload, so a test can announce
// more bytes than follow: lengthAnd(4, {1, 2, 3}) gives 04 00 00 00 01 02 03.
Bytes lengthAnd(uint32_t length, const Bytes& payload)
{
    Bytes b;
    b.reserve(4 + payload.size());
    for (int i = 0; i < 4; ++i)
        b.push_back(uint8_t(length >> (8 * i)));
    for (uint8_t v : payload)
        b.push_back(v);
    return b;
}

// A stream that cannot tell its size, over a fixed byte count.
class UnsizedReader : public CInputStream {
public:
    // The reader keeps a reference to the vector, so the vector must outlive it; a temporary would
    // dangle after the constructor.
    explicit UnsizedReader(const Bytes& b) : bytes(b) {}
    CErrorList* consume(int32_t count) override
    {
        // The count is compared with what remains, which cannot wrap because position stays within
        // the size. A negative count turns into a huge size_t and takes the error path, leaving
        // position as it was.
        if (size_t(count) > bytes.size() - position)
            return ZEM_ERROR(nullptr, emptyString, "@zemstr_Test_consume_End End.");
        position += size_t(count);
        return nullptr;
    }
    CErrorList* read(void* buffer, int32_t count) override
    {
        if (size_t(count) > bytes.size() - position)
            return ZEM_ERROR(nullptr, emptyString, "@zemstr_Test_read_End End.");
        memcpy(buffer, bytes.data() + position, size_t(count));
        position += size_t(count);
        return nullptr;
    }
    const Bytes& bytes;
    size_t position = 0;
};

}  // namespace

TEST(StreamValues, DoublesRoundTripLittleEndian)
{
    CMemoryWriteBuffer w;
    ASSERT_EQ(takeChain(w.writeDouble(-1.25e300)), "");
    ASSERT_EQ(takeChain(w.writeDouble(0.8)), "");
    CByteBuffer flat;
    w.moveTo(flat, true);
    ASSERT_EQ(flat.getSize(), 16);
    EXPECT_EQ(flat.getData()[15], 0x3F);  // 0.8 = 0x3FE999999999999A
    EXPECT_EQ(flat.getData()[8], 0x9A);
    CMemoryReader r(flat.getData(), flat.getSize());
    double a = 0, b = 0, c = 0;
    EXPECT_EQ(takeChain(r.readDouble(a)), "");
    EXPECT_EQ(takeChain(r.readDouble(b)), "");
    EXPECT_EQ(a, -1.25e300);
    EXPECT_EQ(b, 0.8);
    // Both doubles have used up the 16 bytes, so a third read must report an error.
    EXPECT_NE(takeChain(r.readDouble(c)), "");
}

TEST(StreamBlocks, ReadAndSkipTakeTheLengthAndItsBytes)
{
    const Bytes payload = {1, 2, 3, 4, 5};
    Bytes data = lengthAnd(5, payload);
    data.push_back(99);
    CMemoryReader r(data.data(), int32_t(data.size()));
    CByteBuffer out;
    // The buffer starts with 40 bytes so that the checks below show readBlock setting the size to
    // 5 rather than keeping the old one.
    out.allocate(40);
    ASSERT_EQ(takeChain(r.readBlock(out)), "");
    ASSERT_EQ(out.getSize(), 5);
    EXPECT_TRUE(out.isInline());
    EXPECT_EQ(memcmp(out.getData(), payload.data(), 5), 0);
    // Of the 10 bytes, 4 went to the length and 5 to the payload; the trailing 99 must stay
    // unread.
    EXPECT_EQ(r.getBytesLeft(), 1);

    CMemoryReader s(data.data(), int32_t(data.size()));
    ASSERT_EQ(takeChain(s.skipBlock()), "");
    EXPECT_EQ(*s.getDataPointer(), 99);

    // A large block through a stream that cannot tell its size.
    Bytes big(3 << 20);
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = uint8_t(i * 7);
    const Bytes bigData = lengthAnd(uint32_t(big.size()), big);
    UnsizedReader u(bigData);
    // With -1 as the answer there is nothing to check the length against beforehand, so readBlock
    // has to rely on read failing.
    EXPECT_EQ(u.getBytesLeft(), -1);
    ASSERT_EQ(takeChain(u.readBlock(out)), "");
    ASSERT_EQ(out.getSize(), int(big.size()));
    EXPECT_EQ(memcmp(out.getData(), big.data(), big.size()), 0);
}

TEST(StreamBlocks, LengthsBeyondTheDataFailWithoutAllocating)
{
    const Bytes data = lengthAnd(0xFFFFFFF0u, {1, 2, 3});
    CMemoryReader r(data.data(), int32_t(data.size()));
    CByteBuffer out;
    out.allocate(3);
    EXPECT_EQ(takeMessage(r.readBlock(out)), "Block length 4294967280 exceeds the 3 bytes left.");
    // A refused length also empties the output, which held 3 bytes before the call.
    EXPECT_EQ(out.getSize(), 0);
    const Bytes four = lengthAnd(4, {1, 2, 3});
    CMemoryReader s(four.data(), int32_t(four.size()));
    EXPECT_EQ(takeMessage(s.skipBlock()), "Block length 4 exceeds the 3 bytes left.");
    // Without a size the read ends at the stream's end.
    const Bytes huge = lengthAnd(0x7FFFFFF0u, {1, 2, 3});
    UnsizedReader u(huge);
    EXPECT_NE(takeChain(u.readBlock(out)), "");
    EXPECT_EQ(out.getSize(), 0);
}
