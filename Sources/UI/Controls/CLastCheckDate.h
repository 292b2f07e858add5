#pragma once
// "ui:last-check-date": a read-only text view showing when the user last
// asked for a check for a newer version. Its "title" is a template whose
// every "%date%" becomes the recorded date ("Mon D, YYYY"); with no date
// recorded the view shows nothing. The method "check" posts "open-url" to the
// child ".url-opener" and records today's date in the per-user store (entry
// "last-check-date", a 'dstr' string), where later editors, in this or
// another host process, find it; a record that cannot be written is shown
// to the user (SaveFailure.h).
//
// User-interface thread only; the store serialises its own reads and writes.
// The opener is the tree's, not owned.

#include "Core/CString.h"
#include "UI/Text/CTextView.h"

#include <cstdint>

namespace zem {

class CClassInfo;
class CURLOpener;

class CLastCheckDate : public CTextView {
public:
    // The calendar time now, seconds since 1970; tests put their own in its place.
    using Clock = int64_t (*)();
    static Clock clock;
    static const char* const kStoreEntry;  // "last-check-date"

    CLastCheckDate() = default;
    ~CLastCheckDate() override = default;

    static void registerScheme(CClassInfo* info);

    // The text view's, then the opener, the template and the recorded date.
    [[nodiscard]] CErrorList* initChilds() override;
    // Opens the check page, records today's date and shows it. A time the C
    // library cannot format records nothing and keeps the previous date.
    [[nodiscard]] virtual CErrorList* onCheck();

    // "Mon D, YYYY" from the C library's five-field date text, or empty when
    // the time gives no text or the text has another form.
    static CString formatDate(int64_t time);

    const CString& getDateText() const { return dateText; }

protected:
    [[nodiscard]] CErrorList* updateTitle();

    // Fields, in this order.
    CString dateText;
    CString titleTemplate;
    CURLOpener* urlOpener = nullptr;
};

}  // namespace zem
