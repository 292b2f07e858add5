// The value-list dynamic list: entries as items with their numbers, the
// change re-raised, and the binding of an owner's list attribute.

#include "UI/Classes/UIClassRows.h"
#include "UI/Params/CDynListValueList.h"

#include "Core/CClassInfo.h"
#include "UI/Params/CValueList.h"

#include "UIParamTestSupport.h"

#include <string>
#include <vector>

using namespace zem;

namespace {

// Drives CDynListValueList over a real CValueList, whose entries split at a separator into item
// texts and numbers. ValueListTree creates the value list first, because the dynamic list refers
// to it by path. The first two tests set entries on one object and read items from the other, so a
// change has to travel between them. The last test instead resolves an owner's attribute to a
// list.
struct ValueListTree {
    ValueListTree()
    {
        zemtest::registerRowsOf(zem::uiClassRows(), {"ui:value-list-manual"});
        zemtest::registerTestClass("test:dynlist-value-list", objectFactory<CDynListValueList>,
                                   CDynListValueList::initClassInfo);
        values = static_cast<CValueList*>(uiparamtest::add(tree.root, "ui:value-list-manual", "values", {}));
        list = static_cast<CDynListValueList*>(
            uiparamtest::add(tree.root, "test:dynlist-value-list", "list", {{"value-list", "ui.values"}}));
    }
    void setEntries(const char* separator, const std::vector<const char*>& entries)
    {
        // Written straight to the field, so it goes in before setValues raises the change;
        // otherwise the new entries could be split at the old separator.
        values->separator = separator;
        CStringArray all;
        for (const char* e : entries)
            all.appendText(e);
        EXPECT_EQ(zemtest::takeChain(values->setValues(all)), "");
    }
    std::string items()
    {
        CStringArray texts;
        list->fetchItems(0, texts, false);
        std::string out;
        for (int i = 0; i < texts.getCount(); ++i)
            out += (i ? "," : "") + zemtest::str(texts.get(i)) + "=" + std::to_string(list->getItemValue(0, i));
        return out;
    }
    uiparamtest::Tree tree;
    CValueList* values = nullptr;
    CDynListValueList* list = nullptr;
};

}  // namespace

TEST(DynListValueList, EntriesBecomeItemsWithTheirNumbers)
{
    struct Case {
        const char* separator;
        std::vector<const char*> entries;
        const char* items;
    };
    // An entry without a number takes its position: High is third and gets 2. With an empty
    // separator nothing is split, so Low|3 stays whole as item 0. The last separator counts, which
    // makes a|b|9 the text a|b with 9, and x|y loses its tail although y is no number.
    const Case cases[] = {
        {"|", {"Low|3", "Mid|7", "High"}, "Low=3,Mid=7,High=2"},
        {"", {"Low|3", "x"}, "Low|3=0,x=1"},
        {"|", {"|5", "x|y", "a|b|9"}, "=5,x=1,a|b=9"},
        {"|", {}, ""},
    };
    ValueListTree t;
    // One tree serves all cases, so each also proves that the items before it are replaced; the
    // empty list must clear three.
    for (const Case& c : cases) {
        t.setEntries(c.separator, c.entries);
        EXPECT_EQ(t.items(), c.items) << c.items;
    }
}

TEST(DynListValueList, AChangeOfTheValueListRebuildsTheStates)
{
    ValueListTree t;
    t.setEntries("|", {"A|4"});
    EXPECT_EQ(t.items(), "A=4");
    // Proves a state was filled, so the zero after the next change means a drop.
    EXPECT_EQ(t.list->itemStates.getCount(), 1);
    t.setEntries("|", {"B|6", "C"});
    // "values-changed" dropped every state; the next question refills them.
    EXPECT_EQ(t.list->itemStates.getCount(), 0);
    EXPECT_FALSE(t.list->isItemUnavailable(0, 1));
    EXPECT_EQ(t.list->getItemValue(0, 0), 6);
    EXPECT_EQ(t.list->getItemValue(0, 1), 1);
}

TEST(DynListValueList, BindingAnOwnersAttribute)
{
    ValueListTree t;
    CObject* owner = uiparamtest::add(t.tree.root, "core:object", "owner", {{"item-list", ""}});
    // A non-null marker that is never dereferenced; it shows that an empty attribute makes the
    // call write null.
    CDynListObject* bound = reinterpret_cast<CDynListObject*>(1);
    EXPECT_EQ(zemtest::takeChain(bindDynamicList(*owner, bound, "item-list", "item-list-update", false)), "");
    EXPECT_EQ(bound, nullptr);
    EXPECT_EQ(zemtest::takeMessage(bindDynamicList(*owner, bound, "item-list", "item-list-update", true)),
              "Name attribute 'item-list' refers to invalid dynamic/value list '' (in 'ui.owner').");
    // A dynamic list is bound directly.
    ASSERT_EQ(zemtest::takeChain(owner->setAttribute("item-list", "ui.list", false)), "");
    EXPECT_EQ(zemtest::takeChain(bindDynamicList(*owner, bound, "item-list", "", true)), "");
    EXPECT_EQ(bound, t.list);
    // A value list needs the run-time template, which no definition gives.
    ASSERT_EQ(zemtest::takeChain(owner->setAttribute("item-list", "ui.values", false)), "");
    // A reference that cannot be bound is an error even with the last argument false, which
    // excuses only the empty attribute.
    EXPECT_EQ(zemtest::takeMessage(bindDynamicList(*owner, bound, "item-list", "", false)),
              "Run-time template 'ui:dynlist-value-list' does not exist.");
    // The failure also clears the pointer left by the direct binding.
    EXPECT_EQ(bound, nullptr);
}
