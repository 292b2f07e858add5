// The window-drag area: a press notes the window's position, each move sets
// the window's "x" and "y" from it once, a release has the window constrain
// itself; a tree that keeps its window in place only runs the commands.

#include "Core/CoreClassRows.h"
#include "UI/Classes/UIClassRows.h"
#include "UI/Controls/CWinDrag.h"

#include "Core/CClassInfo.h"
#include "Core/CEventParams.h"
#include "Core/CGlobalSettings.h"
#include "UI/Window/CWindow.h"

#include "UI/View/CViewCommand.h"

#include "ControlTestSupport.h"

#include <string>
#include <vector>

using zem::CView;
using zem::CWinDrag;

namespace {

// Stands in for the window object: at 100, 50 on the screen; records its
// position updates (one per flush of "x" and "y") and "constrain-window".
class WindowStandIn : public zem::CObject {
public:
    static void registerScheme(zem::CClassInfo* info)
    {
        zem::CObject::initClassInfo(info);
        info->addAttrHandler("x", &moved);
        info->addAttrHandler("y", &moved);
        info->addMethodHandlerNoParams("command-ran", [](zem::CObject* o) -> zem::CErrorList* {
            static_cast<WindowStandIn*>(o)->calls.push_back("command");
            return nullptr;
        });
        info->addMethodHandlerNoParams("constrain-window", [](zem::CObject* o) -> zem::CErrorList* {
            static_cast<WindowStandIn*>(o)->calls.push_back("constrain-window");
            return nullptr;
        });
    }
    static zem::CErrorList* moved(zem::CObject* o)
    {
        auto* self = static_cast<WindowStandIn*>(o);
        self->calls.push_back("move " + std::to_string(int(self->getDoubleAttr("x", -1))) + " " +
                              std::to_string(int(self->getDoubleAttr("y", -1))));
        return nullptr;
    }
    std::vector<std::string> calls;
};

class WinDragTest : public zemtest::ControlTest {
protected:
    void SetUp() override
    {
        ControlTest::SetUp();
        zemtest::registerRowsOf(zem::uiClassRows(), {"ui:window-drag"});
        zemtest::registerTestClass("test:window-stand-in", zem::objectFactory<WindowStandIn>,
                                   WindowStandIn::registerScheme);
        zemtest::registerRowsOf(zem::coreClassRows(), {"core:global-settings"});
        zemtest::registerRowsOf(zem::uiClassRows(), {"ui:view-command"});
        zem::CObject* made = nullptr;
        ASSERT_EQ(make(made, shared.root->findObject("ui"), "core:global-settings", "global-settings", {}), "");
    }
    void TearDown() override
    {
        zem::ignoreNextMouseMove = false;
        ControlTest::TearDown();
    }
    // A root area whose window object is its child "window".
    CWinDrag* build(const char* draggable, const char* windowPath = ".window")
    {
        auto* area = view<CWinDrag>(holder, "area",
                                    {{"is-root-view", "true"}, {"width", "50"}, {"height", "40"},
                                     {"palette", "Blue"}, {"has-borders", "false"}, {"is-fixed-frame", "false"},
                                     {"is-window-draggable", draggable}, {"window", windowPath}},
                                    "ui:window-drag", false);
        zem::CObject* made = nullptr;
        EXPECT_EQ(make(made, area, "test:window-stand-in", "window", {{"actual-x", "100"}, {"actual-y", "50"}}),
                  "");
        window = static_cast<WindowStandIn*>(made);
        // Each mouse event the area handles runs a command that the window
        // records.
        for (const char* event : {"mouse-press", "mouse-move", "mouse-release"}) {
            zem::CObject* command = nullptr;
            EXPECT_EQ(make(command, area, "ui:view-command", "command",
                           {{"condition-state-set", ""}, {"condition-state-unset", ""}, {"on-event", event},
                            {"reset-shared-attr", ""}, {"run-event", "command-ran"},
                            {"run-event-forward-params", ""}, {"run-event-params", ""},
                            {"run-event-target", ".window"}, {"set-state", ""}, {"state-target", "."},
                            {"toggle-attr", ""}, {"toggle-attr-target", "."}, {"toggle-state", ""},
                            {"unset-state", ""}}),
                      "");
        }
        EXPECT_EQ(finish(area), "");
        hid = area->getMousePos();
        hid->dragPosition = zem::CHIDPoint{400, 300};
        return area;
    }
    static std::string handle(CWinDrag* area, const char* event, double x = 5, double y = 5)
    {
        zem::CEventParams params;
        params.param(zem::CString("x")).setDouble(x);
        params.param(zem::CString("y")).setDouble(y);
        const std::string e = event;
        zem::CErrorList* err = e == "press" ? area->onMousePress(&params)
                               : e == "move" ? area->onMouseMove(&params)
                                             : area->onMouseRelease(&params);
        return zemtest::takeMessage(err);
    }
    WindowStandIn* window = nullptr;
    zem::CHIDInfo* hid = nullptr;
};

TEST_F(WinDragTest, ADragMovesTheWindowFromWhereItWasAtThePress)
{
    CWinDrag* area = build("true");
    EXPECT_TRUE(area->getIsDragEnabled());
    EXPECT_EQ(handle(area, "press"), "");
    EXPECT_TRUE(area->getIsDragging());
    EXPECT_EQ(area->getWindow(), window);
    EXPECT_DOUBLE_EQ(area->getStartX(), 100);
    EXPECT_DOUBLE_EQ(area->getStartY(), 50);
    hid->dragPosition.x += 15;
    hid->dragPosition.y -= 4;
    EXPECT_EQ(handle(area, "move"), "");
    hid->dragPosition.x += 5;
    EXPECT_EQ(handle(area, "move"), "");
    EXPECT_EQ(handle(area, "release"), "");
    EXPECT_FALSE(area->getIsDragging());
    EXPECT_FALSE(area->getDrag().isActive);
    // One move per pointer move, each from the press; one constrain.
    EXPECT_EQ(window->calls, (std::vector<std::string>{"command", "command", "move 115 46", "command", "move 120 46",
                                                       "command", "constrain-window"}));
    area->release();
}

TEST_F(WinDragTest, WithoutADragNothingMoves)
{
    struct Case {
        const char* name;
        const char* draggable;
        const char* windowPath;
        bool pressFirst;
        bool dragging;
        std::vector<std::string> calls;
    } cases[] = {
        // Only the commands of the press and the release run.
        {"tree keeps its window", "false", ".window", true, false, {"command", "command"}},
        // A move that belongs to no drag runs nothing, not even its commands;
        // a release with no window ever found calls nothing.
        {"moves without a press", "true", ".window", false, false, {"command"}},
        {"no window found", "true", ".nowhere", true, false, {"command", "command"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CWinDrag* area = build(c.draggable, c.windowPath);
        if (c.pressFirst) {
            EXPECT_EQ(handle(area, "press"), "");
        }
        EXPECT_EQ(area->getIsDragging(), c.dragging);
        hid->dragPosition.x += 15;
        EXPECT_EQ(handle(area, "move"), "");
        EXPECT_EQ(handle(area, "release"), "");
        EXPECT_EQ(window->calls, c.calls);
        area->release();
    }
}

}  // namespace
