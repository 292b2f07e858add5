/*
 * Routes audio per channel by reference: a passing module hands on its source buffer and copies no
 * samples, while a silenced or muted one fills a new buffer with noise. update() turns parameters
 * into flags and processBlock() acts on those, so the storages and the seed's engine must be set
 * before update() runs. The bypass process also works out from its run list which input ports this
 * cycle needs.
 */
#include "Audio/Modules/CModBypass.h"

#include "Audio/Graph/CAudioEnv.h"
#include "Audio/Graph/CAudioInputDelay.h"
#include "Audio/Kernels/CDCDAWEngine.h"
#include "Audio/Kernels/FilterKernels.h"

#include <cstring>

namespace zem {

namespace {

const char kDenormnName[] = "zentrel.dcdaw.denormn";

// Noise into a new buffer of `frames`; zeros when the kernel is missing.
int32_t noiseBlock(CDCDAWEngine* engine, int32_t op, int32_t seed, int32_t frames)
{
    const int32_t out = engine->acquireBuffer(frames * 8);
    if (op < 0 || !engine->runOp(op, frames, 0.0, out, seed))
        engine->runCore(CDCDAWCoreOp::fill0, frames, 0.0, out);
    return out;
}

}  // namespace

// Releases any earlier buffer first, so calling it again replaces the seed. If no buffer can be
// taken, id stays -1 and nothing is written.
void CAudioSeedBuffer::make()
{
    release();
    take(4);
    if (id == -1)
        return;
    const uint32_t value = takeNoiseSeed();
    std::memcpy(engine->bufferData(id), &value, 4);
}

CModBypassModule::~CModBypassModule() { seed.release(); }

void CModBypassModule::bindParams()
{
    changed[0] = &enableChanged;
    changed[1] = &soloChanged;
    process->regModuleParam(0, &enableStorage);
    process->regModuleParam(1, &soloStorage);
}

void CModBypassModule::resolveOps()
{
    seed.engine = engine;
    denormnIndex = engine->findOp(kDenormnName);
}

void CModBypassModule::update()
{
    if (needsRebuild) {
        // Cleared before the lookup so that no pointer into the old inputs survives a rebuild that
        // leaves no input or no match on port 1.
        dryChannel = nullptr;
        if (inputCount > 0) {
            CAudioBlockNode** found = nullptr;
            process->findInputChannels(&found, &inputs[0], 1, 1);
            dryChannel = found;
        }
    }
    if (enableChanged) {
        double v = 0.0;
        const CAudioParamStorage* s = enableStorage;
        if (s && s->valid) {
            // The first value of group 0 wins; the default serves only when group 0 has none, and
            // without valid storage the bypass is off.
            if (s->getGroupCount() > 0 && s->getElementCount(0) > 0 && s->getGroupValues(0))
                v = s->getGroupValues(0)[0];
            else if (s->getDefaultElementCount() > 0)
                v = s->defaults.getValues()[0];
        }
        enabled = v > 0.5;
    }
    // The groups are scanned whichever parameter changed. With groups 0 to 2 and only group 1 at
    // 1.0, anySolo is true for all three but ownSolo only for group 1, so groups 0 and 2 go
    // silent.
    bool anySolo = false;
    bool ownSolo = false;
    if (const CAudioParamStorage* s = soloStorage) {
        if (s->valid)
            for (int32_t g = 0; g < s->getGroupCount(); ++g)
                if (s->getElementCount(g) > 0 && s->getGroupValues(g) && s->getGroupValues(g)[0] >= 0.5) {
                    anySolo = true;
                    ownSolo = ownSolo || g == group;
                }
    }
    // Enabled with no dry channel gives silence, not the main input; ignoresMainPort() relies on
    // this when it takes an enabled module as one that does not read port 0.
    if (enabled && !dryChannel)
        silenced = 1;
    else
        silenced = anySolo && !ownSolo;
    if (silenced) {
        // An existing seed is kept, so repeated updates while silenced do not replace it.
        if (seed.id == -1)
            seed.make();
    } else {
        seed.release();
    }
}

void CModBypassModule::processBlock()
{
    if (channelCount == 0 || inputCount == 0)
        return;
    if (silenced) {
        channels[0].bufferId = noiseBlock(engine, denormnIndex, seed.id, frames);
        return;
    }
    const int32_t id = enabled && dryChannel ? (*dryChannel)->bufferId : (*inputs[0])->bufferId;
    // The output shares the source buffer, so it takes its own reference.
    engine->addBufferRef(id);
    channels[0].bufferId = id;
}

bool CModBypassModule::sameOutputAs(const CAudioModule* other) const
{
    const auto* o = dynamic_cast<const CModBypassModule*>(other);
    if (!o || silenced || o->silenced)
        return false;  // two noise streams differ
    // Channel entries are compared, not flags: an enabled and a disabled module match if both read
    // the same entry.
    const CAudioBlockNode* const* mine = enabled && dryChannel ? dryChannel : inputs[0];
    const CAudioBlockNode* const* theirs = o->enabled && o->dryChannel ? o->dryChannel : o->inputs[0];
    return mine == theirs;
}

void CModBypass::registerOps() { engine->registerOp(kDenormNoiseOp); }

bool CModBypass::readsDelayedPort(int port) const
{
    if (port != 1)
        return true;
    // The run list holds every module this cycle runs, the fading ones too.
    for (const CAudioModule* m : runList)
        if (static_cast<const CModBypassModule*>(m)->isEnabled())
            return true;
    return false;
}

bool CModBypass::ignoresMainPort() const
{
    if (runList.getCount() == 0)
        return false;
    for (const CAudioModule* m : runList) {
        const auto* module = static_cast<const CModBypassModule*>(m);
        if (!module->isEnabled() && !module->isSilenced())
            return false;
    }
    if (eventsPending || !events.isEmpty() || signalHead || activeRequests || fading.getCount() > 0)
        return false;
    for (int i = 0; delayRecords[i]; ++i)
        if (delayRecords[i]->port == 0)
            return false;
    return true;
}

CModMuteModule::~CModMuteModule() { seed.release(); }

bool CModMuteModule::sameOutputAs(const CAudioModule* other) const
{
    const auto* o = dynamic_cast<const CModMuteModule*>(other);
    return o && !muted && !o->muted && inputs[0] == o->inputs[0];
}

void CModMuteModule::bindParams()
{
    changed[0] = &muteChanged;
    process->regModuleParam(0, &muteStorage);
}

void CModMuteModule::configure()
{
    seed.engine = engine;
    engine->registerOp(kDenormOp);
    denormnIndex = engine->registerOp(kDenormNoiseOp);
    // Made once here, muted or not, so update() only has to set the flag.
    seed.make();
}

void CModMuteModule::update()
{
    if (muteChanged)
        muted = value(muteStorage, 0.0) >= 0.5;
}

void CModMuteModule::processBlock()
{
    if (channelCount == 0 || inputCount == 0)
        return;
    if (muted) {
        channels[0].bufferId = noiseBlock(engine, denormnIndex, seed.id, frames);
        return;
    }
    const int32_t id = (*inputs[0])->bufferId;
    engine->addBufferRef(id);
    channels[0].bufferId = id;
}

}  // namespace zem
