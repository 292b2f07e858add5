/*
 * Provides a view whose answers to a window come from fields that the test sets, and a record of
 * what the window did with it. init() fills the fields from attributes, so makeChild applies those
 * first. Calls arrive through the registered handlers, which write a journal line and then go
 * through reaction(), where a test can step in or have the call refused. For drawing, invalidate()
 * puts a view on its root's queue, takeRepaintQueue() hands the queue over, and renderSector()
 * logs and paints.
 */
#pragma once
// A small view for the window and sector-map tests: what the windows ask of
// a view, held in plain fields that the tests set, with every method call
// and every drawing recorded in one shared journal. A view with
// "is-root-view" owns a sector map and a repaint queue.

#include "ObjectTestSupport.h"

#include "Core/CEventParams.h"
#include "UI/View/CSectorMap.h"
#include "UI/View/CWindowView.h"

#include <algorithm>
#include <string>
#include <vector>

namespace zemtest {

// "name:method" of every call, "draw:name@index" of every drawing.
inline std::vector<std::string>& journal()
{
    // A static inside an inline function is one object for the whole program, so every test source
    // sees the same list. It lasts until the process ends, so each test has to clear it.
    static std::vector<std::string> lines;
    return lines;
}

// One renderSector call: the view's full name, the sector's index in the root's map, and the
// rectangle in that sector's own pixels.
struct DrawCall {
    std::string view;
    int32_t index;
    zem::CIntRect rect;
};

inline std::vector<DrawCall>& drawCalls()
{
    static std::vector<DrawCall> calls;
    return calls;
}

class WindowTestView : public zem::CObject, public zem::CWindowView {
public:
    static void initClassInfo(zem::CClassInfo* info)
    {
        CObject::initClassInfo(info);
        // The number picks the name from the array in record, so both must keep the same order.
        info->addMethodHandlerNoParams("mouse-enter", &record<0>);
        info->addMethodHandlerNoParams("mouse-exit", &record<1>);
        info->addMethodHandlerNoParams("mouse-top-exit", &record<2>);
        info->addMethodHandlerNoParams("blur", &record<3>);
        info->addMethodHandlerNoParams("popup-closed", &record<4>);
        info->addMethodHandlerNoParams("close-window", &record<5>);
        info->addMethodHandlerNoParams("mouse-cancel", &record<6>);
        info->addMethodHandlerNoParams("mouse-cancel-r", &record<7>);
        // These numbers index the array in recordInput, which also tells events apart by them: 5
        // is the wheel, 7 and 8 are keys.
        info->addMethodHandler("mouse-press", &recordInput<0>);
        info->addMethodHandler("mouse-release", &recordInput<1>);
        info->addMethodHandler("mouse-press-r", &recordInput<2>);
        info->addMethodHandler("mouse-release-r", &recordInput<3>);
        info->addMethodHandler("mouse-move", &recordInput<4>);
        info->addMethodHandler("mouse-wheel", &recordInput<5>);
        info->addMethodHandler("auto-click", &recordInput<6>);
        info->addMethodHandler("key-press", &recordInput<7>);
        info->addMethodHandler("key-release", &recordInput<8>);
        // Has a handler of its own because its line shows "is-tab", with -1 when the parameter is
        // missing.
        info->addMethodHandler("focus", [](zem::CObject* object, zem::CEventParams* params) -> zem::CErrorList* {
            journal().push_back(str(object->getFullName()) + ":focus(" +
                                std::to_string(params->getInt("is-tab", -1)) + ")");
            return static_cast<WindowTestView*>(object)->reaction("focus");
        });
    }

    // Only a root view owns a map; for the others this deletes null, which does nothing.
    ~WindowTestView() override { delete map; }

