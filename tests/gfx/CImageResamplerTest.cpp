// The resampler runs on the engine's real FFT; a direct O(n^2) transform with
// the same packed layout checks that the filter feeds it as it expects.

#include "UI/Resources/CImageResampler.h"

#include "Audio/FFT/Rdft.h"

#include "BrushTestSupport.h"
#include "UI/Resources/CImage.h"
#include "UI/Resources/CImageFilter.h"
#include "UI/Resources/CImageLayer.h"

#include <cmath>
#include <random>

using namespace zem;
using namespace zemtest;

namespace {

// The packed real transform computed from its definition: a[0] the sum,
// a[1] the alternating sum, a[2k] and a[2k + 1] the cosine and sine sums;
// the inverse is unscaled.
void directRdft(int n, int direction, double* a, int32_t*, double*)
{
    const double pi = 3.14159265358979323846;
    // The input is copied first because a is both source and destination. Writing sums straight
    // into a would destroy samples that later bins still need.
    std::vector<double> in(a, a + n), out(size_t(n), 0.0);
    if (direction > 0) {
        for (int j = 0; j < n; ++j) {
            out[0] += in[size_t(j)];
            // The alternating sum is the cosine sum at k = n / 2. The sine sums at k = 0 and k = n
            // / 2 are zero for real input, so this slot is free and n doubles hold the whole
            // spectrum.
            out[1] += (j % 2 ? -1.0 : 1.0) * in[size_t(j)];
        }
        // Bins 0 and n / 2 are already stored in out[0] and out[1], so the loop covers what lies
        // between. For n = 8 it runs k = 1 to 3 and fills out[2] to out[7].
        for (int k = 1; k < n / 2; ++k)
            for (int j = 0; j < n; ++j) {
                out[size_t(2 * k)] += in[size_t(j)] * std::cos(2 * pi * j * k / n);
                out[size_t(2 * k + 1)] += in[size_t(j)] * std::sin(2 * pi * j * k / n);
            }
    } else {
        for (int j = 0; j < n; ++j) {
            double v = in[0] / 2 + (j % 2 ? -1.0 : 1.0) * in[1] / 2;
            for (int k = 1; k < n / 2; ++k)
                v += in[size_t(2 * k)] * std::cos(2 * pi * j * k / n) + in[size_t(2 * k + 1)] * std::sin(2 * pi * j * k / n);
            out[size_t(j)] = v;
        }
    }
    std::copy(out.begin(), out.end(), a);
}

class WithTransform : public ::testing::Test {};

// Copies exactly getSize() bytes, so comparing the result with an expected Bytes checks the length
// of the plane as well as its content.
Bytes planeOf(const CByteBuffer& b)
{
    return Bytes(b.getData(), b.getData() + b.getSize());
}

}  // namespace

