// The control surface's rulers: the ones its "ruler" attribute names and the
// two of each slider's hairlines view get the plot rectangle's extent on
// their axis, and lay out and draw their ticks with it. The hairlines come
// from a template of the tests (SurfaceRulerTree.xml) shaped like the
// product's.

#include "ControlSurfaceTestSupport.h"

#include "UI/Classes/UIClassRows.h"
#include "UI/Controls/CRuler.h"
#include "UI/Layout/CViewArea.h"

#include <algorithm>
#include <string>
#include <vector>

using namespace zem;
using surfacetest::Attrs;
using surfacetest::StoreBridge;
using zemtest::takeChain;

namespace {

class SurfaceRulers : public surfacetest::SurfaceTree {
protected:
    void SetUp() override
    {
        SurfaceTree::SetUp();
        zemtest::registerRowsOf(zem::uiClassRows(), {"ui:ruler"});
        // Found before the shared root's placeholder: the event bridge is an
        // ancestor of every surface.
        ASSERT_EQ(takeChain(ui->loadFromResource("SurfaceRulerTree.xml", false)), "");
    }
    static Attrs rulerAttrs(const char* placement)
    {
        return {{"placement", placement},      {"width", "compact"},        {"height", "compact"},
                {"is-show-hairlines", "true"}, {"is-show-labels", "false"}, {"label-format", "%.0f"},
                {"label-tag", ""},             {"ruler-size", "10"},        {"step-minor", "1"},
                {"step-major", "6"},           {"titles", ""},              {"min-max", ""},
                {"ruled-view", "^surface"}};
    }
    // The hairlines' positions along the ruler's axis, sorted.
    static std::vector<int> ticks(const CRuler* ruler, int level)
    {
        std::vector<int> out;
        for (const CRuler::Point& p : ruler->getHairlines(level))
            out.push_back(ruler->getIsVertical() ? p.y : p.x);
        std::sort(out.begin(), out.end());
        return out;
    }
    void layout() { ASSERT_EQ(takeChain(rootView->updateLayout()), ""); }
    // A slider strip (the product's settings) on x.
    CControlSurface* strip()
    {
        x = bridge("x", {0.25});
        Attrs attrs = surfacetest::sliderSurfaceAttrs();
        attrs.push_back({"min-max", ""});
        CControlSurface* s = surface(attrs);
        group(s, "slider",
              {{"kind", "point"}, {"point-count", "1"}, {"is-balanced", "true"}, {"is-fixed-y", "true"},
               {"is-editable", "true"}, {"color", "0"}},
              {{"ui-param-x", "x"}});
        finish(s);
        layout();
        return s;
    }
    StoreBridge* x = nullptr;
};

TEST_F(SurfaceRulers, TheRulerAttributeKeepsTheRulersItNames)
{
    SetUpRoot();
    add(rootView, "ui:ruler", "vr", rulerAttrs("left"));
    add(rootView, "ui:ruler", "hr", rulerAttrs("bottom"));
    struct Case {
        const char* text;
        int count;
    } cases[] = {
        {"ui.main.vr", 1},
        // Blanks are skipped; a name that finds nothing, or no ruler, too.
        {"ui.main.vr  ui.main.nothing", 1},
        {"  ui.swatch ui.main.hr", 1},
        {"ui.main.hr ui.main.vr", 2},
        {"", 0},
    };
    for (const Case& c : cases) {
        CControlSurface* s = surface({{"ruler", c.text}});
        EXPECT_EQ(s->rulers.getCount(), c.count) << c.text;
        s->release();
    }
}

TEST_F(SurfaceRulers, NamedRulersGetThePlotExtentOnTheirAxis)
{
    SetUpRoot();
    auto* vr = static_cast<CRuler*>(add(rootView, "ui:ruler", "vr", rulerAttrs("left")));
    auto* hr = static_cast<CRuler*>(add(rootView, "ui:ruler", "hr", rulerAttrs("bottom")));
    StoreBridge* xb = bridge("x", {0.25, 0.75});
    CControlSurface* s = surface({{"ruler", "ui.main.vr ui.main.hr"}, {"is-use-margins", "true"}});
    group(s, "g", {{"point-count", "2"}, {"is-editable", "true"}}, {{"ui-param-x", "x"}});
    finish(s);
    layout();
    (void)xb;
    // Margins from the 8 x 8 point image: 4 + 2 across, 4 down.
    const PlotRect& plot = s->plotArea;
    ASSERT_DOUBLE_EQ(plot.x, 6.0);
    ASSERT_DOUBLE_EQ(plot.y, 4.0);
    const double w = s->getTotalRect().width, h = s->getTotalRect().height;
    ASSERT_DOUBLE_EQ(plot.width, w - 12.0);
    ASSERT_DOUBLE_EQ(plot.height, h - 8.0);

    struct Case {
        CRuler* ruler;
        bool vertical;
        double start, end;
        int origin;  // the ruled view's edge along the axis
    } cases[] = {
        {vr, true, plot.y, plot.y + plot.height, int(s->getTotalRect().y)},
        {hr, false, plot.x, plot.x + plot.width, int(s->getTotalRect().x)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.ruler->getIsVertical(), c.vertical);
        EXPECT_DOUBLE_EQ(c.ruler->getScale().extentStart, c.start) << c.vertical;
        EXPECT_DOUBLE_EQ(c.ruler->getScale().extentEnd, c.end) << c.vertical;
        // A range 0..1 with steps of 1 and 6: only the two ends, drawn at the
        // plot's edges rather than the view's.
        EXPECT_EQ(ticks(c.ruler, 2), (std::vector<int>{c.origin + int(c.start), c.origin + int(c.end)}))
            << c.vertical;
        EXPECT_TRUE(c.ruler->isDrawable());
    }

    // The same size again leaves the rulers alone.
    vr->setExtent(1.0, 2.0);
    s->updatePlotArea();
    EXPECT_DOUBLE_EQ(vr->getScale().extentStart, 1.0);
    EXPECT_DOUBLE_EQ(vr->getScale().extentEnd, 2.0);
    // A new size gives both the new extent.
    ASSERT_EQ(takeChain(s->setAttribute("width", "150", true)), "");
    layout();
    ASSERT_DOUBLE_EQ(s->getTotalRect().width, 150.0);
    EXPECT_DOUBLE_EQ(vr->getScale().extentStart, 4.0);
    EXPECT_DOUBLE_EQ(vr->getScale().extentEnd, h - 4.0);
    EXPECT_DOUBLE_EQ(hr->getScale().extentStart, 6.0);
    EXPECT_DOUBLE_EQ(hr->getScale().extentEnd, 144.0);
}

TEST_F(SurfaceRulers, EachSliderHasAHairlinesViewWithTwoRulers)
{
    CControlSurface* s = strip();
    // Plot {7, 7, 186, 11} (the horizontal thumb is 10 x 14).
    ASSERT_DOUBLE_EQ(s->plotArea.y, 7.0);
    ASSERT_DOUBLE_EQ(s->plotArea.height, 11.0);
    ASSERT_EQ(s->sliderCount, 1);
    ASSERT_EQ(s->hairlineViews.getCount(), 1);
    CView* hairlines = s->hairlineViews[0];
    ASSERT_NE(hairlines, nullptr);
    // Made with the surface's "min-max" and the track's width in unscaled
    // units, centred on the thumb.
    EXPECT_EQ(zemtest::str(hairlines->getStringAttr("min-max")), "");
    EXPECT_DOUBLE_EQ(hairlines->getDoubleAttr("width", 0.0), s->sliderRects[0].width);
    EXPECT_NEAR(hairlines->getArea()->getCellValue(cellOuterLeft),
                s->sliderThumbs[0].x - 0.5 - s->getTotalRect().x - s->sliderRects[0].width / 2.0, 1e-3);
    ASSERT_EQ(s->rulers.getCount(), 2);
    const int top = int(s->getTotalRect().y);
    for (CRuler* ruler : s->rulers) {
        EXPECT_EQ(ruler->getParent(), hairlines);
        EXPECT_TRUE(ruler->getIsVertical());
        EXPECT_DOUBLE_EQ(ruler->getScale().extentStart, 7.0);
        EXPECT_DOUBLE_EQ(ruler->getScale().extentEnd, 18.0);
        // The tick marks sit at the track's ends, not at the strip's edges.
        EXPECT_EQ(ticks(ruler, 2), (std::vector<int>{top + 7, top + 18}));
    }

    // The slider goes (its group is no longer editable): the view is
    // released and its rulers leave the list.
    ASSERT_EQ(takeChain(s->findChild("slider")->setAttribute("is-editable", "false", true)), "");
    layout();
    EXPECT_EQ(s->sliderCount, 0);
    EXPECT_EQ(s->hairlineViews.getCount(), 0);
    EXPECT_EQ(s->rulers.getCount(), 0);
    // And comes back: a new view, whose rulers join and get the range.
    ASSERT_EQ(takeChain(s->findChild("slider")->setAttribute("is-editable", "true", true)), "");
    layout();
    ASSERT_EQ(s->hairlineViews.getCount(), 1);
    ASSERT_NE(s->hairlineViews[0], nullptr);
    ASSERT_EQ(s->rulers.getCount(), 2);
    for (CRuler* ruler : s->rulers) {
        EXPECT_EQ(ruler->getParent(), s->hairlineViews[0]);
        EXPECT_DOUBLE_EQ(ruler->getScale().extentStart, 7.0);
        EXPECT_DOUBLE_EQ(ruler->getScale().extentEnd, 18.0);
    }
}

}  // namespace
