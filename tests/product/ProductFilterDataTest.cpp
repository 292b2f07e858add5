// The product's half-band filter definitions: eleven generators and two
// arrays in the shared tree, checked against the responses their names
// promise.

#include "Audio/Filters/CAudioFilterGenArray.h"
#include "Audio/Filters/CAudioFilterHBFGen.h"
#include "Core/CApplication.h"
#include "Core/CClassInfo.h"
#include "Core/CObject.h"
#include "Core/CResource.h"

#include "ObjectTestSupport.h"
#include "ProductTestSupport.h"

#include <cmath>
#include <complex>
#include <cstring>
#include <string>
#include <vector>

using namespace zem;
using namespace zemtest;
using producttest::registerProductRow;

namespace {

// 0.5 (A(z^2) + z^-1 B(z^2)) with all-pass sections (c + z^-2) / (1 + c z^-2),
// at f cycles per sample.
double magnitude(const CAudioFilterHBFGen& g, double f)
{
    const double pi = 3.14159265358979323846;
    // The delays on the unit circle: z1 is z^-1 and z2 is z^-2. At f = 0 both are 1; at f = 0.5,
    // z1 is -1 and z2 is 1 again.
    const std::complex<double> z1 = std::polar(1.0, -2.0 * pi * f);
    const std::complex<double> z2 = z1 * z1;
    std::complex<double> a = 1.0, b = 1.0;
    // Each section has magnitude one here, so the two branches differ only in phase and it is
    // their sum that filters. At f = 0 each section is (c + 1) / (1 + c) = 1 and the result is 0.5
    // (1 + 1) = 1; at f = 0.5 the second term becomes -1 and the result is 0.
    for (int i = 0; i < g.a.getCount(); ++i)
        a *= (g.a[i] + z2) / (1.0 + g.a[i] * z2);
    for (int i = 0; i < g.b.getCount(); ++i)
        b *= (g.b[i] + z2) / (1.0 + g.b[i] * z2);
    return std::abs(0.5 * (a + z1 * b));
}

}  // namespace

TEST(ProductFilterData, GeneratorsAndArrays)
{
    initDefaultClassInfo();
    initResourceMap();
    for (const char* tag : {"audio:fltgen-array", "audio:fltgen-array-item", "audio:fltgen-hbf"})
        registerProductRow(tag);
    // Capturing starts before the tree is loaded, so that the search for missing attributes at the
    // end covers the load too.
    LogCapture log;
    ASSERT_EQ(takeChain(CApplication::initSharedObject("SharedData.xml")), "");
    CObject* shared = CObject::getSharedRoot();

    struct Gen {
        const char* name;
        int pairs;
        double attenuation;  // dB, the first figure of the name
        double transition;   // the inverse of the second
    };
    const std::vector<Gen> gens = {
        {"hbf212t20", 8, 212, 20}, {"hbf186t20", 7, 186, 20}, {"hbf159t20", 6, 159, 20},
        {"hbf133t20", 5, 133, 20}, {"hbf106t20", 4, 106, 20}, {"hbf80t20", 3, 80, 20},
        {"hbf53t20", 2, 53, 20},   {"hbf225t4", 4, 225, 4},   {"hbf171t4", 3, 171, 4},
        {"hbf116t4", 2, 116, 4},   {"hbf62t4", 1, 62, 4},
    };
    for (const Gen& g : gens) {
        SCOPED_TRACE(g.name);
        // A null from findObject stays null through the cast, so the next check catches a missing
        // object as well as one of another class.
        auto* gen = dynamic_cast<CAudioFilterHBFGen*>(shared->findObject((std::string("audio.flt.") + g.name).c_str()));
        ASSERT_NE(gen, nullptr);
        EXPECT_EQ(gen->type, 0);
        EXPECT_EQ(gen->a.getCount(), g.pairs);
        EXPECT_EQ(gen->b.getCount(), g.pairs);
        CAudioFilterDesc desc;
        gen->generate(desc, 44100.0, nullptr, 0);
        ASSERT_EQ(desc.kernels.getCount(), 1);
        // The kind follows the coefficients per branch: 13 for the one of hbf62t4, up to 20 for
        // the eight of hbf212t20.
        EXPECT_EQ(desc.kernels[0]->kind, 12 + g.pairs);
        EXPECT_EQ(desc.kernels[0]->gain, 0.5);
        // Unity at DC, and the named attenuation (within a dB) from the
        // stopband edge 0.25 + transition / 2 on.
        EXPECT_NEAR(magnitude(*gen, 0.0), 1.0, 1e-12);
        // For a t20 filter the edge is 0.25 + 0.5 / 20 = 0.275, for a t4 filter 0.375.
        const double edge = 0.25 + 0.5 / g.transition;
        double worst = 0.0;
        for (int i = 0; i <= 2000; ++i)
            worst = std::fmax(worst, magnitude(*gen, edge + (0.5 - edge) * i / 2000.0));
        // hbf80t20 must land between -81 and -80 dB, so a filter much stronger than its name fails
        // too.
        const double db = 20.0 * std::log10(worst);
        EXPECT_LT(db, -g.attenuation);
        EXPECT_GT(db, -g.attenuation - 1.0);
    }

    struct Array {
        const char* name;
        std::vector<const char*> items;
    };
    const std::vector<Array> arrays = {
        {"hbf-steep5", {"hbf212t20", "hbf186t20", "hbf159t20", "hbf133t20", "hbf106t20", "hbf80t20", "hbf53t20"}},
        {"hbf-soft", {"hbf225t4", "hbf171t4", "hbf116t4", "hbf62t4"}},
    };
    for (const Array& a : arrays) {
        SCOPED_TRACE(a.name);
        auto* array = dynamic_cast<CAudioFilterGenArray*>(shared->findObject((std::string("audio.fltarray.") + a.name).c_str()));
        ASSERT_NE(array, nullptr);
        // The count has to match before the loop below asks for slots by index.
        ASSERT_EQ(array->getSlotCount(), int(a.items.size()));
        // Pointers are compared: a slot must hold the shared tree's own generator, in the listed
        // order, and an equal copy would fail.
        for (size_t i = 0; i < a.items.size(); ++i)
            EXPECT_EQ(array->getGenerator(int(i)), shared->findObject((std::string("audio.flt.") + a.items[i]).c_str()));
    }
    // Every attribute the generators and items read is written out.
    for (const std::string& line : log.lines())
        EXPECT_EQ(line.find("attr not found"), std::string::npos) << line;
    CApplication::releaseSharedObject();
}
