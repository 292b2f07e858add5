// The last-check date: nothing shown before a check, the date recorded by
// "check" in the per-user store (entry "last-check-date", 'dstr') and shown
// again by a later view, the template's "%date%" places, and a time the C
// library cannot format leaving the recorded date as it was.

#include "UI/Classes/UIClassRows.h"
#include "UI/Controls/CLastCheckDate.h"

#include "Core/CApplicationData.h"
#include "Core/CCompressedChunk.h"
#include "Core/CMemoryWriteBuffer.h"
#include "UI/CURLOpener.h"
#include "UI/Resources/CFontObject.h"

#include "KnobTestSupport.h"
#include "TextTestSupport.h"

#include <cstdint>
#include <ctime>
#include <string>

using zem::CLastCheckDate;
using zem::CLocalData;

namespace {

// Both times are at noon UTC, which keeps the calendar day the same in local time for offsets from
// -12 up to just under +12 hours.
constexpr int64_t kMarch5 = 1772712000;     // 2026-03-05 12:00 UTC
constexpr int64_t kDecember13 = 1797163200;  // 2026-12-13 12:00 UTC

// Read afresh by fakeClock at each call, so a test can move the time on between two checks of the
// same view.
int64_t fakeNow = kMarch5;
int64_t fakeClock()
{
    return fakeNow;
}

// Writes the entry as a string chunk, the form that storedDate reads back. A null text writes an
// empty payload, which counts as nothing recorded; this is how the tests clear the entry.
void storeDate(const char* text)
{
    zem::CByteBuffer payload;
    if (text) {
        zem::CMemoryWriteBuffer buffer;
        ASSERT_EQ(zemtest::takeChain(buffer.writeString(zem::CString(text))), "");
        buffer.moveTo(payload, true);
    }
    CLocalData::instance.write(CLastCheckDate::kStoreEntry, payload, nullptr, zem::kChunkIdString);
}

std::string storedDate()
{
    zem::CByteBuffer stored;
    CLocalData::instance.read(CLastCheckDate::kStoreEntry, stored, zem::kChunkIdString, true);
    // An empty entry gets a text of its own, so that a missing record cannot be taken for a
    // recorded empty string.
    if (stored.getSize() == 0)
        return "<none>";
    zem::CMemoryReader reader(stored.getData(), stored.getSize());
    zem::CString text;
    EXPECT_EQ(zemtest::takeChain(reader.readString(text)), "");
    return zemtest::str(text);
}

// The clock and the store entry are shared by the whole process, so both are set before each test
// and put back after it. Without this, a date recorded by one test would show up in the next one's
// views.
class LastCheckDateTest : public knobtest::KnobTree {
protected:
    void SetUp() override
    {
        KnobTree::SetUp();
        zemtest::registerRowsOf(zem::uiClassRows(), {"ui:last-check-date", "ui:url-opener"});
        zem::CObject* font = zemtest::addInitialised(shared.root, "core:object", "font");
        zemtest::addFakeFont(font, "base", 8.0);
        settings->showVirtualKeyboard = false;
        savedClock = CLastCheckDate::clock;
        CLastCheckDate::clock = fakeClock;
        fakeNow = kMarch5;
        storeDate(nullptr);
        root = openRoot();
    }
    void TearDown() override
    {
        storeDate(nullptr);
        CLastCheckDate::clock = savedClock;
        KnobTree::TearDown();
    }

    // A view with the template as "title" (null: none) and an opener child
    // of the given tag (null: none); the first error, "" for none.
    std::string build(CLastCheckDate*& view, const char* name, const char* titleTemplate,
                      const char* openerTag = "ui:url-opener")
    {
        knobtest::Attrs attrs = {{"placement", "top"},          {"width", "full"}, {"height", "20"},
                                 {"font-name", "font.base"}, {"text-alignment", "left"}};
        if (titleTemplate)
            attrs.push_back({"title", titleTemplate});
        zem::CObject* made = nullptr;
        std::string err = KnobTree::build(made, root, "ui:last-check-date", name, attrs, false);
        view = dynamic_cast<CLastCheckDate*>(made);
        if (!err.empty() || !view)
            return err;
        if (openerTag)
            make(view, openerTag, "url-opener", {{"url", "https://tidewell.invalid/check"}});
        return zemtest::takeMessage(view->initChilds());
    }
    CLastCheckDate* view(const char* name, const char* titleTemplate = "(last checked on %date%)")
    {
        CLastCheckDate* v = nullptr;
        EXPECT_EQ(build(v, name, titleTemplate), "") << name;
        return v;
    }
    static std::string title(CLastCheckDate* v) { return zemtest::str(v->getStringAttr("title")); }
    std::string check(CLastCheckDate* v) { return zemtest::takeChain(v->callMethod("check")); }

