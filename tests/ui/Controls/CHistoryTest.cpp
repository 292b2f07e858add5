// The undo-history control against a client whose connector records the
// commands: the display follows the engine's history messages only, undo,
// redo and popup picks each send one set-undo-position, and missing children
// are reported in their order.

#include "Audio/Link/LinkClassRows.h"
#include "UI/Classes/UIClassRows.h"
#include "UI/Controls/CHistory.h"

#include "Audio/Link/CEngineLinkWriter.h"
#include "Core/CClassInfo.h"
#include "Core/CEventParams.h"
#include "UI/Params/CValueList.h"

#include "ControlTestSupport.h"
#include "PresetLinkSupport.h"

#include <string>
#include <vector>

using zem::CHistory;
using zemtest::Attrs;

namespace {

// What the control shows at one moment, gathered by shown() so that a case can compare the list,
// the selection and both buttons together.
struct Display {
    std::vector<std::string> labels;
    int selected;
    int undoDisabled;
    int redoDisabled;
};

// Runs the control without an engine: messages come in through deliver(), and commands going out
// are caught by the connector and read with takePositions().
class HistoryTest : public zemtest::ControlTest {
protected:
    void SetUp() override
    {
        ControlTest::SetUp();
        zemtest::registerRowsOf(zem::uiClassRows(), {"ui:history", "ui:value-list-manual"});
        zemtest::registerTestClass("test:recording-connector", zem::objectFactory<presettest::RecordingConnector>,
                                   zem::CAudioInterfaceClientConnector::initClassInfo);
        zemtest::registerRowsOf(zem::linkClassRows(), {"audio:interface-client"});
        // Under the holder, so the client's events reach the control
        // through the holder's notify server.
        zem::CObject* ui = holder;
        zem::CObject* made = nullptr;
        // The connector comes before the client, whose "client-connector" attribute refers to it
        // by path.
        ASSERT_EQ(make(made, ui, "test:recording-connector", "connector", {}), "");
        connector = static_cast<presettest::RecordingConnector*>(made);
        ASSERT_EQ(make(made, ui, "audio:interface-client", "interface-client", {{"client-connector", "holder.connector"}}),
                  "");
        client = static_cast<zem::CAudioInterfaceClient*>(made);
    }

    // A history control with the named children ("list-view" makes a
    // ".history-list" that is a plain view).
    std::string build(const std::vector<std::string>& children, const char* clientPath = "holder.interface-client")
    {
        // Opened anew for each build and stored in the member at once, so a caller can release it
        // even when a later step fails.
        root = openRoot();
        zem::CObject* made = nullptr;
        std::string err = make(made, root, "ui:history", "history",
                               {{"placement", "left"}, {"width", "60"}, {"height", "20"},
                                {"interface-client", clientPath}},
                               false);
        if (!err.empty())
            return err;
        history = static_cast<CHistory*>(made);
        for (const std::string& c : children) {
            if (c == "list")
                view(history, "history-list", {}, "ui:value-list-manual");
            else if (c == "list-view")
                view(history, "history-list", {{"placement", "left"}, {"width", "1"}, {"height", "1"}});
            else
                view(history, ("button-" + c).c_str(), {{"placement", "left"}, {"width", "20"}, {"height", "20"}});
        }
        // The control is finished after its children exist, since it looks for them then. The root
        // follows only if that succeeded, which keeps the control's own error as the result.
        err = finish(history);
        if (err.empty())
            err = finish(root);
        // Drops whatever was sent while building, so the tests count only the commands caused by
        // their own actions.
        connector->sent.clear();
        return err;
    }
    std::string buildAll() { return build({"undo", "select", "redo", "list"}); }

    // The engine's undo-history message, as the client's drain delivers it.
    void deliver(int32_t position, const std::vector<std::string>& labels)
    {
        // Message layout: the current position, the number of labels, then the labels in order.
        // The position is an index into them, with 0 for the start of the history.
        zem::CEngineLinkWriter w(zem::kMsgUndoHistory);
        w.putInt(position).putInt(int32_t(labels.size()));
        for (const std::string& l : labels)
            w.putString(zem::CString(l.c_str()));
        zem::CByteBuffer blob;
        w.finish(blob);
        // The handler gets the message without its first four bytes, so the start moves on by 4
        // and the length shrinks by the same amount: a blob of 40 bytes is read as 36.
        zem::CMemoryReader in(blob.getData() + 4, blob.getSize() - 4);
        client->onUndoHistory(in);
    }

