/*
 * Builds composite process definitions out of leaf children and links, instantiates them, and
 * checks the routing and run order that come out. A test adds children and links first, then
 * make() finishes the definition and creates the composite, and rebuildSequence() turns the links
 * into requests and creates the child processes. The results are compared as short text from
 * requests() and sequence(). Later tests write state values straight into storage, so a rebuild
 * has to follow before they show.
 */
#include "Audio/Graph/CAudioProcess.h"
#include "Audio/Graph/CAudioProcessContext.h"
#include "Audio/Graph/CAudioProcessState.h"
#include "Audio/Graph/CAudioProcessStateDef.h"
#include "Audio/Params/CAudioParamChange.h"

#include "DefinitionTree.h"
#include "GraphFixture.h"

using namespace zem;
using namespace zemtest;
using namespace graphtest;

namespace {

// Holds the tree, the context and the one composite under test. The process is deleted in
// TearDown, while the engine and the definitions it was made from still exist.
class Composite : public GraphFixture {
protected:
    Composite() = default;
    void TearDown() override
    {
        delete process;
        process = nullptr;
        GraphFixture::TearDown();
    }

    // The definition is left unfinished so that children and links can still be added; make()
    // finishes it.
    CAudioProcessDef* define(const Attrs& attrs) { return tree.add<CAudioProcessDef>(tree.root, "audio:process-def", "c", attrs); }
    void child(CObject* def, const char* name, const char* tag = "test:leaf", const Attrs& extra = {})
    {
        Attrs attrs{{"name", name}};
        attrs.insert(attrs.end(), extra.begin(), extra.end());
        // A child is finished here because its parent collects its children later, in make().
        tree.finish(tree.add(def, tag, name, attrs));
    }
    // Ends are given by name, with "*" for the composite's own input or output and "/1" for port
    // 1. The state-id -1 puts the link in the group that is on whatever the link state says.
    void link(CObject* def, const char* src, const char* dst)
    {
        tree.add(def, "audio:process-link", "link", {{"src", src}, {"dst", dst}, {"state-id", "-1"}, {"bypass-state-id", ""}});
    }
    CAudioProcess* make(CAudioProcessDef* def)
    {
        context.engine = engine;
        EXPECT_EQ(tree.finish(def), "");
        // The tree gathers errors from each add, so a bad attribute on a child or link shows up
        // here.
        EXPECT_EQ(tree.error, "");
        // A failed init leaves its text in error and process null, and the cast then returns null
        // too.
        error = takeChain(def->instantiate(&process, &name, &context, 0.0, 0, 0, false, false, false));
        return dynamic_cast<CAudioProcess*>(process);
    }
    // "source:sourcePort>destinationPort" of each made request at a child.
    std::string requests(CAudioProcess* c, const char* childName)
    {
        // A null childName selects the requests at the composite's output.
        const auto& list = childName ? c->getChild(childName)->links : c->getOutputLinks();
        std::string out;
        for (const CAudioProcessChildLink& r : list) {
            if (!out.empty())
                out += ",";
            // Cuts the composite's name and the dot after it, so "plugin.c.A" reads "A". A request
            // without a source comes from the composite's input and reads "in".
            out += (r.source ? str(r.source->name).substr(str(name).size() + 1) : std::string("in")) + ":" +
                   std::to_string(r.sourcePort) + ">" + std::to_string(r.destinationPort);
            // Links merged into one request show their number, as in "A:0>0x2".
            if (r.wanted != 1)
                out += "x" + std::to_string(r.wanted);
        }
        return out;
    }
    std::string sequence(CAudioProcess* c)
    {
        std::string out;
        for (CAudioProcessBase* p : c->getRunSequence())
            out += (out.empty() ? "" : ",") + str(*p->fullName).substr(str(name).size() + 1);
        return out;
    }

    DefinitionTree tree;
    CAudioProcessContext context;
    CString name{"plugin.c"};
    CAudioProcessBase* process = nullptr;
    std::string error;
};

}  // namespace

TEST_F(Composite, AutoLinksChainTheChildrenAtTheFirstRebuild)
{
    CAudioProcessDef* def = define({});
    child(def, "A");
    child(def, "B");
    child(def, "C");
    CAudioProcess* c = make(def);
    ASSERT_NE(c, nullptr);
    EXPECT_FALSE(c->isLeaf);
    EXPECT_EQ(c->getChild("A")->process, nullptr);  // nothing before the first rebuild
    EXPECT_TRUE(c->isSequenceDirty());
    c->rebuildSequence();
    EXPECT_EQ(requests(c, "A"), "in:0>0");
    EXPECT_EQ(requests(c, "B"), "A:0>0");
    EXPECT_EQ(requests(c, "C"), "B:0>0");
    EXPECT_EQ(requests(c, nullptr), "C:0>0");
    EXPECT_EQ(sequence(c), "A,B,C");
    CAudioProcessBase* a = c->getChild("A")->process;
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->linkCount, 1);
    EXPECT_EQ(c->outputSources.getCount(), 1);
    // Nothing changed: nothing is made or unmade.
    c->rebuildSequence();
    EXPECT_EQ(c->getChild("A")->process, a);
    // A second rebuild that counted the same request again would give 2 here.
    EXPECT_EQ(a->linkCount, 1);
    EXPECT_EQ(sequence(c), "A,B,C");
}