    zem::CView* root = nullptr;
    CLastCheckDate::Clock savedClock = nullptr;
};

// Follows one date through the whole path: check takes the time from the clock, updates the title,
// stores the date and posts one event for the opener. The second view starts from the store alone,
// and its own check then replaces the March date with the December one.
TEST_F(LastCheckDateTest, ACheckRecordsTodayAndALaterViewShowsIt)
{
    CLastCheckDate* first = view("first");
    EXPECT_EQ(title(first), "") << "nothing recorded yet";
    // Drops events posted while the view was built, so that the count below covers the check.
    eventBridge.posted.clear();

    ASSERT_EQ(check(first), "");
    EXPECT_EQ(title(first), "(last checked on Mar 5, 2026)");
    EXPECT_EQ(storedDate(), "Mar 5, 2026");
    ASSERT_EQ(eventBridge.posted.size(), 1u) << "the check page is opened through the opener";
    EXPECT_EQ(zemtest::str(eventBridge.posted[0]->getString("listener-proc")), "open-url");

    CLastCheckDate* later = view("later", "checked %date%");
    EXPECT_EQ(title(later), "checked Mar 5, 2026");

    fakeNow = kDecember13;
    ASSERT_EQ(check(later), "");
    EXPECT_EQ(title(later), "checked Dec 13, 2026");
    EXPECT_EQ(storedDate(), "Dec 13, 2026");
}

// The date is stored before the view is built, since the view reads it while being set up. Each
// place is filled, and without a recorded date the whole title stays empty, not just the place. In
// the last case the inserted date contains "%date%" itself and must not be searched again, or the
// replacement would never come to an end.
TEST_F(LastCheckDateTest, TheTemplatesDatePlaces)
{
    struct Case {
        const char* what;
        const char* stored;  // null: nothing recorded
        const char* titleTemplate;  // null: no "title"
        const char* shown;
    };
    const Case cases[] = {
        {"nothing recorded", nullptr, "(last checked on %date%)", ""},
        {"one place", "Mar 5, 2026", "(last checked on %date%)", "(last checked on Mar 5, 2026)"},
        {"two places", "Mar 5, 2026", "%date% and %date%", "Mar 5, 2026 and Mar 5, 2026"},
        {"no place", "Mar 5, 2026", "checked", "checked"},
        {"empty template", "Mar 5, 2026", "", ""},
        {"no template", "Mar 5, 2026", nullptr, ""},
        {"a date holding the place", "%date%!", "[%date%]", "[%date%!]"},
    };
    int n = 0;
    for (const Case& c : cases) {
        storeDate(c.stored);
        CLastCheckDate* v = nullptr;
        ASSERT_EQ(build(v, ("v" + std::to_string(n++)).c_str(), c.titleTemplate), "") << c.what;
        EXPECT_EQ(title(v), c.shown) << c.what;
    }
}

// The C library pads a one-digit day with a blank, as in "Mar  5", so the text has to be put
// together without it. A time for which the library gives no text yields an empty string.
TEST_F(LastCheckDateTest, DatesOfTheCLibrarysText)
{
    struct Case {
        int64_t time;
        const char* date;
    };
    const Case cases[] = {
        {kMarch5, "Mar 5, 2026"},         // one-digit day: no blank, no zero
        {kDecember13, "Dec 13, 2026"},
        {917784000, "Jan 31, 1999"},
        {-1, ""},                          // before 1970: no text
        {int64_t(1) << 62, ""},            // far beyond the library's range
    };
    for (const Case& c : cases)
        EXPECT_EQ(zemtest::str(CLastCheckDate::formatDate(c.time)), c.date) << c.time;
}

// The first check records March 5. The later checks run at times without a text; they must report
// no error and leave both the title and the stored entry alone, as writing the empty text would
// erase the last good date.
TEST_F(LastCheckDateTest, ATimeWithoutTextKeepsTheRecordedDate)
{
    CLastCheckDate* v = view("v");
    ASSERT_EQ(check(v), "");
    for (int64_t bad : {int64_t(-1), int64_t(1) << 62}) {
        const __time64_t t = __time64_t(bad);
        // Checks the precondition against the library itself: if it could format this time, the
        // lines below would test an ordinary check.
        ASSERT_EQ(_ctime64(&t), nullptr) << "the case must reach the library's no-text answer";
        fakeNow = bad;
        EXPECT_EQ(check(v), "") << bad;
        EXPECT_EQ(title(v), "(last checked on Mar 5, 2026)") << bad;
        EXPECT_EQ(storedDate(), "Mar 5, 2026") << bad;
    }
}

// A missing opener and one of the wrong class are told apart by their messages. Both are reported
// while the view is set up, before any check is made.
TEST_F(LastCheckDateTest, TheOpenerMustBeAUrlOpener)
{
    struct Case {
        const char* what;
        const char* openerTag;
        const char* message;
    };
    const Case cases[] = {
        {"no opener", nullptr, "Unable to find object '.url-opener'"},
        {"an opener of another class", "core:object", "Incompatible type of object '.url-opener'"},
    };
    int n = 0;
    for (const Case& c : cases) {
        CLastCheckDate* v = nullptr;
        std::string err = build(v, ("bad" + std::to_string(n++)).c_str(), "%date%", c.openerTag);
        EXPECT_NE(err.find(c.message), std::string::npos) << c.what << ": " << err;
    }
}

}  // namespace
