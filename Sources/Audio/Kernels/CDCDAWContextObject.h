#pragma once
// "audio:dcdaw-context": the object of an instance's tree that owns its DSP
// engine ("plugin.dcdaw-context"; the host wrapper hands the engine to the
// processes).
//
// Threads: made, initialised and released on the thread that builds the
// instance. The engine is made in init and deleted in detach.

#include "Core/CObject.h"

namespace zem {

class CDCDAWEngine;

class CDCDAWContextObject : public CObject {
public:
    CDCDAWContextObject() = default;
    // Deletes an engine that detach has not (an object never released).
    ~CDCDAWContextObject() override;

    // Makes the engine; fails when memory for it runs out.
    [[nodiscard]] CErrorList* init() override;
    // Unlinks from the parent, then deletes the engine.
    void detach() override;

    CDCDAWEngine* getEngine() const { return engine; }

protected:
    // A new engine, null when memory runs out (CDCDAWEngine::create).
    virtual CDCDAWEngine* makeEngine();

private:
    CDCDAWEngine* engine = nullptr;
};

}  // namespace zem
