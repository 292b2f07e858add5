// The editor's window size: the design size times the interface scale, and,
// with window resizing on, the two size parameters, whose changes resize
// the editor rectangle and ask the host only when the pixel size changes.

#include "Audio/Graph/CAudioProcessDef.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamDef.h"
#include "Core/CApplication.h"
#include "UIScaleEntry.h"
#include "WrapperTestSupport.h"

#include <utility>

using namespace zem;
using namespace plugintest;

namespace {

// What the host was asked to resize to, and its answer.
struct SizeRequests {
    std::vector<std::pair<int, int>> asked;
    vst::VstIntPtr answer = 1;
};

SizeRequests& sizeRequests()
{
    static SizeRequests requests;
    return requests;
}

vst::VstIntPtr ZEM_VST_CALL resizingHost(vst::AEffect* effect, vst::VstInt32 opcode, vst::VstInt32 index,
                                         vst::VstIntPtr value, void* ptr, float opt)
{
    if (opcode == vst::kHostSizeWindow) {
        sizeRequests().asked.emplace_back(index, int(value));
        return sizeRequests().answer;
    }
    return testHost(effect, opcode, index, value, ptr, opt);
}

OpenEffect openResizingEffect()
{
    sizeRequests() = SizeRequests();
    return openEffect(&resizingHost);
}

// The rectangle the host reads: width and height.
std::pair<int, int> editorRect(CAudioWrapperVST* effect)
{
    vst::AEffect* record = effect->getAeffect();
    vst::ERect* rect = nullptr;
    EXPECT_NE(record->dispatcher(record, vst::kEffectEditGetRect, 0, 0, &rect, 0.0f), 0);
    if (!rect)
        return {-1, -1};
    EXPECT_EQ(rect->top, 0);
    EXPECT_EQ(rect->left, 0);
    return {rect->right, rect->bottom};
}

// The process's interface scale for one scope, as if the DLL had started
// with it. The store says something else: instances go by the scale the
// graphics were loaded at, never by a later store entry.
class UIScale {
public:
    explicit UIScale(double scale) : old(zem::uiScale)
    {
        zem::uiScale = scale;
        zemtest::storeUIScale("2");
    }
    ~UIScale()
    {
        zemtest::storeUIScale("");
        zem::uiScale = old;
    }
    UIScale(const UIScale&) = delete;
    UIScale& operator=(const UIScale&) = delete;

private:
    double old;
};

// The main process's definition with the two size parameters, global
// and described, for one scope: what a product with resizing defines.
class SizeParamDefs {
public:
    SizeParamDefs(const char* width, const char* height)
        : main(dynamic_cast<CAudioProcessDefBase*>(CObject::getSharedRoot()->findObject("audio.modMain")))
    {
        EXPECT_NE(main, nullptr);
        if (!main)
            return;
        add(".winsize-width", width);
        add(".winsize-height", height);
    }
    ~SizeParamDefs()
    {
        for (CAudioProcessDefParam* entry : entries) {
            for (int i = main->params.getCount() - 1; i >= 0; --i)
                if (main->params[i] == entry)
                    main->params.removeAt(i);
            entry->def->release();
            delete entry;
        }
    }
    SizeParamDefs(const SizeParamDefs&) = delete;
    SizeParamDefs& operator=(const SizeParamDefs&) = delete;

private:
    void add(const char* name, const char* defaults)
    {
        auto* def = new CAudioParamDef();
        def->info.isGlobal = true;
        fillInfo(def->info, kParamDataDouble, "real", "100", "4000", defaults);
        auto* entry = new CAudioProcessDefParam{def, CString(name)};
        main->params.append(entry);
        entries.push_back(entry);
    }

    CAudioProcessDefBase* main;
    std::vector<CAudioProcessDefParam*> entries;
};

const char* const kWidthPath = "plugin.modMain.winsize-width";
const char* const kHeightPath = "plugin.modMain.winsize-height";

}  // namespace

// Without resizing the design size times the scale, rounded half away from
// zero; the size parameters are not made and recomputing answers 0.
TEST(WindowSize, DesignSizeTimesTheInterfaceScale)
{
    struct Case {
        double scale;
        const char* width;
        const char* height;
        std::pair<int, int> pixels;
    };
    const Case cases[] = {
        {1.0, "440", "320", {440, 320}}, {1.25, "440", "320", {550, 400}},
        {1.5, "440", "320", {660, 480}}, {1.25, "401", "3", {501, 4}},
        {0.75, "2", "6", {2, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.scale) + " x " + c.width + " x " + c.height);
        UIScale scale(c.scale);
        ProjectSetting width("window-width", c.width);
        ProjectSetting height("window-height", c.height);
        OpenEffect effect = openResizingEffect();
        ASSERT_NE(effect, nullptr);
        EXPECT_EQ(editorRect(effect.get()), c.pixels);
        EXPECT_EQ(std::make_pair(int(effect->windowWidth), int(effect->windowHeight)), c.pixels);
        EXPECT_EQ(effect->updateWindowSize(), 0);
        EXPECT_TRUE(sizeRequests().asked.empty());
    }
    // The size parameters exist only with resizing on.
    OpenEffect plain = openResizingEffect();
    ASSERT_NE(plain, nullptr);
    ProjectSetting resizing("use-window-resizing", "true");
    OpenEffect resizable = openResizingEffect();
    ASSERT_NE(resizable, nullptr);
    EXPECT_EQ(resizable->getCollector()->getParamCount(), plain->getCollector()->getParamCount() + 2);
}

