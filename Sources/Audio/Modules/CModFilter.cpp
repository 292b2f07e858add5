/*
 * Runs each input block through a chain of filter stages whose kernels come from generators picked
 * by index in a named array. update answers the changed-parameter flags by rebuilding the stages
 * that differ, links the active ones into `chain` and publishes their summed latency. processBlock
 * then queues the input on the first stage; each stage drains its queues and hands the results to
 * the next one, or to channel 0 at the end. A queue entry owns one buffer reference, which moves
 * along with the block. With no active stage the input goes out by reference.
 */
#include "Audio/Modules/CModFilter.h"

#include "Audio/Filters/CAudioFilterGen.h"
#include "Audio/Filters/CAudioFilterGenArray.h"
#include "Audio/Graph/CAudioProcessDef.h"
#include "Audio/Kernels/CDCDAWEngine.h"
#include "Audio/Kernels/FilterKernels.h"
#include "Audio/Modules/CModDelay.h"
#include "Audio/Params/CAudioParamDef.h"
#include "Core/Log.h"

#include <cmath>

namespace zem {

// Queued blocks go back to the engine before the stages that list them are deleted. Retired stages
// need no such step, as retireStage has already emptied their queues.
CModFilterModule::~CModFilterModule()
{
    for (int i = 0; i < stages.getCount(); ++i) {
        for (int q = 0; q < stages[i]->queues.getCount(); ++q)
            emptyQueue(stages[i], q);
        delete stages[i];
    }
    for (int i = 0; i < retired.getCount(); ++i)
        delete retired[i];
}

// Binds the two fixed keys, each with a storage and a changed flag that update reads. The extra
// keys are found in the process's parameter list, so configure binds them.
void CModFilterModule::bindParams()
{
    changed[kCount] = &countChanged;
    process->regModuleParam(kCount, &countStorage);
    changed[kIndex] = &indexChanged;
    process->regModuleParam(kIndex, &indexStorage);
}

void CModFilterModule::configure()
{
    // Guarded because a second pass would append the extras again and the generators would receive
    // a doubled list.
    if (needsInit) {
        needsInit = false;
        chain = nullptr;
        sum.engine = engine;
        useGainAlways = def->getBoolAttr("use-gain-always", false);
        CObject* found = def->findObject(def->getStringAttr("gen-array"));
        // A missing object and one of another type both end as null. lookUp then finds no
        // generator, the stages stay inactive and the input passes through.
        genArray = dynamic_cast<CAudioFilterGenArray*>(found);
        if (!genArray)
            logFormatted(emptyString, "The 'gen-array' '%s' not found in '%s'.",
                         def->getStringAttr("gen-array").text(), fullName ? fullName->text() : "");
        const auto& params = process->getModuleParams();
        for (int i = 0; i < params.getCount(); ++i) {
            const int32_t key = params[i].key;
            // Keys from kFirstExtra up to, but not including, kMaxKeys are extras. They share one
            // flag, so a change in one makes rebuildStages compare them all. Their order in this
            // list is the order in which the generator receives the values.
            if (key < kFirstExtra || key >= kMaxKeys)
                continue;
            changed[key] = &extraChanged;
            extras.append(nullptr);
            process->regModuleParam(key, &extras[extras.getCount() - 1]);
        }
    }
    // Makes the next rebuild regenerate every stage and initialise its states, even where index
    // and extras are unchanged. It stays set until a rebuild runs to its end.
    firstBuild = true;
}

void CModFilterModule::update()
{
    // Resets the chain as it stood, so that stages the rebuild below leaves alone start cleared
    // too.
    if (needsRebuild)
        resetStates();
    // Raising extraChanged forces the rebuild that brings the stage list to the new count.
    if (countChanged) {
        wantedCount = countValue();
        extraChanged = 1;
    }
    if (extraChanged || indexChanged)
        rebuildStages();
}

// One extra without a valid value holds back all stages; with no extras at all the answer is true.
bool CModFilterModule::extrasKnown() const
{
    for (int j = 0; j < extras.getCount(); ++j)
        if (!extras[j] || !extras[j]->valid)
            return false;
    return true;
}

int32_t CModFilterModule::countValue() const
{
    const int32_t n = nearestSample(value(countStorage, 1.0));
    return n < 0 ? 0 : n;  // the parameter's range keeps it at 0 or more
}

// An index of 1.5 selects filter 2, and a value that is not finite reads as 0.
int32_t CModFilterModule::stageIndex(int i) const { return nearestSample(value(indexStorage, 0.0, i)); }

// Compares the parameters as they read now with what the stages were last built from, so the
// answer does not depend on the changed flags.
bool CModFilterModule::settingsDiffer() const
{
    if (countValue() != wantedCount || stages.getCount() != wantedCount)
        return true;
    if (!extrasKnown())
        return true;  // the stages wait for every extra value
    for (int i = 0; i < wantedCount; ++i) {
        const CModFilterStage* stage = stages[i];
        if (stageIndex(i) != stage->filterIndex || stage->extraValues.getCount() != extras.getCount())
            return true;
        for (int j = 0; j < extras.getCount(); ++j)
            if (!(value(extras[j], 0.0, i) == stage->extraValues[j]))
                return true;  // NaN always differs
    }
    return false;
}

void CModFilterModule::lookUp(CModFilterStage* stage)
{
    stage->generator = genArray ? genArray->getGenerator(stage->filterIndex) : nullptr;
}

// Regenerates the stages whose index or extras differ; the others keep their filter states and
// queued blocks. `chain` is dropped first, so that the early return leaves a plain pass-through
// rather than outdated links.
void CModFilterModule::rebuildStages()
{
    chain = nullptr;
    if (!extrasKnown())
        return;  // until every extra value is known the input passes through
    // Surplus stages are put aside before resize drops their pointers. Going from 5 stages to 3
    // retires stages 3 and 4 and adds none; going from 3 to 5 gives before = 3, and stages 3 and 4
    // are taken as new.
    for (int i = wantedCount; i < stages.getCount(); ++i)
        retireStage(stages[i]);
    const int32_t before = stages.getCount() < wantedCount ? stages.getCount() : wantedCount;
    stages.resize(wantedCount);
    for (int i = 0; i < wantedCount; ++i) {
        bool isNew = i >= before;
        if (isNew)
            stages[i] = takeStage();
        CModFilterStage* stage = stages[i];
        bool changedStage = isNew || firstBuild;
        const int32_t index = stageIndex(i);
        if (isNew || index != stage->filterIndex) {
            stage->filterIndex = index;
            lookUp(stage);
            changedStage = true;
        }
        stage->extraValues.resize(extras.getCount());
        for (int j = 0; j < extras.getCount(); ++j) {
            const double v = value(extras[j], 0.0, i);
            // A new stage has no earlier values worth comparing. A NaN differs from itself, so a
            // stage with a NaN extra is regenerated at each rebuild.
            if (isNew || !(v == stage->extraValues[j])) {
                stage->extraValues[j] = v;
                changedStage = true;
            }
        }
        if (!changedStage)
            continue;
        if (stage->generator)
            buildStage(stage);
        else
            stage->active = false;
    }
    // Links are made anew each time, because an unchanged stage may have got another neighbour.
    // Inactive stages are left out and add no latency.
    CModFilterStage* tail = nullptr;
    int32_t total = 0;
    for (int i = 0; i < stages.getCount(); ++i) {
        CModFilterStage* stage = stages[i];
        if (!stage->active)
            continue;
        stage->next = nullptr;
        if (tail)
            tail->next = stage;
        else
            chain = stage;
        tail = stage;
        total += stage->latency();
    }
    if (channelCount > 0)
        channels[0].latency = inputLatency + total;
    firstBuild = false;
}

// Puts a stage aside for takeStage instead of freeing it. Queues and slots are emptied before
// their counts go to 0, or the buffer references they hold would be lost. The engine pointer
// stays, so the stage can be reused as it is.
void CModFilterModule::retireStage(CModFilterStage* stage)
{
    for (int q = 0; q < stage->queues.getCount(); ++q)
        emptyQueue(stage, q);
    stage->queues.setCount(0);
    for (int k = 0; k < stage->slots.getCount(); ++k)
        destroySlot(stage->slots[k]);
    stage->slots.setCount(0);
    stage->desc.clear();
    stage->extraValues.setCount(0);
    stage->active = false;
    stage->parallel = false;
    stage->filterIndex = 0;
    stage->generator = nullptr;
    stage->next = nullptr;
    retired.append(stage);
}

CModFilterStage* CModFilterModule::takeStage()
{
    const int n = retired.getCount();
    if (n > 0) {
        CModFilterStage* stage = retired[n - 1];
        retired.setCount(n - 1);
        return stage;
    }
    auto* stage = new CModFilterStage;
    stage->engine = engine;
    return stage;
}

// Walks the linked chain, so inactive stages are not touched.
void CModFilterModule::resetStates()
{
    for (CModFilterStage* stage = chain; stage; stage = stage->next)
        resetStage(stage);
}

void CModFilterModule::processBlock()
{
    if (inputCount == 0 || channelCount == 0)
        return;
    const int32_t x = (*inputs[0])->bufferId;
    // The output id needs a reference of its own; the buffer is shared, not copied.
    if (!chain) {
        engine->addBufferRef(x);
        channels[0].bufferId = x;
        return;
    }
    channels[0].bufferId = -1;
    // One reference per queue: append takes it over, and each branch later releases its own.
    for (int q = 0; q < chain->queues.getCount(); ++q) {
        engine->addBufferRef(x);
        append(chain, q, x, frames);
    }
    // Gain gathered but not yet applied to the samples. The stages read and update it in chain
    // order.
    double gain = 1.0;
    for (CModFilterStage* stage = chain; stage; stage = stage->next) {
        if (stage->parallel)
            processParallelStage(stage, gain);
        else
            processSerialStage(stage, gain);
    }
    if (channels[0].bufferId == -1) {
        // Nothing came out (a parallel stage still filling its delays).
        const int32_t silent = engine->acquireBuffer(frames * 8);
        engine->runCore(CDCDAWCoreOp::fill0, frames, 0.0, silent);
        channels[0].bufferId = silent;
    }
}

// ---- Stages ----------------------------------------------------------------

void CModFilterModule::runKernel(int32_t op, int32_t n, double constant, int32_t a0, int32_t a1, int32_t a2)
{
    // Calls that only set up a state come with n = 0 or a2 = -1 and do nothing here. A processing
    // call copies its input a2 to its output a0.
    if (op < 0) {
        // A kind without kernels (or an unknown one) passes its input on.
        if (a2 != -1 && n > 0)
            engine->runCore(CDCDAWCoreOp::copy, n, 0.0, a0, a2);
        return;
    }
    if (a2 == -1)
        engine->runOp(op, n, constant, a0, a1);
    else
        engine->runOp(op, n, constant, a0, a1, a2);
}

// The prepared buffer, or a new one of list A followed by list B (owned:
// the caller releases it).
int32_t CModFilterModule::coefficients(const CAudioFilterKernelDesc* d, bool& owned)
{
    owned = false;
    if (d->preparedId != -1)
        return d->preparedId;
    // Lists of 3 and 2 values give a 40-byte buffer in which B starts at p[3]. Two empty lists
    // still ask for 8 bytes, not 0.
    const int32_t na = d->a.getCount();
    const int32_t nb = d->b.getCount();
    const int32_t id = engine->acquireBuffer((na + nb > 0 ? na + nb : 1) * 8);
    double* p = engine->bufferData(id);
    for (int i = 0; i < na; ++i)
        p[i] = d->a[i];
    for (int i = 0; i < nb; ++i)
        p[na + i] = d->b[i];
    owned = true;
    return id;
}

// Both fields return to their empty marks, so a second call on the same slot does nothing.
void CModFilterModule::destroySlot(CModFilterSlot& slot)
{
    delete slot.conv;
    slot.conv = nullptr;
    if (slot.state != -1)
        engine->releaseBuffer(slot.state);
    slot.state = -1;
}

void CModFilterModule::buildStage(CModFilterStage* stage)
{
    CArray<int32_t, 8> oldKinds;
    CArray<int32_t, 8> oldDelays;
    // generate rewrites the descriptors, so the old kinds and delays are noted first. On a first
    // build the lists stay empty: `before` is 0, which sends each slot through init and makes a
    // parallel stage align its branches.
    if (!firstBuild) {
        for (int k = 0; k < stage->desc.kernels.getCount(); ++k) {
            oldKinds.append(stage->desc.kernels[k]->kind);
            oldDelays.append(stage->desc.kernels[k]->branchDelay);
        }
    }
    const int32_t before = oldKinds.getCount();
    stage->generator->generate(stage->desc, channelRate, stage->extraValues.getCount() ? &stage->extraValues[0] : nullptr,
                               extras.getCount());
    const int32_t n = stage->desc.kernels.getCount();
    // A single kernel has nothing to be summed with and runs as a serial stage.
    if (n < 2)
        stage->desc.parallel = 0;
    stage->parallel = stage->desc.parallel != 0;
    bool align = false;
    if (stage->parallel) {
        const int32_t queues = stage->queues.getCount();
        for (int q = n; q < queues; ++q)
            emptyQueue(stage, q);
        stage->queues.resize(n);
        // Aligning empties the queues, so it is kept to changes of the branch count, the slots or
        // a delay. A different count sets `align` at once, which also keeps the loop below from
        // reading past the end of oldDelays.
        align = queues != n || n != before;
        for (int k = 0; k < n && !align; ++k)
            align = stage->desc.kernels[k]->branchDelay != oldDelays[k];
    } else {
        // A serial stage uses queue 0 alone; blocks left from a parallel layout are dropped.
        for (int q = 0; q < stage->queues.getCount(); ++q)
            emptyQueue(stage, q);
        stage->queues.resize(1);
    }
    if (stage->slots.getCount() > n) {
        for (int k = n; k < stage->slots.getCount(); ++k)
            destroySlot(stage->slots[k]);
        stage->slots.setCount(n);
        align = true;
    }
    if (n == 0) {
        stage->active = false;
        return;
    }
    stage->active = true;
    for (int k = 0; k < n; ++k) {
        const CAudioFilterKernelDesc* d = stage->desc.kernels[k];
        if (k == stage->slots.getCount())
            stage->slots.append(CModFilterSlot());
        CModFilterSlot& slot = stage->slots[k];
        bool owned = false;
        const int32_t coef = coefficients(d, owned);
        const int32_t count = d->preparedId != -1 ? d->preparedCount : d->a.getCount() + d->b.getCount();
        // These kinds have no state buffer. With ops of -1 runKernel copies the input; a convolver
        // is created anew at each build of the stage and carries nothing over from the one before.
        if (d->kind == kFilterKindConvolution || d->kind < 0 || d->kind >= CDCDAWEngine::kFilterKindCount) {
            destroySlot(slot);
            slot.processOp = -1;
            slot.gainProcessOp = -1;
            if (d->kind == kFilterKindConvolution) {
                slot.conv = new CModFilterConv(engine);
                slot.conv->setKernel(coef, count);
            }
        } else {
            const CDCDAWFilterKind& kind = engine->filterKind(d->kind);
            slot.gain = d->gain;
            const int32_t state = engine->acquireBuffer(kind.stateBytes > 0 ? kind.stateBytes : 8);
            // With the same kind at the same position, update makes the new state from the old
            // one, so the filter runs on across a parameter change; the ops stay valid too. If
            // kinds A, B become A, C, slot 0 is updated and slot 1 initialised.
            const bool keep = k < before && d->kind == oldKinds[k] && slot.state != -1 && !slot.conv;
            if (keep) {
                runKernel(kind.update, 0, 0.0, state, slot.state, coef);
            } else {
                slot.processOp = kind.process;
                slot.gainProcessOp = kind.gainProcess;
                runKernel(kind.init, 0, 0.0, state, coef, -1);
                delete slot.conv;
                slot.conv = nullptr;
            }
            // Released only after the kernel call, because update reads the old state.
            if (slot.state != -1)
                engine->releaseBuffer(slot.state);
            slot.state = state;
        }
        if (owned)
            engine->releaseBuffer(coef);
    }
    if (stage->parallel && align)
        alignBranches(stage);
}

// Delays each branch by its branchDelay minus the smallest one, by putting that many zeros into
// its emptied queue. Delays of 100, 164 and 116 give 0, 64 and 16 zeros; the input blocks queue up
// behind them.
void CModFilterModule::alignBranches(CModFilterStage* stage)
{
    const int32_t n = stage->desc.kernels.getCount();
    int32_t least = 0;
    for (int k = 0; k < n; ++k) {
        const int32_t d = stage->desc.kernels[k]->branchDelay;
        if (k == 0 || d < least)
            least = d;
    }
    for (int k = 0; k < n && k < stage->queues.getCount(); ++k) {
        emptyQueue(stage, k);
        const int32_t lead = stage->desc.kernels[k]->branchDelay - least;
        if (lead <= 0)
            continue;
        const int32_t zeros = engine->acquireBuffer(lead * 8);
        engine->runCore(CDCDAWCoreOp::fill0, lead, 0.0, zeros);
        append(stage, k, zeros, lead);
    }
}

// Clears the filter memory but keeps the settings: states are initialised again from the present
// descriptors, without asking the generator.
void CModFilterModule::resetStage(CModFilterStage* stage)
{
    for (int k = 0; k < stage->slots.getCount() && k < stage->desc.kernels.getCount(); ++k) {
        CModFilterSlot& slot = stage->slots[k];
        const CAudioFilterKernelDesc* d = stage->desc.kernels[k];
        if (slot.conv) {
            slot.conv->requestReset();
            continue;
        }
        if (d->kind < 0 || d->kind >= CDCDAWEngine::kFilterKindCount)
            continue;
        const CDCDAWFilterKind& kind = engine->filterKind(d->kind);
        bool owned = false;
        const int32_t coef = coefficients(d, owned);
        const int32_t state = engine->acquireBuffer(kind.stateBytes > 0 ? kind.stateBytes : 8);
        runKernel(kind.init, 0, 0.0, state, coef, -1);
        if (slot.state != -1)
            engine->releaseBuffer(slot.state);
        slot.state = state;
        if (owned)
            engine->releaseBuffer(coef);
    }
    // Emptying the queues also drops the leading zeros, so a parallel stage has them put back.
    if (stage->parallel) {
        alignBranches(stage);
    } else {
        for (int q = 0; q < stage->queues.getCount(); ++q)
            emptyQueue(stage, q);
    }
}

void CModFilterModule::emptyQueue(CModFilterStage* stage, int q)
{
    CModFilterNode* node = stage->queues[q];
    while (node) {
        // Read before the node goes back to the pool, where it may be reused.
        CModFilterNode* next = node->next;
        engine->releaseBuffer(node->bufferId);
        pool.give(node);
        node = next;
    }
    stage->queues[q] = nullptr;
}

// Takes over the caller's reference to `id`, also when the block is dropped. Only the head's
// `last` is kept current, which spares a walk along the list; code that removes the head must pass
// `last` on to the new one.
void CModFilterModule::append(CModFilterStage* stage, int q, int32_t id, int32_t n)
{
    CModFilterNode* node = pool.take();
    if (!node) {
        // The pool's limit: the block is dropped and counted.
        engine->releaseBuffer(id);
        ++droppedBlocks;
        return;
    }
    node->bufferId = id;
    node->frames = n;
    node->next = nullptr;
    node->last = node;
    CModFilterNode*& head = stage->queues[q];
    if (!head) {
        head = node;
        return;
    }
    head->last->next = node;
    head->last = node;
}

// Takes over the caller's one reference to `y`. A next stage with three queues needs two more,
// since each queue releases its own.
void CModFilterModule::handOn(CModFilterStage* stage, int32_t y, int32_t n)
{
    CModFilterStage* next = stage->next;
    if (next) {
        for (int q = 1; q < next->queues.getCount(); ++q)
            engine->addBufferRef(y);
        for (int q = 0; q < next->queues.getCount(); ++q)
            append(next, q, y, n);
        if (next->queues.getCount() == 0)
            engine->releaseBuffer(y);
        return;
    }
    // The last stage: a block of the cycle's frames is the output itself;
    // pieces are joined into one buffer.
    if (channels[0].bufferId == -1 && n >= frames) {
        channels[0].bufferId = y;
        outputFill = frames;
        return;
    }
    if (channels[0].bufferId == -1) {
        channels[0].bufferId = engine->acquireBuffer(frames * 8);
        outputFill = 0;
    }
    // With 512 frames, pieces of 16, 48 and 448 land at offsets 0, 16 and 64, and outputFill ends
    // at 512.
    const int32_t room = frames - outputFill;
    const int32_t take = n < room ? n : room;
    if (take > 0)
        engine->runCore(CDCDAWCoreOp::copy, take, 0.0, CDCDAWEngine::offsetId(channels[0].bufferId, outputFill), y);
    outputFill += take;
    engine->releaseBuffer(y);
}

// Drains queue 0, passing each block through the slots in order, the output of one being the input
// of the next. Without useGainAlways the inner kernels run their plain op while their gains gather
// in `h`.
void CModFilterModule::processSerialStage(CModFilterStage* stage, double& gain)
{
    const int32_t n = stage->slots.getCount();
    const bool gathered = !useGainAlways;
    // Between two serial stages the gain is carried on instead of applied. Kernels with gains 0.5
    // and 0.25 here leave 0.125; a following last stage with one kernel of gain 2 then applies
    // 0.25 in a single step. Before a parallel stage it cannot wait, as that stage restarts the
    // gain at 1.
    const bool applyAtEnd = useGainAlways || !stage->next || stage->next->parallel;
    CModFilterNode* node = stage->queues[0];
    double lastGain = gain;
    bool any = false;
    while (node) {
        int32_t x = node->bufferId;
        const int32_t f = node->frames;
        // Each block starts from the gain that came in. Updating `gain` inside the loop would
        // multiply this stage's factors in once per queued block.
        double h = gain;
        for (int k = 0; k < n - 1; ++k) {
            CModFilterSlot& slot = stage->slots[k];
            const int32_t y = engine->acquireBuffer(f * 8);
            if (slot.conv) {
                slot.conv->run(x, y, f);
                h = gathered ? h * slot.gain : 1.0;
            } else if (useGainAlways) {
                runKernel(slot.gainProcessOp, f, h * slot.gain, y, slot.state, x);
                h = 1.0;
            } else {
                runKernel(slot.processOp, f, 0.0, y, slot.state, x);
                h *= slot.gain;
            }
            engine->releaseBuffer(x);
            x = y;
        }
        CModFilterSlot& last = stage->slots[n - 1];
        const int32_t y = engine->acquireBuffer(f * 8);
        const double g = h * last.gain;
        if (last.conv)
            last.conv->run(x, y, f);
        else if (applyAtEnd)
            runKernel(last.gainProcessOp, f, g, y, last.state, x);
        else
            runKernel(last.processOp, f, 0.0, y, last.state, x);
        engine->releaseBuffer(x);
        CModFilterNode* done = node;
        node = node->next;
        pool.give(done);
        stage->queues[0] = node;
        if (node)
            node->last = done->last;
        lastGain = g;
        any = true;
        handOn(stage, y, f);
    }
    if (useGainAlways)
        gain = 1.0;
    else if (any)
        gain = lastGain;
}

// Takes pieces of equal length from the branches until one runs dry, and hands on their sums.
// Queues of 512, 64 + 512 and 16 + 512 frames give pieces of 16, 48 and 448; the first queue is
// then empty, and 64 and 16 frames wait in the others for the next block.
void CModFilterModule::processParallelStage(CModFilterStage* stage, double& gain)
{
    gain = 1.0;
    const int32_t n = stage->slots.getCount();
    for (;;) {
        int32_t l = -1;
        for (int k = 0; k < n; ++k) {
            const CModFilterNode* head = stage->queues[k];
            const int32_t f = head ? head->frames : 0;
            if (l < 0 || f < l)
                l = f;
        }
        // 0 means that a branch has nothing queued, -1 that the stage has no slots.
        if (l <= 0)
            return;
        sum.clear(l);
        int32_t outputs[CAudioModule::kMaxChannels];
        for (int k = 0; k < n && k < CAudioModule::kMaxChannels; ++k) {
            CModFilterSlot& slot = stage->slots[k];
            const int32_t y = engine->acquireBuffer(l * 8);
            const int32_t x = stage->queues[k]->bufferId;
            if (slot.conv)
                slot.conv->run(x, y, l);
            else
                runKernel(slot.gainProcessOp, l, slot.gain, y, slot.state, x);
            outputs[k] = y;
            sum.add(y);
        }
        const int32_t e = sum.result();
        handOn(stage, e, l);
        bool emptied = false;
        for (int k = 0; k < n && k < CAudioModule::kMaxChannels; ++k) {
            engine->releaseBuffer(outputs[k]);
            CModFilterNode* head = stage->queues[k];
            // A partly used head stays queued. Its id moves on by `l` frames, so the rest is read
            // in place without a copy.
            head->frames -= l;
            if (head->frames > 0) {
                head->bufferId = CDCDAWEngine::offsetId(head->bufferId, l);
                continue;
            }
            engine->releaseBuffer(head->bufferId);
            CModFilterNode* next = head->next;
            // The new head inherits the tail pointer before the old node returns to the pool;
            // append relies on it.
            if (next)
                next->last = head->last;
            stage->queues[k] = next;
            pool.give(head);
            if (!next)
                emptied = true;
        }
        if (emptied)
            return;
    }
}

CErrorList* CModFilter::init()
{
    // Bound to element e0 alone, an edit of a later stage's "index" or
    // extra value would never reach the module.
    useAllParamElements = 1;
    return CAudioProcessTerminal<CModFilterModule>::init();
}

// Goes through resetStates, so kernels and gains stay, while input still waiting in parallel
// branches is replaced by the leading zeros.
void CModFilter::flushModules()
{
    for (int i = 0; i < getInstanceCount(); ++i)
        if (auto* m = dynamic_cast<CModFilterModule*>(getInstance(i)->module))
            m->resetStates();
}

}  // namespace zem
