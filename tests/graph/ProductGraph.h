#pragma once
// The product's shared tree built with the classes of the audio libraries,
// and a driver that runs an instance's two top processes the way the host
// wrapper does: the input feed, the one-frame priming pass, slices of at
// most 512 frames, the output process's cycles and the time step.

#include "Audio/Graph/CAudioEnv.h"
#include "Audio/Graph/CAudioProcessBase.h"
#include "Audio/Graph/CAudioProcessContext.h"
#include "Core/CObject.h"

#include <string>
#include <vector>

namespace graphtest {

// The shared root, built once per test program from "SharedData.xml".
zem::CObject* productSharedRoot();
const std::vector<std::string>& productBuildLog();

class SliceDriver {
public:
    static constexpr int kSliceFrames = 512;

    // Builds "plugin.modMain" and "plugin.modOutput" and links them; the
    // error text of the instantiations ("" on success).
    explicit SliceDriver(int channels);
    ~SliceDriver();
    SliceDriver(const SliceDriver&) = delete;
    SliceDriver& operator=(const SliceDriver&) = delete;

    const std::string& getError() const { return error; }
    // Sets the rate and runs the preparation (the one-frame pass) when the
    // environment is not prepared.
    void resume(double rate);
    // Clears the prepared flag and flushes both top processes.
    void suspend();
    // One host block: in[c] and out[c] hold `frames` samples per channel.
    void process(const std::vector<const double*>& in, const std::vector<double*>& out, int frames);

    zem::CAudioEnv* env = nullptr;
    zem::CDCDAWEngine* engine = nullptr;
    zem::CAudioProcessContext context;
    zem::CAudioProcessBase* main = nullptr;
    zem::CAudioProcessBase* output = nullptr;
    int channels;

private:
    void prepare();
    void runSlice(const std::vector<const double*>& in, const std::vector<double*>& out, int offset, int frames,
                  bool discard);

    zem::CString mainName{"plugin.modMain"};
    zem::CString outputName{"plugin.modOutput"};
    zem::CAudioFeedView* input = nullptr;
    double preparedRate = 0.0;
    std::string error;
};

// Everything but the process graph: the engine's buffer slots in use.
int slotsInUse(const zem::CDCDAWEngine* engine);

}  // namespace graphtest
