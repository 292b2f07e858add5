#pragma once
// The stores' text entries ("ui-scale" above all), for the tests of the
// application start in this process and in the loaded DLL, of the editor's
// looks and of the settings read from the stores.

#include "Core/CApplicationData.h"
#include "Core/CByteBuffer.h"
#include "Core/CCompressedChunk.h"

#include <gtest/gtest.h>

#include <shlobj.h>
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace zemtest {

// Writes a text entry of a store as the plug-in writes it: a 'dstr' chunk,
// a 32-bit byte count and the bytes.
inline void storeText(zem::CApplicationData& store, const char* name, const std::string& text)
{
    zem::CByteBuffer payload;
    payload.allocate(int(4 + text.size()));
    const uint32_t n = uint32_t(text.size());
    for (int i = 0; i < 4; ++i)
        payload.getData()[i] = uint8_t(n >> (8 * i));
    memcpy(payload.getData() + 4, text.data(), text.size());
    store.write(name, payload, nullptr, zem::kChunkIdString);
}

// The per-product store's entry, and the maker's shared one.
inline void storeLocalText(const char* name, const std::string& text)
{
    storeText(zem::CLocalData::instance, name, text);
}
inline void storeGlobalText(const char* name, const std::string& text)
{
    storeText(zem::CGlobalData::instance, name, text);
}

inline void storeUIScale(const std::string& text) { storeLocalText("ui-scale", text); }

// The entry's file in this prefix's user folder.
inline std::wstring uiScaleFile()
{
    wchar_t folder[MAX_PATH] = {};
    EXPECT_EQ(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, 0, folder), S_OK);
    return std::wstring(folder) + L"\\Quorvane\\Audio Plug-Ins\\Tidewell\\ui-scale";
}

}  // namespace zemtest
