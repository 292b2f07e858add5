/*
 * Counts the windows, GDI and USER objects, handles and busy heap bytes the process holds, and
 * words the difference between two such counts. A caller takes one ResourceUse before and one
 * after the work in question and passes both to compareResourceUse, where an empty text means
 * nothing to report.
 */
#include "ResourceUse.h"

// The counting helpers the editor tests use.
#include "EditorCycle.h"
#include "ProcessUse.h"
#include "TextUtil.h"

#include <windows.h>

namespace zem {
namespace host {

namespace {

BOOL CALLBACK countChild(HWND, LPARAM n)
{
    ++*reinterpret_cast<int*>(n);
    return TRUE;
}

BOOL CALLBACK countTop(HWND window, LPARAM n)
{
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    // EnumWindows visits the top-level windows of all processes. Returning TRUE for a foreign one
    // skips it and keeps the enumeration going, where FALSE would end it.
    if (process != GetCurrentProcessId())
        return TRUE;
    ++*reinterpret_cast<int*>(n);
    // EnumChildWindows descends into nested children by itself, so countChild has no need to
    // recurse.
    EnumChildWindows(window, &countChild, n);
    return TRUE;
}

}  // namespace

ResourceUse takeResourceUse()
{
    ResourceUse use;
    EnumWindows(&countTop, reinterpret_cast<LPARAM>(&use.windows));
    use.gdiObjects = zemtest::gdiObjectCount();
    use.userObjects = int(GetGuiResources(GetCurrentProcess(), GR_USEROBJECTS));
    use.handles = zemtest::openHandleCount();
    use.heapBytes = zemtest::busyHeapBytes();
    return use;
}

std::string compareResourceUse(const ResourceUse& before, const ResourceUse& after, int64_t heapSlack)
{
    std::string out;
    auto note = [&](const char* what, int64_t was, int64_t now) {
        out += std::string(out.empty() ? "" : "; ") + what + " " + std::to_string(was) + " -> " + std::to_string(now);
    };
    if (after.windows != before.windows)
        note("windows", before.windows, after.windows);
    if (after.gdiObjects != before.gdiObjects)
        note("GDI objects", before.gdiObjects, after.gdiObjects);
    if (after.userObjects != before.userObjects)
        note("USER objects", before.userObjects, after.userObjects);
    if (after.handles != before.handles)
        note("handles", before.handles, after.handles);
    // Only growth beyond the slack is noted: with the default of 131072 bytes, growth of exactly
    // that much passes, and so does a smaller heap. The counts above are noted on a change in
    // either direction.
    if (after.heapBytes - before.heapBytes > heapSlack)
        note("heap bytes", before.heapBytes, after.heapBytes);
    return out;
}

void printResourceUse(const ResourceUse& use, std::ostream& out)
{
    out << "windows " << use.windows << ", GDI objects " << use.gdiObjects << ", USER objects ";
    if (use.userObjects)
        out << use.userObjects;
    else
        out << "not counted here";
    out << ", handles " << use.handles << ", heap " << counted(use.heapBytes, "byte");
}

int countStrayTimers(unsigned ms)
{
    return zemtest::pumpCountingStrayTimers(ms);
}

}  // namespace host
}  // namespace zem
