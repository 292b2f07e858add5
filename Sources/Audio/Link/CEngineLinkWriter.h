#pragma once
// Builds one engine-link blob: the code, then fields in order. A write that
// fails is logged and the blob is built on, so a blob is always sent (a
// memory buffer fails only past 2 GiB). Lives on the stack of the sender.
//
// Allocation: the first kScratchBytes bytes go into scratch inside the
// writer (the sending thread's stack), so a short message (a parameter's
// values, a count) is built without a heap or pool call; a longer one moves
// to a memory write buffer that allocates. Not shared between threads.

#include "Core/CByteBuffer.h"
#include "Core/CMemoryWriteBuffer.h"

#include <cstdint>

namespace zem {

class CString;

class CEngineLinkWriter {
public:
    static constexpr int32_t kScratchBytes = 512;

    explicit CEngineLinkWriter(int32_t code);
    CEngineLinkWriter(const CEngineLinkWriter&) = delete;
    CEngineLinkWriter& operator=(const CEngineLinkWriter&) = delete;

    CEngineLinkWriter& putInt(int32_t value);
    CEngineLinkWriter& putFlag(bool value) { return putInt(value ? 1 : 0); }
    CEngineLinkWriter& putDouble(double value);
    CEngineLinkWriter& putString(const CString& value);
    // A record or payload written by its own saver; an error is logged.
    void check(CErrorList* err);
    COutputStream& stream() { return out; }

    // The content while it is still in the scratch (null once it moved to
    // the buffer), valid while the writer lives and is not written to.
    const uint8_t* getScratch() const { return out.spilled ? nullptr : out.scratch; }
    int32_t getScratchSize() const { return out.used; }
    // Moves the content into `blob` (replacing what it held).
    void finish(CByteBuffer& blob);

private:
    struct Stream : COutputStream {
        [[nodiscard]] CErrorList* write(const void* data, int32_t count) override;

        uint8_t scratch[kScratchBytes];
        int32_t used = 0;
        bool spilled = false;
        CMemoryWriteBuffer buffer;
    };

    Stream out;
};

}  // namespace zem
