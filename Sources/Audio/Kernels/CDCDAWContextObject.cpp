/*
 * Makes the engine through the virtual makeEngine, so that a subclass can supply another, and
 * destroys it from detach or, if detach never ran, from the destructor.
 */
#include "Audio/Kernels/CDCDAWContextObject.h"

#include "Audio/Kernels/CDCDAWEngine.h"

namespace zem {

CDCDAWContextObject::~CDCDAWContextObject()
{
    CDCDAWEngine::destroy(engine);
}

CErrorList* CDCDAWContextObject::init()
{
    if (CErrorList* err = CObject::init())
        return ZEM_ERROR(err, getFullName());
    if (!engine)
        engine = makeEngine();
    if (!engine)
        return ZEM_ERROR(nullptr, getFullName(),
                         "@zemstr_CDCDAWContextObject_init_OutOfMemory Not enough memory for the DSP engine.");
    return nullptr;
}

CDCDAWEngine* CDCDAWContextObject::makeEngine()
{
    return CDCDAWEngine::create();
}

void CDCDAWContextObject::detach()
{
    CObject::detach();
    CDCDAWEngine::destroy(engine);
    // Cleared so that the destructor finds nothing left to destroy.
    engine = nullptr;
}

}  // namespace zem
