/*
 * Checks how half-band style filter generators and the arrays that index them are built from text
 * attributes, and what filter description a generator writes. The fixture makes a root object, and
 * its make() helper takes a child through creation, attributes and initialisation, handing back
 * the error text of the phase that failed. Children of an array come first and the array's own
 * initChilds() last, since that call builds the index table from them. Generators are found by
 * name, so they must exist before an item refers to them. Expected messages are compared by first
 * line only, because the lines after it carry source positions.
 */
#include "Audio/Filters/CAudioFilterGenArray.h"
#include "Audio/Filters/CAudioFilterHBFGen.h"
#include "Audio/Kernels/KernelsClassRows.h"
#include "Core/CObject.h"

#include "ObjectTestSupport.h"

#include <deque>
#include <string>
#include <utility>
#include <vector>

using namespace zem;
using namespace zemtest;

namespace {

using Attrs = std::vector<std::pair<const char*, const char*>>;

class FilterGenerators : public ::testing::Test {
protected:
    // The class rows are registered before the root exists, and the root passes all its phases
    // before a test adds children to it.
    void SetUp() override
    {
        zemtest::registerRowsOf(zem::kernelsClassRows(),
                                {"audio:fltgen-hbf", "audio:fltgen-array", "audio:fltgen-array-item"});
        root = newRoot();
        ASSERT_EQ(takeChain(root->init()), "");
        ASSERT_EQ(takeChain(root->initAttributes()), "");
        ASSERT_EQ(takeChain(root->initChilds()), "");
    }
    // Runs before the fixture's members are destroyed, so the objects under the root go while the
    // attribute maps they point to are still alive.
    void TearDown() override { root->release(); }

    // A child made and initialised with these attributes; the error text of
    // its phases ("" on success).
    template <class T>
    std::string make(T*& made, CObject* parent, const char* tag, const char* name, const Attrs& attrs)
    {
        // The object keeps a pointer to its creation attributes.
        CAttrMap& creation = creations.emplace_back();
        for (const auto& a : attrs)
            creation.findOrInsert(a.first).setCString(a.second);
        // Tests reuse one pointer for several objects; clearing it keeps a failed creation from
        // leaving the previous object in it.
        made = nullptr;
        CObject* child = nullptr;
        std::string err = takeChain(parent->addChild(child, tag, name, false));
        if (!err.empty() || !child)
            return err;
        // Set before the phases that can fail, so a test can inspect and release an object whose
        // initialisation was refused. A child of another class gives null.
        made = dynamic_cast<T*>(child);
        err = takeChain(child->setAttributes(creation, false));
        if (!err.empty())
            return err;
        err = takeChain(child->init());
        if (err.empty())
            err = takeChain(child->initAttributes());
        // initChilds() is left to the caller: an array needs it only after its items have been
        // added.
        return err;
    }
    std::string hbf(CAudioFilterHBFGen*& gen, const Attrs& attrs)
    {
        return make(gen, root, "audio:fltgen-hbf", "gen", attrs);
    }

    SharedRootScope shared;
    CObject* root = nullptr;
    // A deque, because emplace_back leaves references to its earlier elements valid. A vector
    // could move the maps as it grows, and the objects made before would point at freed memory.
    std::deque<CAttrMap> creations;
};

std::string firstLine(const std::string& text)
{
    // Without a newline find() gives npos, and substr then returns the whole text, so "" stays "".
    return text.substr(0, text.find('\n'));
}

}  // namespace

