// The product's compiled shared tree: every converter and parameter
// definition builds, nothing is missing an attribute, and every parameter
// info of the product is complete.

#include "Audio/Converters/CAudioParamConverter.h"
#include "Audio/Params/CAudioCCTable.h"
#include "Audio/Params/CAudioParamDef.h"
#include "Audio/Params/CAudioParamStorage.h"

#include "ParamDoubles.h"
#include "ParamTestSupport.h"

using namespace zem;
using namespace zemtest;
using namespace paramtest;

namespace {

// Walks the tree depth first, so a parent is listed before its children. The two casts are
// separate tests, not an either-or: an object that passed both would be put in both lists. The
// object must not be null, because its child count is read without a check.
void collect(CObject* object, std::vector<CAudioParamDef*>& defs, std::vector<CAudioParamConverter*>& converters)
{
    if (auto* d = dynamic_cast<CAudioParamDef*>(object))
        defs.push_back(d);
    if (auto* c = dynamic_cast<CAudioParamConverter*>(object))
        converters.push_back(c);
    for (int i = 0; i < object->getChildCount(); ++i)
        collect(object->getChild(i), defs, converters);
}

}  // namespace

TEST(ProductDefinitions, BuildWithoutMissingAttributes)
{
    // The tree is built by the first call in the process and then handed out again, so the tests
    // here share one instance and must leave it unchanged.
    CObject* shared = productSharedRoot();
    ASSERT_NE(shared, nullptr);
    for (const std::string& line : productBuildLog())
        EXPECT_EQ(line.find("attr not found"), std::string::npos) << line;

    std::vector<CAudioParamDef*> defs;
    std::vector<CAudioParamConverter*> converters;
    collect(shared, defs, converters);
    // Both totals are exact. Adding or removing a converter or definition in the shared data means
    // changing the number here.
    EXPECT_EQ(converters.size(), 25u);
    EXPECT_EQ(defs.size(), 27u);  // with the "index" of the four resampling filters

    for (CAudioParamDef* def : defs) {
        // Puts the definition's full name into any failure reported further down the loop.
        SCOPED_TRACE(str(def->getFullName()));
        const CAudioParamInfo& info = def->info;
        EXPECT_FALSE(info.isValid);
        EXPECT_EQ(str(info.name), str(def->getStringAttr("name")));
        // There may be more converters than values per element, but the minimum list must match
        // the element size exactly. These are asserts because the lines below index into the
        // lists.
        ASSERT_GE(info.converters.getCount(), info.layout.esize);
        ASSERT_EQ(info.minValues.getCount(), info.layout.esize);
        ASSERT_GE(info.defValues.getCount(), 1);
        EXPECT_FALSE(info.isStorable && info.isPersistent);
        // Every default lies in the range and shows as text.
        CAudioParamStorage storage;
        storage.resetFromInfo(info);
        ASSERT_GE(storage.getGroupCount(), 1);
        ASSERT_GE(storage.getElementCount(0), 1);
        const double v = storage.getGroupValues(0)[0];
        const double lo = info.getMinValue(0), hi = info.getMaxValue(0);
        // A range may run backwards: with a minimum of 10 and a maximum of 0, a default of 4
        // passes through the second half of the test.
        EXPECT_TRUE((v >= lo && v <= hi) || (v <= lo && v >= hi)) << v;
        // The text itself is dropped; the step is there to run the conversion. The storage's
        // dictionary goes along because the value of a string parameter is an item id, not the
        // text.
        info.converters[0]->valueToText(info, 0, v, &storage.data, 0);
    }
}

TEST(ProductDefinitions, TheDelayParameters)
{
    CObject* shared = productSharedRoot();
    auto def = [&](const char* path) {
        auto* d = dynamic_cast<CAudioParamDef*>(shared->findObject(path));
        // Reports a bad path by name and carries on, so one run lists all the missing paths. The
        // assert after the lookups then stops the test before a null pointer is used.
        EXPECT_NE(d, nullptr) << path;
        return d;
    };
    CAudioParamDef* adelay = def("audio.modMain.modTidewell.adelay");
    CAudioParamDef* sdelay = def("audio.modMain.modTidewell.sdelay");
    CAudioParamDef* audioDelay = def("audio.modMain.modTidewell.audio-delay");
    CAudioParamDef* trans = def("audio.modMain.modTidewell.modDelay.trans-time");
    CAudioParamDef* name = def("audio.modMain.instance-name");
    CAudioParamDef* groupsel = def("audio.modMain.groupsel");
    ASSERT_TRUE(adelay && sdelay && audioDelay && trans && name && groupsel);
    for (CAudioParamDef* digits : {adelay, sdelay}) {
        EXPECT_TRUE(digits->info.isStorable);
        EXPECT_TRUE(digits->info.isGlobal);
        EXPECT_EQ(digits->info.defValues[0]->getCount(), 4);
        // Compares pointers: the definition must refer to the converter object in the tree, not to
        // an equal one.
        EXPECT_EQ(digits->info.converters[0], shared->findObject("audio.paramcvt.enum-dec"));
    }
    EXPECT_FALSE(audioDelay->info.isStorable);
    EXPECT_DOUBLE_EQ(audioDelay->info.maxValues[0], 9.99999);
    EXPECT_DOUBLE_EQ(trans->info.defValues[0]->getValues()[0], 0.01);
    // The value is held as 0.01 and shown a thousand times larger, 0.01 * 1000 = 10.0.
    EXPECT_EQ(str(trans->info.converters[0]->valueToText(trans->info, 0, 0.01, nullptr, 0)), "10.0");
    EXPECT_TRUE(name->info.isPersistent);
    EXPECT_EQ(name->info.layout.dtype, 1);
    // The default text lies in the info's own dictionary, under id 1.
    EXPECT_EQ(str(name->info.defData.getString(1)), "Unnamed instance");
    EXPECT_EQ(groupsel->info.converters[0], shared->findObject("audio.pcvt.enum"));
    EXPECT_NE(dynamic_cast<CAudioParamDef*>(shared->findObject("audio.param-enable-viz")), nullptr);
    EXPECT_EQ(shared->findObject("audio.modMain.modTidewell.delay"), nullptr);
}

TEST(ProductDefinitions, TheInstanceTemplateHoldsTheControllerTable)
{
    CObject* shared = productSharedRoot();
    ASSERT_TRUE(shared->hasTemplate("plugin"));
    ProductInstance instance;
    ASSERT_NE(instance.plugin, nullptr);
    EXPECT_NE(dynamic_cast<CAudioCCTable*>(instance.plugin->findObject(".cctable")), nullptr);
    EXPECT_NE(instance.collector, nullptr);
}
