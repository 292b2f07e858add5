/*
 * Turns the engine's visualisation messages into timed calls on listeners. Each timer tick ages
 * the subscriptions and asks the client for data; the answer arrives in processVizData, which
 * delivers what is due and parks the rest in `pending`, keyed by due time, until a later message
 * releases it. Both routes end in `deliver`, which filters by subscription and resets the idle
 * count that the tick advances. Pending records are owned here, while listeners are held by bare
 * pointer and have to be removed before they go away.
 */
#include "Audio/Link/CVizExchange.h"

#include "Audio/Link/CAudioInterfaceClient.h"
#include "Core/CAttrValue.h"
#include "Core/CMath.h"
#include "Core/CStream.h"
#include "Core/CTimer.h"

namespace zem {

CVizExchange::~CVizExchange()
{
    clearPending();
}

void CVizExchange::initClassInfo(CClassInfo* info)
{
    CObject::initClassInfo(info);
    info->addMethodHandlerNoParams("on-clear", methodHandlerNoParams<CVizExchange, &CVizExchange::onClear>);
    info->addMethodHandlerNoParams("on-timer", methodHandlerNoParams<CVizExchange, &CVizExchange::onTimer>);
}

CErrorList* CVizExchange::init()
{
    if (CErrorList* err = CObject::init())
        return ZEM_ERROR(err, getFullName());
    if (CErrorList* err = findObjectByAttr(client, "interface-client", true))
        return ZEM_ERROR(err, getFullName());
    vizFps = getDoubleAttr("viz-fps", 0.0);
    // The negated test also catches a NaN rate; an absent attribute reads as 0.0 and ends up at 1
    // as well.
    if (!(vizFps >= 1.0))
        vizFps = 1.0;
    listenObject(client->getFullName(), "clear", "on-clear");
    client->setVizProcessor(this);
    // A quarter of a second in ticks: 30 fps gives 7.5, rounded to 8. At 1 fps it gives 0, so the
    // first tick after a record already counts as silence.
    timeoutTicks = int32_t(roundHalfAway(vizFps * 0.25));
    CAttrMap creation;
    creation.findOrInsert("fps").setDouble(vizFps);
    CTimer* timer = nullptr;
    if (CErrorList* err = createChild(timer, "core:timer", "timer", false, &creation, nullptr))
        return ZEM_ERROR(err, getFullName());
    listenObject(timer->getFullName(), "tick", "on-timer");
    client->requestExportSlotNames();
    return nullptr;
}

void CVizExchange::deinit()
{
    if (client) {
        // Another processor may have been set since; that one is left in place.
        if (client->getVizProcessor() == this)
            client->setVizProcessor(nullptr);
        for (auto& byName : subscriptions)
            for (auto& s : byName.value())
                client->removeVizRequest(s.value().requestId);
    }
    CObject::deinit();
}

void CVizExchange::clearPending()
{
    // The arrays hold bare pointers, so clearing the map alone would leak the entries. Deleting an
    // entry deletes its record too.
    for (auto& e : pending)
        for (int i = 0; i < e.value().getCount(); ++i)
            delete e.value()[i];
    pending.clear();
}

int32_t CVizExchange::getPendingCount() const
{
    int32_t n = 0;
    for (const auto& e : pending)
        n += e.value().getCount();
    return n;
}

CErrorList* CVizExchange::onClear()
{
    clearPending();
    for (auto& byName : subscriptions) {
        for (auto& s : byName.value()) {
            s.value().listener->onVizDataLost();
            // Marks the loss as told, so that onTimer does not report it again before new data
            // comes.
            s.value().idle = true;
        }
    }
    return nullptr;
}

CErrorList* CVizExchange::onTimer()
{
    for (auto& byName : subscriptions) {
        for (auto& s : byName.value()) {
            CVizSubscription& sub = s.value();
            // The count stops at timeoutTicks and so cannot overflow. With a timeout of 8, eight
            // silent ticks raise it to 8 and the ninth reports the loss, once.
            if (sub.idleTicks != timeoutTicks) {
                ++sub.idleTicks;
            } else if (!sub.idle) {
                sub.listener->onVizDataLost();
                sub.idle = true;
            }
        }
    }
    if (client)
        client->requestVizData();
    return nullptr;
}

void CVizExchange::deliver(const CString& name, const CAudioVizData& record)
{
    auto byName = subscriptions.find(name);
    if (!byName)
        return;
    for (auto& s : byName.value()) {
        CVizSubscription& sub = s.value();
        // The slot has to match exactly, -1 included. The group is compared only for records with
        // a negative slot, and an index of -1 on either side matches. A subscription with slot -1,
        // group 2 and index -1 takes records of slot -1 in group 2 at any index, and none of group
        // 3.
        if (record.slot != sub.slot)
            continue;
        if (sub.group != -1 && sub.group != record.group && record.slot < 0)
            continue;
        if (sub.index != -1 && sub.index != record.index && record.index != -1)
            continue;
        sub.idleTicks = 0;
        sub.idle = false;
        sub.listener->onVizData(name, record);
    }
}

CErrorList* CVizExchange::processVizData(CInputStream& in)
{
    double now = 0.0;
    if (CErrorList* err = in.readDouble(now))
        return ZEM_ERROR(err, getFullName());
    // Relies on the map giving the lowest time first: the first key beyond `now` ends the search.
    // A whole array is delivered before its entries are freed and its key is erased.
    while (pending.getCount() > 0) {
        auto first = pending.begin();
        if (first.key() > now)
            break;
        CArray<CVizPendingEntry*, 8>& entries = first.value();
        for (int i = 0; i < entries.getCount(); ++i)
            deliver(entries[i]->name, *entries[i]->record);
        for (int i = 0; i < entries.getCount(); ++i)
            delete entries[i];
        pending.erase(first);
    }
    // Each block is a record count, a data name and that many records; a count of 0 ends the
    // message.
    for (;;) {
        int32_t count = 0;
        if (CErrorList* err = in.readInt32(count))
            return ZEM_ERROR(err, getFullName());
        if (count == 0)
            return nullptr;
        CString name;
        if (CErrorList* err = in.readString(name))
            return ZEM_ERROR(err, getFullName());
        for (int32_t i = 0; i < count; ++i) {
            CAudioVizData* record = nullptr;
            if (CErrorList* err = CAudioVizData::loadRecord(in, record))
                return ZEM_ERROR(err, getFullName());
            if (!record)
                continue;
            // A record due exactly now goes out at once: with `now` at 2.0, time 2.0 is delivered
            // and 2.5 is held.
            if (record->time <= now) {
                deliver(name, *record);
                delete record;
                continue;
            }
            // The entry takes over the record. Records with equal times share one array and go out
            // in order of arrival.
            CVizPendingEntry* entry = new CVizPendingEntry();
            entry->name = name;
            entry->record = record;
            pending.findOrInsert(record->time).append(entry);
        }
    }
}

CErrorList* CVizExchange::processExportSlotNames(CInputStream& in)
{
    int32_t count = 0;
    if (CErrorList* err = in.readInt32(count))
        return ZEM_ERROR(err, getFullName());
    // The new names replace the old set entirely. A read error returns before the event is sent.
    exportSlotNames.clear();
    for (int32_t i = 0; i < count; ++i) {
        int32_t slot = 0;
        CString name;
        CErrorList* err = in.readInt32(slot);
        if (!err)
            err = in.readString(name);
        if (err)
            return ZEM_ERROR(err, getFullName());
        exportSlotNames.findOrInsert(slot) = name;
    }
    if (CErrorList* err = sendEvent("export-slot-names-changed", false))
        return ZEM_ERROR(err, getFullName());
    return nullptr;
}

void CVizExchange::addListener(CVizExchangeListener* listener, const CString& name, int32_t slot, int32_t group,
                               int32_t index)
{
    CVizSubscription& sub = subscriptions.findOrInsert(name).findOrInsert(listener);
    // A second subscription of the pair replaces the first: its engine
    // request goes, or the name's enable switch would stay on for good.
    if (sub.listener && client)
        client->removeVizRequest(sub.requestId);
    sub.listener = listener;
    sub.requestId = client ? client->addVizRequest(slot, name) : 0;
    sub.slot = slot;
    sub.group = group;
    sub.index = index;
    sub.idleTicks = 0;
    // Starts as idle, so the tick reports no loss to a listener that has not had a record yet.
    sub.idle = true;
}

void CVizExchange::removeListener(CVizExchangeListener* listener, const CString& name)
{
    auto byName = subscriptions.find(name);
    if (!byName)
        return;
    auto sub = byName.value().find(listener);
    if (!sub)
        return;
    if (client)
        client->removeVizRequest(sub.value().requestId);
    byName.value().erase(sub);
    // A name without listeners is dropped, so `deliver` returns at its first lookup.
    if (byName.value().getCount() == 0)
        subscriptions.erase(byName);
}

}  // namespace zem
