/*
 * Finds objects in the tree by textual path and words the errors for paths that fail. findObject
 * walks from the start chosen by walkStart, and expandPath repeats that walk to produce a full
 * name for messages. The two must treat separators alike, or an error would describe a different
 * place from the one searched. The resolve methods combine both, and the containment tests compare
 * full names without touching the tree.
 */
#include "Core/CObject.h"

namespace zem {

namespace {

constexpr int kSharedPrefixLength = 8;  // "shared::"

bool startsWithShared(const CString& path)
{
    static const char prefix[] = "shared::";
    if (path.getLength() < kSharedPrefixLength)
        return false;
    for (int i = 0; i < kSharedPrefixLength; ++i) {
        if (path.charAt(i) != unsigned(uint8_t(prefix[i])))
            return false;
    }
    return true;
}

CString joinName(const CString& fullName, const CString& rest)
{
    // The '.' is there even after a root's empty full name.
    CString text = fullName;
    // For example, "a" and "b.c" give "a.b.c".
    text.appendChar('.');
    text.append(rest);
    return text;
}

// Where a walk along a non-empty path starts: `self` for a path that begins
// with '.' or '^', the shared root after "shared::" (`index` moves past the
// prefix; null while there is none), else `ownRoot`.
CObject* walkStart(CObject* self, CObject* ownRoot, const CString& path, int& index)
{
    // Needs a non-empty path; both walks return early for an empty one.
    const unsigned first = path.charAt(0);
    if (first == '.' || first == '^')
        return self;
    if (startsWithShared(path)) {
        index = kSharedPrefixLength;
        return CObject::getSharedRoot();
    }
    // A leading '/' also ends up here, so "/a" and "a" lead to the same object.
    return ownRoot;
}

}  // namespace

// A left-to-right scan with a current object and the name pending since the
// last separator. '/' and '^' drop a pending name without looking it up.
CObject* CObject::findObject(const CString& path)
{
    const int length = path.getLength();
    if (length == 0)
        return nullptr;
    // An object without a root pointer is treated as the root itself.
    CObject* ownRoot = root ? root : this;
    int i = 0;
    CObject* current = walkStart(this, ownRoot, path, i);
    if (!current)
        return nullptr;

    int nameStart = i;
    // For "^b.c" the '^' moves to the parent, the '.' at index 2 looks up "b" from there, and the
    // pending "c" is looked up after the loop.
    for (; i < length; ++i) {
        const unsigned c = path.charAt(i);
        const bool last = i == length - 1;
        if (c == '/') {
            // Leads to this object's own root even when the walk started at the shared root.
            current = ownRoot;
            nameStart = i + 1;
        } else if (c == '^') {
            current = current->parent;
            if (!current)
                return nullptr;
            if (last)
                return current;
            nameStart = i + 1;
        } else if (c == '.') {
            // A dot with no name before it stays on the current object: ".a" is a child of this
            // object and "^.a" a child of its parent. A lone "." returns the object itself.
            if (i > nameStart) {
                current = current->findChild(path.mid(nameStart, i - nameStart));
                if (!current)
                    return nullptr;
            } else if (last) {
                return current;
            }
            nameStart = i + 1;
        }
    }
    // No name is left to look up, as with "/", "a." or a bare "shared::", and the result is null.
    if (nameStart >= length)
        return nullptr;
    return current->findChild(path.mid(nameStart));
}

// The same walk as findObject, building text for error messages.
CString CObject::expandPath(const CString& path)
{
    const int length = path.getLength();
    if (length == 0)
        return CString();
    CObject* ownRoot = root ? root : this;
    int i = 0;
    CObject* current = walkStart(this, ownRoot, path, i);
    if (!current)
        return CString();

    int nameStart = i;
    for (; i < length; ++i) {
        const unsigned c = path.charAt(i);
        const bool last = i == length - 1;
        if (c == '/') {
            current = ownRoot;
            nameStart = i + 1;
        } else if (c == '^') {
            current = current->parent;
            if (!current)
                return CString();
            if (last)
                return current->fullName;
            nameStart = i + 1;
        } else if (c == '.') {
            if (i > nameStart) {
                CObject* child = current->findChild(path.mid(nameStart, i - nameStart));
                // The unresolved rest is kept as written, including later separators. From object
                // "r.a", the path ".b.c" with no child "b" gives "r.a.b.c".
                if (!child)
                    return joinName(current->fullName, path.mid(nameStart));
                current = child;
            } else if (last) {
                return current->fullName;
            }
            nameStart = i + 1;
        }
    }
    if (nameStart >= length)
        return CString();
    const CString pending = path.mid(nameStart);
    // An existing object reports its own full name; only a missing one gets a composed name.
    if (CObject* child = current->findChild(pending))
        return child->fullName;
    return joinName(current->fullName, pending);
}

bool CObject::isSameOrInside(const CString& otherFullName) const
{
    if (otherFullName.isEmpty() || otherFullName == fullName)
        return true;
    return isInside(otherFullName);
}

bool CObject::isInside(const CString& otherFullName) const
{
    if (otherFullName.isEmpty())
        return true;
    const int n = otherFullName.getLength();
    // Requiring the dot at position n stops a mere common prefix from matching: "app.main2" is not
    // inside "app.main". Equal names fail the length test, so an object is not inside itself.
    if (fullName.getLength() <= n || fullName.charAt(n) != '.')
        return false;
    for (int i = 0; i < n; ++i) {
        if (fullName.charAt(i) != otherFullName.charAt(i))
            return false;
    }
    return true;
}

// `path` is filled even on failure, so the caller can pass it to attrCastError. An empty attribute
// is accepted when `required` is false and leaves `found` null, but a non-empty path that finds
// nothing is an error either way.
CErrorList* CObject::resolvePathAttr(CObject*& found, CString& path, const CString& attrName, bool required)
{
    found = nullptr;
    path = getStringAttr(attrName);
    if (path.isEmpty()) {
        if (!required)
            return nullptr;
        return ZEM_ERROR(nullptr, fullName,
                         "@zemstr_CView_findObjectByAttr_AttrEmpty Object name attribute '%1' cannot be empty.",
                         attrName);
    }
    found = findObject(path);
    if (!found)
        return ZEM_ERROR(nullptr, fullName,
                         "@zemstr_CView_findObjectByAttr_FindError Name attribute '%1' refers to a non-existent "
                         "object '%2' ('%3')",
                         attrName, path, expandPath(path));
    return nullptr;
}

// Builds the error unconditionally; the type test is up to the caller, once resolvePathAttr has
// found the object.
CErrorList* CObject::attrCastError(const CString& attrName, const CString& path)
{
    return ZEM_ERROR(nullptr, fullName,
                     "@zemstr_CView_findObjectByAttr_CastError Name attribute '%1' refers to object '%2' ('%3') of "
                     "incompatible type.",
                     attrName, path, expandPath(path));
}

// Takes the path directly instead of from an attribute. An empty path is an error here, because
// findObject returns null for it.
CErrorList* CObject::resolvePathChecked(CObject*& found, const CString& path)
{
    found = findObject(path);
    if (!found)
        return ZEM_ERROR(nullptr, fullName,
                         "@zemstr_CView_findObjectChecked_FindError Unable to find object '%1' ('%2')", path,
                         expandPath(path));
    return nullptr;
}

// Counterpart of attrCastError for a path that did not come from an attribute.
CErrorList* CObject::checkedCastError(const CString& path)
{
    return ZEM_ERROR(nullptr, fullName,
                     "@zemstr_CView_findObjectChecked_CastError Incompatible type of object '%1' ('%2')",
                     path, expandPath(path));
}

}  // namespace zem
