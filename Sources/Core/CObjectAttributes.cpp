/*
 * Stores an object's named attributes and spreads each change to handlers and to other objects.
 * The setters for string, integer, double and pointer values share one path: refuse a read-only
 * object or an empty name, store the value, report it to attributeChanged, then pass it on through
 * propagateToLinks. A change either runs its handler at once or sets a flag that
 * flushAttributeUpdates works off later. Links live in the source's schemeUsers, and a linked
 * write enters the target through setAttributeValue, so it can travel on from there. A null
 * CErrorList means no error.
 */
#include "Core/CObject.h"

#include "Core/CThreadSlot.h"
#include "Core/Log.h"
#include "Core/StaticOrder.h"

#include <cstring>

namespace zem {

double uiScale = 1.0;  // until the application start reads the stored scale

// Divides by the current scale: with uiScale at 1.5, a length of 150 becomes 100.
double unscaleUI(double length)
{
    return length / uiScale;
}

namespace {

// Depth of the attribute links being followed on this thread. Trees belong
// to one thread each, so the count is per thread.
CThreadSlot linkDepth ZEM_STATIC_ORDER(kStaticLinkDepth);

void logMissing(const CString& fullName, const CString& name, const char* typeWord)
{
    logFormatted(fullName, "attr not found: %s (%s)", name.narrowedCopy().text(), typeWord);
}

// Whether the text's last '{' has a '}' after it: only then can it hold a
// value reference.
bool mayHoldReference(const CString& text)
{
    // In "{a}" the last '{' is at 0 and a '}' follows at 2, so the text qualifies; in "}{" nothing
    // follows the '{' at 1, so expansion is skipped.
    const int open = text.reverseFind('{');
    return open >= 0 && text.find('}', open + 1) >= 0;
}

}  // namespace

// ---- Getters ----------------------------------------------------------------------

const CAttrValue* CObject::findAttribute(const CString& name) const
{
    // A miss gives null without a log entry, which suits callers that merely probe. A hit points
    // at the map's own entry, so don't keep the pointer across writes to the attributes.
    auto it = attributes.find(name);
    return it ? &it.value() : nullptr;
}

// The default serves twice: it is returned when the attribute is missing, and it is handed to the
// value's own conversion when the attribute exists. The integer, double and pointer getters follow
// the same pattern.
bool CObject::getBoolAttr(const CString& name, bool defaultValue)
{
    const CAttrValue* value = findAttribute(name);
    if (!value) {
        logMissing(fullName, name, "bool");
        return defaultValue;
    }
    return value->getBool(defaultValue);
}

int CObject::getIntAttr(const CString& name, int defaultValue)
{
    const CAttrValue* value = findAttribute(name);
    if (!value) {
        logMissing(fullName, name, "int");
        return defaultValue;
    }
    return value->getInt(defaultValue);
}

double CObject::getDoubleAttr(const CString& name, double defaultValue)
{
    const CAttrValue* value = findAttribute(name);
    if (!value) {
        logMissing(fullName, name, "double");
        return defaultValue;
    }
    return value->getDouble(defaultValue);
}

void* CObject::getPointerAttr(const CString& name, void* defaultValue)
{
    const CAttrValue* value = findAttribute(name);
    if (!value) {
        logMissing(fullName, name, "pointer");
        return defaultValue;
    }
    return value->getPointer(defaultValue);
}

// Returns a reference, either to the value's string form or to the shared emptyString. Take
// getStringAttrCopy when the text must outlive later attribute writes.
const CString& CObject::getStringAttr(const CString& name)
{
    const CAttrValue* value = findAttribute(name);
    if (!value) {
        logMissing(fullName, name, "string");
        return emptyString;
    }
    const CString* text = value->getStringForm();
    return text ? *text : emptyString;
}

// The default stands in only for a missing attribute. One that exists but has no string form
// yields a default-constructed CString instead.
CString CObject::getStringAttrCopy(const CString& name, const CString& defaultValue)
{
    const CAttrValue* value = findAttribute(name);
    if (!value) {
        logMissing(fullName, name, "string");
        return defaultValue;
    }
    const CString* text = value->getStringForm();
    return text ? *text : CString();
}

// ---- Writers ------------------------------------------------------------------------

CErrorList* CObject::setAttribute(const CString& name, const CString& text, bool now)
{
    // A refused write also returns null, so a null result does not prove that the value was
    // stored.
    if (readOnly || name.isEmpty())
        return nullptr;
    // Expanded before the entry exists, so that a reference to the name
    // itself finds the previous value.
    bool replaced = false;
    const CString stored = mayHoldReference(text) ? expandValueReferences(name, text, replaced) : text;
    attributes.findOrInsert(name).setString(stored);

    // The value is stored before this call because a handler run at once may read it back from the
    // object.
    if (CErrorList* err = attributeChanged(name, now))
        return ZEM_ERROR(err, fullName);
    // The entry is looked up afresh because a handler may have written it again. Linked objects
    // therefore receive the stored, expanded value and not the caller's raw text.
    if (CErrorList* err = propagateToLinks(name, *findAttribute(name)))
        return ZEM_ERROR(err, fullName);
    return nullptr;
}

// Keeps the type of the incoming value, whereas setAttribute stores through setString. Only a
// string whose references were really replaced is stored as new text.
CErrorList* CObject::setAttributeFromValue(const CString& name, const CAttrValue& value, bool now)
{
    if (readOnly || name.isEmpty())
        return nullptr;
    bool replaced = false;
    CString expanded;
    if (value.getType() == kAttrString) {
        CString text;
        value.getString(text, emptyString);
        if (mayHoldReference(text))
            expanded = expandValueReferences(name, text, replaced);
    }
    CAttrValue& entry = attributes.findOrInsert(name);
    // The address test covers a caller passing this object's own entry back in, where there is
    // nothing to copy.
    if (replaced)
        entry.setString(expanded);
    else if (&entry != &value)
        entry = value;

    if (CErrorList* err = attributeChanged(name, now))
        return ZEM_ERROR(err, fullName);
    if (CErrorList* err = propagateToLinks(name, *findAttribute(name)))
        return ZEM_ERROR(err, fullName);
    return nullptr;
}

// Receiving end of propagateToLinks. The source argument is ignored here, and the handler runs at
// once instead of waiting for a flush.
CErrorList* CObject::setAttributeValue(CObject*, const CString& name, const CAttrValue& value)
{
    return setAttributeFromValue(name, value, true);
}

// Writes the entries with their handlers deferred, so two attributes served by one handler run it
// once in the flush, after both values are in place. The first error ends the loop, and values
// written before it stay. Without `flush` the flags remain set for a later flushAttributeUpdates.
// Linked objects don't wait: they are written during the loop.
CErrorList* CObject::setAttributes(const CAttrMap& values, bool flush)
{
    if (readOnly)
        return nullptr;
    for (auto& entry : values) {
        if (CErrorList* err = setAttributeFromValue(entry.key(), entry.value(), false))
            return ZEM_ERROR(err, fullName);
    }
    if (flush) {
        if (CErrorList* err = flushAttributeUpdates())
            return ZEM_ERROR(err, fullName);
    }
    return nullptr;
}

// Numbers need no reference expansion; otherwise the steps and their order match setAttribute.
CErrorList* CObject::setIntAttr(const CString& name, int value, bool now)
{
    if (readOnly || name.isEmpty())
        return nullptr;
    attributes.findOrInsert(name).setInt(value);
    if (CErrorList* err = attributeChanged(name, now))
        return ZEM_ERROR(err, fullName);
    if (CErrorList* err = propagateToLinks(name, *findAttribute(name)))
        return ZEM_ERROR(err, fullName);
    return nullptr;
}

CErrorList* CObject::setDoubleAttr(const CString& name, double value, bool now)
{
    if (readOnly || name.isEmpty())
        return nullptr;
    attributes.findOrInsert(name).setDouble(value);
    if (CErrorList* err = attributeChanged(name, now))
        return ZEM_ERROR(err, fullName);
    if (CErrorList* err = propagateToLinks(name, *findAttribute(name)))
        return ZEM_ERROR(err, fullName);
    return nullptr;
}

CErrorList* CObject::setPointerAttr(const CString& name, void* value, bool now)
{
    if (readOnly || name.isEmpty())
        return nullptr;
    attributes.findOrInsert(name).setPointer(value);
    if (CErrorList* err = attributeChanged(name, now))
        return ZEM_ERROR(err, fullName);
    if (CErrorList* err = propagateToLinks(name, *findAttribute(name)))
        return ZEM_ERROR(err, fullName);
    return nullptr;
}

// Differs from setIntAttr only on failure, where it adds one more trace entry to the error.
CErrorList* CObject::setIntAttrChecked(const CString& name, int value, bool now)
{
    CErrorList* err = setIntAttr(name, value, now);
    return err ? ZEM_ERROR(err, fullName) : nullptr;
}

CErrorList* CObject::setDoubleAttrChecked(const CString& name, double value, bool now)
{
    CErrorList* err = setDoubleAttr(name, value, now);
    return err ? ZEM_ERROR(err, fullName) : nullptr;
}

// ---- Update handlers ------------------------------------------------------------

bool CObject::isUpdatePending(int handlerIndex) const
{
    // An index beyond the array counts as not pending, since the array may be shorter than the
    // handler table until attributeChanged grows it.
    return handlerIndex >= 0 && handlerIndex < pendingUpdates.getSize() && pendingUpdates.getData()[handlerIndex] != 0;
}

// Attributes without a class info or without a handler need no follow-up. Running a handler at
// once leaves an already set flag alone, so a change deferred earlier still runs the handler again
// at the next flush.
CErrorList* CObject::attributeChanged(const CString& name, bool now)
{
    if (!classInfo)
        return nullptr;
    const int index = classInfo->findAttrHandler(name);
    if (index < 0)
        return nullptr;
    if (now) {
        if (CErrorList* err = (*handlerTable)[index](this))
            return ZEM_ERROR(err, fullName);
        return nullptr;
    }
    // A class info that gained handlers after the object was bound.
    if (index >= pendingUpdates.getSize()) {
        // The old size is taken before resizing so that only the new tail is cleared and earlier
        // flags survive: growing from 2 to 5 entries zeroes 3 bytes at offset 2.
        const int old = pendingUpdates.getSize();
        const int n = handlerTable->getCount();
        pendingUpdates.resize(n);
        memset(pendingUpdates.getData() + old, 0, size_t(n - old));
    }
    pendingUpdates.getData()[index] = 1;
    return nullptr;
}

CErrorList* CObject::flushAttributeUpdates()
{
    if (readOnly)
        return nullptr;
    // A handler may flag further handlers; those at higher indexes still run
    // in this flush, those below it in the next.
    for (int i = 0; i < pendingUpdates.getSize(); ++i) {
        // Fetched again on each turn because a handler can reach attributeChanged, which may
        // resize the array and move its storage.
        uint8_t* flags = pendingUpdates.getData();
        if (!flags[i])
            continue;
        // Cleared before the call, so a handler that flags itself again stays pending for the next
        // flush. If the handler fails, its flag is already gone while those at higher indexes
        // remain set.
        flags[i] = 0;
        if (CErrorList* err = (*handlerTable)[i](this))
            return ZEM_ERROR(err, fullName);
    }
    return nullptr;
}

// ---- Links -------------------------------------------------------------------------

CAttrLinks& CObject::attachToSource(CObject* source)
{
    // Both sides record the connection: the source knows its user, and this object knows its
    // source. Attaching again returns the links already there. Left empty, they make
    // propagateToLinks forward every attribute under its own name.
    CAttrLinks& links = source->schemeUsers.findOrInsert(this);
    schemes.findOrInsert(source) = 0;
    return links;
}

// The first link added to an empty set narrows forwarding to the linked names. A source attribute
// has one target per user, so linking it again replaces the target. The current value is not
// copied; only later writes travel.
bool CObject::linkAttribute(CObject* source, const CString& sourceAttr, const CString& name)
{
    if (!source || source == this || source->readOnly)
        return false;
    attachToSource(source).findOrInsert(sourceAttr) = name;
    return true;
}

CErrorList* CObject::propagateToLinks(const CString& name, const CAttrValue& value)
{
    if (schemeUsers.getCount() == 0)
        return nullptr;
    // A cycle of links (a's width into b's, b's back into a's) would write
    // for ever; cut any chain this deep and say where.
    const intptr_t depth = linkDepth.get();
    // The first write sees depth 0 and its users' writes see depth 1. Reaching the limit is logged
    // but returned as success, so the values written so far stay.
    if (depth >= kMaxLinkDepth) {
        logFormatted(fullName, "Attribute link chain deeper than %d levels cut at '%s'", kMaxLinkDepth,
                     name.narrowedCopy().text());
        return nullptr;
    }

    // The users as they stand now: a user's handler may change the links,
    // so each one is looked up again before it is written.
    CArray<CObject*, 8> users;
    for (auto& entry : schemeUsers)
        users.append(entry.key());

    CErrorList* err = nullptr;
    linkDepth.set(depth + 1);
    for (int i = 0; i < users.getCount() && !err; ++i) {
        CObject* user = users[i];
        // Until this lookup succeeds the copied pointer serves only as a key, so a user that has
        // been detached meanwhile is never dereferenced.
        auto it = schemeUsers.find(user);
        if (!it)
            continue;
        const CAttrLinks& links = it.value();
        // With a link from "width" to "height", writing "width" here writes "height" on the user,
        // and other names are passed over. Without links the name is kept.
        if (links.getCount() == 0) {
            err = user->setAttributeValue(this, name, value);
        } else {
            auto link = links.find(name);
            if (!link)
                continue;
            // Copied because the user's handler may change the links while the write is still
            // using the name.
            const CString target = link.value();
            err = user->setAttributeValue(this, target, value);
        }
    }
    // Restored after an error as well, which is why the loop ends through its condition instead of
    // returning; otherwise the thread's count would stay raised.
    linkDepth.set(depth);
    return err ? ZEM_ERROR(err, fullName) : nullptr;
}

}  // namespace zem
