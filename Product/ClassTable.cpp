#include "Core/CAttrDoubler.h"
#include "Core/CClassInfo.h"
#include "Core/CGlobalSettings.h"
#include "Core/CObject.h"
#include "Core/CSharedAttribute.h"
#include "Core/CTimer.h"
#include "ProductSetup.h"
#include "UI/CStdEventBridge.h"
#include "UI/Resources/CBrushSetObject.h"
#include "UI/Resources/CColorSwatch.h"
#include "UI/Resources/CFontObject.h"
#include "UI/Resources/CImageSetObject.h"
#include "UI/Resources/CPaletteObject.h"

// The product's class table: every element tag of the definitions and the
// class it makes, in tag order (byte order), ended by the empty row. A tag
// without a row becomes a plain CObject with the default class info.

namespace zem {

extern const CClassTableRow productClassTable[] = {
    {"brushset", objectFactory<CBrushSetObject>, CBrushSetObject::initClassInfo},
    {"core:attr-doubler", objectFactory<CAttrDoubler>, CAttrDoubler::initClassInfo},
    {"core:global-settings", objectFactory<CGlobalSettings>, CGlobalSettings::initClassInfo},
    {"core:object", objectFactory<CObject>, CObject::initClassInfo},
    {"core:shared-attribute", objectFactory<CSharedAttribute>, CSharedAttribute::initClassInfo},
    {"core:timer", objectFactory<CTimer>, CTimer::initClassInfo},
    {"font", objectFactory<CFontObject>, CObject::initClassInfo},
    {"imageset", objectFactory<CImageSetObject>, CImageSetObject::initClassInfo},
    {"palette", objectFactory<CPaletteObject>, CPaletteObject::initClassInfo},
    {"ui:color-swatch", objectFactory<CColorSwatch>, CObject::initClassInfo},
    {"ui:textview-p", objectFactory<CObject>, CObject::initClassInfo},
    {"ui:ui-event-bridge", objectFactory<CStdEventBridge>, CObject::initClassInfo},
    {"", nullptr, nullptr},
};

}  // namespace zem
