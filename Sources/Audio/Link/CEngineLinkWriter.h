#pragma once
// Builds one engine-link blob: the code, then fields in order. A write that
// fails is logged and the blob is built on, so a blob is always sent (a
// memory buffer fails only past 2 GiB). Lives on the stack of the sender.

#include "Core/CByteBuffer.h"
#include "Core/CMemoryWriteBuffer.h"

#include <cstdint>

namespace zem {

class CString;

class CEngineLinkWriter {
public:
    explicit CEngineLinkWriter(int32_t code);

    CEngineLinkWriter& putInt(int32_t value);
    CEngineLinkWriter& putFlag(bool value) { return putInt(value ? 1 : 0); }
    CEngineLinkWriter& putDouble(double value);
    CEngineLinkWriter& putString(const CString& value);
    // A record or payload written by its own saver; an error is logged.
    void check(CErrorList* err);
    COutputStream& stream() { return buffer; }

    // Moves the content into `blob` (replacing what it held).
    void finish(CByteBuffer& blob);

private:
    CMemoryWriteBuffer buffer;
};

}  // namespace zem
