/*
 * Runs one definition as several frequency bands, each with its own instance of the processing
 * module and, per input port, optional pre, low-pass and high-pass processes. prepare applies
 * parameter changes, works out the band count, brings the ports of the existing bands up to date,
 * adds or removes bands and rebuilds the run list. With a high-pass definition the bands form a
 * chain, each fed by the previous band's high-pass; without one, the bands take the wrapper's
 * input in parallel. process, flush and unlink reach the inner processes through the run list,
 * which holds plain pointers owned by the bands, so it must be rebuilt after each change to them.
 */
#include "Audio/Graph/CAudioProcessMB.h"

#include "Audio/Graph/CAudioProcessContext.h"
#include "Audio/Graph/CAudioProcessDef.h"
#include "Audio/Params/CAudioParamBinding.h"
#include "Audio/Params/CAudioParamChangeQueue.h"
#include "Core/CErrorList.h"
#include "Core/CMath.h"
#include "Core/CMemPool.h"
#include "Core/Log.h"

#include <cmath>
#include <initializer_list>

namespace zem {

namespace {

void deleteAll(CArray<CAudioProcessBase*, 8>& list)
{
    for (int i = list.getCount() - 1; i >= 0; --i)
        delete list[i];
    list.setCount(0);
}

// Sets the list to n entries, deleting those beyond. An empty list stays empty, so a kind of
// process the band does not use gets no slots.
void bring(CArray<CAudioProcessBase*, 8>& list, int n)
{
    if (list.getCount() == 0)
        return;
    for (int i = list.getCount() - 1; i >= n; --i)
        delete list[i];
    list.resize(n);
}

// The reference is good only until the list is next resized.
CAudioProcessBase*& at(CArray<CAudioProcessBase*, 8>& list, int p)
{
    if (list.getCount() <= p)
        list.resize(p + 1);
    return list[p];
}

}  // namespace

void* CAudioProcessMBBand::operator new(size_t size) { return memAlloc(uint32_t(size)); }
void CAudioProcessMBBand::operator delete(void* p) { memFree(p); }

CAudioProcessMBBand::~CAudioProcessMBBand()
{
    delete band;
    deleteAll(hp);
    deleteAll(lp);
    deleteAll(pre);
}

CAudioProcessMB::~CAudioProcessMB()
{
    // Last band first, so a band is gone before the one whose high-pass feeds it.
    for (int i = bands.getCount() - 1; i >= 0; --i)
        delete bands[i];
    count.storage.clear();
    freq.storage.clear();
}

CErrorList* CAudioProcessMB::init()
{
    if (def->multibandFreqParam->isEmpty())
        return ZEM_ERROR(nullptr, emptyString,
                         "@zemstr_CAudioProcessMB_init_NoMBFreqParamDefined No 'multiband-freq-param' attribute defined.");
    if (def->multibandCountParam->isEmpty())
        return ZEM_ERROR(nullptr, emptyString,
                         "@zemstr_CAudioProcessMB_init_NoMBCountParamDefined No 'multiband-count-param' attribute "
                         "defined.");
    const CString& base = fullName ? *fullName : emptyString;
    // The key stays unset when binding yields nothing; prepare tests for that before matching
    // events against it.
    if (CAudioParamBinding* b =
            bindParam(CAudioProcessDefBase::resolveName(*def->multibandFreqParam, base), &freq.storage, false, false))
        freq.key = b->param;
    if (CAudioParamBinding* b =
            bindParam(CAudioProcessDefBase::resolveName(*def->multibandCountParam, base), &count.storage, false, false))
        count.key = b->param;
    runList.setCount(0);
    // The pre and high-pass definitions are optional and become null when the object found is not
    // a process definition. The low-pass is looked up in a way that can fail, and then init fails
    // too.
    preDef = dynamic_cast<CAudioProcessDefBase*>(def->findObject(def->getStringAttr("multiband-pre")));
    if (CErrorList* err = def->findObjectByAttr(lpDef, "multiband-lp", true))
        return ZEM_ERROR(err, base);
    hpDef = dynamic_cast<CAudioProcessDefBase*>(def->findObject(def->getStringAttr("multiband-hp")));
    // These are members because instantiate stores only the address of a name, so the strings must
    // outlive the sub-processes. All bands share the same four names.
    lpName = base + ".lp";
    hpName = base + ".hp";
    preName = base + ".pre";
    bandName = base + ".mod";
    return nullptr;
}

// Counts one band plus one for each usable split frequency, up to the rounded request. The scan
// stops at a frequency that falls below the one before it, reaches half the sample rate or is not
// a number. A request of 3 with 200 and 2000 gives 3 bands; with 200 and 100 it gives 2. The
// result is at least 1 and at most n + 1.
int32_t CAudioProcessMB::bandCount(double c, const double* freqs, int32_t n, double rate)
{
    const double r = roundHalfAway(c);
    // A request that is infinite or not a number counts as one band.
    const double wanted = std::isfinite(r) ? r : 1.0;
    int32_t b = 1;
    double prev = 0.0;
    for (int32_t k = 0; k < n; ++k) {
        if (wanted <= k + 1 || !(freqs[k] < 0.5 * rate) || freqs[k] < prev)
            break;
        prev = freqs[k];
        b = k + 2;
    }
    return b;
}

void CAudioProcessMB::prepare()
{
    bool changed = paramsChanged;
    paramsChanged = false;
    while (CAudioParamChangeEvent* event = events.front()) {
        // Events at or after the horizon stay queued for a later call. Earlier ones are removed
        // even if they concern neither parameter.
        if (!(event->time < eventHorizon))
            break;
        if (event->param == freq.key && freq.key) {
            freq.storage.applyChange(event->change);
            changed = true;
        } else if (event->param == count.key && count.key) {
            count.storage.applyChange(event->change);
            changed = true;
        }
        events.popFront();
    }
    if (!changed && !scheduleRebuilt)
        return;
    // A group without values of its own falls back to the defaults below, for the count and for
    // the frequencies alike.
    const int32_t g = def->isGroup0 ? 0 : groupIndex;
    const CAudioParamStorage& cs = count.storage;
    double c = 1.0;
    if (cs.valid) {
        const int32_t es = cs.layout.esize > 0 ? cs.layout.esize : 1;
        if (g < cs.getGroupCount() && cs.getElementCount(g) > 0)
            c = cs.getGroupValues(g)[0];
        else if (cs.getDefaultElementCount() > 0)
            c = cs.defaults.getValues()[0];
        (void)es;
    }
    const CAudioParamStorage& fs = freq.storage;
    CArray<double, 8> freqs;
    if (fs.valid) {
        const int32_t es = fs.layout.esize > 0 ? fs.layout.esize : 1;
        if (g < fs.getGroupCount() && fs.getElementCount(g) > 0) {
            // Elements may have several components; stepping by es takes the first one of each.
            for (int i = 0; i < fs.getElementCount(g); ++i)
                freqs.append(fs.getGroupValues(g)[i * es]);
        } else {
            for (int i = 0; i < fs.getDefaultElementCount(); ++i)
                freqs.append(fs.defaults.getValues()[i * es]);
        }
    }
    const int32_t b = bandCount(c, freqs.getCount() ? &freqs[0] : nullptr, freqs.getCount(), sampleRate);
    // One flag per port index, with gaps filled by zeros: ports 0 and 2 give 1, 0, 1. addBand
    // reads it too, so it must be ready before setBandCount.
    presence.setCount(0);
    for (int i = 0; i < ports.getCount(); ++i) {
        const int32_t p = ports[i]->index;
        if (p < 0 || p >= kAudioMaxSlots)
            continue;
        while (presence.getCount() <= p)
            presence.append(0);
        presence[p] = 1;
    }
    // Ports that went away are removed from the last band back, so that a
    // band's input still exists while it is undone; new ones are added from
    // the first band on, so that the previous band's high-pass exists.
    CArray<uint8_t, 32> kept;
    for (int i = bands.getCount() - 1; i >= 0; --i) {
        CAudioProcessMBBand* band = bands[i];
        kept.setCount(0);
        // Keeps only ports that are both wired and still wanted, so this pass can remove but never
        // add.
        for (int p = 0; p < band->ports.getCount(); ++p)
            kept.append(p < presence.getCount() && presence[p] && band->ports[p] ? 1 : 0);
        syncPorts(band, kept, i == bands.getCount() - 1);
    }
    for (int i = 0; i < bands.getCount(); ++i)
        syncPorts(bands[i], presence, i == bands.getCount() - 1);
    // The port passes above use the old count to tell which band is last, as that decided its
    // wiring, so the count changes only after them.
    setBandCount(b);
    rebuildRunList();
}

// Compares the wired ports with the wanted ones and calls addPort or removePort only where they
// differ. Calling it again with the same flags changes no wiring.
void CAudioProcessMB::syncPorts(CAudioProcessMBBand* band, const CArray<uint8_t, 32>& wanted, bool last)
{
    const int n = band->ports.getCount() > wanted.getCount() ? band->ports.getCount() : wanted.getCount();
    for (int p = 0; p < n; ++p) {
        const uint8_t want = p < wanted.getCount() ? wanted[p] : 0;
        const uint8_t have = p < band->ports.getCount() ? band->ports[p] : 0;
        if (want == have)
            continue;
        while (band->ports.getCount() <= p)
            band->ports.append(0);
        band->ports[p] = want;
        if (want)
            addPort(band, p, last);
        else
            removePort(band, p, last);
    }
    // Drops trailing unused ports, so 1, 0, 1, 0 becomes three entries, and cuts the process lists
    // to match. removePort has already cleared the slots that go.
    int keep = band->ports.getCount();
    while (keep > 0 && band->ports[keep - 1] == 0)
        --keep;
    band->ports.setCount(keep);
    bring(band->pre, keep);
    bring(band->lp, keep);
    bring(band->hp, keep);
}

CAudioProcessBase* CAudioProcessMB::makeSub(CAudioProcessDefBase* subDef, const CString* name, int32_t k,
                                           CAudioProcessMBBand* band)
{
    CAudioProcessBase* made = nullptr;
    // The band index is passed as the element index. Setting both asElement and asBand makes
    // instantiate return the definition's own process, not another wrapper, and skip remaps and
    // parameter allocation.
    if (CErrorList* err = subDef->instantiate(&made, name, context, time, groupIndex, k, true, isGrouped != 0, true)) {
        // A band missing one of its processes must not run: it is taken
        // down once its wiring is done.
        logError(ZEM_ERROR(err, fullName ? *fullName : emptyString));
        band->broken = true;
    }
    return made;
}

// Connects or disconnects the input of a band's first stage: the wrapper's own input for band 0,
// otherwise the previous band's high-pass for that port. That high-pass must still exist when
// disconnecting, or the call does nothing.
void CAudioProcessMB::feed(CAudioProcessMBBand* band, int p, CAudioProcessBase* to, int32_t toPort, bool add)
{
    if (!to)
        return;
    if (band->index == 0) {
        if (add)
            addPassThrough(p, to, toPort);
        else
            removePassThrough(p, to, toPort);
        return;
    }
    CAudioProcessMBBand* previous = bands[band->index - 1];
    CAudioProcessBase* source = p < previous->hp.getCount() ? previous->hp[p] : nullptr;
    if (!source)
        return;
    if (add)
        source->connect(to, toPort, 0);
    else
        source->disconnect(to, toPort, 0);
}

// Builds the wiring of one port. Without a high-pass definition, a single band takes the input
// directly and several bands each get a low-pass on it; pre is not used. With one, the input goes
// through pre, if defined, into a low-pass for this band's module and a high-pass for the next
// band. The last band has nothing to split, so its module takes pre or the input directly.
void CAudioProcessMB::addPort(CAudioProcessMBBand* band, int p, bool last)
{
    const int32_t k = band->index;
    CAudioProcessBase* mod = band->band;
    if (!hpDef) {
        if (k == 0 && last) {
            if (mod)
                addPassThrough(p, mod, p);
            return;
        }
        CAudioProcessBase* lp = at(band->lp, p) = makeSub(lpDef, &lpName, k, band);
        if (lp) {
            addPassThrough(p, lp, 0);
            if (mod)
                lp->connect(mod, p, 0);
        }
        return;
    }
    CAudioProcessBase* pre = nullptr;
    if (preDef) {
        pre = at(band->pre, p) = makeSub(preDef, &preName, k, band);
        feed(band, p, pre, 0, true);
    }
    if (last) {
        if (pre) {
            if (mod)
                pre->connect(mod, p, 0);
        } else if (!preDef) {
            // Reached only when no pre is defined. If one is defined but could not be made, the
            // port stays unconnected and the band is marked broken.
            feed(band, p, mod, p, true);
        }
        return;
    }
    CAudioProcessBase* lp = at(band->lp, p) = makeSub(lpDef, &lpName, k, band);
    CAudioProcessBase* hp = at(band->hp, p) = makeSub(hpDef, &hpName, k, band);
    for (CAudioProcessBase* to : {lp, hp}) {
        if (!to)
            continue;
        if (preDef) {
            if (pre)
                pre->connect(to, 0, 0);
        } else {
            feed(band, p, to, 0, true);
        }
    }
    if (lp && mod)
        lp->connect(mod, p, 0);
}

// Cuts the links from outside the band that feed its first stage, then unlinks and deletes the
// port's sub-processes. The module itself stays, as it serves the other ports too.
void CAudioProcessMB::removePort(CAudioProcessMBBand* band, int p, bool last)
{
    const int32_t k = band->index;
    CAudioProcessBase* mod = band->band;
    CAudioProcessBase* pre = p < band->pre.getCount() ? band->pre[p] : nullptr;
    CAudioProcessBase* lp = p < band->lp.getCount() ? band->lp[p] : nullptr;
    CAudioProcessBase* hp = p < band->hp.getCount() ? band->hp[p] : nullptr;
    if (!hpDef) {
        // The low-pass is tested as well as the position, because a band wired as a middle one can
        // end up last: if three bands are wanted and the second fails, band 0 remains alone but
        // has a low-pass.
        if (k == 0 && last && !lp)
            removePassThrough(p, mod, p);
        else if (lp)
            removePassThrough(p, lp, 0);
    } else if (preDef) {
        feed(band, p, pre, 0, false);
    } else if (last && !lp) {
        feed(band, p, mod, p, false);
    } else {
        feed(band, p, lp, 0, false);
        feed(band, p, hp, 0, false);
    }
    for (CAudioProcessBase* sub : {pre, hp, lp}) {
        if (sub)
            sub->unlink();
        delete sub;
    }
    // Cleared slots keep the list trimming, the band's destructor and the run list from touching a
    // deleted process.
    if (p < band->pre.getCount())
        band->pre[p] = nullptr;
    if (p < band->lp.getCount())
        band->lp[p] = nullptr;
    if (p < band->hp.getCount())
        band->hp[p] = nullptr;
}

// Detaches a band without deleting it; callers do that afterwards. last must describe how the band
// was wired, not its future place.
void CAudioProcessMB::takeDown(int i, bool last)
{
    CAudioProcessMBBand* band = bands[i];
    const CArray<uint8_t, 32> none{};
    syncPorts(band, none, last);
    if (band->band) {
        removeOutputSource(band->band);
        band->band->unlink();
    }
}

bool CAudioProcessMB::addBand(bool last)
{
    auto* band = new CAudioProcessMBBand;
    band->index = bands.getCount();
    // Appended before wiring because takeDown finds the band by its index in the list.
    bands.append(band);
    band->band = makeSub(def, &bandName, band->index, band);
    syncPorts(band, presence, last);
    if (band->band)
        addOutputSource(band->band);
    if (!band->broken)
        return true;
    takeDown(band->index, last);
    bands.setCount(bands.getCount() - 1);
    delete band;
    return false;
}

void CAudioProcessMB::setBandCount(int32_t b)
{
    const int32_t n = bands.getCount();
    if (b == n)
        return;
    if (b < n) {
        // With a high-pass, the band that becomes last was built with a split it no longer needs,
        // so it is removed as well and rebuilt: going from 4 to 2 removes bands 3, 2 and 1 and
        // adds a new band 1. Parallel bands keep their wiring, so 4 to 2 just removes 3 and 2,
        // unless one band remains, which needs no low-pass.
        const int32_t first = hpDef || b < 2 ? b - 1 : b;
        for (int i = n - 1; i >= first; --i)
            takeDown(i, i == n - 1);
        for (int i = n - 1; i >= first; --i) {
            delete bands[i];
            bands.setCount(i);
        }
        if (hpDef || b == 1)
            addBand(true);
        return;
    }
    // The reverse case: the current last band has no split for a follower, or a lone band has no
    // low-pass, so it is taken down and the loop builds it again as a middle band.
    if (n == 1 || (hpDef && n > 0)) {
        takeDown(n - 1, true);
        delete bands[n - 1];
        bands.setCount(n - 1);
    }
    while (bands.getCount() < b)
        if (!addBand(bands.getCount() == b - 1))
            break;  // logged; fewer bands until the next change
}

// The order is the order of the signal: pre before the filters it feeds, the filters before the
// module, and a band's high-pass before the next band that reads it.
void CAudioProcessMB::rebuildRunList()
{
    runList.setCount(0);
    for (CAudioProcessMBBand* band : bands) {
        for (auto* list : {&band->pre, &band->lp, &band->hp})
            for (int p = 0; p < list->getCount(); ++p)
                if ((*list)[p])
                    runList.append((*list)[p]);
        if (band->band)
            runList.append(band->band);
    }
}

void CAudioProcessMB::process()
{
    while (startCycle()) {
        advanceClock();
        // The cycle is closed before the sub-processes run, and the result is kept so that they
        // still run once in the final, empty cycle.
        const bool empty = endCycle();
        for (CAudioProcessBase* sub : runList)
            sub->process();
        if (empty)
            return;
    }
}

void CAudioProcessMB::flush()
{
    CAudioProcessBase::flush();
    for (CAudioProcessBase* sub : runList)
        sub->flush();
}

void CAudioProcessMB::unlink()
{
    for (CAudioProcessBase* sub : runList)
        sub->unlink();
    CAudioProcessBase::unlink();
}

}  // namespace zem
