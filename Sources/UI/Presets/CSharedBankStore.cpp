#include "UI/Presets/CSharedBankStore.h"

#include "Core/CApplicationData.h"
#include "Core/CCompressedChunk.h"
#include "Core/CMemoryWriteBuffer.h"
#include "Core/CStringArray.h"
#include "UI/Presets/CBankPairing.h"
#include "UI/Presets/CDeletedBanks.h"

#include <cstring>

namespace zem {

namespace {

// Damaged copies met in this process: the one not yet handed out, and all
// that were (user-interface thread only).
CString pendingNotice;
CStringArray noticesGiven;

void noteDamage(const CString& copy)
{
    if (copy.isEmpty())
        return;
    for (int i = 0; i < noticesGiven.getCount(); ++i)
        if (noticesGiven.get(i) == copy)
            return;
    noticesGiven.append(copy);
    pendingNotice = copy;
}

// The banks of a list payload up to the first that does not read whole;
// true when all of them read, and then `end` is where they end (see
// CPresetFile::readBanks).
bool readBanksUpTo(const CByteBuffer& payload, CPresetBankList& out, bool& overLimit, int32_t& end)
{
    end = -1;
    CErrorList* err = CPresetFile::readBanks(payload, out, &overLimit, &end);
    delete err;
    return !err;
}

// A list beyond what one list may hold, for the user and the log: when
// saving, the change is refused; when loading, the list is kept as it is.
// It is no damage: nothing of it is lost.
CErrorList* overLimitError(bool saving)
{
    if (saving)
        return ZEM_ERROR(nullptr, emptyString,
                         "@zemstr_CSharedBankStore_save_TooLarge The shared banks would hold more than one list may "
                         "(%1 together, or %2 MB): the change is not saved.",
                         CPresetReadBudget::limitText(), CString::fromInt(kMaxChunkPayload >> 20));
    return ZEM_ERROR(nullptr, emptyString,
                     "@zemstr_CSharedBankStore_load_TooLarge The shared banks file holds more than one list may "
                     "(%1 together): it is kept as it is, and not shown.",
                     CPresetReadBudget::limitText());
}

int32_t indexOf(const CPresetBankList& list, const CAudioPresetBank* bank)
{
    for (int32_t i = 0; i < list.getCount(); ++i)
        if (list[i] == bank)
            return i;
    return -1;
}

template <typename T>
void insertAt(CArray<T, 8>& list, int32_t index, T item)
{
    list.append(item);
    for (int32_t i = list.getCount() - 1; i > index; --i)
        list[i] = list[i - 1];
    list[index] = item;
}

}  // namespace

// The merge of a save, run by the data store under the entry's write lock.
struct CSharedBankMerge {
    CSharedBankStore* store = nullptr;
    bool damaged = false;  // the entry lost banks to damage, not to a user
    CByteBuffer written;   // the payload made, for the store to adopt
    // The deletions a whole entry carries; a save adds those made here.
    CDeletedBanks deleted;
    // Each bank of theirs: the index of the bank held here that was read as
    // it, -1 when none.
    CArray<int32_t, 8> heldOf;
    // Each bank of the store's record of the entry: its bank in theirs, -1
    // when gone (or given by a damaged read otherwise than held: the read's
    // version is then a bank of its own beside the one held).
    CArray<int32_t, 8> theirsOf;
    // Each bank of the record: the bank of theirs it stays before, kept
    // and marked lost, as the entry lost it to damage; -1 when not kept.
    CArray<int32_t, 8> lostBefore;
    // The banks of the record deleted here.
    CArray<int32_t, 8> deletedHere;
    // Each bank of theirs: 1 when it is not taken (a copy of a bank held,
    // or one with settings missing, that only a damaged read gives).
    CArray<uint8_t, 8> dropped;
    // Each bank of theirs: 1 when it is a damaged read's version kept
    // beside the bank held, to go under the marked name.
    CArray<uint8_t, 8> marked;
    // Each bank written: its identity, for the store to keep.
    CArray<uint64_t, 8> writtenIds;

    static CErrorList* run(const CByteBuffer& current, const CEntryDamage& damage, CByteBuffer& result, void* context)
    {
        return static_cast<CSharedBankMerge*>(context)->merge(current, damage, result);
    }

