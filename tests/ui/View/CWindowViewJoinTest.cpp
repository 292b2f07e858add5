// The window object over real views: a root view with a palette, the window
// object under it and a painting child view, built as the loader builds
// them; the window opens inside a host's window, renders the views into its
// sector bitmaps and paints them.

#include "WindowTestTree.h"
#include "ViewTestSupport.h"

#include "UI/Classes/UIClassRows.h"
#include "UI/Resources/CLinearBitmapDC.h"
#include "UI/Resources/CPaletteObject.h"
#include "UI/Resources/CViewDrawData.h"
#include "UI/View/CView.h"

using namespace zem;
using namespace zemtest;

namespace {

// Fills its whole area with the colour of slot 0.
class FillingView : public CView {
public:
    void paint() override
    {
        if (drawData)
            fillAreaSlot(totalSlotIndex, drawData->getColor(0), 255);
    }
};

class GivenPaletteObject : public CPaletteObject {
public:
    void give(CPalette* palette)
    {
        delete set;
        set = palette;
    }
};

constexpr uint8_t kPanel = 100;

class WindowOverViews : public WindowTree {
protected:
    void SetUp() override
    {
        WindowTree::SetUp();
        zemtest::registerRowsOf(zem::uiClassRows(), {"ui:view"});
        registerTestClass("test:filling-view", objectFactory<FillingView>, CView::registerScheme);
        registerTestClass("test:given-palette", objectFactory<GivenPaletteObject>, CPaletteObject::initClassInfo);
        zemtest::registerRowsOf(zem::uiClassRows(), {"ui:window-renderer"});
        CObject* pal = addInitialised(sharedRoot.root, "core:object", "pal");
        auto* blue = static_cast<GivenPaletteObject*>(addInitialised(pal, "test:given-palette", "Blue"));
        auto* palette = new CPalette();
        loadFlatPalette(*palette, {{"Default", 10}, {"Disabled", 20}, {"DisabledText", 30}, {"Panel", kPanel}});
        blue->give(palette);
    }

    // Root view, window object with its timer, a filling child; then the
    // root view's last phase, which lays out and opens the window.
    void open()
    {
        ASSERT_EQ(takeChain(root->setPointerAttr("ParentWindow", host(30, 40, 500, 400), true)), "");
        CObject* made = nullptr;
        ASSERT_EQ(takeChain(ui->addChild(made, "ui:view", "main", false)), "");
        rootView = static_cast<CView*>(made);
        for (auto a : Attrs{{"is-root-view", "true"}, {"width", "300"}, {"height", "200"}, {"palette", "Blue"},
                            {"window-alignment", "bottom"}})
            ASSERT_EQ(takeChain(made->setAttribute(a.first, a.second, false)), "");
        ASSERT_EQ(takeChain(made->init()), "");
        ASSERT_EQ(takeChain(made->initAttributes()), "");
        ASSERT_EQ(takeChain(made->addChild(made, "ui:window-renderer", "window", false)), "");
        window = static_cast<CWindow*>(made);
        for (auto a : Attrs{{"is-main-window", "true"}, {"is-plugin-vst", "true"}})
            ASSERT_EQ(takeChain(made->setAttribute(a.first, a.second, false)), "");
        ASSERT_EQ(takeChain(made->init()), "");
        ASSERT_EQ(takeChain(made->initAttributes()), "");
        makeChild(made, "core:timer", "render-timer");
        ASSERT_EQ(takeChain(made->initChilds()), "");
        filler = static_cast<FillingView*>(makeChild(rootView, "test:filling-view", "filler",
                                                     {{"placement", "left"}, {"width", "150"}, {"height", "40"}}));
        ASSERT_EQ(takeChain(rootView->initChilds()), "");
    }

    uint8_t pixel(int index, int x, int y)
    {
        return window->getSectorMap()->getSector(index)->output.getPixels()[(y * 128 + x) * 4];
    }

