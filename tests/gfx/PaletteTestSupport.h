#pragma once
// Palette records for the tests: each colour's opacity carries its number
// among the names given, so a test can tell which colour it got.

#include "UI/Resources/CPalette.h"

#include "GfxTestSupport.h"

#include <map>

namespace zemtest {

// The colour record numbered id (opacity id / 1000, shades from id).
inline zem::CColor numberedColor(int id)
{
    zem::CColor c = testColor(id / 1000.0);
    c.red[0] = uint8_t(id);
    return c;
}

// A palette record with the names in the given order and the sequences.
inline Bytes paletteRecord(const std::vector<std::string>& names,
                           const std::vector<std::pair<std::string, int>>& sequences, int firstId = 1)
{
    ByteWriter w;
    w.i32(1).i32(int32_t(names.size()));
    int id = firstId;
    for (const std::string& name : names) {
        w.str(name);
        zem::CColor c = numberedColor(id++);
        w.raw(bytesOf(c));
    }
    w.i32(int32_t(sequences.size()));
    for (const auto& s : sequences)
        w.str(s.first).i32(s.second);
    return w.bytes;
}

// The number of a colour made by numberedColor.
inline int idOf(const zem::CColor* c)
{
    return c ? int(c->opacity * 1000.0 + 0.5) : -1;
}

// Names: Default, Disabled, DisabledText, then Alarm|0 .. Alarm|31, then the
// extra names.
inline std::vector<std::string> paletteNames(const std::vector<std::string>& extra)
{
    std::vector<std::string> names = {"Default", "Disabled", "DisabledText"};
    for (int i = 0; i < 32; ++i)
        names.push_back("Alarm|" + std::to_string(i));
    names.insert(names.end(), extra.begin(), extra.end());
    return names;
}

inline bool loadPalette(zem::CPalette& palette, const Bytes& bytes)
{
    zem::CMemoryReader reader(bytes.data(), int32_t(bytes.size()));
    return takeChain(palette.read(reader)).empty();
}

}  // namespace zemtest