    CErrorList* merge(const CByteBuffer& current, const CEntryDamage& damage, CByteBuffer& result)
    {
        CPresetBankList theirs;
        bool overLimit = false;
        int32_t end = -1;
        bool whole = readBanksUpTo(current, theirs, overLimit, end) && !damage.damaged;
        if (overLimit) {
            // Kept as it is: merging would drop the banks beyond the limit.
            CPresetFile::clearBanks(theirs);
            return store->noteLimit(overLimitError(true));
        }
        if (current.getSize() == 0 && !damage.damaged)
            whole = true;
        if (!whole) {
            damaged = true;
            noteDamage(damage.damaged ? damage.copy : store->getStore().keepDamagedFile(store->entryName));
        } else {
            deleted.read(current, end);
        }

        CPresetBankList merged;  // not owned: banks of `theirs` and of the store's
        mergeInto(theirs, merged);
        markVersions(theirs, merged);
        CArray<uint64_t, 8> theirIds;
        writtenIds.setCount(0);
        identities(theirs, merged, theirIds, writtenIds);
        bool tooLarge = false;
        CErrorList* err = CPresetFile::bankListRecord(merged, result, &tooLarge);
        if (err && tooLarge) {
            delete err;
            err = store->noteLimit(overLimitError(true));
        }
        merged.setCount(0);
        CPresetFile::clearBanks(theirs);
        if (err)
            return ZEM_ERROR(err);
        // A holder that keeps one of these as the damage's loss takes it as
        // deleted here.
        for (int32_t i : deletedHere)
            deleted.add(CDeletedBanks::digestOf(*store->baseBanks[i]));
        deleted.appendTo(result, kMaxChunkPayload);
        written.allocate(result.getSize());
        if (result.getSize() > 0)
            memcpy(written.getData(), result.getData(), size_t(result.getSize()));
        return nullptr;
    }

    // Of the banks only a damaged read gives (a bank's version beside the
    // one held, a bank it adds), one that is a bank held here or in the
    // entry, the mark aside, or a bank held with settings missing, is not
    // taken: the same damage met again adds nothing more, and no bank goes
    // beside another that the user cannot tell from it; nor is a version of
    // a kept version, or of a bank that has one. A bank added elsewhere
    // equal to one here, name and all, is taken, as a whole read takes it.
    // A version that is kept goes under the marked name. `twinOf` loses the
    // versions dropped.
    void dropCopies(const CPresetBankList& theirs, CArray<int32_t, 8>& twinOf, const CArray<int32_t, 8>& mineOf)
    {
        const CPresetBankList& mine = store->banks;
        const int32_t nTheirs = theirs.getCount();
        dropped.resize(nTheirs);
        marked.resize(nTheirs);
        for (int32_t k = 0; k < nTheirs; ++k)
            dropped[k] = marked[k] = 0;
        if (!damaged)
            return;
        // A version whose name the damage emptied goes by the name held.
        for (int32_t i = 0; i < twinOf.getCount(); ++i)
            if (twinOf[i] >= 0 && theirs[twinOf[i]]->name.isEmpty())
                theirs[twinOf[i]]->name = mine[mineOf[i]]->name;
        // 1: no bank of the record is read as it; 2: a version beside a bank
        // held.
        CArray<uint8_t, 8> readOnly;
        readOnly.resize(nTheirs);
        for (int32_t k = 0; k < nTheirs; ++k)
            readOnly[k] = 1;
        for (int32_t k : theirsOf)
            if (k >= 0)
                readOnly[k] = 0;
        for (int32_t k : twinOf)
            if (k >= 0)
                readOnly[k] = 2;
        auto covers = [&](const CAudioPresetBank& held, int32_t k) {
            const CAudioPresetBank& read = *theirs[k];
            return (sameBankButMark(held, read) && (readOnly[k] == 2 || !sameBank(held, read))) ||
                   lacksSettingsOf(read, held);
        };
        for (int32_t k = 0; k < nTheirs; ++k) {
            if (!readOnly[k])
                continue;
            bool copy = false;
            for (int32_t m = 0; m < mine.getCount() && !copy; ++m)
                copy = covers(*mine[m], k);
            for (int32_t j = 0; j < nTheirs && !copy; ++j)
                copy = j != k && !dropped[j] && covers(*theirs[j], k);
            dropped[k] = copy ? 1 : 0;
        }
        // A holder keeps one version of a bank at most: none of a kept
        // version, none of a bank that has one here or among the banks the
        // read adds. Damage met again may reach a bank and its kept version
        // alike (the compressor stores one as a copy of the other), giving
        // new versions of both at every read.
        auto hasVersion = [&](const CString& name) {
            for (const CAudioPresetBank* bank : mine)
                if (markedNameOf(bank->name, name))
                    return true;
            for (int32_t k = 0; k < nTheirs; ++k)
                if (readOnly[k] == 1 && !dropped[k] && markedNameOf(theirs[k]->name, name))
                    return true;
            return false;
        };
        for (int32_t i = 0; i < twinOf.getCount(); ++i) {
            const int32_t twin = twinOf[i];
            if (twin >= 0 && !dropped[twin] && hasVersion(mine[mineOf[i]]->name))
                dropped[twin] = 1;
            if (twin >= 0 && dropped[twin])
                twinOf[i] = -1;
            else if (twin >= 0)
                marked[twin] = 1;
        }
    }

