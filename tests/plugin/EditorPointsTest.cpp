// The editor points the scripts click (tests/support/EditorPoints.h) on the
// product's editor as the plug-in builds it: the definition loaded into a
// child of a host window, and each point hit-tested as a press is: the view
// found there, or the nearest ancestor that is not click-through, must be
// the one the table names. The windows opened over the editor are opened
// by the views that open them (their commands for a press and a release).
// At each interface scale, each in a process of its own: the product reads
// the scale from the store at its start and loads the graphics, which size
// some views, once per process at that scale.

#include "Core/CApplication.h"
#include "Core/CEventParams.h"
#include "UI/View/CSectorMap.h"
#include "UI/View/CViewBaseState.h"
#include "UI/View/CWindowView.h"
#include "UI/Window/CWindow.h"

#include "ChildChecks.h"
#include "EditorCycle.h"
#include "EditorPoints.h"
#include "UIScaleEntry.h"
#include "WrapperTestSupport.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace zem;
using namespace plugintest;

namespace {

// The product's editor tree opened as the editor opens it, into a child
// window of `parent`, with its windows found by their root view's name.
class ProductEditor : public ProductEditorTree {
public:
    ProductEditor(CAudioWrapperVST* effect, HWND parent) : ProductEditorTree(effect, parent) {}

    CWindow* window(const char* rootView) const
    {
        return dynamic_cast<CWindow*>(root->findObject((std::string("ui.") + rootView + ".window-renderer").c_str()));
    }
};

// The view that takes a press at (x, y) of the window, or null.
CWindowView* pressedViewAt(CWindow* window, double x, double y)
{
    CSectorMap* map = window->getSectorMap();
    CWindowView* v = map ? map->getViewAt(x, y, false) : nullptr;
    while (v && v->isClickThrough())
        v = v->getParentView();
    return v;
}

std::string fullNameOf(CWindowView* view)
{
    auto* object = dynamic_cast<CObject*>(view);
    return object ? zemtest::str(object->getFullName()) : "";
}

// Whether the view hit is the one the table names: a full name ending in
// the table's view name (its note left out), or, where the table names the
// window itself, the window's root view.
bool names(const std::string& fullName, const zemtest::EditorPoint& p, const std::string& rootView)
{
    const char* note = std::strchr(p.view, ':');
    const std::string view(p.view, note ? size_t(note - p.view) : std::strlen(p.view));
    if (view == p.window)
        return fullName == rootView;
    const std::string name = "." + view;
    return fullName.size() >= name.size() && fullName.compare(fullName.size() - name.size(), name.size(), name) == 0;
}

void collectWindows(CObject* object, std::vector<CWindow*>& windows)
{
    if (auto* window = dynamic_cast<CWindow*>(object))
        windows.push_back(window);
    for (int i = 0; i < object->getChildCount(); ++i)
        collectWindows(object->getChild(i), windows);
}

// The view pressed at a point of the table (editor pixels of `main` at
// 100 %) in `window`, at `scale`.
CWindowView* viewAt(CWindow* main, CWindow* window, const zemtest::EditorPoint& p, double scale)
{
    EXPECT_EQ(zemtest::takeChain(main->updateActualPosition()), "");
    EXPECT_EQ(zemtest::takeChain(window->updateActualPosition()), "");
    const double x = zemtest::scaledPixel(p.x, scale) + main->getActualX() - window->getActualX();
    const double y = zemtest::scaledPixel(p.y, scale) + main->getActualY() - window->getActualY();
    return pressedViewAt(window, x, y);
}

// Checks every point of `windowName` in `window`; the count checked.
int checkPoints(CWindow* main, CWindow* window, const char* windowName, double scale)
{
    int checked = 0;
    for (const zemtest::EditorPoint& p : zemtest::kEditorPoints) {
        if (std::strcmp(p.window, windowName) != 0)
            continue;
        CWindowView* view = viewAt(main, window, p, scale);
        const std::string hit = fullNameOf(view);
        const LayoutRect area = view ? view->getTotalRect() : LayoutRect{0, 0, 0, 0};
        EXPECT_TRUE(names(hit, p, zemtest::str(window->getParent()->getFullName())))
            << p.view << " at " << zemtest::at(p.view, scale) << " (" << std::lround(scale * 100) << " %) hits '" << hit
            << "' (" << area.x << ", " << area.y << ", " << area.width << " x " << area.height << ")";
        ++checked;
    }
    return checked;
}

// An instance with the product's editor open at the process's scale.
class EditorAtScale {
public:
    // A fresh instance with its editor open and drawn once.
    void reopen()
    {
        editor.reset();
        main = nullptr;
        effect = openEffect();
        ASSERT_NE(effect, nullptr);
        editor.reset(new ProductEditor(effect.get(), host.get()));
        ASSERT_EQ(editor->error, "");
        main = editor->window(zemtest::kMainWindow);
        ASSERT_NE(main, nullptr);
        main->onEditorIdle();
    }

