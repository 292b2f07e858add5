#include "ProductGraph.h"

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
#include "Audio/Modules/CModDelay.h"
#include "Audio/Modules/CModNode.h"
#include "Audio/Modules/CModOutput.h"
#include "Audio/Params/CAudioCCTable.h"
#include "Audio/Params/CAudioParamDef.h"
#include "Core/CApplication.h"
#include "Core/CClassInfo.h"
#include "Core/CResource.h"

#include "ObjectTestSupport.h"

#include <cstring>

using namespace zem;
using namespace zemtest;

namespace {

// The rows of the product's table for the classes these libraries hold.
const CClassTableRow graphClassTable[] = {
    {"audio:audio-env", objectFactory<CAudioEnv>, CObject::initClassInfo},
    {"audio:cctable", objectFactory<CAudioCCTable>, CObject::initClassInfo},
    {"audio:cvt-bw", objectFactory<CAudioParamConverterBW>, CObject::initClassInfo},
    {"audio:cvt-enum", objectFactory<CAudioParamConverterEnum>, CAudioParamConverterEnum::initClassInfo},
    {"audio:cvt-freq", objectFactory<CAudioParamConverterFreq>, CObject::initClassInfo},
    {"audio:cvt-gain", objectFactory<CAudioParamConverterGain>, CObject::initClassInfo},
    {"audio:cvt-percent", objectFactory<CAudioParamConverterPercent>, CObject::initClassInfo},
    {"audio:cvt-ratio", objectFactory<CAudioParamConverterRatio>, CObject::initClassInfo},
    {"audio:cvt-real", objectFactory<CAudioParamConverterReal>, CObject::initClassInfo},
    {"audio:cvt-text", objectFactory<CAudioParamConverterText>, CObject::initClassInfo},
    {"audio:cvt-time", objectFactory<CAudioParamConverterTime>, CObject::initClassInfo},
    {"audio:dcdaw-context", objectFactory<CDCDAWContextObject>, CObject::initClassInfo},
    {"audio:fltgen-array", objectFactory<CAudioFilterGenArray>, CObject::initClassInfo},
    {"audio:fltgen-array-item", objectFactory<CAudioFilterGenArrayItem>, CObject::initClassInfo},
    {"audio:fltgen-hbf", objectFactory<CAudioFilterHBFGen>, CObject::initClassInfo},
    {"audio:modBypass", objectFactory<CModBypassDef>, CObject::initClassInfo},
    {"audio:modDelay", objectFactory<CModDelayDef>, CObject::initClassInfo},
    {"audio:modMute", objectFactory<CModMuteDef>, CObject::initClassInfo},
    {"audio:modNode", objectFactory<CModNodeDef>, CObject::initClassInfo},
    {"audio:modOutput", objectFactory<CModOutputDef>, CObject::initClassInfo},
    {"audio:param", objectFactory<CAudioParamDef>, CObject::initClassInfo},
    {"audio:param-alloc", objectFactory<CAudioParamAllocDef>, CObject::initClassInfo},
    {"audio:param-remap", objectFactory<CAudioParamRemapDef>, CObject::initClassInfo},
    {"audio:process-def", objectFactory<CAudioProcessDef>, CObject::initClassInfo},
    {"audio:process-link", objectFactory<CAudioProcessLinkDef>, CObject::initClassInfo},
    {"", nullptr, nullptr},
};

std::vector<std::string> buildLog;

}  // namespace

namespace graphtest {

CObject* productSharedRoot()
{
    static CObject* root = [] {
        initDefaultClassInfo();
        EXPECT_EQ(takeChain(registerClassTable(graphClassTable)), "");
        initResourceMap();
        LogCapture log;
        EXPECT_EQ(takeChain(CApplication::initSharedObject("SharedData.xml")), "");
        buildLog = log.lines();
        return CObject::getSharedRoot();
    }();
    return root;
}

const std::vector<std::string>& productBuildLog()
{
    productSharedRoot();
    return buildLog;
}

int slotsInUse(const CDCDAWEngine* engine) { return engine->getStats().slotsInUse; }

SliceDriver::SliceDriver(int channelCount) : channels(channelCount)
{
    CObject* shared = productSharedRoot();
    env = new CAudioEnv;
    engine = CDCDAWEngine::create();
    context.env = env;
    context.engine = engine;
    CAudioProcessDefBase* mainDef = dynamic_cast<CAudioProcessDefBase*>(shared->findObject("audio.modMain"));
    CAudioProcessDefBase* outDef = dynamic_cast<CAudioProcessDefBase*>(shared->findObject("audio.modOutput"));
    if (!mainDef || !outDef) {
        error = "definitions missing";
        return;
    }
    error = takeChain(mainDef->instantiate(&main, &mainName, &context, 0.0, 0, 0, false, false, false));
    error += takeChain(outDef->instantiate(&output, &outputName, &context, 0.0, 0, 0, false, false, false));
    if (!main || !output)
        return;
    main->connect(output, 0, 0);
    input = main->addInput(0, 0, main->time);
}

SliceDriver::~SliceDriver()
{
    if (main)
        main->unlink();
    delete main;
    delete output;
    CDCDAWEngine::destroy(engine);
    env->release();
}

void SliceDriver::resume(double rate)
{
    env->setSampleRate(rate);
    prepare();
}

void SliceDriver::suspend()
{
    env->prepared = false;
    main->flush();
    output->flush();
}

void SliceDriver::prepare()
{
    if (env->prepared)
        return;
    env->prepared = true;
    const double rate = env->sampleRate;
    if (rate != preparedRate) {
        preparedRate = rate;
        CAudioBlockQueue* queue = input->appendQueue(rate);
        for (int c = 0; c < channels; ++c)
            queue->addChannel(c, 0, 0);
    }
    std::vector<double> zero(size_t(channels), 0.0);
    std::vector<const double*> in;
    std::vector<double*> out;
    for (int c = 0; c < channels; ++c)
        in.push_back(&zero[size_t(c)]);
    runSlice(in, out, 0, 1, true);
    env->time += 1.0 / rate;
}

void SliceDriver::runSlice(const std::vector<const double*>& in, const std::vector<double*>& out, int offset,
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

void SliceDriver::process(const std::vector<const double*>& in, const std::vector<double*>& out, int frames)
{
    for (int offset = 0; offset < frames; offset += kSliceFrames) {
        const int n = frames - offset < kSliceFrames ? frames - offset : kSliceFrames;
        runSlice(in, out, offset, n, false);
        env->time += double(n) / env->sampleRate;
    }
}

}  // namespace graphtest
