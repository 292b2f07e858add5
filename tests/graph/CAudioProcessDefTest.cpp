/*
 * Checks how process links and process definitions are parsed from attributes, and how a parsed
 * definition then creates processes in slots the caller holds. Nodes are added to a
 * DefinitionTree, where parse messages collect in tree.error, while finish completes a definition
 * and returns its error text. A definition has to finish with empty text before instantiate is
 * called on it. The instantiation tests turn the returned error chain into a string with
 * takeChain, where an empty string means success, and watch lifetimes through static counters on
 * LeafProcess.
 */
#include "Audio/Graph/CAudioProcessContext.h"
#include "Audio/Graph/CAudioProcessDef.h"
#include "Audio/Graph/CAudioProcessLinkDef.h"
#include "Audio/Graph/CAudioProcessStack.h"
#include "Audio/Params/CAudioParamDef.h"

#include "DefinitionTree.h"
#include "GraphFixture.h"

using namespace zem;
using namespace zemtest;
using namespace graphtest;

TEST(LinkDefinition, ParsesEndsStatesAndBypassIds)
{
    DefinitionTree tree;
    // Numbers follow their prefix: "0x10" gives port 16, "010" is octal and gives 8, and "$1F"
    // gives state 31. A state that is no number, such as "abc", quietly becomes -1, while "-2" is
    // an error. In rows with an error, the expected names and ports are not compared.
    const struct {
        const char* src;
        const char* dst;
        const char* state;
        const char* error;  // first line of the message, "" for none
        const char* srcName;
        int srcPort;
        const char* dstName;
        int dstPort;
        int stateId;
    } cases[] = {
        {"modMainPre", "modBypass/1", "-1", "", "modMainPre", 0, "modBypass", 1, -1},
        {"a", "proc/0x10", "0x7", "", "a", 0, "proc", 16, 7},
        {"a/2", "proc/010", "abc", "", "a", 2, "proc", 8, -1},
        {"a", "proc/#", "", "Invalid port in the 'dst' attribute value 'proc/#' specified.", "a", 0, "", 0, -1},
        {"a", "proc/", "", "Invalid port in the 'dst' attribute value 'proc/' specified.", "a", 0, "", 0, -1},
        {"/2", "b", "", "Invalid process in the 'src' attribute value '/2' specified.", "", 2, "", 0, -1},
        {"a/b/c", "b", "", "Invalid port in the 'src' attribute value 'a/b/c' specified.", "", 0, "", 0, -1},
        {"a", "/1", "", "Invalid process in the 'dst' attribute value '/1' specified.", "a", 0, "", 1, -1},
        {"a", "b", "-2", "Invalid state identifier '-2' specified.", "a", 0, "b", 0, -1},
        {"", "", "", "No 'src' attribute defined.", "", 0, "", 0, -1},
        {"a", "", "", "No 'dst' attribute defined.", "", 0, "", 0, -1},
        {"*", "*", "$1F", "", "*", 0, "*", 0, 31},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.src) + " -> " + c.dst);
        Attrs attrs{{"state-id", c.state}, {"bypass-state-id", ""}};
        // An empty string in the table means that the attribute is left out altogether, which is
        // what leads to the "No 'src' attribute defined." message.
        if (*c.src)
            attrs.push_back({"src", c.src});
        if (*c.dst)
            attrs.push_back({"dst", c.dst});
        // All rows share one tree, so a message left by an earlier row would otherwise be taken
        // for this row's result.
        tree.error.clear();
        LogCapture log;
        auto* link = tree.add<CAudioProcessLinkDef>(tree.root, "audio:process-link", "link", attrs);
        // A link object is expected even for rows that fail to parse; the failure shows only in
        // tree.error.
        ASSERT_NE(link, nullptr);
        // Without a newline, find returns npos and substr keeps the whole text.
        const std::string first = tree.error.substr(0, tree.error.find('\n'));
        EXPECT_NE(first.find(c.error), std::string::npos) << first;
        // Searching for "" succeeds in any text, so the check above proves nothing for rows
        // without an error; this one makes sure that their message really is empty.
        EXPECT_EQ(first.empty(), *c.error == 0) << first;
        if (*c.error == 0) {
            EXPECT_EQ(str(link->srcProcess), c.srcName);
            EXPECT_EQ(link->srcPort, c.srcPort);
            EXPECT_EQ(str(link->dstProcess), c.dstName);
            EXPECT_EQ(link->dstPort, c.dstPort);
            EXPECT_EQ(link->stateId, c.stateId);
        }
    }
    // The id list tolerates repeated spaces and drops entries that are not valid ids: from "3  5 x
    // -1 0" the "x" and the -1 disappear, leaving 3, 5 and 0 in their written order.
    auto* link = tree.add<CAudioProcessLinkDef>(tree.root, "audio:process-link", "ids",
                                                {{"src", "a"}, {"dst", "b"}, {"state-id", "-1"},
                                                 {"bypass-state-id", "3  5 x -1 0"}});
    ASSERT_NE(link, nullptr);
    ASSERT_EQ(link->bypassStateIds.getCount(), 3);
    EXPECT_EQ(link->bypassStateIds[0], 3);
    EXPECT_EQ(link->bypassStateIds[1], 5);
    EXPECT_EQ(link->bypassStateIds[2], 0);
}

