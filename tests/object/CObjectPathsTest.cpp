/*
 * Checks how objects in a tree are found from text paths, how such paths expand to full names, and
 * how name tests and typed lookups behave. The fixture builds two trees, one reached by plain
 * paths and one through the "shared::" prefix, and the tests ask objects in the first tree to
 * resolve paths across both. Plain lookups are compared by pointer, expansions by text, and
 * checked lookups by the error chain they return together with the output pointer. The shared root
 * is static state on CObject, so the test that removes it also puts it back.
 */
#include "ObjectTestSupport.h"

#include <string>

using namespace zem;
using namespace zemtest;

namespace {

// The three classes add no members, so only their type tells them apart: DerivedCollector must
// pass where a Collector is wanted, and Other must not.
class Collector : public CObject {};
class DerivedCollector : public Collector {};
class Other : public CObject {};

// Own tree:    plugin.modMain.x, plugin.audio-env, plugins.x, ui.main-window,
//              item, item#1 (two "item" children of the root)
// Shared tree: audio.modMain, project
class ObjectPaths : public ::testing::Test {
protected:
    void SetUp() override
    {
        registerTestClass("test:collector", objectFactory<Collector>, CObject::initClassInfo);
        registerTestClass("test:derived-collector", objectFactory<DerivedCollector>, CObject::initClassInfo);
        registerTestClass("test:other", objectFactory<Other>, CObject::initClassInfo);

        audio = addInitialised(shared.root, "core:object", "audio");
        sharedModMain = addInitialised(audio, "core:object", "modMain");
        project = addInitialised(shared.root, "core:object", "project");

        root = newRoot();
        // A failing ASSERT leaves SetUp at once; gtest then skips the test body but still calls
        // TearDown, which is why root is assigned before the first check.
        ASSERT_EQ(takeChain(root->init()), "");
        ASSERT_EQ(takeChain(root->initAttributes()), "");
        ASSERT_EQ(takeChain(root->initChilds()), "");
        plugin = addInitialised(root, "core:object", "plugin");
        modMain = addInitialised(plugin, "core:object", "modMain");
        x = addInitialised(modMain, "core:object", "x");
        env = addInitialised(plugin, "test:derived-collector", "audio-env");
        plugins = addInitialised(root, "core:object", "plugins");
        pluginsX = addInitialised(plugins, "core:object", "x");
        ui = addInitialised(root, "core:object", "ui");
        window = addInitialised(ui, "test:other", "main-window");
        item = addInitialised(root, "core:object", "item");
        item1 = addInitialised(root, "core:object", "item");
        // Drops what building the trees logged, so that a test sees only its own lines.
        log.clear();
    }
    // Releases only the object's own tree; audio, modMain and project of the shared tree hang
    // under shared.root, and shared is destroyed after TearDown has run.
    void TearDown() override { root->release(); }

