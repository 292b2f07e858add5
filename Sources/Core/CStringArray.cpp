/*
 * Owns heap strings by pointer: the append methods and growth in resize allocate a string and pass
 * its pointer to the base array, while clear and shrinking delete them. Copying duplicates the
 * strings themselves, so neither array's destructor frees the other's.
 */
#include "Core/CStringArray.h"

namespace zem {

CStringArray::CStringArray(const CStringArray& other)
{
    if (other.count > 0)
        growTo(other.count);
    for (int i = 0; i < other.count; ++i)
        data[i] = new CString(*other.data[i]);
    count = other.count;
}

CStringArray::~CStringArray()
{
    clear();
}

CString* CStringArray::addNew()
{
    return CArray::append(new CString());
}

CString* CStringArray::append(const CString& s)
{
    return CArray::append(new CString(s));
}

CString* CStringArray::appendText(const char* text)
{
    return CArray::append(new CString(text));
}

void CStringArray::clear()
{
    while (count > 0) {
        --count;
        delete data[count];
    }
}

void CStringArray::resize(int n)
{
    reserve(n);
    while (count < n)
        addNew();
    while (count > n) {
        --count;
        delete data[count];
    }
}

}  // namespace zem
