// The knob labels: one text view per scale value on a 0.7-turn arc, their
// sizes at the interface scale, their errors, and a rebuild that fails half
// way keeping no entry that refers to a label already released; a change of
// the view's opacity repaints its labels, which reach beyond it.

#include "KnobTestSupport.h"

#include "UI/Classes/UIClassRows.h"
#include "UI/Controls/CKnobLabels.h"
#include "UI/Params/CValueList.h"
#include "UI/Resources/CFontObject.h"
#include "UI/Text/CTextView.h"

#include "PlacementTestSupport.h"
#include "TextTestSupport.h"

#include <algorithm>

using knobtest::KnobTree;
using zem::CKnobLabels;

namespace {

// A label that cannot be made for the title "bad".
class RefusingLabel : public zem::CTextView {
public:
    zem::CErrorList* initChilds() override
    {
        if (getStringAttrCopy("title", zem::CString()) == zem::CString("bad"))
            return ZEM_ERROR(nullptr, getFullName(), "@zemstr_Test_label label refused");
        return zem::CTextView::initChilds();
    }
};

TEST(KnobLabelsArithmetic, ArcPositionsInAnEightyPixelView)
{
    struct Case {
        int i, n;
        double x, y;
    } cases[] = {
        {0, 3, 1.257, 56.336}, {1, 3, 32.0, -4.0}, {2, 3, 62.743, 56.336}, {0, 1, 32.0, -4.0},
    };
    for (const Case& t : cases) {
        double x = 0, y = 0;
        CKnobLabels::labelPosition(t.i, t.n, 80, 80, 38, 16, 12, x, y);
        EXPECT_NEAR(x, t.x, 0.0005) << t.i << " of " << t.n;
        EXPECT_NEAR(y, t.y, 0.0005) << t.i << " of " << t.n;
    }
    double x = 0, y = 0;
    CKnobLabels::labelPosition(1, 10, 80, 80, 38, 16, 12, x, y);
    EXPECT_NEAR(x, -5.63, 0.005);
}

class KnobLabelsTest : public KnobTree {
protected:
    void SetUp() override
    {
        KnobTree::SetUp();
        zemtest::registerRowsOf(zem::uiClassRows(), {"ui:knob-labels", "ui:value-list-manual"});
        zemtest::registerTestClass("knobtest:label", zem::objectFactory<RefusingLabel>,
                                   zem::CTextView::registerScheme);
        zem::CObject* font = zemtest::addInitialised(shared.root, "core:object", "font");
        zemtest::addFakeFont(font, "base", 6.0);
        root = openRoot();
    }
    // A labels view 80 x 80 with a scale of these values (none: no list).
    std::string labels(CKnobLabels*& made, const char* name, const std::vector<const char*>& values,
                       bool withScale = true)
    {
        zem::CObject* o = nullptr;
        std::string err = build(o, root, "ui:knob-labels", name,
                                {{"placement", "left"}, {"width", "80"}, {"height", "80"}, {"image-set", "/knobs"},
                                 {"image-set-range", ""}, {"color", "Knob"}},
                                false);
        made = dynamic_cast<CKnobLabels*>(o);
        if (!err.empty() || !made)
            return err;
        if (withScale) {
            scale = dynamic_cast<zem::CValueList*>(make(made, "ui:value-list-manual", "scale", {}));
            setValues(values);
        }
        return zemtest::takeMessage(made->initChilds());
    }
    void setValues(const std::vector<const char*>& values)
    {
        zem::CStringArray list;
        for (const char* v : values)
            list.append(zem::CString(v));
        EXPECT_EQ(zemtest::takeChain(scale->setValues(list)), "");
    }
    static std::vector<std::string> titles(const CKnobLabels* l)
    {
        std::vector<std::string> out;
        for (zem::CTextView* label : l->getLabels())
            out.push_back(zemtest::str(label->getStringAttr("title")));
        return out;
    }

