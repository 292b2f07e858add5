#pragma once
// Growable array with N inline slots. Elements are plain values: the array
// never runs their constructors or destructors. When full the capacity becomes
// capacity * 2 + 1 and stays inline while it is at most N; it never shrinks.
// No lock: an array shared between threads is guarded by its owner.

#include "Core/CMemPool.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>

namespace zem {

template <typename T, int N = 8>
class CArray {
    static_assert(std::is_trivially_copyable<T>::value, "CArray holds plain values");

public:
    CArray() = default;
    CArray(const CArray&) = delete;
    CArray& operator=(const CArray&) = delete;
    ~CArray()
    {
        count = 0;
        if (data && !isInline())
            memFree(data);
    }

    T& append(const T& value)
    {
        const T copy = value;  // value may lie in the block that growing frees
        if (count == capacity)
            growTo(capacity * 2 + 1);
        data[count] = copy;
        return data[count++];
    }

    T* at(int index) { return data + index; }
    const T* at(int index) const { return data + index; }
    T& operator[](int index) { return data[index]; }
    const T& operator[](int index) const { return data[index]; }

    // Count becomes n; new elements are left unset.
    void setCount(int n)
    {
        reserve(n);
        count = n;
    }

    // For pointer arrays: like setCount, but new slots are null.
    void resize(int n)
    {
        reserve(n);
        for (int i = count; i < n; ++i)
            data[i] = T();
        count = n;
    }

    // Makes the capacity at least n, growing by capacity * 2 + 1 steps.
    void reserve(int n)
    {
        if (n <= capacity)
            return;
        int c = capacity;
        while (c < n)
            c = c * 2 + 1;
        growTo(c);
    }

    int getCount() const { return count; }
    int getCapacity() const { return capacity; }
    bool isInline() const { return data == inlineSlots(); }
    T* getData() { return data; }
    const T* getData() const { return data; }
    T* begin() { return data; }
    T* end() { return data + count; }
    const T* begin() const { return data; }
    const T* end() const { return data + count; }

    // Removes the element at index, moving the rest down; the capacity stays.
    void removeAt(int index)
    {
        memmove(static_cast<void*>(data + index), data + index + 1, sizeof(T) * size_t(count - index - 1));
        --count;
    }

protected:
    T* inlineSlots() { return reinterpret_cast<T*>(slots); }
    const T* inlineSlots() const { return reinterpret_cast<const T*>(slots); }

    void growTo(int newCapacity)
    {
        if (!data) {
            data = newCapacity <= N ? inlineSlots() : static_cast<T*>(memAlloc(uint32_t(sizeof(T)) * uint32_t(newCapacity)));
        } else if (isInline()) {
            if (newCapacity > N) {
                T* block = static_cast<T*>(memAlloc(uint32_t(sizeof(T)) * uint32_t(newCapacity)));
                memcpy(static_cast<void*>(block), data, sizeof(T) * size_t(capacity));
                data = block;
            }
        } else {
            data = static_cast<T*>(memRealloc(data, uint32_t(sizeof(T)) * uint32_t(newCapacity)));
        }
        capacity = newCapacity;
    }

    int count = 0;
    alignas(T) unsigned char slots[sizeof(T) * N];
    T* data = nullptr;
    int capacity = 0;
};

// Appends a pointer to a 4-byte box holding value. Boxes come from the C
// runtime heap, not the small-object allocator: the owner of the list frees
// them with free().
template <int N>
int*& appendBoxed(CArray<int*, N>& array, int value)
{
    int* box = static_cast<int*>(malloc(sizeof(int)));
    if (!box)
        abort();  // the C heap is exhausted
    *box = value;
    return array.append(box);
}

}  // namespace zem
