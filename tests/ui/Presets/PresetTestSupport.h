#pragma once
// Helpers of the preset files' and stores' tests: records as byte strings,
// byte strings as buffers, the product store's entries of the tests and
// the banks stored in one.

#include "ChainText.h"
#include "FileTestFolder.h"

#include "Core/CByteBuffer.h"
#include "UI/Presets/CPresetFile.h"
#include "UI/Presets/CSharedBankStore.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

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

// Replaces the file's content with the bytes, as another program would.
inline void writeFile(const std::wstring& path, const std::string& bytes)
{
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD done = 0;
    EXPECT_TRUE(bytes.empty() || WriteFile(h, bytes.data(), DWORD(bytes.size()), &done, nullptr));
    CloseHandle(h);
}

// A bank of two presets whose settings do not compress, so that a place in
// the file is a place in the banks.
inline void fillNoisyBank(zem::CAudioPresetBank& bank, unsigned seed)
{
    bank.setCount(2);
    srand(seed);
    for (int i = 0; i < 2; ++i) {
        zem::CAudioPreset& preset = *bank.getPreset(i);
        preset.name = "p6wd:Noise";
        zem::CByteBuffer& blob = preset.setEntry("modTidewell.delay");
        blob.allocate(3000);
        for (int k = 0; k < 3000; ++k)
            blob.getData()[k] = uint8_t(rand());
    }
}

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
    DeleteFileW(file.c_str());
    DeleteFileW((file + L".damaged").c_str());
    for (int n = 2; n <= 9; ++n)
        DeleteFileW((file + L".damaged-" + std::to_wstring(n)).c_str());
}

// The names of the banks a list store entry holds, in their order, read as
// a holder reads them.
inline std::vector<std::string> storedNames(const std::string& entry)
{
    zem::CSharedBankStore reader;
    reader.setEntry(entry.c_str(), false);
    bool changed = false;
    EXPECT_EQ(zemtest::takeChain(reader.load(true, changed)), "");
    std::vector<std::string> names;
    for (int i = 0; i < reader.getCount(); ++i)
        names.push_back(zemtest::str(reader.getBank(i)->name));
    return names;
}

}  // namespace presettest
