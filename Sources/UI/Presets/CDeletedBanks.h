#pragma once
// The banks deleted from the shared banks' entry, which the entry carries
// after its bank records: every reader stops at the last bank and passes
// them over. Each is a digest of a bank as its deleter last read it from
// the entry, so only a holder that had that bank can write it: a holder
// that keeps a bank a damaged read lost takes it as deleted elsewhere only
// once the entry says so (CSharedBankStore.h).
//
// After the records, little-endian: the tag 'adel', an int32 count, then
// the digests (uint64), oldest first. At most kMaxKept are carried; the
// oldest go first.
//
// No lock; the owner's thread only.

#include "Audio/Params/CAudioPreset.h"
#include "Core/CArray.h"
#include "Core/CByteBuffer.h"

#include <cstdint>

namespace zem {

class CDeletedBanks {
public:
    static constexpr int32_t kMaxKept = 256;

    // A digest of the bank's name and presets (its record).
    static uint64_t digestOf(const CAudioPresetBank& bank);

    // The deletions of a whole list payload whose bank records end at
    // `banksEnd`; none when nothing follows them or what follows is not
    // this form.
    void read(const CByteBuffer& payload, int32_t banksEnd);
    // Adds one, unless it is there; the oldest goes beyond kMaxKept.
    void add(uint64_t digest);
    bool contains(uint64_t digest) const;
    // Whether the bank, as it is, is one of them.
    bool holds(const CAudioPresetBank& bank) const { return digests.getCount() > 0 && contains(digestOf(bank)); }
    int32_t getCount() const { return digests.getCount(); }
    // Appends them to a list payload: nothing when there are none, so that a
    // list nobody deleted from is stored as every build stores it. None are
    // appended when the payload would exceed `maxSize`.
    void appendTo(CByteBuffer& payload, int32_t maxSize) const;

private:
    CArray<uint64_t, 8> digests;
};

}  // namespace zem
