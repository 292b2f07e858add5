#include "Core/CErrorList.h"

#include "Core/Log.h"

namespace zem {

namespace {

// Lends the caller's strings to CString::format without copying them: the
// count is dropped before the base destructor, so nothing is deleted.
class CBorrowedArgs : public CStringArray {
public:
    CBorrowedArgs(const CString& a1, const CString& a2, const CString& a3, const CString& a4, const CString& a5)
    {
        const CString* args[] = {&a1, &a2, &a3, &a4, &a5};
        for (const CString* a : args)
            CArray::append(const_cast<CString*>(a));
    }
    ~CBorrowedArgs() { setCount(0); }
};

}  // namespace

CErrorList* CErrorList::append(CErrorList* chain, const CString& source, int line, const CString& context,
                               const CString& message, const CString& a1, const CString& a2, const CString& a3,
                               const CString& a4, const CString& a5)
{
    if (!chain)
        chain = new CErrorList();

    if (!message.isEmpty()) {
        CBorrowedArgs args(a1, a2, a3, a4, a5);
        // Cut the identifier: everything up to and including the first blank.
        // An '@' text without a blank is not an identifier and stays whole.
        CString text;
        if (message.charAt(0) == '@') {
            int blank = message.find(' ');
            text = blank < 0 ? message : message.mid(blank + 1);
        } else {
            text = message;
        }
        chain->lines.append(text.format(args));
    }

    CString& entry = *chain->lines.addNew();
    entry.append(source);
    entry.appendText("( ");
    entry.append(CString::fromInt(line));
    if (context.isEmpty()) {
        entry.appendText(" )");
    } else {
        entry.appendText(" ) // ");
        entry.append(context);
    }
    return chain;
}

void CErrorList::log() const
{
    for (int i = 0; i < lines.getCount(); ++i) {
        CString narrow = lines.get(i).narrowedCopy();
        logFormatted(emptyString, "%s", narrow.text());
    }
}

void logError(CErrorList* chain)
{
    if (chain) {
        chain->log();
        delete chain;
    }
}

}  // namespace zem
