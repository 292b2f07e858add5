#pragma once
// Views for the placement tests: a minimal view class on the placement base
// that records its reports, its layout runs and its "mouse-exit" calls, and
// a fixture that builds view trees the way definitions build them (attributes
// first, then init and the handlers in their order).

#include "Core/CClassInfo.h"
#include "Core/CObject.h"
#include "UI/View/CViewBasePlacement.h"

#include "ObjectTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace zemtest {

// "test:view": the placement base with recorders.
class TestView : public zem::CViewBasePlacement {
public:
    zem::CErrorList* handleViewAreaUpdate(const zem::LayoutRect& total, const zem::LayoutRect& clip) override
    {
        ++reports;
        lastTotal = total;
        lastClip = clip;
        return zem::CViewBasePlacement::handleViewAreaUpdate(total, clip);
    }
    zem::CErrorList* updateLayout() override
    {
        ++layoutRuns;
        return zem::CViewBasePlacement::updateLayout();
    }
    // Refuses while "fail-mouse-exit" reads true.
    zem::CErrorList* onMouseExit()
    {
        ++mouseExits;
        if (findAttribute("fail-mouse-exit") && getBoolAttr("fail-mouse-exit", false))
            return ZEM_ERROR(nullptr, getFullName(), "@zemstr_Test_mouseExit mouse-exit refused");
        return nullptr;
    }
    static void registerScheme(zem::CClassInfo* info)
    {
        zem::CViewBasePlacement::registerScheme(info);
        info->addMethodHandlerNoParams("mouse-exit", zem::methodHandlerNoParams<TestView, &TestView::onMouseExit>);
    }

    int reports = 0;
    int layoutRuns = 0;
    int mouseExits = 0;
    zem::LayoutRect lastTotal;
    zem::LayoutRect lastClip;
};

inline void registerTestView()
{
    registerTestClass("test:view", zem::objectFactory<TestView>, TestView::registerScheme);
}

// Sets the interface scale for one scope.
class UIScaleScope {
public:
    explicit UIScaleScope(double scale) : previous(zem::uiScale) { zem::uiScale = scale; }
    ~UIScaleScope() { zem::uiScale = previous; }

private:
    double previous;
};

// "x y width height" with the trailing zeros dropped.
inline std::string rectText(const zem::LayoutRect& r)
{
    auto n = [](double d) {
        std::string s = std::to_string(d);
        s.erase(s.find_last_not_of('0') + 1);
        if (!s.empty() && s.back() == '.')
            s.pop_back();
        return s == "-0" ? "0" : s;
    };
    return n(r.x) + " " + n(r.y) + " " + n(r.width) + " " + n(r.height);
}

// The last reported total or clip rectangle of a view.
inline std::string rectOf(const TestView* v, bool clip)
{
    if (!v)
        return "no view";
    return rectText(clip ? v->lastClip : v->lastTotal);
}

using Attrs = std::vector<std::pair<std::string, std::string>>;

// Views are made under a plain holder object below a shared root, so that
// the trees are writable.
class PlacementTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        registerTestView();
        holder = addInitialised(shared.root, "core:object", "holder");
    }

    // A child of `parent` with the attributes set before its init, as a
    // definition gives them; the phases run as the loader runs them.
    // The error of the first failing phase, "" when all succeed.
    std::string make(TestView*& view, zem::CObject* parent, const char* name, const Attrs& attrs,
                     const char* tag = "test:view")
    {
        view = nullptr;
        zem::CObject* child = nullptr;
        std::string err = takeChain(parent->addChild(child, tag, name, false));
        if (!err.empty())
            return err;
        view = dynamic_cast<TestView*>(child);
        for (const auto& a : attrs)
            err += takeChain(child->setAttribute(a.first.c_str(), a.second.c_str(), false));
        if (!err.empty())
            return err;
        err = takeMessage(child->init());
        if (!err.empty())
            return err;
        err = takeMessage(child->initAttributes());
        if (!err.empty())
            return err;
        return takeMessage(child->initChilds());
    }

    TestView* view(zem::CObject* parent, const char* name, const Attrs& attrs)
    {
        TestView* v = nullptr;
        EXPECT_EQ(make(v, parent, name, attrs), "") << name;
        return v;
    }

    // A root view of its own window, 200 by 100 unless the attributes say.
    TestView* rootView(const Attrs& attrs = {})
    {
        Attrs all = {{"is-root-view", "true"}, {"width", "200"}, {"height", "100"}};
        all.insert(all.end(), attrs.begin(), attrs.end());
        return view(holder, "window", all);
    }

    // Sets an attribute now and returns the handler's message ("" for none).
    static std::string set(zem::CObject* object, const char* name, const char* text)
    {
        return takeMessage(object->setAttribute(name, text, true));
    }

    static float cell(const TestView* v, zem::LayoutCell c) { return v->getArea()->getCellValue(c); }

    static bool queued(const zem::CViewAreaList* list, const TestView* v)
    {
        return list && list->contains(v->getArea());
    }

    static std::string layout(TestView* v) { return takeChain(v->updateLayout()); }

    static std::string rect(const zem::LayoutRect& r) { return rectText(r); }

    SharedRootScope shared;
    zem::CObject* holder = nullptr;
    LogCapture log;
};

}  // namespace zemtest
