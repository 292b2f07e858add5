#pragma once
// The application frame inside the host process: the start when the DLL is
// attached (floating-point state, module path, interface scale, window
// classes, class table, resource map, the shared tree from "SharedData.xml"),
// the roots of plug-in instances and of the editor, and the finish when the
// DLL is detached.
//
// Threads: applicationStart and applicationStop run on the thread that loads
// and unloads the DLL, under the loader's serialisation, before any plug-in
// instance exists and after all are gone; they take no locks. initRootObject
// runs on a host thread and reads the shared root without a lock: it changes
// only during attach and at process end.

#include "Core/CApplicationSetup.h"
#include "Core/CMemPool.h"
#include "Core/CString.h"
#include "Core/StaticOrder.h"

#include <windows.h>

#include <cstddef>
#include <cstdint>

namespace zem {

class CErrorList;
class CObject;


class CApplication {
public:
    static void* operator new(size_t size) { return memAlloc(uint32_t(size)); }
    static void operator delete(void* p) { memFree(p); }

    // Logs "Initializing application...", fills the class infos and the
    // creator map from the class-table rows in order, the resource map from
    // the resource directory, then builds the shared tree ("SharedData.xml";
    // a failure there is only logged). A duplicate class-table tag stops it.
    [[nodiscard]] CErrorList* init(const ClassRowsFunction* classRows);
    // Logs "Finalizing application..." and deletes this object.
    void finalize();

    // The running application; null before the start and after the finish.
    static CApplication* get();

    // Publishes a new plain root as the shared root, then loads the
    // definition of that name into it (an empty name: only its phases run).
    // A failure leaves the shared root published with what was read.
    [[nodiscard]] static CErrorList* initSharedObject(const CString& name);

    // A new root with a notify server of its own, loaded from the definition
    // of that name (empty: only its phases run). On success the caller owns
    // it and ends it with CObject::release; on failure nothing is left.
    [[nodiscard]] static CErrorList* initRootObject(CObject*& root, const CString& name);

    // Clears the shared root and releases its tree; nothing when there is
    // none. The process end runs it before any other static is destroyed,
    // so the tree goes while the class infos, stores and registries it
    // points into still exist.
    static void releaseSharedObject();

    // Get, translate, dispatch on the calling thread until the get returns 0
    // (quit) or -1 (error); returns that value.
    static int runMessageLoop();

    // The interface scale of a stored "ui-scale" text: an optional leading
    // "-", decimal digits, optionally "." or "," and more digits, nothing
    // else (an empty text reads as 0). A text that does not read, or a scale
    // that is not finite or outside 0.5 to 4, gives 1.0: the store is
    // writable by the user and the scale is divided by.
    static double parseUIScale(const CString& text);

    // The scale the per-product store holds under "ui-scale" ("1.0" without
    // an entry), as parseUIScale reads it.
    static double readUIScale();
};

// The DLL's start and finish; both run under the floating-point guard and
// leave the caller's control word as they found it. The start runs the
// setup's steps, then the application's init; on a failure it undoes the
// steps that succeeded. The setup must outlive the finish.
[[nodiscard]] CErrorList* applicationStart(const CApplicationSetup& setup);
// Finalizes the application and undoes the setup's steps in reverse order.
void applicationStop();

// Made when the DLL is attached and destroyed when it is detached: its
// construction is the start, its destruction the finish.
class CApplicationHolder {
public:
    explicit CApplicationHolder(const CApplicationSetup& setup);
    ~CApplicationHolder();
    CApplicationHolder(const CApplicationHolder&) = delete;
    CApplicationHolder& operator=(const CApplicationHolder&) = delete;

    static void* operator new(size_t size) { return memAlloc(uint32_t(size)); }
    static void operator delete(void* p) { memFree(p); }

    // The start's error, handed over once (null when it succeeded).
    [[nodiscard]] CErrorList* takeStartError();

private:
    CErrorList* startError;
};

// The DLL's instance handle: set when it is attached, cleared when it is
// detached. The window services register with CSystem::getOwnModule, which
// names the same module and also serves a program the code is linked into.
extern HINSTANCE moduleHandle;

}  // namespace zem