    zem::CObject* child(const char* name) { return history->findObject((std::string(".") + name).c_str()); }
    // Works only after a successful build, because the list and the three buttons are used without
    // checking that they were found.
    Display shown()
    {
        Display d;
        auto* list = dynamic_cast<zem::CValueList*>(child("history-list"));
        const zem::CStringArray& values = list->getValues(true);
        for (int i = 0; i < values.getCount(); ++i)
            d.labels.push_back(zemtest::str(values.get(i)));
        // The default of -99 lies outside the expected values, so an attribute that was never set
        // cannot pass for 0 or 1.
        d.selected = child("button-select")->getIntAttr("selected-item", -99);
        d.undoDisabled = child("button-undo")->getIntAttr("is-disabled", -99);
        d.redoDisabled = child("button-redo")->getIntAttr("is-disabled", -99);
        return d;
    }
    // The positions of the set-undo-position commands sent, then forgets them.
    std::vector<int> takePositions()
    {
        std::vector<int> positions;
        for (const presettest::SentCommand& c : connector->sent) {
            // Each recorded command must be a set-undo-position; another kind fails the test here
            // instead of being taken for a position.
            EXPECT_EQ(c.code, zem::kCmdSetUndoPosition);
            positions.push_back(c.intAt(0));
        }
        connector->sent.clear();
        return positions;
    }

