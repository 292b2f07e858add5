/*
 * Opens the update address through a child opener and shows the day this was last done. The day
 * lives as finished text in dateText: initChilds loads it from the local store, onCheck replaces
 * and stores it, and updateTitle puts it into the title. The title attribute is both source and
 * target, so its wording is saved in titleTemplate before the first update.
 */
#include "UI/Controls/CLastCheckDate.h"

#include "Core/CApplicationData.h"
#include "Core/CClassInfo.h"
#include "Core/CCompressedChunk.h"
#include "Core/CEventParams.h"
#include "Core/CMemoryReader.h"
#include "Core/CMemoryWriteBuffer.h"
#include "Core/CStringArray.h"
#include "UI/CURLOpener.h"
#include "UI/View/SaveFailure.h"

#include <ctime>

using namespace zem;

namespace {

int64_t systemClock()
{
    return int64_t(_time64(nullptr));
}

CErrorList* checkHandler(CObject* object)
{
    CErrorList* err = static_cast<CLastCheckDate*>(object)->onCheck();
    return err ? ZEM_ERROR(err, object->getFullName()) : nullptr;
}

}  // namespace

// onCheck asks for the time through this pointer, shared by all instances, so another source of
// seconds since 1970 can take the system clock's place.
CLastCheckDate::Clock CLastCheckDate::clock = systemClock;
const char* const CLastCheckDate::kStoreEntry = "last-check-date";

void CLastCheckDate::registerScheme(CClassInfo* info)
{
    CTextView::registerScheme(info);
    info->addMethodHandlerNoParams("check", checkHandler);
}

CErrorList* CLastCheckDate::initChilds()
{
    if (CErrorList* err = CTextView::initChilds())
        return ZEM_ERROR(err, fullName);
    if (CErrorList* err = findObjectChecked<CURLOpener>(urlOpener, ".url-opener"))
        return ZEM_ERROR(err, fullName);
    // Must be read before updateTitle runs, which overwrites the same attribute; afterwards the
    // "%date%" mark would be gone.
    titleTemplate = getStringAttr("title");
    CByteBuffer stored;
    CLocalData::instance.read(kStoreEntry, stored, kChunkIdString, false);
    dateText.clear();
    // An empty entry means that no check is on record, and dateText stays empty. Text that cannot
    // be read is logged and does not stop the control from starting.
    if (stored.getSize() > 0) {
        CMemoryReader reader(stored.getData(), stored.getSize());
        logError(reader.readString(dateText));
    }
    if (CErrorList* err = updateTitle())
        return ZEM_ERROR(err, fullName);
    return nullptr;
}

CString CLastCheckDate::formatDate(int64_t time)
{
    const __time64_t t = __time64_t(time);
    // Null for a time the library cannot convert (before 1970, after 3000).
    const char* text = _ctime64(&t);
    if (!text)
        return CString();
    CStringArray pieces;
    CString(text).split(pieces, ' ', true);
    // The library's text has five parts: weekday, month, day, time and year. Anything else gives
    // an empty string, which onCheck takes as no date.
    if (pieces.getCount() != 5)
        return CString();
    CString date = pieces.get(1);
    date += " ";
    // Going through a number drops the padding: the parts "Jan" and "07" give "Jan 7, " and then
    // the year, whose trailing line break is trimmed off.
    date += CString::fromInt(pieces.get(2).toInt());
    date += ", ";
    date += pieces.get(4).trimmed();
    return date;
}

CErrorList* CLastCheckDate::onCheck()
{
    if (urlOpener) {
        CEventParams none;
        // Posted, not called, and its outcome is not awaited: the day noted below is that of the
        // request.
        urlOpener->postMethodCall(fullName, "open-url", none);
    }
    CString today = formatDate(clock());
    // Without a usable date the earlier day stays, both on screen and in the store.
    if (!today.isEmpty()) {
        dateText = today;
        CMemoryWriteBuffer buffer;
        // Written in the form that initChilds reads back with readString, under the same entry and
        // chunk id; a change to one side needs the same change on the other.
        logError(buffer.writeString(dateText));
        CByteBuffer payload;
        buffer.moveTo(payload, true);
        // The check itself happened: the day stays shown, and the user hears
        // that it is not kept (a pending write is told by the editor if the
        // store gives it up).
        bool pending = false;
        if (!CLocalData::instance.write(kStoreEntry, payload, this, kChunkIdString, CStoreWait::kBriefly, &pending) &&
            !pending)
            tellSaveFailure(this, ZEM_ERROR(nullptr, fullName,
                                            "@zemstr_CLastCheckDate_onCheck_NotSaved The day of the check could not "
                                            "be saved."));
    }
    if (CErrorList* err = updateTitle())
        return ZEM_ERROR(err, fullName);
    return nullptr;
}

CErrorList* CLastCheckDate::updateTitle()
{
    CString title;
    // With no date the title is left empty, so the bare "%date%" mark is never shown.
    if (!dateText.isEmpty()) {
        // replaceAll resumes behind each inserted date, so a date holding
        // "%date%" is not expanded again.
        title = titleTemplate;
        title.replaceAll("%date%", dateText.narrowedCopy().text());
    }
    if (CErrorList* err = setAttribute("title", title, true))
        return ZEM_ERROR(err, fullName);
    return nullptr;
}
