// The shared banks' pairing on the user-interface thread, as a save's or a
// load's merge makes it: each bank held compared with its record of the
// entry (sameBank), then the entry's banks paired with that record
// (pairBanks). Lists of 256 and 600 banks of 16 presets (the delay's three
// members each), in two cases: another holder changed one bank in the
// middle and added one (the equal ends carry the pairing), and one that
// changed the first and the last bank (the whole list is the middle).
// Measured side by side in one run against the list's record written once,
// which every save makes anyway; the pairing must stay within 1.5 of it.
// Exits 1 when a pairing is wrong; --smoke pairs lists of 24 banks and
// gives no timing verdict.

#include "UI/Presets/CBankPairing.h"
#include "UI/Presets/CPresetFile.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

using namespace zem;

namespace {

constexpr double kLimit = 1.5;
constexpr int32_t kPresets = 16;

double seconds()
{
    LARGE_INTEGER f, c;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&c);
    return double(c.QuadPart) / double(f.QuadPart);
}

void fillPreset(CAudioPreset& preset, int n)
{
    preset.name = CString(("p6wd:Preset " + std::to_string(n)).c_str());
    for (const char* key : {"modTidewell.delay", "modTidewell.adelay", "modTidewell.sdelay"}) {
        CByteBuffer& blob = preset.setEntry(key);
        blob.allocate(8);
        for (int i = 0; i < 8; ++i)
            blob.getData()[i] = uint8_t(n * 7 + i);
    }
}

CAudioPresetBank* makeBank(int b)
{
    CAudioPresetBank* bank = new CAudioPresetBank();
    bank->name = CString(("Bank " + std::to_string(b)).c_str());
    bank->setCount(kPresets);
    for (int32_t p = 0; p < kPresets; ++p)
        fillPreset(*bank->getPreset(p), b * kPresets + p);
    return bank;
}

void copyList(const CPresetBankList& from, CPresetBankList& to)
{
    for (const CAudioPresetBank* bank : from) {
        to.append(new CAudioPresetBank());
        to[to.getCount() - 1]->copyFrom(*bank);
    }
}

void addPreset(CAudioPresetBank& bank)
{
    bank.setCount(bank.getCount() + 1);
    fillPreset(*bank.getPreset(bank.getCount() - 1), 999999);
}

// The record of the entry (`base`), the entry now (`current`) and the banks
// held (`mine`), and what the pairing must give.
struct Lists {
    CPresetBankList base, current, mine;
    ~Lists()
    {
        CPresetFile::clearBanks(base);
        CPresetFile::clearBanks(current);
        CPresetFile::clearBanks(mine);
    }
};

// Another holder changed the bank in the middle and added one, or changed
// the first and the last; here the bank at a third is renamed.
void makeLists(int32_t count, bool ends, Lists& lists)
{
    for (int32_t b = 0; b < count; ++b)
        lists.base.append(makeBank(b));
    copyList(lists.base, lists.current);
    copyList(lists.base, lists.mine);
    if (ends) {
        addPreset(*lists.current[0]);
        addPreset(*lists.current[count - 1]);
    } else {
        addPreset(*lists.current[count / 2]);
        lists.current.append(makeBank(count));
    }
    lists.mine[count / 3]->name = CString("Renamed here");
}

// The pairing as the merge makes it; false when it is wrong.
bool pair(const Lists& lists, CArray<int32_t, 8>& currentOf)
{
    const int32_t n = lists.base.getCount();
    CArray<uint8_t, 8> changedHere;
    changedHere.resize(n);
    for (int32_t i = 0; i < n; ++i)
        changedHere[i] = sameBank(*lists.mine[i], *lists.base[i]) ? 0 : 1;
    pairBanks(lists.base, lists.current, changedHere, currentOf);
    bool right = currentOf.getCount() == n;
    for (int32_t i = 0; right && i < n; ++i)
        right = currentOf[i] == i && (changedHere[i] != 0) == (i == n / 3);
    return right;
}

// The best of `rounds` of the pairing and of the list's record; false when
// the pairing is wrong.
bool measure(int32_t count, bool ends, int rounds, double& pairing, double& record)
{
    Lists lists;
    makeLists(count, ends, lists);
    pairing = record = 1e30;
    for (int r = 0; r < rounds; ++r) {
        CArray<int32_t, 8> currentOf;
        double t0 = seconds();
        const bool right = pair(lists, currentOf);
        pairing = std::min(pairing, seconds() - t0);
        if (!right)
            return false;
        CByteBuffer bytes;
        t0 = seconds();
        CErrorList* err = CPresetFile::bankListRecord(lists.current, bytes);
        record = std::min(record, seconds() - t0);
        if (err) {
            delete err;
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    const bool smoke = argc > 1 && strcmp(argv[1], "--smoke") == 0;
    for (bool ends : {false, true}) {
        for (int32_t n : {256, 600}) {
            if (smoke && n > 256)
                continue;
            if (smoke)
                n = 24;
            double pairing = 0, record = 0;
            if (!measure(n, ends, smoke ? 1 : 7, pairing, record)) {
                printf("%s, %d banks: the pairing is WRONG\n", ends ? "ends changed" : "middle changed", n);
                return 1;
            }
            if (smoke)
                continue;
            const double ratio = pairing / record;
            printf("%-15s %4d banks: pairing %8.2f ms   list record %8.2f ms   ratio %6.2f   %s (limit %.1f)\n",
                   ends ? "ends changed," : "middle changed,", n, pairing * 1e3, record * 1e3, ratio,
                   ratio <= kLimit ? "PASS" : "FAIL", kLimit);
        }
    }
    if (smoke)
        printf("smoke: lists of 24 banks paired as expected\n");
    return 0;
}
