#pragma once
// A definition object that copies its "value" into the attribute "attr" of
// every object named by "target" (blank-separated paths), now and on every
// later write of "value". With "value" linked to another object's attribute
// ("{*/^ width}"), every write of that attribute reaches the targets; this is
// how a list learns the width of its scroll bar.
//
// Threads: like every object, used only on the thread that owns its tree.

#include "Core/CArray.h"
#include "Core/CObject.h"
#include "Core/CString.h"

namespace zem {

class CAttrDoubler : public CObject {
public:
    CAttrDoubler() = default;
    // Frees the target list; the targets are not owned.
    ~CAttrDoubler() override;

    // Resolves "target" and takes "attr"; the "value" handler runs afterwards
    // from initAttributes, once the targets are known.
    [[nodiscard]] CErrorList* init() override;

    // The handler of "value": writes the current value into every target,
    // with the target's update at once.
    [[nodiscard]] virtual CErrorList* updateValue();

    static void initClassInfo(CClassInfo* info);

    int getTargetCount() const { return targets.getCount(); }
    CObject* getTarget(int index) const { return targets[index]; }
    const CString& getAttributeName() const { return *attributeName; }

private:
    // Whether the target of that index is still the object that init found:
    // a target released before the doubler (a sibling, say) no longer
    // resolves under its full name and is skipped from then on.
    bool isTargetAlive(int index);

    CArray<CObject*, 8> targets;
    // Into the "attr" entry of the attribute map, so it follows later writes
    // of "attr"; emptyString when "attr" was missing at init.
    const CString* attributeName = &emptyString;
    // The targets' full names at init, parallel to `targets`.
    CStringArray targetNames;
};

}  // namespace zem