TEST_F(Composite, NodesPassTheirSourcesOnAndNeverRun)
{
    CAudioProcessDef* def = define({});
    child(def, "A");
    child(def, "N", "audio:modNode");
    child(def, "B");
    CAudioProcess* c = make(def);
    ASSERT_NE(c, nullptr);
    c->rebuildSequence();
    // The request at B names A as its source, not N, so the node drops out of the signal path and
    // needs no process.
    EXPECT_EQ(requests(c, "N"), "A:0>0");
    EXPECT_EQ(requests(c, "B"), "A:0>0");
    EXPECT_EQ(c->getChild("N")->process, nullptr);
    EXPECT_EQ(sequence(c), "A,B");
}

TEST_F(Composite, OutOfOrderAndUnfedChildrenAreLeftOut)
{
    CAudioProcessDef* def = define({});
    // Children marked out of order are passed over by the automatic chain, so A is both its first
    // and last link and feeds the output. B gets no process because nothing feeds its port 0.
    child(def, "A");
    child(def, "B", "test:leaf", {{"is-outoforder", "true"}});
    child(def, "D", "test:leaf", {{"is-outoforder", "true"}});
    link(def, "A", "B/1");  // B is fed only at port 1
    link(def, "*", "D");    // D is fed from the input
    link(def, "D", "*");
    CAudioProcess* c = make(def);
    ASSERT_NE(c, nullptr);
    c->rebuildSequence();
    EXPECT_EQ(c->getChild("B")->process, nullptr);
    EXPECT_EQ(requests(c, "B"), "");
    EXPECT_NE(c->getChild("D")->process, nullptr);
    EXPECT_EQ(requests(c, nullptr), "A:0>0,D:0>0");
}

TEST_F(Composite, RepeatedLinksCountAndInputToOutputIsIgnored)
{
    CAudioProcessDef* def = define({{"is-auto-links", "false"}});
    child(def, "A");
    link(def, "*", "A");
    link(def, "A", "*");
    link(def, "A", "*");
    link(def, "*", "*");
    link(def, "ghost", "A/1");
    CAudioProcess* c = make(def);
    ASSERT_NE(c, nullptr);
    c->rebuildSequence();
    // The two equal links become one request wanted twice, with a single output source. The link
    // from "ghost" names no child and leaves no trace at A.
    EXPECT_EQ(requests(c, nullptr), "A:0>0x2");
    EXPECT_EQ(requests(c, "A"), "in:0>0");
    EXPECT_EQ(c->outputSources.getCount(), 1);
}

TEST_F(Composite, ALoopIsLoggedAndItsChildrenDoNotRun)
{
    CAudioProcessDef* def = define({});
    child(def, "A");
    child(def, "B");
    // The automatic chain already runs from A to B, so this link closes the loop.
    link(def, "B", "A/1");
    CAudioProcess* c = make(def);
    ASSERT_NE(c, nullptr);
    LogCapture log;
    c->rebuildSequence();
    EXPECT_EQ(log.count("process seq err"), 1);
    EXPECT_EQ(sequence(c), "");
}

TEST_F(Composite, DuplicateNamesAndWrongDefinitionsFail)
{
    CAudioProcessDef* def = define({});
    child(def, "A");
    child(def, "A");
    make(def);
    EXPECT_NE(error.find("Duplicate audio process name 'A'."), std::string::npos) << error;
    EXPECT_EQ(process, nullptr);
    auto* leaf = tree.add<LeafDef>(tree.root, "test:leaf", "leaf", {});
    CAudioProcess direct;
    // A leaf definition shares the base class but is not a composite definition, so init() must
    // refuse it.
    direct.def = leaf;
    EXPECT_NE(takeChain(direct.init()).find("Audio process def of invalid class supplied."), std::string::npos);
}

TEST_F(Composite, AChildWhoseInitFailsIsLoggedAndLeftOut)
{
    CAudioProcessDef* def = define({});
    child(def, "A");
    child(def, "B");
    CAudioProcess* c = make(def);
    ASSERT_NE(c, nullptr);
    LeafProcess::resetCounts();
    // The flag is static and shared by all leaves, so it is set after the reset and cleared again
    // right after the rebuild; left on, it would break later tests. make() has already succeeded
    // because children are not created until the rebuild.
    LeafProcess::failInit = true;
    LogCapture log;
    c->rebuildSequence();
    LeafProcess::resetCounts();
    EXPECT_EQ(c->getChild("A")->process, nullptr);
    EXPECT_EQ(sequence(c), "");
    EXPECT_FALSE(log.lines().empty());
}