    CView* rootView = nullptr;
    CWindow* window = nullptr;
    FillingView* filler = nullptr;
};

TEST_F(WindowOverViews, TheWindowOpensWithItsViewsDrawn)
{
    open();
    ASSERT_NE(window->getHandle(), nullptr);
    EXPECT_EQ(GetParent(window->getHandle()), hosts[0]);
    RECT r;
    GetWindowRect(window->getHandle(), &r);
    EXPECT_EQ((std::vector<long>{r.left, r.top, r.right - r.left, r.bottom - r.top}),
              (std::vector<long>{30, 40, 300, 200}));
    EXPECT_EQ(window->getSectorMap()->getColumns(), 3);
    EXPECT_EQ(window->getSectorMap()->getRows(), 2);
    // The filling view covers columns 0 and 1 of the first 40 rows.
    const LayoutRect& clip = filler->getClipRect();
    EXPECT_EQ((std::vector<double>{clip.width, clip.height}), (std::vector<double>{150, 40}));
    const int fx = int(clip.x) + 5, fy = int(clip.y) + 5;
    EXPECT_EQ(pixel(0, fx, fy), kPanel);
    EXPECT_EQ(pixel(1, int(clip.x + clip.width) - 128 - 2, fy), kPanel);
    EXPECT_EQ(window->getSectorMap()->getViewAt(fx, fy, false), static_cast<CWindowView*>(filler));

    // Screen: WM_PAINT copies the sectors.
    CLinearBitmapDC target;
    ASSERT_EQ(takeChain(target.resize(300, 200)), "");
    InvalidateRect(window->getHandle(), nullptr, FALSE);
    SendMessageW(window->getHandle(), WM_PAINT, reinterpret_cast<WPARAM>(target.getDC()), 0);
    GdiFlush();
    EXPECT_EQ(target.getPixels()[(fy * 300 + fx) * 4], kPanel);
}

TEST_F(WindowOverViews, AnInvalidatedViewIsDrawnAgainInTheNextPass)
{
    open();
    const LayoutRect clip = filler->getClipRect();
    const int fx = int(clip.x) + 5, fy = int(clip.y) + 5;
    ASSERT_EQ(pixel(0, fx, fy), kPanel);
    // Scribble over the sector, then ask for the view again.
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x)
            window->getSectorMap()->getSector(0)->output.getPixels()[(y * 128 + x) * 4] = 1;
    filler->invalidate();
    ASSERT_EQ(takeChain(window->render()), "");
    EXPECT_EQ(pixel(0, fx, fy), kPanel);
}

}  // namespace

namespace {

// The mouse relative to a view of an open window: inside up to the view's
// right and bottom edges, outside 0.02 beyond them or left of and above it.
TEST_F(WindowOverViews, TheLocalMousePositionCountsTheEdgesAsInside)
{
    open();
    const LayoutRect& clip = filler->getClipRect();
    const double left = 30 + clip.x, top = 40 + clip.y;  // the host window is at (30, 40)
    struct Case {
        double dx, dy;  // from the view's top left corner, on the screen
        bool inside;
    };
    const Case cases[] = {
        {0, 0, true},       {150, 40, true},     {150.02, 10, false}, {10, 40.02, false},
        {-0.005, 5, true},  {-0.02, 5, false},   {75, -1, false},     {75, 20, true},
    };
    CHIDInfo& hid = shared->getHIDInfo();
    for (const Case& c : cases) {
        hid.position.x = left + c.dx;
        hid.position.y = top + c.dy;
        CHIDPoint local{-5, -5};
        EXPECT_EQ(filler->getLocalMousePos(local, true), c.inside) << c.dx << ", " << c.dy;
        EXPECT_NEAR(local.x, c.dx, 1e-9) << c.dx << ", " << c.dy;
        EXPECT_NEAR(local.y, c.dy, 1e-9) << c.dx << ", " << c.dy;
    }
    EXPECT_EQ(filler->getWindowHandle(), hosts[0]);
}

}  // namespace