TEST(ImageFilter, KernelLengthsFollowTheCutoff)
{
    // The transform the filter calls, on the impulse: every bin 1, every sine sum 0.
    int32_t ip[8] = {0};
    double w[8] = {0};
    double impulse[8] = {1, 0, 0, 0, 0, 0, 0, 0};
    rdft(8, 1, impulse, ip, w);
    // With the single 1 at j = 0, the plain and the alternating sum are both 1, and each further
    // pair is cos 0 = 1 followed by sin 0 = 0. The comparison is exact, so even a rounding error
    // in these bins would show.
    EXPECT_EQ(std::vector<double>(impulse, impulse + 8), (std::vector<double>{1, 1, 1, 0, 1, 0, 1, 0}));
    // And a random line against the definition.
    std::mt19937 rng(7);
    // The fixed seed gives the same line on each run, so a failure can be repeated.
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> line(64), model;
    for (double& v : line)
        v = u(rng);
    // Both transforms work in place, so the model has to take its copy before rdft overwrites the
    // line.
    model = line;
    // The longer transform gets its own zeroed work arrays, so nothing that the length 8 call left
    // in ip and w can reach it.
    int32_t ip64[16] = {0};
    double w64[32] = {0};
    rdft(64, 1, line.data(), ip64, w64);
    directRdft(64, 1, model.data(), nullptr, nullptr);
    for (size_t i = 0; i < line.size(); ++i)
        EXPECT_NEAR(line[i], model[i], 1e-12) << i;

    // The length grows as the cutoff falls: 16 taps at 0.25 against 4 at 1.0. The narrower band
    // needs a wider sinc.
    CImageFilterLP quarter(0.25, 1.5);
    quarter.buildKernel();
    EXPECT_EQ(quarter.getKernelLength(), 16);
    CImageFilterLP one(1.0, 1.5);
    one.buildKernel();
    ASSERT_EQ(one.getKernelLength(), 4);
    // At cutoff 1 the zeros of the sinc fall on the neighbouring whole samples, so the centre tap
    // at 4 / 2 = 2 is the one that counts and the filter passes a line through unchanged.
    EXPECT_EQ(one.getKernel()[1], 0.0);
    EXPECT_EQ(one.getKernel()[2], 1.0);
    EXPECT_EQ(one.getKernel()[3], 0.0);
    double sum = 0;
    for (int i = 0; i < 16; ++i)
        sum += quarter.getKernel()[i];
    // Weights that sum to 1 keep the level of a flat line.
    EXPECT_NEAR(sum, 1.0, 1e-12);
    // The centre of the 16 taps is tap 8, so taps 7 and 9 mirror each other while tap 0, at offset
    // -8, has no partner. Its weight of 0 is what keeps the even-length kernel symmetric.
    EXPECT_EQ(quarter.getKernel()[0], 0.0);
    EXPECT_GT(quarter.getKernel()[8], quarter.getKernel()[7]);
    EXPECT_DOUBLE_EQ(quarter.getKernel()[7], quarter.getKernel()[9]);
    // init runs here on a filter whose kernel is already built. The transform is twice the kernel
    // length, 2 x 16 = 32.
    EXPECT_TRUE(quarter.init());
    EXPECT_EQ(quarter.getTransformLength(), 32);
}

TEST_F(WithTransform, LinesAreConvolvedWithTheCentredKernelAndEdgePadding)
{
    CImageFilterLP filter(1.0 / 3.0, 1.5);
    ASSERT_TRUE(filter.init());
    // The expected weights come from a second filter on which just buildKernel ran, so they don't
    // depend on what init does with the first filter's arrays.
    CImageFilterLP plain(1.0 / 3.0, 1.5);
    plain.buildKernel();
    const int n = plain.getKernelLength();
    std::mt19937 rng(5);
    // The counts include lines too short for the kernel to fit inside. With count 1 each tap is
    // clamped to sample 0, so the result is that sample times the sum of the weights.
    for (int count : {1, 5, 8, 37}) {
        // Input and output are interleaved with stride 2. The -1 in the output marks entries the
        // filter has no business writing; the odd input entries hold random values that would
        // spoil the result if the stride were ignored.
        std::vector<double> in(size_t(count) * 2), out(size_t(count) * 2, -1.0);
        for (double& v : in)
            v = double(rng() % 256);
        filter.filterLine(in.data(), count, 2, out.data(), 2);
        for (int m = 0; m < count; ++m) {
            double want = 0;
            for (int j = 0; j < n; ++j) {
                // Tap n / 2 reads sample m itself, tap 0 reads n / 2 samples ahead, and the last
                // tap reads n / 2 - 1 behind. This keeps the output aligned with the input instead
                // of delayed by half a kernel.
                int s = m + n / 2 - j;
                // Positions outside the line repeat its end samples: for count 5, position -3
                // reads sample 0 and position 7 reads sample 4.
                s = s < 0 ? 0 : (s >= count ? count - 1 : s);
                want += plain.getKernel()[j] * in[size_t(s) * 2];
            }
            EXPECT_NEAR(out[size_t(m) * 2], want, 1e-9) << count << " at " << m;
            // The entries between the strided outputs must still hold their marker.
            EXPECT_EQ(out[size_t(m) * 2 + 1], -1.0);
        }
    }
}

