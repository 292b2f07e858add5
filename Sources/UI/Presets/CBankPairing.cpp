#include "UI/Presets/CBankPairing.h"

#include <cstring>

namespace zem {

namespace {

// The most banks of each list the middle is weighed with: a larger middle
// (thousands of banks changed at once) has only its equal banks paired, in
// their order.
constexpr int32_t kMaxMiddle = 256;

// What a pair of the middle weighs: one equal pair above any number of
// pairs of the same name (edited there), one of those above any number of
// the same presets (renamed there: all empty banks have the same presets),
// and each above any number of the 1s added that settle which of equal
// banks went there (see below).
constexpr int64_t kEqualWeight = int64_t(1) << 45;
constexpr int64_t kSameNameWeight = int64_t(1) << 30;
constexpr int64_t kSamePresetsWeight = int64_t(1) << 15;
static_assert(kMaxMiddle * (kSameNameWeight + kSamePresetsWeight + 1) < kEqualWeight &&
                  kMaxMiddle * (kSamePresetsWeight + 1) < kSameNameWeight && kMaxMiddle < kSamePresetsWeight,
              "a pair of each weight outweighs every pair below it");

bool sameText(const CString& a, const CString& b)
{
    return a.getLength() == b.getLength() && a == b;
}

// The same name and entries, byte for byte: their records are equal. The
// names and sizes are compared before any bytes, and nothing is written.
bool samePreset(const CAudioPreset& a, const CAudioPreset& b)
{
    if (a.getCount() != b.getCount() || !sameText(a.name, b.name))
        return false;
    for (auto x = a.entries.begin(), y = b.entries.begin(); x != a.entries.end(); ++x, ++y) {
        const CByteBuffer& u = x.value();
        const CByteBuffer& v = y.value();
        if (u.getSize() != v.getSize() || !sameText(x.key(), y.key()))
            return false;
        if (u.getSize() > 0 && memcmp(u.getData(), v.getData(), size_t(u.getSize())) != 0)
            return false;
    }
    return true;
}

// Equal but for the name.
bool samePresets(const CAudioPresetBank& a, const CAudioPresetBank& b)
{
    if (a.getCount() != b.getCount())
        return false;
    for (int32_t p = 0; p < a.getCount(); ++p)
        if (!samePreset(*a.getPreset(p), *b.getPreset(p)))
            return false;
    return true;
}

// Numbers the banks by their presets: banks of equal presets, whatever
// their names, get the same number.
void presetClasses(const CArray<const CAudioPresetBank*, 8>& banks, CArray<int32_t, 8>& classes)
{
    const int32_t count = banks.getCount();
    classes.setCount(count);
    for (int32_t i = 0; i < count; ++i) {
        classes[i] = i;
        for (int32_t j = 0; j < i; ++j) {
            if (classes[j] == j && samePresets(*banks[j], *banks[i])) {
                classes[i] = j;
                break;
            }
        }
    }
}

// Pairs the banks of base[b0, b0 + nb) with those of current[c0, c0 + nc)
// in their order, the pairs weighing the most (see the weights above), the
// earliest of equal weight.
void pairInOrder(const CPresetBankList& base, const CPresetBankList& current, const CArray<uint8_t, 8>& changedHere,
                 int32_t b0, int32_t nb, int32_t c0, int32_t nc, CArray<int32_t, 8>& currentOf)
{
    CArray<const CAudioPresetBank*, 8> banks;
    for (int32_t i = 0; i < nb; ++i)
        banks.append(base[b0 + i]);
    for (int32_t k = 0; k < nc; ++k)
        banks.append(current[c0 + k]);
    CArray<int32_t, 8> classes;
    presetClasses(banks, classes);
    // Of equal banks one gone there is taken as one the holder left as it
    // was when they are empty, so that its own change and the one made
    // there both stay; when they hold presets, as one it changed or deleted
    // too, so that no bank goes that neither deleted.
    auto weight = [&](int32_t i, int32_t k) -> int64_t {
        const CAudioPresetBank& baseBank = *base[b0 + i];
        const bool sameName = baseBank.name == current[c0 + k]->name;
        const bool samePresets = classes[i] == classes[nb + k];
        if (!sameName && !samePresets)
            return 0;
        const bool preferred = baseBank.getCount() == 0 ? changedHere[b0 + i] != 0 : changedHere[b0 + i] == 0;
        return (sameName && samePresets ? kEqualWeight : sameName ? kSameNameWeight : kSamePresetsWeight) +
               (preferred ? 1 : 0);
    };
    // best[i * width + k]: the most the pairs of base from i and current
    // from k on can weigh.
    const int32_t width = nc + 1;
    CArray<int64_t, 1> best;
    best.setCount((nb + 1) * width);
    for (int32_t i = nb; i >= 0; --i) {
        for (int32_t k = nc; k >= 0; --k) {
            int64_t most = 0;
            if (i < nb && k < nc) {
                most = best[(i + 1) * width + k];
                if (best[i * width + k + 1] > most)
                    most = best[i * width + k + 1];
                const int64_t w = weight(i, k);
                if (w > 0 && w + best[(i + 1) * width + k + 1] > most)
                    most = w + best[(i + 1) * width + k + 1];
            }
            best[i * width + k] = most;
        }
    }
    for (int32_t i = 0, k = 0; i < nb && k < nc;) {
        const int64_t w = weight(i, k);
        if (w > 0 && w + best[(i + 1) * width + k + 1] == best[i * width + k]) {
            currentOf[b0 + i] = c0 + k;
            ++i;
            ++k;
        } else if (best[(i + 1) * width + k] == best[i * width + k]) {
            ++i;
        } else {
            ++k;
        }
    }
}

// Where the mark ends the first `length` units of the name: " (recovered)"
// or " (recovered N)"; -1 when it does not.
int32_t markStart(const CString& name, int32_t length)
{
    const int32_t stemLength = int32_t(strlen(kRecoveredMark)) - 1;  // without the ')'
    if (length < stemLength + 1 || name.charAt(length - 1) != ')')
        return -1;
    int32_t end = length - 1;  // where the stem or " N" ends
    int32_t digits = end;
    while (digits > 0 && name.charAt(digits - 1) >= '0' && name.charAt(digits - 1) <= '9')
        --digits;
    if (digits < end) {
        if (digits == 0 || name.charAt(digits - 1) != ' ')
            return -1;
        end = digits - 1;
    }
    if (end < stemLength)
        return -1;
    for (int32_t i = 0; i < stemLength; ++i)
        if (name.charAt(end - stemLength + i) != unsigned(uint8_t(kRecoveredMark[i])))
            return -1;
    return end - stemLength;
}

// The name's length without the marks it ends in (a version of a version
// kept is marked twice).
int32_t unmarkedLength(const CString& name)
{
    int32_t length = name.getLength();
    for (int32_t start = markStart(name, length); start >= 0; start = markStart(name, length))
        length = start;
    return length;
}

bool sameUnmarkedName(const CString& a, const CString& b)
{
    const int32_t length = unmarkedLength(a);
    if (unmarkedLength(b) != length)
        return false;
    for (int32_t i = 0; i < length; ++i)
        if (a.charAt(i) != b.charAt(i))
            return false;
    return true;
}

}  // namespace

const char* const kRecoveredMark = " (recovered)";

bool sameBankButMark(const CAudioPresetBank& a, const CAudioPresetBank& b)
{
    return &a == &b || (sameUnmarkedName(a.name, b.name) && samePresets(a, b));
}

bool markedNameOf(const CString& name, const CString& of)
{
    return unmarkedLength(name) < name.getLength() && sameUnmarkedName(name, of);
}

bool lacksSettingsOf(const CAudioPresetBank& read, const CAudioPresetBank& held)
{
    if (read.getCount() != held.getCount() || !sameUnmarkedName(read.name, held.name))
        return false;
    bool lacks = false;
    for (int32_t p = 0; p < read.getCount(); ++p) {
        const CAudioPreset& r = *read.getPreset(p);
        const CAudioPreset& h = *held.getPreset(p);
        if (!sameText(r.name, h.name) || r.getCount() > h.getCount())
            return false;
        for (auto x = r.entries.begin(); x != r.entries.end(); ++x) {
            const CByteBuffer* v = h.findEntry(x.key());
            const CByteBuffer& u = x.value();
            if (!v || v->getSize() != u.getSize() ||
                (u.getSize() > 0 && memcmp(u.getData(), v->getData(), size_t(u.getSize())) != 0))
                return false;
        }
        lacks = lacks || r.getCount() < h.getCount();
    }
    return lacks;
}

bool sameBank(const CAudioPresetBank& a, const CAudioPresetBank& b)
{
    return &a == &b || (sameText(a.name, b.name) && samePresets(a, b));
}

void pairBanks(const CPresetBankList& base, const CPresetBankList& current, const CArray<uint8_t, 8>& changedHere,
               CArray<int32_t, 8>& currentOf)
{
    const int32_t nBase = base.getCount(), nCurrent = current.getCount();
    currentOf.setCount(nBase);
    for (int32_t i = 0; i < nBase; ++i)
        currentOf[i] = -1;

    // The equal ends; a run of equal banks that reaches into the middle is
    // left to it, where which of them is gone or changed is weighed.
    int32_t head = 0, tail = 0;
    while (head < nBase && head < nCurrent && sameBank(*base[head], *current[head]))
        ++head;
    while (head > 0 && ((head < nBase && sameBank(*base[head], *base[head - 1])) ||
                        (head < nCurrent && sameBank(*current[head], *current[head - 1]))))
        --head;
    while (tail < nBase - head && tail < nCurrent - head &&
           sameBank(*base[nBase - 1 - tail], *current[nCurrent - 1 - tail]))
        ++tail;
    while (tail > 0 && ((nBase - 1 - tail >= head && sameBank(*base[nBase - 1 - tail], *base[nBase - tail])) ||
                        (nCurrent - 1 - tail >= head && sameBank(*current[nCurrent - 1 - tail], *current[nCurrent - tail]))))
        --tail;
    for (int32_t i = 0; i < head; ++i)
        currentOf[i] = i;
    for (int32_t t = 0; t < tail; ++t)
        currentOf[nBase - 1 - t] = nCurrent - 1 - t;

    const int32_t nb = nBase - head - tail, nc = nCurrent - head - tail;
    if (nb > 0 && nc > 0 && nb <= kMaxMiddle && nc <= kMaxMiddle) {
        pairInOrder(base, current, changedHere, head, nb, head, nc, currentOf);
    } else {
        for (int32_t i = head, from = head; i < head + nb; ++i) {
            for (int32_t k = from; k < head + nc; ++k) {
                if (sameBank(*base[i], *current[k])) {
                    currentOf[i] = k;
                    from = k + 1;
                    break;
                }
            }
        }
    }

    CArray<uint8_t, 8> taken;
    taken.resize(nCurrent);
    for (int32_t i = 0; i < nBase; ++i)
        if (currentOf[i] >= 0)
            taken[currentOf[i]] = 1;
    // Then one changed there by name, wherever it stands.
    for (int32_t i = 0; i < nBase; ++i) {
        for (int32_t k = 0; currentOf[i] < 0 && k < nCurrent; ++k) {
            if (!taken[k] && current[k]->name == base[i]->name) {
                currentOf[i] = k;
                taken[k] = 1;
            }
        }
    }
    // Then one renamed there: the same presets, between the banks it lay
    // between.
    for (int32_t i = 0; i < nBase; ++i) {
        if (currentOf[i] >= 0)
            continue;
        int32_t lo = 0, hi = nCurrent;
        for (int32_t j = i - 1; j >= 0 && lo == 0; --j)
            if (currentOf[j] >= 0)
                lo = currentOf[j] + 1;
        for (int32_t j = i + 1; j < nBase && hi == nCurrent; ++j)
            if (currentOf[j] >= 0)
                hi = currentOf[j];
        for (int32_t k = lo; k < hi && currentOf[i] < 0; ++k) {
            if (!taken[k] && samePresets(*base[i], *current[k])) {
                currentOf[i] = k;
                taken[k] = 1;
            }
        }
    }
}

}  // namespace zem