    zem::CView* root = nullptr;
    zem::CValueList* scale = nullptr;
};

TEST_F(KnobLabelsTest, OneLabelPerValueSizedByTheScale)
{
    struct Case {
        double scale;
        double radius, width, height;
    } cases[] = {{1.0, 38, 16, 12}, {1.25, 47.5, 20, 15}};
    int n = 0;
    for (const Case& t : cases) {
        zemtest::UIScaleScope scope(t.scale);
        CKnobLabels* l = nullptr;
        ASSERT_EQ(labels(l, ("l" + std::to_string(n++)).c_str(), {"0", "5", "9"}), "");
        EXPECT_EQ(titles(l), (std::vector<std::string>{"0", "5", "9"}));
        EXPECT_DOUBLE_EQ(l->getLabelRadius(), t.radius);
        EXPECT_DOUBLE_EQ(l->getLabelWidth(), t.width);
        EXPECT_DOUBLE_EQ(l->getLabelHeight(), t.height);
        for (zem::CTextView* label : l->getLabels()) {
            EXPECT_EQ(label->getParent(), l);
            EXPECT_DOUBLE_EQ(label->getDoubleAttr("width", 0), 16.0);  // unscaled, as created
            EXPECT_DOUBLE_EQ(label->getDoubleAttr("height", 0), 12.0);
        }
    }
}

TEST_F(KnobLabelsTest, NewValuesReplaceTheLabels)
{
    CKnobLabels* l = nullptr;
    ASSERT_EQ(labels(l, "l", {"0", "9"}), "");
    const std::vector<zem::CTextView*> old(l->getLabels().begin(), l->getLabels().end());
    const size_t postedBefore = eventBridge.postedCount();
    setValues({"1", "2", "3"});
    EXPECT_EQ(titles(l), (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_EQ(eventBridge.postedCount() - postedBefore, old.size());  // one release posted per old label
    setValues({});
    EXPECT_TRUE(l->getLabels().getCount() == 0);
}

TEST_F(KnobLabelsTest, Errors)
{
    CKnobLabels* l = nullptr;
    EXPECT_NE(labels(l, "noscale", {}, false).find("Unable to locate scale values."), std::string::npos);
}

// A rebuild that fails half way keeps only the labels it made: no entry
// refers to an old label whose release is already posted.
TEST_F(KnobLabelsTest, FailedRebuildKeepsNoReleasedLabel)
{
    CKnobLabels* l = nullptr;
    ASSERT_EQ(labels(l, "l", {"0", "5", "9"}), "");
    const std::vector<zem::CTextView*> old(l->getLabels().begin(), l->getLabels().end());
    zem::CStringArray list;
    for (const char* v : {"1", "bad", "3"})
        list.append(zem::CString(v));
    EXPECT_NE(zemtest::takeChain(scale->setValues(list)).find("label refused"), std::string::npos);
    EXPECT_EQ(titles(l), (std::vector<std::string>{"1"}));
    for (zem::CTextView* label : l->getLabels())
        EXPECT_EQ(std::find(old.begin(), old.end(), label), old.end());
    // The next layout pass places what is there.
    EXPECT_EQ(zemtest::takeChain(root->updateLayout()), "");
}

// The labels stand partly outside the view, so a fade of the view repaints
// each label as well as the view: a repaint of the view alone would leave
// the labels' outer parts as they were.
TEST_F(KnobLabelsTest, AnOpacityChangeRepaintsEveryLabel)
{
    CKnobLabels* l = nullptr;
    ASSERT_EQ(labels(l, "l", {"0", "5", "9"}), "");
    ASSERT_EQ(zemtest::takeChain(root->updateLayout()), "");
    zem::CArray<zem::CWindowView*, 8> queue;
    for (const char* attribute : {"opacity", "draw-opacity"}) {
        SCOPED_TRACE(attribute);
        root->takeRepaintQueue(queue);  // what came before
        for (zem::CWindowView* v : queue)
            v->clearRepaint();
        EXPECT_EQ(zemtest::takeChain(l->setDoubleAttr(attribute, 0.5, true)), "");
        root->takeRepaintQueue(queue);
        const std::vector<zem::CWindowView*> queued(queue.begin(), queue.end());
        EXPECT_NE(std::find(queued.begin(), queued.end(), static_cast<zem::CWindowView*>(l)), queued.end());
        ASSERT_EQ(l->getLabels().getCount(), 3);
        for (zem::CTextView* label : l->getLabels())
            EXPECT_NE(std::find(queued.begin(), queued.end(), static_cast<zem::CWindowView*>(label)), queued.end())
                << zemtest::str(label->getStringAttr("title"));
    }
}

}  // namespace