// A piece is an optional minus, digits, and optionally a point or comma with digits on both sides
// of it. Anything else gives 0.0, with no way to tell it from a real zero. The 18 decimals of
// 0.138024994073021350 are still accepted, one more is not.
TEST(FilterCoefficients, PiecesAndTheirValues)
{
    const std::vector<std::pair<const char*, double>> cases = {
        {"1.5", 1.5},   {"-0.25", -0.25}, {"1", 1.0},  {"0,5", 0.5}, {"12.125", 12.125},
        {" 1.5", 0.0},  {"+1.5", 0.0},    {"1e3", 0.0}, {"1.5x", 0.0}, {"", 0.0},
        {"-", 0.0},     {"1.", 0.0},      {".5", 0.0}, {"1.2.3", 0.0}, {"--1", 0.0},
        {"0.138024994073021350", 0.138024994073021350},
        // More than 18 digits on one side: refused like any other bad piece.
        {"0.1234567890123456789", 0.0},
        {"1234567890123456789", 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        EXPECT_DOUBLE_EQ(CAudioFilterHBFGen::parseCoefficient(c.first), c.second);
    }
}

TEST_F(FilterGenerators, InitChecksTypeAndLists)
{
    struct Case {
        Attrs attrs;
        std::string error;  // first line, "" for success
        // The counts hold after a failure too and show how far init got: a bad type stops before
        // either list is read (0, 0), an empty 'a' stops before 'b' is read, and a count mismatch
        // is found only once both are filled (3, 2).
        int aCount;
        int bCount;
    };
    const std::vector<Case> cases = {
        {{{"type", "3"}, {"a", "0.5"}, {"b", "0.5"}}, "Invalid filter type '3' specified.", 0, 0},
        {{{"type", "-1"}, {"a", "0.5"}, {"b", "0.5"}}, "Invalid filter type '-1' specified.", 0, 0},
        {{{"a", "0.5,,0.25"}, {"b", "0.1,0.2"}}, "", 2, 2},
        {{{"type", "0"}, {"a", ""}, {"b", "0.5"}}, "Not enough 'a' coefficients defined.", 0, 0},
        {{{"type", "0"}, {"a", ","}, {"b", "0.5"}}, "Not enough 'a' coefficients defined.", 0, 0},
        {{{"type", "0"}, {"a", "0.5"}, {"b", ""}}, "Not enough 'b' coefficients defined.", 1, 0},
        {{{"type", "0"}, {"a", "0.1,0.2,0.3"}, {"b", "0.1,0.2"}},
         "Coefficient count should match in 'a' and 'b' coefficient lists.", 3, 2},
        {{{"type", "2"}, {"a", "0.1,0.2,0.3"}, {"b", "0.1,0.2,0.3,0.4"}}, "", 3, 4},
        // Lists the stage's kernels would read past: refused.
        {{{"type", "2"}, {"a", "0.1,0.2,0.3"}, {"b", "0.1,0.2"}},
         "Filter type '2' needs 6 coefficients in 'a' and 'b' together.", 3, 2},
        {{{"type", "1"}, {"a", "0.1,0.2"}}, "Filter type '1' needs 6 coefficients in 'a' and 'b' together.", 2, 0},
        {{{"type", "1"}, {"a", "0.1,0.2,0.3"}, {"b", "0.4,0.5,0.6"}}, "", 3, 3},
        {{{"type", "0"}, {"a", "1,2,3,4,5,6,7,8,9"}, {"b", "1,2,3,4,5,6,7,8,9"}},
         "Too many 'a' coefficients defined: at most 8 are allowed.", 9, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        CAudioFilterHBFGen* gen = nullptr;
        const std::string err = hbf(gen, c.attrs);
        ASSERT_NE(gen, nullptr);
        EXPECT_EQ(firstLine(err), c.error);
        // The first line equals the bare message, so the path found here stands in a later line of
        // the chain.
        if (!c.error.empty()) {
            EXPECT_NE(err.find("Audio/Filters/CAudioFilterHBFGen.cpp"), std::string::npos);
        }
        EXPECT_EQ(gen->a.getCount(), c.aCount);
        EXPECT_EQ(gen->b.getCount(), c.bCount);
        gen->release();
    }
}

TEST_F(FilterGenerators, MissingTypeMeansHalfBand)
{
    // Must exist before the generator is made, since the missing attribute is reported in the log
    // and not as an error.
    LogCapture log;
    CAudioFilterHBFGen* gen = nullptr;
    EXPECT_EQ(hbf(gen, {{"a", "1,5"}, {"b", "-0.25,1.5"}}), "");
    EXPECT_EQ(gen->type, 0);
    EXPECT_EQ(log.count("attr not found: type (int) // gen"), 1);
    // In a list the comma separates: "1,5" is the two values 1 and 5, although parseCoefficient
    // alone reads "0,5" as 0.5.
    EXPECT_EQ(gen->a[0], 1.0);
    EXPECT_EQ(gen->a[1], 5.0);
    EXPECT_EQ(gen->b[0], -0.25);
    EXPECT_EQ(gen->b[1], 1.5);
}

TEST_F(FilterGenerators, GenerateKindsAndGains)
{
    struct Case {
        Attrs attrs;
        int kind;
        double gain;
    };
    // For type 0 the kind grows with the number of coefficient pairs: 1 pair gives 13 and 8 pairs
    // give 20. For type 1 the split between the lists does not matter: 6 + 0 and 1 + 6 both give
    // 23.
    const std::vector<Case> cases = {
        {{{"type", "0"}, {"a", "0.138024994073021350"}, {"b", "0.584683257487323190"}}, 13, 0.5},
        {{{"type", "0"}, {"a", "1,2,3,4,5,6,7,8"}, {"b", "1,2,3,4,5,6,7,8"}}, 20, 0.5},
        {{{"type", "2"}, {"a", "0.1,0.2,0.3"}, {"b", "0.1,0.2,0.3"}}, 15, 1.0},
        {{{"type", "1"}, {"a", "0.1,0.2,0.3,0.4,0.5,0.6"}}, 23, 1.0},
        {{{"type", "1"}, {"a", "0.1"}, {"b", "0.2,0.3,0.4,0.5,0.6,0.7"}}, 23, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        CAudioFilterHBFGen* gen = nullptr;
        ASSERT_EQ(hbf(gen, c.attrs), "");
        CAudioFilterDesc desc;
        // Values a fresh description does not have, so the zeros expected below prove that
        // generate() resets them.
        desc.parallel = 1;
        desc.latency = 7;
        gen->generate(desc, 44100.0, nullptr, 0);
        // The second call replaces the first one's record, hence a single kernel below and not
        // two.
        gen->generate(desc, 48000.0, nullptr, 0);
        EXPECT_EQ(desc.parallel, 0);
        EXPECT_EQ(desc.latency, 0);
        ASSERT_EQ(desc.kernels.getCount(), 1);
        const CAudioFilterKernelDesc* k = desc.kernels[0];
        EXPECT_EQ(k->kind, c.kind);
        EXPECT_EQ(k->gain, c.gain);
        EXPECT_EQ(k->branchDelay, 0);
        EXPECT_EQ(k->reserved, 0);
        EXPECT_EQ(k->preparedId, -1);
        ASSERT_EQ(k->a.getCount(), gen->a.getCount());
        ASSERT_EQ(k->b.getCount(), gen->b.getCount());
        // Compared exactly: the coefficients are copied as they are, without the gain worked into
        // them.
        for (int i = 0; i < k->a.getCount(); ++i)
            EXPECT_EQ(k->a[i], gen->a[i]);
        for (int i = 0; i < k->b.getCount(); ++i)
            EXPECT_EQ(k->b[i], gen->b[i]);
        gen->release();
    }
}

TEST_F(FilterGenerators, ArraysMapIndicesToGenerators)
{
    CAudioFilterHBFGen* g0 = nullptr;
    CAudioFilterHBFGen* g1 = nullptr;
    ASSERT_EQ(make(g0, root, "audio:fltgen-hbf", "g0", {{"type", "0"}, {"a", "0.1"}, {"b", "0.2"}}), "");
    ASSERT_EQ(make(g1, root, "audio:fltgen-hbf", "g1", {{"type", "0"}, {"a", "0.3"}, {"b", "0.4"}}), "");
    CAudioFilterGenArray* array = nullptr;
    ASSERT_EQ(make(array, root, "audio:fltgen-array", "array", {}), "");
    CAudioFilterGenArrayItem* item = nullptr;
    ASSERT_EQ(make(item, array, "audio:fltgen-array-item", "item", {{"index", "0"}, {"fltgen", "g0"}}), "");
    ASSERT_EQ(make(item, array, "audio:fltgen-array-item", "item", {{"index", "2"}, {"fltgen", "g1"}}), "");
    // Index -2 is accepted by the item, unlike -1, but takes no slot in the array.
    ASSERT_EQ(make(item, array, "audio:fltgen-array-item", "item", {{"index", "-2"}, {"fltgen", "g1"}}), "");
    EXPECT_EQ(item->index, -2);
    ASSERT_EQ(takeChain(array->initChilds()), "");
    // The highest index plus one: 2 + 1 = 3. Index 1 has no item, so its slot is null, as is the
    // answer for an index outside the table.
    EXPECT_EQ(array->getSlotCount(), 3);
    EXPECT_EQ(array->getGenerator(0), g0);
    EXPECT_EQ(array->getGenerator(1), nullptr);
    EXPECT_EQ(array->getGenerator(2), g1);
    EXPECT_EQ(array->getGenerator(3), nullptr);
    EXPECT_EQ(array->getGenerator(-1), nullptr);
    EXPECT_EQ(array->getGenerator(-2), nullptr);

    // The later of two items with one index wins.
    CAudioFilterGenArray* twice = nullptr;
    ASSERT_EQ(make(twice, root, "audio:fltgen-array", "twice", {}), "");
    ASSERT_EQ(make(item, twice, "audio:fltgen-array-item", "item", {{"index", "1"}, {"fltgen", "g0"}}), "");
    ASSERT_EQ(make(item, twice, "audio:fltgen-array-item", "item", {{"index", "1"}, {"fltgen", "g1"}}), "");
    ASSERT_EQ(takeChain(twice->initChilds()), "");
    EXPECT_EQ(twice->getSlotCount(), 2);
    EXPECT_EQ(twice->getGenerator(1), g1);
}

TEST_F(FilterGenerators, ItemErrors)
{
    CAudioFilterHBFGen* g0 = nullptr;
    ASSERT_EQ(make(g0, root, "audio:fltgen-hbf", "g0", {{"type", "0"}, {"a", "0.1"}, {"b", "0.2"}}), "");
    CAudioFilterGenArray* array = nullptr;
    ASSERT_EQ(make(array, root, "audio:fltgen-array", "array", {}), "");
    // Serves twice: as a parent that is no array, and as a named object that is no generator.
    CObject* plain = addInitialised(root, "core:object", "plain");
    struct Case {
        CObject* parent;
        Attrs attrs;
        std::string error;
    };
    // The last case has both a bad index and a bad reference and reports the reference, so the
    // generator name is resolved before the index is judged. The space ending the index messages
    // is part of the text.
    const std::vector<Case> cases = {
        {plain, {{"index", "0"}, {"fltgen", "g0"}}, "CAudioFilterGenArray class parent expected."},
        {array, {{"index", "abc"}, {"fltgen", "g0"}}, "Invalid audio filter index 'abc' specified "},
        {array, {{"index", "-1"}, {"fltgen", "g0"}}, "Invalid audio filter index '-1' specified "},
        {array, {{"fltgen", "g0"}}, "Invalid audio filter index '' specified "},
        // An index far beyond any family: refused instead of a huge array.
        {array, {{"index", "5000000"}, {"fltgen", "g0"}}, "Invalid audio filter index '5000000' specified "},
        {array, {{"index", "0"}, {"fltgen", ""}}, "Object name attribute 'fltgen' cannot be empty."},
        {array, {{"index", "0"}, {"fltgen", "nothing"}},
         "Name attribute 'fltgen' refers to a non-existent object 'nothing' ('.nothing')"},
        {array, {{"index", "x"}, {"fltgen", "plain"}},
         "Name attribute 'fltgen' refers to object 'plain' ('plain') of incompatible type."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        CAudioFilterGenArrayItem* item = nullptr;
        const std::string err = make(item, c.parent, "audio:fltgen-array-item", "item", c.attrs);
        EXPECT_EQ(firstLine(err), c.error);
        EXPECT_NE(err.find("Audio/Filters/CAudioFilterGenArray.cpp"), std::string::npos);
        // Even under a wrong parent the item gets created; the refusal comes from a later phase.
        ASSERT_NE(item, nullptr);
        item->release();
    }
    // A failed item is left out of the array.
    ASSERT_EQ(takeChain(array->initChilds()), "");
    // An array that takes no item into its table still initialises without error.
    EXPECT_EQ(array->getSlotCount(), 0);
}
