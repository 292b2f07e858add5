#include "Core/CEntryCount.h"

#include "Core/CThreadSlot.h"
#include "Core/StaticOrder.h"

#include <atomic>

namespace zem {

namespace {

// Constant-initialised: false before the slot is built and after it is gone.
std::atomic<bool> ready{false};

struct CountState {
    CountState() { ready.store(true, std::memory_order_release); }
    ~CountState() { ready.store(false, std::memory_order_release); }
    CThreadSlot count;
};

CountState state ZEM_STATIC_ORDER(kStaticEntryCount);

bool isReady() { return ready.load(std::memory_order_acquire); }

}  // namespace

void CEntryCount::raise()
{
    if (isReady())
        state.count.set(state.count.get() + 1);
}

void CEntryCount::lower()
{
    if (isReady())
        state.count.set(state.count.get() - 1);
}

bool CEntryCount::anyHere() { return isReady() && state.count.get() > 0; }

CEntryCount::Scope::Scope() : found(isReady() ? state.count.get() : 0) {}

CEntryCount::Scope::~Scope()
{
    if (isReady())
        state.count.set(found);
}

}  // namespace zem
