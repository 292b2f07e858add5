/*
 * Scans one output channel for its largest magnitude and gives that frame's distance from the
 * click.
 */
#include "ClickDelay.h"

#include <cmath>

namespace zem {
namespace host {

ClickDelay measureClickDelay(const std::vector<double>& output, size_t clickAt)
{
    ClickDelay result;
    size_t at = 0;
    for (size_t f = 0; f < output.size(); ++f) {
        const double m = std::fabs(output[f]);
        // NaN compares false and never becomes the peak.
        if (m > result.peak) {
            result.peak = m;
            at = f;
        }
    }
    if (result.peak < kClickSilence) {
        result.peak = 0.0;
        return result;
    }
    result.found = true;
    // Both are made signed before subtracting: a peak at 1000 with the click at 1024 gives -24.
    result.delay = int64_t(at) - int64_t(clickAt);
    return result;
}

}  // namespace host
}  // namespace zem
