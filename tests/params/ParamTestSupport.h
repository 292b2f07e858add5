#pragma once
// Pieces shared by the parameter tests: byte records from hex text, a memory
// stream over them, and a shared root holding the parameter classes.

#include "Audio/Params/CAudioParamData.h"
#include "Core/CMemoryReader.h"
#include "Core/CMemoryWriteBuffer.h"

#include "ObjectTestSupport.h"

#include <string>
#include <vector>

namespace paramtest {

using Bytes = std::vector<uint8_t>;

// "01 00 | 02, 03" -> {1, 0, 2, 3}: hex pairs, anything else separates.
inline Bytes hexBytes(const std::string& text)
{
    Bytes out;
    int pending = -1;
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    for (char c : text) {
        const int d = digit(c);
        if (d < 0)
            continue;
        if (pending < 0) {
            pending = d;
        } else {
            out.push_back(uint8_t(pending * 16 + d));
            pending = -1;
        }
    }
    return out;
}

// The bytes written into a buffer.
inline Bytes bytesOf(const zem::CMemoryWriteBuffer& buffer)
{
    int64_t size = 0;
    EXPECT_EQ(zemtest::takeChain(const_cast<zem::CMemoryWriteBuffer&>(buffer).getSize(size)), "");
    Bytes out;
    for (const zem::CMemoryChunk* c = buffer.getFirstChunk(); c && int64_t(out.size()) < size; c = c->next)
        for (int32_t i = 0; i < c->capacity && int64_t(out.size()) < size; ++i)
            out.push_back(c->data[i]);
    return out;
}

// Writes with `save` into a fresh buffer and returns the bytes.
template <typename F>
Bytes written(F&& save)
{
    zem::CMemoryWriteBuffer buffer;
    EXPECT_EQ(zemtest::takeChain(save(buffer)), "");
    return bytesOf(buffer);
}

// A reader over a byte vector (which must outlive it).
inline zem::CMemoryReader readerOf(const Bytes& bytes)
{
    return zem::CMemoryReader(bytes.data(), int32_t(bytes.size()));
}

// Little-endian pieces for building records in tests.
inline void putInt(Bytes& out, int32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(uint32_t(v) >> (8 * i)));
}
inline void putDouble(Bytes& out, double v)
{
    uint8_t b[8];
    memcpy(b, &v, 8);
    out.insert(out.end(), b, b + 8);
}
inline void putString(Bytes& out, const std::string& s)
{
    putInt(out, int32_t(s.size()));
    out.insert(out.end(), s.begin(), s.end());
}

}  // namespace paramtest

#include "Audio/Params/CAudioParamInfo.h"

namespace paramtest {

// The product's shared tree ("SharedData.xml", embedded), built once per
// process with the parameter classes registered; the log lines of the build
// are kept.
zem::CObject* productSharedRoot();
const std::vector<std::string>& productBuildLog();

// A converter of the product's tree by its name under "audio.paramcvt".
template <class T>
T* converter(const char* name)
{
    T* c = dynamic_cast<T*>(productSharedRoot()->findObject(zem::CString("audio.paramcvt.") + name));
    EXPECT_NE(c, nullptr) << name;
    return c;
}

// An info of one value index with the range lo..hi (doubles).
inline void setRange(zem::CAudioParamInfo& info, double lo, double hi)
{
    info.layout.esize = 1;
    info.minValues.setCount(1);
    info.maxValues.setCount(1);
    info.minValues[0] = lo;
    info.maxValues[0] = hi;
}

}  // namespace paramtest

namespace paramtest {

using Attrs = std::vector<std::pair<const char*, const char*>>;

// Makes an object of the tag as a child of the product's shared root, sets
// the attributes and runs its phases until one fails; returns that error's
// message ("" when all succeed). The object is left in `made` (the caller
// releases it) or released when `made` is null.
inline std::string createProbe(const char* tag, const Attrs& attrs, zem::CObject** made = nullptr,
                               const char* name = "probe")
{
    zem::CObject* child = nullptr;
    std::string err = zemtest::takeChain(productSharedRoot()->addChild(child, tag, name, false));
    if (err.empty() && child) {
        for (const auto& a : attrs)
            EXPECT_EQ(zemtest::takeChain(child->setAttribute(a.first, a.second, false)), "");
        err = zemtest::takeMessage(child->init());
        if (err.empty())
            err = zemtest::takeMessage(child->initAttributes());
        if (err.empty())
            err = zemtest::takeMessage(child->initChilds());
    }
    if (made)
        *made = child;
    else if (child)
        child->release();
    return err;
}

}  // namespace paramtest