    zem::CErrorList* init() override
    {
        if (zem::CErrorList* err = CObject::init())
            return err;
        // An attribute is read only if the view has it; otherwise the default holds. The fields
        // are filled once, so a later change of an attribute does not reach them and a test sets
        // the field instead.
        zIndex = findAttribute("z-index") ? getIntAttr("z-index", 0) : 0;
        dynamic = findAttribute("is-dynamic") && getBoolAttr("is-dynamic", false);
        decorative = findAttribute("is-decorative") && getBoolAttr("is-decorative", false);
        focusable = findAttribute("is-focusable") && getBoolAttr("is-focusable", false);
        clickThrough = findAttribute("is-click-through") && getBoolAttr("is-click-through", false);
        intercepting = findAttribute("is-intercepting") && getBoolAttr("is-intercepting", false);
        allowChilds =
            findAttribute("is-intercepting-allow-childs") && getBoolAttr("is-intercepting-allow-childs", false);
        hint = getStringAttrCopy("hint", zem::CString());
        // A root view is its own root: it has no parent view.
        if (findAttribute("is-root-view") && getBoolAttr("is-root-view", false))
            map = new zem::CSectorMap();
        else
            parentView = dynamic_cast<WindowTestView*>(getParent());
        // Reached only when the base init succeeded, so a view that failed there stays unplaced.
        placed = true;
        return nullptr;
    }

    // Makes both rectangles equal. For a partly clipped view, set `total` after this call, as the
    // next setClip overwrites it.
    void setClip(double x, double y, double w, double h)
    {
        clip = zem::LayoutRect{x, y, w, h};
        total = clip;
    }

    // CWindowView.
    const zem::LayoutRect& getClipRect() const override { return clip; }
    const zem::LayoutRect& getTotalRect() const override { return total; }
    // Climbs the parent views, so one hidden ancestor hides everything below it.
    bool isEffectivelyVisible() const override
    {
        return visible && (!parentView || parentView->isEffectivelyVisible());
    }
    int32_t getZIndex() const override { return zIndex; }
    bool isDynamic() const override { return dynamic; }
    bool isDecorative() const override { return decorative; }
    const zem::CString& getHint() const override { return hint; }
    // Like visibility, this is inherited: a disabled ancestor disables the view.
    bool isDisabledRecursive() const override { return disabled || (parentView && parentView->isDisabledRecursive()); }
    bool isFocusable() const override { return focusable; }
    bool isPlaced() const override { return placed; }
    zem::CWindowView* getParentView() const override { return parentView; }
    // Ends at the view without a parent view, which may be this one. The cast is needed because a
    // const method must return a mutable view.
    zem::CWindowView* getRootView() const override
    {
        const WindowTestView* v = this;
        while (v->parentView)
            v = v->parentView;
        return const_cast<WindowTestView*>(v);
    }
    zem::CWindowView* getRedirectView() const override { return redirect; }
    bool isClickThrough() const override { return clickThrough; }
    bool isIntercepting() const override { return intercepting; }
    bool isInterceptingAllowChilds() const override { return allowChilds; }
    bool isTextView() const override { return textView; }
    zem::CErrorList* updateViewLayout() override
    {
        ++viewLayoutPasses;
        return nullptr;
    }
    // Keeps the frame number for the test and answers whatever the test put in `drawable`.
    bool isDrawableCached(int32_t frame) override
    {
        lastFrame = frame;
        return drawable;
    }
    // Needs a root view with a sector map, and a rectangle that lies inside the sector's bitmap,
    // as pixels are written without a bounds check.
    void renderSector(zem::CSector* sector, int32_t index, const zem::CIntRect& rect) override
    {
        // Logged before the clipping, so a call is recorded even when no pixel of the view falls
        // in the rectangle.
        drawCalls().push_back({str(getFullName()), index, rect});
        // Each view paints its own part of the rectangle in its own grey.
        const zem::CSectorMap* sectors = getRootView()->getSectorMap();
        // Sectors are 128 pixels wide and high. With 4 columns, index 5 is column 1, row 1, so
        // left and top are 128. A clip from x 100 with width 100 then covers x 0 to 71 of a full
        // sector rectangle: x0 is max(0, -28) and x1 is min(128, 72).
        const int32_t left = (index % sectors->getColumns()) * 128;
        const int32_t top = (index / sectors->getColumns()) * 128;
        const int32_t x0 = std::max(rect.x, int32_t(clip.x) - left);
        const int32_t y0 = std::max(rect.y, int32_t(clip.y) - top);
        const int32_t x1 = std::min(rect.x + rect.width, int32_t(clip.x + clip.width) - left);
        const int32_t y1 = std::min(rect.y + rect.height, int32_t(clip.y + clip.height) - top);
        zem::CLinearBitmap& out = sector->output;
        // When the clip misses the rectangle, the end is not above the start and nothing is
        // written. All four bytes of a pixel are overwritten, not blended, so the view drawn last
        // shows.
        for (int32_t y = y0; y < y1; ++y)
            for (int32_t x = x0; x < x1; ++x)
                for (int c = 0; c < 4; ++c)
                    out.getPixels()[(y * out.getWidth() + x) * 4 + c] = paint;
    }
    zem::CSectorMap* getSectorMap() const override { return map; }
    zem::CErrorList* updateRootLayout() override
    {
        // Counted before the error check, so a refused pass counts too.
        ++layoutPasses;
        return layoutError ? ZEM_ERROR(nullptr, getFullName(), "@zemstr_Test_layout layout refused") : nullptr;
    }
    bool hasLayoutWork() const override { return !queue.empty(); }
    void setLayoutWorkListener(zem::CRenderWorkListener* listener) override { workListener = listener; }
    void takeRepaintQueue(zem::CArray<zem::CWindowView*, 8>& views) override
    {
        for (WindowTestView* v : queue)
            views.append(v);
        // Emptying the queue also arms the listener again: the next invalidate() finds it empty
        // and reports new work.
        queue.clear();
    }
    int32_t getRepaintRects(const zem::LayoutRect*& rects) const override
    {
        // Points into the view's own vector, so it holds only until the next invalidate() or
        // clearRepaint(). A count of 0 is also the answer for a whole-view repaint, even if
        // rectangles are stored.
        rects = repaintRects.data();
        return wholeView ? 0 : int32_t(repaintRects.size());
    }
    void clearRepaint() override
    {
        wholeView = false;
        repaintRects.clear();
    }

