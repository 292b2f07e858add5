// Parameter, allocation, remap and scope definitions.

#include "Audio/Params/CAudioParamDef.h"

#include "Core/CMath.h"
#include "ParamTestSupport.h"

using namespace zem;
using namespace zemtest;
using namespace paramtest;

namespace {

// A full set of "audio:param" attributes with the given ones replacing or
// adding to them.
Attrs paramAttrs(const Attrs& changes)
{
    // This set is valid on its own: one element of the default data type, range 0 to 1, default 0.
    // A test then names just the attributes it is about, and an error it provokes comes from
    // those.
    Attrs all = {{"element-size", "1"}, {"data-type", ""},     {"is-persistent", "false"}, {"is-storable", "false"},
                 {"is-global", "false"}, {"is-discrete", "false"}, {"is-single-group", "false"}, {"visual-name", ""},
                 {"param-registry", ""}, {"converter", "real"}, {"min-values", "0"},  {"max-values", "1"},
                 {"def-values", "0"}};
    all = zemtest::withOverrides(all, changes);
    return all;
}

}  // namespace

TEST(CAudioParamDef, BuildsItsInfo)
{
    CObject* object = nullptr;
    // With two elements, the converters and the minimum, maximum and default lists have one entry
    // per element, separated by spaces.
    ASSERT_EQ(createProbe("audio:param",
                          paramAttrs({{"element-size", "2"}, {"converter", "real time"}, {"min-values", "0 0"},
                                      {"max-values", "1 1000"}, {"def-values", "0.5 10"}, {"visual-name", "Both"},
                                      {"param-registry", "reg"}, {"is-discrete", "true"}}),
                          &object, "both"),
              "");
    auto* def = dynamic_cast<CAudioParamDef*>(object);
    ASSERT_NE(def, nullptr);
    const CAudioParamInfo& info = def->info;
    EXPECT_FALSE(info.isValid);
    // Data type and revision are 0; the definition supplies the element size of 2.
    EXPECT_EQ(info.layout, (CAudioParamLayout{2, 0, 0}));
    EXPECT_EQ(str(info.name), "both");
    EXPECT_EQ(str(info.visualName), "Both");
    EXPECT_EQ(str(info.registryName), "reg");
    EXPECT_TRUE(info.isDiscrete);
    // Limits and defaults are stored after conversion. The "time" converter divides by 1000, so
    // 1000 becomes 1.0 and the default 10 becomes 0.01, while "real" leaves the first element's
    // numbers alone.
    EXPECT_DOUBLE_EQ(info.maxValues[1], 1.0);
    EXPECT_DOUBLE_EQ(info.defValues[0]->getValues()[1], 0.01);
    object->release();
}

TEST(CAudioParamDef, FlagsAndDataTypes)
{
    // The flags depend on each other. Persistent wins over storable, so asking for both leaves
    // storable false, and either of them makes the parameter global even when "is-global" says
    // false. Data type names are case-sensitive: "str" and "1" give type 1, but "String" falls
    // back to 0.
    struct Case {
        Attrs attrs;
        bool persistent, storable, global;
        int dtype;
    } cases[] = {
        {{{"is-persistent", "true"}, {"is-storable", "true"}}, true, false, true, 0},
        {{{"is-storable", "true"}, {"is-global", "false"}}, false, true, true, 0},
        {{{"is-global", "true"}}, false, false, true, 0},
        {{}, false, false, false, 0},
        {{{"data-type", "String"}}, false, false, false, 0},
        {{{"data-type", "str"}, {"converter", "text"}, {"def-values", "x"}}, false, false, false, 1},
        {{{"data-type", "1"}, {"converter", "text"}, {"def-values", "x"}}, false, false, false, 1},
        {{{"data-type", "raw"}, {"converter", "text"}, {"def-values", "x"}}, false, false, false, 2},
    };
    for (const Case& c : cases) {
        CObject* object = nullptr;
        ASSERT_EQ(createProbe("audio:param", paramAttrs(c.attrs), &object), "");
        const CAudioParamInfo& info = static_cast<CAudioParamDef*>(object)->info;
        EXPECT_EQ(info.isPersistent, c.persistent);
        EXPECT_EQ(info.isStorable, c.storable);
        EXPECT_EQ(info.isGlobal, c.global);
        EXPECT_EQ(info.layout.dtype, c.dtype);
        object->release();
    }
}

TEST(CAudioParamDef, StringDefaultsAndDefaultElementSize)
{
    CObject* object = nullptr;
    Attrs attrs = paramAttrs({{"data-type", "string"}, {"converter", "text"}, {"min-values", ""}, {"max-values", ""},
                              {"def-values", "Default"}});
    // Relies on paramAttrs listing "element-size" first; if that order changes, a different
    // attribute is removed here.
    attrs.erase(attrs.begin());  // no "element-size": 1
    ASSERT_EQ(createProbe("audio:param", attrs, &object), "");
    const CAudioParamInfo& info = static_cast<CAudioParamDef*>(object)->info;
    EXPECT_EQ(info.layout.esize, 1);
    // With empty limits a string parameter gets the range 0 to 8388608, which is 2 to the power
    // 23.
    EXPECT_EQ(info.minValues[0], 0.0);
    EXPECT_EQ(info.maxValues[0], 8388608.0);
    ASSERT_EQ(info.defValues.getCount(), 1);
    // A string default is kept in two places: the value is an id stored as a double, and the text
    // is in defData under that id. The double has to be rounded back to an integer for the lookup.
    EXPECT_EQ(str(info.defData.getString(roundToInt(info.defValues[0]->getValues()[0]))), "Default");
    object->release();
}