TEST_F(WithTransform, ConstantPlanesStayNearlyConstant)
{
    // The filter keeps a constant exactly; the windowed sinc's weights sum to
    // 1 within 4e-4, which the error diffusion turns into occasional steps.
    CImageResampler resampler;
    for (double factor : {1.0, 2.0, 3.0, 4.0}) {
        const int W = 24, H = 17;
        const Bytes plane(size_t(W) * H, 77);
        CByteBuffer out;
        // The destination size is truncated, so factor 3 reduces 24 x 17 to 8 x 5 and factor 4
        // reduces it to 6 x 4.
        const int w = int(W / factor), h = int(H / factor);
        resampler.resample(plane.data(), W, H, w, h, factor, out, 0.0, 0.0);
        ASSERT_EQ(out.getSize(), w * h);
        int off = 0;
        for (int i = 0; i < w * h; ++i) {
            EXPECT_NEAR(out.getData()[i], 77, 1) << factor;
            off += out.getData()[i] != 77;
        }
        // About one pixel in twenty may be a step off, plus one so that small planes get some
        // room: 408 pixels at factor 1 allow 21, and 24 pixels at factor 4 allow 2.
        EXPECT_LE(off, w * h / 20 + 1) << factor;
    }
}

TEST_F(WithTransform, ReducingARampAveragesItsSamples)
{
    const int W = 32, H = 4;
    Bytes plane(size_t(W) * H);
    // The rows are identical, so the vertical pass has nothing to change and the result shows the
    // horizontal one. The last column is 8 x 31 = 248, which still fits a byte.
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            plane[size_t(y) * W + size_t(x)] = uint8_t(8 * x);
    CImageResampler resampler;
    CByteBuffer out;
    // The result has two rows of 16 pixels, and the check reads the second one from index 16.
    // Pixel 2 should be near 8 x 4.5 = 36. The outer two pixels on both sides are left out because
    // the repeated edge samples bend the ramp there.
    resampler.resample(plane.data(), W, H, 16, 2, 2.0, out, 0.0, 0.0);
    // The centre of destination pixel j is source position 2j + 0.5.
    for (int j = 2; j < 14; ++j)
        EXPECT_NEAR(out.getData()[16 + j], 8 * (2 * j + 0.5), 1.01) << j;
}

TEST_F(WithTransform, EmptySourcesAndEnlargementGiveZeros)
{
    CImageResampler resampler;
    const Bytes plane(64, 200);
    CByteBuffer out;
    out.allocate(12);
    // The buffer already has the right size, so it is filled with 0xAA to prove that resample
    // writes the zeros and doesn't merely leave old content behind.
    memset(out.getData(), 0xAA, 12);
    resampler.resample(plane.data(), 0, 8, 3, 4, 2.0, out, 0, 0);
    EXPECT_EQ(planeOf(out), Bytes(12, 0));
    memset(out.getData(), 0xAA, 12);
    // A factor below 1 would enlarge. It is answered with a zeroed plane of the requested 3 x 4
    // size, not with an error.
    resampler.resample(plane.data(), 8, 8, 3, 4, 0.5, out, 0, 0);
    EXPECT_EQ(planeOf(out), Bytes(12, 0));
    // The resampler holds a filter by now, although neither call had anything to reduce.
    EXPECT_NE(resampler.getFilter(), nullptr);
    // A destination without columns gives an empty buffer. The loop below therefore starts from
    // size 0, and its comparison with 12 zeros also proves that the buffer is sized again.
    resampler.resample(plane.data(), 8, 8, 0, 4, 2.0, out, 0, 0);
    EXPECT_EQ(out.getSize(), 0);
    // Factors that are no number or beyond any plane give zeros as well.
    for (double factor : {double(NAN), -2.0, 1e9}) {
        resampler.resample(plane.data(), 8, 8, 3, 4, factor, out, 0, 0);
        EXPECT_EQ(planeOf(out), Bytes(12, 0)) << factor;
    }
}

