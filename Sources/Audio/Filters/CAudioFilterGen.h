#pragma once
// The base of the filter generators: definition objects that describe one
// filter as a short list of engine filter stages. Immutable after init; they
// hold no engine resources and run on the thread that builds filter stages.

#include "Audio/Filters/CAudioFilterDesc.h"
#include "Core/CObject.h"

#include <cstdint>

namespace zem {

class CAudioFilterGen : public CObject {
public:
    // Fills `desc` completely (its previous content discarded) for the
    // filter module's sample rate and extra values. Cannot fail.
    virtual void generate(CAudioFilterDesc& desc, double sampleRate, const double* extra, int32_t extraCount) {}
};

}  // namespace zem
