#include "Audio/Graph/GraphClassRows.h"
#include "Audio/Kernels/KernelsClassRows.h"
#include "Audio/Link/LinkClassRows.h"
#include "Audio/Modules/ModulesClassRows.h"
#include "Audio/Params/ParamsClassRows.h"
#include "Core/CoreClassRows.h"
#include "ProductSetup.h"
#include "UI/Classes/UIClassRows.h"
#include "UI/Resources/GfxClassRows.h"

// The product's class table: the rows of the libraries that hold a class of
// the definitions, lowest first. A tag without a row becomes a plain CObject
// with the default class info.

namespace zem {

extern const ClassRowsFunction productClassRows[] = {
    coreClassRows, paramsClassRows, kernelsClassRows, graphClassRows, linkClassRows,
    modulesClassRows, gfxClassRows, uiClassRows, nullptr,
};

}  // namespace zem
