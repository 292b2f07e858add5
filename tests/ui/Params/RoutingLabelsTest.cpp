// The audio value list's routing labels over recording bridges: inputs L, R,
// Kick, Lead, Key; channels A, B, C, D.

#include "Audio/Link/CAudioInterfaceClient.h"
#include "Audio/Link/LinkClassRows.h"
#include "UI/Classes/UIClassRows.h"
#include "UI/Params/CParamGroupSelector.h"
#include "UI/Params/CValueListAudio.h"
#include "UIParamTestSupport.h"

using namespace zem;
using namespace uiparamtest;

namespace {

// Turns plain number tables into bridges and compares the strings that a value list in
// audio-routing-labels mode makes of them. Labels builds the bridges, the group selector and
// finally the list from one Routing, then keeps the resulting strings and the first set-up error
// for the test to compare. The tests vary the label mode, the selected group and the
// show-all-groups switch. Order matters in Labels: the list comes last, when all it reads is in
// place.
struct Routing {
    std::vector<double> inRouting;  // per input: channel from 1, 0 none
    std::vector<double> grouping;   // per channel: its group
    std::vector<double> msPairs;    // per channel: pair from 1 (empty: no bridge)
    // Counts channels from 0, unlike inRouting: 2 means C. A channel that holds its own index has
    // no side-chain.
    std::vector<double> sidechain;  // per channel: source channel
    std::vector<double> mute;       // per channel: muted at 0.5
};

struct Labels {
    Tree tree{"ParamTree.xml"};
    std::vector<std::string> shown;
    std::string error;

    Labels(const Routing& r, const char* mode, const char* showAll = "false", int group = 0)
    {
        zemtest::registerRowsOf(zem::linkClassRows(), {"audio:interface-client"});
        zemtest::registerRowsOf(zem::uiClassRows(), {"ui:value-list", "ui:param-group-selector"});
        CObject* ui = tree.root;
        CObject* client = nullptr;
        EXPECT_EQ(zemtest::takeChain(ui->addChild(client, "audio:interface-client", "interface-client", false)), "");
        // Matches the five input names below and the five entries of each inRouting table.
        static_cast<CAudioInterfaceClient*>(client)->inputChannelCount = 5;
        auto bridge = [ui](const char* name, std::vector<double> values, std::vector<std::string> texts) {
            auto* b = static_cast<FakeBridge*>(add(ui, "test:fake-bridge", name, {}));
            // Counted before the vectors are moved from. A bridge given only texts takes its count
            // from them.
            b->elements = int(values.empty() ? texts.size() : values.size());
            b->values = std::move(values);
            b->texts = std::move(texts);
        };
        bridge("in-channel-names-bridge", {}, {"L", "R", "Kick", "Lead", "Key"});
        // The middle group has an empty name on purpose; the group modes must show it as a
        // question mark.
        bridge("group-names-bridge", {}, {"Drums", "", "Keys"});
        bridge("grouping-bridge", r.grouping, {});
        bridge("in-routing-bridge", r.inRouting, {});
        // An empty table leaves the bridge out altogether, so these cases also cover a list that
        // has to work without it.
        if (!r.msPairs.empty())
            bridge("ms-pairs-bridge", r.msPairs, {});
        if (!r.sidechain.empty())
            bridge("sidechain-bridge", r.sidechain, {});
        if (!r.mute.empty())
            bridge("sidechain-mute-bridge", r.mute, {});
        auto* selector = static_cast<CParamGroupSelector*>(
            add(ui, "ui:param-group-selector", "groupsel", {{"interface-client", "ui.interface-client"}}));
        // Done before the list is created, so its first labels are already those of this group.
        EXPECT_EQ(zemtest::takeChain(selector->selectGroup(group)), "");
        CObject* list = nullptr;
        EXPECT_EQ(zemtest::takeChain(ui->addChild(list, "ui:value-list", "labels", false)), "");
        // Set before init, so every initialisation stage sees the full configuration. The
        // disable-current attribute is on throughout and shows in the group modes as the [N/A]
        // mark.
        for (const auto& a : std::vector<std::pair<const char*, const char*>>{
                 {"mode", "audio-routing-labels"}, {"routing-label-mode", mode}, {"group-selector", "ui.groupsel"},
                 {"routing-label-show-all-groups", showAll}, {"routing-label-disable-current", "true"}})
            EXPECT_EQ(zemtest::takeChain(list->setAttribute(a.first, a.second, false)), "");
        // The stages run by hand in this order, each only if the one before succeeded. The first
        // error is kept, not asserted here, so a test can report it with its case.
        error = zemtest::takeChain(list->init());
        if (error.empty())
            error = zemtest::takeChain(list->initAttributes());
        if (error.empty())
            error = zemtest::takeChain(list->initChilds());
        const CStringArray& values = static_cast<CValueList*>(list)->getValues(true);
        for (int i = 0; i < values.getCount(); ++i)
            shown.push_back(zemtest::str(values.get(i)));
    }
};

}  // namespace

