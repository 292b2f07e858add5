#include "Audio/Graph/CAudioProcess.h"
#include "Audio/Graph/CAudioProcessContext.h"

#include "DefinitionTree.h"
#include "GraphFixture.h"

using namespace zem;
using namespace zemtest;
using namespace graphtest;

namespace {

class Composite : public GraphFixture {
protected:
    Composite() = default;
    void TearDown() override
    {
        delete process;
        process = nullptr;
        GraphFixture::TearDown();
    }

    CAudioProcessDef* define(const Attrs& attrs) { return tree.add<CAudioProcessDef>(tree.root, "audio:process-def", "c", attrs); }
    void child(CObject* def, const char* name, const char* tag = "test:leaf", const Attrs& extra = {})
    {
        Attrs attrs{{"name", name}};
        attrs.insert(attrs.end(), extra.begin(), extra.end());
        tree.finish(tree.add(def, tag, name, attrs));
    }
    void link(CObject* def, const char* src, const char* dst)
    {
        tree.add(def, "audio:process-link", "link", {{"src", src}, {"dst", dst}, {"state-id", "-1"}, {"bypass-state-id", ""}});
    }
    CAudioProcess* make(CAudioProcessDef* def)
    {
        context.engine = engine;
        EXPECT_EQ(tree.finish(def), "");
        EXPECT_EQ(tree.error, "");
        error = takeChain(def->instantiate(&process, &name, &context, 0.0, 0, 0, false, false, false));
        return dynamic_cast<CAudioProcess*>(process);
    }
    // "source:sourcePort>destinationPort" of each made request at a child.
    std::string requests(CAudioProcess* c, const char* childName)
    {
        const auto& list = childName ? c->getChild(childName)->links : c->getOutputLinks();
        std::string out;
        for (const CAudioProcessChildLink& r : list) {
            if (!out.empty())
                out += ",";
            out += (r.source ? str(r.source->name).substr(str(name).size() + 1) : std::string("in")) + ":" +
                   std::to_string(r.sourcePort) + ">" + std::to_string(r.destinationPort);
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
    EXPECT_EQ(requests(c, "N"), "A:0>0");
    EXPECT_EQ(requests(c, "B"), "A:0>0");
    EXPECT_EQ(c->getChild("N")->process, nullptr);
    EXPECT_EQ(sequence(c), "A,B");
}

TEST_F(Composite, OutOfOrderAndUnfedChildrenAreLeftOut)
{
    CAudioProcessDef* def = define({});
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
    EXPECT_EQ(requests(c, nullptr), "A:0>0x2");
    EXPECT_EQ(requests(c, "A"), "in:0>0");
    EXPECT_EQ(c->outputSources.getCount(), 1);
}

TEST_F(Composite, ALoopIsLoggedAndItsChildrenDoNotRun)
{
    CAudioProcessDef* def = define({});
    child(def, "A");
    child(def, "B");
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
    LeafProcess::failInit = true;
    LogCapture log;
    c->rebuildSequence();
    LeafProcess::resetCounts();
    EXPECT_EQ(c->getChild("A")->process, nullptr);
    EXPECT_EQ(sequence(c), "");
    EXPECT_FALSE(log.lines().empty());
}
