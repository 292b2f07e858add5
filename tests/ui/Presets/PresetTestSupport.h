#pragma once
// Helpers of the preset files' and stores' tests: records as byte strings,
// byte strings as buffers, and the product store's entries of the tests.

#include "ChainText.h"

#include "Core/CByteBuffer.h"
#include "UI/Presets/CPresetFile.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>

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

// The file of an entry of the product's store.
inline std::wstring entryFile(const std::string& entry)
{
    wchar_t folder[MAX_PATH] = {};
    EXPECT_TRUE(SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, 0, folder)));
    return std::wstring(folder) + L"\\Quorvane\\Audio Plug-Ins\\Tidewell\\" + std::wstring(entry.begin(), entry.end());
}

// Removes what an earlier run of the tests left in a test's entry (the store
// is the Wine user's, which outlives the run): the test starts with none.
inline void removeEntryFiles(const std::string& entry)
{
    const std::wstring file = entryFile(entry);
    for (const wchar_t* tail : {L"", L".damaged", L".damaged-2", L".damaged-3"})
        DeleteFileW((file + tail).c_str());
}

}  // namespace presettest
