/*
 * Opens the address held in the "url" attribute with the shell, provided it is a web address.
 * openUrl escapes the text first and tests the result, so the string checked is the same one the
 * shell gets. The shell call goes through one function pointer shared by all objects of the class.
 */
#include "UI/CURLOpener.h"

#include "Core/CCallOut.h"
#include "Core/CClassInfo.h"

#include <shellapi.h>

namespace zem {

namespace {

CURLOpener::ShellOpen shellOpen = ShellExecuteA;

bool startsWithNoCase(const CString& text, const char* prefix)
{
    int i = 0;
    for (; prefix[i]; ++i) {
        if (i >= text.getLength())
            return false;
        unsigned c = text.charAt(i);
        if (c >= 'A' && c <= 'Z')
            c += 'a' - 'A';
        if (c != unsigned(uint8_t(prefix[i])))
            return false;
    }
    return true;
}

}  // namespace

void CURLOpener::initClassInfo(CClassInfo* info)
{
    CObject::initClassInfo(info);
    info->addMethodHandlerNoParams("open-url", methodHandlerNoParams<CURLOpener, &CURLOpener::openUrl>);
}

void CURLOpener::setShellOpen(ShellOpen open)
{
    shellOpen = open ? open : ShellExecuteA;
}

CString CURLOpener::escapedAddress(const CString& url)
{
    CString address;
    for (int i = 0; i < url.getLength(); ++i) {
        const unsigned c = url.charAt(i);
        if (c == ' ')
            address.appendText("%20");
        else
            address.appendChar(char(uint8_t(c)));  // a 16-bit unit keeps its low byte
    }
    return address;
}

bool CURLOpener::isWebAddress(const CString& address)
{
    return startsWithNoCase(address, "http://") || startsWithNoCase(address, "https://");
}

CErrorList* CURLOpener::openUrl()
{
    const CString address = escapedAddress(getStringAttr("url"));
    if (!isWebAddress(address)) {
        logError(ZEM_ERROR(nullptr, getFullName(), "@zemstr_CURLOpener_openUrl_NotWeb Not a web address: '%1'.",
                           address));
        // A refused address still counts as success for the caller; the log holds the only trace.
        return nullptr;
    }
    CCallOutLoop loop("ShellExecuteA");
    shellOpen(nullptr, "open", address.text(), nullptr, nullptr, SW_SHOWNORMAL);
    return nullptr;
}

}  // namespace zem
