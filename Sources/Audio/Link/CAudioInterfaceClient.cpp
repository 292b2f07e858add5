/*
 * Forwards an editor's requests to the engine as link commands and turns the engine's messages
 * back into stored state, listener calls and events. Each operation writes its command and passes
 * it to send, and the connector found in init carries it off; answers come in through the on...
 * handlers. Ids made by nextId tie the two directions together: an id is registered in a map with
 * its listener, travels in the command, and is looked up again when a message names it. Counts,
 * sample rate and undo labels are kept here, and a named event follows each change of them. Init
 * has to run first, since the connector and the client index come from it.
 */
#include "Audio/Link/CAudioInterfaceClient.h"

#include "Audio/Link/CAudioInterfaceConnector.h"
#include "Audio/Link/CEngineLinkWriter.h"
#include "Audio/Link/EngineLink.h"
#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamChange.h"
#include "Audio/Params/CAudioPreset.h"
#include "Core/CStream.h"

namespace zem {

// The group names listener works through its owner without a null check, so the pointer is set
// before anything can call it.
CAudioInterfaceClient::CAudioInterfaceClient()
{
    groupNamesListener.owner = this;
}

CAudioInterfaceClient::~CAudioInterfaceClient() = default;

// Makes the label import callable by name. Its handler returns null in every case, so a caller
// learns nothing about whether the command went out.
void CAudioInterfaceClient::initClassInfo(CClassInfo* info)
{
    CObject::initClassInfo(info);
    info->addMethodHandlerNoParams(
        "import-channel-labels",
        methodHandlerNoParams<CAudioInterfaceClient, &CAudioInterfaceClient::importChannelLabels>);
}

CErrorList* CAudioInterfaceClient::init()
{
    if (CErrorList* err = CObject::init())
        return ZEM_ERROR(err, getFullName());
    if (CErrorList* err = findObjectByAttr(connector, "client-connector", true))
        return ZEM_ERROR(err, getFullName());
    connector->setClient(this);
    // Needed before the first command: the requests below carry this index so that the engine can
    // answer this client, and nextId builds every id from it.
    clientIndex = connector->getClientIndex();
    // Placeholders until the engine answers. They are set before the requests go out, so an answer
    // that arrives during a send is not overwritten by them.
    sampleRate = 44100.0;
    internalChannelCount = 2;
    groupCount = 2;
    inputChannelCount = 2;
    outputChannelCount = 2;
    sideChainChannelCount = 0;
    requestInternalChannelCount();
    requestGroupCount();
    requestChannelCounts();
    requestSampleRate();
    requestUndoHistory();
    const CString groupNames = getStringAttr("group-names-param");
    // The attribute is optional. The id returned by addParamListener is not kept, because deinit
    // withdraws the listener through the map like the others.
    if (!groupNames.isEmpty()) {
        groupNamesListener.owner = this;
        addParamListener(groupNames, &groupNamesListener);
    }
    return nullptr;
}

// Withdraws everything still registered, then detaches from the connector. The removals must come
// first, while the connector still has its client. The loops leave the entries in the maps, as
// erasing would disturb the iteration. After an init that found no connector, each send just
// returns false and the detach is skipped.
void CAudioInterfaceClient::deinit()
{
    for (auto& e : paramListeners)
        send(CEngineLinkWriter(kCmdRemoveParamListener).putInt(e.key()));
    for (auto& e : registryListeners)
        send(CEngineLinkWriter(kCmdRemoveRegistryListener).putInt(e.key()));
    for (auto& e : vizRequests)
        send(CEngineLinkWriter(kCmdRemoveVizRequest).putInt(e.key()));
    if (connector)
        connector->setClient(nullptr);
    CObject::deinit();
}

// Each kind of id has its own counter, which runs from 0 to kMaxIdsPerKind - 1 and then starts at
// 0 again. Passing null for the map skips the lookup, so the first candidate is taken.
template <typename Map>
int32_t CAudioInterfaceClient::nextId(int32_t& counter, const Map* inUse)
{
    // Wraps within this client's range, passing over ids still registered;
    // with every id of the kind taken the next one is reused regardless.
    for (int32_t tries = 0; tries < kMaxIdsPerKind; ++tries) {
        const int32_t id = makeLinkId(clientIndex, counter);
        counter = (counter + 1) % kMaxIdsPerKind;
        if (!inUse || !inUse->find(id))
            return id;
    }
    // Reached after kMaxIdsPerKind steps, which bring the counter back to where it began, so this
    // is the same id the loop tried first.
    const int32_t id = makeLinkId(clientIndex, counter);
    counter = (counter + 1) % kMaxIdsPerKind;
    return id;
}

// Closes the command into a local buffer and hands it to the connector. Returns false when there
// is no connector, so operations can be called before init has found one; otherwise the result is
// the connector's own.
bool CAudioInterfaceClient::send(CEngineLinkWriter& command)
{
    CByteBuffer blob;
    command.finish(blob);
    return connector && connector->send(&blob);
}

// An event handler's error ends here in the log, so a failing handler does not stop the message
// handler that fired the event.
void CAudioInterfaceClient::fire(const char* event)
{
    if (CErrorList* err = sendEvent(event, false))
        logError(ZEM_ERROR(err, getFullName()));
}

CErrorList* CAudioInterfaceClient::importChannelLabels()
{
    send(CEngineLinkWriter(kCmdImportChannelLabels));
    return nullptr;
}

// ---- Operations ------------------------------------------------------------

int32_t CAudioInterfaceClient::beginEdit(const CString& label, bool merge, int32_t mergeId)
{
    // No map of open transactions is kept on this side, hence the null; the cast only gives the
    // template its map type. The caller holds the id and passes it to setParamValues,
    // resetParamToDefault, endEdit or cancelEdit.
    const int32_t id = nextId(transactionCounter, static_cast<const CMap<int32_t, int32_t>*>(nullptr));
    send(CEngineLinkWriter(kCmdBeginEdit).putInt(id).putString(label).putFlag(merge).putInt(mergeId));
    return id;
}

void CAudioInterfaceClient::cancelEdit(int32_t transaction)
{
    send(CEngineLinkWriter(kCmdCancelEdit).putInt(transaction));
}

void CAudioInterfaceClient::endEdit(int32_t transaction, const CString& label)
{
    send(CEngineLinkWriter(kCmdEndEdit).putInt(transaction).putString(label));
}

void CAudioInterfaceClient::requestUndoHistory()
{
    send(CEngineLinkWriter(kCmdRequestUndoHistory).putInt(clientIndex));
}

void CAudioInterfaceClient::setUndoPosition(int32_t position)
{
    send(CEngineLinkWriter(kCmdSetUndoPosition).putInt(position));
}

int32_t CAudioInterfaceClient::addParamListener(const CString& name, CAudioInterfaceParamListener* listener)
{
    const int32_t id = nextId(paramListenerCounter, &paramListeners);
    // The entry is filled in before the command is sent, so an info or values message that arrives
    // during the send already finds its listener.
    CParamEntry& entry = paramListeners.findOrInsert(id);
    entry.name = name;
    entry.listener = listener;
    send(CEngineLinkWriter(kCmdAddParamListener).putString(name).putInt(id));
    return id;
}

// An id that is not registered sends nothing, so removing twice is harmless. Once the entry is
// erased, messages still on their way for this id are dropped by the handlers.
void CAudioInterfaceClient::removeParamListener(int32_t id)
{
    if (!paramListeners.find(id))
        return;
    send(CEngineLinkWriter(kCmdRemoveParamListener).putInt(id));
    paramListeners.erase(id);
}

void CAudioInterfaceClient::setParamValues(int32_t id, const CAudioParamChange& change, int32_t transaction)
{
    CEngineLinkWriter command(kCmdSetParamValues);
    command.putInt(id).putInt(transaction);
    // The error from save goes to the writer, which is why it is neither deleted nor returned
    // here. The change follows both ids in the stream, and the first of them stands for the
    // parameter, so a listener must have been added for it.
    command.check(change.save(command.stream()));
    send(command);
}

void CAudioInterfaceClient::resetParamToDefault(int32_t id, int32_t group, int32_t element, int32_t transaction,
                                                bool firstDefault)
{
    send(CEngineLinkWriter(kCmdResetParamToDefault)
             .putInt(id)
             .putInt(group)
             .putInt(element)
             .putInt(transaction)
             .putFlag(firstDefault));
}

void CAudioInterfaceClient::addRegistryListener(const CString& name, CAudioInterfaceRegistryListener* listener,
                                                int32_t& id)
{
    // Written through the reference before the command goes out, so the caller's own variable
    // already holds the id if the listener is called during the send or from registryConnected.
    id = nextId(registryListenerCounter, &registryListeners);
    CRegistryEntry& entry = registryListeners.findOrInsert(id);
    entry.name = name;
    entry.listener = listener;
    send(CEngineLinkWriter(kCmdAddRegistryListener).putString(name).putInt(id));
    if (listener)
        listener->registryConnected();
}

void CAudioInterfaceClient::removeRegistryListener(int32_t id)
{
    if (!registryListeners.find(id))
        return;
    send(CEngineLinkWriter(kCmdRemoveRegistryListener).putInt(id));
    registryListeners.erase(id);
}

void CAudioInterfaceClient::setCurrentProgram(int32_t registryId, int32_t index)
{
    send(CEngineLinkWriter(kCmdSetCurrentProgram).putInt(registryId).putInt(index));
}

void CAudioInterfaceClient::renameProgram(int32_t registryId, int32_t index, const CString& name)
{
    send(CEngineLinkWriter(kCmdRenameProgram).putInt(registryId).putInt(index).putString(name));
}

void CAudioInterfaceClient::activateRomPreset(int32_t registryId, int32_t index)
{
    send(CEngineLinkWriter(kCmdActivateRomPreset).putInt(registryId).putInt(index));
}

// Alone among the operations here, this one passes on the result of send, so a caller can tell
// when the command did not leave.
bool CAudioInterfaceClient::activatePreset(int32_t registryId, const CAudioPreset& preset, int32_t group)
{
    CEngineLinkWriter command(kCmdActivatePreset);
    command.putInt(registryId).putInt(group);
    command.check(preset.save(command.stream()));
    return send(command);
}

void CAudioInterfaceClient::applyPresetData(int32_t registryId, const CAudioPreset& preset)
{
    CEngineLinkWriter command(kCmdApplyPresetData);
    command.putInt(registryId);
    command.check(preset.save(command.stream()));
    send(command);
}

// The preset comes later through onPresetData, which gives the listener the cookie that arrived
// with it. A caller with several requests open can tell the answers apart by using a different
// cookie for each.
void CAudioInterfaceClient::requestPreset(int32_t registryId, int32_t cookie, bool fromRom, int32_t index,
                                          int32_t group)
{
    send(CEngineLinkWriter(kCmdRequestPreset).putInt(registryId).putInt(cookie).putFlag(fromRom).putInt(index).putInt(group));
}

void CAudioInterfaceClient::requestBank(int32_t registryId, int32_t cookie, bool fromRom)
{
    send(CEngineLinkWriter(kCmdRequestBank).putInt(registryId).putInt(cookie).putFlag(fromRom));
}

void CAudioInterfaceClient::resetMaster(int32_t registryId)
{
    send(CEngineLinkWriter(kCmdResetMaster).putInt(registryId));
}

void CAudioInterfaceClient::switchAB(int32_t registryId)
{
    send(CEngineLinkWriter(kCmdSwitchAB).putInt(registryId));
}

void CAudioInterfaceClient::copyAB(int32_t registryId)
{
    send(CEngineLinkWriter(kCmdCopyAB).putInt(registryId));
}

int32_t CAudioInterfaceClient::addVizRequest(int32_t sourceSlot, const CString& name)
{
    const int32_t id = nextId(vizRequestCounter, &vizRequests);
    CVizEntry& entry = vizRequests.findOrInsert(id);
    entry.slot = sourceSlot;
    entry.name = name;
    send(CEngineLinkWriter(kCmdAddVizRequest).putInt(sourceSlot).putString(name).putInt(id));
    return id;
}

void CAudioInterfaceClient::removeVizRequest(int32_t id)
{
    if (!vizRequests.find(id))
        return;
    send(CEngineLinkWriter(kCmdRemoveVizRequest).putInt(id));
    vizRequests.erase(id);
}

// Names only the client, not a single request id, unlike addVizRequest and removeVizRequest.
void CAudioInterfaceClient::requestVizData()
{
    send(CEngineLinkWriter(kCmdRequestVizData).putInt(clientIndex));
}

void CAudioInterfaceClient::requestExportSlotNames()
{
    send(CEngineLinkWriter(kCmdRequestExportSlotNames).putInt(clientIndex));
}

void CAudioInterfaceClient::requestInternalChannelCount()
{
    send(CEngineLinkWriter(kCmdRequestInternalChannelCount).putInt(clientIndex));
}

void CAudioInterfaceClient::requestGroupCount()
{
    send(CEngineLinkWriter(kCmdRequestGroupCount).putInt(clientIndex));
}

void CAudioInterfaceClient::requestChannelCounts()
{
    send(CEngineLinkWriter(kCmdRequestChannelCounts).putInt(clientIndex));
}

void CAudioInterfaceClient::requestSampleRate()
{
    send(CEngineLinkWriter(kCmdRequestSampleRate).putInt(clientIndex));
}

// ---- Messages --------------------------------------------------------------

void CAudioInterfaceClient::onUndoHistory(CInputStream& in)
{
    // The old list is dropped before reading, so labels never pile up over several messages. A
    // count of zero or less leaves the list empty.
    undoLabels.clear();
    CErrorList* err = in.readInt32(undoPosition);
    int32_t count = 0;
    if (!err)
        err = in.readInt32(count);
    for (int32_t i = 0; i < count && !err; ++i) {
        // Appended before it is read: a failed read leaves it (empty) in place.
        CString* label = undoLabels.addNew();
        err = in.readString(*label);
    }
    // Guarantees at least one label, so position 0 has an entry to point at. If the position
    // itself cannot be read, the list ends up as one empty label; if the second of three labels
    // fails, the first stays, followed by the failed entry and this one.
    if (err) {
        delete err;
        undoLabels.addNew();
        undoPosition = 0;
    }
    fire("undo-history-changed");
}

void CAudioInterfaceClient::onParamInfo(int32_t id, CInputStream& in)
{
    auto entry = paramListeners.find(id);
    // The listener hands over ownership of any error it returns, and it is discarded here;
    // deleting null does nothing. Unknown ids are ignored, since a message can arrive after its
    // listener was removed.
    if (entry && entry.value().listener)
        delete entry.value().listener->updateParamInfo(in);
}

void CAudioInterfaceClient::onParamValues(int32_t id, CInputStream& in)
{
    auto entry = paramListeners.find(id);
    if (!entry || !entry.value().listener)
        return;
    CAudioParamChange change;
    // Lives until the listener has returned, so anything the loaded change refers to in it stays
    // valid during the call.
    CAudioParamChangeData holder;
    if (CErrorList* err = holder.load(in, change)) {
        delete err;
        return;
    }
    entry.value().listener->updateParamValues(change);
}

void CAudioInterfaceClient::onRegistryState(int32_t id, CInputStream& in)
{
    auto entry = registryListeners.find(id);
    if (!entry || !entry.value().listener)
        return;
    // Everything is read into locals first, in the order form, code, current program, count,
    // names, A/B side. A message cut short at any point therefore leaves the listener with its
    // former state instead of half of a new one.
    int32_t form = 0;
    int32_t current = 0;
    int32_t count = 0;
    CString code;
    CStringArray names;
    CErrorList* err = in.readInt32(form);
    if (!err)
        err = in.readString(code);
    if (!err)
        err = in.readInt32(current);
    if (!err)
        err = in.readInt32(count);
    for (int32_t i = 0; i < count && !err; ++i) {
        CString* name = names.addNew();
        err = in.readString(*name);
    }
    int32_t showingB = 0;
    if (!err)
        err = in.readInt32(showingB);
    if (err) {
        delete err;
        return;
    }
    // Any form other than 0 is reported as the factory list.
    entry.value().listener->updateRegistryState(form != 0, code, names, current);
    entry.value().listener->updateABSide(showingB != 0);
}

void CAudioInterfaceClient::onPresetData(int32_t registryId, int32_t cookie, bool isPreset, CInputStream& in)
{
    auto entry = registryListeners.find(registryId);
    if (!entry || !entry.value().listener)
        return;
    // A record that does not read reaches nobody.
    if (isPreset) {
        CAudioPreset preset;
        if (CErrorList* err = preset.load(in)) {
            delete err;
            return;
        }
        entry.value().listener->presetReceived(cookie, preset);
    } else {
        CAudioPresetBank bank;
        if (CErrorList* err = bank.load(in)) {
            delete err;
            return;
        }
        entry.value().listener->bankReceived(cookie, bank);
    }
}

// Only announces the clear; the counts, labels and listeners held here stay as they are.
void CAudioInterfaceClient::onClear()
{
    fire("clear");
}

void CAudioInterfaceClient::onInternalChannelCount(int32_t count)
{
    // Stored before the event so that its handlers read the new value. The event is fired even
    // when the count has not changed.
    internalChannelCount = count;
    fire("update-internal-channel-count");
}

void CAudioInterfaceClient::onGroupCount(int32_t count)
{
    groupCount = count;
    fire("update-group-count");
}

void CAudioInterfaceClient::onChannelCounts(int32_t inputs, int32_t outputs, int32_t sideChain)
{
    // All three are stored before the single event, so a handler never sees a mixture. Going from
    // 2, 2, 0 to 1, 2, 1, it sees only the final three.
    inputChannelCount = inputs;
    outputChannelCount = outputs;
    sideChainChannelCount = sideChain;
    fire("update-io-channel-counts");
}

void CAudioInterfaceClient::onSampleRate(double rate)
{
    sampleRate = rate;
    fire("update-sample-rate");
}

// ---- Group names -----------------------------------------------------------

CErrorList* CAudioInterfaceClient::CGroupNamesParamListener::updateParamInfo(CInputStream& in)
{
    CAudioParamInfo& info = owner->groupNamesInfo;
    if (CErrorList* err = info.load(in)) {
        // The info stays invalid after a failed read.
        info.isValid = false;
        // The error is dealt with here and null is returned, so onParamInfo has nothing left to
        // delete.
        delete err;
        return nullptr;
    }
    if (!info.isValid)
        return nullptr;
    // Takes the storage's shape from the new layout first, then fills it from the info, so names
    // can be read before any values message arrives.
    owner->groupNamesValues.reset(info.layout);
    owner->groupNamesValues.resetFromInfo(info);
    return nullptr;
}

void CAudioInterfaceClient::CGroupNamesParamListener::updateParamValues(const CAudioParamChange& change)
{
    const CAudioParamInfo& info = owner->groupNamesInfo;
    // A change is applied only if it was made for the layout now held. With revision 5 in the
    // info, a late change of revision 4 is dropped, as its elements may no longer match the
    // storage. Without valid info there is no layout to compare with.
    if (!info.isValid || change.esize != info.layout.esize || change.dtype != info.layout.dtype ||
        change.revision != info.layout.revision)
        return;
    owner->groupNamesValues.applyChange(change);
}

// Built from the held info and values at each call, with no request to the engine. Changes of the
// names fire no event here, so callers have to ask again to see them.
CString CAudioInterfaceClient::getGroupName(int32_t index) const
{
    return getParamElementText(groupNamesInfo, groupNamesValues, index);
}

}  // namespace zem
