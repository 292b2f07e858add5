/*
 * Binds the names of five core classes to their factories and class-info initialisers, in a
 * constant table handed out as a bare pointer.
 */
#include "Core/CoreClassRows.h"

#include "Core/CAttrDoubler.h"
#include "Core/CGlobalSettings.h"
#include "Core/CObject.h"
#include "Core/CSharedAttribute.h"
#include "Core/CTimer.h"

namespace zem {

namespace {

// The pointer carries no length, so the row with the empty name and null functions must stay last.
const CClassTableRow rows[] = {
    {"core:attr-doubler", objectFactory<CAttrDoubler>, CAttrDoubler::initClassInfo},
    {"core:global-settings", objectFactory<CGlobalSettings>, CGlobalSettings::initClassInfo},
    {"core:object", objectFactory<CObject>, CObject::initClassInfo},
    {"core:shared-attribute", objectFactory<CSharedAttribute>, CSharedAttribute::initClassInfo},
    {"core:timer", objectFactory<CTimer>, CTimer::initClassInfo},
    {"", nullptr, nullptr},
};

}  // namespace

const CClassTableRow* coreClassRows()
{
    return rows;
}

}  // namespace zem
