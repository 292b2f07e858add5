#pragma once
// What the process holds of the system around an editor session: windows,
// GDI objects, USER objects, handles and busy heap bytes, taken before the
// editor opens and after it closed, and compared. Timers cannot be listed
// (the system has no call that counts them): a thread timer left behind
// shows as a timer message without a window after close, counted while the
// thread's messages run (see pumpCountingStrayTimers). A window's timers die
// with its window, which is counted.
//
// Host thread only. Taking the counts allocates nothing on the heaps counted.

#include <cstdint>
#include <ostream>
#include <string>

namespace zem {
namespace host {

struct ResourceUse {
    int windows = 0;      // top-level and child windows of the process
    int gdiObjects = 0;
    int userObjects = 0;  // 0 where the system does not count them (Wine)
    int handles = 0;
    int64_t heapBytes = 0;  // busy bytes in every heap of the process
};

ResourceUse takeResourceUse();

// Heap the session may keep: caches of the system and the C runtime that
// grow once, and chunks the plug-in's small-object pool takes for a peak of
// live blocks its warm-up did not reach (the pool gives no chunk back, and
// one block more of a size takes a whole new chunk: 30 to 58 KB for the
// sizes a window tree uses most); a leak grows with the number of gestures.
constexpr int64_t kSessionHeapSlack = 128 * 1024;

// "" when `after` is back at `before` (the heap within the slack), else what
// differs ("windows 3 -> 4; ...").
std::string compareResourceUse(const ResourceUse& before, const ResourceUse& after,
                               int64_t heapSlack = kSessionHeapSlack);

void printResourceUse(const ResourceUse& use, std::ostream& out);

// Runs the thread's messages for `ms` milliseconds and counts timer messages
// without a window (thread timers that outlived their editor; dropped, never
// dispatched).
int countStrayTimers(unsigned ms);

}  // namespace host
}  // namespace zem
