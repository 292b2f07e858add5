#pragma once
// The "file" attribute of the graphic resource objects: loads a new set of
// type T by the attribute's name (embedded resource, else file) and keeps
// it only when it loaded; the previous set stays otherwise. An empty name
// changes nothing; a read-only object does nothing.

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

}  // namespace zem
