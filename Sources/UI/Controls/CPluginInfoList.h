#pragma once
// The plug-in information list ("ui:plugin-infolist"): a carousel over the
// entries declared under its child ".plugins" (each a title, a text and a
// web address). It keeps one entry current and publishes it in its own
// attributes "current-text", "current-title" and "current-url", in that
// order, so views that refer to them follow; "sel-next" and "sel-prev" move
// the current entry, wrapping at both ends. It draws nothing itself.
//
// The entries are read once, in initChilds; a list without entries fails
// there. User-interface thread only; the control owns its entry records.

#include "Core/CArray.h"
#include "Core/CMemPool.h"
#include "Core/CString.h"
#include "UI/View/CView.h"

#include <cstdint>

namespace zem {

class CClassInfo;

struct CPluginInfoEntry {
    static void* operator new(size_t size) { return memAlloc(uint32_t(size)); }
    static void operator delete(void* p) { memFree(p); }

    CString text;
    CString title;
    CString url;
};

class CPluginInfoList : public CView {
public:
    CPluginInfoList() = default;
    // Deletes the entry records, last first.
    ~CPluginInfoList() override;

    static void registerScheme(CClassInfo* info);

    // CView's, then the entries of ".plugins"; entry 0 becomes current.
    [[nodiscard]] CErrorList* initChilds() override;
    [[nodiscard]] virtual CErrorList* onSelNext();
    [[nodiscard]] virtual CErrorList* onSelPrev();

    int32_t getCurrentIndex() const { return currentIndex; }
    int32_t getEntryCount() const { return entries.getCount(); }
    const CPluginInfoEntry& getEntry(int32_t index) const { return *entries[index]; }

protected:
    // Moves by `step`, wrapping, and publishes the entry.
    [[nodiscard]] CErrorList* selectRelative(int32_t step);

    // Fields, in this order.
    int32_t currentIndex = 0;
    CArray<CPluginInfoEntry*, 8> entries;
};

}  // namespace zem
