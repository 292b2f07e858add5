#pragma once
// The editor's view of one engine parameter, as the UI parameters use it:
// reads, conversions, texts and writes of the values of one parameter,
// addressed by group and element. CParamBridgeAudio is the implementation
// over the engine link. The bridge raises "param-change" on itself ("group",
// "element-offset", "element-count", "is-replacing") whenever the engine
// reports a new description or new values.
//
// User-interface thread only; no lock.

#include "Core/CByteBuffer.h"
#include "Core/CObject.h"
#include "Core/CString.h"

#include <cstdint>

namespace zem {

class CAudioParamInfo;

// The values of one element. An element holds at most this many values on
// the editor's paths; values not filled are 0.
constexpr int kUIParamMaxValues = 4;

struct CUIParamValues {
    double values[kUIParamMaxValues] = {0.0, 0.0, 0.0, 0.0};
};

class CParamBridge : public CObject {
public:
    virtual double fromNormalized(double normalized, int index) = 0;
    virtual CString& formatNormalized(CString& out, double normalized, int index, int mode) = 0;
    virtual double toNormalized(double value, int index) = 0;
    virtual CString& formatValue(CString& out, double value, int index, int mode) = 0;
    virtual void copyGroup(int sourceGroup, int targetGroup, int transactionId) = 0;
    virtual void endChange() = 0;
    // Writes min(getParamCount(), kUIParamMaxValues) values; `out` holds
    // kUIParamMaxValues.
    virtual void getNormalizedValues(int group, int element, double* out) = 0;
    virtual double getDefaultNormalizedValue(int element, int index) = 0;
    virtual double getDefaultValue(int element, int index) = 0;
    virtual int getTextMode() = 0;
    virtual CString& formatDefaultValue(CString& out, int element, int index, int mode) = 0;
    virtual int getElementCount(int group) = 0;
    virtual int getParamCount() = 0;
    virtual bool isChanged() = 0;
    virtual double getMaxValue(int index) = 0;
    virtual double getMinValue(int index) = 0;
    virtual CAudioParamInfo* getInfo() = 0;
    // As getNormalizedValues, plain values.
    virtual void getValues(int group, int element, double* out) = 0;
    virtual void getValueText(int group, int element, int index, CString& out, int mode) = 0;
    virtual const CByteBuffer& getRawData(int group, int element, int index) = 0;
    virtual bool isReady() = 0;
    virtual bool isDiscrete() = 0;
    virtual bool isSingleGroup() = 0;
    virtual void resetToDefault(int group, int element, int undoId, bool createUndo, bool useFirstElement) = 0;
    virtual void setNormalizedValue(int group, int element, CUIParamValues normalized) = 0;
    // `normalized` holds kUIParamMaxValues doubles per element.
    virtual void setNormalizedValues(int group, int firstElement, int count, const double* normalized,
                                     bool isReplacing) = 0;
    virtual void setValue(int group, int element, CUIParamValues values) = 0;
    virtual void setValueText(int group, int element, int index, const CString& text) = 0;
    virtual void setRawData(int group, int element, int index, const CByteBuffer& data) = 0;
    virtual void setUndoStep(int transactionId) = 0;
    virtual void beginChange(int group, int merge, int mergeId) = 0;
    // The most elements a group of the parameter can hold: the bounds of
    // the gap a write past a group's end makes the bridge fill.
    virtual int getMaxElementCount();
};

}  // namespace zem
