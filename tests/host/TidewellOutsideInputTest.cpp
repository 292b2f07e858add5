// Store values the user's editor reads at every open: a colour scheme the
// palettes lack, an empty one or an unreadable entry must not keep the
// editor shut (the scheme is chosen inside the editor). The editor opens in
// the default palette and the log says why once. The stored default preset
// that a new instance starts in: an entry it cannot apply is logged, the
// others apply.

#include "HostTestSupport.h"

#include "PngCompare.h"
#include "UIScaleEntry.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace zem::host;
using namespace hosttest;

namespace {

class TidewellOutsideInput : public ::testing::Test {
protected:
    // A failed open would wait in its error window: it is logged instead
    // (read once per process, so this holds when the test runs first).
    void SetUp() override { SetEnvironmentVariableA("TIDEWELL_NO_ERROR_WINDOW", "1"); }
    void TearDown() override
    {
        SetEnvironmentVariableA("TIDEWELL_NO_ERROR_WINDOW", nullptr);
        zemtest::storeLocalText("ui-color-scheme", "Default");
    }
};

int linesSaying(const std::string& file, const std::string& text)
{
    std::ifstream in(file);
    std::string line;
    int n = 0;
    while (std::getline(in, line))
        n += line.find(text) != std::string::npos ? 1 : 0;
    return n;
}

// The length of the longest line saying the text.
size_t longestSaying(const std::string& file, const std::string& text)
{
    std::ifstream in(file);
    std::string line;
    size_t longest = 0;
    while (std::getline(in, line))
        if (line.find(text) != std::string::npos && line.size() > longest)
            longest = line.size();
    return longest;
}

TEST_F(TidewellOutsideInput, AnUnknownColourSchemeOpensTheEditorInTheDefaultPalette)
{
    zemtest::FileTestFolder folder;
    zemtest::storeLocalText("ui-color-scheme", "Default");
    zemtest::storeLocalText("ui-scale", "1.0");
    const std::string reference = pathIn(folder, "default.png");
    {
        const HostRunResult run = runHost({beside("Tidewell.dll"), "--shot", reference, "--frames", "5"});
        ASSERT_EQ(run.code, kExitOk) << run.out << run.err;
    }
    zemtest::PngImage expected;
    ASSERT_EQ(loadPng(reference, expected), "");

    struct Case {
        const char* name;
        std::string stored;  // the entry's text, or its raw file bytes
        bool raw;
        const char* logged;  // the run's one reason in the log, or null for none
    } const cases[] = {
        {"a scheme the palettes lack", "Purple", false, "Unknown colour scheme 'Purple'"},
        // An empty text reads as the shared attribute's default.
        {"an empty scheme", "", false, nullptr},
        {"a text that is no UTF-8", "\xC3\x28\xFF", false, "Unknown colour scheme"},
        // The log repeats a cut of it, not 60 KB.
        {"a scheme of 61,440 characters", std::string(61440, 'Q'), false, "Unknown colour scheme 'QQQQ"},
        // The store counts it as missing: the definition's default scheme.
        {"an entry file that is no chunk", "not a chunk at all", true, "is damaged or of another kind"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.raw) {
            std::wstring file = zemtest::uiScaleFile();
            file.replace(file.rfind(L"ui-scale"), 8, L"ui-color-scheme");
            std::ofstream(file.c_str(), std::ios::binary | std::ios::trunc) << c.stored;
        } else {
            zemtest::storeLocalText("ui-color-scheme", c.stored);
        }
        const std::string shot = pathIn(folder, "shot.png");
        const std::string log = pathIn(folder, "log.txt");
        DeleteFileA(log.c_str());
        const HostRunResult run = runHost({beside("Tidewell.dll"), "--shot", shot, "--frames", "5", "--log", log});
        EXPECT_TRUE(run.says("editor: 440 x 320 pixels, open\n")) << run.out << run.err;
        EXPECT_FALSE(run.says("Unable to find palette")) << run.out;
        if (c.logged) {
            EXPECT_EQ(linesSaying(log, c.logged), 1) << run.out;
            EXPECT_LT(longestSaying(log, c.logged), 256u);
            EXPECT_EQ(run.code, kExitMismatch) << "the log's lines are the run's only errors\n" << run.out;
        } else {
            EXPECT_EQ(run.code, kExitOk) << run.out << run.err;
        }
        zemtest::PngImage image;
        ASSERT_EQ(loadPng(shot, image), "");
        EXPECT_TRUE(image.width == expected.width && image.height == expected.height &&
                    image.pixels == expected.pixels)
            << "the default palette's look";
    }
}

// A stored preset record: little-endian counts, strings as a 32-bit byte
// count and the bytes, one entry per parameter (its key, then the entry's
// size and the entry: a definition name and one group of digits).
struct DefaultEntry {
    const char* key;
    const char* definition;
    std::vector<double> digits;
};

void putInt(std::string& out, uint32_t n)
{
    for (int i = 0; i < 4; ++i)
        out += char(n >> (8 * i));
}

void putText(std::string& out, const std::string& text)
{
    putInt(out, uint32_t(text.size()));
    out += text;
}

std::string presetRecord(const std::string& name, const std::vector<DefaultEntry>& entries)
{
    std::string out;
    putText(out, name);
    putInt(out, uint32_t(entries.size()));
    for (const DefaultEntry& e : entries) {
        std::string blob;
        putText(blob, e.definition);
        for (uint32_t field : {1u, 1u, 0u, 1u})  // version, element size, doubles, one group
            putInt(blob, field);
        putInt(blob, uint32_t(e.digits.size()));
        for (double d : e.digits) {
            char bytes[8];
            memcpy(bytes, &d, 8);
            blob.append(bytes, 8);
        }
        putText(out, e.key);
        putInt(out, uint32_t(blob.size()));
        out += blob;
    }
    return out;
}

// A new instance starts in the stored default: its entries as the editor
// stores a preset of the user's (a definition's own name), an entry whose
// parameter has no definition logged (by each instance the run makes) and
// left out.
TEST_F(TidewellOutsideInput, ANewInstanceStartsInTheStoredDefaultAndLogsWhatItCannotApply)
{
    StoreEntries clean({L"default-preset"}, {});
    zemtest::FileTestFolder folder;
    const DefaultEntry samples256{"modTidewell.sdelay", "sdelay", {6, 5, 2}};
    struct Case {
        const char* name;
        std::vector<DefaultEntry> entries;
        const char* logged;  // the log's line, or null for an empty log
    } const cases[] = {
        {"entries named as the editor stores them", {samples256}, nullptr},
        {"an entry of a parameter without definition beside one that applies",
         {{"io-params.group-names", "group-names", {1}}, samples256},
         "default preset: entry 'io-params.group-names' names no parameter definition"},
        // Each entry names the other parameter's definition in full: each
        // applies to its own parameter, as Reset applies them.
        {"entries that name each other's full definitions",
         {{"modTidewell.adelay", "audio.modMain.modTidewell.sdelay", {0}},
          {"modTidewell.sdelay", "audio.modMain.modTidewell.adelay", {6, 5, 2}}},
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string record = presetRecord("p6wd:Mine", c.entries);
        zem::CByteBuffer payload;
        payload.allocate(int(record.size()));
        memcpy(payload.getData(), record.data(), record.size());
        zem::CLocalData::instance.write("default-preset", payload, nullptr, zem::kChunkIdPreset);
        const std::string log = pathIn(folder, "log.txt");
        DeleteFileA(log.c_str());
        const HostRunResult run = runHost({beside("Tidewell.dll"), "--click", "--log", log});
        EXPECT_EQ(clickDelay(run.out), "9744") << run.out << run.err;
        if (c.logged) {
            EXPECT_GE(linesSaying(log, c.logged), 1) << run.out;
            EXPECT_EQ(run.code, kExitMismatch) << "the log's line is the run's only error\n" << run.out;
        } else {
            EXPECT_EQ(run.code, kExitOk) << run.out << run.err;
        }
    }
}

}  // namespace