TEST(ProcessDefinition, ResolvesRelativeNames)
{
    // Each "^" takes one trailing part off the base, so "^io-params..." against
    // "plugin.modMain.modBypass" continues from "plugin.modMain". A leading "/" ignores the base.
    // Surplus carets just leave an empty base, and joining to an empty base still writes the dot,
    // hence ".x"; a path that already starts with a dot does not get a second one.
    const struct {
        const char* path;
        const char* base;
        const char* full;
    } cases[] = {
        {"enable", "plugin.modMain.modBypass", "plugin.modMain.modBypass.enable"},
        {"^io-params.channel-group-solo", "plugin.modMain.modBypass", "plugin.modMain.io-params.channel-group-solo"},
        {"^^", "plugin.modMain.modBypass", "plugin"},
        {"/audio.x", "plugin.modMain.modBypass", "audio.x"},
        {"/", "plugin", ""},
        {"", "plugin.modMain.modBypass", "plugin.modMain.modBypass"},
        {"^^^x", "a.b", ".x"},
        {"x", "", ".x"},
        {".x", "a", "a.x"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(str(CAudioProcessDefBase::resolveName(c.path, c.base)), c.full) << c.path << " @ " << c.base;
}

TEST(ProcessDefinition, ReadsItsAttributesWithDefaults)
{
    DefinitionTree tree;
    LogCapture log;
    // "maybe" is not a boolean, so is-auto-links has to fall back to its default of true without
    // raising an error.
    auto* def = tree.add<CAudioProcessDef>(tree.root, "audio:process-def", "p", {{"is-auto-links", "maybe"}});
    ASSERT_NE(def, nullptr);
    EXPECT_EQ(tree.finish(def), "");
    EXPECT_TRUE(def->useTimeShift);
    EXPECT_TRUE(def->isAutoLinks);
    EXPECT_EQ(def->bypassStateId, -1);
    EXPECT_FALSE(def->isStacked);
    // A missing attribute is only logged, with its type and the node's name; finish above still
    // returned no error.
    EXPECT_GT(log.count("attr not found: use-time-shift (bool) // p"), 0);
    tree.error.clear();
    tree.add(tree.root, "audio:process-def", "q", {{"stack-index-shift", "-1"}});
    EXPECT_NE(tree.error.find("Invalid stack index shift value '-1' specified."), std::string::npos) << tree.error;
}

TEST(ProcessDefinition, CollectsParametersAllocationsAndRemaps)
{
    DefinitionTree tree;
    auto* def = tree.add<CAudioProcessDef>(tree.root, "audio:process-def", "x", {});
    // The named group adds its name to the path of the parameter inside it, giving
    // ".meters.level". The definition's own name "x" is not part of that path.
    CObject* group = tree.add(def, "core:object", "meters", {{"name", "meters"}});
    tree.add(group, "audio:param", "level", {{"name", "level"}, {"is-global", "true"}});
    tree.add(def, "audio:param", "gain", {{"name", "gain"}});
    auto* alloc = tree.add<CAudioParamAllocDef>(def, "audio:param-alloc", "a", {{"param-name", "gain"}, {"index", "0"}});
    tree.add(def, "audio:param-remap", "r", {{"orig", "gain"}, {"new", "^g"}});
    // The link with the highest state id is added first, so keeping plain child order would fail
    // the order checks below.
    tree.add(def, "audio:process-link", "l2", {{"src", "a"}, {"dst", "b"}, {"state-id", "2"}});
    tree.add(def, "audio:process-link", "l1", {{"src", "a"}, {"dst", "c"}, {"state-id", "-1"}});
    tree.add(def, "audio:process-link", "l3", {{"src", "b"}, {"dst", "c"}, {"state-id", "-1"}});
    EXPECT_EQ(tree.finish(def), "");
    ASSERT_EQ(def->params.getCount(), 2);
    EXPECT_EQ(str(def->params[0]->name), ".meters.level");
    EXPECT_EQ(str(def->params[1]->name), ".gain");
    ASSERT_NE(alloc, nullptr);
    // Child 0 is the group, so child 1 is the "gain" parameter that the allocation refers to
    // through param-name.
    EXPECT_EQ(alloc->paramDef, dynamic_cast<CAudioParamDef*>(def->getChild(1)));
    EXPECT_TRUE(def->allocs.find(0));
    EXPECT_EQ(def->remaps.getCount(), 1);
    // Links in ascending state id, child order within one id.
    ASSERT_EQ(def->links.getCount(), 3);
    EXPECT_EQ(str(def->links[0]->dstProcess), "c");  // l1
    EXPECT_EQ(str(def->links[1]->srcProcess), "b");  // l3
    EXPECT_EQ(def->links[2]->stateId, 2);  // l2
}

using ProcessInstantiation = GraphFixture;

TEST_F(ProcessInstantiation, RegistersOncePerContextAndReplacesTheSlotFirst)
{
    DefinitionTree tree;
    auto* def = tree.add<LeafDef>(tree.root, "test:leaf", "leaf", {{"stack-index-shift", "2"}});
    ASSERT_EQ(tree.finish(def), "");
    // The counters are static and outlive any one test, so the exact counts below need a fresh
    // start.
    LeafProcess::resetCounts();
    CAudioProcessContext first, second;
    first.engine = second.engine = engine;
    const CString name("plugin.leaf");
    CAudioProcessBase* slot = nullptr;
    ASSERT_EQ(takeChain(def->instantiate(&slot, &name, &first, 1.5, 3, 4, false, true, false)), "");
    ASSERT_NE(slot, nullptr);
    // The element index 4 passed in is raised by the definition's stack-index-shift of 2.
    EXPECT_EQ(slot->elementIndex, 6);
    EXPECT_EQ(slot->groupIndex, 3);
    EXPECT_EQ(slot->time, 1.5);
    // Addresses are compared here, not text: the process keeps a pointer to the caller's string,
    // which must therefore outlive its use by the process.
    EXPECT_EQ(slot->fullName, &name);
    EXPECT_EQ(slot->samplePeriod, 1.0 / 44100.0);
    EXPECT_NE(slot->mainPort, nullptr);
    EXPECT_EQ(LeafProcess::registrations, 1);
    // Into the occupied slot: the old process goes before the new one's init.
    ASSERT_EQ(takeChain(def->instantiate(&slot, &name, &first, 0.0, 0, 0, false, false, false)), "");
    EXPECT_EQ(LeafProcess::registrations, 1);
    EXPECT_EQ(LeafProcess::deletionsAtLastInit, 1);
    CAudioProcessBase* other = nullptr;
    ASSERT_EQ(takeChain(def->instantiate(&other, &name, &second, 0.0, 0, 0, false, false, false)), "");
    // Registration is counted per context: the second process in the first context added nothing,
    // while the first one in another context does.
    EXPECT_EQ(LeafProcess::registrations, 2);
    delete other;
    // A process whose init fails is deleted and not kept in the slot.
    LeafProcess::failInit = true;
    const std::string err = takeChain(def->instantiate(&slot, &name, &first, 0.0, 0, 0, false, false, false));
    EXPECT_NE(err.find("leaf refused"), std::string::npos);
    // The previous occupant is gone as well, so a failed replacement leaves the slot empty rather
    // than restoring the old process.
    EXPECT_EQ(slot, nullptr);
    // Both earlier occupants of the slot, the process in the other context and the refused one
    // have all been deleted by now, so nothing is left for the test to free.
    EXPECT_EQ(LeafProcess::deletions, LeafProcess::inits);
    LeafProcess::resetCounts();
}

TEST_F(ProcessInstantiation, AStackedDefinitionMakesAStackUnlessAsElement)
{
    DefinitionTree tree;
    auto* def = tree.add<LeafDef>(tree.root, "test:leaf", "leaf", {{"is-stacked", "true"}});
    ASSERT_EQ(tree.finish(def), "");
    CAudioProcessContext context;
    context.engine = engine;
    const CString name("plugin.leaf");
    CAudioProcessBase* stack = nullptr;
    ASSERT_EQ(takeChain(def->instantiate(&stack, &name, &context, 0.0, 0, 0, false, false, false)), "");
    EXPECT_NE(dynamic_cast<CAudioProcessStack*>(stack), nullptr);
    EXPECT_FALSE(stack->isLeaf);
    CAudioProcessBase* member = nullptr;
    // The same definition, called with the first two flags set, yields the leaf process itself
    // instead of wrapping it in a stack, and marks it as a stack member.
    ASSERT_EQ(takeChain(def->instantiate(&member, &name, &context, 0.0, 0, 0, true, true, false)), "");
    EXPECT_NE(dynamic_cast<LeafProcess*>(member), nullptr);
    EXPECT_TRUE(member->isStackMember);
    // The member was created in its own slot and not through the stack, so the test deletes both.
    delete stack;
    delete member;
}
