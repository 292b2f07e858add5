#pragma once
// A parameter of the instance tied to one entry of a data store, so that its
// value persists between runs and is shared live by every instance of the
// process (meter timings, the denormal switch). The entry holds the value's
// text ('dstr').
//
// An edit in one instance writes the entry; every other instance's data
// bridge hears it and reloads its own parameter. Neither hears its own
// change back (the sender is compared).
//
// Locks: the parameter's listeners run under the parameter's lock, so the
// store is written from a call deferred until that lock is left: one
// instance's parameter lock is never held while the store's provider lock
// (and through it another instance's parameter lock) is taken. Writes are
// serialised by one process-wide lock, taken before any parameter's.

#include "Audio/Params/CAudioParamLockContext.h"
#include "Audio/Wrapper/CAudioWrapper.h"
#include "Core/CApplicationData.h"
#include "Core/CBridge.h"

namespace zem {

class CAudioWrapper::CGlobalParam : public CBridge, public CAudioParamDeferredReceiver {
public:
    static void* operator new(size_t size) { return memAlloc(uint32_t(size)); }
    static void operator delete(void* p) { memFree(p); }

    CGlobalParam();
    ~CGlobalParam() override;

    // Binds the collector's parameter of that path to the store's entry and
    // loads it (the stored text, or the parameter's first default).
    void init(CAudioParamCollector* collector, const CString& paramPath, CApplicationData* store,
              const CString& entryName);
    void load();
    // The parameter changed (collector's bridge, under the parameter's lock).
    void update(const CBridgeNotice* notice) override;
    // The deferred store write, after the parameter's lock is left.
    void runDeferred(int32_t argument, double value) override;

    CAudioParam* getParam() const { return param; }

private:
    class CDataBridge : public CApplicationDataBridge<CGlobalParam> {
    public:
        void update(const CBridgeNotice* notice) override;
    };

    // The text of element 0 of group 0 into *text (when given); false when
    // the parameter has no valid info, converter or element. The caller
    // holds the lock.
    bool formatValue(CString* text);

    CDataBridge dataBridge;
    CAudioParam* param = nullptr;
    CApplicationData* store = nullptr;
    CString entryName;
    CString defaultText;
};

}  // namespace zem
