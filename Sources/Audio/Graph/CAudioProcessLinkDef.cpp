/*
 * Reads a link definition's attributes into fields: the two ends as process name and port, the
 * state id and the list of bypass states. init checks both ends and stops with an error at the
 * first bad one, using splitEnd to cut the text and parseInt to read the numbers. Ports and state
 * ids are handled differently when unreadable: a bad port is an error, while an unreadable state
 * id leaves the default.
 */
#include "Audio/Graph/CAudioProcessLinkDef.h"

#include "Core/CErrorList.h"
#include "Core/CStringArray.h"

namespace zem {

namespace {

int digitValue(unsigned c)
{
    if (c >= '0' && c <= '9')
        return int(c - '0');
    if (c >= 'a' && c <= 'f')
        return int(c - 'a' + 10);
    if (c >= 'A' && c <= 'F')
        return int(c - 'A' + 10);
    // Larger than any base in use, so the single test against the base in parseInt rejects both
    // foreign characters and digits too high for the base.
    return 99;
}

// "name/port" at its first "/"; the port reads -1 when unreadable.
void splitEnd(const CString& text, CString& name, int32_t& port)
{
    // Without a slash the port is 0. Only the first slash splits, so "mix/a/1" leaves "a/1" as
    // port text, which is unreadable, and so is the empty text of "mix/".
    const int slash = text.find('/');
    if (slash < 0) {
        name = text;
        port = 0;
        return;
    }
    name = text.mid(0, slash);
    if (!CAudioProcessLinkDef::parseInt(text.mid(slash + 1), port))
        port = -1;
}

}  // namespace

// Leaves value untouched when it returns false, which init relies on for its defaults. "-0x10"
// gives -16, "#ff" gives 255 and "010" gives 8, while "08" fails as octal.
bool CAudioProcessLinkDef::parseInt(const CString& text, int32_t& value)
{
    int i = 0;
    const int n = text.getLength();
    bool negative = false;
    if (i < n && text.charAt(i) == '-') {
        negative = true;
        ++i;
    }
    int base = 10;
    if (i + 1 < n && text.charAt(i) == '0' && (text.charAt(i + 1) == 'x' || text.charAt(i + 1) == 'X')) {
        base = 16;
        i += 2;
    } else if (i < n && (text.charAt(i) == '#' || text.charAt(i) == '$')) {
        base = 16;
        // A lone "0" does not get here, since a further character is required; it is read as
        // decimal zero.
        ++i;
    } else if (i + 1 < n && text.charAt(i) == '0') {
        base = 8;
        ++i;
    }
    // Catches empty text as well as a bare sign or prefix such as "-" or "0x".
    if (i == n)
        return false;
    int64_t v = 0;
    for (; i < n; ++i) {
        const int d = digitValue(text.charAt(i));
        if (d >= base)
            return false;
        v = v * base + d;
        // Checking after each digit keeps v far inside 64 bits. The limit applies before the sign,
        // so -2147483647 is the lowest value accepted.
        if (v > 0x7FFFFFFF)
            return false;
    }
    value = int32_t(negative ? -v : v);
    return true;
}

CErrorList* CAudioProcessLinkDef::init()
{
    if (CErrorList* err = CObject::init())
        return ZEM_ERROR(err, getFullName());
    const CString src = getStringAttr("src");
    if (src.isEmpty())
        return ZEM_ERROR(nullptr, getFullName(), "@zemstr_CAudioProcessLinkDef_init_NoSrc No 'src' attribute defined.");
    const CString dst = getStringAttr("dst");
    if (dst.isEmpty())
        return ZEM_ERROR(nullptr, getFullName(), "@zemstr_CAudioProcessLinkDef_init_NoDst No 'dst' attribute defined.");
    splitEnd(src, srcProcess, srcPort);
    // Covers unreadable ports and also ones written as negative numbers, such as "mix/-3".
    if (srcPort < 0)
        return ZEM_ERROR(nullptr, getFullName(),
                         "@zemstr_CAudioProcessLinkDef_init_SrcPortError Invalid port in the 'src' attribute value '%1' "
                         "specified.",
                         src);
    if (srcProcess.isEmpty())
        return ZEM_ERROR(nullptr, getFullName(),
                         "@zemstr_CAudioProcessLinkDef_init_SrcNameError Invalid process in the 'src' attribute value "
                         "'%1' specified.",
                         src);
    splitEnd(dst, dstProcess, dstPort);
    if (dstPort < 0)
        return ZEM_ERROR(nullptr, getFullName(),
                         "@zemstr_CAudioProcessLinkDef_init_DstPortError Invalid port in the 'dst' attribute value '%1' "
                         "specified.",
                         dst);
    if (dstProcess.isEmpty())
        return ZEM_ERROR(nullptr, getFullName(),
                         "@zemstr_CAudioProcessLinkDef_init_DstNameError Invalid process in the 'dst' attribute value "
                         "'%1' specified.",
                         dst);
    const CString state = getStringAttr("state-id");
    int32_t id = -1;
    // Missing or unreadable text keeps -1, the state that always applies; only a readable number
    // below -1 is an error.
    if (parseInt(state, id))
        stateId = id;
    if (stateId < -1)
        return ZEM_ERROR(nullptr, getFullName(),
                         "@zemstr_CAudioProcessLinkDef_init_StateError Invalid state identifier '%1' specified.", state);
    const CString bypass = getStringAttr("bypass-state-id");
    CStringArray pieces;
    bypass.split(pieces, ' ', true);
    for (int i = 0; i < pieces.getCount(); ++i) {
        int32_t value = 0;
        // Pieces that are not numbers, or are negative, are dropped without an error: "1 x -2 3"
        // gives 1 and 3.
        if (parseInt(*pieces[i], value) && value >= 0)
            bypassStateIds.append(value);
    }
    return nullptr;
}

}  // namespace zem
