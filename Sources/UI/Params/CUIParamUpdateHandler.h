#pragma once
// The interface of every object that hosts CUIParam children. A UI parameter
// takes its parent as this interface in its init and from then on reports
// to it: when it is bound, when its activity changes and when values change.
//
// Plain mode (the default) passes each report to the host's virtual
// operations. Registered mode (after the host's first registerUIParam, in its
// own init) matches UI parameters to numbered slots by relative path,
// delivers value changes only while every slot's parameter is active, and
// disables the host view while that is not so.
//
// User-interface thread only; no lock. The slots do not own their UI
// parameters (they are children of the host and go with it).

#include "Core/CCheckedObject.h"
#include "Core/CErrorList.h"
#include "Core/CMap.h"
#include "Core/CString.h"

#include <cstdint>

namespace zem {

class CUIParam;

struct CUIParamUpdateRecord {
    int32_t first = 0;
    int32_t count = 0;
    CUIParam* param = nullptr;
    int32_t id = 0;
};

class CUIParamUpdateHandler : public CCheckedObject {
public:
    ~CUIParamUpdateHandler() override = default;

    // ---- What hosts override (plain mode, then registered mode) -----------
    virtual void uiParamAdded(CUIParam* param) {}
    virtual void uiParamActivated(CUIParam* param) {}
    virtual void uiParamDeactivated(CUIParam* param) {}
    // first/count: element positions of the bridge group; (0, 0) everything.
    [[nodiscard]] virtual CErrorList* updateUIParam(CUIParam* param, int first, int count) { return nullptr; }
    [[nodiscard]] virtual CErrorList* updateRegisteredUIParam(const CUIParamUpdateRecord& record) { return nullptr; }

    // ---- What CUIParam calls -------------------------------------------------
    [[nodiscard]] CErrorList* performRegisterUIParam(CUIParam* param);
    [[nodiscard]] CErrorList* activateUIParam(CUIParam* param);
    [[nodiscard]] CErrorList* deactivateUIParam(CUIParam* param);
    [[nodiscard]] CErrorList* handleUIParam(CUIParam* param, int first, int count);
    [[nodiscard]] CErrorList* checkUIParamActivity();

    // Declares slot `id` for the child UI parameter at the relative path
    // `name`; the host calls it in its own init, before its children exist.
    void registerUIParam(int id, const CString& name);

    struct Slot {
        CString name;
        CUIParam* param = nullptr;
    };

    // Fields, in this order.
    bool allActive = false;
    bool debugLog = false;
    bool disableOnMissing = true;
    bool disableOnInactive = true;
    bool registered = false;
    CMap<int32_t, Slot> registeredSlots;
};

}  // namespace zem
