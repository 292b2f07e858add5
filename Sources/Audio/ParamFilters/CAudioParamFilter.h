#pragma once
// A parameter filter: computes a destination parameter from source
// parameters whenever a source changes. The process that owns the filter
// creates it from its definition, initialises it with full parameter names
// and attaches it; the sources then call apply from their applyChange.
// The base kind passes each element's first value through transform into
// the first destination.
//
// Threads and locks: apply runs on the thread that changes a source, with
// that source's lock held, and takes the destination's lock inside it
// (source before destination; filters must not form a cycle). attach and
// the destructor take the sources' locks (attach also the destinations').
// The filter must die before its parameters (the processes go before the
// collector).

#include "Core/CArray.h"
#include "Core/CCheckedObject.h"
#include "Core/CErrorList.h"
#include "Core/CMemPool.h"
#include "Core/CStringArray.h"

#include <cstddef>

namespace zem {

class CAudioParam;
class CAudioParamCollector;
class CAudioParamFilterDef;
struct CAudioParamChange;
struct CAudioParamChangeOptions;

class CAudioParamFilter : public CCheckedObject {
public:
    CAudioParamFilter() = default;
    // Detaches from every source (under its lock) when attached.
    ~CAudioParamFilter() override;
    CAudioParamFilter(const CAudioParamFilter&) = delete;
    CAudioParamFilter& operator=(const CAudioParamFilter&) = delete;

    static void* operator new(size_t size) { return memAlloc(uint32_t(size)); }
    static void operator delete(void* p) { memFree(p); }

    // Resolves the names through the collector's remap table (a missing
    // parameter is created). Does not fail in the base.
    [[nodiscard]] virtual CErrorList* init(CAudioParamFilterDef* def, CAudioParamCollector* paramCollector,
                                           const CStringArray& sourceNames, const CStringArray& destinationNames);
    // Joins every source's filters and applies itself once to each source's
    // current groups, delivered now at `time`.
    void attach(double time);
    // A source changed; called by its applyChange under its lock.
    virtual void apply(CAudioParam* source, const CAudioParamChange& change, const CAudioParamChangeOptions& options);
    virtual double transform(double value) { return value; }

    bool isAttached() const { return attached; }
    CAudioParam* getSource(int i) const { return sources[i]; }
    CAudioParam* getDestination(int i) const { return destinations[i]; }

protected:
    bool attached = false;
    CAudioParamFilterDef* definition = nullptr;
    CAudioParamCollector* collector = nullptr;
    CArray<CAudioParam*, 8> sources;
    CArray<CAudioParam*, 8> destinations;
};

}  // namespace zem
