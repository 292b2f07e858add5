#pragma once
// Which bank of the shared banks' entry as it is now is which bank of it as
// a holder last read it. The stored list gives its banks no identity, so a
// bank there is known by its place and its content:
//
// - equal banks at either end stand where they stood;
// - between those, the banks are paired in their order, the most of them
//   equal, then the most of the rest with the same name (edited there),
//   then with the same presets (renamed there);
// - where the list leaves open which of equal banks was deleted there, it
//   is taken, of empty banks, as one the holder left as it was, so that
//   its own change and the one made there both stay; of banks holding
//   presets, as one the holder changed or deleted too, so that no bank
//   goes that neither deleted (the reading that loses no bank);
// - what is left is paired by name wherever it stands, then by presets
//   between the banks it lay between.
//
// No state, no lock; the caller owns the lists.

#include "UI/Presets/CPresetFile.h"

namespace zem {

// The same name and presets: their records are equal. Compared in place,
// names and sizes before bytes; nothing is written or allocated.
bool sameBank(const CAudioPresetBank& a, const CAudioPresetBank& b);

// What a damaged read's version of a bank is kept under: the name it was
// read with and this mark (CSharedBankStore.h), " (recovered N)" from 2 on
// when that name is taken.
extern const char* const kRecoveredMark;  // " (recovered)"
// Equal but that either name may end in the mark, once or more.
bool sameBankButMark(const CAudioPresetBank& a, const CAudioPresetBank& b);
// `name` ends in the mark and is `of` but for the marks: the name of a
// version kept of a bank named `of`, or `of` itself when it is one.
bool markedNameOf(const CString& name, const CString& of);
// `read` is `held` with settings missing: the same name (either may carry
// the mark) and presets, but some preset of `read` lacks values that the
// same preset of `held` has, and has none that it lacks. A damaged read
// makes such a bank; an edit stores a preset's settings whole.
bool lacksSettingsOf(const CAudioPresetBank& read, const CAudioPresetBank& held);

// For each bank of `base` (the entry as last read), the index of the bank of
// `current` (the entry now) it is, -1 when it is gone there. `changedHere`
// marks the base banks the holder has changed or deleted since (one flag
// each).
void pairBanks(const CPresetBankList& base, const CPresetBankList& current, const CArray<uint8_t, 8>& changedHere,
               CArray<int32_t, 8>& currentOf);

}  // namespace zem
