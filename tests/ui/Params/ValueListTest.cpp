// CValueList: the entries of a definition, the prefix, the capacity, the
// separator cut, change detection; and the audio list's number formats.

#include "UI/Params/CValueListAudio.h"
#include "UIParamTestSupport.h"

using namespace zem;
using namespace uiparamtest;

namespace {

// With full false the entries come back as cut at the separator, with full true as they were
// collected: "a;1" with separator ";" gives "a" and "a;1".
std::vector<std::string> entries(CValueList* list, bool full)
{
    std::vector<std::string> out;
    const CStringArray& values = list->getValues(full);
    for (int i = 0; i < values.getCount(); ++i)
        out.push_back(zemtest::str(values.get(i)));
    return out;
}

// A list with five "ui:textview-p" items a;1 .. e;5 made before its init.
CValueList* makeList(CObject* parent, std::initializer_list<std::pair<const char*, const char*>> attributes,
                     int items)
{
    CObject* child = nullptr;
    EXPECT_EQ(zemtest::takeChain(parent->addChild(child, "ui:value-list-manual", "list", false)), "");
    for (const auto& a : attributes)
        EXPECT_EQ(zemtest::takeChain(child->setAttribute(a.first, a.second, false)), "");
    EXPECT_EQ(zemtest::takeChain(child->init()), "");
    EXPECT_EQ(zemtest::takeChain(child->initAttributes()), "");
    // The items have to be in place before initChilds below, because the tests read the entries
    // right after this helper without a refresh.
    for (int i = 0; i < items; ++i) {
        CObject* p = nullptr;
        EXPECT_EQ(zemtest::takeChain(child->addChild(p, "ui:textview-p", "p", false)), "");
        // Item 0 becomes "a;1" and item 1 "b;2"; the letter and the number let a test see where a
        // separator cut fell.
        std::string text = std::string(1, char('a' + i)) + ";" + std::to_string(i + 1);
        EXPECT_EQ(zemtest::takeChain(p->setAttribute("content", text.c_str(), false)), "");
    }
    EXPECT_EQ(zemtest::takeChain(child->initChilds()), "");
    return static_cast<CValueList*>(child);
}

}  // namespace

TEST(ValueList, PrefixCapacityAndSeparator)
{
    struct Case {
        const char* empty;
        const char* capacity;
        const char* separator;
        int items;
        std::vector<std::string> shown;
        std::vector<std::string> full;
        int prefix;
    };
    // The capacity does not count the "---" prefix: 2 of five items plus the prefix make three
    // entries. Both 0 and -1 mean no limit. The separator is matched as a whole string, so ";2"
    // cuts "b;2" to "b" and leaves "a;1" alone.
    const Case cases[] = {
        {"true", "0", "", 0, {"---"}, {"---"}, 1},
        {"true", "2", "", 5, {"---", "a;1", "b;2"}, {"---", "a;1", "b;2"}, 1},
        {"false", "-1", "", 3, {"a;1", "b;2", "c;3"}, {"a;1", "b;2", "c;3"}, 0},
        {"false", "0", ";", 2, {"a", "b"}, {"a;1", "b;2"}, 0},
        {"false", "0", ";2", 2, {"a;1", "b"}, {"a;1", "b;2"}, 0},
    };
    for (const Case& c : cases) {
        Tree tree;
        CValueList* list = makeList(
            tree.root, {{"add-empty-value", c.empty}, {"max-capacity", c.capacity}, {"separator-char", c.separator}},
            c.items);
        EXPECT_EQ(entries(list, false), c.shown) << c.capacity << c.separator;
        EXPECT_EQ(entries(list, true), c.full) << c.capacity << c.separator;
        // 1 when the "---" entry leads the list, otherwise 0.
        EXPECT_EQ(list->prefixCount, c.prefix);
    }
}

TEST(ValueList, SeparatorCutsAtTheLastOccurrence)
{
    Tree tree;
    CValueList* list = makeList(tree.root, {{"separator-char", ";"}}, 0);
    CStringArray items;
    items.appendText("A;B;C");
    items.appendText(";x");
    items.appendText("plain");
    ASSERT_EQ(zemtest::takeChain(list->setValues(items)), "");
    // setValues keeps the entries whole; a refresh of the same source cuts.
    CObject* p = nullptr;
    // The same three texts again, now as child objects, which are what a refresh reads.
    for (const char* text : {"A;B;C", ";x", "plain"}) {
        ASSERT_EQ(zemtest::takeChain(list->addChild(p, "ui:textview-p", "p", false)), "");
        ASSERT_EQ(zemtest::takeChain(p->setAttribute("content", text, false)), "");
    }
    // The refresh replaces the entries given to setValues and does not add to them: three are
    // expected below, not six.
    ASSERT_EQ(zemtest::takeChain(list->refreshValues()), "");
    // The last ";" of "A;B;C" is at index 3, which leaves "A;B". In ";x" it is at index 0, so the
    // entry becomes empty but keeps its place; without a separator the text is unchanged.
    EXPECT_EQ(entries(list, false), (std::vector<std::string>{"A;B", "", "plain"}));
    EXPECT_EQ(entries(list, true), (std::vector<std::string>{"A;B;C", ";x", "plain"}));
}

