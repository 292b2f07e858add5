// A slot behaves the same wherever the system placed its index: among the
// first slots, which it reads in place, or in the expansion slots beyond.

#include "Core/CThreadSlot.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <thread>
#include <vector>

using namespace zem;

namespace {

// Takes indexes until the next one the system gives is at least `from`.
class CIndexesBelow {
public:
    explicit CIndexesBelow(DWORD from)
    {
        for (DWORD index; (index = TlsAlloc()) != TLS_OUT_OF_INDEXES;) {
            if (index >= from) {
                TlsFree(index);
                break;
            }
            taken.push_back(index);
        }
    }
    ~CIndexesBelow()
    {
        for (DWORD index : taken)
            TlsFree(index);
    }

private:
    std::vector<DWORD> taken;
};

// The slot's index, found through the system's own view of the value.
DWORD findIndex(CThreadSlot& slot)
{
    const intptr_t mark = 0x5A17;
    slot.set(mark);
    for (DWORD index = 0; index < 1088; ++index)
        if (reinterpret_cast<intptr_t>(TlsGetValue(index)) == mark)
            return index;
    return TLS_OUT_OF_INDEXES;
}

struct PlaceCase {
    const char* name;
    DWORD from;     // the slot's index is at least this
    bool expanded;  // beyond the first TLS_MINIMUM_AVAILABLE
};

TEST(CThreadSlotPlaces, FirstAndExpansionSlotsKeepTheirContract)
{
    const PlaceCase cases[] = {
        {"first slots", 0, false},
        {"expansion slots", TLS_MINIMUM_AVAILABLE, true},
    };
    for (const PlaceCase& c : cases) {
        SCOPED_TRACE(c.name);
        CIndexesBelow held(c.from);
        CThreadSlot slot;
        ASSERT_TRUE(slot.hasIndex());
        EXPECT_EQ(slot.get(), 0);
        const DWORD index = findIndex(slot);
        ASSERT_NE(index, DWORD(TLS_OUT_OF_INDEXES));
        EXPECT_EQ(index >= TLS_MINIMUM_AVAILABLE, c.expanded) << index;

        // Our writes and the system's are one value.
        TlsSetValue(index, reinterpret_cast<void*>(intptr_t(77)));
        EXPECT_EQ(slot.get(), 77);
        const intptr_t wide = intptr_t(uintptr_t(-1) >> 1);
        slot.set(wide);
        EXPECT_EQ(reinterpret_cast<intptr_t>(TlsGetValue(index)), wide);

        // The last error survives both calls.
        SetLastError(ERROR_ACCESS_DENIED);
        slot.set(5);
        EXPECT_EQ(slot.get(), 5);
        EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));

        // Another thread starts at 0 and keeps its own value.
        intptr_t seenFirst = -1;
        intptr_t seenAfter = -1;
        std::thread([&] {
            seenFirst = slot.get();
            slot.set(11);
            seenAfter = slot.get();
        }).join();
        EXPECT_EQ(seenFirst, 0);
        EXPECT_EQ(seenAfter, 11);
        EXPECT_EQ(slot.get(), 5);
        slot.set(0);
    }
}

}  // namespace