TEST_F(WithTransform, AFilterIsKeptPerFactor)
{
    CImageResampler resampler;
    const Bytes plane(64, 10);
    CByteBuffer out;
    resampler.resample(plane.data(), 8, 8, 4, 4, 2.0, out, 0, 0);
    // The pointer is compared while the factor is still 2. After the change to 4 the test asks
    // getFilter again instead of reading through this pointer.
    const CImageFilterLP* first = resampler.getFilter();
    resampler.resample(plane.data(), 8, 8, 4, 4, 2.0, out, 0, 0);
    EXPECT_EQ(resampler.getFilter(), first);
    // The cutoff is the reciprocal of the factor: 1 / 2 = 0.5 here and 1 / 4 = 0.25 below, which
    // brings the 16 taps seen for that cutoff above.
    EXPECT_DOUBLE_EQ(first->cutoff, 0.5);
    resampler.resample(plane.data(), 8, 8, 2, 2, 4.0, out, 0, 0);
    EXPECT_DOUBLE_EQ(resampler.getFilter()->cutoff, 0.25);
    EXPECT_EQ(resampler.getFilter()->getKernelLength(), 16);
}

TEST(ImageResampler, AConstantPlaneStaysConstant)
{
    CImageResampler resampler;
    const Bytes plane(64, 99);
    CByteBuffer out;
    resampler.resample(plane.data(), 8, 8, 4, 4, 2.0, out, 0, 0);
    // This comparison is exact, unlike the larger constant planes above, where a difference of one
    // step is allowed.
    EXPECT_EQ(planeOf(out), Bytes(16, 99));
    // The table: the centre tap of phase 0 is 1, the others 0.
    EXPECT_DOUBLE_EQ(resampler.table[2 * 8], 1.0);
    EXPECT_NEAR(resampler.table[2 * 7], 0.0, 1e-15);
    // Differences lead from each phase to the next.
    const double* row0 = resampler.table.getData();
    // A row stores 16 taps as pairs of weight and difference, which makes 32 doubles. The weight
    // of tap j is at 2j and its difference at 2j + 1, and adding the two must give the weight of
    // the same tap one row further on.
    const double* row1 = row0 + 32;
    for (int j = 0; j < 16; ++j)
        EXPECT_DOUBLE_EQ(row0[2 * j] + row0[2 * j + 1], row1[2 * j]);
}

TEST_F(WithTransform, BrushesAreGeneratedAtTheThreeScales)
{
    CImageResampler resampler;
    for (double width : {1.48, 2.96}) {
        CBrush brush;
        brush.generate(resampler, width, 4, 4);
        // The count is checked before the lookups below, since findOrInsert can add an entry for a
        // scale that is absent and so hide a missing variant.
        EXPECT_EQ(brush.variants.getCount(), 3);
        for (double scale : {0.8, 1.0, 1.25}) {
            const CBrushVariant& v = brush.variants.findOrInsert(scale);
            // The mask is the scaled width plus a margin of 2, rounded up. Width 1.48 at scale 0.8
            // gives 1.184 + 2 = 3.184, so size 4, with the centre at 1.184 / 2 + 0.5 = 1.092.
            EXPECT_EQ(v.size, int(std::ceil(width * scale + 2))) << width << " " << scale;
            EXPECT_DOUBLE_EQ(v.centre, width * scale / 2 + 0.5);
            ASSERT_EQ(v.masks.getSize(), v.size * v.size * 256);
            // Each mask holds about the disc's area of full coverage.
            const double area = 3.14159265 * width * scale * width * scale / 4;
            // The 256 masks lie one after another, size x size bytes each, and the first, an inner
            // and the last one are sampled. Dividing by 255 turns bytes into full pixels: width
            // 1.48 at scale 1.0 has an area of about 1.72, and the tolerance allows 0.73 either
            // way.
            for (int m : {0, 17, 255}) {
                double sum = 0;
                for (int i = 0; i < v.size * v.size; ++i)
                    sum += v.masks.getData()[m * v.size * v.size + i];
                EXPECT_NEAR(sum / 255.0, area, area * 0.25 + 0.3) << width << " " << scale << " mask " << m;
            }
        }
        // The generated set is written as a stored brush and reads back.
        const Bytes bytes = bytesOf(brush);
        CBrush back;
        CMemoryReader reader(bytes.data(), int32_t(bytes.size()));
        EXPECT_EQ(takeChain(back.read(reader)), "");
        // The size read back is that of the 1.0 variant: 4 for width 1.48 and 5 for width 2.96.
        EXPECT_EQ(back.size, brush.variants.findOrInsert(1.0).size);
    }
}

