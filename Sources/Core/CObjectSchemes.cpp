#include "Core/CObject.h"

#include "Core/CStringArray.h"

namespace zem {

CObject* CObject::findSchemeObject(const CString& word)
{
    if (word.isEmpty())
        return nullptr;
    if (word.charAt(0) == '/')
        return findObject(word.mid(1));
    // The word is a base name as it stands: a '#' in it is not a number.
    for (CObject* o = this; o; o = o->parent) {
        auto slots = o->childrenByName.find(word);
        if (slots && slots.value().getCount() > 0)
            return slots.value().begin().value();
    }
    return nullptr;
}

// The attachment is entered both ways before anything is copied, so that a
// failing copy cannot leave this object among the scheme's users without the
// scheme among its own: released later, it would stay behind there as a
// dangling user. The links are looked up again for every word, as a handler
// run by a copy may change them.
CErrorList* CObject::processSchemeAttribute(const CString& schemeText, bool now)
{
    CStringArray words;
    schemeText.split(words, ' ', true);
    if (words.getCount() == 0)
        return nullptr;
    const CString& first = words.get(0);
    CObject* scheme = findSchemeObject(first);
    if (!scheme)
        return nullptr;
    if (scheme->readOnly)
        return ZEM_ERROR(nullptr, fullName,
                         "@zemstr_CObject_processSchemeAttribute_ReadOnlyScheme Attaching to read-only scheme '%1' is an "
                         "error.",
                         first);
    if (scheme == this)
        return ZEM_ERROR(nullptr, fullName,
                         "@zemstr_CObject_processSchemeAttribute_CircularSchemeRef Circular scheme '%1' reference.",
                         first);
    attachToSource(scheme);

    if (words.getCount() == 1) {
        // Every attribute under its own name, except the two that name the
        // object: they would make "{full-name}" and paths built from it point
        // into the scheme. The names are taken first, as a write may come
        // back to the scheme through this object's own links.
        CStringArray names;
        for (auto& entry : scheme->attributes) {
            if (entry.key() != "name" && entry.key() != "full-name")
                names.append(entry.key());
        }
        for (int i = 0; i < names.getCount(); ++i) {
            const CAttrValue* found = scheme->findAttribute(names.get(i));
            if (!found)
                continue;
            const CAttrValue value = *found;
            if (CErrorList* err = setAttributeFromValue(names.get(i), value, now))
                return ZEM_ERROR(err, fullName);
        }
    } else {
        for (int i = 1; i < words.getCount(); ++i) {
            CStringArray parts;
            words.get(i).split(parts, '=', true);
            if (parts.getCount() == 0)
                continue;
            const CString& schemeName = parts.get(0);
            const CString& userName = parts.getCount() > 1 ? parts.get(1) : schemeName;
            attachToSource(scheme).findOrInsert(schemeName) = userName;
            if (schemeName == "scheme")
                continue;
            const CAttrValue* found = scheme->findAttribute(schemeName);
            if (!found)
                continue;
            const CAttrValue value = *found;
            if (CErrorList* err = setAttributeFromValue(userName, value, now))
                return ZEM_ERROR(err, fullName);
        }
    }
    return nullptr;
}

}  // namespace zem
