#include "Core/CObject.h"

#include "Core/CStringArray.h"
#include "Core/Log.h"

namespace zem {

namespace {

// The text form of a stored value; a pointer has none.
const CString& textOf(const CAttrValue& value)
{
    const CString* text = value.getStringForm();
    return text ? *text : emptyString;
}

int countOpenBraces(const CString& text)
{
    int n = 0;
    for (int i = text.find('{'); i >= 0; i = text.find('{', i + 1))
        ++n;
    return n;
}

// The last '{' that is not escaped as "\{"; -1 when none. An escaped brace
// is text (a name the user typed) and stays as it stands.
int lastOpenBrace(const CString& text)
{
    for (int i = text.reverseFind('{'); i >= 0; i = i > 0 ? text.reverseFind('{', i - 1) : -1)
        if (i == 0 || text.charAt(i - 1) != '\\')
            return i;
    return -1;
}

}  // namespace

// Runs inside every write of text; reads the attribute maps directly, so an
// unresolved reference leaves no log line.
CString CObject::expandValueReferences(const CString& name, const CString& text, bool& replaced)
{
    replaced = false;
    CString result = text;
    // Every reference of the text itself is replaced once; anything beyond
    // that came out of a result, so the extra count is the nesting depth. A
    // value that refers back to itself, directly or through a chain, would
    // otherwise expand for ever.
    int budget = countOpenBraces(text) + kMaxValueReferenceDepth;
    for (;;) {
        const int open = lastOpenBrace(result);
        if (open < 0)
            break;
        const int close = result.find('}', open + 1);
        if (close < 0)
            break;
        if (budget-- == 0) {
            logFormatted(fullName, "Value references of '%s' nest deeper than %d levels; expansion cut",
                         name.narrowedCopy().text(), kMaxValueReferenceDepth);
            break;
        }
        int question = result.find('?', open + 1);
        if (question < 0 || question > close)
            question = close;
        const CString ref = result.mid(open + 1, question - open - 1);
        const CString defaultValue = question < close ? result.mid(question + 1, close - question - 1) : CString();

        // Copied at once: the result may point into an attribute or at the
        // default.
        CString value;
        if (ref.isEmpty()) {
            value = resolveValueReference(name, defaultValue, false);
        } else if (ref.charAt(0) == '@') {
            const CString own = ref.getLength() > 1 ? ref.mid(1) : name;
            value = resolveValueReference(own, defaultValue, true);
        } else if (ref.charAt(0) == '*') {
            value = linkValueReference(name, ref.mid(1));
        } else {
            value = resolveValueReference(ref, defaultValue, false);
        }
        result.replaceRange(open, close - open + 1, value);
        replaced = true;
    }
    return result;
}

const CString& CObject::resolveValueReference(const CString& ref, const CString& defaultValue, bool ownOnly)
{
    if (ref.isEmpty())
        return defaultValue;

    CObject* start = this;
    CString attrName;
    if (ref.charAt(0) == '/') {
        // "/path attribute"; without a blank the name would be the whole
        // reference, which no attribute bears.
        const int blank = ref.find(' ');
        if (blank < 0)
            return defaultValue;
        start = findObject(ref.mid(1, blank - 1));
        if (!start)
            return defaultValue;
        attrName = ref.mid(blank + 1);
    } else {
        attrName = ref;
    }

    for (CObject* o = start; o; o = ownOnly ? nullptr : o->parent) {
        if (const CAttrValue* value = o->findAttribute(attrName))
            return textOf(*value);
    }
    return defaultValue;
}

const CString& CObject::linkValueReference(const CString& name, const CString& ref)
{
    CStringArray pieces;
    ref.split(pieces, ' ', true);
    if (pieces.getCount() < 2)
        return emptyString;
    const CString& sourceAttr = pieces.get(1);
    CObject* source = findSchemeObject(pieces.get(0));
    // Refuses a missing, read-only or self source.
    if (!linkAttribute(source, sourceAttr, name))
        return emptyString;
    if (sourceAttr == "scheme")
        return emptyString;
    const CAttrValue* value = source->findAttribute(sourceAttr);
    return value ? textOf(*value) : emptyString;
}

}  // namespace zem
