#pragma once
// The multiband container of a definition with "is-multiband": splits each
// input port into bands with crossover processes ("multiband-lp",
// "multiband-hp", optional "multiband-pre"), runs one instance of its own
// definition per band (element index = band) and sums the bands at its
// output. The band count follows "multiband-count-param" and the ascending
// crossover frequencies of "multiband-freq-param" below half the rate.
//
// Threads: the thread that drives the graph; prepare creates, links and
// deletes sub-processes when the bands change (never in a steady cycle).

#include "Audio/Graph/CAudioProcessBase.h"
#include "Audio/Graph/CAudioProcessState.h"
#include "Core/CString.h"

namespace zem {

struct CAudioProcessMBBand {
    static void* operator new(size_t size);
    static void operator delete(void* p);
    ~CAudioProcessMBBand();

    int32_t index = 0;
    CArray<uint8_t, 32> ports;
    CArray<CAudioProcessBase*, 8> pre;  // by port, owned, null where absent
    CArray<CAudioProcessBase*, 8> lp;
    CArray<CAudioProcessBase*, 8> hp;
    CAudioProcessBase* band = nullptr;  // owned
    bool broken = false;                // a sub-process failed to initialise
};

class CAudioProcessMB : public CAudioProcessBase {
public:
    CAudioProcessMB() { isLeaf = 0; }
    ~CAudioProcessMB() override;

    [[nodiscard]] CErrorList* init() override;
    void flush() override;
    void prepare() override;
    void process() override;
    void unlink() override;

    // The band count for a count value and the crossover frequencies.
    static int32_t bandCount(double count, const double* freqs, int32_t n, double rate);

    int getBandCount() const { return bands.getCount(); }
    const CAudioProcessMBBand* getBand(int i) const { return bands[i]; }
    const CArray<CAudioProcessBase*, 8>& getRunList() const { return runList; }
    // The copies of the two parameters (tests fill them directly).
    CAudioProcessStateSlot& getFreqSlot() { return freq; }
    CAudioProcessStateSlot& getCountSlot() { return count; }
    bool paramsChanged = false;

private:
    void syncPorts(CAudioProcessMBBand* band, const CArray<uint8_t, 32>& presence, bool last);
    void addPort(CAudioProcessMBBand* band, int p, bool last);
    void removePort(CAudioProcessMBBand* band, int p, bool last);
    // Links `source` (the band's input of port p) to a destination port, or
    // undoes it.
    void feed(CAudioProcessMBBand* band, int p, CAudioProcessBase* to, int32_t toPort, bool add);
    CAudioProcessBase* makeSub(CAudioProcessDefBase* subDef, const CString* name, int32_t k, CAudioProcessMBBand* band);
    void setBandCount(int32_t b);
    void takeDown(int i, bool last);
    bool addBand(bool last);
    void rebuildRunList();

    CString lpName, hpName, preName, bandName;
    CAudioProcessStateSlot freq;
    CAudioProcessStateSlot count;
    CArray<CAudioProcessBase*, 8> runList;
    CArray<uint8_t, 32> presence;
    CArray<CAudioProcessMBBand*, 8> bands;
    CAudioProcessDefBase* preDef = nullptr;
    CAudioProcessDefBase* lpDef = nullptr;
    CAudioProcessDefBase* hpDef = nullptr;
};

}  // namespace zem
