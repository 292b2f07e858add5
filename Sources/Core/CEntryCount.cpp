#include "Core/CEntryCount.h"

#include "Core/StaticOrder.h"

namespace zem {

namespace {

// Sets the flag once the slot is built, clears it before the slot goes.
struct CountState {
    CountState() { CEntryCount::ready.store(true, std::memory_order_release); }
    ~CountState() { CEntryCount::ready.store(false, std::memory_order_release); }
};

}  // namespace

std::atomic<bool> CEntryCount::ready{false};
CThreadSlot CEntryCount::count ZEM_STATIC_ORDER(kStaticEntryCount);

namespace {

CountState state ZEM_STATIC_ORDER(kStaticEntryCount);

}  // namespace

void CEntryCount::raise()
{
    if (ready.load(std::memory_order_acquire))
        count.set(count.get() + 1);
}

void CEntryCount::lower()
{
    if (ready.load(std::memory_order_acquire))
        count.set(count.get() - 1);
}

bool CEntryCount::anyHere() { return ready.load(std::memory_order_acquire) && count.get() > 0; }

}  // namespace zem