    // The identity of each bank of `theirs` (`theirIds`: that of the bank
    // held that was read as it, else a new one) and of `merged` (a bank
    // held keeps its own), so that what was changed here stays a change of
    // that bank.
    void identities(const CPresetBankList& theirs, const CPresetBankList& merged, CArray<uint64_t, 8>& theirIds,
                    CArray<uint64_t, 8>& mergedIds)
    {
        for (int32_t k = 0; k < theirs.getCount(); ++k)
            theirIds.append(heldOf[k] >= 0 ? store->bankIds[heldOf[k]] : ++store->lastId);
        for (CAudioPresetBank* bank : merged) {
            const int32_t m = indexOf(store->banks, bank);
            mergedIds.append(m >= 0 ? store->bankIds[m] : theirIds[indexOf(theirs, bank)]);
        }
    }

    // Gives the versions kept their marked name, one no other bank of
    // `merged` has: " (recovered)", else " (recovered 2)" and on.
    void markVersions(const CPresetBankList& theirs, const CPresetBankList& merged)
    {
        for (int32_t k = 0; k < theirs.getCount(); ++k) {
            if (!marked[k])
                continue;
            const CString name = theirs[k]->name;
            CString marks = name.concat(kRecoveredMark);
            for (int32_t n = 2; taken(merged, theirs[k], marks); ++n) {
                marks = name.concat(" (recovered ");
                marks.append(CString::fromInt(n));
                marks.appendChar(')');
            }
            theirs[k]->name = marks;
        }
    }

    static bool taken(const CPresetBankList& merged, const CAudioPresetBank* bank, const CString& name)
    {
        for (const CAudioPresetBank* other : merged)
            if (other != bank && other->name == name)
                return true;
        return false;
    }

