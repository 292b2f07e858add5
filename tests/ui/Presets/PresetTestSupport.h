#pragma once
// Helpers of the preset files' and stores' tests: records as byte strings
// and byte strings as buffers.

#include "ChainText.h"

#include "Core/CByteBuffer.h"
#include "UI/Presets/CPresetFile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace presettest {

inline std::string bytesOf(const zem::CByteBuffer& buffer)
{
    return std::string(reinterpret_cast<const char*>(buffer.getData()), size_t(buffer.getSize()));
}

inline std::string recordOf(const zem::CAudioPreset& preset)
{
    zem::CByteBuffer record;
    EXPECT_EQ(zemtest::takeChain(zem::CPresetFile::presetRecord(preset, record)), "");
    return bytesOf(record);
}

// A byte buffer holding a copy of the bytes.
struct Buffer {
    explicit Buffer(const std::string& bytes)
    {
        buffer.allocate(int(bytes.size()));
        if (!bytes.empty())
            memcpy(buffer.getData(), bytes.data(), bytes.size());
    }
    operator const zem::CByteBuffer&() const { return buffer; }
    zem::CByteBuffer buffer;
};

}  // namespace presettest
