// The control surface against its UI parameters: points read from them
// (counts, positions, the cursor band, one selection per parameter group),
// moved points written back in runs, the update hold of a gesture and its
// unhold timer, and the band operations, each user edit one named step.

#include "ControlSurfaceTestSupport.h"

#include "Core/CTimer.h"

#include <cmath>

using namespace zem;
using surfacetest::Attrs;
using surfacetest::StoreBridge;
using zemtest::str;
using zemtest::takeChain;

namespace {

class SurfaceParams : public surfacetest::SurfaceTree {
protected:
    void SetUp() override
    {
        SurfaceTree::SetUp();
    }
    // The bridge "ui.NAME" (made once) holding the values.
    StoreBridge* named(const char* name, const std::vector<double>& values)
    {
        StoreBridge* b = dynamic_cast<StoreBridge*>(ui->findChild(name));
        if (b) {
            b->load(values);
            b->calls.clear();
        } else {
            b = bridge(name, values);
        }
        b->info.visualName = name;
        return b;
    }
    // A band editor: group "bands" with count, x, y and bw parameters.
    CControlSurface* bandEditor(int count, const Attrs& extra = {}, const Attrs& groupAttrs = {})
    {
        countBridge = named("count", {double(count)});
        xBridge = named("x", {0.1, 0.2, 0.3, 0.4, 0.5, 0.6});
        yBridge = named("y", {0.9, 0.8, 0.7, 0.6, 0.5, 0.4});
        bwBridge = named("bw", {0.5, 0.5, 0.5, 0.5, 0.5, 0.5});
        Attrs attrs = {{"editable-group", "bands"}};
        attrs.insert(attrs.end(), extra.begin(), extra.end());
        CControlSurface* s = surface(attrs);
        Attrs g = {{"is-editable", "true"}};
        g.insert(g.end(), groupAttrs.begin(), groupAttrs.end());
        group(s, "bands", g,
              {{"ui-param-count", "count"}, {"ui-param-x", "x"}, {"ui-param-y", "y"}, {"ui-param-bw", "bw"}});
        finish(s);
        connector.steps.clear();
        return s;
    }
    StoreBridge* countBridge = nullptr;
    StoreBridge* xBridge = nullptr;
    StoreBridge* yBridge = nullptr;
    StoreBridge* bwBridge = nullptr;
};

TEST_F(SurfaceParams, PointCountFollowsTheCountParameter)
{
    struct Case {
        double count;
        int points;
    } cases[] = {{2.5, 3}, {2.49, 2}, {0.0, 0}, {-3.0, 0}, {500.0, 16}};
    for (const Case& c : cases) {
        CControlSurface* s = bandEditor(0);
        countBridge->put(0, 0, CUIParamValues{{c.count, 0, 0, 0}});
        // A negative count or one beyond the parameter's maximum never sizes
        // the points past it.
        EXPECT_EQ(s->groups[0]->pointCount, c.points) << c.count;
        s->release();
        rootView->release();
        rootView = nullptr;
        rootFinished = false;
    }
}

TEST_F(SurfaceParams, RaisedCountReadsTheNewPoints)
{
    CControlSurface* s = bandEditor(2);
    GroupRecord* g = s->groups[0];
    ASSERT_EQ(g->pointCount, 2);
    countBridge->put(0, 0, CUIParamValues{{5.0, 0, 0, 0}});
    ASSERT_EQ(g->pointCount, 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_NEAR(g->points[i].x, 0.1 * (i + 1), 1e-12) << i;
        EXPECT_NEAR(g->points[i].y, 0.9 - 0.1 * i, 1e-12) << i;
        EXPECT_NEAR(g->points[i].bandwidth, 0.5, 1e-12) << i;
    }
    // An update of elements beyond the count re-reads the whole group.
    xBridge->store[0][1].values[0] = 0.77;
    xBridge->silent = true;
    xBridge->put(0, 4, CUIParamValues{{0.99, 0, 0, 0}});
    xBridge->silent = false;
    ASSERT_EQ(takeChain(s->updateFromUIParam(0, g->xParam, 4, 6)), "");
    EXPECT_NEAR(g->points[1].x, 0.77, 1e-12);
    EXPECT_NEAR(g->points[4].x, 0.99, 1e-12);
}

TEST_F(SurfaceParams, SelectionParameterChoosesTheCursorBand)
{
    StoreBridge* sel = named("sel", {0.0});
    CControlSurface* s = bandEditor(4);
    // A selection parameter bound later, as a definition may hold it.
    add(s->findChild("bands"), "ui:ui-param", "ui-param-sel",
        {{"name", "ui-param-sel"}, {"bridge", "ui.sel"}, {"element", "0"}, {"shared-attribute", ""},
         {"shared-attribute-value", ""}, {"group-selector", ""}});
    sel->put(0, 0, CUIParamValues{{3.0, 0, 0, 0}});
    EXPECT_EQ(s->cursorBand, (PointRef{0, 2}));
    EXPECT_EQ(s->getIntAttr("curpos-band-sel", 0), 2);
    sel->put(0, 0, CUIParamValues{{0.0, 0, 0, 0}});
    EXPECT_EQ(s->cursorBand, PointRef());
    EXPECT_EQ(s->getIntAttr("curpos-band-sel", 0), -1);
}

TEST_F(SurfaceParams, NoCountParameterOutsideSimpleXY)
{
    StoreBridge* x = named("x", {0.5});
    CControlSurface* s = surface({});
    group(s, "g", {{"point-count", "1"}}, {{"ui-param-x", "x"}});
    finish(s);
    int count = -7, max = -7;
    EXPECT_EQ(zemtest::takeMessage(s->getPointCount(0, count, max, -1)), "UIParamCount not defined.");
    EXPECT_EQ(count, -7);
    // A group index outside the list is no error.
    EXPECT_EQ(takeChain(s->getPointCount(3, count, max, -1)), "");
    EXPECT_EQ(count, 0);
    EXPECT_EQ(takeChain(s->updateFromUIParam(3, s->groups[0]->xParam, 0, 0)), "");
    (void)x;
}

TEST_F(SurfaceParams, CommitWritesRunsOfConsecutivePoints)
{
    struct Case {
        std::vector<int> moved;
        std::vector<std::string> xCalls;
    } cases[] = {
        {{2, 3}, {"setNormalizedValues 2 2"}},
        {{1, 4}, {"setNormalizedValues 1 1", "setNormalizedValues 4 1"}},
        {{}, {}},
    };
    for (const Case& c : cases) {
        CControlSurface* s = bandEditor(6);
        xBridge->calls.clear();
        yBridge->calls.clear();
        for (int p : c.moved) {
            s->groups[0]->points[p].x = p == 4 ? 1.5 : 0.05 * p;  // 1.5 is written as 1
            s->addChangedPoint(PointRef{0, p});
        }
        ASSERT_EQ(takeChain(s->commitPointMoves()), "");
        EXPECT_EQ(xBridge->calls, c.xCalls);
        EXPECT_EQ(yBridge->calls.size(), c.xCalls.size());
        for (int p : c.moved)
            EXPECT_NEAR(xBridge->at(0, p).values[0], p == 4 ? 1.0 : 0.05 * p, 1e-12) << p;
        EXPECT_EQ(s->changedPoints.getCount(), 0);
        s->release();
    }
}

TEST_F(SurfaceParams, PendingMovesOfLinkedPoints)
{
    CControlSurface* s = bandEditor(3);
    PendingMove& move = s->pendingMoves.append(PendingMove());
    move.group = 0;
    move.point = 1;
    move.moveX = 1;
    move.dx = -0.5;  // 0.2 - 0.5 is written as 0
    PendingMove& stale = s->pendingMoves.append(PendingMove());
    stale.group = 0;
    stale.point = 7;
    stale.moveY = 1;
    stale.dy = 0.1;
    yBridge->calls.clear();
    ASSERT_EQ(takeChain(s->commitPointMoves()), "");
    EXPECT_EQ(xBridge->at(0, 1).values[0], 0.0);
    EXPECT_TRUE(yBridge->calls.empty());  // a pair that names no point is skipped
    EXPECT_EQ(s->pendingMoves.getCount(), 0);
}

TEST_F(SurfaceParams, HeldUpdatesWaitForTheUnholdTimer)
{
    StoreBridge* sel = named("sel", {0.0});
    CControlSurface* s = bandEditor(3);
    add(s->findChild("bands"), "ui:ui-param", "ui-param-sel",
        {{"name", "ui-param-sel"}, {"bridge", "ui.sel"}, {"element", "0"}, {"shared-attribute", ""},
         {"shared-attribute-value", ""}, {"group-selector", ""}});
    GroupRecord* g = s->groups[0];
    s->holdUpdates();
    // The count and the selection are never held.
    countBridge->put(0, 0, CUIParamValues{{2.0, 0, 0, 0}});
    EXPECT_EQ(g->pointCount, 2);
    sel->put(0, 0, CUIParamValues{{1.0, 0, 0, 0}});
    EXPECT_EQ(s->cursorBand, (PointRef{0, 0}));
    xBridge->put(0, 1, CUIParamValues{{0.66, 0, 0, 0}});
    EXPECT_NEAR(g->points[1].x, 0.2, 1e-12);  // held

    ASSERT_EQ(takeChain(s->startUnholdTimer()), "");
    CTimer* first = s->unholdTimer;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(str(first->getBaseName()), "unhold-timer");
    EXPECT_DOUBLE_EQ(first->getDoubleAttr("interval", 0.0), 0.2);
    EXPECT_NEAR(g->points[1].x, 0.2, 1e-12);  // still held while armed
    // A second release flushes at once and arms a new timer.
    ASSERT_EQ(takeChain(s->startUnholdTimer()), "");
    EXPECT_NEAR(g->points[1].x, 0.66, 1e-12);
    EXPECT_NE(s->unholdTimer, nullptr);
    // The timer's tick: the method releases it.
    ASSERT_EQ(takeChain(s->callMethod("unhold-timer")), "");
    EXPECT_EQ(s->unholdTimer, nullptr);
    // Not held any more: changes show at once.
    xBridge->put(0, 0, CUIParamValues{{0.33, 0, 0, 0}});
    EXPECT_NEAR(g->points[0].x, 0.33, 1e-12);
}

TEST_F(SurfaceParams, BandAddInCountMode)
{
    CControlSurface* s = bandEditor(3);
    ASSERT_DOUBLE_EQ(s->plotArea.width, 200.0);
    ASSERT_DOUBLE_EQ(s->plotArea.height, 100.0);
    PointRef added;
    // Beyond the plot: the position is clamped into the parameters.
    ASSERT_EQ(takeChain(s->addBand(-1, 250.0, -10.0, added, false, -1)), "");
    EXPECT_EQ(added, (PointRef{0, 3}));
    EXPECT_DOUBLE_EQ(countBridge->at(0, 0).values[0], 4.0);
    EXPECT_DOUBLE_EQ(xBridge->at(0, 3).values[0], 1.0);
    EXPECT_DOUBLE_EQ(yBridge->at(0, 3).values[0], 1.0);
    EXPECT_EQ(s->groups[0]->pointCount, 4);
    EXPECT_EQ(connector.ended(), std::vector<std::string>{"Band add"});
    // Inside the plot.
    ASSERT_EQ(takeChain(s->addBand(-1, 50.0, 25.0, added, false, -1)), "");
    EXPECT_EQ(added, (PointRef{0, 4}));
    EXPECT_DOUBLE_EQ(xBridge->at(0, 4).values[0], 0.25);
    EXPECT_DOUBLE_EQ(yBridge->at(0, 4).values[0], 0.75);
    EXPECT_EQ(connector.ended(), (std::vector<std::string>{"Band add", "Band add"}));
    // A temporary band makes no step.
    ASSERT_EQ(takeChain(s->addBand(0, 10.0, 10.0, added, true, -1)), "");
    EXPECT_EQ(connector.ended().size(), 2u);
}

TEST_F(SurfaceParams, BandAddRefusals)
{
    StoreBridge* x = named("x", {0.5});
    CControlSurface* s = surface({});
    group(s, "g", {{"point-count", "1"}, {"is-editable", "true"}}, {{"ui-param-x", "x"}});
    finish(s);
    connector.steps.clear();
    PointRef added{5, 5};
    s->currentPoint = PointRef{0, 0};
    // No editable group named, and no count parameter: nothing is written.
    ASSERT_EQ(takeChain(s->addBand(-1, 10.0, 10.0, added, false, -1)), "");
    EXPECT_EQ(added, (PointRef{0, 0}));
    ASSERT_EQ(takeChain(s->addBand(0, 10.0, 10.0, added, false, -1)), "");
    EXPECT_TRUE(x->calls.empty());
    EXPECT_TRUE(connector.ended().empty());
}

TEST_F(SurfaceParams, BandRemoveInCountMode)
{
    CControlSurface* s = bandEditor(4);
    ASSERT_EQ(takeChain(s->removeBand(PointRef{0, 1}, false, -1)), "");
    EXPECT_DOUBLE_EQ(countBridge->at(0, 0).values[0], 3.0);
    EXPECT_DOUBLE_EQ(xBridge->at(0, 1).values[0], 0.4);  // band 3 took its place
    EXPECT_DOUBLE_EQ(yBridge->at(0, 1).values[0], 0.6);
    EXPECT_EQ(s->groups[0]->pointCount, 3);
    EXPECT_EQ(connector.ended(), std::vector<std::string>{"Band remove"});

    // A band at or beyond the count, or a negative one, is not there to go:
    // nothing is read from element -1 or written.
    for (PointRef band : {PointRef{0, 3}, PointRef{0, 7}, PointRef{0, -1}}) {
        xBridge->calls.clear();
        ASSERT_EQ(takeChain(s->removeBand(band, false, -1)), "");
        EXPECT_TRUE(xBridge->calls.empty()) << band.point;
        EXPECT_DOUBLE_EQ(countBridge->at(0, 0).values[0], 3.0);
    }
    countBridge->put(0, 0, CUIParamValues{{1.0, 0, 0, 0}});
    ASSERT_EQ(takeChain(s->removeBand(PointRef{0, 0}, false, -1)), "");
    EXPECT_DOUBLE_EQ(countBridge->at(0, 0).values[0], 0.0);
    // With no band left, a removal writes nothing: the count never goes
    // below 0 and element -1 is never read.
    xBridge->calls.clear();
    ASSERT_EQ(takeChain(s->removeBand(PointRef{0, 0}, false, -1)), "");
    EXPECT_TRUE(xBridge->calls.empty());
    EXPECT_DOUBLE_EQ(countBridge->at(0, 0).values[0], 0.0);
    // removeBandIfEraseable grows records but never removes beyond the count.
    ASSERT_EQ(takeChain(s->removeBandIfEraseable(PointRef{0, 9})), "");
    EXPECT_TRUE(xBridge->calls.empty());
}

TEST_F(SurfaceParams, AutoFilterTypes)
{
    StoreBridge* x = named("x", {0.5});
    x->displayScale = 1000.0;  // the display number is 1000 x the value
    CControlSurface* s = surface({{"add-band-auto-types", "20,200,1,200,5000,2"}});
    group(s, "g", {{"point-count", "1"}}, {{"ui-param-x", "x"}});
    finish(s);
    struct Case {
        double x;
        double type;
    } cases[] = {{0.15, 1}, {0.2, 1}, {0.201, 2}, {5.0, 2}, {5.001, 0}, {0.0195, 1}, {0.019, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(s->getAutoFilterType(0, c.x), c.type) << c.x;
    EXPECT_EQ(s->getAutoFilterType(4, 0.15), 0.0);
}

TEST_F(SurfaceParams, FilterTypeToggle)
{
    StoreBridge* mode = named("mode", {3.0});
    StoreBridge* prev = named("prev", {0.0});
    CControlSurface* s = surface({});
    group(s, "g", {{"point-count", "1"}, {"is-editable", "true"}},
          {{"ui-param-filter-mode", "mode"}, {"ui-param-prev-filter-mode", "prev"}});
    finish(s);
    connector.steps.clear();
    s->cursorBand = PointRef{0, 0};
    s->toggleFilterType(PointRef{0, 0}, true);  // on already: nothing
    EXPECT_DOUBLE_EQ(mode->at(0, 0).values[0], 3.0);
    s->toggleFilterType(PointRef{0, 0}, false);
    EXPECT_DOUBLE_EQ(mode->at(0, 0).values[0], 0.0);
    EXPECT_DOUBLE_EQ(prev->at(0, 0).values[0], 3.0);
    s->toggleFilterType(PointRef{0, 0}, true);  // off: enabling brings it back
    EXPECT_DOUBLE_EQ(mode->at(0, 0).values[0], 3.0);
    EXPECT_EQ(s->getIntAttr("current-graph-point", -5), 0);
    // One step each; a step in which one parameter alone changed takes that
    // parameter's name.
    EXPECT_EQ(connector.ended(), (std::vector<std::string>{"Filter type change", "mode change"}));
}

TEST_F(SurfaceParams, SimpleXYBands)
{
    StoreBridge* xy = named("xy", {});
    for (int i = 0; i < 4; ++i)
        xy->put(0, i, CUIParamValues{{i / 3.0, 0.5, 0, 0}}, false);
    CControlSurface* s = surface({{"is-simple-xy-param-mode", "true"}, {"editable-group", "g"}});
    group(s, "g", {{"is-editable", "true"}}, {{"ui-param-xy", "xy"}});
    finish(s);
    GroupRecord* g = s->groups[0];
    ASSERT_EQ(g->pointCount, 4);
    // The ends stay.
    for (int end : {0, 3}) {
        xy->calls.clear();
        ASSERT_EQ(takeChain(s->removeBand(PointRef{0, end}, false, -1)), "");
        EXPECT_TRUE(xy->calls.empty()) << end;
    }
    // Bands are added only 0.001 inside the ends.
    PointRef added;
    xy->calls.clear();
    ASSERT_EQ(takeChain(s->addBand(0, 0.1, 50.0, added, false, -1)), "");
    EXPECT_TRUE(xy->calls.empty());
    ASSERT_EQ(takeChain(s->addBand(0, 100.0, 50.0, added, false, -1)), "");
    EXPECT_EQ(g->pointCount, 5);
    // Kept in ascending x: the new band sits between elements 1 and 2.
    EXPECT_NEAR(xy->at(0, 2).values[0], 0.5, 1e-12);
    ASSERT_EQ(takeChain(s->removeBand(PointRef{0, 2}, false, -1)), "");
    EXPECT_EQ(g->pointCount, 4);
    EXPECT_NEAR(xy->at(0, 2).values[0], 2.0 / 3.0, 1e-12);
}

TEST_F(SurfaceParams, SimpleXYAddOnAGroupWithoutEnds)
{
    StoreBridge* xy = named("xy", {});
    CControlSurface* s = surface({{"is-simple-xy-param-mode", "true"}});
    group(s, "g", {{"is-editable", "true"}}, {{"ui-param-xy", "xy"}});
    finish(s);
    PointRef added;
    // No two ends, no span: nothing is added (and nothing read out of range).
    ASSERT_EQ(takeChain(s->addBand(0, 100.0, 50.0, added, false, -1)), "");
    EXPECT_TRUE(xy->calls.empty());
    EXPECT_EQ(s->groups[0]->pointCount, 0);
}

TEST_F(SurfaceParams, ResetAndCopyGroupMethods)
{
    CControlSurface* s = bandEditor(2);
    StoreBridge* sel = named("sel", {0.0});
    add(s->findChild("bands"), "ui:ui-param", "ui-param-sel",
        {{"name", "ui-param-sel"}, {"bridge", "ui.sel"}, {"element", "0"}, {"shared-attribute", ""},
         {"shared-attribute-value", ""}, {"group-selector", ""}});
    sel->calls.clear();
    ASSERT_EQ(takeChain(s->callMethod("reset")), "");
    EXPECT_EQ(xBridge->calls, std::vector<std::string>{"reset -1"});
    EXPECT_EQ(countBridge->calls, std::vector<std::string>{"reset -1"});
    EXPECT_TRUE(sel->calls.empty());
    struct Case {
        const char* text;
        std::vector<std::string> calls;
    } cases[] = {{"2", {"setNormalizedValues 0 1"}}, {"", {}}, {"abc", {}}, {"0", {}}};
    for (const Case& c : cases) {
        countBridge->calls.clear();
        CEventParams p = params({{"text", c.text}});
        ASSERT_EQ(takeChain(s->callMethodWithParams("copy-group", p)), "");
        // A missing or non-numeric text names no group: nothing is copied.
        EXPECT_EQ(countBridge->calls, c.calls) << c.text;
    }
}

}  // namespace