    SharedRootScope shared;
    LogCapture log;
    CObject *audio, *sharedModMain, *project;
    CObject *root, *plugin, *modMain, *x, *env, *plugins, *pluginsX, *ui, *window, *item, *item1;
};

TEST_F(ObjectPaths, FindObject)
{
    // A leading '.' or '^' starts at the asking object, a bare name at its root. '^' climbs one
    // level: "^^audio-env" from x goes to modMain, then plugin, then down to audio-env. A name is
    // entered only when '.' or the end follows, so in "plugin.modMain^audio-env" the climb starts
    // from plugin and reaches the root, which has no such child, while "plugin.modMain.^audio-env"
    // climbs from modMain and succeeds.
    struct Case {
        CObject* from;
        const char* path;
        CObject* expected;
    } cases[] = {
        {modMain, "", nullptr},
        {modMain, ".", modMain},
        {modMain, "..", modMain},
        {modMain, "^.", plugin},
        {modMain, "^", plugin},
        {x, "^^", plugin},
        {modMain, ".x", x},
        {modMain, "^audio-env", env},
        {x, "^^audio-env", env},
        {root, "^", nullptr},
        {plugin, "^^", nullptr},
        {modMain, "plugin.modMain.x", x},
        {x, "ui.main-window", window},
        {x, "plugin", plugin},
        {x, "plugin.", nullptr},  // a name followed by '.' at the end
        {x, "plugin..modMain", modMain},
        {x, "/", nullptr},
        {x, "/ui", ui},
        {x, "ui", ui},
        {x, "a/ui", ui},  // 'a' is dropped unread
        {x, "plugin.nope/ui", ui},
        {x, "plugin.modMain^audio-env", nullptr},  // 'modMain' dropped: root's child
        {x, "plugin.nope^plugin", plugin},
        {x, "plugin.modMain.^audio-env", env},
        {x, "plugins.x", pluginsX},
        {x, "item#1", item1},
        {x, "item#", item1},
        {x, "item#+1", item1},
        {x, "shared::", nullptr},
        {x, "shared::audio.modMain", sharedModMain},
        {x, "shared::.project", project},
        {x, "shared::project", project},
        {x, "shared::audio/ui", ui},  // '/' returns to the asking object's root
        {x, "shared::audio^", nullptr},  // the shared root has no parent
        {x, "shared::audio.^", shared.root},
        {x, "nope", nullptr},
        {x, "plugin.nope.x", nullptr},
        {x, x->getFullName().text(), x},
        {root, "plugin.modMain.x.^", modMain},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(str(c.from->getFullName()) + " -> '" + c.path + "'");
        // Comparing pointers matters because two objects are called "x", one under modMain and one
        // under plugins; a match by name alone would not tell them apart.
        EXPECT_EQ(c.from->findObject(c.path), c.expected);
    }
}

TEST_F(ObjectPaths, FindObjectWithWideText)
{
    CString path("plugin.modMain.x");
    // The same path must resolve when its text is held in wide form. Asking from ui also shows
    // that the bare first name is looked up from the root.
    path.toWide();
    EXPECT_EQ(ui->findObject(path), x);
    EXPECT_EQ(str(ui->fullNameOf(path)), "plugin.modMain.x");
    // fullNameOf yields an empty string when nothing is found, whereas expandPath keeps the
    // unresolved rest of the path.
    EXPECT_EQ(str(ui->fullNameOf("plugin.none")), "");
}

TEST_F(ObjectPaths, WithoutASharedRootSharedPathsResolveToNothing)
{
    CObject::setSharedRoot(nullptr);
    EXPECT_EQ(x->findObject("shared::project"), nullptr);
    EXPECT_EQ(str(x->expandPath("shared::project")), "");
    // Starts at a real object so that the null check below proves the failed lookup cleared the
    // pointer.
    CObject* found = x;
    EXPECT_EQ(takeMessage(x->findObjectChecked(found, "shared::project")),
              "Unable to find object 'shared::project' ('')");
    EXPECT_EQ(found, nullptr);
    // Storing a path that resolves to nothing succeeds; the error appears only when the attribute
    // is looked up. The second quoted text in the message is the expanded path, empty here because
    // there is no shared root to expand from.
    ASSERT_EQ(takeChain(x->setAttribute("target", "shared::project", true)), "");
    EXPECT_EQ(takeMessage(x->findObjectByAttr(found, "target", true)),
              "Name attribute 'target' refers to a non-existent object 'shared::project' ('')");
    CObject::setSharedRoot(shared.root);
}

TEST_F(ObjectPaths, ExpandPath)
{
    // The result is the full name of the last object reached, then '.' and the unresolved rest.
    // From x, "^nope.y" reaches modMain and gives "plugin.modMain" + ".nope.y". If the rest hangs
    // directly under a root, whose full name is empty, the leading dot remains: "nope.x" becomes
    // ".nope.x". The "shared::" prefix is not kept. An empty result is ambiguous: it stands for
    // the root itself ("^^^") as well as for a path that leads nowhere ("^^^^").
    struct Case {
        CObject* from;
        const char* path;
        const char* expected;
    } cases[] = {
        {x, "", ""},
        {x, "plugin.nope.x", "plugin.nope.x"},
        {x, "nope.x", ".nope.x"},
        {x, "nope", ".nope"},
        {x, "plugin.modMain", "plugin.modMain"},
        {x, "plugin.modMain.nope", "plugin.modMain.nope"},
        {x, "shared::audio.modMain", "audio.modMain"},
        {x, "shared::nope", ".nope"},
        {x, "^", "plugin.modMain"},
        {x, ".", "plugin.modMain.x"},
        {x, "^.", "plugin.modMain"},
        {x, "^^^", ""},  // climbs to the root, whose full name is empty
        {x, "^^^^", ""},
        {x, "^^audio-env", "plugin.audio-env"},
        {x, "^nope.y", "plugin.modMain.nope.y"},
        {x, "/", ""},
        {x, "plugin.", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("'") + c.path + "'");
        EXPECT_EQ(str(c.from->expandPath(c.path)), c.expected);
    }
}

TEST_F(ObjectPaths, InsideTests)
{
    // Names are compared by whole parts: "plugins.x" begins with the letters of "plugin" but is
    // not inside it. The empty name stands for the root and contains "plugin". The two tests
    // differ only when both names are equal.
    struct Case {
        const char* fullName;
        const char* other;
        bool inside;
        bool sameOrInside;
    } cases[] = {
        {"plugin.modMain", "plugin", true, true},
        {"plugin", "plugin", false, true},
        {"plugins.x", "plugin", false, false},
        {"plugin.modMain.x", "plugin.modMain", true, true},
        {"plugin.modMain.x", "plugin.mod", false, false},
        {"plugin", "", true, true},
        {"plugin", "plugin.modMain", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fullName) + " in '" + c.other + "'");
        CObject* o = root->findObject(c.fullName);
        // Must be an ASSERT, since the next lines dereference the pointer.
        ASSERT_NE(o, nullptr);
        EXPECT_EQ(o->isInside(c.other), c.inside);
        EXPECT_EQ(o->isSameOrInside(c.other), c.sameOrInside);
    }
}