TEST_F(WithTransform, LayerVariantsAreReducedFromTheSource)
{
    const int w = 32, h = 20;
    Bytes px(size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &px[(size_t(y) * w + size_t(x)) * 4];
            // The grey level rises by one per column, and columns 0 to 3 and 28 to 31 are fully
            // transparent, so colour and alpha both vary along a row.
            p[0] = p[1] = p[2] = uint8_t(100 + x);
            p[3] = x > 3 && x < 28 ? 255 : 0;
        }
    CImageResampler resampler;
    CImageLayer layer;
    ASSERT_EQ(takeChain(layer.buildVariants(resampler, 1.25, 2, px.data(), w, h, 32, 0, 0, 5, 5, 12.5, 2)), "");
    ASSERT_EQ(layer.variants.getCount(), 3);
    // The source is at scale 1.25, so this variant is reduced by 0.8 / 1.25 = 0.64. The advance
    // follows as 12.5 x 0.64 = 8, and the 5 added to the nominal width becomes 3.2, kept as 3.
    const CLayerVariant& v08 = layer.variants.findOrInsert(0.8);
    EXPECT_EQ(v08.width, 21);   // floor(32 x 0.64 + 0.9999)
    EXPECT_EQ(v08.height, 13);  // floor(20 x 0.64 + 0.9999)
    EXPECT_EQ(v08.nominalWidth, 21 + 3);
    EXPECT_EQ(v08.advance, 8.0);
    const CLayerVariant& v10 = layer.variants.findOrInsert(1.0);
    // The ratio is 1.0 / 1.25 = 0.8, so floor(32 x 0.8 + 0.9999) = 26 and the advance is 12.5 x
    // 0.8 = 10.
    EXPECT_EQ(v10.width, 26);
    EXPECT_EQ(v10.advance, 10.0);
    // At the source's own scale the reduction is the identity.
    CImageLayer direct;
    ASSERT_EQ(takeChain(direct.encodePixels(1.25, 2, px.data(), w, h, 32, 0, 0, 5, 5, 12.5, 2, true)), "");
    const CByteBuffer& a = layer.variants.findOrInsert(1.25).block;
    const CByteBuffer& b = direct.variants.findOrInsert(1.25).block;
    EXPECT_EQ(planeOf(a), planeOf(b));
    // A source scale that would blow a variant up is refused.
    CImageLayer huge;
    // Scale 0.8 from 1e-6 would mean an enlargement by 800000. The message prints three decimals,
    // so the source scale appears as 0.000.
    EXPECT_EQ(takeMessage(huge.buildVariants(resampler, 1e-6, 0, px.data(), w, h, 32, 0, 0, 0, 0, 0, 2)),
              "Cannot build the variant of scale 0.800 from source scale 0.000.");
    EXPECT_EQ(huge.variants.getCount(), 0);
    // A source scale of 0 builds the 1.0 variant only.
    CImageLayer single;
    ASSERT_EQ(takeChain(single.buildVariants(resampler, 0.0, 0, px.data(), w, h, 32, 0, 0, 0, 0, 0, 2)), "");
    EXPECT_EQ(single.variants.getCount(), 1);
}

