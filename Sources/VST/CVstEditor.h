#pragma once
// The VST 2.4 editor base: the window of one effect inside the host's editor
// window. The effect's dispatcher hands it the editor opcodes; a product
// editor overrides what it shows. Everything here runs on the host's
// user-interface thread. The effect owns its editor.

#include "Core/CMemPool.h"
#include "VST/VstAbi.h"

#include <cstddef>
#include <cstdint>

namespace zem {

class CVstEffect;

class CVstEditor {
public:
    static void* operator new(size_t size) { return memAlloc(uint32_t(size)); }
    static void operator delete(void* p) { memFree(p); }

    explicit CVstEditor(CVstEffect* effect) : effect(effect) {}
    virtual ~CVstEditor() = default;
    CVstEditor(const CVstEditor&) = delete;
    CVstEditor& operator=(const CVstEditor&) = delete;

    // The window's rectangle in pixels; *rect stays valid while the editor lives.
    virtual bool getRect(vst::ERect** out)
    {
        *out = &rect;
        return true;
    }
    // Opens inside the host's window `parent`; true when a window was made.
    virtual bool open(void* parent)
    {
        systemWindow = parent;
        return false;
    }
    virtual void close() { systemWindow = nullptr; }
    virtual void idle() {}
    // A key the host passes on: its character, virtual key and modifiers;
    // true when the editor used it.
    virtual bool onKeyDown(vst::VstInt32 character, vst::VstInt32 virtualKey, vst::VstInt32 modifiers)
    {
        return false;
    }
    virtual bool onKeyUp(vst::VstInt32 character, vst::VstInt32 virtualKey, vst::VstInt32 modifiers)
    {
        return false;
    }
    virtual bool setKnobMode(vst::VstInt32 mode) { return false; }
    // The host's mouse wheel over the editor (the vendor request 'stCA'
    // 'Whee'), `distance` in the host's units; true when the editor took it.
    virtual bool onWheel(float distance) { return false; }

    virtual bool isOpen() const { return systemWindow != nullptr; }
    CVstEffect* getEffect() const { return effect; }

protected:
    CVstEffect* effect;
    void* systemWindow = nullptr;  // the host's parent window while open
    vst::ERect rect = {};
};

}  // namespace zem
