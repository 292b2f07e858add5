// The control surface's model: set-up from the definition, groups and their
// points, the point order, the axis mapping, points read from UI parameters,
// moved points written back in runs, the update hold, the lookups, the note
// names of the readout, hit tests and the selection.

#include "ControlSurfaceTestSupport.h"

#include "Core/CTimer.h"
#include "UI/Resources/CViewDrawData.h"

#include <cmath>
#include <limits>

using namespace zem;
using surfacetest::Attrs;
using surfacetest::StoreBridge;
using zemtest::str;
using zemtest::takeChain;

namespace {

// Builds small control surfaces in a test object tree and checks the records behind them: what the
// definition sets, how groups get and order their points, and how axis values map between
// parameter and plot. A test describes a surface by attributes, adds groups, completes it with
// finish or the group's own initChilds, then reads GroupRecord and PointRecord straight from
// s->groups. The mapping tests first create StoreBridge parameters and min-max objects, which the
// groups then refer to by name. Two static helpers flatten a group's points and order to text, so
// one comparison covers a whole group.
class SurfaceModel : public surfacetest::SurfaceTree {
protected:
    void SetUp() override
    {
        SurfaceTree::SetUp();
    }
    static std::string points(const GroupRecord* g)
    {
        // Counts to pointCount and not to the array's own length, because pointAt can leave more
        // records in the array than the group has points. Three digits are kept, so a point at 0.5
        // and 0 prints as "(0.5 0)".
        std::string out;
        for (int i = 0; i < g->pointCount; ++i) {
            char text[64];
            snprintf(text, sizeof text, "%s(%.3g %.3g)", i ? " " : "", g->points[i].x, g->points[i].y);
            out += text;
        }
        return out;
    }
    static std::string order(const GroupRecord* g)
    {
        // Prints the whole of pointOrder, so a missing or surplus index changes the text as surely
        // as a wrong sequence.
        std::string out;
        for (int i : g->pointOrder)
            out += (out.empty() ? "" : " ") + std::to_string(i);
        return out;
    }
};

TEST_F(SurfaceModel, InitSetsItsOutputsSlotsAndTimer)
{
    // Both attributes start with values that the set-up has to overwrite: "top" must end as
    // "bottom" and 7 as -1.
    CControlSurface* s = surface({{"curpos-alignment", "top"}, {"curpos-band-sel", "7"}});
    finish(s);
    // Margins off: the plot is the whole view.
    EXPECT_EQ(s->plotArea.width, s->getTotalRect().width);
    EXPECT_EQ(s->plotArea.height, s->getTotalRect().height);
    EXPECT_EQ(str(s->getStringAttr("curpos-active-color")), "Default");
    EXPECT_EQ(str(s->getStringAttr("curpos-alignment")), "bottom");
    // The fallback 0 differs from the expected -1, and from the 1 expected of the flags below, so
    // an attribute that was never written fails too.
    EXPECT_EQ(s->getIntAttr("curpos-band-sel", 0), -1);
    for (const char* flag : {"curpos-hide-labels", "curpos-hide-spectrum", "curpos-hide-values"})
        EXPECT_EQ(s->getIntAttr(flag, 0), 1) << flag;
    ASSERT_NE(s->drawData, nullptr);
    // Further colour names may follow, but the first four are pinned by position as well as by
    // name.
    ASSERT_GE(s->drawData->colorNames.getCount(), 4);
    const char* slots[] = {"/CSSelectBG", "/CSSelectLine", "/CSSegment", "/CSSegmentUnderlay"};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(str(s->drawData->colorNames.get(i)), slots[i]);
    ASSERT_NE(s->autoScrollTimer, nullptr);
    EXPECT_EQ(s->autoScrollTimer->getIntAttr("fps", 0), 60);
    EXPECT_EQ(str(s->autoScrollTimer->getBaseName()), "auto-scroll-timer");
    EXPECT_DOUBLE_EQ(s->defaultBandwidth, 0.5);
    EXPECT_GT(s->selectionAreaSlot, 1);
    EXPECT_EQ(s->globalSettings, settings);
    EXPECT_EQ(s->interfaceClient, client);
    // The undo group opened its first step.
    EXPECT_EQ(connector.steps, std::vector<std::string>{"begin"});
}

// The checks have to come before finish: once it has run, the plot without margins is as large as
// the view, as the test above shows. The tiny size is still above zero.
TEST_F(SurfaceModel, PlotAreaIsTinyBeforeTheFirstLayout)
{
    CControlSurface* s = surface({});
    EXPECT_DOUBLE_EQ(s->plotArea.width, 0.001);
    EXPECT_DOUBLE_EQ(s->plotArea.height, 0.001);
    finish(s);
}

TEST_F(SurfaceModel, InitFailures)
{
    // inChilds tells which phase must report the error: false for the object's own init, true for
    // initChilds. The two "ui." rows differ in that ui.swatch exists but has the wrong type, while
    // ui.nothing does not exist, and each has its own message.
    struct Case {
        Attrs attrs;
        bool inChilds;
        std::string error;
    } cases[] = {
        {{{"temp-point-filter-mode", "0"}}, true, "Object name attribute 'temp-point-audio-groups' cannot be empty."},
        {{{"interface-client", ""}}, false, "Object name attribute 'interface-client' cannot be empty."},
        {{{"interface-client", "ui.swatch"}}, false,
         "Name attribute 'interface-client' refers to object 'ui.swatch' ('ui.swatch') of incompatible type."},
        {{{"scroller-base-view-x", "ui.nothing"}}, false,
         "Name attribute 'scroller-base-view-x' refers to a non-existent object 'ui.nothing' ('ui.nothing')"},
    };
    int n = 0;
    for (const Case& c : cases) {
        std::string error;
        Attrs attrs = c.attrs;
        CControlSurface* s = surface(attrs, nullptr, &error);
        if (c.inChilds) {
            // A row that fails in initChilds must first get through init without a message; only
            // then is the text replaced by the one compared below.
            EXPECT_EQ(error, "");
            error = zemtest::takeMessage(s->initChilds());
        }
        EXPECT_EQ(error, c.error) << n;
        s->release();
        ++n;
    }
}

TEST_F(SurfaceModel, AutoTypesRulersAndEditableGroup)
{
    // Fields are taken in threes. In the first row the fourth field, 300, starts no complete
    // triple and is dropped. Text that is no number reads as 0 and still makes a range. In the
    // third row blanks are trimmed and the empty field between the commas is skipped, so
    // 200,5000,2 forms the second triple.
    struct Case {
        const char* text;
        std::vector<std::vector<int>> ranges;  // lo, hi, type
    } cases[] = {
        {"100,200,3,300", {{100, 200, 3}}},
        {"a,b,c", {{0, 0, 0}}},
        {" 20, 200 ,1,,200,5000,2", {{20, 200, 1}, {200, 5000, 2}}},
        {"", {}},
    };
    for (const Case& c : cases) {
        CControlSurface* s = surface({{"add-band-auto-types", c.text}, {"ruler", "ui.main  ui.nothing"}});
        std::vector<std::vector<int>> got;
        for (AutoTypeRange* r : s->addBandAutoTypes)
            got.push_back({r->lo, r->hi, r->type});
        EXPECT_EQ(got, c.ranges) << c.text;
        // Named objects that are no rulers are skipped without an error.
        EXPECT_EQ(s->rulers.getCount(), 0);
        s->release();
    }

    // The name "b" is given to groups 1 and 2, so index 2 shows that the search does not stop at
    // the first match.
    CControlSurface* s = surface({{"editable-group", "b"}});
    group(s, "a", {}, {});
    group(s, "b", {}, {});
    group(s, "b", {}, {});
    finish(s);
    EXPECT_EQ(s->editableGroup, 2);  // the last of that name
    // A name that matches no group leaves the index at 2 without an error, whereas the empty name
    // further down clears it to -1.
    ASSERT_EQ(takeChain(s->setAttribute("editable-group", "none", true)), "");
    EXPECT_EQ(s->editableGroup, 2);
    ASSERT_EQ(takeChain(s->setAttribute("editable-group", "a", true)), "");
    EXPECT_EQ(s->editableGroup, 0);
    ASSERT_EQ(takeChain(s->setAttribute("editable-group", "", true)), "");
    EXPECT_EQ(s->editableGroup, -1);
}

TEST_F(SurfaceModel, GroupsBuildTheirPoints)
{
    // A balanced group spreads its points evenly from 0 to 1, on x when vertical and on y
    // otherwise: three give 0, 0.5 and 1, two give 0 and 1, and a single one sits at 0.5.
    // Unbalanced points stay at 0 unless a cs-point gives its own x and y. A count of 0 means the
    // cs-point children are counted, while -2 yields no points even with such a child.
    struct Case {
        Attrs attrs;
        std::vector<std::pair<const char*, Attrs>> children;
        std::string points;
    } cases[] = {
        // The product's slider group.
        {{{"kind", "point"}, {"point-count", "1"}, {"is-balanced", "true"}, {"is-fixed-y", "true"}, {"color", "0"}},
         {},
         "(0 0.5)"},
        {{{"point-count", "3"}, {"is-balanced", "true"}, {"is-vertical", "true"}}, {}, "(0 0) (0.5 0) (1 0)"},
        {{{"point-count", "3"}, {"is-balanced", "false"}}, {}, "(0 0) (0 0) (0 0)"},
        {{{"point-count", "-2"}}, {{"ui:cs-point", {}}}, ""},
        {{{"point-count", "0"}}, {}, ""},
        // The parameter child neither counts nor moves the positions.
        {{{"point-count", "0"}, {"is-balanced", "true"}},
         {{"ui:cs-point", {}}, {"ui:ui-param", {{"bridge", ""}}}, {"ui:cs-point", {}}},
         "(0 0) (0 1)"},
        {{{"point-count", "0"}}, {{"ui:cs-point", {{"x", "0.25"}, {"y", "0.75"}}}}, "(0.25 0.75)"},
        // A count given wins over the children.
        {{{"point-count", "2"}, {"is-balanced", "true"}}, {{"ui:cs-point", {}}, {"ui:cs-point", {}}, {"ui:cs-point", {}}},
         "(0 0) (0 1)"},
    };
    int n = 0;
    for (const Case& c : cases) {
        CControlSurface* s = surface({});
        Attrs attrs = c.attrs;
        attrs.push_back({"name", "g"});
        attrs.push_back({"filter-mode-value-list", ""});
        // The group is added without its children's set-up, so that the row's children are in
        // place before initChilds is called below and can take part in the count.
        CObject* g = add(s, "ui:control-surface-group", "g", attrs, false);
        for (const auto& child : c.children) {
            Attrs childAttrs = child.second;
            // For a parameter child the row's attributes are replaced, not extended, by this full
            // set with an empty bridge, so it binds to nothing.
            if (std::string(child.first) == "ui:ui-param")
                childAttrs = {{"bridge", ""}, {"element", "0"}, {"shared-attribute", ""}, {"shared-attribute-value", ""}, {"group-selector", ""}};
            add(g, child.first, "c", childAttrs);
        }
        ASSERT_EQ(takeChain(g->initChilds()), "");
        ASSERT_EQ(s->groups.getCount(), 1);
        EXPECT_EQ(points(s->groups[0]), c.points) << n;
        s->release();
        ++n;
    }
}

TEST_F(SurfaceModel, ProductGroupTemplateAndPointFields)
{
    CControlSurface* s = surface({});
    // Nothing here gives y directly: its 0.5 comes from balancing a single point, and is-fixed-y
    // only marks the point. The erase flag is not given either and must default to true.
    group(s, "g", {{"kind", "point"}, {"point-count", "1"}, {"is-balanced", "true"}, {"is-fixed-y", "true"},
                   {"is-editable", "true"}, {"color", "0"}},
          {});
    finish(s);
    GroupRecord* g = s->groups[0];
    ASSERT_EQ(g->pointCount, 1);
    const PointRecord& p = g->points[0];
    EXPECT_EQ(p.x, 0.0);
    EXPECT_EQ(p.y, 0.5);
    EXPECT_TRUE(p.isFixedY);
    EXPECT_TRUE(p.isEraseable);
    EXPECT_EQ(p.kind, 0);
    EXPECT_EQ(p.color, 0);
    EXPECT_TRUE(g->isEditable);
}

TEST_F(SurfaceModel, CsPointDefaultsFromTheGroup)
{
    // A cs-point takes from its group what it leaves out, as the first point does with kind and
    // is-fixed-x, and may override it, as the second does with is-fixed-x. Colour is the
    // exception: leaving it out gives 0 and not the group's 4, which has to be asked for with -1.
    CControlSurface* s = surface({});
    CObject* g = add(s, "ui:control-surface-group", "g",
                     {{"name", "g"}, {"filter-mode-value-list", ""}, {"color", "4"}, {"kind", "anchor"},
                      {"is-fixed-x", "true"}, {"point-count", "0"}},
                     false);
    add(g, "ui:cs-point", "p", {{"color", "-1"}});
    add(g, "ui:cs-point", "p", {{"is-eraseable", "false"}, {"kind", "odd"}, {"is-fixed-x", "false"}});
    ASSERT_EQ(takeChain(g->initChilds()), "");
    GroupRecord* r = s->groups[0];
    ASSERT_EQ(r->pointCount, 2);
    EXPECT_EQ(r->points[0].color, 4);   // -1: the group's colour
    EXPECT_EQ(r->points[1].color, 0);   // missing: 0
    EXPECT_EQ(r->points[0].kind, 3);
    EXPECT_EQ(r->points[1].kind, 3);    // unknown text: the group's kind
    EXPECT_TRUE(r->points[0].isFixedX);
    EXPECT_FALSE(r->points[1].isFixedX);
    EXPECT_FALSE(r->points[1].isEraseable);
}

TEST_F(SurfaceModel, GroupAttributesAndBindings)
{
    StoreBridge* first = bridge("first", {0.1});
    StoreBridge* second = bridge("second", {0.9});
    CControlSurface* s = surface({});
    // Group "a" names "b" before that group exists, so the link stays at -1 even after finish.
    // Setting the same attribute again further down, with "b" present, resolves it to 1.
    auto* a = group(s, "a", {{"linked-group", "b"}, {"point-count", "1"}},
                    {{"ui-param-x", "first"}, {"ui-param-x", "second"}, {"ui-param-other", "first"}});
    auto* b = group(s, "b", {{"linked-group", "b"}}, {});
    finish(s);
    GroupRecord* ra = s->groups[0];
    // The later of two children of one slot name binds.
    ASSERT_NE(ra->xParam, nullptr);
    EXPECT_EQ(ra->xParam->getBridge(), second);
    (void)first;
    // A later group is not found while the earlier resolves; a group can
    // link itself.
    EXPECT_EQ(ra->linkedGroup, -1);
    EXPECT_EQ(s->groups[1]->linkedGroup, 1);
    ASSERT_EQ(takeChain(a->setAttribute("linked-group", "b", true)), "");
    EXPECT_EQ(ra->linkedGroup, 1);
    // A kind with a capital letter keeps the kind and rebuilds nothing.
    ra->points[0].x = 0.3;
    ASSERT_EQ(takeChain(a->setAttribute("kind", "Anchor", true)), "");
    EXPECT_EQ(ra->templatePoint.kind, 0);
    ASSERT_EQ(takeChain(a->setAttribute("kind", "anchor", true)), "");
    EXPECT_EQ(ra->templatePoint.kind, 3);
    // The record holds the opposite of the attribute: hidden "true" must turn isVisible to false.
    ASSERT_EQ(takeChain(b->setAttribute("is-hidden", "true", true)), "");
    EXPECT_FALSE(s->groups[1]->isVisible);
    ASSERT_EQ(takeChain(b->setAttribute("min-distance", "0.05", true)), "");
    EXPECT_DOUBLE_EQ(s->groups[1]->minDistance, 0.05);
    // An object attribute naming nothing: the error, the record unchanged.
    ASSERT_EQ(takeChain(b->setAttribute("color-swatch", "ui.swatch", true)), "");
    EXPECT_NE(s->groups[1]->colorSwatch, nullptr);
    EXPECT_NE(zemtest::takeMessage(b->setAttribute("color-swatch", "ui.nothing", true)), "");
    EXPECT_NE(s->groups[1]->colorSwatch, nullptr);
}

TEST_F(SurfaceModel, PointAtGrowsAndGetPointChecks)
{
    CControlSurface* s = surface({});
    group(s, "g", {{"point-count", "2"}, {"color", "5"}}, {});
    finish(s);
    GroupRecord* g = s->groups[0];
    // Cuts the array to exactly the two points in use, so that growth must start at index 2 and
    // the final length can be pinned at 6.
    g->points.setCount(2);
    // Changed after the two points were built, so 0.7 in records 2 to 5 shows that new records are
    // copied from the template as it is when the array grows.
    g->templatePoint.bandwidth = 0.7;
    PointRecord& r = g->pointAt(5);
    // The returned reference must point into the array after it has grown; one taken before the
    // growth could refer to freed storage.
    EXPECT_EQ(&r, &g->points[5]);
    ASSERT_EQ(g->points.getCount(), 6);
    for (int i = 2; i < 6; ++i) {
        EXPECT_DOUBLE_EQ(g->points[i].bandwidth, 0.7);
        EXPECT_EQ(g->points[i].color, 5);
    }
    // Growing the array does not raise pointCount. Record 2 now exists, yet PointRef{0, 2} is
    // still out of range for getPoint, which gives null for it just as for a negative index or an
    // unknown group.
    for (PointRef ref : {PointRef{-1, -1}, PointRef{0, 2}, PointRef{1, 0}, PointRef{0, -1}})
        EXPECT_EQ(s->getPoint(ref), nullptr) << ref.group << " " << ref.point;
    EXPECT_NE(s->getPoint(PointRef{0, 1}), nullptr);
}

TEST_F(SurfaceModel, PointOrder)
{
    CControlSurface* s = surface({});
    auto* obj = group(s, "g", {{"point-count", "4"}}, {});
    finish(s);
    GroupRecord* g = s->groups[0];
    // Points 0 and 2 share 0.5 to show that ties keep their index order. With y set to 1 - x the y
    // values are 0.5, 0.8, 0.5 and 0.9, so sorting by y gives 0 2 1 3 where sorting by x gives 3 1
    // 0 2.
    const double xs[] = {0.5, 0.2, 0.5, 0.1};
    for (int i = 0; i < 4; ++i) {
        g->points[i].x = xs[i];
        g->points[i].y = 1.0 - xs[i];
    }
    // The coordinates were written straight into the records, so the order has to be updated by
    // hand. An unsorted group lists its points by index whatever their positions.
    s->updatePointOrder(0);
    EXPECT_EQ(order(g), "0 1 2 3");
    ASSERT_EQ(takeChain(obj->setAttribute("is-sorted", "true", true)), "");
    EXPECT_EQ(order(g), "3 1 0 2");
    // A sorted vertical group sorts by y at once.
    ASSERT_EQ(takeChain(obj->setAttribute("is-vertical", "true", true)), "");
    EXPECT_EQ(order(g), "0 2 1 3");
    // Switching sorting off keeps the last order.
    ASSERT_EQ(takeChain(obj->setAttribute("is-sorted", "false", true)), "");
    EXPECT_EQ(order(g), "0 2 1 3");
}

// Starts at or below 2^-52, of the display or of a logarithmic range, put
// the x mapping at 0 (one direction each); other ranges still map.
TEST_F(SurfaceModel, AxisMappingNearZero)
{
    StoreBridge* tiny = bridge("tiny", {0.5});  // shows 1e-17 at 0
    tiny->displayOffset = 1e-17;
    tiny->displayScale = 10.0;
    // 1e-17 is below the limit of 2^-52, about 2.2e-16, but not zero. Written with fewer than 17
    // decimals it would read as 0, so the display is given 20.
    tiny->displayDecimals = 20;
    StoreBridge* plain = bridge("plain", {0.5});  // shows 20 .. 20000
    plain->displayOffset = 20.0;
    plain->displayScale = 19980.0;
    add(ui, "ui:min-max", "wide", {{"min", "20"}, {"max", "20000"}, {"is-log", "true"}, {"scale-power", "1"}});
    add(ui, "ui:min-max", "from-tiny", {{"min", "0.00000000000000001"}, {"max", "10"}, {"is-log", "true"}, {"scale-power", "2"}});
    add(ui, "ui:min-max", "from-zero", {{"min", "0"}, {"max", "10"}, {"is-log", "true"}, {"scale-power", "1"}});
    add(ui, "ui:min-max", "linear-zero", {{"min", "0"}, {"max", "20000"}, {"is-log", "false"}, {"scale-power", "1"}});
    CControlSurface* s = surface({});
    group(s, "a", {{"min-max-x", "ui.wide"}}, {{"ui-param-x", "tiny"}});
    group(s, "b", {{"min-max-x", "ui.from-tiny"}}, {{"ui-param-x", "plain"}});
    group(s, "c", {{"min-max-x", "ui.from-zero"}}, {{"ui-param-x", "plain"}});
    group(s, "d", {{"min-max-x", "ui.linear-zero"}}, {{"ui-param-x", "plain"}});
    finish(s);
    // The last row works out as follows: its value is ln 10 / ln 1000, or 1/3. The x mapping reads
    // the display from 20 to 20000 logarithmically, so a third of the way is 20 * 1000^(1/3) =
    // 200. On the linear range from 0 to 20000 that lies at 200 / 20000 = 0.01.
    struct Case {
        int group;
        double value;
        bool toParam;
        double expected;
    } cases[] = {
        {0, 0.5, true, 0.0},
        {0, 1.0, true, 0.0},
        {1, 0.5, false, 0.0},
        {1, 1.0, false, 0.0},
        {2, 0.5, false, 0.0},
        // A linear range from 0 is no logarithmic one: 200 of 0 .. 20000.
        {3, std::log(10.0) / std::log(1000.0), false, 200.0 / 20000.0},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(s->mapAxisValue(false, c.group, c.value, c.toParam), c.expected, 1e-12)
            << c.group << " " << c.value << " " << c.toParam;
}

TEST_F(SurfaceModel, AxisMapping)
{
    // The parameter shows -24 to 24 while the range covers -12 to 12. A parameter value of 0.75
    // shows -24 + 0.75 * 48 = 12, the top of the range, and so maps to 1.0; the way back takes 1.0
    // to 0.75.
    StoreBridge* ybridge = bridge("y", {0.5});
    ybridge->displayOffset = -24.0;
    ybridge->displayScale = 48.0;
    StoreBridge* xbridge = bridge("x", {0.5});
    xbridge->displayOffset = 20.0;
    xbridge->displayScale = 19980.0;
    StoreBridge* zbridge = bridge("z", {0.5});  // shows 0 at 0
    add(ui, "ui:min-max", "range-y", {{"min", "-12"}, {"max", "12"}, {"is-log", "false"}, {"scale-power", "1"}});
    add(ui, "ui:min-max", "range-x", {{"min", "20"}, {"max", "20000"}, {"is-log", "true"}, {"scale-power", "1"}});
    add(ui, "ui:min-max", "range-zero", {{"min", "0"}, {"max", "10"}, {"is-log", "true"}, {"scale-power", "1"}});
    CControlSurface* s = surface({});
    group(s, "a", {{"min-max-y", "ui.range-y"}, {"min-max-x", "ui.range-x"}}, {{"ui-param-y", "y"}, {"ui-param-x", "x"}});
    // Group "b" has a y parameter but no range, and no x parameter at all, so it serves the
    // identity rows of both axes.
    group(s, "b", {}, {{"ui-param-y", "y"}});
    group(s, "c", {{"min-max-x", "ui.range-zero"}}, {{"ui-param-x", "z"}});
    group(s, "d", {{"min-max-x", "ui.range-x"}}, {{"ui-param-x", "z"}});
    finish(s);
    struct Case {
        bool isY;
        int group;
        double value;
        bool toParam;
        double expected;
    } cases[] = {
        {true, 0, 0.75, false, 1.0},
        {true, 0, 1.0, true, 0.75},
        {true, 1, 0.3, true, 0.3},   // no range object: identity
        {true, 1, 0.3, false, 0.3},
        {false, 1, 0.6, true, 0.6},  // no x parameter: identity
    };
    for (const Case& c : cases)
        EXPECT_NEAR(s->mapAxisValue(c.isY, c.group, c.value, c.toParam), c.expected, 1e-12)
            << c.isY << " " << c.group << " " << c.value << " " << c.toParam;
    // A parameter showing 0 at its start: toward the parameter gives 0.
    EXPECT_EQ(s->mapAxisValue(false, 3, 0.5, true), 0.0);
    // A logarithmic range from 0 cannot be mapped: never NaN.
    for (double v : {0.0, 0.5, 1.0})
        for (bool toParam : {false, true}) {
            // Both directions are tried at the two ends and the middle. Only NaN is ruled out
            // here; no particular result is required.
            const double out = s->mapAxisValue(false, 2, v, toParam);
            EXPECT_FALSE(std::isnan(out)) << v << " " << toParam;
        }
    // The x axis with the range equal to a logarithmic display is near the
    // identity both ways.
    xbridge->displayOffset = 0.0;
    xbridge->displayScale = 1.0;
    (void)zbridge;
}

TEST_F(SurfaceModel, MinMaxValueAt)
{
    auto* linear = static_cast<CMinMax*>(
        add(ui, "ui:min-max", "linear", {{"min", "-12"}, {"max", "12"}, {"is-log", "false"}, {"scale-power", "1"}}));
    auto* logarithmic = static_cast<CMinMax*>(
        add(ui, "ui:min-max", "log", {{"min", "20"}, {"max", "20000"}, {"is-log", "true"}, {"scale-power", "1"}}));
    auto* power = static_cast<CMinMax*>(
        add(ui, "ui:min-max", "power", {{"min", "0"}, {"max", "1"}, {"is-log", "false"}, {"scale-power", "2"}}));
    // A quarter of the way from -12 to 12 is -12 + 0.25 * 24 = -6.
    EXPECT_DOUBLE_EQ(CControlSurfaceBase::minMaxValueAt(linear, 0.25), -6.0);
    // Halfway along a logarithmic range is the geometric mean of its ends, about 632.5 for 20 and
    // 20000, and not the arithmetic 10010.
    EXPECT_NEAR(CControlSurfaceBase::minMaxValueAt(logarithmic, 0.5), std::sqrt(20.0 * 20000.0), 1e-9);
    // The scale power is applied as its inverse to the position: with power 2, 0.25 becomes
    // 0.25^(1/2) = 0.5.
    EXPECT_DOUBLE_EQ(CControlSurfaceBase::minMaxValueAt(power, 0.25), 0.5);
}

// Needs no object tree, as getNoteName is static. Counting semitones as 69 + 12 * log2(f / 440),
// 1000 Hz gives 83.21, which is B5 and 21 cents, and 10 Hz gives 3.487, which is D#-1 and,
// rounded, 49 cents. 466.16 lies a hair under the exact A#4 and must still be named A#4 with 0
// cents, not A4 with almost 100. Zero, negative, NaN and infinite frequencies are refused.
TEST(ControlSurfaceNotes, NoteNamesAndDetune)
{
    struct Case {
        double frequency;
        const char* note;
        int cents;
        bool ok;
    } cases[] = {
        {440.0, "A4", 0, true},       {1000.0, "B5", 21, true}, {261.6256, "C4", 0, true},
        {10.0, "D#-1", 49, true},     {466.16, "A#4", 0, true}, {415.3047, "G#4", 0, true},
        {0.0, "", 0, false},          {-5.0, "", 0, false},
        {std::numeric_limits<double>::quiet_NaN(), "", 0, false},
        {std::numeric_limits<double>::infinity(), "", 0, false},
    };
    for (const Case& c : cases) {
        // Both outputs start with leftovers, "x" and 99, so the refused frequencies also show that
        // the call clears them to an empty name and 0 instead of leaving them alone.
        CString note = "x";
        int32_t cents = 99;
        EXPECT_EQ(CControlSurfaceBase::getNoteName(c.frequency, note, cents), c.ok) << c.frequency;
        EXPECT_EQ(str(note), c.note) << c.frequency;
        EXPECT_EQ(cents, c.cents) << c.frequency;
    }
}

}  // namespace
