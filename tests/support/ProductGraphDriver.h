#pragma once
// The product's audio definitions with the classes of the audio libraries,
// and a driver that runs an instance's two top processes the way the host
// wrapper does: the input feed, the one-frame priming pass, slices of at
// most 512 frames, the output process's cycles and the time step. Shared by
// the graph tests and the graph benchmark; no test framework needed.

#include "Audio/Converters/CAudioParamConverterEnum.h"
#include "Audio/Converters/CAudioParamConverterFreq.h"
#include "Audio/Converters/CAudioParamConverterGain.h"
#include "Audio/Converters/CAudioParamConverterPercent.h"
#include "Audio/Converters/CAudioParamConverterRatio.h"
#include "Audio/Converters/CAudioParamConverterReal.h"
#include "Audio/Converters/CAudioParamConverterText.h"
#include "Audio/Converters/CAudioParamConverterTime.h"
#include "Audio/Filters/CAudioFilterGenArray.h"
#include "Audio/Filters/CAudioFilterHBFGen.h"
#include "Audio/Graph/CAudioProcessDef.h"
#include "Audio/Graph/CAudioProcessLinkDef.h"
#include "Audio/Kernels/CDCDAWContextObject.h"
#include "Audio/Kernels/CDCDAWEngine.h"
#include "Audio/Modules/CModBypass.h"
#include "Audio/Modules/CModDecimator.h"
#include "Audio/Modules/CModDelay.h"
#include "Audio/Modules/CModFilter.h"
#include "Audio/Modules/CModInterpolator.h"
#include "Audio/Modules/CModNode.h"
#include "Audio/Modules/CModOutput.h"
#include "Audio/ParamFilters/CAudioParamFilterDef.h"
#include "Audio/Params/CAudioCCTable.h"
#include "Audio/Params/CAudioExtParam.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamDef.h"
#include "Audio/Graph/GraphClassRows.h"
#include "Audio/Kernels/KernelsClassRows.h"
#include "Audio/Modules/ModulesClassRows.h"
#include "Audio/Params/ParamsClassRows.h"
#include "Core/CApplication.h"
#include "Core/CClassInfo.h"
#include "Core/CResource.h"
#include "Core/CString.h"
#include "Audio/Graph/CAudioEnv.h"
#include "Audio/Graph/CAudioProcessBase.h"
#include "Audio/Graph/CAudioProcessContext.h"

#include "ChainText.h"

#include <cstring>
#include <string>
#include <vector>

namespace zemtest {

using namespace zem;

// Enters the rows of the audio libraries' class tables but the parameter
// registry's, which stays a plain object (the graph runs without presets);
// the error text ("" on success).
inline std::string registerAudioRows()
{
    std::string err;
    for (const zem::CClassTableRow* rows :
         {zem::paramsClassRows(), zem::kernelsClassRows(), zem::graphClassRows(), zem::modulesClassRows()})
        for (const zem::CClassTableRow* row = rows; row->factory; ++row) {
            if (std::strcmp(row->tag, "audio:param-registry") == 0)
                continue;
            const zem::CClassTableRow one[] = {*row, {"", nullptr, nullptr}};
            err += takeChain(zem::registerClassTable(one));
        }
    return err;
}

// Registers the table and builds the shared root from the embedded
// "SharedData.xml"; the error text ("" on success).
inline std::string buildProductSharedRoot()
{
    zem::initDefaultClassInfo();
    std::string err = registerAudioRows();
    zem::initResourceMap();
    err += takeChain(zem::CApplication::initSharedObject("SharedData.xml"));
    return err;
}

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

    // Sets one element of group 0 of a parameter of the instance, as an edit
    // does; it reaches the graph at the next host block.
    void setParam(const char* name, int32_t element, double value);