    // Queues this view on its root's repaint queue.
    void invalidate(const std::vector<zem::LayoutRect>& rects = {})
    {
        WindowTestView* root = static_cast<WindowTestView*>(getRootView());
        // Duplicates are kept: a view invalidated twice before the queue is taken is handed over
        // twice.
        root->queue.push_back(this);
        // The listener hears only of the step from empty to one entry. Further views queued before
        // the next takeRepaintQueue() are not reported.
        if (root->queue.size() == 1 && root->workListener)
            root->workListener->renderWorkQueued();
        // A whole-view request outweighs rectangles added before or after it, until
        // clearRepaint().
        if (rects.empty())
            wholeView = true;
        repaintRects.insert(repaintRects.end(), rects.begin(), rects.end());
    }

    // The last step of each handler. onCall runs first, so it can still set failOn for this very
    // call; it must not destroy the view, whose failOn is read afterwards.
    zem::CErrorList* reaction(const char* method)
    {
        if (onCall)
            onCall(this, method);
        return failOn == method ? ZEM_ERROR(nullptr, getFullName(), "@zemstr_Test_refused view refused") : nullptr;
    }

    zem::LayoutRect clip{0, 0, 0, 0};
    zem::LayoutRect total{0, 0, 0, 0};
    bool visible = true;
    bool dynamic = false;
    bool decorative = false;
    bool disabled = false;
    bool focusable = false;
    bool clickThrough = false;
    bool intercepting = false;
    bool allowChilds = false;
    bool textView = false;
    int viewLayoutPasses = 0;
    bool drawable = true;
    bool placed = false;
    int32_t zIndex = 0;
    zem::CString hint;
    // Null for a root view, and for a view whose parent object is not a WindowTestView.
    WindowTestView* parentView = nullptr;
    WindowTestView* redirect = nullptr;
    zem::CSectorMap* map = nullptr;
    // Used on the root view only. It holds plain pointers, so a queued view must live until the
    // queue is taken.
    std::vector<WindowTestView*> queue;
    zem::CRenderWorkListener* workListener = nullptr;
    bool wholeView = false;
    std::vector<zem::LayoutRect> repaintRects;
    int layoutPasses = 0;
    bool layoutError = false;
    // Stays -1 until isDrawableCached is first called.
    int32_t lastFrame = -1;
    // The byte renderSector writes; giving views different values lets a test tell from the pixels
    // which one drew.
    uint8_t paint = 0x40;
    // The name of the method to refuse, spelled as in the handler arrays, for example
    // "mouse-press".
    std::string failOn;
    // A plain function pointer, so a lambda given here cannot capture; it gets the view and the
    // method name instead.
    void (*onCall)(WindowTestView* view, const char* method) = nullptr;

private:
    // Input events: "name:event(x,y)" in view pixels; wheels add the delta,
    // keys give "name:key-press(code,ctrl,shift)".
    template <int I>
    static zem::CErrorList* recordInput(zem::CObject* object, zem::CEventParams* params)
    {
        static const char* const methods[] = {"mouse-press", "mouse-release", "mouse-press-r", "mouse-release-r",
                                              "mouse-move",  "mouse-wheel",   "auto-click",    "key-press",
                                              "key-release"};
        std::string line = str(object->getFullName()) + ":" + methods[I] + "(";
        if (I >= 7) {
            // A parameter missing from the event shows as -1.
            line += std::to_string(params->getInt("keycode", -1)) + "," + std::to_string(params->getInt("is-ctrl", -1)) +
                    "," + std::to_string(params->getInt("is-shift", -1));
        } else {
            // Coordinates are cut towards zero: 12.9 gives 12 and -0.5 gives 0. A missing one
            // shows as -999.
            line += std::to_string(int(params->getDouble("x", -999))) + "," +
                    std::to_string(int(params->getDouble("y", -999)));
            if (I == 5)
                line += "," + std::to_string(params->getInt("delta", 0));
        }
        // Written before reaction(), so a refused event is in the journal as well.
        journal().push_back(line + ")");
        return static_cast<WindowTestView*>(object)->reaction(methods[I]);
    }
    template <int I>
    static zem::CErrorList* record(zem::CObject* object)
    {
        static const char* const methods[] = {"mouse-enter", "mouse-exit", "mouse-top-exit", "blur",
                                              "popup-closed", "close-window", "mouse-cancel", "mouse-cancel-r"};
        journal().push_back(str(object->getFullName()) + ":" + methods[I]);
        return static_cast<WindowTestView*>(object)->reaction(methods[I]);
    }
};

// A child made and initialised as the loader makes it, with attributes
// applied before its init.
inline zem::CObject* makeChild(zem::CObject* parent, const char* tag, const char* name,
                               const std::vector<std::pair<const char*, const char*>>& attrs = {},
                               std::string* error = nullptr)
{
    zem::CObject* child = nullptr;
    EXPECT_EQ(takeChain(parent->addChild(child, tag, name, false)), "");
    // The failed expectation above does not stop the test, so callers can get null here.
    if (!child)
        return nullptr;
    // Set before init() because views read their attributes there.
    for (const auto& a : attrs)
        EXPECT_EQ(takeChain(child->setAttribute(a.first, a.second, false)), "");
    // Each later step runs only while there is no error, so `err` holds the first failure.
    std::string err = takeChain(child->init());
    if (err.empty())
        err = takeChain(child->initAttributes());
    if (err.empty())
        err = takeChain(child->initChilds());
    // A caller that passes `error` checks the text itself, empty meaning success. The child is
    // returned either way, so a failed one can be examined.
    if (error)
        *error = err;
    else
        EXPECT_EQ(err, "");
    return child;
}

// Must run before the first makeChild with the tag "test:window-view".
inline void registerWindowTestView()
{
    registerTestClass("test:window-view", zem::objectFactory<WindowTestView>, WindowTestView::initClassInfo);
}

}  // namespace zemtest
