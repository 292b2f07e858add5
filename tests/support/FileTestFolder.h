#pragma once
// A fresh folder under the system's temp folder for tests that touch files,
// removed with everything in it when the fixture ends. Raw helpers read and
// write files through the system directly, independent of the file streams.

#include "Core/CErrorList.h"
#include "Core/CString.h"

#include <gtest/gtest.h>

#include "ChainText.h"

#include <windows.h>
#include <shlobj.h>

#include <string>

namespace zemtest {

// The file's bytes, read with the given share mode; "<missing>" when it
// cannot be opened.
inline std::string readRaw(const std::wstring& path,
                           DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE)
{
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return "<missing>";
    std::string bytes;
    char block[4096];
    DWORD done = 0;
    while (ReadFile(h, block, sizeof block, &done, nullptr) && done > 0)
        bytes.append(block, done);
    CloseHandle(h);
    return bytes;
}

class FileTestFolder {
public:
    FileTestFolder()
    {
        static LONG serial = 0;
        wchar_t temp[MAX_PATH + 1];
        DWORD n = GetTempPathW(MAX_PATH, temp);
        EXPECT_GT(n, 0u);
        folder.assign(temp, n);
        folder += L"zemfile-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                  std::to_wstring(InterlockedIncrement(&serial)) + L"-" + std::to_wstring(GetTickCount());
        EXPECT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    }

    ~FileTestFolder() { removeTree(folder); }

    // A path inside the folder as an 8-bit string with '/' separators.
    zem::CString path(const char* name) const
    {
        zem::CString s;
        for (wchar_t c : folder)
            s.appendWideChar(c == L'\\' ? '/' : int(c));
        s.appendText("/");
        s.appendText(name);
        return s;
    }

    static std::wstring wide(const zem::CString& s)
    {
        std::wstring w;
        for (int i = 0; i < s.getLength(); ++i)
            w += wchar_t(s.charAt(i));
        return w;
    }

    static void writeFile(const zem::CString& name, const std::string& bytes)
    {
        HANDLE h = CreateFileW(wide(name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                               nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        DWORD done = 0;
        EXPECT_TRUE(WriteFile(h, bytes.data(), DWORD(bytes.size()), &done, nullptr));
        EXPECT_EQ(done, DWORD(bytes.size()));
        CloseHandle(h);
    }

    // The file's bytes; "<missing>" when it cannot be opened.
    static std::string readFile(const zem::CString& name)
    {
        return readRaw(wide(name), FILE_SHARE_READ | FILE_SHARE_WRITE);
    }

    static bool exists(const zem::CString& name)
    {
        return GetFileAttributesW(wide(name).c_str()) != INVALID_FILE_ATTRIBUTES;
    }

private:
    static void removeTree(const std::wstring& dir)
    {
        WIN32_FIND_DATAW found;
        HANDLE h = FindFirstFileW((dir + L"\\*").c_str(), &found);
        if (h != INVALID_HANDLE_VALUE) {
            do {
                std::wstring leaf = found.cFileName;
                if (leaf == L"." || leaf == L"..")
                    continue;
                std::wstring full = dir + L"\\" + leaf;
                if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                    removeTree(full);
                else
                    DeleteFileW(full.c_str());
            } while (FindNextFileW(h, &found));
            FindClose(h);
        }
        RemoveDirectoryW(dir.c_str());
    }

    std::wstring folder;
};

// The file dialogs' folder view starts from the user's desktop, which the
// emptied profile of a test's own Wine user lacks (every real user has one).
inline void makeProfileFolders()
{
    wchar_t folder[MAX_PATH] = {};
    for (int which : {CSIDL_DESKTOPDIRECTORY, CSIDL_PERSONAL})
        EXPECT_EQ(SHGetFolderPathW(nullptr, which | CSIDL_FLAG_CREATE, nullptr, 0, folder), S_OK) << which;
}

// The first line of the chain (the message), then deleted; "" for none.
inline std::string takeMessage(zem::CErrorList* err)
{
    std::string all = takeChain(err);
    return all.substr(0, all.find('\n'));
}

inline std::string str(const zem::CString& s)
{
    zem::CString n = s.narrowedCopy();
    return std::string(n.text(), size_t(n.getLength()));
}

}  // namespace zemtest
