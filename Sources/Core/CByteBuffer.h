#pragma once
// Raw bytes with 32 bytes inside the object (payloads of compressed chunks and
// data-store items), and its twin of doubles with 16 values inside (the
// per-element values of parameters). No lock: the owner guards them.

#include "Core/CMemPool.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zem {

template <typename T, int N>
class CInlineBuffer {
public:
    CInlineBuffer() = default;
    CInlineBuffer(const CInlineBuffer&) = delete;
    CInlineBuffer& operator=(const CInlineBuffer&) = delete;
    ~CInlineBuffer() { release(); }

    static void* operator new(size_t size) { return memAlloc(uint32_t(size)); }
    static void operator delete(void* p) { memFree(p); }

    // Frees the old block; the content of the new size is undefined.
    void allocate(int n)
    {
        release();
        data = n <= N ? inlineValues : static_cast<T*>(memAlloc(uint32_t(n) * uint32_t(sizeof(T))));
        size = n;
    }

    // Changes the size keeping the first min(old, new) values.
    void resize(int n)
    {
        if (n > N) {
            if (!data || isInline()) {
                T* block = static_cast<T*>(memAlloc(uint32_t(n) * uint32_t(sizeof(T))));
                if (data)
                    memcpy(block, data, size_t(size < n ? size : n) * sizeof(T));
                data = block;
            } else if (n > size) {
                data = static_cast<T*>(memRealloc(data, uint32_t(n) * uint32_t(sizeof(T))));
            }
            // Shrinking above the inline size keeps the block as it is.
        } else if (data && !isInline()) {
            memcpy(inlineValues, data, size_t(n) * sizeof(T));
            memFree(data);
            data = inlineValues;
        } else {
            data = inlineValues;
        }
        size = n;
    }

    // Takes over a block of n values from memAlloc; small ones are copied inline.
    void adopt(T* block, int n)
    {
        release();
        if (n > N) {
            data = block;
        } else {
            memcpy(inlineValues, block, size_t(n) * sizeof(T));
            memFree(block);
            data = inlineValues;
        }
        size = n;
    }

    // Takes the other's content: a heap block changes owner, inline values
    // are copied; the other is left empty.
    void moveFrom(CInlineBuffer& other)
    {
        if (&other == this)
            return;
        release();
        if (other.data && !other.isInline()) {
            data = other.data;
            size = other.size;
        } else {
            data = inlineValues;
            size = other.size;
            if (size)
                memcpy(inlineValues, other.data, size_t(size) * sizeof(T));
        }
        other.data = nullptr;
        other.size = 0;
    }

    void release()
    {
        if (data && !isInline())
            memFree(data);
        data = nullptr;
        size = 0;
    }

    T* getData() { return data; }
    const T* getData() const { return data; }
    int getSize() const { return size; }
    bool isInline() const { return data == inlineValues; }

private:
    T inlineValues[N];
    T* data = nullptr;
    int32_t size = 0;
};

using CByteBuffer = CInlineBuffer<uint8_t, 32>;
using CDoubleBuffer = CInlineBuffer<double, 16>;

}  // namespace zem