    void mergeInto(const CPresetBankList& theirs, CPresetBankList& merged)
    {
        const CPresetBankList& base = store->baseBanks;
        const CPresetBankList& mine = store->banks;
        const int32_t nBase = base.getCount(), nTheirs = theirs.getCount(), nMine = mine.getCount();
        CArray<int32_t, 8> baseOf;       // my bank -> the base bank it was read as, -1 when added here
        CArray<uint8_t, 8> changedHere;  // base bank -> renamed, edited or deleted here
        baseOf.resize(nMine);
        changedHere.resize(nBase);
        for (int32_t i = 0; i < nBase; ++i)
            changedHere[i] = 1;
        for (int32_t m = 0; m < nMine; ++m) {
            baseOf[m] = -1;
            for (int32_t i = 0; i < nBase && baseOf[m] < 0; ++i)
                if (store->baseIds[i] == store->bankIds[m])
                    baseOf[m] = i;
            if (baseOf[m] >= 0)
                changedHere[baseOf[m]] = sameBank(*mine[m], *base[baseOf[m]]) ? 0 : 1;
        }
        pairBanks(base, theirs, changedHere, theirsOf);
        CArray<int32_t, 8> mineOf;  // base bank -> my bank read as it, -1 when deleted here
        mineOf.setCount(nBase);
        for (int32_t i = 0; i < nBase; ++i)
            mineOf[i] = -1;
        for (int32_t m = 0; m < nMine; ++m)
            if (baseOf[m] >= 0)
                mineOf[baseOf[m]] = m;
        // A damaged read that gives a bank otherwise than it is held here
        // may give damage or another holder's change: neither is told from
        // the other, so the bank held stays as it is and the read's version
        // goes beside it, a bank of its own.
        CArray<int32_t, 8> twinOf;  // base bank -> that version in theirs, -1 when none
        twinOf.setCount(nBase);
        for (int32_t i = 0; i < nBase; ++i) {
            twinOf[i] = -1;
            const int32_t k = theirsOf[i], m = mineOf[i];
            if (damaged && k >= 0 && m >= 0 && !sameBank(*theirs[k], *base[i]) && !sameBank(*theirs[k], *mine[m])) {
                twinOf[i] = k;
                theirsOf[i] = -1;
            }
        }
        dropCopies(theirs, twinOf, mineOf);
        // What a damaged read did not give stays in the record as lost; a
        // bank lost so stays lost through whole reads too, until the entry
        // holds it again or says that a holder that had it deleted it (no
        // other fact tells a bank deleted elsewhere from one the damage cut
        // off and a holder without it wrote the entry whole since).
        lostBefore.setCount(nBase);
        int32_t next = nTheirs;  // the bank of theirs the next kept one stays before
        for (int32_t i = nBase - 1; i >= 0; --i) {
            const bool kept = theirsOf[i] < 0 &&
                              (damaged || (store->baseLost[i] && !deleted.holds(*base[i])));
            lostBefore[i] = kept ? (twinOf[i] >= 0 ? twinOf[i] : next) : -1;
            if (theirsOf[i] >= 0 || twinOf[i] >= 0)
                next = theirsOf[i] >= 0 ? theirsOf[i] : twinOf[i];
        }
        heldOf.resize(nTheirs);
        for (int32_t k = 0; k < nTheirs; ++k)
            heldOf[k] = -1;
        for (int32_t m = 0; m < nMine; ++m)
            if (baseOf[m] >= 0 && theirsOf[baseOf[m]] >= 0)
                heldOf[theirsOf[baseOf[m]]] = m;

        for (int32_t k = 0; k < nTheirs; ++k)
            if (!dropped[k])
                merged.append(theirs[k]);
        // What was done here to the banks it had read.
        deletedHere.setCount(0);
        for (int32_t i = 0; i < nBase; ++i) {
            const int32_t m = mineOf[i];
            const int32_t at = theirsOf[i] < 0 ? -1 : indexOf(merged, theirs[theirsOf[i]]);
            if (m < 0) {
                deletedHere.append(i);
                if (at >= 0)
                    merged.removeAt(at);
            } else if (changedHere[i] && at >= 0) {
                merged[at] = mine[m];  // renamed or edited here
            }
        }
        // Banks added here go after the bank they follow here.
        int32_t anchor = -1;
        for (int32_t m = 0; m < nMine; ++m) {
            const int32_t i = baseOf[m];
            if (i >= 0) {
                if (twinOf[i] >= 0) {
                    // Held, just before the read's version.
                    const int32_t at = indexOf(merged, theirs[twinOf[i]]);
                    insertAt(merged, at, mine[m]);
                    anchor = at + 1;
                    continue;
                }
                int32_t at = indexOf(merged, mine[m]);
                if (at < 0 && theirsOf[i] >= 0)
                    at = indexOf(merged, theirs[theirsOf[i]]);
                if (at >= 0) {
                    anchor = at;
                    continue;
                }
                // Gone there and untouched here: deleted elsewhere, unless
                // the record keeps it as the damage's loss.
                if (!changedHere[i] && lostBefore[i] < 0)
                    continue;
            }
            insertAt(merged, ++anchor, mine[m]);
        }
    }
};

CSharedBankStore::~CSharedBankStore()
{
    CPresetFile::clearBanks(banks);
    CPresetFile::clearBanks(baseBanks);
}

void CSharedBankStore::setEntry(const CString& name, bool global)
{
    entryName = name;
    isGlobal = global;
}

CApplicationData& CSharedBankStore::getStore() const
{
    if (isGlobal)
        return CGlobalData::instance;
    return CLocalData::instance;
}

CErrorList* CSharedBankStore::noteLimit(CErrorList* err)
{
    limitNotice = err->getLine(0);
    return err;
}

CString CSharedBankStore::takeLimitNotice()
{
    CString notice = limitNotice;
    limitNotice = CString();
    return notice;
}

CString CSharedBankStore::takeDamageNotice()
{
    CString notice = pendingNotice;
    pendingNotice = CString();
    return notice;
}

void CSharedBankStore::keepAsBase(const CPresetBankList& read, const CArray<uint64_t, 8>& ids,
                                  const CArray<int32_t, 8>* readOf, const CArray<int32_t, 8>* lostBefore,
                                  const CArray<uint8_t, 8>* dropped)
{
    const int32_t nBase = baseBanks.getCount(), nRead = read.getCount();
    CArray<int32_t, 8> baseOfRead;  // each bank read: the base bank it is, -1 when none
    baseOfRead.setCount(nRead);
    for (int32_t k = 0; k < nRead; ++k)
        baseOfRead[k] = -1;
    for (int32_t i = 0; readOf && i < nBase; ++i)
        if ((*readOf)[i] >= 0)
            baseOfRead[(*readOf)[i]] = i;
    // The base banks kept, in their order, by the bank read they stay
    // before (nRead: after the last).
    CArray<int32_t, 8> keptFrom, keptOrder;  // keptFrom[k + 1]: where those before bank k start
    keptFrom.setCount(nRead + 3);
    for (int32_t k = 0; k < nRead + 3; ++k)
        keptFrom[k] = 0;
    for (int32_t i = 0; lostBefore && i < nBase; ++i)
        if ((*lostBefore)[i] >= 0)
            ++keptFrom[(*lostBefore)[i] + 2];
    for (int32_t k = 2; k < nRead + 3; ++k)
        keptFrom[k] += keptFrom[k - 1];
    keptOrder.setCount(keptFrom[nRead + 2]);
    for (int32_t i = 0; lostBefore && i < nBase; ++i)
        if ((*lostBefore)[i] >= 0)
            keptOrder[keptFrom[(*lostBefore)[i] + 1]++] = i;

    CPresetBankList kept;
    CArray<uint64_t, 8> keptIds;
    CArray<uint8_t, 8> keptLost;
    int32_t nextKept = 0;
    auto keepLost = [&](int32_t before) {
        for (; nextKept < keptOrder.getCount() && (*lostBefore)[keptOrder[nextKept]] == before; ++nextKept) {
            const int32_t i = keptOrder[nextKept];
            kept.append(baseBanks[i]);
            baseBanks[i] = nullptr;
            keptIds.append(baseIds[i]);
            keptLost.append(1);
        }
    };
    for (int32_t k = 0; k < nRead; ++k) {
        keepLost(k);
        if (dropped && (*dropped)[k])
            continue;
        const int32_t i = baseOfRead[k];
        // A bank the damaged read gives otherwise than it was is not taken
        // (the bank held stays): the record keeps it as it was.
        CAudioPresetBank* copy = new CAudioPresetBank();
        copy->copyFrom(i >= 0 && !sameBank(*read[k], *baseBanks[i]) ? *baseBanks[i] : *read[k]);
        kept.append(copy);
        keptIds.append(ids[k]);
        keptLost.append(0);
    }
    keepLost(nRead);

    CPresetFile::clearBanks(baseBanks);
    baseIds.setCount(0);
    baseLost.setCount(0);
    for (int32_t i = 0; i < kept.getCount(); ++i) {
        baseBanks.append(kept[i]);
        baseIds.append(keptIds[i]);
        baseLost.append(keptLost[i]);
    }
}

void CSharedBankStore::place(int32_t index, CAudioPresetBank* bank)
{
    insertAt(banks, index, bank);
    insertAt(bankIds, index, ++lastId);
}

void CSharedBankStore::adopt(CPresetBankList& read, const CArray<uint64_t, 8>& ids)
{
    CPresetFile::clearBanks(banks);
    bankIds.setCount(0);
    for (int32_t i = 0; i < read.getCount(); ++i) {
        banks.append(read[i]);
        bankIds.append(i < ids.getCount() ? ids[i] : ++lastId);
    }
    read.setCount(0);
    keepAsBase(banks, bankIds);
}

void CSharedBankStore::mergeRead(CPresetBankList& read, bool damaged, const CByteBuffer& payload, int32_t banksEnd)
{
    CSharedBankMerge merge;
    merge.store = this;
    merge.damaged = damaged;
    if (!damaged)
        merge.deleted.read(payload, banksEnd);
    CPresetBankList merged;  // not owned: banks of `read` and of `banks`
    merge.mergeInto(read, merged);

    CArray<uint64_t, 8> readIds, mergedIds;
    merge.identities(read, merged, readIds, mergedIds);
    // The banks of the last record the entry lost to damage stay in it, so
    // that they are never taken for banks added here when the entry holds
    // them again.
    keepAsBase(read, readIds, damaged ? &merge.theirsOf : nullptr, &merge.lostBefore, &merge.dropped);
    // The record keeps the name the entry holds; the bank here is marked.
    merge.markVersions(read, merged);

    for (CAudioPresetBank* bank : banks)
        if (indexOf(merged, bank) < 0)
            delete bank;
    for (CAudioPresetBank* bank : read)
        if (indexOf(merged, bank) < 0)
            delete bank;
    read.setCount(0);
    banks.setCount(0);
    bankIds.setCount(0);
    for (int32_t i = 0; i < merged.getCount(); ++i) {
        banks.append(merged[i]);
        bankIds.append(mergedIds[i]);
    }
}

CErrorList* CSharedBankStore::load(bool fresh, bool& changed)
{
    changed = false;
    if (entryName.isEmpty())
        return nullptr;
    CByteBuffer payload;
    CEntryDamage damage;
    getStore().read(entryName, payload, kChunkIdList, fresh, &damage);
    if (payload.getSize() == 0 && !damage.damaged)
        return nullptr;

    CPresetBankList read;
    bool overLimit = false;
    int32_t end = -1;
    const bool whole = readBanksUpTo(payload, read, overLimit, end);
    if (!damage.damaged && !whole) {
        if (overLimit) {
            // The banks held stay, and the entry stays as it is (saves
            // refuse to write over it).
            CPresetFile::clearBanks(read);
            return ZEM_ERROR(noteLimit(overLimitError(false)), entryName);
        }
        damage.damaged = true;
        damage.copy = getStore().keepDamagedFile(entryName);
    }
    // What was changed here and not saved stays, as a save keeps it; a
    // damaged entry's lost banks stay too.
    mergeRead(read, damage.damaged, payload, end);
    changed = true;
    if (!damage.damaged)
        return nullptr;
    noteDamage(damage.copy);
    return ZEM_ERROR(nullptr, emptyString,
                     "@zemstr_CSharedBankStore_load_Damaged The shared banks entry '%1' is damaged; its readable banks "
                     "are kept, and a copy of the file is in '%2'.",
                     entryName, damage.copy);
}

CErrorList* CSharedBankStore::save(const void* sender)
{
    if (entryName.isEmpty())
        return nullptr;
    CSharedBankMerge merge;
    merge.store = this;
    if (CErrorList* err = getStore().update(entryName, kChunkIdList, &CSharedBankMerge::run, &merge, sender))
        return ZEM_ERROR(err, entryName);
    CPresetBankList read;
    if (CErrorList* err = CPresetFile::parseBankList(merge.written, read))
        return ZEM_ERROR(err, entryName);
    adopt(read, merge.writtenIds);
    return nullptr;
}

CAudioPresetBank* CSharedBankStore::insertBank(int32_t index, const CString& name)
{
    if (index < 0)
        index = 0;
    if (index > banks.getCount())
        index = banks.getCount();
    CAudioPresetBank* bank = new CAudioPresetBank();
    bank->name = name;
    place(index, bank);
    return bank;
}

int32_t CSharedBankStore::findBank(uint64_t id) const
{
    for (int32_t i = 0; i < bankIds.getCount(); ++i)
        if (bankIds[i] == id)
            return i;
    return -1;
}

void CSharedBankStore::deleteBank(int32_t index)
{
    if (index < 0 || index >= banks.getCount())
        return;
    delete banks[index];
    banks.removeAt(index);
    bankIds.removeAt(index);
}

}  // namespace zem