    zem::CView* root = nullptr;
    CHistory* history = nullptr;
    presettest::RecordingConnector* connector = nullptr;
    zem::CAudioInterfaceClient* client = nullptr;
};

TEST_F(HistoryTest, ShowsTheEnginesHistoryWithTheButtonsItAllows)
{
    const std::string start = "Undo history start";
    struct Case {
        const char* what;
        int position;
        std::vector<std::string> labels;
        int undoDisabled, redoDisabled;
    };
    // Undo is disabled at position 0 and redo at the last label. With three labels, position 2
    // allows only undo, position 1 allows both and position 0 only redo. With the start alone, 0
    // is also the last, so both are disabled.
    const Case cases[] = {
        {"only the start", 0, {start}, 1, 1},
        {"all undone", 0, {start, "A change", "B change"}, 1, 0},
        {"at the last step", 2, {start, "A change", "B change"}, 0, 1},
        {"in between", 1, {start, "A change", "B change"}, 0, 0},
        {"at the last of one step", 1, {start, "A change"}, 0, 1},
    };
    ASSERT_EQ(buildAll(), "");
    // Before the first message: nothing to show, nothing to step to.
    Display before = shown();
    EXPECT_TRUE(before.labels.empty());
    EXPECT_EQ(before.selected, 0);
    EXPECT_EQ(before.undoDisabled, 1);
    EXPECT_EQ(before.redoDisabled, 1);
    for (const Case& c : cases) {
        deliver(c.position, c.labels);
        Display d = shown();
        EXPECT_EQ(d.labels, c.labels) << c.what;
        EXPECT_EQ(d.selected, c.position) << c.what;
        EXPECT_EQ(d.undoDisabled, c.undoDisabled) << c.what;
        EXPECT_EQ(d.redoDisabled, c.redoDisabled) << c.what;
    }
    // Showing a history must not send anything back, or each message from the engine would cause a
    // new command.
    EXPECT_TRUE(connector->sent.empty());
}

TEST_F(HistoryTest, AHistoryAlreadyHeldIsShownAtOnce)
{
    // Delivered before the control exists, so the client has to keep the history and the control
    // has to read it while being built, without waiting for another message.
    deliver(1, {"Undo history start", "A change"});
    ASSERT_EQ(buildAll(), "");
    Display d = shown();
    EXPECT_EQ(d.labels, (std::vector<std::string>{"Undo history start", "A change"}));
    EXPECT_EQ(d.selected, 1);
    EXPECT_EQ(d.undoDisabled, 0);
    EXPECT_EQ(d.redoDisabled, 1);
}

TEST_F(HistoryTest, EachActionSendsOnePositionAndChangesNothingHere)
{
    const std::vector<std::string> labels = {"Undo history start", "A change", "B change", "C change"};
    struct Case {
        const char* what;
        const char* method;
        const char* index;  // null: no "index"
        int sent;
    };
    // The position is 2 with rows 0 to 3, so undo sends 1 and redo sends 3. A pick sends its row
    // as it is, even the current one. A missing index, or one that is not a number, sends 0.
    const Case cases[] = {
        {"undo", "undo-clicked", nullptr, 1},
        {"redo", "redo-clicked", nullptr, 3},
        {"pick the start", "popup-result", "0", 0},
        {"pick a later row", "popup-result", "3", 3},
        {"pick the current row", "popup-result", "2", 2},
        {"a result without index", "popup-result", nullptr, 0},
        {"an index that is no number", "popup-result", "many", 0},
    };
    ASSERT_EQ(buildAll(), "");
    // Delivered once for all rows. Since no action may move the display, each row starts again
    // from position 2.
    deliver(2, labels);
    for (const Case& c : cases) {
        zem::CEventParams params;
        if (c.index)
            params.param("index").setString(c.index);
        EXPECT_EQ(zemtest::takeChain(history->callMethodWithParams(c.method, params)), "") << c.what;
        EXPECT_EQ(takePositions(), std::vector<int>{c.sent}) << c.what;
        Display d = shown();
        EXPECT_EQ(d.labels, labels) << c.what;
        // Still 2 although another position was just requested: the control waits for the engine
        // and does not move ahead of it.
        EXPECT_EQ(d.selected, 2) << c.what;
        EXPECT_EQ(d.undoDisabled, 0) << c.what;
        EXPECT_EQ(d.redoDisabled, 0) << c.what;
    }
    // The engine's answer moves the display.
    deliver(1, labels);
    EXPECT_EQ(shown().selected, 1);
    EXPECT_EQ(zemtest::takeChain(history->callMethod("undo-clicked")), "");
    // Undo counts from the position the engine last reported, here 1, and so asks for 0. The
    // positions sent in the loop above play no part.
    EXPECT_EQ(takePositions(), std::vector<int>{0});
}

TEST_F(HistoryTest, BuildingFailsOnTheFirstMissingChildOrAWrongClient)
{
    struct Case {
        const char* what;
        std::vector<std::string> children;
        const char* clientPath;
        const char* message;
    };
    // The first row lacks all children and must name 'redo', the first one looked for. Each of the
    // next four lacks one, and a plain view does not pass for the list. The last three have all
    // children and differ in the client path: empty, an object of another class, and no object.
    const Case cases[] = {
        {"nothing", {}, "holder.interface-client", "Unable to locate 'redo' button."},
        {"no redo", {"undo", "select", "list"}, "holder.interface-client", "Unable to locate 'redo' button."},
        {"no select", {"undo", "redo", "list"}, "holder.interface-client", "Unable to locate 'select' button."},
        {"no undo", {"select", "redo", "list"}, "holder.interface-client", "Unable to locate 'undo' button."},
        {"no list", {"undo", "select", "redo"}, "holder.interface-client",
         "Unable to locate 'history list' container."},
        {"a list that is a view", {"undo", "select", "redo", "list-view"}, "holder.interface-client",
         "Unable to locate 'history list' container."},
        {"no client", {"undo", "select", "redo", "list"}, "",
         "Object name attribute 'interface-client' cannot be empty."},
        {"a client of another class", {"undo", "select", "redo", "list"}, "holder.connector",
         "Name attribute 'interface-client' refers to object 'holder.connector' ('holder.connector') of incompatible "
         "type."},
        {"a client that is not there", {"undo", "select", "redo", "list"}, "holder.nothing",
         "Name attribute 'interface-client' refers to a non-existent object 'holder.nothing'"},
    };
    for (const Case& c : cases) {
        std::string err = build(c.children, c.clientPath);
        EXPECT_NE(err.find(c.message), std::string::npos) << c.what << ": " << err;
        // Each row builds a tree of its own, so the old one is released first. Clearing the
        // pointer prevents a second release.
        if (root) {
            root->release();
            root = nullptr;
        }
    }
}

}  // namespace