// With resizing on, the size follows both parameters once both are
// described; each change of either recomputes it, and the host is asked
// only when the pixel size differs from the one held.
TEST(WindowSize, SizeParametersResizeTheEditor)
{
    struct Step {
        const char* what;
        const char* param;
        double value;          // the new value, unless it is described
        const char* defaults;  // described with this default when not null
        std::pair<int, int> rect;
        std::vector<std::pair<int, int>> asked;  // the requests so far
    };
    UIScale scale(1.25);
    ProjectSetting resizing("use-window-resizing", "true");
    OpenEffect effect = openResizingEffect();
    ASSERT_NE(effect, nullptr);
    const std::pair<int, int> design{550, 400};
    const Step steps[] = {
        // A width alone (the height has no description yet) changes nothing.
        {"describe width", kWidthPath, 0.0, "400.5", design, {}},
        {"describe height", kHeightPath, 0.0, "300", {501, 375}, {{501, 375}}},
        {"same width", kWidthPath, 400.5, nullptr, {501, 375}, {{501, 375}}},
        {"width rounding to the same pixels", kWidthPath, 400.6, nullptr, {501, 375}, {{501, 375}}},
        {"new height", kHeightPath, 320.0, nullptr, {501, 400}, {{501, 375}, {501, 400}}},
        {"new width", kWidthPath, 480.0, nullptr, {600, 400}, {{501, 375}, {501, 400}, {600, 400}}},
    };
    CAudioParamCollector* collector = effect->getCollector();
    EXPECT_EQ(editorRect(effect.get()), design);
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        CAudioParam* param = collector->getParam(s.param);
        if (s.defaults)
            describe(param, kParamDataDouble, "real", "100", "4000", s.defaults);
        else
            setFirstValue(param, s.value);
        EXPECT_EQ(editorRect(effect.get()), s.rect);
        EXPECT_EQ(sizeRequests().asked, s.asked);
    }
    EXPECT_EQ(effect->updateWindowSize(), 1) << "unchanged";

    // A host that refuses still leaves the editor rectangle at the new size;
    // the refusal is the answer.
    sizeRequests().answer = 0;
    setFirstValue(collector->getParam(kWidthPath), 640.0);
    EXPECT_EQ(editorRect(effect.get()), std::make_pair(800, 400));
    ASSERT_FALSE(sizeRequests().asked.empty());
    EXPECT_EQ(sizeRequests().asked.back(), std::make_pair(800, 400));
    EXPECT_EQ(effect->updateWindowSize(), 1) << "the refused size is held all the same";
    effect->windowWidth = 0;  // forces a recomputation that asks again
    EXPECT_EQ(effect->updateWindowSize(), 0);
    EXPECT_EQ(sizeRequests().asked.back(), std::make_pair(800, 400));
}

// Size parameters described by the definition give the editor its size
// while the instance is built, before the editor exists: the editor starts
// at that size and the host is not asked; later changes ask it.
TEST(WindowSize, DefinedSizeParametersSizeTheEditorFromTheStart)
{
    UIScale scale(1.25);
    ProjectSetting resizing("use-window-resizing", "true");
    SizeParamDefs defs("400.5", "300");
    OpenEffect effect = openResizingEffect();
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(editorRect(effect.get()), std::make_pair(501, 375));
    EXPECT_TRUE(sizeRequests().asked.empty());
    EXPECT_EQ(effect->updateWindowSize(), 1);

    setFirstValue(effect->getCollector()->getParam(kHeightPath), 360.0);
    EXPECT_EQ(editorRect(effect.get()), std::make_pair(501, 450));
    EXPECT_EQ(sizeRequests().asked, (std::vector<std::pair<int, int>>{{501, 450}}));
}

// Size parameters whose values make no window: a size beyond the 16-bit
// rectangle or below one pixel is kept inside it; a parameter without a
// value, or holding texts, leaves the size as it is.
TEST(WindowSize, SizeParametersOutsideAWindowsRange)
{
    struct Case {
        const char* what;
        int32_t widthType;
        const char* widthDefault;  // null: no default value
        std::pair<int, int> rect;
        int answer;  // updateWindowSize afterwards
    };
    const Case cases[] = {
        {"usual", kParamDataDouble, "400", {400, 300}, 1},
        {"too wide", kParamDataDouble, "50000", {32767, 300}, 1},
        {"zero", kParamDataDouble, "0", {1, 300}, 1},
        {"no value", kParamDataDouble, nullptr, {440, 320}, 0},
        {"texts", kParamDataString, "wide", {440, 320}, 0},
    };
    UIScale scale(1.0);
    ProjectSetting resizing("use-window-resizing", "true");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OpenEffect effect = openResizingEffect();
        ASSERT_NE(effect, nullptr);
        CAudioParamCollector* collector = effect->getCollector();
        describe(collector->getParam(kHeightPath), kParamDataDouble, "real", "0", "100000", "300");
        if (c.widthType == kParamDataDouble)
            describe(collector->getParam(kWidthPath), c.widthType, "real", "0", "100000", c.widthDefault);
        else
            describe(collector->getParam(kWidthPath), c.widthType, "text", "", "", c.widthDefault);
        EXPECT_EQ(editorRect(effect.get()), c.rect);
        EXPECT_EQ(std::make_pair(int(effect->windowWidth), int(effect->windowHeight)), c.rect);
        EXPECT_EQ(effect->updateWindowSize(), c.answer);
    }
}
