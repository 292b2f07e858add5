/*
 * Looks up colours by name and loads or stores the whole set. A lookup tries plain colours, then
 * sequences, then the fallback, so a plain colour hides a sequence of the same name. Reading a
 * version 1 record gathers everything in local maps and changes the palette only after the last
 * entry has arrived; the colour objects then change owner instead of being copied. The fallback is
 * not written as such, since read derives it from "Default".
 */
#include "UI/Resources/CPalette.h"

#include "Core/CErrorList.h"
#include "Core/CMath.h"
#include "Core/CStream.h"
#include "Core/Log.h"
#include "UI/Resources/CLinearBitmap.h"

#include <cstring>

namespace zem {

namespace {

// Mid grey at full opacity: what a palette answers before any record named
// a "Default" colour.
void makeNeutral(CColor& color)
{
    color.opacity = 1.0;
    memset(color.red, 128, sizeof color.red);
    memset(color.green, 128, sizeof color.green);
    memset(color.blue, 128, sizeof color.blue);
}

}  // namespace

CPalette::CPalette() : fallback(new CColor())
{
    makeNeutral(*fallback);
}

CPalette::~CPalette()
{
    colors.clear();
    delete fallback;
}

CColor* CPalette::findColor(const CString& name, double position)
{
    auto found = colors.find(name);
    if (found)
        return found.value();
    auto sequence = sequences.find(name);
    if (sequence) {
        // With 4 steps and position 0.5, 3 x 0.5 = 1.5 rounds to 2 and the name becomes "S|2".
        // Position is not clamped: 2.0 asks for "S|6", which gives the fallback unless that name
        // exists.
        const int32_t k = roundToInt(double(sequence.value() - 1) * position);
        CString step = name;
        step.appendText("|");
        step.append(CString::fromInt(k));
        return findColor(step, 0.0);
    }
    CString line("Color not found: '");
    line.append(name.narrowedCopy());
    line.appendText("'");
    logLine(line);
    return fallback;
}

CErrorList* CPalette::read(CInputStream& stream)
{
    int32_t version = 0, count = 0;
    CErrorList* err = stream.readInt32(version);
    if (err)
        return ZEM_ERROR(err);
    if (version != 1) {
        colors.clear();
        return nullptr;
    }
    CColorMap newColors;
    CMap<CString, int32_t> newSequences;
    err = stream.readInt32(count);
    // The first stream error ends both loops through err, and a zero or negative count reads no
    // entries.
    for (int32_t i = 0; !err && i < count; ++i) {
        CString name;
        CColor scratch;
        err = stream.readString(name);
        if (!err)
            err = scratch.read(stream);
        if (!err) {
            CColor*& slot = newColors.findOrInsert(name);  // a repeated name keeps the later colour
            // Relies on a new slot holding null; for a repeated name it frees the earlier colour,
            // which the slot owned.
            delete slot;
            slot = new CColor(scratch);
        }
    }
    if (!err)
        err = stream.readInt32(count);
    for (int32_t i = 0; !err && i < count; ++i) {
        CString name;
        int32_t steps = 0;
        err = stream.readString(name);
        if (!err)
            err = stream.readInt32(steps);
        if (!err)
            newSequences.findOrInsert(name) = steps;
    }
    if (err)
        return ZEM_ERROR(err);
    // The whole record is read: it replaces the colours, sets the fallback
    // and merges its sequences.
    colors.clear();
    for (auto& entry : newColors) {
        colors.findOrInsert(entry.key()) = entry.value();
        // Ownership has passed to colors; without this the temporary map would delete the same
        // object when it goes.
        entry.value() = nullptr;
    }
    // Copied before the old fallback is deleted, because findColor returns that very object when
    // the record has no "Default".
    CColor* newFallback = new CColor(*findColor("Default", 0.0));
    delete fallback;
    fallback = newFallback;
    for (const auto& entry : newSequences)
        sequences.findOrInsert(entry.key()) = entry.value();
    return nullptr;
}

CErrorList* CPalette::write(COutputStream& stream)
{
    // The version and the counts precede the entries because read needs them to know what follows.
    CErrorList* err = stream.writeInt32(1);
    if (!err)
        err = stream.writeInt32(colors.getCount());
    for (auto it = colors.begin(); !err && it != colors.end(); ++it) {
        err = stream.writeString(it.key());
        if (!err)
            err = it.value()->write(stream);
    }
    if (!err)
        err = stream.writeInt32(sequences.getCount());
    for (auto it = sequences.begin(); !err && it != sequences.end(); ++it) {
        err = stream.writeString(it.key());
        if (!err)
            err = stream.writeInt32(it.value());
    }
    return err ? ZEM_ERROR(err) : nullptr;
}

}  // namespace zem
