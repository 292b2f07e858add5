#pragma once
// Presets and banks: plain values with a binary record. A CAudioPreset is a
// full name ("p6wd:Default") and a map from key to blob, ordered by key; the
// registries use a member parameter's name as key and its preset entry as
// blob, but nothing here looks inside either. A CAudioPresetBank is a name
// and an ordered list of presets it owns.
//
// Records (little-endian): preset = name (string), int32 count, then per
// entry in key order the key (string), int32 size and the blob's bytes;
// bank = name, int32 count, then count preset records. A preset is stored
// as an 'aprs' compressed chunk, a bank as an 'abnk' one: the whole content
// of preset and bank files and of the embedded factory bank.
//
// No lock: the registry that holds them guards them, or they are private to
// one caller. Blobs of up to 32 bytes live inside their entry.

#include "Core/CArray.h"
#include "Core/CByteBuffer.h"
#include "Core/CErrorList.h"
#include "Core/CMap.h"
#include "Core/CMemPool.h"
#include "Core/CString.h"

#include <cstddef>
#include <cstdint>

namespace zem {

class CInputStream;
class COutputStream;

// How many items one record (a file, a host chunk, a store entry) may hold:
// its banks, presets and preset values together. Each item is counted
// before it is made, so a small record of empty items cannot grow into a
// tree hundreds of times its size; the counts themselves are bounded only
// by the bytes that must carry them. Writers count the same way, so
// whatever is written reads back.
class CPresetReadBudget {
public:
    // The limit every earlier build read under (16 MB at 128 bytes an
    // item): records they wrote still read.
    static constexpr int32_t kMaxItems = 131072;

    // Takes n banks (presets, values) from what is left; an error saying
    // the limit, and nothing taken, when it would go over it.
    [[nodiscard]] CErrorList* takeBanks(int32_t n) { return take(n); }
    [[nodiscard]] CErrorList* takePresets(int32_t n) { return take(n); }
    [[nodiscard]] CErrorList* takeEntries(int32_t n) { return take(n); }
    // True once a take was refused: the record is beyond the limit, not
    // damaged.
    bool wasOverrun() const { return overrun; }
    // The limit in words, for messages: "131072 banks, presets and values".
    static CString limitText();

private:
    [[nodiscard]] CErrorList* take(int32_t n);

    int64_t itemsLeft = kMaxItems;
    bool overrun = false;
};

class CAudioPreset {
public:
    CAudioPreset() = default;
    CAudioPreset(const CAudioPreset&) = delete;
    CAudioPreset& operator=(const CAudioPreset&) = delete;

    static void* operator new(size_t size) { return memAlloc(uint32_t(size)); }
    static void operator delete(void* p) { memFree(p); }

    // Most entries a preset record may hold: far above the members of any
    // registry.
    static constexpr int32_t kMaxEntries = 1024;

    // Replaces name and entries with a preset record. A count of 0 or less
    // reads no entry; a key given twice keeps the later blob. A malformed
    // record (a blob or count beyond the data or the limits, a bad string)
    // is refused and leaves the preset as it was. The entries are taken
    // from `budget`, or from a budget of this record alone when null.
    [[nodiscard]] CErrorList* load(CInputStream& in, CPresetReadBudget* budget = nullptr);
    [[nodiscard]] CErrorList* save(COutputStream& out) const;
    // Removes every entry; the name stays.
    void clear() { entries.clear(); }
    // An independent deep copy of the other preset.
    void copyFrom(const CAudioPreset& other);
    // Reads an 'aprs' chunk from the embedded resource of that name, else
    // the file of that name.
    [[nodiscard]] CErrorList* loadResource(const CString& resourceName);

    // The blob of the key, made empty when new.
    CByteBuffer& setEntry(const CString& key) { return entries.findOrInsert(key); }
    // The blob of the key, or null.
    const CByteBuffer* findEntry(const CString& key) const;
    int32_t getCount() const { return entries.getCount(); }

    CMap<CString, CByteBuffer> entries;
    CString name;
};

class CAudioPresetBank {
public:
    CAudioPresetBank() = default;
    // Deletes the presets, last first.
    ~CAudioPresetBank();
    CAudioPresetBank(const CAudioPresetBank&) = delete;
    CAudioPresetBank& operator=(const CAudioPresetBank&) = delete;

    static void* operator new(size_t size) { return memAlloc(uint32_t(size)); }
    static void operator delete(void* p) { memFree(p); }

    // Replaces the bank with a bank record; the list takes the record's
    // count (surplus presets deleted, missing ones added, the rest reused).
    // A malformed record (a negative count, a count beyond the data or the
    // budget, a bad preset record) is refused and leaves the bank as it
    // was. Presets and entries are taken from `budget`, or from a budget of
    // this record alone when null.
    [[nodiscard]] CErrorList* load(CInputStream& in, CPresetReadBudget* budget = nullptr);
    [[nodiscard]] CErrorList* save(COutputStream& out) const;
    void copyFrom(const CAudioPresetBank& other);
    // Reads an 'abnk' chunk from the embedded resource of that name, else
    // the file of that name.
    [[nodiscard]] CErrorList* loadResource(const CString& resourceName);

    // Deletes presets from the end, or appends empty ones, to n.
    void setCount(int32_t n);
    int32_t getCount() const { return presets.getCount(); }
    CAudioPreset* getPreset(int32_t index) const { return presets[index]; }

    CArray<CAudioPreset*, 8> presets;
    CString name;
};

}  // namespace zem
