#pragma once
// The product's shared tree ("SharedData.xml", embedded) built once per
// process with the classes of the parameters and of the engine link, and
// instances made from its "plugin" template.

#include "Core/CObject.h"

namespace linktest {

// The shared root, built on first use.
zem::CObject* productSharedRoot();

// A root with its own notify server holding "plugin" made from the template.
zem::CObject* newInstance();

}  // namespace linktest