    // Presses and releases each opener (table names, each in the window the
    // one before opened) and returns the window the last one opened.
    CWindow* open(std::initializer_list<const char*> openers)
    {
        CWindow* window = main;
        for (const char* opener : openers) {
            std::vector<CWindow*> before;
            collectWindows(editor->root, before);
            CWindowView* view = viewAt(main, window, zemtest::editorPoint(opener), scale());
            auto* state = dynamic_cast<CViewBaseState*>(view);
            if (!state) {
                ADD_FAILURE() << opener << " hits no view with commands";
                return nullptr;
            }
            CEventParams params;
            EXPECT_EQ(zemtest::takeChain(state->runCommands(CString("mouse-press"), &params)), "") << opener;
            EXPECT_EQ(zemtest::takeChain(state->runCommands(CString("mouse-release"), &params)), "") << opener;
            std::vector<CWindow*> after;
            collectWindows(editor->root, after);
            CWindow* opened = nullptr;
            for (CWindow* w : after)
                if (std::find(before.begin(), before.end(), w) == before.end())
                    opened = w;
            if (!opened) {
                ADD_FAILURE() << opener << " opens no window";
                return nullptr;
            }
            opened->onEditorIdle();
            window = opened;
        }
        return window;
    }
    double scale() const { return zem::uiScale; }

    OpenEffect effect;
    zemtest::HostWindow host{700, 500};
    std::unique_ptr<ProductEditor> editor;
    CWindow* main = nullptr;
};

// The main window's points and those of the windows opened over the
// editor, each window by the clicks that open it.
void checkEveryWindow()
{
    struct Case {
        const char* window;
        std::initializer_list<const char*> openers;
        int atLeast;
    };
    const Case cases[] = {
        {zemtest::kMainWindow, {}, 40},
        {zemtest::kPresetManager, {"preset-manager"}, 1},
        {zemtest::kSettings, {"settings"}, 1},
        {zemtest::kGlobalSettings, {"settings", "global-settings"}, 1},
        {zemtest::kHistoryPopup, {"button-select"}, 1},
        {zemtest::kQuickList, {"quick-presets"}, 1},
        {zemtest::kConfirmation, {"preset-manager", "banks.buttons.delete"}, 1},
    };
    EditorAtScale editor;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.window);
        ASSERT_NO_FATAL_FAILURE(editor.reopen());
        CWindow* window = editor.open(c.openers);
        ASSERT_NE(window, nullptr);
        EXPECT_GE(checkPoints(editor.main, window, c.window, editor.scale()), c.atLeast);
    }
}

// In a death-test child started with the product at `scale`: the checks,
// each failure printed; the count of failures is the exit code.
[[noreturn]] void checkEveryWindowInChild(double scale)
{
    const bool startedAt = std::abs(zem::uiScale - scale) < 1e-9;
    ::testing::TestPartResultArray failures;
    {
        ::testing::ScopedFakeTestPartResultReporter record(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
        if (startedAt)
            checkEveryWindow();
    }
    zemtest::childCheck(startedAt, "the product started at the stored scale");
    for (int i = 0; i < failures.size(); ++i)
        zemtest::childCheck(false, failures.GetTestPartResult(i).message());
    std::fflush(stderr);
    std::exit(zemtest::childFailures);
}

TEST(EditorPointsDeathTest, PointsHitTheirViewsAtEachScale)
{
    struct Scale {
        const char* stored;
        double scale;
    };
    const Scale scales[] = {{"0.8", 0.8}, {"1", 1.0}, {"1.25", 1.25}};
    for (const Scale& s : scales) {
        SCOPED_TRACE(s.stored);
        zemtest::storeUIScale(s.stored);
        EXPECT_EXIT(checkEveryWindowInChild(s.scale), ::testing::ExitedWithCode(0), "");
    }
    DeleteFileW(zemtest::uiScaleFile().c_str());
}

}  // namespace