// "values-changed" comes with a refresh only when something changed, and
// with setValues always.
TEST(ValueList, ChangedEventOnlyOnRealChange)
{
    Tree tree;
    CValueList* list = makeList(tree.root, {}, 2);
    auto* counter = static_cast<EventCounter*>(zemtest::addInitialised(tree.root, "test:event-counter", "counter"));
    // Listening starts once the list is complete, so events from its making are not counted.
    counter->listenObject(list->getFullName(), "values-changed", "on-event");
    // The two items are the same as before, so this refresh stays silent.
    ASSERT_EQ(zemtest::takeChain(list->callMethod("update-values")), "");
    EXPECT_EQ(counter->count, 0);
    CObject* p = nullptr;
    ASSERT_EQ(zemtest::takeChain(list->addChild(p, "ui:textview-p", "p", false)), "");
    ASSERT_EQ(zemtest::takeChain(p->setAttribute("content", "z", false)), "");
    ASSERT_EQ(zemtest::takeChain(list->callMethod("update-values")), "");
    EXPECT_EQ(counter->count, 1);
    CStringArray same;
    // Uses the full entries, so the array handed to setValues equals what the list already holds
    // and the event cannot come from a difference.
    for (const std::string& e : entries(list, true))
        same.appendText(e.c_str());
    ASSERT_EQ(zemtest::takeChain(list->setValues(same)), "");
    EXPECT_EQ(counter->count, 2);
    // A capacity of 0 is no limit, so the three entries stay as they are and no third event
    // follows.
    ASSERT_EQ(zemtest::takeChain(list->setAttribute("max-capacity", "0", true)), "");
    EXPECT_EQ(counter->count, 2);
}

// The child walk: text directly under the object runs together until a
// paragraph closes it; a paragraph's children make entries of their own.
TEST(ValueList, ChildWalkJoinsContentAndBreaks)
{
    Tree tree;
    CObject* top = zemtest::addInitialised(tree.root, "core:object", "top");
    // Makes a child without running its init; a null attr leaves it without attributes, as the
    // line break needs.
    auto child = [](CObject* parent, const char* tag, const char* attr, const char* value) {
        CObject* c = nullptr;
        EXPECT_EQ(zemtest::takeChain(parent->addChild(c, tag, "c", false)), "");
        if (attr) {
            EXPECT_EQ(zemtest::takeChain(c->setAttribute(attr, value, false)), "");
        }
        return c;
    };
    // The paragraph's own content gives "Hi", and its children join to "a[BR]b" as a separate
    // entry. The loose "v" after it stays open until the next paragraph, whose "x" is appended
    // before it closes: "vx".
    CObject* p = child(top, "ui:textview-p", "content", "Hi");
    child(p, "content", "value", "a");
    child(p, "ui:textview-br", nullptr, nullptr);
    child(p, "content", "value", "b");
    child(top, "content", "value", "v");
    child(top, "ui:textview-p", "content", "x");
    for (const char* pct : {"80%", "100%", "125%"}) {
        // The empty content makes no entry of its own, so each of these paragraphs adds just its
        // child's text.
        CObject* q = child(top, "ui:textview-p", "content", "");
        child(q, "content", "value", pct);
    }
    CStringArray out;
    collectChildValues(top, out);
    std::vector<std::string> got;
    for (int i = 0; i < out.getCount(); ++i)
        got.push_back(zemtest::str(out.get(i)));
    EXPECT_EQ(got, (std::vector<std::string>{"Hi", "a[BR]b", "vx", "80%", "100%", "125%"}));
}

// Scale labels come from a definition's format: one floating conversion is
// used; any other format gives an empty label, never a crash.
TEST(ValueListAudio, NumberFormatTakesOneFloatingConversionOnly)
{
    struct Case {
        const char* format;
        double value;
        const char* text;
    };
    // "%%" is literal text and not a second conversion, so "%5.1f%%" is accepted: 12.5 padded to
    // five characters, then a percent sign. Two floating conversions, another type, a lone "%" or
    // no conversion at all give an empty label.
    const Case cases[] = {
        {"%1.0f", 50.0, "50"},  {"%5.1f%%", 12.5, " 12.5%"}, {"%s", 1.0, ""}, {"%n", 1.0, ""},
        {"%f %f", 1.0, ""},     {"%d", 1.0, ""},             {"abc", 1.0, ""}, {"%", 1.0, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(zemtest::str(CValueListAudio::formatNumber(c.format, c.value)), c.text) << c.format;
    // A label longer than the buffer is cut, not written past it.
    const std::string wide = zemtest::str(CValueListAudio::formatNumber("%.400f", 1.0));
    // The full text would be 402 characters, "1." and 400 zeros; 255 of them remain, and the check
    // below shows that the start is kept.
    EXPECT_EQ(wide.size(), 255u);
    EXPECT_EQ(wide.substr(0, 4), "1.00");
}
