/*
 * Carries commands from the editor to the engine side and messages back to the editor. A command
 * is decoded and run inside the sender's call, under the engine-side lock, while messages wait in
 * one of two places: a plain list for those queued on the editor's own thread, and slots for those
 * from other threads. Both draw arrival numbers from one counter, so a drain can merge them into a
 * single order before handing them to the client. Where a message found no room, only its kind is
 * remembered, and the drain then asks the engine side for that state afresh.
 */
#include "Audio/Link/CAudioInterfaceConnector.h"

#include "Audio/Link/CAudioInterfaceClient.h"
#include "Audio/Link/CAudioVizData.h"
#include "Audio/Link/CEngineLinkWriter.h"
#include "Audio/Link/EngineLink.h"
#include "Audio/Params/CAudioParamChange.h"
#include "Core/CMemoryReader.h"
#include "Core/CNotifyServer.h"
#include "Core/CEntryCount.h"

#include <windows.h>

#include <cstring>

namespace zem {

// A failed step of a command: the reader's or effect's chain, passed up.
#define LINK_TRY(expr)                          \
    do {                                        \
        if (CErrorList* err_ = (expr))          \
            return ZEM_ERROR(err_);             \
    } while (0)

// The list owns its entries. Null entries may remain where takeQueued moved a blob to the merged
// list; deleting null does nothing.
CBlobList::~CBlobList()
{
    for (int i = getCount() - 1; i >= 0; --i)
        delete (*this)[i];
}

// ---- Engine side ----------------------------------------------------------

void CAudioInterfaceBaseConnector::setBase(CAudioInterfaceCommands* newBase)
{
    // Commands hold this lock from start to end, so the base cannot be exchanged while another
    // thread's command is still using it.
    CLock hold(lock);
    base = newBase;
}

// Must be built with the connector's lock held, which is what guards commandDepth. Only the
// outermost command records the thread: a command run from within another takes the depth from 1
// to 2 and leaves commandThread alone.
CAudioInterfaceBaseConnector::InCommand::InCommand(CAudioInterfaceBaseConnector& connector) : connector(connector)
{
    if (connector.commandDepth++ == 0)
        connector.commandThread = GetCurrentThreadId();
    // This count belongs to no single connector, which lets the static anyCommandHere answer
    // without one.
    CEntryCount::raise();
}

// Runs on early error returns too, so a failed command cannot leave the depth raised. Callers
// declare the lock first, so this still happens under it.
CAudioInterfaceBaseConnector::InCommand::~InCommand()
{
    CEntryCount::lower();
    if (--connector.commandDepth == 0)
        connector.commandThread = 0;
}

// Reads the thread id without taking the lock. Between commands the id is 0, which no running
// thread has, so the answer is then false.
bool CAudioInterfaceBaseConnector::inCommandHere() const
{
    return commandThread.load() == GetCurrentThreadId();
}

bool CAudioInterfaceBaseConnector::anyCommandHere()
{
    return CEntryCount::anyHere();
}

// Asks the base for the whole state of each message kind whose bit is set in `kinds`. It counts as
// a command, so a drain started on this thread meanwhile puts itself off. Kinds without a branch
// here, such as preset or visualisation data, are not sent again.
void CAudioInterfaceBaseConnector::resendStates(int32_t clientIndex, uint32_t kinds)
{
    CLock hold(lock);
    InCommand running(*this);
    // Without a base there is no state to send, and this is no error here, unlike in
    // processClientData.
    if (!base)
        return;
    auto lost = [kinds](int32_t code) { return (kinds & messageKindBit(code)) != 0; };
    // A new info replaces the values whole: they follow it.
    if (lost(kMsgParamInfo))
        base->sendParamInfoStates(clientIndex);
    else if (lost(kMsgParamValues))
        base->sendParamValueStates(clientIndex);
    if (lost(kMsgRegistryState))
        base->sendRegistryStates(clientIndex);
    if (lost(kMsgUndoHistory))
        base->sendUndoHistory(clientIndex);
    if (lost(kMsgInternalChannelCount))
        base->sendInternalChannelCount(clientIndex);
    if (lost(kMsgGroupCount))
        base->sendGroupCount(clientIndex);
    if (lost(kMsgChannelCounts))
        base->sendChannelCounts(clientIndex);
    if (lost(kMsgSampleRate))
        base->sendSampleRate(clientIndex);
    if (lost(kMsgExportSlotNames))
        base->sendExportSlotNames(clientIndex);
}

// A missing base and an unknown id give the same error. After success `registry` is never null, so
// the callers use it unchecked.
CErrorList* CAudioInterfaceBaseConnector::getRegistry(int32_t id, CAudioInterfaceRegistry*& registry)
{
    registry = base ? base->findRegistry(id) : nullptr;
    if (!registry)
        return ZEM_ERROR(nullptr, emptyString,
                         "@zemstr_CAudioInterfaceBaseConnector_getRegistry_NoRegistry No param registry object '%1' found.",
                         CString::fromInt(id));
    return nullptr;
}

// Consumes the registry id, so it has to be called before the command's other arguments are read.
CErrorList* CAudioInterfaceBaseConnector::readRegistry(CInputStream& in, CAudioInterfaceRegistry*& registry)
{
    registry = nullptr;
    int32_t id = 0;
    LINK_TRY(in.readInt32(id));
    LINK_TRY(getRegistry(id, registry));
    return nullptr;
}

// The first int32 is the command code; the rest of the stream is left to runCommand. Whatever
// error comes back reaches the sender as this call's result.
CErrorList* CAudioInterfaceBaseConnector::processClientData(CInputStream* in)
{
    CLock hold(lock);
    InCommand running(*this);
    if (!base)
        return ZEM_ERROR(nullptr, getFullName(),
                         "@zemstr_CAudioInterfaceBaseConnector_processClientData_NoBase No base object defined.");
    int32_t code = 0;
    CErrorList* err = in->readInt32(code);
    if (!err)
        err = runCommand(code, *in);
    return err ? ZEM_ERROR(err, getFullName()) : nullptr;
}

// The numbered locals are filled in the order the arguments stand on the wire, and mean something
// different in each case. Where all arguments are read here, the operation starts only after the
// last read succeeded, so a truncated command changes nothing. Reordering the reads of a case
// breaks it against its sender.
CErrorList* CAudioInterfaceBaseConnector::runCommand(int32_t code, CInputStream& in)
{
    int32_t a = 0;
    int32_t b = 0;
    int32_t c = 0;
    int32_t d = 0;
    int32_t e = 0;
    CString text;
    CAudioInterfaceRegistry* registry = nullptr;
    switch (code) {
    case kCmdBeginEdit:
        LINK_TRY(in.readInt32(a));
        LINK_TRY(in.readString(text));
        LINK_TRY(in.readInt32(b));
        LINK_TRY(in.readInt32(c));
        base->beginEdit(a, text, b != 0, c);
        return nullptr;
    case kCmdCancelEdit:
        LINK_TRY(in.readInt32(a));
        base->cancelEdit(a);
        return nullptr;
    case kCmdEndEdit:
        LINK_TRY(in.readInt32(a));
        LINK_TRY(in.readString(text));
        base->endEdit(a, text);
        return nullptr;
    case kCmdRequestUndoHistory:
        LINK_TRY(in.readInt32(a));
        base->sendUndoHistory(a);
        return nullptr;
    case kCmdSetUndoPosition:
        LINK_TRY(in.readInt32(a));
        base->setUndoPosition(a);
        return nullptr;
    case kCmdAddParamListener:
        LINK_TRY(in.readString(text));
        LINK_TRY(in.readInt32(a));
        base->addParamListener(text, a);
        return nullptr;
    case kCmdRemoveParamListener:
        LINK_TRY(in.readInt32(a));
        base->removeParamListener(a);
        return nullptr;
    // On the wire the transaction stands between the listener id and the change, although
    // setParamValues takes it last.
    case kCmdSetParamValues: {
        LINK_TRY(in.readInt32(a));
        LINK_TRY(in.readInt32(b));
        CAudioParamChange change;
        CAudioParamChangeData holder;
        LINK_TRY(holder.load(in, change));
        // Set after the load, so the change names this connector as its source whatever the load
        // filled in.
        change.source = this;
        base->setParamValues(a, change, b);
        return nullptr;
    }
    case kCmdResetParamToDefault:
        LINK_TRY(in.readInt32(a));
        LINK_TRY(in.readInt32(b));
        LINK_TRY(in.readInt32(c));
        LINK_TRY(in.readInt32(d));
        LINK_TRY(in.readInt32(e));
        // Flags travel as int32; any non-zero value counts as true.
        base->resetParamToDefault(a, b, c, d, e != 0);
        return nullptr;
    case kCmdAddRegistryListener:
        LINK_TRY(in.readString(text));
        LINK_TRY(in.readInt32(a));
        base->addRegistryListener(text, a);
        return nullptr;
    case kCmdRemoveRegistryListener:
        LINK_TRY(in.readInt32(a));
        base->removeRegistryListener(a);
        return nullptr;
    case kCmdSetCurrentProgram:
        LINK_TRY(readRegistry(in, registry));
        LINK_TRY(in.readInt32(a));
        // Passing this connector as the origin lets the registry's change notice say where the
        // change came from.
        registry->setCurrentProgram(a, this);
        return nullptr;
    case kCmdRenameProgram:
        LINK_TRY(readRegistry(in, registry));
        LINK_TRY(in.readInt32(a));
        LINK_TRY(in.readString(text));
        registry->renameProgram(a, text, this);
        return nullptr;
    case kCmdActivateRomPreset:
        LINK_TRY(readRegistry(in, registry));
        LINK_TRY(in.readInt32(a));
        registry->activateRomPreset(a);
        return nullptr;
    case kCmdActivatePreset:
        LINK_TRY(readRegistry(in, registry));
        LINK_TRY(in.readInt32(a));
        // The preset record follows the group in the same stream and is read by the registry
        // itself. Its error is passed up, which is how the sender learns that the preset was not
        // applied.
        LINK_TRY(registry->activatePreset(in, false, a));
        return nullptr;
    // Both requests begin with the same three fields; only a preset request adds index and group.
    // The answer repeats the registry id and cookie so that the client can match it to its
    // request.
    case kCmdRequestPreset:
    case kCmdRequestBank: {
        const bool preset = code == kCmdRequestPreset;
        LINK_TRY(in.readInt32(a));  // registry id
        LINK_TRY(in.readInt32(b));  // cookie
        LINK_TRY(in.readInt32(c));  // from the factory bank
        if (preset) {
            LINK_TRY(in.readInt32(d));  // preset index
            LINK_TRY(in.readInt32(e));  // group
        }
        LINK_TRY(getRegistry(a, registry));
        CEngineLinkWriter answer(kMsgPresetData);
        // This order, id, cookie, flag, then data, is the one dispatch reads on the editor side.
        answer.putInt(a).putInt(b).putFlag(preset);
        if (preset)
            LINK_TRY(registry->acquirePreset(c != 0, d, e, answer.stream(), false));
        else
            LINK_TRY(registry->acquireBank(c != 0, answer.stream(), false));
        // Reached only when the registry wrote its data without error. After a failure the
        // half-written answer is discarded and the sender gets the error instead of a message.
        CByteBuffer blob;
        answer.finish(blob);
        // The client is derived from the registry id, which carries the client index above its low
        // 16 bits: id 131075 is (2 << 16) + 3 and belongs to client 2.
        send(clientOfId(a), &blob);
        return nullptr;
    }
    case kCmdApplyPresetData:
        LINK_TRY(readRegistry(in, registry));
        // Returns no error, so unlike activatePreset a failure inside it does not reach the sender
        // through this call.
        registry->applyPresetData(in);
        return nullptr;
    case kCmdResetMaster:
    case kCmdSwitchAB:
    case kCmdCopyAB:
        LINK_TRY(readRegistry(in, registry));
        if (code == kCmdResetMaster)
            registry->resetMaster();
        else if (code == kCmdSwitchAB)
            registry->switchAB();
        else
            registry->copyAB();
        return nullptr;
    case kCmdAddVizRequest:
        // The slot is checked only after all three fields are read; one outside -1 to
        // kVizSlotCount - 1 ends in an error and registers nothing.
        LINK_TRY(in.readInt32(a));
        LINK_TRY(in.readString(text));
        LINK_TRY(in.readInt32(b));
        // A source is this instance's own data (-1) or one of the export slots.
        if (a < -1 || a >= kVizSlotCount)
            return ZEM_ERROR(nullptr, emptyString,
                             "@zemstr_CAudioInterfaceBaseConnector_processClientData_Slot Invalid export slot %1.",
                             CString::fromInt(a));
        base->addVizRequest(a, text, b);
        return nullptr;
    case kCmdRemoveVizRequest:
        LINK_TRY(in.readInt32(a));
        base->removeVizRequest(a);
        return nullptr;
    case kCmdRequestVizData: {
        // This is a client index already, not an id, so it goes to send without clientOfId.
        LINK_TRY(in.readInt32(a));
        CEngineLinkWriter answer(kMsgVizData);
        LINK_TRY(base->writeVizData(answer.stream()));
        CByteBuffer blob;
        answer.finish(blob);
        send(a, &blob);
        return nullptr;
    }
    // These five carry nothing but the client index. The base answers with a message to that
    // client, not through the return value.
    case kCmdRequestExportSlotNames:
    case kCmdRequestInternalChannelCount:
    case kCmdRequestGroupCount:
    case kCmdRequestChannelCounts:
    case kCmdRequestSampleRate:
        LINK_TRY(in.readInt32(a));
        if (code == kCmdRequestExportSlotNames)
            base->sendExportSlotNames(a);
        else if (code == kCmdRequestInternalChannelCount)
            base->sendInternalChannelCount(a);
        else if (code == kCmdRequestGroupCount)
            base->sendGroupCount(a);
        else if (code == kCmdRequestChannelCounts)
            base->sendChannelCounts(a);
        else
            base->sendSampleRate(a);
        return nullptr;
    case kCmdImportChannelLabels:
        base->importChannelLabels();
        return nullptr;
    default:
        // An unknown command is an error for its sender, whereas dispatch passes over unknown
        // message codes in silence.
        return ZEM_ERROR(nullptr, emptyString,
                         "@zemstr_CAudioInterfaceBaseConnector_processClientData_InvalidType Invalid data type %1.",
                         CString::fromInt(code));
    }
}

// ---- Editor side ----------------------------------------------------------

CAudioInterfaceClientConnector::~CAudioInterfaceClientConnector()
{
    // A connector released without its detach must not stay in the record.
    if (wake)
        wake->leave(this);
    if (wakeOwn)
        wakeOwn->leave(this);
    // Messages still waiting in this thread's list are deleted with it and never handed out.
    delete queue;
}

void CAudioInterfaceClientConnector::initClassInfo(CClassInfo* info)
{
    CObject::initClassInfo(info);
    info->addMethodHandlerNoParams(
        "process-base-data",
        methodHandlerNoParams<CAudioInterfaceClientConnector, &CAudioInterfaceClientConnector::onProcessBaseData>);
}

CErrorList* CAudioInterfaceClientConnector::init()
{
    if (CErrorList* err = CObject::init())
        return ZEM_ERROR(err, getFullName());
    {
        // Other threads push into the slots under this same lock.
        CLock hold(queueLock);
        slots.reserve();
    }
    // The connector listens to its own event: raiseDrain sends the proxy event, which calls
    // onProcessBaseData through the method registered in initClassInfo.
    listenObject(getFullName(), "process-base-data-proxy", "process-base-data");
    // Joins only when neither wake is set, so a repeated init does not join twice. Without an
    // event bridge the join gets no window.
    if (!wake && !wakeOwn) {
        uint32_t thread = 0;
        CObjectEventBridge* bridge = nullptr;
        findEventBridge(thread, bridge);
        wake = CLinkWake::join(this, bridge ? bridge->getWakeWindow() : nullptr);
    }
#if defined(TIDEWELL_LOCK_ORDER)
    lockThread = GetCurrentThreadId();
#endif
    return nullptr;
}

void CAudioInterfaceClientConnector::detach()
{
#if defined(TIDEWELL_LOCK_ORDER)
    lockThread = 0;
#endif
    // Clearing the pointers after leaving keeps the destructor from leaving a second time.
    if (wake) {
        wake->leave(this);
        wake = nullptr;
    }
    if (wakeOwn) {
        wakeOwn->leave(this);
        wakeOwn = nullptr;
    }
    CObject::detach();
}

// A drain holds this lock throughout, so another thread cannot exchange the client while messages
// are being handed to it.
void CAudioInterfaceClientConnector::setClient(CAudioInterfaceClient* newClient)
{
    lockOrderOnThread(&lock, drainThread());
    CLock hold(lock);
    client = newClient;
}

// The lock covers only the slots. This thread's list is changed without it, so the call belongs on
// the editor's thread.
int32_t CAudioInterfaceClientConnector::getQueuedCount()
{
    CLock hold(queueLock);
    return (queue ? queue->getCount() : 0) + slots.getCount();
}

unsigned long CAudioInterfaceClientConnector::drainThread()
{
#if defined(TIDEWELL_LOCK_ORDER)
    return lockThread.load();
#else
    return 0;
#endif
}

// The editor's thread is the one that owns the event bridge. If no bridge is found the answer is
// false, and messages take the route for other threads.
bool CAudioInterfaceClientConnector::onOwnThread()
{
    uint32_t owner = 0;
    CObjectEventBridge* bridge = nullptr;
    return findEventBridge(owner, bridge) && owner == GetCurrentThreadId();
}

// Returns whether the caller should raise a drain. With `copy` false, on the editor's thread, the
// bytes are moved out of the blob and the caller keeps only the emptied object; in the other cases
// the bytes are copied.
bool CAudioInterfaceClientConnector::queueBaseData(CByteBuffer* blob, bool copy)
{
    if (onOwnThread()) {
        keepOwn(blob->getData(), blob->getSize(), copy ? nullptr : blob);
        return true;
    }
    return queueOther(blob->getData(), blob->getSize());
}

bool CAudioInterfaceClientConnector::queueBaseBytes(const uint8_t* data, int32_t size)
{
    if (onOwnThread()) {
        keepOwn(data, size, nullptr);
        return true;
    }
    return queueOther(data, size);
}

bool CAudioInterfaceClientConnector::queueOther(const uint8_t* data, int32_t size)
{
    CLock hold(queueLock);
    // The number is used up even if the message is dropped. Gaps do no harm, since numbers are
    // only compared for order.
    if (!storeOther(nextSequence++, data, size)) {
        // A message too short to hold a code is recorded under -1.
        int32_t code = -1;
        if (size >= 4)
            memcpy(&code, data, 4);
        droppedKinds |= messageKindBit(code);
    }
    // Marked until a drain takes it, whether or not a wake-up gets through:
    // the editor's thread finds it on its next tick or idle call.
    drainPosted = true;
    // While a wake-up is still outstanding no second one is needed: the drain it brings will find
    // this message as well.
    return wake && !wake->isOutstanding();
}

void CAudioInterfaceClientConnector::keepOwn(const uint8_t* data, int32_t size, CByteBuffer* taken)
{
    // Allocated here, outside the queue lock: the list is this thread's only.
    auto* entry = new CByteBuffer();
    if (taken) {
        entry->moveFrom(*taken);
    } else {
        entry->allocate(size);
        if (size)
            memcpy(entry->getData(), data, size_t(size));
    }
    // The number comes from the counter shared with the other threads, hence the short lock;
    // without it the two halves could not be merged in order.
    uint32_t sequence = 0;
    {
        CLock hold(queueLock);
        sequence = nextSequence++;
    }
    // takeQueued carries the whole list away, so the first message after a take starts a new one.
    if (!queue)
        queue = new CBlobList();
    queue->append(entry);
    // Blobs and numbers are parallel lists: entry i of one belongs to entry i of the other, so
    // both must be appended together.
    queue->sequences.append(sequence);
}

bool CAudioInterfaceClientConnector::storeOther(uint32_t sequence, const uint8_t* data, int32_t size)
{
    int32_t code = -1;
    if (size >= 4)
        memcpy(&code, data, 4);
    // Values without a slot are dropped, whatever their size: the drain asks
    // for every listener's values whole instead, as for any kind dropped.
    if (code == kMsgParamValues)
        return slots.push(sequence, data, size);
    // Other kinds get a second try through pushRecord; only when both refuse is the message lost
    // and false returned.
    return slots.push(sequence, data, size) || slots.pushRecord(sequence, data, size);
}

void CAudioInterfaceClientConnector::raiseDrain()
{
    if (!onOwnThread()) {
        // Only the wake-up: an event here would copy its parameters into the
        // bridge under the lock the editor's thread takes to deliver it.
        if (wake)
            wake->wake();
        return;
    }
    if (CErrorList* err = sendEvent("process-base-data-proxy", false))
        logError(ZEM_ERROR(err, getFullName()));
}

void CAudioInterfaceClientConnector::raiseDrainLater()
{
    {
        // The mark is set before the wake-up, so the woken thread cannot look for work and miss
        // it.
        CLock hold(queueLock);
        drainPosted = true;
    }
    if (wake)
        wake->wake();
}

// Gives up the caller's reference to the blob, which must not be used afterwards. Its content has
// already been moved or copied by then.
void CAudioInterfaceClientConnector::postBaseData(CByteBuffer* blob)
{
    const bool raise = queueBaseData(blob, false);
    blob->release();
    if (raise)
        raiseDrain();
}

// Returns a list the caller must delete, or null when nothing waits. With `all` false only this
// thread's list is taken, and `dropped` stays 0.
CBlobList* CAudioInterfaceClientConnector::takeQueued(bool all, uint32_t& dropped)
{
    // Detached first, so messages that handlers cause during the hand-out collect in a new list
    // and are found by the next pass.
    CBlobList* own = queue;
    queue = nullptr;
    dropped = 0;
    if (!all)
        return own;
    {
        CLock hold(queueLock);
        slots.take();
        // Every number below this has now been taken or dropped; the end of the outer drain uses
        // it to prune newestValues.
        takenBelow = nextSequence;
        // Read and cleared under the same lock as the take. A message dropped later sets its bit
        // again and is left for the next outer drain.
        dropped = droppedKinds;
        droppedKinds = 0;
        drainPosted = false;
    }
    // The half just taken stays this drain's until the next take, which only
    // a drain makes: merge it with this thread's list by arrival number,
    // without the lock.
    CLinkMessageSlots::Message stored{};
    bool haveStored = slots.nextTaken(stored);
    if (!haveStored)
        return own;
    auto* merged = new CBlobList();
    const int32_t fromOwn = own ? own->getCount() : 0;
    int32_t l = 0;
    while (haveStored || l < fromOwn) {
        // Takes the older of the two heads: own 5 and 8 with stored 6 give 5, 6, 8. The signed
        // difference keeps the order when the counter wraps: 0xFFFFFFFE against 1 gives -3, so it
        // counts as older.
        if (haveStored && (l == fromOwn || int32_t(stored.sequence - own->sequences[l]) < 0)) {
            // The bytes are copied because the merged list owns and deletes its entries.
            auto* entry = new CByteBuffer();
            entry->allocate(stored.size);
            if (stored.size)
                memcpy(entry->getData(), stored.data, size_t(stored.size));
            merged->append(entry);
            merged->sequences.append(stored.sequence);
            haveStored = slots.nextTaken(stored);
        } else {
            // The blob changes owner; the old place is set to null so that deleting `own` does not
            // free it.
            merged->append((*own)[l]);
            merged->sequences.append(own->sequences[l]);
            (*own)[l] = nullptr;
            ++l;
        }
    }
    delete own;
    return merged;
}

CErrorList* CAudioInterfaceClientConnector::onProcessBaseData()
{
    // The resend's answers wait for the drain that asked for them: it hands
    // them out once the engine side's locks are left.
    if (resending)
        return nullptr;
    // Inside a command (a host pumping messages from a call we made there):
    // the work stays marked for the next serve.
    if (CAudioInterfaceBaseConnector::anyCommandHere()) {
        raiseDrainLater();
        return nullptr;
    }
    lockOrderOnThread(&lock, drainThread());
    // Held through the whole hand-out. A nested drain takes it again on the same thread, so the
    // lock has to allow re-entry.
    CLock hold(lock);
    // A nested drain (a handler's command answered on this thread) hands out
    // only this thread's messages; the rest, and dropped messages, stay for
    // the outer drain, so that nothing newer goes out before something older.
    // The outer drain takes what other threads queued once: what they queue
    // while it runs waits for the next wake-up, tick or idle call.
    const bool outer = !draining;
    draining = true;
    CErrorList* err = nullptr;
    // Only the outer drain's first pass takes the slots. Later passes collect what handlers or the
    // resend queued on this thread, until a pass finds nothing.
    for (bool all = outer;; all = false) {
        uint32_t dropped = 0;
        CBlobList* taken = takeQueued(all, dropped);
        if (!taken && !dropped)
            break;
        CErrorList* passErr = nullptr;
        if (!client) {
            // Messages taken while no client is set are deleted below, not kept for a later
            // client.
            passErr = ZEM_ERROR(nullptr, getFullName(),
                                "@zemstr_CAudioInterfaceClientConnector_onProcessBaseData_NoClient No client object defined.");
        } else {
            if (taken)
                passErr = handOut(*taken);
            if (passErr)
                passErr = ZEM_ERROR(passErr, getFullName());
            // Messages dropped for want of room: the state of each kind
            // dropped, whole, replaces whatever they would have changed. The
            // answers only queue; the next pass hands them out.
            if (dropped) {
                // Each answer queued on this thread raises a drain at once; the flag makes that
                // drain return, leaving the answers to the next pass.
                resending = true;
                requestStates(dropped);
                resending = false;
            }
        }
        delete taken;
        // The first error becomes the result; later ones are logged, so none is lost and the loop
        // goes on.
        if (passErr) {
            if (err)
                logError(passErr);
            else
                err = passErr;
        }
    }
    if (outer) {
        draining = false;
        // Everything queued before the take is handed out or skipped: only
        // values a nested drain handed out since can still overtake.
        for (auto it = newestValues.begin(); it != newestValues.end();) {
            // Steps past the entry before erasing it, so the loop never continues from an erased
            // one. With takenBelow at 20, an entry holding 17 goes and one holding 23 stays.
            auto entry = it;
            ++it;
            if (int32_t(entry.value() - takenBelow) < 0)
                newestValues.erase(entry);
        }
    }
    return err;
}

// Builds the key under which one value message replaces another; false for other kinds and for
// messages under 24 bytes, which are then dispatched unfiltered. The element range is part of the
// key, so changes to elements 0 to 3 and to 0 to 1 do not replace each other.
bool CAudioInterfaceClientConnector::valueKey(const CByteBuffer& blob, ValueKey& key)
{
    // Code, listener id, then the change's group, first element, element
    // count and truncate flag.
    int32_t fields[6] = {};
    if (blob.getSize() < int32_t(sizeof(fields)))
        return false;
    memcpy(fields, blob.getData(), sizeof(fields));
    if (fields[0] != kMsgParamValues)
        return false;
    key = {fields[1], fields[2], fields[3], fields[4], fields[5]};
    return true;
}

CErrorList* CAudioInterfaceClientConnector::handOut(const CBlobList& taken)
{
    // A value goes out only when it is the newest of its listener's elements
    // known here: the editor shows the last one, and one older than a value
    // already handed out (a nested drain's answer to a handler's command)
    // would overtake it.
    ValueKey key{};
    // The first pass records the newest number per key for the whole batch before anything goes
    // out. If 4 and 9 share a key, 9 is recorded, and the second pass skips 4.
    for (int i = 0; i < taken.getCount(); ++i) {
        if (!valueKey(*taken[i], key))
            continue;
        const uint32_t sequence = taken.sequences[i];
        auto known = newestValues.find(key);
        if (!known)
            newestValues.findOrInsert(key) = sequence;
        else if (int32_t(sequence - known.value()) > 0)
            known.value() = sequence;
    }
    for (int i = 0; i < taken.getCount(); ++i) {
        if (valueKey(*taken[i], key)) {
            // Looked up again for each message, because a handler called just before may have run
            // a nested drain. If that handed out 12 for this key, the 9 still waiting here is
            // skipped.
            auto known = newestValues.find(key);
            if (known && known.value() != taken.sequences[i])
                continue;
        }
        // An error ends the batch: the messages after it are not handed out, and the caller
        // deletes them with the list.
        if (CErrorList* err = dispatch(*taken[i]))
            return err;
    }
    return nullptr;
}

// Needs a client, which onProcessBaseData has checked. The handlers return nothing, so the errors
// passed up from here are failed reads of the message's leading fields.
CErrorList* CAudioInterfaceClientConnector::dispatch(const CByteBuffer& blob)
{
    CMemoryReader in(blob.getData(), blob.getSize());
    int32_t code = 0;
    int32_t a = 0;
    int32_t b = 0;
    int32_t c = 0;
    LINK_TRY(in.readInt32(code));
    switch (code) {
    case kMsgUndoHistory:
        client->onUndoHistory(in);
        return nullptr;
    case kMsgParamInfo:
        LINK_TRY(in.readInt32(a));
        // Only the id is read here; the rest of the stream is left for the client to read.
        client->onParamInfo(a, in);
        return nullptr;
    case kMsgParamValues:
        LINK_TRY(in.readInt32(a));
        client->onParamValues(a, in);
        return nullptr;
    case kMsgRegistryState:
        LINK_TRY(in.readInt32(a));
        client->onRegistryState(a, in);
        return nullptr;
    case kMsgClear:
        client->onClear();
        return nullptr;
    case kMsgInternalChannelCount:
        LINK_TRY(in.readInt32(a));
        client->onInternalChannelCount(a);
        return nullptr;
    case kMsgGroupCount:
        LINK_TRY(in.readInt32(a));
        client->onGroupCount(a);
        return nullptr;
    case kMsgChannelCounts:
        LINK_TRY(in.readInt32(a));
        LINK_TRY(in.readInt32(b));
        LINK_TRY(in.readInt32(c));
        client->onChannelCounts(a, b, c);
        return nullptr;
    case kMsgSampleRate: {
        double rate = 0.0;
        LINK_TRY(in.readDouble(rate));
        client->onSampleRate(rate);
        return nullptr;
    }
    case kMsgPresetData:
        LINK_TRY(in.readInt32(a));
        LINK_TRY(in.readInt32(b));
        LINK_TRY(in.readInt32(c));
        client->onPresetData(a, b, c != 0, in);
        return nullptr;
    case kMsgVizData:
    case kMsgExportSlotNames:
        // Without a processor the data is dropped. Its errors are logged and not returned, so a
        // bad visualisation message does not stop the rest of the batch.
        if (CAudioInterfaceVizProcessor* viz = client->getVizProcessor()) {
            CErrorList* err = code == kMsgVizData ? viz->processVizData(in) : viz->processExportSlotNames(in);
            if (err)
                logError(ZEM_ERROR(err, getFullName()));
        }
        return nullptr;
    default:
        return nullptr;
    }
}

}  // namespace zem
