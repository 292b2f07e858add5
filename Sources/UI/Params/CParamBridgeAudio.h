#pragma once
// "ui:param-bridge": the editor's mirror of one engine parameter over the
// engine link. It subscribes to the parameter named by "param" at the
// interface client named by "interface-client", keeps the description and a
// cache of the values, turns writes into engine-link commands (one edit
// transaction per gesture, labelled "<visual name> change" and the group),
// and raises "param-change" on itself for every description (groups 0..7)
// and values message.
//
// Elements of more than kUIParamMaxValues values are read and written only
// up to that many; value indexes outside the element are refused.
//
// User-interface thread only; no lock. The client is not owned; deinit
// withdraws the listener and cancels an open transaction.

#include "Audio/Link/CAudioInterfaceListeners.h"
#include "Audio/Params/CAudioParamInfo.h"
#include "Audio/Params/CAudioParamStorage.h"
#include "UI/Params/CParamBridge.h"

namespace zem {

class CAudioInterfaceClient;

class CParamBridgeAudio : public CParamBridge, public CAudioInterfaceParamListener {
public:
    CParamBridgeAudio() = default;
    ~CParamBridgeAudio() override = default;

    static void initClassInfo(CClassInfo* info);

    [[nodiscard]] CErrorList* init() override;
    void deinit() override;

    double fromNormalized(double normalized, int index) override;
    CString& formatNormalized(CString& out, double normalized, int index, int mode) override;
    double toNormalized(double value, int index) override;
    CString& formatValue(CString& out, double value, int index, int mode) override;
    void copyGroup(int sourceGroup, int targetGroup, int transactionId) override;
    void endChange() override;
    void getNormalizedValues(int group, int element, double* out) override;
    double getDefaultNormalizedValue(int element, int index) override;
    double getDefaultValue(int element, int index) override;
    int getTextMode() override { return 0; }
    CString& formatDefaultValue(CString& out, int element, int index, int mode) override;
    int getElementCount(int group) override;
    int getParamCount() override { return valueCache.layout.esize; }
    bool isChanged() override { return changed; }
    double getMaxValue(int index) override;
    double getMinValue(int index) override;
    CAudioParamInfo* getInfo() override { return &info; }
    void getValues(int group, int element, double* out) override;
    void getValueText(int group, int element, int index, CString& out, int mode) override;
    const CByteBuffer& getRawData(int group, int element, int index) override;
    bool isReady() override { return info.isValid; }
    bool isDiscrete() override { return info.isDiscrete; }
    bool isSingleGroup() override { return info.isSingleGroup; }
    void resetToDefault(int group, int element, int undoId, bool createUndo, bool useFirstElement) override;
    void setNormalizedValue(int group, int element, CUIParamValues normalized) override;
    void setNormalizedValues(int group, int firstElement, int count, const double* normalized,
                             bool isReplacing) override;
    void setValue(int group, int element, CUIParamValues values) override;
    void setValueText(int group, int element, int index, const CString& text) override;
    void setRawData(int group, int element, int index, const CByteBuffer& data) override;
    void setUndoStep(int transactionId) override;
    void beginChange(int group, int merge, int mergeId) override;

    [[nodiscard]] virtual CErrorList* updateParamAttr();
    [[nodiscard]] virtual CErrorList* onReset(CEventParams* params);

    // The one writer of values: a run that would leave a gap after the
    // cached elements starts at the cache's end, the gap filled from the
    // template.
    void setValues(int group, int firstElement, int count, const double* values, bool isReplacing);

    // Messages 31 and 32.
    [[nodiscard]] CErrorList* updateParamInfo(CInputStream& in) override;
    void updateParamValues(const CAudioParamChange& change) override;

    int32_t getListenerId() const { return listenerId; }
    int32_t getTransactionId() const { return transactionId; }

private:
    // The element's first n values (value lookup); zeros where nothing
    // stands.
    void lookup(int group, int element, double* out, int n) const;
    // Values an out array of kUIParamMaxValues receives.
    int outCount() const;
    bool validIndex(int index) const { return index >= 0 && index < valueCache.layout.esize; }
    CString labelFor(const char* verb, int group, bool withGroup);

    int32_t listenerId = -1;
    bool changed = false;
    CAudioParamInfo info;
    CAudioParamStorage valueCache;
    int32_t transactionId = -1;
    CAudioInterfaceClient* interfaceClient = nullptr;
};

}  // namespace zem
