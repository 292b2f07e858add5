#pragma once
// Visualisation records: what a publisher on the audio side measures (a meter
// reading, a line of information, a spectrum) on its way to the editor. A
// record has one owner at a time (the collector's queue, an export slot, a
// reader) and is destroyed through its virtual destructor.
//
// Wire form: the body (header of 24 bytes, then the kind's fields) travels
// inside an envelope (int32 kind, int32 body size, body); envelopes travel in
// batches (int32 count, data name, envelopes) in the payload of message 40.
//
// Threads: records are made and copied on the audio thread; a record is not
// shared, so it has no lock. A spectrum of up to 4 bins and an info text that
// fits the string's inline buffer need no allocation.

#include "Core/CByteBuffer.h"
#include "Core/CCheckedObject.h"
#include "Core/CErrorList.h"
#include "Core/CMemPool.h"
#include "Core/CString.h"

#include <cstddef>
#include <cstdint>

namespace zem {

class CInputStream;
class COutputStream;
class CMemoryWriteBuffer;

enum CAudioVizKind : int32_t {
    kVizMeter = 0,
    kVizInfo = 1,
    kVizPlain = 2,
    kVizSpectrum = 3,
};

// Body sizes of the fixed kinds; an info adds its text, a spectrum 8 per bin.
constexpr int32_t kVizHeaderBytes = 24;
constexpr int32_t kVizMeterBytes = 40;
constexpr int32_t kVizInfoBaseBytes = 32;
constexpr int32_t kVizSpectrumBaseBytes = 52;
// Bins kept inside a spectrum record.
constexpr int32_t kVizInlineBins = 4;
// Export slots and channel groups the records may name.
constexpr int32_t kVizSlotCount = 48;
constexpr int32_t kVizGroupCount = 8;

class CAudioVizData : public CCheckedObject {
public:
    CAudioVizData() = default;
    ~CAudioVizData() override = default;
    CAudioVizData(const CAudioVizData&) = delete;
    CAudioVizData& operator=(const CAudioVizData&) = delete;

    static void* operator new(size_t size) { return memAlloc(uint32_t(size)); }
    static void operator delete(void* p) { memFree(p); }

    // Writes the body; the first failed write ends it with a trace entry.
    [[nodiscard]] virtual CErrorList* save(COutputStream& out) const;
    // Reads a body, storing each field as soon as it is read.
    [[nodiscard]] virtual CErrorList* load(CInputStream& in);

    // Reads one envelope. Kinds 0, 1 and 3 give a new record that replaces
    // (and destroys) the one `out` held; any other kind is skipped by its
    // size and leaves `out` null. On failure `out` is untouched. A negative
    // size or bin count is refused.
    [[nodiscard]] static CErrorList* loadRecord(CInputStream& in, CAudioVizData*& out);
    // A new record of the source's class with its kind, index, group, aux and
    // kind fields; time and slot are the caller's to set.
    static CAudioVizData* clone(const CAudioVizData& source);
    // The envelope of one record: the body goes through `scratch` (emptied
    // afterwards) so its size can precede it.
    [[nodiscard]] static CErrorList* writeEnvelope(COutputStream& out, const CAudioVizData& record,
                                                   CMemoryWriteBuffer& scratch);

    int32_t kind = kVizPlain;
    int32_t index = 0;
    int32_t group = 0;
    int32_t aux = 0;
    double time = 0.0;
    int32_t slot = -1;

protected:
    [[nodiscard]] CErrorList* saveHeader(COutputStream& out) const;
    [[nodiscard]] CErrorList* loadHeader(CInputStream& in);
    void copyHeader(const CAudioVizData& source);
};

class CAudioVizDataMeter : public CAudioVizData {
public:
    CAudioVizDataMeter() { kind = kVizMeter; }
    [[nodiscard]] CErrorList* save(COutputStream& out) const override;
    [[nodiscard]] CErrorList* load(CInputStream& in) override;

    double reading0 = 0.0;
    double reading1 = 0.0;
};

class CAudioVizDataInfo : public CAudioVizData {
public:
    CAudioVizDataInfo() { kind = kVizInfo; }
    [[nodiscard]] CErrorList* save(COutputStream& out) const override;
    [[nodiscard]] CErrorList* load(CInputStream& in) override;

    CString text;
    int32_t value = 0;
};

class CAudioVizDataSpectrum : public CAudioVizData {
public:
    CAudioVizDataSpectrum() { kind = kVizSpectrum; }
    [[nodiscard]] CErrorList* save(COutputStream& out) const override;
    [[nodiscard]] CErrorList* load(CInputStream& in) override;

    // n bins, inside the record up to kVizInlineBins; the values are undefined.
    void setBinCount(int32_t n) { bins.allocate(n); }
    int32_t getBinCount() const { return bins.getSize(); }
    double* getBins() { return bins.getData(); }
    const double* getBins() const { return bins.getData(); }
    bool binsInline() const { return bins.getSize() == 0 || bins.isInline(); }

    double param0 = 0.0;
    int32_t param1 = 0;
    int32_t param2 = 0;
    double param3 = 0.0;

private:
    CInlineBuffer<double, kVizInlineBins> bins;
};

#if defined(__i386__)
static_assert(sizeof(CAudioVizDataMeter) == 56, "header and two readings");
#endif

}  // namespace zem
