#pragma once
// The time series a time plot draws: samples newest first, each a time and
// two channel records, and the points last mapped into a plot rectangle.
// Belongs to its producer; drawn by CLinearBitmap::drawPlot on the
// user-interface thread.

#include "Core/CArray.h"
#include "Core/CMemPool.h"
#include "UI/Resources/CIntRect.h"

#include <cstddef>
#include <cstdint>

namespace zem {

struct CPlotChannel {
    uint8_t header[16];  // header[0] is the channel's flag
    double value;
    bool flag() const { return header[0] != 0; }
};

struct CPlotSample {
    double time;
    CPlotChannel a;
    CPlotChannel b;
};

class CPlotHistory {
public:
    static void* operator new(size_t size) { return memAlloc(uint32_t(size)); }
    static void operator delete(void* p) { memFree(p); }

    // Maps the samples into the rectangle for the time `now`: x from the age
    // across `duration`, y from |channel B|; nothing when the cached rectangle
    // and time are the same and no mapping is forced.
    void plotPointsToRect(double x, double y, double width, double height, double now);
    // The extents of channels A and B over the samples between the column
    // edges a and b (fractions of the duration back from now); false when
    // no sample was taken.
    bool plotColumnRange(double a, double b, double now, double& extentA, double& extentB) const;
    // Puts a sample in front, or overwrites the newest one when their times
    // are equal within 2^-52; then trims and forces the next mapping.
    void addPoint(double time, const CPlotChannel& a, const CPlotChannel& b);
    // Drops the samples after the first one older than the newest time
    // minus `duration`; that one stays so the plot reaches its left edge.
    void trim();

    CArray<CPlotSample, 1> samples;  // newest first
    double duration = 1.0;
    CArray<CPointD, 8> mappedPoints;
    double cacheX = 0, cacheY = 0, cacheWidth = 0, cacheHeight = 0, cacheTime = 0;
    bool forceMapping = true;
};

}  // namespace zem
