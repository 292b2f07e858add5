#pragma once
// Pieces shared by the parameter tests: byte records from hex text, a memory
// stream over them, and a shared root holding the parameter classes.

#include "Audio/Params/CAudioParamData.h"
#include "Core/CMemoryReader.h"
#include "Core/CMemoryWriteBuffer.h"

#include "ByteRecords.h"
#include "ObjectTestSupport.h"

#include <string>
#include <vector>

namespace paramtest {

using zemtest::Bytes;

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

using zemtest::bytesOf;
using zemtest::putDouble;
using zemtest::putInt;
using zemtest::putString;
using zemtest::readerOf;
using zemtest::written;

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
