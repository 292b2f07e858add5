#pragma once
// "ui:ui-param": a control's link to one element of a parameter bridge, or to
// a shared attribute (a user setting). The parent must be a
// CUIParamUpdateHandler and hears of every change through it.
//
// Accessors take element positions relative to "element"; a group argument
// below 0 means the UI parameter's own group (the group selector's, else 0).
// Edits are shaped into gestures: beginChange/endChange nest, the bridge's
// transaction (one undo step) opens with the first value written inside the
// gesture and closes when the outermost gesture ends. Notifications can be
// deferred and delivered later as runs of consecutive elements.
//
// User-interface thread only; no lock. Nothing here is owned but the pending
// set and the shared text: bridge, selector, handler and shared attribute
// are objects of the same tree.

#include "Core/CByteBuffer.h"
#include "Core/CMap.h"
#include "Core/CObject.h"
#include "Core/CString.h"
#include "UI/Params/CParamBridge.h"

#include <cstdint>

namespace zem {

class CParamGroupSelector;
class CSharedAttribute;
class CUIParamUpdateHandler;

class CUIParam : public CObject {
public:
    CUIParam() = default;
    ~CUIParam() override = default;

    static void initClassInfo(CClassInfo* info);

    [[nodiscard]] CErrorList* init() override;
    [[nodiscard]] CErrorList* initChilds() override;

    // Attribute handlers and methods, in registration order.
    [[nodiscard]] virtual CErrorList* updateBridgeAttr();
    [[nodiscard]] virtual CErrorList* updateElementAttr();
    [[nodiscard]] virtual CErrorList* updateSharedValueAttr();
    [[nodiscard]] virtual CErrorList* onGroupChange(CEventParams* params);
    [[nodiscard]] virtual CErrorList* onParamChange(CEventParams* params);

    // ---- Activity and gestures ---------------------------------------------
    // The activity rule; a change is reported to the handler (its error is
    // logged and dropped).
    bool updateActive();
    int beginChange(bool merge = false, int mergeId = -1);
    // The depth never goes below 0: an unbalanced end is logged and ignored,
    // so later gestures still open and close their steps.
    int endChange();
    int flushPendingBegin();
    void beginDeferredUpdates();
    [[nodiscard]] CErrorList* flushPendingUpdates();

    // ---- Values --------------------------------------------------------------
    void setValueText(int elementOffset, const CString& text);
    void setValue(int elementOffset, double first, double second, double third, double fourth, int group = -1);
    void setNormalizedValue(int elementOffset, double first, double second, double third, double fourth,
                            int group = -1);
    void setNormalizedValues(int elementOffset, int count, const CUIParamValues* values, bool isReplacing,
                             int group = -1);
    void setRawData(int elementOffset, int index, const CByteBuffer& data);
    void resetToDefault(int elementIndex, bool createUndo, bool useFirstElement);
    // A shared attribute's first value is its text read as a pointer
    // precision (CGlobalSettings::precisionOf, its "def-value" the fallback).
    CUIParamValues getValue(int elementOffset, int group = -1);
    CUIParamValues getNormalizedValue(int elementOffset, int group = -1);
    void getValueText(int elementOffset, CString& out, int mode = -1, int group = -1);
    double getMinValue(int index);
    double getMaxValue(int index);
    int getParamCount();
    int getElementCount(int group = -1);
    // The most element offsets the parameter can address from its element
    // (a group may hold fewer now); 1 for a shared attribute.
    int getMaxElementCount();
    double getDefaultValue(int elementOffset, int index);
    double getDefaultNormalizedValue(int elementOffset, int index);
    // The number the bridge shows for a normalized value ("2.5k" is 2500).
    double getDisplayNumber(double normalized, int index);
    const CByteBuffer* getRawData(int elementOffset, int index);
    void copyGroupTo(int targetGroup);

    CParamBridge* getBridge() const { return bridge; }
    int getGroup() const { return group; }
    int getElement() const { return element; }
    int getChangeDepth() const { return changeDepth; }
    bool isActive() const { return active; }

    // A decimal text ("-", digits, one "." or "," and digits) as a number; any
    // other text reads 0.
    static double parseDecimal(const CString& text);

private:
    void sendPendingBegin();
    // The activity rule applied where a failure can only be logged.
    bool refreshActive();
    // Writes the shared attribute; a failure is shown to the user, and the
    // handler hears the kept value again.
    void saveShared(const CString& text);
    int groupOf(int g) const { return g < 0 ? group : g; }
    CUIParamValues readValues(int elementOffset, int g, bool normalized);

    // Fields, in this order.
    CParamBridge* bridge = nullptr;
    int32_t element = 0;
    int32_t group = 0;
    CParamGroupSelector* groupSelector = nullptr;
    CMap<int32_t, int32_t> pendingUpdates;
    bool active = false;
    bool changeBegun = false;
    bool deferUpdates = false;
    bool beginPending = false;
    bool pendingMerge = false;
    int32_t pendingMergeId = -1;
    CUIParamUpdateHandler* handler = nullptr;
    CSharedAttribute* sharedAttribute = nullptr;
    CString sharedValue;
    int32_t changeDepth = 0;
};

}  // namespace zem