TEST(RoutingLabels, LabelsPerChannel)
{
    struct Case {
        const char* what;
        Routing routing;
        const char* mode;
        std::vector<std::string> labels;
    };
    // In the pair case A and B share pair 1, so A becomes the m label and B the s label, both
    // naming L and R. In the side-chain case A holds 2, which is C, and C carries Key, giving
    // Lead:sc(Key); B, C and D hold their own index. In the last case A reports its group 0, while
    // B lies in group 2, C has no input and D is muted, and each gives -1.
    const Case cases[] = {
        {"two inputs on A", {{1, 1, 0, 0, 0}, {0, 0, 0, 0}, {}, {}, {}}, "full", {"(L+R)[SUP]A[/SUP]"}},
        {"one input on B", {{0, 0, 2, 0, 0}, {0, 0, 0, 0}, {}, {}, {}}, "full", {"Kick[SUP]B[/SUP]"}},
        {"a mid/side pair",
         {{1, 2, 0, 0, 0}, {0, 0, 0, 0}, {1, 1, 0, 0}, {}, {}},
         "full",
         {"m(L & R)[SUP]A[/SUP]", "s(L & R)[SUP]B[/SUP]"}},
        {"a pair of three is ignored",
         {{1, 2, 3, 0, 0}, {0, 0, 0, 0}, {1, 1, 1, 0}, {}, {}},
         "full",
         {"L[SUP]A[/SUP]", "R[SUP]B[/SUP]", "Kick[SUP]C[/SUP]"}},
        {"a side-chain from C",
         {{0, 0, 0, 1, 3}, {0, 0, 0, 0}, {}, {2, 1, 2, 3}, {}},
         "full",
         {"Lead:sc(Key)[SUP]A[/SUP]", "Key[SUP]C[/SUP]"}},
        {"own index is no side-chain", {{0, 0, 0, 1, 0}, {0, 0, 0, 0}, {}, {0, 1, 2, 3}, {}}, "full",
         {"Lead[SUP]A[/SUP]"}},
        {"muted and empty channels", {{1, 0, 2, 0, 0}, {0, 0, 0, 0}, {}, {}, {1, 0, 0, 0}}, "full",
         {"Kick[SUP]B[/SUP]"}},
        {"other groups hidden", {{1, 2, 0, 0, 0}, {0, 2, 0, 0}, {}, {}, {}}, "active-channels", {"A"}},
        {"per channel", {{1, 2, 0, 0, 0}, {0, 2, 0, 0}, {}, {}, {0, 0, 0, 1}}, "active-group-per-channel",
         {"0", "-1", "-1", "-1"}},
    };
    for (const Case& c : cases) {
        // The defaults apply: group 0 is selected and other groups are not shown.
        Labels l(c.routing, c.mode);
        EXPECT_EQ(l.error, "") << c.what;
        EXPECT_EQ(l.shown, c.labels) << c.what;
    }
}

// The group modes: every group with an unmuted channel (or only those with
// a labelled channel), its name or "?", ";" and its number; the current
// group marked as not available.
TEST(RoutingLabels, GroupEntries)
{
    // A is in group 0 with input L, B in group 1, C and D in group 2. D is muted, but C keeps
    // group 2 in the list.
    const Routing routing{{1, 0, 0, 0, 0}, {0, 1, 2, 2}, {}, {}, {0, 0, 0, 1}};
    Labels all(routing, "active-groups");
    EXPECT_EQ(all.error, "");
    EXPECT_EQ(all.shown, (std::vector<std::string>{"[N/A]Drums;1", "?;2", "Keys;3"}));
    // Group 1 is selected here, so Drums loses its mark. It is listed although it is not the
    // current group, because only A has an input; groups 1 and 2 drop out.
    Labels labelled(routing, "active-groups-with-channels", "false", 1);
    EXPECT_EQ(labelled.error, "");
    EXPECT_EQ(labelled.shown, (std::vector<std::string>{"Drums;1"}));
}

TEST(RoutingLabels, ShowAllGroupsCoversEveryChannel)
{
    // R goes to B, which is in group 2, so with group 0 selected its label appears only when all
    // groups are shown.
    const Routing routing{{1, 2, 0, 0, 0}, {0, 2, 0, 0}, {}, {}, {}};
    Labels current(routing, "full");
    Labels every(routing, "full", "true");
    EXPECT_EQ(current.shown, std::vector<std::string>{"L[SUP]A[/SUP]"});
    EXPECT_EQ(every.shown, (std::vector<std::string>{"L[SUP]A[/SUP]", "R[SUP]B[/SUP]"}));
}
