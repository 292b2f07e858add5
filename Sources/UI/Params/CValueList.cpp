/*
 * Builds a list of display strings and announces it when it differs from the previous one.
 * Attribute handlers, the update-values method and initChilds all lead to refreshValues, which
 * assembles the prefix entries, asks the virtual fillValues for the rest, limits the count and
 * cuts at the separator. The results go into two parallel lists, values for display and fullValues
 * for the uncut text, and both are replaced before the event is sent.
 */
#include "UI/Params/CValueList.h"

#include "Core/CClassInfo.h"

namespace zem {

namespace {

void replaceAll(CStringArray& target, const CStringArray& source)
{
    target.clear();
    for (int i = 0; i < source.getCount(); ++i)
        target.append(source.get(i));
}

CString attrText(CObject* object, const char* name)
{
    if (!object->findAttribute(name))
        object->getStringAttr(name);  // the missing-attribute line
    return object->getStringAttrCopy(name, emptyString);
}

}  // namespace

void collectChildValues(CObject* object, CStringArray& out)
{
    // Text gathers here across siblings until a paragraph or the end flushes it: content A, a
    // break and content B give the one entry "A[BR]B".
    CString text;
    for (int i = 0; i < object->getChildCount(); ++i) {
        CObject* child = object->getChild(i);
        const CString& tag = child->getTag();
        if (tag == "content") {
            text.append(attrText(child, "value"));
        } else if (tag == "ui:textview-br") {
            text.appendText("[BR]");
        } else if (tag == "ui:textview-p") {
            // The paragraph's own text joins whatever is pending before it, so pending A and a
            // paragraph B give "AB". The flush comes before the recursion, which starts with empty
            // text and puts nested entries after this one.
            text.append(attrText(child, "content"));
            if (!text.isEmpty()) {
                out.append(text);
                text.clear();
            }
            collectChildValues(child, out);
        }
    }
    if (!text.isEmpty())
        out.append(text);
}

void CValueList::initClassInfo(CClassInfo* info)
{
    CObject::initClassInfo(info);
    info->addAttrHandler("max-capacity", attrHandler<CValueList, &CValueList::handleMaxCapacityUpdate>);
    info->addMethodHandlerNoParams("update-values", methodHandlerNoParams<CValueList, &CValueList::onUpdateValues>);
}

CString CValueList::notAvailableText(const CString& text, bool remove)
{
    const CString prefix("[N/A]");
    // Testing for the mark first keeps repeated calls from stacking it. Removal takes off one
    // mark, so "[N/A]Gain" becomes "Gain".
    const bool marked = text.mid(0, prefix.getLength()) == prefix;
    if (remove)
        return marked ? text.mid(prefix.getLength()) : text;
    if (marked)
        return text;
    CString out(prefix);
    out.append(text);
    return out;
}

CErrorList* CValueList::init()
{
    if (CErrorList* err = CObject::init())
        return ZEM_ERROR(err, getFullName());
    addEmptyValue = getBoolAttr("add-empty-value", false);
    addManualItems = getBoolAttr("is-add-manual-items", false);
    separator = attrText(this, "separator-char");
    return nullptr;
}

CErrorList* CValueList::initChilds()
{
    if (CErrorList* err = CObject::initChilds())
        return ZEM_ERROR(err, getFullName());
    // The first refresh waits until here because the entries can come from child objects, which
    // init runs too early to see.
    CErrorList* err = refreshValues();
    return err ? ZEM_ERROR(err, getFullName()) : nullptr;
}

CErrorList* CValueList::handleMaxCapacityUpdate()
{
    const int value = getIntAttr("max-capacity", 0);
    if (value == maxCapacity)
        return nullptr;
    maxCapacity = value;
    CErrorList* err = refreshValues();
    return err ? ZEM_ERROR(err, getFullName()) : nullptr;
}

CErrorList* CValueList::onUpdateValues()
{
    CErrorList* err = refreshValues();
    return err ? ZEM_ERROR(err, getFullName()) : nullptr;
}

CErrorList* CValueList::fillValues(CStringArray& out)
{
    collectChildValues(this, out);
    return nullptr;
}

CErrorList* CValueList::refreshValues()
{
    CStringArray shown;
    if (addEmptyValue)
        shown.appendText("---");
    if (addManualItems)
        collectChildValues(this, shown);
    // Remembers where the list's own entries begin, so that the capacity does not count the
    // prefix.
    prefixCount = shown.getCount();
    if (CErrorList* err = fillValues(shown))
        return ZEM_ERROR(err, getFullName());
    // With "---" and two manual items in front, a capacity of 4 allows 7 entries. Zero or a
    // negative capacity means no limit.
    if (maxCapacity > 0 && shown.getCount() > prefixCount + maxCapacity)
        shown.resize(prefixCount + maxCapacity);
    CStringArray whole;
    replaceAll(whole, shown);
    if (!separator.isEmpty())
        for (int i = 0; i < shown.getCount(); ++i) {
            CString& entry = shown.get(i);
            // The last occurrence counts: with separator "|", "a|b|c" is shown as "a|b" and kept
            // whole in the full list.
            const int at = entry.reverseFindString(separator);
            if (at >= 0)
                entry = entry.mid(0, at);
        }
    bool changed = shown.getCount() != values.getCount();
    // Whole entries are compared too, so a difference behind the separator still raises the event.
    for (int i = 0; i < shown.getCount() && !changed; ++i)
        changed = shown.get(i) != values.get(i) || whole.get(i) != fullValues.get(i);
    if (!changed)
        return nullptr;
    replaceAll(values, shown);
    replaceAll(fullValues, whole);
    CErrorList* err = sendEvent("values-changed", false);
    return err ? ZEM_ERROR(err, getFullName()) : nullptr;
}

CErrorList* CValueList::setValues(const CStringArray& items)
{
    // No separator cut is applied, so both lists hold the same text. A later refresh replaces
    // these entries with its own result.
    replaceAll(values, items);
    replaceAll(fullValues, items);
    CErrorList* err = sendEvent("values-changed", false);
    return err ? ZEM_ERROR(err, getFullName()) : nullptr;
}

}  // namespace zem