TEST(CAudioParamDef, Errors)
{
    // An empty message stands for success. The texts are compared whole, so a change of wording or
    // spelling in a message has to be repeated here. In the limits case the minimum is raised to 1
    // to meet the default maximum of 1, which leaves a range of zero. Data other than float allows
    // a single element. For a remap with both names empty, the original name is the one reported,
    // so it is checked first.
    struct Case {
        const char* tag;
        Attrs attrs;
        const char* message;
    } cases[] = {
        {"audio:param", paramAttrs({{"element-size", "0"}}), "Invalid element size 0 specified."},
        {"audio:param", paramAttrs({{"data-type", "string"}, {"element-size", "2"}}),
         "Invalid element size 2 for non-float data specified."},
        {"audio:param", paramAttrs({{"converter", ""}}), "Not enough converters defined 0 (should be 1)."},
        {"audio:param", paramAttrs({{"converter", "nothing"}}), "Audio parameter converter 'nothing' not found."},
        {"audio:param", paramAttrs({{"min-values", "1"}}), "Zero default min-max values difference detected in element 0."},
        {"audio:param", paramAttrs({{"def-values", ""}}), "Default values parsing error."},
        {"audio:param-alloc", {{"param-name", "x"}}, "Invalid index value '' specified."},
        {"audio:param-alloc", {{"param-name", "x"}, {"index", "-2"}}, "Invalid index value '-2' specified."},
        {"audio:param-alloc", {{"param-name", ""}, {"index", "0"}}, "Invalid parameter name specified."},
        {"audio:param-alloc", {{"param-name", "x"}, {"index", "0"}}, ""},
        {"audio:param-remap", {{"orig", ""}, {"new", ""}}, "Invalid orignal parameter name specified."},
        {"audio:param-remap", {{"orig", "a"}, {"new", ""}}, "Invalid new parameter name specified."},
        {"audio:param-remap", {{"orig", "a"}, {"new", "b"}}, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(createProbe(c.tag, c.attrs), c.message) << c.tag;
}

TEST(CAudioParamDef, AllocationAndRemapFields)
{
    CObject* object = nullptr;
    ASSERT_EQ(createProbe("audio:param-alloc", {{"param-name", "trans-time"}, {"index", "2"}}, &object), "");
    auto* alloc = dynamic_cast<CAudioParamAllocDef*>(object);
    ASSERT_NE(alloc, nullptr);
    EXPECT_EQ(str(*alloc->paramName), "trans-time");
    EXPECT_EQ(alloc->index, 2);
    // Creating the allocation on its own fills in the name and index but leaves both definition
    // links null, so code that follows them has to expect null at this stage.
    EXPECT_EQ(alloc->paramDef, nullptr);
    EXPECT_EQ(alloc->scopeDef, nullptr);
    object->release();
    ASSERT_EQ(createProbe("audio:param-remap", {{"orig", "modDelay.time"}, {"new", "audio-delay"}}, &object), "");
    auto* remap = dynamic_cast<CAudioParamRemapDef*>(object);
    ASSERT_NE(remap, nullptr);
    EXPECT_EQ(str(*remap->origName), "modDelay.time");
    EXPECT_EQ(str(*remap->newName), "audio-delay");
    object->release();
}

TEST(CAudioParamScopeDef, Choices)
{
    struct Case {
        Attrs attrs;
        const char* message;
        // Each has-flag records that the attribute was given, and its is-flag holds the value.
        // This separates "not set" from "set to false": "0" and "false" give has true and is
        // false. Of the spellings tried, "true" and "1" count as true, and "yes" does not.
        bool hasGroup0, isGroup0, hasElement0, isElement0;
    } cases[] = {
        {{{"param-name", "p"}, {"is-group0", "yes"}}, "", true, false, false, false},
        {{{"param-name", "p"}, {"is-group0", "true"}, {"is-element0", "1"}}, "", true, true, true, true},
        {{{"param-name", "p"}, {"is-group0", "0"}, {"is-element0", "false"}}, "", true, false, true, false},
        {{{"param-name", ""}}, "Invalid parameter name specified.", false, false, false, false},
    };
    for (const Case& c : cases) {
        CAudioParamScopeDef scope;
        // The scope is a local object and not made by createProbe, so it is set up as a root by
        // hand before it takes attributes and runs init.
        scope.initAsRoot();
        for (const auto& a : c.attrs)
            EXPECT_EQ(takeChain(scope.setAttribute(a.first, a.second, false)), "");
        EXPECT_EQ(takeMessage(scope.init()), c.message);
        // After a refused init the flags carry no meaning, so the four values in that row are not
        // compared.
        if (*c.message)
            continue;
        EXPECT_EQ(scope.hasGroup0, c.hasGroup0);
        EXPECT_EQ(scope.isGroup0, c.isGroup0);
        EXPECT_EQ(scope.hasElement0, c.hasElement0);
        EXPECT_EQ(scope.isElement0, c.isElement0);
    }
}
