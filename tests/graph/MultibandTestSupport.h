#pragma once
// Setting the two parameters a multiband process follows: straight into its
// copies, or through the collector's parameters as edits do.

#include "Audio/Graph/CAudioProcessState.h"
#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamChange.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamInfo.h"

#include <vector>

namespace graphtest {

// Replaces the copy's values (one value per element) of group 0.
inline void setSlotValues(zem::CAudioProcessStateSlot& slot, const std::vector<double>& values)
{
    zem::CAudioParamLayout layout;
    layout.esize = 1;
    if (slot.storage.layout.esize != 1)
        slot.storage.reset(layout);
    zem::CAudioParamChange c;
    c.count = int32_t(values.size());
    c.truncate = true;
    c.setLayout(layout);
    c.values = values.data();
    slot.storage.applyChange(c);
}

// The collector's parameter of that name, described as one value per
// element between -100000 and 100000, 1.0 by default.
inline zem::CAudioParam* defineParam(zem::CAudioParamCollector* collector, const char* fullName, const char* shortName)
{
    zem::CAudioParam* param = collector->getParam(fullName);
    zem::CAudioParamInfo info;
    info.name = shortName;
    info.layout.esize = 1;
    info.minValues.append(-100000.0);
    info.maxValues.append(100000.0);
    const double one = 1.0;
    info.defValues.append(new zem::CAudioParamValueBuffer())->assign(&one, 1);
    param->setInfo(info, nullptr, zem::CAudioParamChangeOptions());
    return param;
}

// Replaces the parameter's values as an edit does (delivered at the
// collector's next commit).
inline void editParam(zem::CAudioParam* param, const std::vector<double>& values)
{
    zem::CAudioParamChange c;
    c.count = int32_t(values.size());
    c.truncate = true;
    c.setLayout(param->info.layout);
    c.values = values.data();
    param->applyChange(c, nullptr, zem::CAudioParamChangeOptions());
}

}  // namespace graphtest
