#pragma once
// The interfaces through which editor objects receive the engine link's
// traffic from their CAudioInterfaceClient. Every call comes on the
// user-interface thread, from inside the client connector's drain; what is
// passed by reference is the client's temporary, valid only during the call.

#include "Core/CCheckedObject.h"
#include "Core/CErrorList.h"
#include "Core/CString.h"
#include "Core/CStringArray.h"

#include <cstdint>

namespace zem {

class CAudioPreset;
class CAudioPresetBank;
class CInputStream;
struct CAudioParamChange;

class CAudioInterfaceParamListener : public CCheckedObject {
public:
    ~CAudioInterfaceParamListener() override = default;
    // The stream stands at the parameter's info record; the result is not used.
    [[nodiscard]] virtual CErrorList* updateParamInfo(CInputStream& in) = 0;
    virtual void updateParamValues(const CAudioParamChange& change) = 0;
};

class CAudioInterfaceRegistryListener : public CCheckedObject {
public:
    ~CAudioInterfaceRegistryListener() override = default;
    // Right after the registration command has been sent.
    virtual void registryConnected() = 0;
    // factoryList: the names are the factory presets (index -1).
    virtual void updateRegistryState(bool factoryList, const CString& registryCode, const CStringArray& names,
                                     int32_t currentIndex)
    {
    }
    // Whether the registry's A/B comparison shows side B; comes with every
    // registry state.
    virtual void updateABSide(bool showingB) {}
    // The answers to requestPreset and requestBank, with the request's cookie.
    virtual void presetReceived(int32_t cookie, const CAudioPreset& preset) {}
    virtual void bankReceived(int32_t cookie, const CAudioPresetBank& bank) {}
};

class CAudioInterfaceVizProcessor : public CCheckedObject {
public:
    ~CAudioInterfaceVizProcessor() override = default;
    // The payload of message 40 (visualisation data).
    [[nodiscard]] virtual CErrorList* processVizData(CInputStream& in) = 0;
    // The payload of message 41 (export slot names).
    [[nodiscard]] virtual CErrorList* processExportSlotNames(CInputStream& in) = 0;
    // Refresh rate in frames per second.
    virtual double getVizFps() = 0;
};

}  // namespace zem
