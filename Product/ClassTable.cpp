#include "Audio/Filters/CAudioFilterGenArray.h"
#include "Audio/Filters/CAudioFilterHBFGen.h"
#include "Audio/Kernels/CDCDAWContextObject.h"
#include "Core/CAttrDoubler.h"
#include "Core/CClassInfo.h"
#include "Core/CGlobalSettings.h"
#include "Core/CObject.h"
#include "Core/CSharedAttribute.h"
#include "Core/CTimer.h"
#include "ProductSetup.h"
#include "UI/CStdEventBridge.h"

// The product's class table: every element tag of the definitions and the
// class it makes, in tag order (byte order), ended by the empty row. A tag
// without a row becomes a plain CObject with the default class info.

namespace zem {

extern const CClassTableRow productClassTable[] = {
    {"audio:dcdaw-context", objectFactory<CDCDAWContextObject>, CObject::initClassInfo},
    {"audio:fltgen-array", objectFactory<CAudioFilterGenArray>, CObject::initClassInfo},
    {"audio:fltgen-array-item", objectFactory<CAudioFilterGenArrayItem>, CObject::initClassInfo},
    {"audio:fltgen-hbf", objectFactory<CAudioFilterHBFGen>, CObject::initClassInfo},
    {"core:attr-doubler", objectFactory<CAttrDoubler>, CAttrDoubler::initClassInfo},
    {"core:global-settings", objectFactory<CGlobalSettings>, CGlobalSettings::initClassInfo},
    {"core:object", objectFactory<CObject>, CObject::initClassInfo},
    {"core:shared-attribute", objectFactory<CSharedAttribute>, CSharedAttribute::initClassInfo},
    {"core:timer", objectFactory<CTimer>, CTimer::initClassInfo},
    {"ui:textview-p", objectFactory<CObject>, CObject::initClassInfo},
    {"ui:ui-event-bridge", objectFactory<CStdEventBridge>, CObject::initClassInfo},
    {"", nullptr, nullptr},
};

}  // namespace zem
