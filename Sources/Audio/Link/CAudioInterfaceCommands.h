#pragma once
// What the engine-side connector runs the commands against: the operations
// of the engine-side interface, one per command, and the registry operations
// a registry id resolves to. The engine-side interface implements the first,
// the parameter registry the second.
//
// Threads: every operation runs on the thread of the sending client (the
// user-interface thread), under the engine-side connector's lock.

#include "Core/CErrorList.h"
#include "Core/CString.h"

#include <cstdint>

namespace zem {

class CInputStream;
class COutputStream;
struct CAudioParamChange;

class CAudioInterfaceRegistry {
public:
    virtual ~CAudioInterfaceRegistry() = default;
    // `origin` is passed on in the registry's change notice.
    virtual void setCurrentProgram(int32_t index, const void* origin) = 0;
    virtual void renameProgram(int32_t index, const CString& name, const void* origin) = 0;
    virtual void activateRomPreset(int32_t index) = 0;
    // Reads a preset record from `in` and applies it (one group, or all for -1).
    [[nodiscard]] virtual CErrorList* activatePreset(CInputStream& in, bool fromHostState, int32_t group) = 0;
    [[nodiscard]] virtual CErrorList* acquirePreset(bool fromFactory, int32_t index, int32_t group, COutputStream& out,
                                                    bool includePersistent) = 0;
    [[nodiscard]] virtual CErrorList* acquireBank(bool fromFactory, COutputStream& out, bool includePersistent) = 0;
    // Reads a preset record from `in` and applies its values only.
    virtual void applyPresetData(CInputStream& in) = 0;
    virtual void resetMaster() = 0;
    virtual void switchAB() = 0;
    virtual void copyAB() = 0;
};

class CAudioInterfaceCommands {
public:
    virtual ~CAudioInterfaceCommands() = default;
    virtual void beginEdit(int32_t transaction, const CString& label, bool merge, int32_t mergeId) = 0;
    virtual void cancelEdit(int32_t transaction) = 0;
    virtual void endEdit(int32_t transaction, const CString& label) = 0;
    virtual void sendUndoHistory(int32_t clientIndex) = 0;
    virtual void setUndoPosition(int32_t position) = 0;
    virtual void addParamListener(const CString& name, int32_t listenerId) = 0;
    virtual void removeParamListener(int32_t listenerId) = 0;
    virtual void setParamValues(int32_t listenerId, const CAudioParamChange& change, int32_t transaction) = 0;
    virtual void resetParamToDefault(int32_t listenerId, int32_t group, int32_t element, int32_t transaction,
                                     bool firstDefault) = 0;
    virtual void addRegistryListener(const CString& name, int32_t listenerId) = 0;
    virtual void removeRegistryListener(int32_t listenerId) = 0;
    // The registry of a registry listener, or null.
    virtual CAudioInterfaceRegistry* findRegistry(int32_t listenerId) = 0;
    virtual void addVizRequest(int32_t sourceSlot, const CString& name, int32_t requestId) = 0;
    virtual void removeVizRequest(int32_t requestId) = 0;
    // The payload of message 40.
    [[nodiscard]] virtual CErrorList* writeVizData(COutputStream& out) = 0;
    virtual void sendExportSlotNames(int32_t clientIndex) = 0;
    virtual void sendInternalChannelCount(int32_t clientIndex) = 0;
    virtual void sendGroupCount(int32_t clientIndex) = 0;
    virtual void sendChannelCounts(int32_t clientIndex) = 0;
    virtual void sendSampleRate(int32_t clientIndex) = 0;
    virtual void importChannelLabels() = 0;
    // Not commands of the wire: the transport asks them for a client that
    // lost messages. Every parameter listener of the client gets its values
    // whole, as when it was added (message 32 per group); with the info, its
    // info (message 31) first; every registry listener of the client its
    // states, as when it was added (message 33, form 0, then form 1 for a
    // master registry).
    virtual void sendParamValueStates(int32_t clientIndex) = 0;
    virtual void sendParamInfoStates(int32_t clientIndex) = 0;
    virtual void sendRegistryStates(int32_t clientIndex) = 0;
};

}  // namespace zem
