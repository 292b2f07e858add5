// The 32-bit runtime's start code registers the DLL's exception frames with
// libgcc_s_dw2-1.dll when the host process has that DLL loaded (hosts built
// with mingw have), not with the unwinder linked into this DLL, which then
// knows none of our frames: the first exception thrown here would end the
// host, even one caught a few lines further. When that DLL is present at
// attach, the frames are registered with our own unwinder too, and taken back
// when the DLL is freed. The 64-bit build unwinds through the system's
// tables and needs none of this.

#if defined(__i386__)

#include "Core/StaticOrder.h"

#include <windows.h>

#include <cstdint>
#include <cstring>

extern "C" {
// The static unwinder's registry; `object` is its record of one frame table.
void __register_frame_info(const void* begin, void* object);
void* __deregister_frame_info(const void* begin);
}

namespace {

// This module's base: the module that holds this code.
const unsigned char* ownBase()
{
    HMODULE self = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(&ownBase), &self))
        return nullptr;
    return reinterpret_cast<const unsigned char*>(self);
}

// The start of the frame table: the ".eh_frame" section. Its name is longer
// than a section header holds, and the string table that spells it out is
// not mapped, so it is known by its content: a long-named section of
// initialised data that begins with a common information entry (a length,
// the id 0, version 1 or 3).
const void* ownFrameTable()
{
    const unsigned char* base = ownBase();
    if (!base)
        return nullptr;
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(nt);
    for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++section) {
        if (section->Name[0] != '/' || section->Misc.VirtualSize < 9 ||
            !(section->Characteristics & IMAGE_SCN_CNT_INITIALIZED_DATA))
            continue;
        const unsigned char* start = base + section->VirtualAddress;
        uint32_t length = 0, id = 0;
        std::memcpy(&length, start, 4);
        std::memcpy(&id, start + 4, 4);
        const unsigned char version = start[8];
        if (length >= 5 && length < section->Misc.VirtualSize && id == 0 && (version == 1 || version == 3))
            return start;
    }
    return nullptr;
}

struct CFrameRegistration {
    CFrameRegistration()
    {
        if (GetModuleHandleW(L"libgcc_s_dw2-1.dll")) {
            table = ownFrameTable();
            if (table)
                __register_frame_info(table, object);
        }
    }
    ~CFrameRegistration()
    {
        if (table)
            __deregister_frame_info(table);
    }
    CFrameRegistration(const CFrameRegistration&) = delete;
    CFrameRegistration& operator=(const CFrameRegistration&) = delete;

    const void* table = nullptr;
    // The unwinder's record: six words on i686; room to spare.
    alignas(8) unsigned char object[64] = {};
};

// First built, last destroyed: nothing of ours throws before or after.
CFrameRegistration frameRegistration ZEM_STATIC_ORDER(zem::kStaticRuntimeRelease);

}  // namespace

#endif
