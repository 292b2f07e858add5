// The editor points the scripts click (tests/support/EditorPoints.h) on the
// product's editor as the plug-in builds it: the definition loaded into a
// child of a host window, and each point hit-tested as a press is: the view
// found there, or the nearest ancestor that is not click-through, must be
// the one the table names. The windows opened over the editor are opened
// by the views that open them (their commands for a press and a release).
// At the scale this program started with: the graphics, which size some
// views, are loaded once per process at that scale.

#include "Core/CApplication.h"
#include "Core/CEventParams.h"
#include "UI/View/CSectorMap.h"
#include "UI/View/CViewBaseState.h"
#include "UI/View/CWindowView.h"
#include "UI/Window/CWindow.h"

#include "EditorCycle.h"
#include "EditorPoints.h"
#include "WrapperTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace zem;
using namespace plugintest;

namespace {

// The product's editor tree opened as the editor opens it, into a child
// window of `parent`.
class ProductEditor {
public:
    ProductEditor(CAudioWrapperVST* effect, HWND parent) : instanceRoot(effect->root)
    {
        CObject* made = nullptr;
        error = zemtest::takeChain(CApplication::initRootObject(made, CString()));
        if (!error.empty())
            return;
        root = made;
        EXPECT_EQ(zemtest::takeChain(root->setPointerAttr("PluginRootPtrVar", &instanceRoot, true)), "");
        EXPECT_EQ(zemtest::takeChain(root->setPointerAttr("ParentWindow", parent, true)), "");
        error = zemtest::takeChain(root->loadFromResource("ProductUserInterface.xml", true));
    }
    ~ProductEditor()
    {
        if (root)
            root->release();
    }
    ProductEditor(const ProductEditor&) = delete;
    ProductEditor& operator=(const ProductEditor&) = delete;

    CWindow* window(const char* rootView) const
    {
        return dynamic_cast<CWindow*>(root->findObject((std::string("ui.") + rootView + ".window-renderer").c_str()));
    }

    CObject* instanceRoot;
    CObject* root = nullptr;
    std::string error;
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
            << p.view << " at " << zemtest::at(p.view, scale) << " hits '" << hit << "' (" << area.x << ", " << area.y
            << ", " << area.width << " x " << area.height << ")";
        ++checked;
    }
    return checked;
}

class EditorPoints : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The graphics were loaded at the scale the program started with.
        ASSERT_EQ(zem::uiScale, 1.0);
        ASSERT_NO_FATAL_FAILURE(reopen());
    }
    void TearDown() override { editor.reset(); }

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
    double scale() const { return 1.0; }

    OpenEffect effect;
    zemtest::HostWindow host{700, 500};
    std::unique_ptr<ProductEditor> editor;
    CWindow* main = nullptr;
};

TEST_F(EditorPoints, MainWindowPointsHitTheirViews)
{
    EXPECT_GT(checkPoints(main, main, zemtest::kMainWindow, scale()), 40);
}

// The windows opened over the editor, each by the clicks that open it.
TEST_F(EditorPoints, WindowPointsHitTheirViews)
{
    struct Case {
        const char* window;
        std::initializer_list<const char*> openers;
    };
    const Case cases[] = {
        {zemtest::kPresetManager, {"preset-manager"}},
        {zemtest::kSettings, {"settings"}},
        {zemtest::kGlobalSettings, {"settings", "global-settings"}},
        {zemtest::kHistoryPopup, {"button-select"}},
        {zemtest::kQuickList, {"quick-presets"}},
        {zemtest::kConfirmation, {"preset-manager", "banks.buttons.delete"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.window);
        ASSERT_NO_FATAL_FAILURE(reopen());
        CWindow* window = open(c.openers);
        ASSERT_NE(window, nullptr);
        EXPECT_GT(checkPoints(main, window, c.window, scale()), 0);
    }
}


}  // namespace
