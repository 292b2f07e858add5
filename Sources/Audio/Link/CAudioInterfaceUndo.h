#pragma once
// The seams between the engine-side interface and the parameters' undo
// history and registries. The interface keeps its transactions and listeners
// itself; what it needs of an undo step, of the history and of a registry is
// said here, so the history and the registry classes (or adapters to them)
// plug in without the interface knowing their insides.
//
// Threads: as the engine-side interface (CAudioInterfaceBase.h).

#include "Audio/Link/CAudioInterfaceCommands.h"
#include "Audio/Params/CAudioParamUndoCapture.h"
#include "Core/CLock.h"
#include "Core/CStringArray.h"

#include <cstdint>

namespace zem {

class CBridgeBase;

// One undo step in the making: what a transaction's changes record into.
class CAudioInterfaceUndoRecord : public CAudioParamUndoCapture {
public:
    virtual void setLabel(const CString& label) = 0;
};

// The undo history the interface is.
class CAudioInterfaceUndoHistory {
public:
    virtual ~CAudioInterfaceUndoHistory() = default;
    // The history's lock (the interface's base lock).
    virtual CCriticalSection& getUndoLock() = 0;
    // A new empty step with its label and merge key.
    virtual CAudioInterfaceUndoRecord* newRecord(const CString& label, bool merge, int32_t mergeId) = 0;
    // Takes the step: dropped when empty, merged or appended (then the
    // history reports the change). `lockHeld`: the caller holds the undo lock.
    virtual void addRecord(CAudioInterfaceUndoRecord* record, bool lockHeld) = 0;
    virtual void setPosition(int32_t position, bool notify) = 0;
    // "Undo history start" and every step's label, and the position.
    virtual void writeHistory(CStringArray& labels, int32_t& position) = 0;
};

// A parameter registry as the engine link sees it: its operations, its
// change provider (channel 0) and its program lists.
class CAudioInterfaceRegistrySource : public CAudioInterfaceRegistry {
public:
    virtual CBridgeBase* getProvider() = 0;
    virtual bool isMaster() = 0;
    // The registry's "id" attribute.
    virtual CString getRegistryCode() = 0;
    // Form 0: the session programs and the current index; form 1: the
    // factory presets and -1; not a master registry: nothing and -1.
    virtual void getProgramList(int32_t form, CStringArray& names, int32_t& current) = 0;
};

}  // namespace zem