namespace {

// Stands in for a picture decoder and chooses its outcome by file name: nothing decoded, an error,
// or an 8 x 6 picture with an offset. The caller sees success through a null result together with
// filled outputs.
CErrorList* testImporter(const CString& name, CByteBuffer& pixels, int32_t& w, int32_t& h, int32_t& bits,
                         int32_t& x, int32_t& y)
{
    // No error is returned and the outputs stay untouched. addLayer has to notice the missing
    // pixels itself and reports the format as unsupported.
    if (name == "empty.tst")
        return nullptr;
    if (name == "broken.tst")
        return ZEM_ERROR(nullptr, emptyString, "@zemstr_Test_import_Broken Broken picture.");
    w = 8;
    h = 6;
    bits = 24;
    x = 1;
    y = -2;
    // At 24 bits a pixel takes 3 bytes and the rows follow each other without padding, so the
    // picture takes 8 x 6 x 3 = 144 bytes.
    pixels.allocate(w * h * 3);
    memset(pixels.getData(), 180, size_t(w * h * 3));
    return nullptr;
}

}  // namespace

TEST_F(WithTransform, LayersAreImportedThroughTheImporterOfTheExtension)
{
    CImageResampler resampler;
    CImage image;
    EXPECT_EQ(takeMessage(image.addLayer(resampler, 1.0, "picture", 0, false, 0, 0, 0, 0)),
              "No extension in file 'picture'.");
    // No importer is registered for "tst" yet, so the same extension that works further down is
    // refused here.
    EXPECT_EQ(takeMessage(image.addLayer(resampler, 1.0, "picture.tst", 0, false, 0, 0, 0, 0)),
              "Unsupported format in file 'picture.tst'.");
    imageImporters.findOrInsert("tst") = testImporter;
    // The lookup distinguishes case: the importer is registered as "tst", and "TST" doesn't find
    // it.
    EXPECT_EQ(takeMessage(image.addLayer(resampler, 1.0, "picture.TST", 0, false, 0, 0, 0, 0)),
              "Unsupported format in file 'picture.TST'.");
    EXPECT_EQ(takeMessage(image.addLayer(resampler, 1.0, "empty.tst", 0, false, 0, 0, 0, 0)),
              "Unsupported format in file 'empty.tst'.");
    EXPECT_EQ(takeMessage(image.addLayer(resampler, 1.0, "broken.tst", 0, false, 0, 0, 0, 0)), "Broken picture.");
    // None of the five refused calls may leave a half-built layer behind.
    EXPECT_EQ(image.layers.getCount(), 0);
    // The extension is what follows the last dot, so "a.b.tst" finds the importer although it
    // contains another dot.
    ASSERT_EQ(takeChain(image.addLayer(resampler, 1.0, "a.b.tst", 3, true, 2, 2, 1, 1)), "");
    // The importer table isn't local to this test, so the entry is taken out again before other
    // tests use it.
    imageImporters.erase(CString("tst"));
    ASSERT_EQ(image.layers.getCount(), 1);
    const CImageLayer& layer = *image.layers[0];
    // The importer delivered 3 bytes per pixel, but the layer holds 4.
    EXPECT_EQ(layer.bytesPerPixel, 4);
    EXPECT_EQ(layer.colorSlot, 3);
    const CLayerVariant& v = const_cast<CImageLayer&>(layer).variants.findOrInsert(1.0);
    // The offsets passed to addLayer are added to the importer's: 1 + 2 = 3 and -2 + 2 = 0. The
    // nominal width is the picture's 8 plus the 1 passed in.
    EXPECT_EQ(v.x0, 3);
    EXPECT_EQ(v.y0, 0);
    EXPECT_EQ(v.width, 8);
    EXPECT_EQ(v.nominalWidth, 9);
}
