#pragma once
// The objects of the shared tree that hold one graphic resource set loaded
// by their "file" attribute: the embedded resource of that name, else the
// file. A new set replaces the held one only when it loaded; an empty name
// changes nothing; a read-only object does nothing. The set lives as long
// as the object, and views keep plain pointers into it.

#include "Core/CErrorList.h"
#include "Core/CObject.h"

namespace zem {

template <class T>
[[nodiscard]] CErrorList* loadFileAttribute(CObject& object, T*& current)
{
    if (object.isReadOnly())
        return nullptr;
    const CString name = object.getStringAttr("file");
    if (name.isEmpty())
        return nullptr;
    T* loaded = new T();
    if (CErrorList* err = loaded->load(name)) {
        delete loaded;
        return ZEM_ERROR(err, object.getFullName());
    }
    delete current;
    current = loaded;
    return nullptr;
}

template <class Set>
class CDataSetObject : public CObject {
public:
    ~CDataSetObject() override { delete set; }
    // The handler of "file".
    [[nodiscard]] virtual CErrorList* attrFile() { return loadFileAttribute(*this, set); }
    // The base registration and the handler of "file".
    static void initClassInfo(CClassInfo* info)
    {
        CObject::initClassInfo(info);
        info->addAttrHandler("file", attrHandler<CDataSetObject, &CDataSetObject::attrFile>);
    }

protected:
    Set* set = nullptr;  // owned; null until a file loaded
};

}  // namespace zem
