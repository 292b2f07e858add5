/*
 * Turns visualisation records into bytes and back, and copies them. Each save has a load that
 * reads the same fields in the same order, beginning with the shared header, so a change to one
 * needs the same change in the other. writeEnvelope puts kind and size in front of a saved body,
 * and loadRecord uses them to create the matching type or to skip a body it does not know. clone
 * makes independent copies by the same kinds.
 */
#include "Audio/Link/CAudioVizData.h"

#include "Core/CMemoryWriteBuffer.h"
#include "Core/CStream.h"

namespace zem {

namespace {

// Propagates a failed step with this unit's trace entry.
#define VIZ_TRY(expr)                           \
    do {                                        \
        if (CErrorList* err_ = (expr))          \
            return ZEM_ERROR(err_);             \
    } while (0)

}  // namespace

// The kind is not part of the header; it travels in the envelope, where loadRecord needs it before
// any object exists.
CErrorList* CAudioVizData::saveHeader(COutputStream& out) const
{
    VIZ_TRY(out.writeInt32(index));
    VIZ_TRY(out.writeInt32(group));
    VIZ_TRY(out.writeInt32(aux));
    VIZ_TRY(out.writeDouble(time));
    VIZ_TRY(out.writeInt32(slot));
    return nullptr;
}

// A failed read leaves the fields before it already overwritten, so a record whose load failed
// should be discarded, as loadRecord does.
CErrorList* CAudioVizData::loadHeader(CInputStream& in)
{
    VIZ_TRY(in.readInt32(index));
    VIZ_TRY(in.readInt32(group));
    VIZ_TRY(in.readInt32(aux));
    VIZ_TRY(in.readDouble(time));
    VIZ_TRY(in.readInt32(slot));
    return nullptr;
}

// Leaves time and slot as they are in the target, because they belong to one delivery; publish
// sets both on the copy it exports.
void CAudioVizData::copyHeader(const CAudioVizData& source)
{
    kind = source.kind;
    index = source.index;
    group = source.group;
    aux = source.aux;
}

CErrorList* CAudioVizData::save(COutputStream& out) const
{
    VIZ_TRY(saveHeader(out));
    return nullptr;
}

CErrorList* CAudioVizData::load(CInputStream& in)
{
    VIZ_TRY(loadHeader(in));
    return nullptr;
}

CErrorList* CAudioVizDataMeter::save(COutputStream& out) const
{
    VIZ_TRY(saveHeader(out));
    VIZ_TRY(out.writeDouble(reading0));
    VIZ_TRY(out.writeDouble(reading1));
    return nullptr;
}

CErrorList* CAudioVizDataMeter::load(CInputStream& in)
{
    VIZ_TRY(loadHeader(in));
    VIZ_TRY(in.readDouble(reading0));
    VIZ_TRY(in.readDouble(reading1));
    return nullptr;
}

CErrorList* CAudioVizDataInfo::save(COutputStream& out) const
{
    VIZ_TRY(saveHeader(out));
    VIZ_TRY(out.writeString(text));
    VIZ_TRY(out.writeInt32(value));
    return nullptr;
}

CErrorList* CAudioVizDataInfo::load(CInputStream& in)
{
    VIZ_TRY(loadHeader(in));
    VIZ_TRY(in.readString(text));
    VIZ_TRY(in.readInt32(value));
    return nullptr;
}

CErrorList* CAudioVizDataSpectrum::save(COutputStream& out) const
{
    VIZ_TRY(saveHeader(out));
    const int32_t n = bins.getSize();
    // The count goes before the bins so that load can check it and allocate before reading them.
    VIZ_TRY(out.writeInt32(n));
    for (int32_t i = 0; i < n; ++i)
        VIZ_TRY(out.writeDouble(bins.getData()[i]));
    VIZ_TRY(out.writeDouble(param0));
    VIZ_TRY(out.writeInt32(param1));
    VIZ_TRY(out.writeInt32(param2));
    VIZ_TRY(out.writeDouble(param3));
    return nullptr;
}

CErrorList* CAudioVizDataSpectrum::load(CInputStream& in)
{
    VIZ_TRY(loadHeader(in));
    int32_t n = 0;
    VIZ_TRY(in.readInt32(n));
    // Bounded by what the stream holds, so a damaged count cannot allocate much.
    const int64_t left = in.getBytesLeft();
    // Each bin takes 8 bytes, so 100 bins need 800 and are refused with 799 left. The product is
    // formed in 64 bits because a large n would overflow 32. A negative length left skips the
    // upper check.
    if (n < 0 || (left >= 0 && int64_t(n) * 8 > left))
        return ZEM_ERROR(nullptr, emptyString, "@zemstr_CAudioVizDataSpectrum_load_BinCount Invalid bin count %1.",
                         CString::fromInt(n));
    bins.allocate(n);
    for (int32_t i = 0; i < n; ++i)
        VIZ_TRY(in.readDouble(bins.getData()[i]));
    VIZ_TRY(in.readDouble(param0));
    VIZ_TRY(in.readInt32(param1));
    VIZ_TRY(in.readInt32(param2));
    VIZ_TRY(in.readDouble(param3));
    return nullptr;
}

// Replaces the record in out, which must be null or owned by the caller, since the old one is
// deleted. On an error out keeps its old record; a skipped kind is no error and leaves out null,
// so callers must test for both.
CErrorList* CAudioVizData::loadRecord(CInputStream& in, CAudioVizData*& out)
{
    int32_t recordKind = 0;
    int32_t size = 0;
    VIZ_TRY(in.readInt32(recordKind));
    VIZ_TRY(in.readInt32(size));
    if (size < 0)
        return ZEM_ERROR(nullptr, emptyString, "@zemstr_CAudioVizData_loadRecord_Size Invalid record size %1.",
                         CString::fromInt(size));
    CAudioVizData* record = nullptr;
    switch (recordKind) {
    case kVizMeter:
        record = new CAudioVizDataMeter();
        break;
    case kVizInfo:
        record = new CAudioVizDataInfo();
        break;
    case kVizSpectrum:
        record = new CAudioVizDataSpectrum();
        break;
    default:
        // Plain and unknown kinds carry nothing to deliver: skip the body.
        VIZ_TRY(in.consume(size));
        delete out;
        out = nullptr;
        return nullptr;
    }
    if (CErrorList* err = record->load(in)) {
        delete record;
        return ZEM_ERROR(err);
    }
    delete out;
    out = record;
    return nullptr;
}

// The casts trust kind, so it must match the record's real type. Bins and text are copied, so
// either record can be deleted without affecting the other.
CAudioVizData* CAudioVizData::clone(const CAudioVizData& source)
{
    CAudioVizData* copy = nullptr;
    switch (source.kind) {
    case kVizMeter: {
        auto* m = new CAudioVizDataMeter();
        const auto& s = static_cast<const CAudioVizDataMeter&>(source);
        m->reading0 = s.reading0;
        m->reading1 = s.reading1;
        copy = m;
        break;
    }
    case kVizInfo: {
        auto* i = new CAudioVizDataInfo();
        const auto& s = static_cast<const CAudioVizDataInfo&>(source);
        i->text = s.text;
        i->value = s.value;
        copy = i;
        break;
    }
    case kVizSpectrum: {
        auto* p = new CAudioVizDataSpectrum();
        const auto& s = static_cast<const CAudioVizDataSpectrum&>(source);
        p->setBinCount(s.getBinCount());
        for (int32_t k = 0; k < s.getBinCount(); ++k)
            p->getBins()[k] = s.getBins()[k];
        p->param0 = s.param0;
        p->param1 = s.param1;
        p->param2 = s.param2;
        p->param3 = s.param3;
        copy = p;
        break;
    }
    default:
        copy = new CAudioVizData();
        break;
    }
    copy->copyHeader(source);
    // Any other kind was copied into a base object without a body of its own, so it is marked
    // plain to keep kind and type in step.
    if (copy->kind != kVizMeter && copy->kind != kVizInfo && copy->kind != kVizSpectrum)
        copy->kind = kVizPlain;
    return copy;
}

CErrorList* CAudioVizData::writeEnvelope(COutputStream& out, const CAudioVizData& record, CMemoryWriteBuffer& scratch)
{
    // The size precedes the body in the stream but is known only after saving, so the body is
    // built in scratch first.
    CByteBuffer body;
    CErrorList* err = record.save(scratch);
    // Done before the error check, so a partly written body does not stay in scratch, which
    // writeRecordBatch reuses for its next record.
    scratch.moveTo(body, true);
    if (err)
        return ZEM_ERROR(err);
    VIZ_TRY(out.writeInt32(record.kind));
    VIZ_TRY(out.writeInt32(body.getSize()));
    VIZ_TRY(out.write(body.getData(), body.getSize()));
    return nullptr;
}

}  // namespace zem
