#pragma once
// The description of one audio parameter: the layout of its values, its
// flags and names, one converter, minimum and maximum per value index, and
// its default values per group. A plain value class without a lock: a
// definition builds its info while the shared tree loads; a runtime
// parameter's copy is guarded by the parameter's lock; editor copies live
// on the user-interface thread.
//
// Definitions build an info in this order: layout, flags and names,
// converterNames, then parseConverterNames, convertMinMaxValues and
// parseDefValues.

#include "Audio/Params/CAudioParamData.h"
#include "Audio/Params/CAudioParamLayout.h"
#include "Core/CArray.h"
#include "Core/CErrorList.h"
#include "Core/CMemPool.h"
#include "Core/CString.h"
#include "Core/CStringArray.h"

#include <cstddef>
#include <cstdint>

namespace zem {

class CAudioParamConverter;
class CInputStream;
class COutputStream;

class CAudioParamInfo {
public:
    CAudioParamInfo() = default;
    ~CAudioParamInfo();
    CAudioParamInfo(const CAudioParamInfo&) = delete;
    CAudioParamInfo& operator=(const CAudioParamInfo&) = delete;

    static void* operator new(size_t size) { return memAlloc(uint32_t(size)); }
    static void operator delete(void* p) { memFree(p); }

    // Resolves every name of converterNames ("/path" from the shared root,
    // any other name under "audio.paramcvt.") into converters, which must be
    // empty; at least esize must resolve.
    [[nodiscard]] CErrorList* parseConverterNames();
    // Minimum and maximum per value index from blank-separated texts, read by
    // each index's converter; string and raw data get 0 and 2^23.
    [[nodiscard]] CErrorList* convertMinMaxValues(const CString& minText, const CString& maxText);
    // Default values: groups separated by ';', elements by ',', values of an
    // element by one blank (only when esize > 1). defValues and defData must
    // be empty.
    [[nodiscard]] CErrorList* parseDefValues(const CString& text);
    // Stores one default value; false when it does not parse or lies beyond
    // the element.
    bool storeDefValue(const CString& token, int32_t group, int32_t element, int32_t valueIndex);

    // The info record; an invalid info writes only version 0.
    [[nodiscard]] CErrorList* save(COutputStream& out) const;
    // Version 0 clears isValid and keeps everything else. A version-1 record
    // replaces the info, converters resolved anew; a malformed one (unknown
    // version, bad counts or layout, an unknown converter, an id its
    // dictionary lacks, short data) is refused and leaves the info as it was.
    [[nodiscard]] CErrorList* load(CInputStream& in);
    // A copy of a valid info (the converters are shared); an invalid one only
    // clears isValid.
    void copyFrom(const CAudioParamInfo& other);
    // Every field but isValid, whatever the other's isValid (a runtime
    // parameter takes a definition's info so).
    void copyFields(const CAudioParamInfo& other);

    // The range of a value index; 0 and 1 beyond the arrays.
    double getMinValue(int32_t index) const { return index >= 0 && index < minValues.getCount() ? minValues[index] : 0.0; }
    double getMaxValue(int32_t index) const { return index >= 0 && index < maxValues.getCount() ? maxValues[index] : 1.0; }
    // The converter of a value index, or null.
    CAudioParamConverter* getConverter(int32_t index) const
    {
        return index >= 0 && index < converters.getCount() ? converters[index] : nullptr;
    }
    // Deletes every default group buffer and every default item.
    void clearDefValues();

    // Maximum of string and raw values: ids, not numbers.
    static constexpr double kMaxItemId = 8388608.0;

    bool isValid = false;
    CAudioParamLayout layout;
    bool isGlobal = false;
    bool isStorable = false;
    bool isPersistent = false;
    bool isDiscrete = false;
    bool isSingleGroup = false;
    CString visualName;
    CString name;
    CString registryName;
    CStringArray converterNames;
    CArray<CAudioParamConverter*, 8> converters;  // not owned: objects of the shared tree
    CArray<double, 4> maxValues;
    CArray<double, 4> minValues;
    CArray<CAudioParamValueBuffer*, 8> defValues;  // owned, one per group
    CAudioParamData defData;
};

}  // namespace zem
