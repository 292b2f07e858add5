/*
 * Keeps a bounded list of digests and carries it behind the bank records of a list payload.
 * digestOf hashes a bank's saved record; read replaces the list from a payload and appendTo writes
 * the same layout back, so the two have to change together.
 */
#include "UI/Presets/CDeletedBanks.h"

#include "Core/CCompressedChunk.h"
#include "Core/CMemoryWriteBuffer.h"

#include <cstring>

namespace zem {

namespace {

constexpr int32_t kTag = makeChunkId('a', 'd', 'e', 'l');
constexpr int32_t kHeaderSize = 8;  // the tag and the count

// 64-bit FNV-1a, where the product is meant to wrap. Digests are stored, so a change to the steps
// or the start value would stop old ones from matching.
uint64_t fnv1a(const uint8_t* data, int32_t size, uint64_t hash)
{
    for (int32_t i = 0; i < size; ++i) {
        hash ^= data[i];
        hash *= 0x100000001B3ull;
    }
    return hash;
}

}  // namespace

uint64_t CDeletedBanks::digestOf(const CAudioPresetBank& bank)
{
    CMemoryWriteBuffer buffer;
    CByteBuffer record;
    if (CErrorList* err = bank.save(buffer)) {
        // Not stored either: no holder can have read it.
        delete err;
        return 0;
    }
    buffer.moveTo(record, true);
    return fnv1a(record.getData(), record.getSize(), 0xCBF29CE484222325ull);
}

void CDeletedBanks::read(const CByteBuffer& payload, int32_t banksEnd)
{
    // Cleared first, so every early return leaves an empty list.
    digests.setCount(0);
    const int32_t rest = payload.getSize() - banksEnd;
    if (banksEnd < 0 || rest < kHeaderSize)
        return;
    const uint8_t* at = payload.getData() + banksEnd;
    int32_t tag = 0, count = 0;
    memcpy(&tag, at, 4);
    memcpy(&count, at + 4, 4);
    // The size must fit exactly: two digests need 8 + 16 = 24 bytes. The count is bounded before
    // it is multiplied, so the product cannot overflow.
    if (tag != kTag || count < 0 || count > kMaxKept || rest != kHeaderSize + count * 8)
        return;
    digests.setCount(count);
    for (int32_t i = 0; i < count; ++i)
        memcpy(&digests[i], at + kHeaderSize + i * 8, 8);
}

void CDeletedBanks::add(uint64_t digest)
{
    if (contains(digest))
        return;
    if (digests.getCount() >= kMaxKept)
        digests.removeAt(0);
    digests.append(digest);
}

bool CDeletedBanks::contains(uint64_t digest) const
{
    for (uint64_t d : digests)
        if (d == digest)
            return true;
    return false;
}

void CDeletedBanks::appendTo(CByteBuffer& payload, int32_t maxSize) const
{
    const int32_t count = digests.getCount();
    const int32_t size = payload.getSize();
    if (count == 0 || int64_t(size) + kHeaderSize + count * 8 > maxSize)
        return;
    payload.resize(size + kHeaderSize + count * 8);
    // Taken after the resize, which may move the data.
    uint8_t* at = payload.getData() + size;
    memcpy(at, &kTag, 4);
    memcpy(at + 4, &count, 4);
    for (int32_t i = 0; i < count; ++i)
        memcpy(at + kHeaderSize + i * 8, &digests[i], 8);
}

}  // namespace zem