    zem::CObject* root = nullptr;    // the instance's own root, holding "plugin"
    zem::CObject* plugin = nullptr;
    zem::CAudioParamCollector* collector = nullptr;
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

inline SliceDriver::SliceDriver(int channelCount) : channels(channelCount)
{
    CObject* shared = CObject::getSharedRoot();
    root = new CObject();
    root->initAsRoot();
    error = takeChain(root->init());
    error += takeChain(root->initAttributes());
    error += takeChain(root->initChilds());
    error += takeChain(root->createChild(plugin, "plugin", "plugin", true, nullptr, nullptr));
    if (!plugin)
        return;
    env = dynamic_cast<CAudioEnv*>(plugin->findObject(".audio-env"));
    collector = dynamic_cast<CAudioParamCollector*>(plugin->findObject(".param-collector"));
    auto* dcdaw = dynamic_cast<CDCDAWContextObject*>(plugin->findObject(".dcdaw-context"));
    engine = dcdaw ? dcdaw->getEngine() : nullptr;
    CAudioProcessDefBase* mainDef = dynamic_cast<CAudioProcessDefBase*>(shared->findObject("audio.modMain"));
    CAudioProcessDefBase* outDef = dynamic_cast<CAudioProcessDefBase*>(shared->findObject("audio.modOutput"));
    if (!env || !collector || !engine || !mainDef || !outDef) {
        error += "instance objects or definitions missing";
        return;
    }
    context.env = env;
    context.engine = engine;
    context.collector = collector;
    context.vizCollector = nullptr;
    error += takeChain(mainDef->instantiate(&main, &mainName, &context, 0.0, 0, 0, false, false, false));
    error += takeChain(outDef->instantiate(&output, &outputName, &context, 0.0, 0, 0, false, false, false));
    if (!main || !output)
        return;
    main->connect(output, 0, 0);
    input = main->addInput(0, 0, main->time);
}

inline SliceDriver::~SliceDriver()
{
    if (main)
        main->unlink();
    delete main;
    delete output;
    root->release();
}

inline void SliceDriver::setParam(const char* name, int32_t element, double value)
{
    CAudioParam* param = collector->getParam(name);
    CAudioParamChange change;
    change.group = 0;
    change.element = element;
    change.count = 1;
    change.setLayout(param->info.layout);
    change.values = &value;
    param->applyChange(change, nullptr, CAudioParamChangeOptions());
}

inline void SliceDriver::resume(double rate)
{
    env->setSampleRate(rate);
    prepare();
}

inline void SliceDriver::suspend()
{
    env->prepared = false;
    main->flush();
    output->flush();
}

inline void SliceDriver::prepare()
{
    if (env->prepared)
        return;
    env->prepared = true;
    collector->commitPendingChanges(env->time);
    const double rate = env->sampleRate;
    if (rate != preparedRate) {
        preparedRate = rate;
        if (!input->setHostChannels(rate, channels))
            error += "input channels refused";
    }
    std::vector<double> zero(size_t(channels), 0.0);
    std::vector<const double*> in;
    std::vector<double*> out;
    for (int c = 0; c < channels; ++c)
        in.push_back(&zero[size_t(c)]);
    runSlice(in, out, 0, 1, true);
    env->time += 1.0 / rate;
}

inline void SliceDriver::runSlice(const std::vector<const double*>& in, const std::vector<double*>& out, int offset,
                           int frames, bool discard)
{
    for (int c = 0; c < channels; ++c) {
        const int32_t id = engine->acquireBuffer(frames * 8);
        std::memcpy(engine->bufferData(id), in[size_t(c)] + offset, size_t(frames) * 8);
        input->lastQueue->push(c, id, frames);
    }
    main->process();
    int done = 0;
    while (output->startCycle()) {
        const int n = output->cycleFrames;
        if (!discard) {
            CAudioProcessPort* port = output->mainPort;
            for (int c = 0; c < channels; ++c) {
                double* target = out[size_t(c)] + offset + done;
                if (c < port->slotCount)
                    std::memcpy(target, engine->bufferData(port->channelInputs[c]->bufferId), size_t(n) * 8);
                else
                    std::memset(target, 0, size_t(n) * 8);
            }
        }
        done += n;
        output->advanceClock();
        if (output->endCycle())
            break;
    }
    engine->runQueuedTasks();
}

inline void SliceDriver::process(const std::vector<const double*>& in, const std::vector<double*>& out, int frames)
{
    collector->commitPendingChanges(env->time);
    for (int offset = 0; offset < frames; offset += kSliceFrames) {
        const int n = frames - offset < kSliceFrames ? frames - offset : kSliceFrames;
        runSlice(in, out, offset, n, false);
        env->time += double(n) / env->sampleRate;
    }
}

// The engine's buffer slots in use.
inline int engineSlotsInUse(const CDCDAWEngine* engine) { return engine->getStats().slotsInUse; }

}  // namespace zemtest
