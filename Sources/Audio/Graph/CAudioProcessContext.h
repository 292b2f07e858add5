#pragma once
// What every process of one effect instance receives at instantiation: the
// instance's environment, engine and collectors, and the definitions whose
// kernel registration already ran for this instance. Built by the host
// wrapper once per instance; lives as long as the instance.

#include "Core/CMap.h"

#include <cstdint>

namespace zem {

class CAudioEnv;
class CAudioParamCollector;
class CAudioProcessDefBase;
class CDCDAWEngine;
class CObject;

struct CAudioProcessContext {
    CAudioEnv* env = nullptr;
    CDCDAWEngine* engine = nullptr;
    CAudioParamCollector* collector = nullptr;
    CObject* vizCollector = nullptr;  // no process uses it
    CMap<const CAudioProcessDefBase*, int32_t> registeredDefs;
};

}  // namespace zem
