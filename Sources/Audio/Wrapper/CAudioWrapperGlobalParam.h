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
// (and through it another instance's parameter lock) is taken. A load holds
// its parameter's lock while it reads the store (parameter lock, then the
// store's own lock; never the other way round).
//
// The deferred write still runs under the locks of the parameter's caller:
// an edit through the engine link holds the engine command's and the undo
// lock. So inside a command the write never waits on another program (the
// entry's cross-process lock, a held file): it leaves the value pending in
// the store (CStoreWait::kNever); this process reads it and the other
// instances load it at once, and the command's end, with the engine's locks
// left, tries the file (CAudioInterfaceBaseConnectorVST::processClientData).
// Outside every command the write waits briefly (CStoreWait::kBriefly):
// the file has the value on return unless another program holds the entry.
// A write left pending is tried again at the next command's end, the
// store's next write, the editor's idle calls and the last instance's
// close. A value never written is dropped from the store, whose notice then
// loads what the file holds.
//
// Edits crossing each other in two instances converge: the writer writes the
// value its parameter holds when the write runs, and writes again when a
// load changed it meanwhile, so every instance ends on the store's last value.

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
    // The value's text under the parameter's lock; false without a value.
    bool currentText(CString& text);

    class CDataBridge : public CApplicationDataBridge<CGlobalParam> {
    public:
        void update(const CBridgeNotice* notice) override;
    };

    CDataBridge dataBridge;
    CAudioParam* param = nullptr;
    CApplicationData* store = nullptr;
    CString entryName;
    CString defaultText;
};

}  // namespace zem
