// The processing cycle of a process: availability of the feeds, schedule
// rebuilds, due signals, input alignment and mixing, forwarding and
// consumption.

#include "Audio/Graph/CAudioInputDelay.h"
#include "Audio/Graph/CAudioProcessBase.h"
#include "Audio/Kernels/CDCDAWEngine.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Core/CMath.h"
#include "Core/CMemPool.h"

#include <cmath>

namespace zem {

namespace {

// Frames from a time span; a span that is not finite (an unset time) is none.
int32_t framesOf(double x)
{
    return std::isfinite(x) ? roundToInt(x) : 0;
}

}  // namespace

// False when an active feed has nothing queued: the cycle must wait.
bool CAudioProcessBase::checkFeed(CAudioProcessFeed* feed)
{
    CAudioFeedView& view = feed->view;
    view.refreshHeadsIfStale();
    // With bias and mask both 0, as consumeFeed leaves them, v is the head's frame count. A bias
    // of 1 with a mask of -1 negates it: 64 frames give (64 - 1) ^ -1 = -64. One signed number
    // thus tells a feed to be taken in (negative) from an empty one (zero) and a running one
    // (positive).
    const int32_t v = (view.heads[0]->frames - view.freshBias) ^ view.freshMask;
    view.available = v;
    if (v < 0) {
        // The channel count and rate are copied from the queue only in this branch; prepareCycle
        // and the delay setup then work from the copies.
        view.channelCount = *view.currentRingCount;
        view.rate = view.queues[0]->getRate();
        ++changeCount;
        ++*view.portChangeCounter;
        view.available = -v;
        if (-v < cycleFrames)
            cycleFrames = -v;
    } else if (v == 0) {
        // Only an active feed holds the cycle back. An inactive one that has run empty is counted
        // as a change instead, so that prepareCycle runs and removes it.
        if (feed->active)
            return false;
        ++changeCount;
        ++*view.portChangeCounter;
    } else if (v < cycleFrames) {
        cycleFrames = v;
    }
    return true;
}

// Runs between the availability check and the taking of inputs. The delays come last because both
// prepareCycle and advanceTime can still shorten cycleFrames, and a delay line has to move by the
// final length.
void CAudioProcessBase::afterAvailability()
{
    // prepareCycle returns false when neither rate, latency nor slot layout changed. Control then
    // still reaches the eventsPending test, so due events are not lost in a cycle whose only
    // change was, say, a feed of the same shape.
    if (changeCount > 0 && prepareCycle()) {
        scheduleRebuilt = 1;
        // Set before advanceTime, which calls prepare with the masks raised; paramsChanged makes
        // it clear them again afterwards.
        setAllChangeMasks(-1);
        paramsChanged = 1;
        advanceTime();
    } else if (eventsPending) {
        advanceTime();
    }
    // Asked once a port: a port's records lie together, and the answer
    // holds for the whole cycle.
    int lastPort = -1;
    bool reads = true;
    for (int i = 0; delayRecords[i]; ++i) {
        CAudioInputDelay* record = delayRecords[i];
        if (record->port != lastPort) {
            lastPort = record->port;
            reads = readsDelayedPort(lastPort);
        }
        if (reads)
            record->run(engine, cycleFrames);
        else
            record->keepInStep(engine, cycleFrames);
    }
}

// Walks each port's flat source list in step with its slots: with source counts 1, 3, 1 the slots
// start at entries 0, 1 and 4. The entries are addresses of head pointers, so the read yields the
// heads as they stand after the delays have run.
void CAudioProcessBase::takeSlotInputs()
{
    for (CAudioProcessPort* port : ports) {
        CAudioBlockNode** const* source = port->sources.getData();
        for (int k = 0; k < port->slotCount; ++k) {
            if (port->sourceCounts[k] == 1)
                port->channelInputs[k] = *source[0];
            else
                mixSlot(port, k, source);
            source += port->sourceCounts[k];
        }
    }
}

// False means no cycle takes place: an active feed is empty, or no feed offered any frames.
// Changes counted before an early return stay in changeCount and are handled by the next cycle
// that gets through.
bool CAudioProcessBase::runCycle()
{
    cycleFrames = kNoCycle;
    for (CAudioProcessPort* port : ports)
        for (CAudioProcessFeed* feed : port->feeds)
            if (!checkFeed(feed))
                return false;
    if (cycleFrames == kNoCycle)
        return false;
    afterAvailability();
    takeSlotInputs();
    return true;
}

// Does the work of runCycle from the flat lists of the last rebuild, skipping afterAvailability
// when nothing is pending. The lists must match the current ports and feeds; prepareCycle refills
// them whenever it leaves fixedSchedule set.
bool CAudioProcessBase::fixedStart()
{
    cycleFrames = kNoCycle;
    for (int i = 0; scheduleFeeds[i]; ++i)
        if (!checkFeed(scheduleFeeds[i]))
            return false;
    if (cycleFrames == kNoCycle)
        return false;
    if (hasCycleWork())
        afterAvailability();
    // endCycle tests the same flag, so a cycle that changes over here also ends in finishCycle,
    // which releases the mix buffers taken now.
    if (!fixedSchedule) {  // the rebuild above found mixed inputs
        takeSlotInputs();
        return true;
    }
    for (int i = 0; scheduleHeads[i].source; ++i)
        *scheduleHeads[i].input = *scheduleHeads[i].source;
    return true;
}

// Sums the slot's sources, three at a time into a partial sum (add4); with
// weighted input the result is their mean.
void CAudioProcessBase::mixSlot(CAudioProcessPort* port, int slot, CAudioBlockNode** const* sources)
{
    const int32_t f = cycleFrames;
    const int n = port->sourceCounts[slot];
    int32_t w[3] = {-1, -1, -1};
    int pending = 0;
    bool partial = false;
    // With five sources a to e, a, b and c fill w, d triggers add4 and leaves the sum in w[0], and
    // e joins it, so add2 finishes. With four, the partial sum is already the whole result.
    for (int i = 0; i < n; ++i) {
        const int32_t id = (*sources[i])->bufferId;
        if (pending < 3) {
            w[pending++] = id;
            continue;
        }
        const int32_t sum = engine->acquireBuffer(f * 8);
        // The old w[0] is an input of this sum, so it is released only afterwards, and only if it
        // is a partial sum; in the first round it is a source's buffer, which the feed still
        // holds.
        engine->runCore(CDCDAWCoreOp::add4, f, 0.0, sum, w[0], w[1], w[2], id);
        if (partial)
            engine->releaseBuffer(w[0]);
        w[0] = sum;
        pending = 1;
        partial = true;
    }
    int32_t result = -1;
    if (!isWeightedInput) {
        if (pending == 1) {
            result = w[0];
            // A lone source buffer gets a reference of its own, which keeps the slot's later
            // release from taking the feed's.
            if (!partial)
                engine->addBufferRef(result);
            partial = false;  // the result is the partial sum itself
        } else {
            result = engine->acquireBuffer(f * 8);
            if (pending == 2)
                engine->runCore(CDCDAWCoreOp::add2, f, 0.0, result, w[0], w[1]);
            else
                engine->runCore(CDCDAWCoreOp::add3, f, 0.0, result, w[0], w[1], w[2]);
        }
    } else {
        // The divisor is the number of sources, not of values left in w: four sources leave one
        // partial sum, which is multiplied by 0.25. The gain is rounded to single precision first.
        const double gain = double(float(1.0 / double(n)));
        result = engine->acquireBuffer(f * 8);
        if (pending == 1)
            engine->runCore(CDCDAWCoreOp::mulc, f, gain, result, w[0]);
        else if (pending == 2)
            engine->runCore(CDCDAWCoreOp::add2mul, f, gain, result, w[0], w[1]);
        else
            engine->runCore(CDCDAWCoreOp::add3mul, f, gain, result, w[0], w[1], w[2]);
    }
    if (partial)
        engine->releaseBuffer(w[0]);
    if (result == -1)
        ++failedMixes;
    port->channelSlots[slot].bufferId = result;
}

// Rebuilds ports, slots, latency, rate, pass-through queues, the fixed schedule and the delays
// from the current heads. Returns true when the rate, the input latency or the slot layout differs
// from before, which makes afterAvailability raise all change masks.
bool CAudioProcessBase::prepareCycle()
{
    // Must come before the heads are read below, since it puts new heads in front of late feeds
    // and may shorten the cycle.
    if (lateFeedCount > 0) {
        lateFeedCount = 0;
        alignLateFeeds();
    }
    const double oldRate = sampleRate;
    const int32_t oldLatency = inputLatency;
    changeCount = 0;
    inputLatency = 0;
    bool allSingle = true;
    bool changed = false;
    bool rateTaken = false;
    for (int pi = 0; pi < ports.getCount();) {
        CAudioProcessPort* port = ports[pi];
        for (int fi = 0; fi < port->feeds.getCount();) {
            CAudioProcessFeed* feed = port->feeds[fi];
            // available was set by checkFeed in this cycle, so an inactive feed stays until its
            // queued frames are used up. fi does not advance on removal because the next feed
            // moves into its place.
            if (!feed->active && feed->view.available <= 0)
                port->removeFeed(fi);
            else
                ++fi;
        }
        if (port->passThroughCount == 0 && port->feeds.getCount() == 0) {
            port->active = 0;
            // Port 0 stays even when it has no feeds; any other port without feeds and
            // pass-throughs is removed, and pi then already points at the next one.
            if (port->index != 0) {
                removePort(pi);
                changed = true;
                continue;
            }
        }
        bool has[kAudioMaxChannelsPerPort] = {};
        int32_t groups[kAudioMaxChannelsPerPort] = {};
        int32_t counts[kAudioMaxChannelsPerPort] = {};
        bool anyEntry = false;
        for (CAudioProcessFeed* feed : port->feeds) {
            CAudioFeedView& view = feed->view;
            // The first feed met sets the rate of the whole process; the rates of later feeds are
            // not compared with it.
            if (!rateTaken) {
                sampleRate = view.rate;
                samplePeriod = 1.0 / view.rate;
                rateTaken = true;
            }
            for (int i = 0; i < view.channelCount; ++i) {
                const CAudioBlockNode* h = view.heads[i];
                // A channel id holds the source port above its low four bits and the channel in
                // them: 35 is port 2, channel 3. Heads from ports this feed is not connected to
                // are passed over.
                if ((h->channelId >> 4) != feed->sourcePort)
                    continue;
                if (h->latency > inputLatency)
                    inputLatency = h->latency;
                const int c = h->channelId & 15;
                // The first head seen for a channel fixes its group. Later heads count as sources
                // only if their group matches; the others are left out of the slot.
                if (!has[c]) {
                    has[c] = true;
                    groups[c] = h->group;
                    counts[c] = 1;
                    anyEntry = true;
                } else if (h->group == groups[c]) {
                    ++counts[c];
                }
            }
        }
        const int32_t oldSlots = port->slotCount;
        port->sources.setCount(0);
        int k = 0;
        if (!anyEntry) {
            allSingle = false;
        } else {
            for (int c = 0; c < kAudioMaxChannelsPerPort; ++c) {
                if (!has[c])
                    continue;
                CAudioBlockNode& slot = port->channelSlots[k];
                if (slot.channelId != c || slot.group != groups[c])
                    changed = true;
                slot.channelId = c;
                slot.group = groups[c];
                slot.latency = inputLatency;
                port->sourceCounts[k] = counts[c];
                if (counts[c] > 1)
                    allSingle = false;
                // The conditions here have to match the counting pass above exactly, because
                // takeSlotInputs steps through sources by sourceCounts. What is stored is the
                // address of the head entry, which stays right as the head moves on from block to
                // block.
                for (CAudioProcessFeed* feed : port->feeds) {
                    CAudioFeedView& view = feed->view;
                    for (int i = 0; i < view.channelCount; ++i) {
                        const CAudioBlockNode* h = view.heads[i];
                        if ((h->channelId >> 4) != feed->sourcePort || (h->channelId & 15) != c ||
                            h->group != groups[c])
                            continue;
                        port->sources.append(&view.heads[i]);
                    }
                }
                // Points the slot back at its own node, where mixSlot puts its result; after
                // single-source cycles this pointer still refers to a feed's head.
                port->channelInputs[k] = &slot;
                ++k;
            }
        }
        port->slotCount = k;
        if (k != oldSlots) {
            // Unused slots get channel id -1, so a channel that later takes one of them compares
            // as changed.
            for (int s = k; s < kAudioMaxSlots; ++s)
                port->channelSlots[s].channelId = -1;
            changed = true;
        }
        ++pi;
    }
    if (!rateTaken) {
        sampleRate = 44100.0;
        samplePeriod = 1.0 / 44100.0;
    }
    // Event times are held back by this much to meet the delayed input: a latency of 441 frames at
    // 44100 Hz gives 0.01 s.
    timeShift = useTimeShift ? double(inputLatency) / sampleRate : 0.0;
    // Reserved here (at the instance's prepare, or when the latency grows)
    // rather than grown by the deliveries on the audio thread.
    const int32_t shiftFrames = useTimeShift && inputLatency > 0 ? inputLatency : 0;
    // With 10 slots and a latency of 512 frames, this reserves 10 * (512 / 32 +
    // kReservedParamEvents), that is 16 blocks' worth of changes per slot plus the delivered ones.
    events.reserve(paramSlots.getCount() *
                   (shiftFrames / kEventReserveFrames + CAudioParamCollector::kReservedParamEvents));
    for (CAudioProcessPort* port : ports) {
        if (port->changeCounter == 0)
            continue;
        port->changeCounter = 0;
        for (int i = 0; i < port->passThroughCount; ++i)
            fillPassThroughQueue(port, port->passThroughs[i]);
    }
    // Requires exactly one source for each slot and at least one slot on each port; a port without
    // entries has cleared allSingle and sends the process through runCycle.
    fixedSchedule = allSingle && ports.getCount() > 0 && ports[0]->feeds.getCount() > 0;
    if (fixedSchedule) {
        scheduleFeeds.setCount(0);
        scheduleViews.setCount(0);
        scheduleHeads.setCount(0);
        for (CAudioProcessPort* port : ports) {
            for (CAudioProcessFeed* feed : port->feeds) {
                scheduleFeeds.append(feed);
                scheduleViews.append(&feed->view);
            }
            // Slot k can index sources directly only because no slot has more than one source
            // here.
            for (int k = 0; k < port->slotCount; ++k)
                scheduleHeads.append(HeadCopy{port->sources[k], &port->channelInputs[k]});
        }
        scheduleFeeds.append(nullptr);
        scheduleViews.append(nullptr);
        scheduleHeads.append(HeadCopy{nullptr, nullptr});
        rebuildForwards();
    }
    if (sampleRate != oldRate) {
        // Both paths must call buildInputDelays, since heads may have moved and the delay list has
        // to end in a null entry. A new rate also resets the existing lines.
        buildInputDelays(true);
        return true;
    }
    buildInputDelays(false);
    return inputLatency != oldLatency || changed;
}

// Gives each channel that arrives with less latency than inputLatency a delay for the difference,
// and deletes records no longer needed. The records belong to the feed views; delayRecords only
// lists them, in port order, which lets afterAvailability ask once per port.
void CAudioProcessBase::buildInputDelays(bool reset)
{
    delayRecords.setCount(0);
    for (int portIndex = 0; portIndex < ports.getCount(); ++portIndex) {
        CAudioProcessPort* port = ports[portIndex];
        for (CAudioProcessFeed* feed : port->feeds) {
            CAudioFeedView& view = feed->view;
            for (CAudioInputDelay* record : view.delayRecords)
                if (record)
                    record->inUse = 0;
            bool leftAlone = false;
            for (int i = 0; i < view.channelCount; ++i) {
                CAudioBlockNode* h = view.heads[i];
                if (feed->leadInIds) {
                    // While the head still carries the id stored by alignLateFeeds, the channel
                    // gets no delay. Once it carries another, the id is forgotten, and the array
                    // is dropped below when no channel matched.
                    if (feed->leadInIds[h->channelId] == h->bufferId) {
                        leftAlone = true;
                        continue;
                    }
                    feed->leadInIds[h->channelId] = -1;
                }
                if ((h->channelId >> 4) != feed->sourcePort)
                    continue;
                // For example, an inputLatency of 512 and a head latency of 128 give a delay of
                // 384 frames. The channel with the greatest latency has a gap of 0 and needs no
                // record.
                const int32_t gap = inputLatency - h->latency;
                if (gap < 1)
                    continue;
                CAudioInputDelay*& record = view.delayRecords[h->channelId & 15];
                if (!record) {
                    record = new CAudioInputDelay(engine);
                    record->line.reset(0);
                } else if (reset) {
                    record->line.reset(record->line.getMinLength());
                }
                // Holds the address of the view's head entry, the same one the port's sources
                // refer to, and is set anew at each rebuild.
                record->channelEntry = &view.heads[i];
                record->port = uint8_t(portIndex);
                record->line.setDelay(gap);
                record->inUse = 1;
            }
            for (CAudioInputDelay*& record : view.delayRecords) {
                if (record && !record->inUse) {
                    delete record;
                    record = nullptr;
                }
            }
            if (!leftAlone)
                feed->setLeadInIds(nullptr);
            for (CAudioInputDelay* record : view.delayRecords)
                if (record)
                    delayRecords.append(record);
        }
    }
    delayRecords.append(nullptr);
}

// Puts a lead-in block of startOffset seconds in front of each channel of a feed that started
// late. An offset of 0.01 s at 44100 Hz makes a block of 441 frames.
void CAudioProcessBase::alignLateFeeds()
{
    for (CAudioProcessPort* port : ports) {
        for (CAudioProcessFeed* feed : port->feeds) {
            CAudioFeedView& view = feed->view;
            const int32_t n = framesOf(feed->startOffset * view.rate);
            if (n <= 0)
                continue;
            for (int i = 0; i < view.channelCount; ++i) {
                CAudioBlockRing* ring = view.queues[0]->getRing(i);
                CAudioBlockNode* h = view.heads[i];
                if (ring->isFull())
                    continue;  // no free node in front of the head
                const int32_t id = h->channelId;
                const int32_t lead = engine->acquireBuffer(n * 8);
                // The zero-filled part is as long as the most frames queued for this channel by
                // the port's other feeds, up to n. With n = 441 and 128 queued, 128 frames are
                // zeros and filld writes the other 313, taking the head's buffer as input.
                int32_t k = maxQueuedFrames(port, id, feed);
                if (k > n)
                    k = n;
                engine->runCore(CDCDAWCoreOp::fill0, k, 0.0, lead);
                engine->runCore(CDCDAWCoreOp::filld, n - k, 0.0, CDCDAWEngine::offsetId(lead, k), h->bufferId);
                if (!feed->leadInIds) {
                    int32_t* ids = static_cast<int32_t*>(memAlloc(sizeof(int32_t) * CAudioBlockQueue::kMaxChannels));
                    for (int c = 0; c < CAudioBlockQueue::kMaxChannels; ++c)
                        ids[c] = -1;
                    feed->setLeadInIds(ids);
                }
                feed->leadInIds[id] = lead;
                CAudioBlockNode* before = h;
                // The ring is linked one way and circular, so the node before the head is found by
                // going all the way round. The isFull test above ensures that this node is not in
                // use.
                while (before->next != h)
                    before = before->next;
                before->bufferId = lead;
                before->frames = n;
                ring->head = before;
            }
            // The cached heads still point at the old first blocks. The lead-in block may also be
            // shorter than the cycle found so far, so the cycle is cut to it.
            view.refreshHeads();
            view.available = view.heads[0]->frames;
            if (view.available > 0 && view.available < cycleFrames)
                cycleFrames = view.available;
            // Cleared so that a later late feed on this process does not give this one a second
            // lead-in.
            feed->startOffset = 0.0;
        }
    }
}

// Fires due signals, applies due events, calls prepare, and then shortens the cycle so that it
// ends where the next signal or event falls due.
void CAudioProcessBase::advanceTime()
{
    // Anything due before the end of the cycle's first sample counts as due now.
    eventHorizon = time + samplePeriod;
    CAudioSignalNode* previous = nullptr;
    for (CAudioSignalNode* node = signalHead; node;) {
        CAudioSignalNode* next = node->next;
        const bool stale = node->generation < signalGeneration;
        // A signal of an older generation is dropped without writing through its flag pointer.
        // Signals are unlinked before prepare runs, so their nodes are free again for what prepare
        // posts.
        if (stale || node->due < eventHorizon) {
            if (!stale)
                *node->flag = 1;
            if (previous)
                previous->next = next;
            else
                signalHead = next;
            if (signalTail == node)
                signalTail = previous;
            node->next = signalFree;
            signalFree = node;
        } else {
            previous = node;
        }
        node = next;
    }
    // Signals follow the process clock, but parameter events follow the delayed input: with a
    // timeShift of 0.01 s, an event at 1.0 s is applied when the clock reaches 1.01 s.
    eventHorizon -= timeShift;
    applyDueEvents();
    prepare();
    if (paramsChanged) {
        paramsChanged = 0;
        setAllChangeMasks(0);
    }
    scheduleRebuilt = 0;
    // What remains, including what prepare posted: the next cycle starts at
    // the earliest of it.
    double nextDue = events.isEmpty() ? -1.0 : events.front()->time + timeShift;
    for (const CAudioSignalNode* node = signalHead; node; node = node->next)
        if (nextDue < 0 || node->due < nextDue)
            nextDue = node->due;
    eventsPending = nextDue >= 0;
    if (eventsPending) {
        // Something due in 0.002 s at 44100 Hz limits the cycle to 88 frames. Something already
        // due still gets a cycle of one frame, so the clock moves on and the next cycle picks it
        // up.
        const int32_t k = framesOf((nextDue - time) * sampleRate);
        if (k <= 1)
            cycleFrames = 1;
        else if (k < cycleFrames)
            cycleFrames = k;
    }
}

// Consumes f frames of the feed's first queue; true when the feed ran dry.
// The view's heads are current here (checked this cycle) and kept so.
bool CAudioProcessBase::consumeFeed(CAudioFeedView* view, int32_t f)
{
    view->refreshHeadsIfStale();  // a feed added after this cycle's check
    CAudioBlockRing* const* rings = view->currentRings;
    CAudioBlockNode** heads = view->heads;
    CAudioBlockRing* ring = rings[0];
    CAudioBlockNode* head = heads[0];
    // The first queue holds nothing, so there is nothing to consume; the feed counts as dry only
    // if no further queue waits behind it.
    if (head == ring->tail)
        return view->queues.getCount() == 1;
    const int32_t n = *view->currentRingCount;
    head->frames -= f;
    if (head->frames <= 0) {
        head->frames = 0;
        engine->releaseBuffer(head->bufferId);
        head->bufferId = -1;
        ring->head = heads[0] = head->next;
        // Channel 0 decides when a block is finished. The other channels give up their blocks at
        // the same moment, whatever their own frame counts say, which keeps the rings in step.
        for (int i = 1; i < n; ++i) {
            CAudioBlockRing* r = rings[i];
            CAudioBlockNode* h = heads[i];
            if (h == r->tail)
                continue;
            h->frames = 0;
            engine->releaseBuffer(h->bufferId);
            h->bufferId = -1;
            r->head = heads[i] = h->next;
        }
        if (ring->isEmpty()) {
            // A last queue that runs empty makes the feed dry. Otherwise the next queue takes over
            // and the function returns before the reset below, leaving the bias and mask as
            // dropFirstQueue set them.
            if (view->queues.getCount() == 1) {
                view->freshBias = view->freshMask = 0;
                return true;
            }
            view->dropFirstQueue();
            return false;
        }
    } else {
        // A partly used block is not copied: after 64 of 256 frames the id moves 64 frames on and
        // 192 remain.
        head->bufferId = CDCDAWEngine::offsetId(head->bufferId, f);
        for (int i = 1; i < n; ++i) {
            CAudioBlockNode* h = heads[i];
            if (h == rings[i]->tail)
                continue;
            h->frames -= f;
            h->bufferId = CDCDAWEngine::offsetId(h->bufferId, f);
        }
    }
    view->freshBias = view->freshMask = 0;
    return false;
}

// Forwards the inputs, releases the mix buffers and consumes the feeds, in that order: consumption
// sets the bufferId of a finished head to -1, and channelInputs may point at that very node. True
// when no feed has anything left.
bool CAudioProcessBase::finishCycle()
{
    const int32_t f = cycleFrames;
    bool drained = true;
    for (CAudioProcessPort* port : ports) {
        for (int i = 0; i < port->passThroughCount; ++i) {
            CAudioBlockQueue* queue = port->passThroughs[i].queue;
            if (!queue)
                continue;
            for (int k = 0; k < port->slotCount; ++k) {
                const CAudioBlockNode* node = port->channelInputs[k];
                // The reference goes with the pushed block, so the buffer outlives the release of
                // the mix or of the head that follows.
                engine->addBufferRef(node->bufferId);
                queue->push(port->channelSlots[k].channelId, node->bufferId, f);
            }
        }
        for (int k = 0; k < port->slotCount; ++k) {
            if (port->sourceCounts[k] > 1) {
                engine->releaseBuffer(port->channelSlots[k].bufferId);
                port->channelSlots[k].bufferId = -1;
            }
        }
        for (CAudioProcessFeed* feed : port->feeds)
            if (!consumeFeed(&feed->view, f))
                drained = false;
    }
    return drained;
}

// Does the same as finishCycle from the flat lists. There are no mix buffers to release, as each
// slot reads a feed's head directly.
bool CAudioProcessBase::fixedFinish()
{
    const int32_t f = cycleFrames;
    for (int i = 0; scheduleForwards[i].queue; ++i) {
        const Forward& forward = scheduleForwards[i];
        for (int k = 0; k < forward.count; ++k) {
            const CAudioBlockNode* node = forward.inputs[k];
            engine->addBufferRef(node->bufferId);
            forward.queue->push(forward.slots[k].channelId, node->bufferId, f);
        }
    }
    bool drained = true;
    // Each feed is consumed even after one has reported data left; stopping early would leave the
    // feeds at different positions.
    for (int i = 0; scheduleViews[i]; ++i)
        if (!consumeFeed(scheduleViews[i], f))
            drained = false;
    return drained;
}

void CAudioProcessBase::flush()
{
    for (CAudioProcessPort* port : ports) {
        for (CAudioProcessFeed* feed : port->feeds) {
            CAudioFeedView& view = feed->view;
            if (view.queues.getCount() > 1) {
                // Only the last queue is kept and emptied. The view's ring pointers may refer to a
                // deleted one, so they are set again before the drain.
                while (view.queues.getCount() > 1) {
                    delete view.queues[0];
                    view.queues.removeAt(0);
                }
                view.pointAtFirstQueue();
            }
            view.queues[0]->drain();
        }
    }
    for (int i = 0; delayRecords[i]; ++i)
        delayRecords[i]->line.clear();
}

}  // namespace zem
