// The XY editor's temporary bands: a ctrl press on the empty field adds one
// band (of the "temp-point-filter-mode" type) in every parameter group that
// "temp-point-audio-groups" lists and in the count parameter's own group,
// drags the main group's one with copies written to the others, never draws
// or numbers it, and the release takes them all away without a named step.

#include "ControlSurfaceTestSupport.h"

#include "Core/CGlobalSettings.h"
#include "Core/CStringArray.h"
#include "UI/Resources/CLinearBitmap.h"
#include "UI/Resources/CViewDrawData.h"
#include "UI/View/CSectorMap.h"
#include "UI/Window/CWindowSharedData.h"

#include <algorithm>
#include <string>
#include <vector>

using namespace zem;
using surfacetest::Attrs;
using surfacetest::StoreBridge;
using zemtest::takeChain;

namespace {

// A band editor "bands" with count, x, y, bw and filter-mode parameters in
// two parameter groups: group 0 holds three bands, group 1 two.
class SurfaceTempPoints : public surfacetest::SurfaceTree {
protected:
    void SetUp() override
    {
        SurfaceTree::SetUp();
        // No cursor warps: drags are driven through the input state.
        settings->tabletMode = true;
        list = static_cast<CValueList*>(add(ui, "ui:value-list-manual", "tgroups", {}));
    }
    StoreBridge* twoGroups(const char* name, const std::vector<double>& first, const std::vector<double>& second)
    {
        StoreBridge* b = dynamic_cast<StoreBridge*>(ui->findChild(name));
        if (!b)
            b = bridge(name);
        b->load(first, 0);
        b->load(second, 1);
        b->calls.clear();
        b->info.visualName = name;
        return b;
    }
    void setItems(const std::vector<const char*>& items)
    {
        CStringArray texts;
        for (const char* item : items)
            texts.appendText(item);
        ASSERT_EQ(takeChain(list->setValues(texts)), "");
    }
    // withCount false leaves the group without its count parameter.
    CControlSurface* editor(const std::vector<const char*>& items, const Attrs& extra = {}, bool withCount = true)
    {
        setItems(items);
        count = twoGroups("count", {3.0}, {2.0});
        x = twoGroups("x", {0.1, 0.2, 0.3}, {0.6, 0.7});
        y = twoGroups("y", {0.9, 0.8, 0.7}, {0.4, 0.3});
        bw = twoGroups("bw", {0.4, 0.4, 0.4}, {0.3, 0.3});
        mode = twoGroups("mode", {1.0, 1.0, 1.0}, {2.0, 2.0});
        Attrs attrs = {{"editable-group", "bands"},
                       {"temp-point-filter-mode", "5"},
                       {"temp-point-audio-groups", "ui.tgroups"},
                       {"control-points-alpha", "0.75"},
                       {"is-selection-area-enabled", "true"}};
        attrs.insert(attrs.end(), extra.begin(), extra.end());
        CControlSurface* s = surface(attrs);
        std::vector<std::pair<std::string, std::string>> slots = {
            {"ui-param-x", "x"}, {"ui-param-y", "y"}, {"ui-param-bw", "bw"}, {"ui-param-filter-mode", "mode"}};
        if (withCount)
            slots.insert(slots.begin(), {"ui-param-count", "count"});
        group(s, "bands", {{"is-editable", "true"}, {"point-count", withCount ? "0" : "3"}}, slots);
        finish(s);
        connector.steps.clear();
        return s;
    }
    // A ctrl press on the empty field at x 0.5, y 0.2 of the 200 x 100 plot.
    CErrorList* ctrlPress(CControlSurface* s)
    {
        shared->getHIDInfo().dragPosition = CHIDPoint{400.0, 300.0};
        return mouse(s, "mouse-press", 100.0, 80.0, {{"is-ctrl", "true"}});
    }
    static std::vector<int> groupsOf(const CControlSurface* s)
    {
        return std::vector<int>(s->tempPointGroups.begin(), s->tempPointGroups.end());
    }
    CValueList* list = nullptr;
    StoreBridge* count = nullptr;
    StoreBridge* x = nullptr;
    StoreBridge* y = nullptr;
    StoreBridge* bw = nullptr;
    StoreBridge* mode = nullptr;
};

TEST_F(SurfaceTempPoints, GroupsFromTheListThenTheCountParameters)
{
    CControlSurface* s = editor({});
    struct Case {
        std::vector<const char*> items;
        std::vector<int> groups;
    } cases[] = {
        // Items number groups from 1; the count parameter's group (0) comes
        // last unless listed already.
        {{"Main;1", "Other;2"}, {0, 1}},
        {{"Other;2"}, {1, 0}},
        // The number after the last ';'; repeats are kept once.
        {{"a;b;3", "3", "Main;1"}, {2, 0}},
        // The attribute rules: hexadecimal, octal, anything else 0.
        {{"0x2", "010", "#3", "$4"}, {1, 7, 2, 3, 0}},
        {{"Odd;junk"}, {-1, 0}},
        {{}, {0}},
    };
    for (const Case& c : cases) {
        setItems(c.items);
        s->rebuildTempPointGroups();
        EXPECT_EQ(groupsOf(s), c.groups) << (c.items.empty() ? "" : c.items[0]);
    }
    s->release();

    // Without a count parameter only the list counts.
    s = editor({"Other;2"}, {}, false);
    s->rebuildTempPointGroups();
    EXPECT_EQ(groupsOf(s), std::vector<int>{1});
    s->release();

    // "temp-point-filter-mode" -1: no list is read, no group gets a point.
    s = editor({"Other;2"}, {{"temp-point-filter-mode", "-1"}});
    EXPECT_EQ(s->tempPointAudioGroups, nullptr);
    s->rebuildTempPointGroups();
    EXPECT_TRUE(groupsOf(s).empty());
}

TEST_F(SurfaceTempPoints, CtrlPressOnTheEmptyFieldAddsABandInEveryGroup)
{
    CControlSurface* s = editor({"Main;1", "Other;2"}, {{"max-point-number-shown", "9"},
                                                         {"max-point-number-shown-groups", "2"}});
    ASSERT_EQ(takeChain(ctrlPress(s)), "");
    // One band at the end of each group's bands, of the temporary type, with
    // the default bandwidth.
    EXPECT_DOUBLE_EQ(count->at(0, 0).values[0], 4.0);
    EXPECT_DOUBLE_EQ(count->at(1, 0).values[0], 3.0);
    struct Element {
        int group, element;
    } added[] = {{0, 3}, {1, 2}};
    for (const Element& e : added) {
        EXPECT_DOUBLE_EQ(x->at(e.group, e.element).values[0], 0.5) << e.group;
        EXPECT_DOUBLE_EQ(y->at(e.group, e.element).values[0], 0.2) << e.group;
        EXPECT_DOUBLE_EQ(mode->at(e.group, e.element).values[0], 5.0) << e.group;
        EXPECT_DOUBLE_EQ(bw->at(e.group, e.element).values[0], 0.5) << e.group;
    }
    ASSERT_EQ(s->tempPointMap.getCount(), 2);
    EXPECT_EQ(s->tempPointMap.findOrInsert(0), (PointRef{0, 3}));
    EXPECT_EQ(s->tempPointMap.findOrInsert(1), (PointRef{0, 2}));
    EXPECT_EQ(s->tempPoint, (PointRef{0, 3}));
    // The main group's point is the one selected and dragged, not group 1's
    // pair, which on the bands shown names the real band 2.
    ASSERT_EQ(s->selection.getCount(), 1);
    EXPECT_EQ(s->selection[0], (PointRef{0, 3}));
    EXPECT_FALSE(s->isAreaSelecting);
    EXPECT_TRUE(s->mainDrag.isActive);
    EXPECT_EQ(s->groups[0]->pointCount, 4);
    // Temporary points carry no number; the others keep theirs.
    EXPECT_EQ(s->getPointNumber(PointRef{0, 3}), 0);
    EXPECT_EQ(s->getPointNumber(PointRef{0, 0}), 1);
    // A temporary band makes no undo step.
    EXPECT_TRUE(connector.ended().empty());
}

TEST_F(SurfaceTempPoints, DragWritesTheCopiesAndReleaseTakesThemAway)
{
    CControlSurface* s = editor({"Main;1", "Other;2"});
    ASSERT_EQ(takeChain(ctrlPress(s)), "");
    // Ctrl held while dragging temporary points does not lock x.
    shared->getHIDInfo().dragPosition = CHIDPoint{420.0, 290.0};
    ASSERT_EQ(takeChain(mouse(s, "mouse-move", 120.0, 70.0,
                              {{"is-button-l", "true"}, {"button", "76"}, {"is-ctrl", "true"}})),
              "");
    const PointRecord& moved = s->groups[0]->points[3];
    EXPECT_NEAR(moved.x, 0.6, 1e-9);
    EXPECT_NEAR(moved.y, 0.3, 1e-9);
    // The update tick writes the main point and, at once, its copy in the
    // other group's element.
    ASSERT_EQ(takeChain(s->callMethod("update-timer")), "");
    EXPECT_NEAR(x->at(0, 3).values[0], 0.6, 1e-9);
    EXPECT_NEAR(x->at(1, 2).values[0], 0.6, 1e-9);
    EXPECT_NEAR(y->at(1, 2).values[0], 0.3, 1e-9);
    EXPECT_NEAR(bw->at(1, 2).values[0], 0.5, 1e-9);
    // Real bands stay where they were, in both groups.
    EXPECT_DOUBLE_EQ(x->at(0, 2).values[0], 0.3);
    EXPECT_DOUBLE_EQ(x->at(1, 1).values[0], 0.7);

    ASSERT_EQ(takeChain(mouse(s, "mouse-release", 120.0, 70.0)), "");
    EXPECT_DOUBLE_EQ(count->at(0, 0).values[0], 3.0);
    EXPECT_DOUBLE_EQ(count->at(1, 0).values[0], 2.0);
    EXPECT_EQ(s->groups[0]->pointCount, 3);
    EXPECT_EQ(s->tempPointMap.getCount(), 0);
    EXPECT_EQ(s->tempPoint, s->currentPoint);
    EXPECT_EQ(s->selection.getCount(), 0);
    EXPECT_FALSE(s->isPressed);
    EXPECT_FALSE(s->mainDrag.isActive);
    // The step is dropped, not closed under a name.
    EXPECT_TRUE(connector.ended().empty());
    EXPECT_NE(std::find(connector.steps.begin(), connector.steps.end(), "cancel"), connector.steps.end());
}

TEST_F(SurfaceTempPoints, ReleaseKeepsTheBandwidthAndSparesBandsOfAnotherType)
{
    CControlSurface* s = editor({"Main;1", "Other;2"});
    ASSERT_EQ(takeChain(ctrlPress(s)), "");
    // The main band's bandwidth changes during the gesture; group 1's band
    // is retyped meanwhile (it is no temporary band any more).
    bw->put(0, 3, CUIParamValues{{0.8, 0, 0, 0}});
    mode->put(1, 2, CUIParamValues{{1.0, 0, 0, 0}});
    ASSERT_EQ(takeChain(mouse(s, "mouse-release", 100.0, 80.0)), "");
    EXPECT_DOUBLE_EQ(count->at(0, 0).values[0], 3.0);
    EXPECT_DOUBLE_EQ(count->at(1, 0).values[0], 3.0);
    EXPECT_DOUBLE_EQ(s->defaultBandwidth, 0.8);
    // The click of the release found no point where the band was.
    EXPECT_EQ(s->selection.getCount(), 0);
    EXPECT_EQ(s->findPointAt(100.0, 80.0, true), -1);
    // The next temporary band starts with that bandwidth.
    ASSERT_EQ(takeChain(ctrlPress(s)), "");
    EXPECT_DOUBLE_EQ(bw->at(0, 3).values[0], 0.8);
    EXPECT_DOUBLE_EQ(bw->at(1, 3).values[0], 0.8);
    ASSERT_EQ(takeChain(mouse(s, "mouse-release", 100.0, 80.0)), "");
    EXPECT_DOUBLE_EQ(count->at(1, 0).values[0], 3.0);
}

TEST_F(SurfaceTempPoints, PressesThatMakeNoTemporaryPoints)
{
    struct Case {
        const char* what;
        Attrs extra;
        bool ctrl;
        bool onBand;
        bool rubberBand;
    } cases[] = {
        {"no ctrl", {}, false, false, true},
        {"slider mode", {{"is-slider-mode", "true"}}, true, false, true},
        {"simple xy", {{"is-simple-xy-param-mode", "true"}}, true, false, true},
        {"on a band", {}, true, true, false},
    };
    for (const Case& c : cases) {
        CControlSurface* s = editor({"Main;1", "Other;2"}, c.extra);
        double px = 100.0, py = 80.0;
        if (c.onBand) {
            ASSERT_GT(s->pointAreas.getCount(), 0) << c.what;
            px = s->pointAreas[0]->x;
            py = s->pointAreas[0]->y;
        }
        shared->getHIDInfo().dragPosition = CHIDPoint{400.0, 300.0};
        ASSERT_EQ(takeChain(mouse(s, "mouse-press", px, py, {{"is-ctrl", c.ctrl ? "true" : "false"}})), "")
            << c.what;
        EXPECT_EQ(s->tempPointMap.getCount(), 0) << c.what;
        EXPECT_DOUBLE_EQ(count->at(0, 0).values[0], 3.0) << c.what;
        EXPECT_DOUBLE_EQ(count->at(1, 0).values[0], 2.0) << c.what;
        EXPECT_EQ(s->isAreaSelecting, c.rubberBand) << c.what;
        ASSERT_EQ(takeChain(mouse(s, "mouse-release", px, py)), "") << c.what;
        s->release();
    }
}

TEST_F(SurfaceTempPoints, CtrlPressWhereNoBandCanBeAdded)
{
    // Without a count parameter the group takes no band: nothing is added,
    // nothing is selected, and no rubber band starts.
    CControlSurface* s = editor({"Main;1"}, {}, false);
    x->calls.clear();
    ASSERT_EQ(takeChain(ctrlPress(s)), "");
    EXPECT_EQ(s->tempPointMap.getCount(), 0);
    EXPECT_EQ(s->tempPoint, s->currentPoint);
    EXPECT_EQ(s->selection.getCount(), 0);
    EXPECT_FALSE(s->isAreaSelecting);
    EXPECT_TRUE(s->mainDrag.isActive);
    EXPECT_TRUE(x->calls.empty());
    ASSERT_EQ(takeChain(mouse(s, "mouse-release", 100.0, 80.0)), "");
    EXPECT_TRUE(connector.ended().empty());
}

TEST_F(SurfaceTempPoints, TheTemporaryPointIsNeverDrawn)
{
    CControlSurface* s = editor({"Main;1"});
    ASSERT_EQ(takeChain(ctrlPress(s)), "");
    ASSERT_TRUE(s->isDrawable());
    const PointArea* temp = nullptr;
    const PointArea* band = nullptr;
    for (const PointArea* a : s->pointAreas)
        (a->ref() == s->tempPoint ? temp : band) = a;
    ASSERT_NE(temp, nullptr);
    ASSERT_NE(band, nullptr);
    ASSERT_EQ(takeChain(rootView->getSectorMap()->resize(rootView, 240, 100)), "");
    CLinearBitmap target;
    ASSERT_EQ(takeChain(target.resize(128, 128)), "");
    for (int py = 0; py < 128; ++py)
        for (int px = 0; px < 128; ++px)
            for (int k = 0; k < 4; ++k)
                target.pixelAt(px, py)[k] = 0;
    s->renderSector(&target, 0, CIntRect{0, 0, 128, 128});
    // The 8 x 8 point image of a real band is there; the selected temporary
    // point has neither its image nor its ring.
    auto lit = [&target](int px, int py) {
        const auto* p = target.pixelAt(px, py);
        return p[0] + p[1] + p[2] + p[3] != 0;
    };
    EXPECT_TRUE(lit(band->imagePos.x + 1, band->imagePos.y + 1));
    for (int dy = -4; dy < 9; ++dy)
        for (int dx = -4; dx < 9; ++dx)
            EXPECT_FALSE(lit(temp->imagePos.x + dx, temp->imagePos.y + dy)) << dx << " " << dy;
    ASSERT_EQ(takeChain(mouse(s, "mouse-release", 100.0, 80.0)), "");
}

TEST_F(SurfaceTempPoints, AFailedReleaseStillEndsTheGestureWithoutTemporaryBands)
{
    CControlSurface* s = editor({"Main;1", "Other;2"}, {{"update-fps", "15"}});
    ASSERT_EQ(takeChain(ctrlPress(s)), "");
    ASSERT_TRUE(s->isPressed);
    // The display lists cannot be rebuilt any more (no colour swatch).
    s->colorSwatch = nullptr;
    EXPECT_EQ(zemtest::takeMessage(mouse(s, "mouse-release", 100.0, 80.0)), "Unable to locate color swatch");
    // The bands are gone all the same, and nothing of the gesture is left.
    EXPECT_DOUBLE_EQ(count->at(0, 0).values[0], 3.0);
    EXPECT_DOUBLE_EQ(count->at(1, 0).values[0], 2.0);
    EXPECT_EQ(s->tempPointMap.getCount(), 0);
    EXPECT_EQ(s->tempPoint, s->currentPoint);
    EXPECT_FALSE(s->isPressed);
    EXPECT_FALSE(s->mainDrag.isActive);
    // The held parameters are let go after the usual wait.
    EXPECT_NE(s->unholdTimer, nullptr);
}

TEST_F(SurfaceTempPoints, PointNumbers)
{
    struct Case {
        const char* shown;
        const char* groups;
        PointRef ref;
        int number;
    } cases[] = {
        {"9", "1", {0, 1}, 2},
        {"0", "1", {0, 1}, 0},   // numbers off
        {"1", "1", {0, 1}, 0},   // beyond the numbers shown
        {"9", "0", {0, 1}, 0},   // a parameter group beyond those numbered
        {"9", "1", {0, 3}, 0},   // the temporary point
        {"9", "1", {0, 7}, 0},   // no such point
    };
    for (const Case& c : cases) {
        CControlSurface* s =
            editor({"Main;1"}, {{"max-point-number-shown", c.shown}, {"max-point-number-shown-groups", c.groups}});
        ASSERT_EQ(takeChain(ctrlPress(s)), "");
        ASSERT_EQ(s->tempPoint, (PointRef{0, 3}));
        EXPECT_EQ(s->getPointNumber(c.ref), c.number) << c.shown << " " << c.groups << " " << c.ref.point;
        ASSERT_EQ(takeChain(mouse(s, "mouse-release", 100.0, 80.0)), "");
        s->release();
    }
}

}  // namespace
