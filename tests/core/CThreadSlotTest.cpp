#include "Core/CThreadSlot.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <thread>
#include <vector>

using namespace zem;

TEST(CThreadSlot, EachThreadSeesItsOwnValueStartingAtZero)
{
    CThreadSlot slot;
    ASSERT_TRUE(slot.hasIndex());
    EXPECT_EQ(slot.get(), 0);
    slot.set(-7);
    intptr_t seenByOther = 1;
    std::thread other([&] {
        seenByOther = slot.get();
        slot.set(42);
    });
    other.join();
    EXPECT_EQ(seenByOther, 0);
    EXPECT_EQ(slot.get(), -7);
    // The full pointer width survives.
    const intptr_t wide = intptr_t(uintptr_t(-1) >> 1);
    slot.set(wide);
    EXPECT_EQ(slot.get(), wide);
}

TEST(CThreadSlot, ReadingKeepsTheThreadsLastError)
{
    CThreadSlot slot;
    slot.set(3);
    SetLastError(ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(slot.get(), 3);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
}

TEST(CThreadSlot, GivesItsIndexBack)
{
    // More slots than a process has indexes, one after another.
    for (int i = 0; i < 1200; ++i) {
        CThreadSlot slot;
        ASSERT_TRUE(slot.hasIndex()) << "slot " << i;
    }
}

namespace {

// Holds every free TLS index of the process for a scope.
class CAllTlsIndexes {
public:
    CAllTlsIndexes()
    {
        for (DWORD index; (index = TlsAlloc()) != TLS_OUT_OF_INDEXES;)
            taken.push_back(index);
    }
    ~CAllTlsIndexes()
    {
        for (DWORD index : taken)
            TlsFree(index);
    }

private:
    std::vector<DWORD> taken;
};

struct CSlotProbe {
    CThreadSlot* slot;
    intptr_t seen;
};

DWORD WINAPI readSlot(void* context)
{
    CSlotProbe* probe = static_cast<CSlotProbe*>(context);
    probe->seen = probe->slot->get();
    return 0;
}

}  // namespace

TEST(CThreadSlot, WithoutAFreeIndexAllThreadsShareOneValue)
{
    CAllTlsIndexes all;
    CThreadSlot slot;
    EXPECT_FALSE(slot.hasIndex());
    EXPECT_EQ(slot.get(), 0);
    slot.set(9);
    // A plain thread: the C++ runtime's would want an index of its own.
    CSlotProbe probe{&slot, 0};
    HANDLE other = CreateThread(nullptr, 0, readSlot, &probe, 0, nullptr);
    ASSERT_NE(other, nullptr);
    WaitForSingleObject(other, INFINITE);
    CloseHandle(other);
    EXPECT_EQ(probe.seen, 9);
}
