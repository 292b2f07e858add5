/*
 * Keeps a grid of sub-processes in step with the input channels and the stack parameter, and runs
 * it. When the schedule or the count changes, prepare updates the groups, then each group's
 * channels and members, then its stages, and last derives the flat runList and feedTable. process
 * uses only those two tables: it pushes the current input blocks into the stage-0 queues and runs
 * the members in order. A member has the same index in each stage of its group, and code that adds
 * or removes members must keep that.
 */
#include "Audio/Graph/CAudioProcessStack.h"

#include "Audio/Graph/CAudioParamValue.h"
#include "Audio/Graph/CAudioProcessDef.h"
#include "Audio/Kernels/CDCDAWEngine.h"
#include "Audio/Params/CAudioParamStorage.h"
#include "Core/CErrorList.h"
#include "Core/CMath.h"
#include "Core/CMemPool.h"

#include <cmath>

namespace zem {

void* CAudioStackMember::operator new(size_t size) { return memAlloc(uint32_t(size)); }
void CAudioStackMember::operator delete(void* p) { memFree(p); }
void* CAudioStackStage::operator new(size_t size) { return memAlloc(uint32_t(size)); }
void CAudioStackStage::operator delete(void* p) { memFree(p); }
void* CAudioStackGroup::operator new(size_t size) { return memAlloc(uint32_t(size)); }
void CAudioStackGroup::operator delete(void* p) { memFree(p); }

CAudioStackMember::~CAudioStackMember()
{
    // The process is unlinked while it still exists, since the processes before and after it in
    // the chain may be linked to it.
    if (process) {
        process->unlink();
        delete process;
    }
}

CAudioStackStage::~CAudioStackStage()
{
    for (int i = members.getCount() - 1; i >= 0; --i)
        delete members[i];
}

CAudioStackGroup::~CAudioStackGroup()
{
    for (int i = stages.getCount() - 1; i >= 0; --i)
        delete stages[i];
}

CAudioProcessStack::CAudioProcessStack()
{
    isLeaf = 0;
    for (int32_t& entry : groupMap)
        entry = -1;
}

CAudioProcessStack::~CAudioProcessStack()
{
    // Both tables only borrow pointers into the groups, so they are emptied before the groups are
    // deleted.
    runList.setCount(0);
    feedTable.setCount(0);
    for (int i = groups.getCount() - 1; i >= 0; --i)
        delete groups[i];
}

// With no parameter name, or when no slot can be bound, stackStorage stays null and stackCount
// answers 1. Neither case is reported as an error.
CErrorList* CAudioProcessStack::init()
{
    if (def && !def->stackParam->isEmpty()) {
        const CString name = CAudioProcessDefBase::resolveName(*def->stackParam, fullName ? *fullName : emptyString);
        if (CAudioProcessParamSlot* slot = bindSlot(name, &stackMask, false, false))
            stackStorage = &slot->storage;
    }
    return nullptr;
}

bool CAudioProcessStack::whole() const { return def && def->isWhole; }

bool CAudioProcessStack::singleMember() const { return def && (def->isWhole || def->isPerGroup); }

int32_t CAudioProcessStack::stackCount(int32_t group) const
{
    if (!stackStorage || !stackStorage->valid)
        return 1;
    const double value = storageValue(stackStorage, def && def->isGroup0 ? 0 : group, 0, 1.0);
    // A value that is not finite gives no stages, unlike a missing or invalid storage, which gives
    // one.
    if (!std::isfinite(value))
        return 0;
    const double rounded = roundHalfAway(value);
    if (rounded < 0)
        return 0;
    // The bound also keeps the conversion to int32_t in range. For example, 2.5 gives 3, -1 gives
    // 0 and 5000 gives 1024.
    return rounded > 1024 ? 1024 : int32_t(rounded);
}

void CAudioProcessStack::flush()
{
    CAudioProcessBase::flush();
    for (CAudioProcessBase* member : runList)
        member->flush();
}

void CAudioProcessStack::unlink()
{
    // Walks the groups rather than runList, which is refilled only by prepare.
    for (CAudioStackGroup* g : groups)
        for (CAudioStackStage* stage : g->stages)
            for (CAudioStackMember* m : stage->members)
                if (m->process)
                    m->process->unlink();
    CAudioProcessBase::unlink();
}

void CAudioProcessStack::process()
{
    while (startCycle()) {
        for (const FeedEntry& e : feedTable) {
            // The entry holds the address of the port's input pointer, not the node, so the table
            // stays usable from cycle to cycle while the pointer moves on to new blocks.
            const CAudioBlockNode* node = *e.input;
            // The member's queue gets its own reference to the buffer, taken before the push, so
            // the same buffer can sit in several queues.
            engine->addBufferRef(node->bufferId);
            e.queue->push(e.slot->channelId, node->bufferId, cycleFrames);
        }
        // runList is ordered group by group and stage by stage, so a member runs after the one
        // that feeds it.
        for (CAudioProcessBase* member : runList)
            member->process();
        advanceClock();
        if (endCycle())
            return;
    }
}

CAudioStackMember* CAudioProcessStack::createMember(CAudioStackGroup* g, int32_t stage)
{
    // The member is returned even if its process could not be made. Its place in the stage keeps
    // the indexes aligned, and callers check for a null process.
    CAudioStackMember* member = new CAudioStackMember;
    const bool isWhole = whole();
    logError(def->instantiate(&member->process, fullName, context, time, isWhole ? groupIndex : g->group, stage, true,
                              isWhole ? isGrouped != 0 : true, false));
    return member;
}

void CAudioProcessStack::giveInputFeeds(CAudioStackGroup* g, CAudioStackMember* member)
{
    // feeds runs parallel to portMaps, entry i belonging to port map i. Feeds that exist are kept,
    // so calling this again only fills the gaps for ports that now have channels.
    member->feeds.resize(g->portMaps.getCount());
    if (!member->process)
        return;
    for (int i = 0; i < g->portMaps.getCount(); ++i)
        if (g->portMaps[i].count > 0 && !member->feeds[i])
            member->feeds[i] = member->process->addInput(g->portMaps[i].port, 0, time);
}

void CAudioProcessStack::setLastStageSources(CAudioStackGroup* g, bool add)
{
    // With no stages there is no last stage, so the stack then has no member as an output source.
    if (g->stages.getCount() == 0)
        return;
    for (CAudioStackMember* m : g->stages[g->stages.getCount() - 1]->members) {
        if (!m->process)
            continue;
        if (add)
            addOutputSource(m->process);
        else
            removeOutputSource(m->process);
    }
}

void CAudioProcessStack::deleteGroup(int index)
{
    CAudioStackGroup* g = groups[index];
    // The output sources must go while the processes still exist, as deleting the group deletes
    // them.
    setLastStageSources(g, false);
    delete g;
    groups.removeAt(index);
}

void CAudioProcessStack::rebuildGroups()
{
    uint32_t present = 0;
    // One bit per group seen at the main input. A group of -1 lands on bit 31 and group 9 on bit
    // 9, and the mask below removes both.
    for (int k = 0; k < mainPort->slotCount; ++k)
        present |= 1u << (mainPort->channelSlots[k].group & 31);
    present &= (1u << kGroupMapSize) - 1;  // the group map serves groups 0..7
    // In whole mode a single record with group number 0 stands for all groups present.
    if (whole() && present)
        present = 1;
    // Groups still present keep their record, and with it their running processes. Only vanished
    // ones are deleted, from the back so that removal does not disturb the indexes still to visit.
    for (int i = groups.getCount() - 1; i >= 0; --i)
        if (!(present & (1u << groups[i]->group)))
            deleteGroup(i);
    for (int32_t group = 0; group < kGroupMapSize; ++group) {
        if (!(present & (1u << group)))
            continue;
        bool found = false;
        for (CAudioStackGroup* g : groups)
            found = found || g->group == group;
        if (found)
            continue;
        CAudioStackGroup* g = new CAudioStackGroup;
        g->group = group;
        for (int32_t& entry : g->channelToMember)
            entry = -1;
        groups.append(g);
    }
}

void CAudioProcessStack::removeMemberOf(CAudioStackGroup* g, int32_t channel)
{
    const int32_t index = g->channelToMember[channel];
    if (index < 0)
        return;
    // The member is taken out of each stage at the same index. Its process leaves the output
    // sources before it is deleted.
    for (int s = 0; s < g->stages.getCount(); ++s) {
        CAudioStackStage* stage = g->stages[s];
        CAudioStackMember* m = stage->members[index];
        if (s == g->stages.getCount() - 1 && m->process)
            removeOutputSource(m->process);
        delete m;  // unlinks and deletes its process
        stage->members.removeAt(index);
    }
    // Later members moved down by one, so the channel map must follow. With members 0, 1 and 2 and
    // index 1 removed, channels of member 1 get -1 and those of member 2 now name 1.
    for (int32_t& entry : g->channelToMember) {
        if (entry == index)
            entry = -1;
        else if (entry > index)
            --entry;
    }
    for (int i = index; i < g->memberCount - 1; ++i)
        g->memberToChannel[i] = g->memberToChannel[i + 1];
    --g->memberCount;
}

void CAudioProcessStack::addMember(CAudioStackGroup* g, int32_t channel)
{
    // The channel is counted even when no member is created, because updatePortMap relies on these
    // counts to decide when a member can go.
    ++g->channelCounts[channel];
    ++g->channelTotal;
    if (g->channelToMember[channel] >= 0)
        return;
    // In single-member mode further channels share member 0.
    if (singleMember() && g->memberCount > 0) {
        g->channelToMember[channel] = 0;
        return;
    }
    const int32_t index = g->memberCount++;
    g->channelToMember[channel] = index;
    g->memberToChannel[index] = channel;
    // Extends the stages that already exist. On a group's first build there are none, and
    // resizeStages later creates the members from memberCount.
    for (int s = 0; s < g->stages.getCount(); ++s) {
        CAudioStackMember* m = createMember(g, s);
        g->stages[s]->members.append(m);
        if (s == 0)
            giveInputFeeds(g, m);
        else if (CAudioProcessBase* previous = g->stages[s - 1]->members[index]->process)
            if (m->process)
                previous->connect(m->process, 0, 0);
        // A member added to a running stack stands for its output too.
        if (s == g->stages.getCount() - 1 && m->process)
            addOutputSource(m->process);
    }
}

void CAudioProcessStack::updatePortMap(CAudioStackGroup* g, CAudioProcessPort* port)
{
    int at = -1;
    for (int i = 0; i < g->portMaps.getCount(); ++i)
        if (g->portMaps[i].port == port->index)
            at = i;
    if (at < 0) {
        CAudioStackPortMap fresh{};
        fresh.port = port->index;
        g->portMaps.append(fresh);
        at = g->portMaps.getCount() - 1;
    }
    g->portMaps[at].seen = 1;
    // Channel ids are gathered as bits, so the old and new sets can be compared without searching
    // lists. In whole mode slots of any mapped group count, otherwise only those of this group.
    uint32_t taken = 0;
    for (int k = 0; k < port->slotCount; ++k) {
        const CAudioBlockNode& slot = port->channelSlots[k];
        const bool take = whole() ? (slot.group >= 0 && slot.group < kGroupMapSize && groupMap[slot.group] >= 0)
                                  : slot.group == g->group;
        if (take)
            taken |= 1u << (slot.channelId & 31);
    }
    CAudioStackPortMap* pm = g->portMaps.at(at);
    uint32_t had = 0;
    int kept = 0;
    // Keeps surviving channels by moving them to the front, and releases the others. With old
    // channels 0 and 1 and new ones 1 and 2, channel 0 is released, 1 moves to place 0 and the
    // loop below appends 2.
    for (int i = 0; i < pm->count; ++i) {
        const int32_t c = pm->channels[i];
        if (taken & (1u << c)) {
            pm->channels[kept++] = c;
            had |= 1u << c;
            continue;
        }
        --g->channelCounts[c];
        --g->channelTotal;
        // A shared member goes only when the group's last channel does; until then a lost channel
        // merely loses its mapping. Otherwise a member goes with its own channel.
        if (singleMember() ? g->channelTotal == 0 : g->channelCounts[c] == 0)
            removeMemberOf(g, c);
        else if (g->channelCounts[c] == 0)
            g->channelToMember[c] = -1;
        pm = g->portMaps.at(at);
    }
    pm->count = kept;
    for (int32_t c = 0; c < 32; ++c) {
        if (!(taken & (1u << c)) || (had & (1u << c)))
            continue;
        pm->channels[pm->count++] = c;
        addMember(g, c);
        pm = g->portMaps.at(at);
    }
    // Members created before this port had channels have no feed for it yet, so all stage-0
    // members are visited again.
    if (pm->count > 0 && g->stages.getCount() > 0)
        for (CAudioStackMember* m : g->stages[0]->members)
            giveInputFeeds(g, m);
}

void CAudioProcessStack::resizeStages(CAudioStackGroup* g, int32_t n)
{
    const int32_t current = g->stages.getCount();
    if (n == current)
        return;
    // The last stage is about to change, so its members stop being output sources here and the new
    // last stage takes over at the end.
    setLastStageSources(g, false);
    if (n < current) {
        // Only the link across the cut needs undoing. From 3 stages to 1, stage 0 is disconnected
        // from stage 1, then stages 2 and 1 are deleted. With n = 0 no stage remains to
        // disconnect.
        if (n > 0)
            for (int i = 0; i < g->memberCount; ++i) {
                CAudioProcessBase* from = g->stages[n - 1]->members[i]->process;
                CAudioProcessBase* to = g->stages[n]->members[i]->process;
                if (from && to)
                    from->disconnect(to, 0, 0);
            }
        for (int s = current - 1; s >= n; --s) {
            delete g->stages[s];
            g->stages.removeAt(s);
        }
    } else {
        for (int s = current; s < n; ++s) {
            CAudioStackStage* stage = new CAudioStackStage;
            g->stages.append(stage);
            for (int i = 0; i < g->memberCount; ++i) {
                CAudioStackMember* m = createMember(g, s);
                stage->members.append(m);
                // Stage 0 is fed from the stack's own inputs, and a later stage from port 0 of the
                // same member one stage earlier.
                if (s == 0)
                    giveInputFeeds(g, m);
                else if (CAudioProcessBase* previous = g->stages[s - 1]->members[i]->process)
                    if (m->process)
                        previous->connect(m->process, 0, 0);
            }
        }
    }
    setLastStageSources(g, true);
}

void CAudioProcessStack::buildFeedTable()
{
    feedTable.setCount(0);
    for (CAudioStackGroup* g : groups)
        if (g->stages.getCount() > 0)
            for (CAudioStackMember* m : g->stages[0]->members)
                m->preparedPorts = 0;
    for (int pi = 0; pi < ports.getCount(); ++pi) {
        CAudioProcessPort* port = ports[pi];
        for (int k = 0; k < port->slotCount; ++k) {
            const CAudioBlockNode& slot = port->channelSlots[k];
            if (slot.group < 0 || slot.group >= kGroupMapSize || groupMap[slot.group] < 0)
                continue;
            CAudioStackGroup* g = groups[groupMap[slot.group]];
            if (g->stages.getCount() == 0 || pi >= g->portIndex.getCount() || g->portIndex[pi] < 0)
                continue;
            const int32_t index = g->channelToMember[slot.channelId & 31];
            if (index < 0)
                continue;
            CAudioStackMember* m = g->stages[0]->members[index];
            const int32_t mapIndex = g->portIndex[pi];
            if (mapIndex >= m->feeds.getCount() || !m->feeds[mapIndex])
                continue;
            CAudioFeedView* view = m->feeds[mapIndex];
            // The first slot that reaches a member's port appends one queue and sets its bit, and
            // later slots add channels to it. Channels 0 and 1 of a port thus share one queue in a
            // single member, but get a queue each when they have separate members.
            if (!(m->preparedPorts & (1u << mapIndex))) {
                view->appendQueue(sampleRate);
                m->preparedPorts |= 1u << mapIndex;
            }
            CAudioBlockQueue* queue = view->lastQueue;
            if (!queue->ringOf(slot.channelId))
                queue->addChannel(slot.channelId, slot.group, inputLatency);
            // The entry points into the port's slot arrays, so the table must be rebuilt when the
            // slots are laid out anew.
            feedTable.append(FeedEntry{queue, &port->channelInputs[k], &slot});
        }
    }
}

void CAudioProcessStack::prepare()
{
    if (stackMask != 0 && !scheduleRebuilt)
        stackCountChanged = 1;
    // In a steady cycle nothing is rebuilt, and the tables of the last rebuild stay in use.
    if (!stackCountChanged && !scheduleRebuilt)
        return;
    stackCountChanged = 0;
    rebuildGroups();
    // Indexes in groups may have shifted, so the map is filled from scratch. This must come before
    // updatePortMap, which reads it in whole mode.
    for (int32_t& entry : groupMap)
        entry = -1;
    if (whole()) {
        if (groups.getCount() > 0)
            for (int k = 0; k < mainPort->slotCount; ++k) {
                const int32_t group = mainPort->channelSlots[k].group;
                // With main-port groups 0 and 2 in whole mode, entries 0 and 2 both become 0, the
                // one record.
                if (group >= 0 && group < kGroupMapSize)
                    groupMap[group] = 0;
            }
    } else {
        for (int i = 0; i < groups.getCount(); ++i)
            groupMap[groups[i]->group] = i;
    }
    runList.setCount(0);
    for (CAudioStackGroup* g : groups) {
        for (CAudioStackPortMap& pm : g->portMaps)
            pm.seen = 0;
        for (CAudioProcessPort* port : ports)
            updatePortMap(g, port);
        // Port maps that updatePortMap did not mark belong to ports that are gone. The map and
        // entry i of each stage-0 member's feeds must be removed together, or later feeds would
        // belong to the wrong port.
        for (int i = g->portMaps.getCount() - 1; i >= 0; --i) {
            if (g->portMaps[i].seen)
                continue;
            if (g->stages.getCount() > 0)
                for (CAudioStackMember* m : g->stages[0]->members) {
                    if (i < m->feeds.getCount()) {
                        if (m->feeds[i] && m->process)
                            deactivateFeed(m->process, g->portMaps[i].port, m->feeds[i]);
                        m->feeds.removeAt(i);
                    }
                }
            g->portMaps.removeAt(i);
        }
        // Comes after the channel update, because new stages are filled from memberCount, and
        // before runList is collected, because it creates and deletes processes.
        resizeStages(g, stackCount(g->group));
        for (CAudioStackStage* stage : g->stages)
            for (CAudioStackMember* m : stage->members)
                if (m->process)
                    runList.append(m->process);
        // Translates a position in ports to a position in portMaps for buildFeedTable. It is
        // redone after the removals above, which shift those positions.
        g->portIndex.setCount(0);
        for (CAudioProcessPort* port : ports) {
            int32_t index = -1;
            for (int i = 0; i < g->portMaps.getCount(); ++i)
                if (g->portMaps[i].port == port->index)
                    index = i;
            g->portIndex.append(index);
        }
    }
    buildFeedTable();
}

}  // namespace zem
