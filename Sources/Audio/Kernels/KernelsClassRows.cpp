/*
 * Pairs class names with the factories that create their objects and with a shared class-info
 * initialiser. A row with an empty name and null functions closes the table, so new rows go above
 * it.
 */
#include "Audio/Kernels/KernelsClassRows.h"

#include "Audio/Filters/CAudioFilterGenArray.h"
#include "Audio/Filters/CAudioFilterHBFGen.h"
#include "Audio/Kernels/CDCDAWContextObject.h"
#include "Core/CObject.h"

namespace zem {

namespace {

const CClassTableRow rows[] = {
    {"audio:dcdaw-context", objectFactory<CDCDAWContextObject>, CObject::initClassInfo},
    {"audio:fltgen-array", objectFactory<CAudioFilterGenArray>, CObject::initClassInfo},
    {"audio:fltgen-array-item", objectFactory<CAudioFilterGenArrayItem>, CObject::initClassInfo},
    {"audio:fltgen-hbf", objectFactory<CAudioFilterHBFGen>, CObject::initClassInfo},
    {"", nullptr, nullptr},
};

}  // namespace

const CClassTableRow* kernelsClassRows()
{
    return rows;
}

}  // namespace zem