namespace {

// Sets the value every group and element of a state's copy reads.
void setStateValue(CAudioParamStorage& storage, double value)
{
    CAudioParamLayout layout;
    layout.esize = 1;
    // The storage needs its layout before it takes a change; later calls find it in place and skip
    // the reset.
    if (storage.layout.esize != 1)
        storage.reset(layout);
    CAudioParamChange c;
    c.group = 0;
    c.count = 1;
    c.setLayout(layout);
    c.values = &value;
    storage.applyChange(c);
}

}  // namespace

TEST_F(Composite, AnEngagedBypassStateLeavesOutItsChildrenAndLinks)
{
    registerTestClass("test:bypass-state", objectFactory<CAudioProcessBypassStateDef>, CObject::initClassInfo);
    CAudioProcessDef* def = define({{"is-auto-links", "0"}});
    child(def, "A");
    child(def, "B", "test:leaf", {{"bypass-state-id", "1"}});
    link(def, "*", "A");
    link(def, "A", "B");
    link(def, "B", "*");
    tree.add(def, "audio:process-link", "link", {{"src", "A"}, {"dst", "*"}, {"state-id", "-1"}, {"bypass-state-id", "2"}});
    // Both states read group 0, which is the group setStateValue() writes.
    tree.add(def, "test:bypass-state", "s1", {{"id", "1"}, {"param", "p"}, {"value", "1"}, {"is-group0", "1"}});
    tree.add(def, "test:bypass-state", "s2", {{"id", "2"}, {"param", "q"}, {"value", "1"}, {"is-group0", "1"}});
    CAudioProcess* c = make(def);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->getBypassStates().getCount(), 2);
    c->rebuildSequence();
    // Neither state holds a value yet, so both read 0.0 against 1 and are not engaged.
    EXPECT_EQ(requests(c, nullptr), "B:0>0,A:0>0");
    EXPECT_EQ(sequence(c), "A,B");
    setStateValue(c->getBypassStates()[0]->first.storage, 1.0);  // B bypassed
    EXPECT_EQ(c->findActiveChild("B"), nullptr);
    // A bypassed child is still found by name; it only stops counting as active.
    EXPECT_NE(c->getChild("B"), nullptr);
    c->rebuildSequence();
    EXPECT_EQ(requests(c, nullptr), "A:0>0");
    EXPECT_EQ(sequence(c), "A");
    setStateValue(c->getBypassStates()[1]->first.storage, 1.0);  // the direct link too
    c->rebuildSequence();
    EXPECT_EQ(requests(c, nullptr), "");
    setStateValue(c->getBypassStates()[0]->first.storage, 0.0);
    c->rebuildSequence();
    // State 2 is still engaged, so B's path returns but the direct link from A stays out.
    EXPECT_EQ(requests(c, nullptr), "B:0>0");
    EXPECT_EQ(sequence(c), "A,B");
}

TEST_F(Composite, LinkStatesSelectTheirGroupsOfLinks)
{
    registerTestClass("test:link-state", objectFactory<CAudioProcessLinkStateDef>, CObject::initClassInfo);
    CAudioProcessDef* def = define({{"is-auto-links", "0"}});
    child(def, "A");
    child(def, "B");
    link(def, "*", "A");
    tree.add(def, "audio:process-link", "link", {{"src", "A"}, {"dst", "*"}, {"state-id", "3"}});
    tree.add(def, "audio:process-link", "link", {{"src", "A"}, {"dst", "B"}, {"state-id", "4"}});
    tree.add(def, "audio:process-link", "link", {{"src", "B"}, {"dst", "*"}, {"state-id", "4"}});
    tree.add(def, "test:link-state", "sel", {{"param", "plugin.sel"}});
    CAudioProcess* c = make(def);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->getLinkStates().getCount(), 1);
    CAudioProcessLinkState* state = c->getLinkStates()[0];
    EXPECT_EQ(state->state, CAudioProcessLinkState::kNoState);
    c->rebuildSequence();
    EXPECT_EQ(requests(c, nullptr), "");  // only the always-on group
    // The value is rounded to pick the group: 3.6 becomes 4, which turns on both links of that
    // group and routes A through B. At -1 neither group 3 nor group 4 is on, so nothing reaches
    // the output.
    const struct {
        double value;
        const char* output;
        const char* sequence;
    } steps[] = {{3.0, "A:0>0", "A"}, {3.6, "B:0>0", "A,B"}, {-1.0, "", "A"}};  // A stays fed by the always-on link
    for (const auto& s : steps) {
        SCOPED_TRACE(s.value);
        CAudioParamLayout layout;
        layout.esize = 1;
        if (state->slot.storage.layout.esize != 1)
            state->slot.storage.reset(layout);
        CAudioParamChange change;
        change.group = 0;
        change.count = 1;
        change.setLayout(layout);
        change.values = &s.value;
        // Each step lands on a different number from the one before, so update() must report a
        // move every time.
        EXPECT_TRUE(state->update(change));
        c->rebuildSequence();
        EXPECT_EQ(requests(c, nullptr), s.output);
        EXPECT_EQ(sequence(c), s.sequence);
    }
}
