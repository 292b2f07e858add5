// The plug-in information list: entries read from ".plugins", the current
// entry published text first, title, then address, and the carousel wrapping
// both ways.

#include "UI/Classes/UIClassRows.h"
#include "UI/Controls/CPluginInfoList.h"

#include "Core/CClassInfo.h"

#include "ControlTestSupport.h"

#include <string>
#include <vector>

using zem::CPluginInfoList;
using zem::CView;
using zemtest::Attrs;

namespace {

// A view whose "seen" attribute follows the list's "current-title" and
// records, at each update, what the list's three attributes then hold.
class FollowingView : public CView {
public:
    // The base scheme is registered first, so the view keeps its ordinary attributes, and "seen"
    // is added to them.
    static void registerScheme(zem::CClassInfo* info)
    {
        CView::registerScheme(info);
        info->addAttrHandler("seen", [](zem::CObject* o) -> zem::CErrorList* {
            zem::CObject* list = o->findObject("^list");
            // The cast holds because this handler is registered only for the class whose factory
            // makes a FollowingView. The list's attributes are read at the moment of the update,
            // which is what lets the test see the order of the writes.
            static_cast<FollowingView*>(o)->updates.push_back(
                zemtest::str(list->getStringAttr("current-text")) + "|" +
                zemtest::str(list->getStringAttr("current-title")) + "|" +
                zemtest::str(list->getStringAttr("current-url")));
            return nullptr;
        });
    }
    // Grows with every update, including those made while the view is being set up, so a test
    // clears it before the step it wants to watch.
    std::vector<std::string> updates;
};

class InfoListTest : public zemtest::ControlTest {
protected:
    void SetUp() override
    {
        ControlTest::SetUp();
        zemtest::registerRowsOf(zem::uiClassRows(), {"ui:plugin-infolist"});
        zemtest::registerTestClass("test:following-view", zem::objectFactory<FollowingView>,
                                   FollowingView::registerScheme);
    }
    // A list with one entry per name (title = name, text = name + " text",
    // url = "https://tidewell.invalid/" + name; no url for "bare").
    std::string build(const std::vector<std::string>& names, bool withPlugins = true)
    {
        // Each call opens a new root and overwrites root and list, so after a second build these
        // members refer to the newer tree.
        root = openRoot();
        zem::CObject* made = nullptr;
        std::string err = make(made, root, "ui:plugin-infolist", "list",
                               {{"placement", "left"}, {"width", "10"}, {"height", "10"}, {"current-title", ""},
                                {"current-text", ""}, {"current-url", ""}},
                               false);
        if (!err.empty())
            return err;
        list = static_cast<CPluginInfoList*>(made);
        // The entries are put in place before finish(list), because that is when the list reads
        // them. Without this block the list has no ".plugins" child at all, which is a different
        // failure from an empty one.
        if (withPlugins) {
            zem::CObject* plugins = zemtest::addInitialised(list, "core:object", "plugins");
            for (const std::string& n : names) {
                zem::CObject* item = nullptr;
                // Errors are joined and not returned at once, so a test that expects "" fails if
                // any step went wrong.
                err += zemtest::takeChain(plugins->addChild(item, "core:object", "plugin-infolist-item", false));
                err += zemtest::takeChain(item->setAttribute("title", n.c_str(), false));
                err += zemtest::takeChain(item->setAttribute("text", (n + " text").c_str(), false));
                // The attribute is left out altogether, not set to an empty text, so the list
                // meets an entry that lacks an address.
                if (n != "bare")
                    err += zemtest::takeChain(
                        item->setAttribute("url", ("https://tidewell.invalid/" + n).c_str(), false));
            }
        }
        err += finish(list);
        return err;
    }
    std::string current() const
    {
        // The three parts are joined by single blanks, so an empty address leaves a blank at the
        // end.
        return zemtest::str(list->getStringAttr("current-title")) + " " +
               zemtest::str(list->getStringAttr("current-text")) + " " +
               zemtest::str(list->getStringAttr("current-url"));
    }
    static std::string call(zem::CObject* o, const char* method)
    {
        return zemtest::takeMessage(o->callMethod(zem::CString(method)));
    }
    CView* root = nullptr;
    CPluginInfoList* list = nullptr;
};

// The first entry is published without any call. From index 0, three steps forward visit 1, 2 and
// 0 again, and one step back from 0 lands on 2.
TEST_F(InfoListTest, TheCarouselWrapsBothWays)
{
    ASSERT_EQ(build({"A", "B", "C"}), "");
    EXPECT_EQ(list->getEntryCount(), 3);
    EXPECT_EQ(current(), "A A text https://tidewell.invalid/A");
    std::vector<std::string> titles;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(call(list, "sel-next"), "");
        titles.push_back(zemtest::str(list->getStringAttr("current-title")));
    }
    EXPECT_EQ(titles, (std::vector<std::string>{"B", "C", "A"}));
    EXPECT_EQ(call(list, "sel-prev"), "");
    EXPECT_EQ(current(), "C C text https://tidewell.invalid/C");
    EXPECT_EQ(list->getCurrentIndex(), 2);
}

// With one entry, both directions wrap from index 0 to itself. The missing address is logged under
// the entry's full name but is no error, and the published address is empty.
TEST_F(InfoListTest, ASingleEntryStaysAndAMissingAddressIsEmpty)
{
    ASSERT_EQ(build({"bare"}), "");
    EXPECT_EQ(log.count("attr not found: url (string) // " +
                        zemtest::str(list->getFullName()) + ".plugins.plugin-infolist-item"),
              1);
    for (const char* method : {"sel-next", "sel-prev"}) {
        EXPECT_EQ(call(list, method), "");
        EXPECT_EQ(current(), "bare bare text ");
        EXPECT_EQ(list->getCurrentIndex(), 0);
    }
}

// The order matters to views bound to "current-title": when they are told of a change they can
// already read the matching text, but not yet the matching address. Swapping the writes in the
// list would change what such views see.
TEST_F(InfoListTest, TheTextIsWrittenBeforeTheTitleAndTheAddress)
{
    ASSERT_EQ(build({"A", "B"}), "");
    auto* follower = view<FollowingView>(root, "follower",
                                         {{"placement", "left"}, {"width", "10"}, {"height", "10"},
                                          {"seen", "{*/^list current-title}"}},
                                         "test:following-view");
    ASSERT_NE(follower, nullptr);
    // The updates made while the follower was created are dropped, so what remains comes from
    // "sel-next".
    follower->updates.clear();
    EXPECT_EQ(call(list, "sel-next"), "");
    ASSERT_FALSE(follower->updates.empty());
    // At the title's update the text is new and the address still old.
    EXPECT_EQ(follower->updates.back(), "B text|B|https://tidewell.invalid/A");
}

TEST_F(InfoListTest, AListWithoutEntriesFails)
{
    EXPECT_EQ(build({}), "No plugins on the plugin info list.");
    // Only the start of the message is compared, since position 0 means that it begins with this
    // text.
    EXPECT_EQ(build({}, false).find("Unable to find object '.plugins'"), 0u);
}

}  // namespace
