// Built into every test program: a lock-order violation (Core/CLockOrder.h)
// fails the running test, whichever thread took the lock, instead of ending
// the process.

#include "Core/CLockOrder.h"

#include <gtest/gtest.h>

namespace {

void failRunningTest(const char* message)
{
    ADD_FAILURE() << message;
}

struct ReporterInstaller {
    ReporterInstaller() { zem::setLockOrderReporter(&failRunningTest); }
};

ReporterInstaller installer;

}  // namespace
