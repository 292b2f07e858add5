#pragma once
// Parameters exposed to the host. "audio:ext-param" exposes element
// "element-index" of group "group" of the parameter "param-name" as one host
// parameter named "ext-name" (1 to 7 characters), normalised through the
// parameter's first converter. "audio:ext-param-list" holds them in
// definition order; the position is the host's parameter index.
//
// A CAudioExtParam listens to its parameter's change notices (its CBridge
// part, attached to the collector with the parameter as channel) and keeps
// the normalised value the host last set or was last told. Changes made by
// others are reported to the host bridge through the lock context, after
// the outermost parameter lock is left, one call per entry with the last
// value; the host's own setParameter is not reported back.
//
// Threads: host calls arrive on any host thread, notices on the thread of
// whoever changed the parameter. Every operation that computes holds the
// parameter's lock; the wrapper reads the cached value and the name without
// one. The refresh allocates nothing; setNormalized only the queued event
// (a small block from the allocator's lock-free lists once warm).

#include "Audio/Params/CAudioExtParamHostBridge.h"
#include "Core/CArray.h"
#include "Core/CBridge.h"
#include "Core/CObject.h"
#include "Core/CString.h"

#include <atomic>
#include <cstdint>

namespace zem {

class CAudioParam;
class CAudioParamCollector;
class CAudioParamLockContext;

class CAudioExtParam : public CObject, public CBridge {
public:
    CAudioExtParam() = default;
    ~CAudioExtParam() override = default;

    // Resolves "param-collector", checks "ext-name", reads "element-index",
    // "group" and "param-name", binds to the parameter and caches its value.
    [[nodiscard]] CErrorList* init() override;
    // Detaches the bridge first.
    void deinit() override;
    // A change notice of the bound parameter: a whole-storage change, one
    // covering the element, or one that truncates the group before or at it
    // (an element past the end then shows the storage's value for an
    // element it does not hold, its default: 0 for the delay digits, which
    // is what the digit filters add for a digit the group lacks).
    void update(const CBridgeNotice* notice) override;

    // The host sets a normalised value: ignored when not finite, limited to
    // 0..1, ignored when equal to the cached one or without a valid info;
    // one the element already holds is cached and goes no further (except
    // on a registry's selector, where it picks the program again).
    // An element past the end of its group extends the group in one change,
    // the skipped elements taking the values the host is shown for them.
    void setNormalized(double value);
    // Display text of the cached value (the converter's host mode); "".
    void getDisplay(CString& out);
    // The first converter's label; "" without a valid info.
    void getLabel(CString& out);
    // A typed text as a normalised value (the element's default when the
    // text does not parse); 0.5 without a valid info.
    double textToNormalized(const CString& text);
    void normalizedToText(CString& out, double value);
    // The element's default, normalised; 0.5 without a valid info.
    double getNormalized();

    // Set by the wrapper after the instance is built.
    void setHost(int32_t index, CAudioExtParamHostBridge* bridge);

    double getCachedValue() const { return cachedValue.load(std::memory_order_relaxed); }
    const CString& getExtName() const { return extName; }
    int32_t getGroup() const { return group; }
    int32_t getElementIndex() const { return elementIndex; }
    int32_t getHostIndex() const { return hostIndex; }
    CAudioParam* getParam() const { return param; }

private:
    // Reads "ext-name" (1 to 7 characters).
    [[nodiscard]] CErrorList* attrExtName();
    // Under the parameter's lock: recaches the element's normalised value
    // and, when it changed and a host bridge is set, defers its report.
    void refresh(CAudioParamLockContext& context);
    // The element's default value (the storage's default element, else its
    // first default).
    double elementDefault();

    // How many elements a host set past a group's end may fill in.
    static constexpr int32_t kMaxFilledElements = 32;

    int32_t group = 0;
    int32_t elementIndex = 0;
    CString extName;
    CAudioParamCollector* collector = nullptr;
    CAudioParam* param = nullptr;
    int32_t hostIndex = 0;
    CAudioExtParamHostBridge* hostBridge = nullptr;
    std::atomic<double> cachedValue{0.0};  // read by the wrapper without the lock
};

class CAudioExtParamList : public CObject {
public:
    ~CAudioExtParamList() override = default;

    // A CAudioExtParam child joins the end of the list; others are ignored.
    [[nodiscard]] CErrorList* childAdded(CObject* child) override;
    // Removes the child's first occurrence.
    void childRemoving(CObject* child) override;

    int getCount() const { return params.getCount(); }
    // The entry of a host index, or null outside the list.
    CAudioExtParam* getParam(int index) const { return index >= 0 && index < params.getCount() ? params[index] : nullptr; }

private:
    CArray<CAudioExtParam*, 8> params;  // not owned: the object tree owns them
};

}  // namespace zem
