#pragma once
// Layout trees for the tests: view areas with update handlers that record
// what the layout pass reports, built and destroyed in tree order.

#include "UI/Layout/CViewArea.h"

#include "Core/CErrorList.h"
#include "Core/CObject.h"

#include "ChainText.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace layouttest {

struct Report {
    zem::LayoutRect total;
    zem::LayoutRect clip;
};

// Records every report and compact-size request; can fail either, and can
// run a reaction (a view changing its size in reply).
class FakeHandler : public zem::CViewAreaUpdateHandler {
public:
    zem::CErrorList* handleViewAreaUpdate(const zem::LayoutRect& total, const zem::LayoutRect& clip) override
    {
        reports.push_back({total, clip});
        if (onReport)
            onReport();
        if (failReport)
            return ZEM_ERROR(nullptr, "test", "@zemstr_Test_report_Fail Report refused.");
        return zem::CViewAreaUpdateHandler::handleViewAreaUpdate(total, clip);
    }
    zem::CErrorList* updateCompactSize() override
    {
        ++compactCalls;
        if (onCompact)
            onCompact();
        if (failCompact)
            return ZEM_ERROR(nullptr, "test", "@zemstr_Test_compact_Fail Compact size refused.");
        return nullptr;
    }

    std::vector<Report> reports;
    int compactCalls = 0;
    bool failReport = false;
    bool failCompact = false;
    std::function<void()> onReport;
    std::function<void()> onCompact;
};

struct Node {
    FakeHandler handler;
    zem::CViewArea* area = nullptr;
};

// Areas of one window; destroyed last created first, so children go before
// their parents.
class Tree {
public:
    // The root area, w by h at (0, 0).
    explicit Tree(double w = 200, double h = 100, bool scrollable = false)
    {
        root = &add(nullptr, scrollable);
        root->area->setWidthValue(w);
        root->area->setHeightValue(h);
    }
    ~Tree()
    {
        while (!nodes.empty()) {
            delete nodes.back()->area;
            nodes.pop_back();
        }
    }
    Node& add(Node* parent, bool scrollable = false)
    {
        nodes.push_back(std::make_unique<Node>());
        Node& n = *nodes.back();
        n.area = new zem::CViewArea(&n.handler, parent ? parent->area : nullptr, scrollable);
        return n;
    }
    // A child of parent with a placement and a fixed size.
    Node& child(Node& parent, int placement, double w, double h, bool scrollable = false)
    {
        Node& n = add(&parent, scrollable);
        n.area->setPlacement(placement);
        n.area->setWidthValue(w);
        n.area->setHeightValue(h);
        return n;
    }
    // Destroys one area early (it must have no children left).
    void destroy(Node& n)
    {
        delete n.area;
        n.area = nullptr;
        for (size_t i = 0; i < nodes.size(); ++i)
            if (nodes[i].get() == &n)
                nodes.erase(nodes.begin() + long(i));
    }
    // Runs the pass; the error text, "" on success.
    std::string pass() { return zemtest::takeChain(root->area->updateLayout()); }
    zem::CLayoutNetwork& network() { return *root->area->getNetwork(); }

    Node* root = nullptr;

private:
    std::vector<std::unique_ptr<Node>> nodes;
};

inline float cell(const Node& n, zem::LayoutCell c)
{
    return n.area->getCellValue(c);
}

// Restores the interface scale when it goes.
class ScaleScope {
public:
    explicit ScaleScope(double scale) : saved(zem::uiScale) { zem::uiScale = scale; }
    ~ScaleScope() { zem::uiScale = saved; }

private:
    double saved;
};

}  // namespace layouttest