TEST_F(ObjectPaths, FindObjectByAttr)
{
    // The attributes hold paths as text; relative ones such as "^^audio-env" are resolved from x,
    // the object that owns the attribute.
    ASSERT_EQ(takeChain(x->setAttribute("env", "^^audio-env", true)), "");
    ASSERT_EQ(takeChain(x->setAttribute("window", "ui.main-window", true)), "");
    ASSERT_EQ(takeChain(x->setAttribute("missing", "plugin.nope.y", true)), "");
    ASSERT_EQ(takeChain(x->setAttribute("empty", "", true)), "");

    Collector* collector = nullptr;
    EXPECT_EQ(takeChain(x->findObjectByAttr(collector, "env", true)), "");
    EXPECT_EQ(collector, env);  // a derived class passes

    // A deliberately wrong, non-null value that is never dereferenced; it only makes visible that
    // the failing call resets the pointer.
    collector = reinterpret_cast<Collector*>(x);
    EXPECT_EQ(takeMessage(x->findObjectByAttr(collector, "window", true)),
              "Name attribute 'window' refers to object 'ui.main-window' ('ui.main-window') of incompatible type.");
    EXPECT_EQ(collector, nullptr);

    // Passing false excuses an absent or empty attribute only. A path that is present but leads
    // nowhere is still an error.
    EXPECT_EQ(takeMessage(x->findObjectByAttr(collector, "missing", false)),
              "Name attribute 'missing' refers to a non-existent object 'plugin.nope.y' ('plugin.nope.y')");
    EXPECT_EQ(takeMessage(x->findObjectByAttr(collector, "empty", true)),
              "Object name attribute 'empty' cannot be empty.");

    // Not required: absent or empty is success with no object, and the
    // missing attribute is still logged.
    log.clear();
    collector = reinterpret_cast<Collector*>(x);
    EXPECT_EQ(takeChain(x->findObjectByAttr(collector, "absent", false)), "");
    EXPECT_EQ(collector, nullptr);
    EXPECT_EQ(log.lines(), std::vector<std::string>{"attr not found: absent (string) // plugin.modMain.x"});
    EXPECT_EQ(takeChain(x->findObjectByAttr(collector, "empty", false)), "");
    EXPECT_EQ(takeMessage(x->findObjectByAttr(collector, "absent", true)),
              "Object name attribute 'absent' cannot be empty.");

    // The trace entry carries the asking object's full name.
    CErrorList* err = x->findObjectByAttr(collector, "window", true);
    ASSERT_NE(err, nullptr);
    ASSERT_EQ(err->getLineCount(), 2);
    const std::string entry = str(err->getLine(1));
    // Searches for the last " // " so that the text before the object name does not matter.
    EXPECT_EQ(entry.substr(entry.rfind(" // ")), " // plugin.modMain.x");
    delete err;
}

TEST_F(ObjectPaths, FindObjectChecked)
{
    DerivedCollector* derived = nullptr;
    EXPECT_EQ(takeChain(x->findObjectChecked(derived, "plugin.audio-env")), "");
    EXPECT_EQ(derived, env);

    Other* other = reinterpret_cast<Other*>(x);
    // The message quotes the path as given and then its expansion: from x, "^^audio-env" becomes
    // "plugin.audio-env".
    EXPECT_EQ(takeMessage(x->findObjectChecked(other, "^^audio-env")),
              "Incompatible type of object '^^audio-env' ('plugin.audio-env')");
    EXPECT_EQ(other, nullptr);

    CObject* any = nullptr;
    EXPECT_EQ(takeMessage(x->findObjectChecked(any, "plugin.nope.y")),
              "Unable to find object 'plugin.nope.y' ('plugin.nope.y')");
    EXPECT_EQ(takeChain(x->findObjectChecked(any, "ui.main-window")), "");  // CObject: no type test
    EXPECT_EQ(any, window);
    // The result may belong to the shared tree even though x lives in the other one.
    EXPECT_EQ(takeChain(x->findObjectChecked(any, "shared::project")), "");
    EXPECT_EQ(any, project);
}

}  // namespace
