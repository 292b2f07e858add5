#pragma once
// An array of heap strings owned by the array: message arguments, error
// lines, split pieces and string pools.

#include "Core/CArray.h"
#include "Core/CString.h"

namespace zem {

class CStringArray : public CArray<CString*, 8> {
public:
    CStringArray() = default;
    CStringArray(const CStringArray& other);  // capacity exactly the source's count
    CStringArray& operator=(const CStringArray&) = delete;
    ~CStringArray();

    CString* addNew();
    CString* append(const CString& s);
    CString* appendText(const char* text);
    // Deletes every string, last first; the storage is kept.
    void clear();
    // Appends empty strings up to n, or deletes those beyond n, last first.
    void resize(int n);

    CString& get(int index) { return *data[index]; }
    const CString& get(int index) const { return *data[index]; }
};

}  // namespace zem
