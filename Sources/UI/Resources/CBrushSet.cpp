/*
 * Keeps a list of owned brushes, reads and writes it as one versioned record, and picks a brush by
 * width. Brush records carry no length of their own, so each brush must consume exactly its record
 * for the next to be found.
 */
#include "UI/Resources/CBrushSet.h"

#include "Core/CErrorList.h"
#include "Core/CStream.h"
#include "UI/Resources/CBrush.h"
#include "UI/Resources/OwnedArray.h"

#include <cmath>

namespace zem {

CBrushSet::~CBrushSet()
{
    clear();
}

void CBrushSet::clear()
{
    deleteOwned(brushes);
}

CErrorList* CBrushSet::read(CInputStream& stream)
{
    int32_t version = 0, count = 0;
    CErrorList* err = stream.readInt32(version);
    if (err)
        return ZEM_ERROR(err);
    if (version != 1) {
        // Not an error: the old brushes go and the rest of the record stays unread.
        clear();
        return nullptr;
    }
    if ((err = stream.readInt32(count)) != nullptr)
        return ZEM_ERROR(err);
    // Brushes are collected aside and replace the old ones only when all of
    // them were read.
    CArray<CBrush*, 8> loaded;
    for (int32_t i = 0; i < count; ++i) {
        CBrush* brush = new CBrush();
        if ((err = brush->read(stream)) != nullptr) {
            // The failed brush is not in the list yet, so the clean-up below would miss it.
            delete brush;
            break;
        }
        loaded.append(brush);
    }
    if (err) {
        deleteOwned(loaded);
        return ZEM_ERROR(err);
    }
    replaceOwned(brushes, loaded);
    return nullptr;
}

CErrorList* CBrushSet::write(COutputStream& stream)
{
    CErrorList* err = stream.writeInt32(1);
    if (!err)
        err = stream.writeInt32(brushes.getCount());
    for (int i = 0; !err && i < brushes.getCount(); ++i)
        err = brushes[i]->write(stream);
    return err ? ZEM_ERROR(err) : nullptr;
}

const CBrush* CBrushSet::findNearest(double target) const
{
    const CBrush* best = nullptr;
    double bestDistance = 0;
    for (const CBrush* brush : brushes) {
        const double d = std::fabs(brush->width - target);
        // The strict comparison keeps the earlier brush on a tie: for target 5, widths 4 and 6 are
        // both 1 away and the first stored wins.
        if (!best || d < bestDistance) {
            best = brush;
            bestDistance = d;
        }
    }
    return best;
}

}  // namespace zem
