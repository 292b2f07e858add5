/*
 * Resolves a list of target paths once, then copies this object's value text into one attribute of
 * each target whenever the value handler runs. init fills two parallel arrays, object pointers and
 * path names, and updateValue walks them by index, having isTargetAlive look each name up again
 * before it uses the pointer. Until init has run there are no targets and an update does nothing.
 */
#include "Core/CAttrDoubler.h"

#include "Core/CStringArray.h"

namespace zem {

namespace {

CErrorList* valueHandler(CObject* object)
{
    CErrorList* err = static_cast<CAttrDoubler*>(object)->updateValue();
    return err ? ZEM_ERROR(err, object->getFullName()) : nullptr;
}

}  // namespace

CAttrDoubler::~CAttrDoubler() = default;

void CAttrDoubler::initClassInfo(CClassInfo* info)
{
    CObject::initClassInfo(info);
    info->addAttrHandler("value", valueHandler);
}

CErrorList* CAttrDoubler::init()
{
    if (CErrorList* err = CObject::init())
        return ZEM_ERROR(err, fullName);

    CStringArray pieces;
    getStringAttr("target").split(pieces, ' ', true);
    if (pieces.getCount() == 0)
        return ZEM_ERROR(nullptr, fullName, "@zemstr_CAttrDoubler_init_NoTargets No target objects specified.");

    for (int i = 0; i < pieces.getCount(); ++i) {
        CObject* target = findObject(pieces.get(i));
        if (!target)
            return ZEM_ERROR(nullptr, fullName,
                             "@zemstr_CAttrDoubler_init_TargetNotFound Target object '%1' not found.", pieces.get(i));
        targets.append(target);
        // How to find the target again: its full name in its own tree.
        CString* path = targetNames.addNew();
        // The prefix sends the later lookup to the shared tree. A doubler that lives in the shared
        // tree itself has the same root as such a target and stores the plain name.
        if (target->getRoot() != root && target->getRoot() == getSharedRoot())
            *path = CString("shared::") + target->getFullName();
        else
            *path = target->getFullName();
    }

    attributeName = &getStringAttr("attr");
    return nullptr;
}

bool CAttrDoubler::isTargetAlive(int index)
{
    const CString& path = targetNames.get(index);
    // An empty full name is a root, which outlives everything below it.
    if (path.isEmpty())
        return true;
    // Only addresses are compared, so a released target is not touched, and a different object now
    // found under the old name is skipped too.
    return findObject(path) == targets[index];
}

CErrorList* CAttrDoubler::updateValue()
{
    for (int i = 0; i < targets.getCount(); ++i) {
        if (!isTargetAlive(i))
            continue;
        // Read per target: a target's handler may write back into "value".
        const CString text = getStringAttr("value");
        // The first failure ends the loop: earlier targets keep the new text, later ones are not
        // written.
        if (CErrorList* err = targets[i]->setAttribute(*attributeName, text, true))
            return ZEM_ERROR(err, fullName);
    }
    return nullptr;
}

}  // namespace zem
