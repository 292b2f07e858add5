#pragma once
// An output stream for tests that records every write call, and fails once a
// byte budget is used up.

#include "Core/CErrorList.h"
#include "Core/CStream.h"

#include <cstdint>
#include <limits>
#include <vector>

namespace zemtest {

class RecordingStream : public zem::COutputStream {
public:
    explicit RecordingStream(int failAfter = std::numeric_limits<int>::max()) : failAfter(failAfter) {}
    zem::CErrorList* write(const void* data, int32_t count) override
    {
        if (int(bytes.size()) + count > failAfter)
            return ZEM_ERROR(nullptr, zem::emptyString, "@zemstr_RecordingStream_write_Full Stream full.");
        calls.push_back(count);
        const uint8_t* p = static_cast<const uint8_t*>(data);
        bytes.insert(bytes.end(), p, p + count);
        return nullptr;
    }
    std::vector<uint8_t> bytes;
    std::vector<int> calls;  // the count of every accepted write
    int failAfter;
};

}  // namespace zemtest
