#pragma once
// Definition objects made in a test: a private root under the product's
// shared tree (so the graph's classes are registered), children created with
// attributes and initialised as the loader does, parents collected after
// their children. Also a leaf process and its definition ("test:leaf") that
// count their registrations and record their init.

#include "Audio/Graph/CAudioProcessBase.h"
#include "Audio/Graph/CAudioProcessDef.h"
#include "Core/CAttrValue.h"

#include "ObjectTestSupport.h"
#include "ProductGraph.h"

#include <deque>
#include <string>
#include <utility>
#include <vector>

namespace graphtest {

using Attrs = std::vector<std::pair<const char*, const char*>>;

struct LeafProcess : zem::CAudioProcessBase {
    static inline int registrations = 0;
    static inline int inits = 0;
    static inline int deletions = 0;
    static inline bool failInit = false;
    static inline int deletionsAtLastInit = -1;
    ~LeafProcess() override { ++deletions; }
    void registerOps() override { ++registrations; }
    [[nodiscard]] zem::CErrorList* init() override
    {
        ++inits;
        deletionsAtLastInit = deletions;
        if (failInit)
            return ZEM_ERROR(nullptr, "leaf", "@zemstr_Test_init_Fail leaf refused");
        return nullptr;
    }
    static void resetCounts()
    {
        registrations = inits = deletions = 0;
        failInit = false;
        deletionsAtLastInit = -1;
    }
};

class LeafDef : public zem::CAudioProcessDefBase {
public:
    zem::CAudioProcessBase* createProcess() override { return new LeafProcess; }
};

class DefinitionTree {
public:
    DefinitionTree()
    {
        productSharedRoot();
        zemtest::registerTestClass("test:leaf", zem::objectFactory<LeafDef>, zem::CObject::initClassInfo);
        root = zemtest::newRoot();
        EXPECT_EQ(zemtest::takeChain(root->init()), "");
        EXPECT_EQ(zemtest::takeChain(root->initAttributes()), "");
        EXPECT_EQ(zemtest::takeChain(root->initChilds()), "");
    }
    ~DefinitionTree() { root->release(); }
    DefinitionTree(const DefinitionTree&) = delete;
    DefinitionTree& operator=(const DefinitionTree&) = delete;

    // A child made and initialised (init, initAttributes); errors go to
    // `error`. Its children come next; then finish() collects them.
    zem::CObject* add(zem::CObject* parent, const char* tag, const char* name, const Attrs& attrs)
    {
        zem::CAttrMap& creation = creations.emplace_back();
        for (const auto& a : attrs)
            creation.findOrInsert(a.first).setCString(a.second);
        zem::CObject* child = nullptr;
        error += zemtest::takeChain(parent->addChild(child, tag, name, false));
        if (!child)
            return nullptr;
        error += zemtest::takeChain(child->setAttributes(creation, false));
        error += zemtest::takeChain(child->init());
        error += zemtest::takeChain(child->initAttributes());
        return child;
    }
    template <class T>
    T* add(zem::CObject* parent, const char* tag, const char* name, const Attrs& attrs)
    {
        return dynamic_cast<T*>(add(parent, tag, name, attrs));
    }
    // initChilds of the object (its children were finished before).
    std::string finish(zem::CObject* object) { return zemtest::takeChain(object->initChilds()); }

    zem::CObject* root = nullptr;
    std::string error;

private:
    std::deque<zem::CAttrMap> creations;
};

}  // namespace graphtest
