/*
 * Connects source parameters to destinations and sends changes on through a transform. init
 * resolves the names, attach registers the filter with its sources, which then call apply, and the
 * destructor removes it again. Where several locks are held, they are taken in list order and
 * released in reverse.
 */
#include "Audio/ParamFilters/CAudioParamFilter.h"

#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamCollector.h"

namespace zem {

// All source locks are held together, so no source can be inside apply while the filter is being
// removed. A filter that was never attached touches no parameter.
CAudioParamFilter::~CAudioParamFilter()
{
    if (!attached)
        return;
    for (CAudioParam* source : sources)
        enterSection(source->getLock());
    for (CAudioParam* source : sources)
        source->removeFilter(this);
    for (int i = sources.getCount() - 1; i >= 0; --i)
        leaveSection(sources[i]->getLock());
}

CErrorList* CAudioParamFilter::init(CAudioParamFilterDef* def, CAudioParamCollector* paramCollector,
                                    const CStringArray& sourceNames, const CStringArray& destinationNames)
{
    definition = def;
    collector = paramCollector;
    sources.resize(sourceNames.getCount());
    for (int i = 0; i < sourceNames.getCount(); ++i)
        sources[i] = collector->getParamRemapped(sourceNames.get(i));
    destinations.resize(destinationNames.getCount());
    for (int i = 0; i < destinationNames.getCount(); ++i)
        destinations[i] = collector->getParamRemapped(destinationNames.get(i));
    return nullptr;
}

// Sources are locked before destinations, the same nesting as in apply; the opposite order could
// deadlock against a change on another thread. All locks stay held until every source has joined
// and attached is set.
void CAudioParamFilter::attach(double time)
{
    for (CAudioParam* p : sources)
        enterSection(p->getLock());
    for (CAudioParam* p : destinations)
        enterSection(p->getLock());
    for (CAudioParam* source : sources)
        source->addFilter(this, time);
    attached = true;
    for (int i = destinations.getCount() - 1; i >= 0; --i)
        leaveSection(destinations[i]->getLock());
    for (int i = sources.getCount() - 1; i >= 0; --i)
        leaveSection(sources[i]->getLock());
}

void CAudioParamFilter::apply(CAudioParam*, const CAudioParamChange& change, const CAudioParamChangeOptions& options)
{
    if (change.dtype != kParamDataDouble || destinations.getCount() == 0 || !isSoundChange(change))
        return;
    // Every value copied; the first of each element transformed.
    const int32_t esize = change.esize > 0 ? change.esize : 1;
    CAudioParamValueBuffer values;
    // The transform works on a copy, which leaves the caller's values as they were. With esize 3
    // and count 2, six values are copied and those at 0 and 3 are transformed.
    values.assign(change.values, change.values ? change.count * esize : 0);
    for (int32_t j = 0; j < values.getCount(); j += esize)
        values.getValues()[j] = transform(values.getValues()[j]);
    CAudioParamChange copy = change;
    copy.values = values.getCount() > 0 ? values.getValues() : nullptr;
    // Only these three options travel on; anything else in the options keeps its default.
    CAudioParamChangeOptions passed;
    passed.queue = options.queue;
    passed.deliverNow = options.deliverNow;
    passed.time = options.time;
    destinations[0]->applyChange(copy, nullptr, passed);
}

}  // namespace zem
