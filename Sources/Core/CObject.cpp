/*
 * Builds, names, connects and takes down the objects of a definition tree. addChild picks a
 * template and a factory, hands the parent's root and event server on to the new object and
 * numbers its name. The phases init, initAttributes and initChilds then have to run in that order,
 * since the first two replay the template's record in two passes, attributes first and children
 * second. Events leave under the full name through the tree's server, while calls that must run
 * later are posted to the nearest event bridge. release undoes all this, from links and listeners
 * through the children to the object itself.
 */
#include "Core/CObject.h"

#include "Core/CEventParams.h"
#include "Core/CNotifyServer.h"
#include "Core/Log.h"

#include <cstring>

namespace zem {

namespace {

// Published by the application's start before the shared tree is loaded,
// cleared at process end; only changes while no other thread runs.
CObject* sharedRootObject = nullptr;

// "template" and "content" are expected to have no class-table row.
bool isQuietTag(const CString& tag)
{
    // Only the log line in addChild depends on this; an object with such a tag is still made, as a
    // plain CObject.
    return tag == "template" || tag == "content";
}

}  // namespace

// ---- CObjectData -------------------------------------------------------------

CObjectData::CObjectData(CStringPool* stringPool) : pool(stringPool)
{
    if (pool)
        pool->addRef();
}

CObjectData::~CObjectData()
{
    // The inline buffer is part of the record itself, so only a separate block may go to memFree.
    if (owned && owned != inlineBytes)
        memFree(owned);
    if (pool)
        pool->release();
}

// The previous copy is freed before the new bytes are read, so bytes must not point into the copy
// this record already holds.
void CObjectData::setData(const uint8_t* bytes, uint32_t size, bool keepInPlace)
{
    if (owned && owned != inlineBytes)
        memFree(owned);
    owned = nullptr;
    ownedSize = 0;
    dataSize = size;
    if (keepInPlace) {
        // No copy is made and owned stays null, so the destructor leaves these bytes alone.
        inPlace = 1;
        data = bytes;
        return;
    }
    inPlace = 0;
    // 32 bytes still fit inline, 33 get a block of their own. A size of 0 also takes the inline
    // buffer, so data is not null afterwards, and bytes may be null because the copy is skipped.
    owned = size <= sizeof(inlineBytes) ? inlineBytes : static_cast<uint8_t*>(memAlloc(size));
    ownedSize = size;
    if (size)
        memcpy(owned, bytes, size);
    data = owned;
}

// ---- Construction and classes ---------------------------------------------------

CObject::CObject() = default;

// A child still has its parent pointer here, because detach and removeChild do not clear it. That
// is what keeps a dying child from releasing the server the rest of the tree is using.
CObject::~CObject()
{
    // A root owns its tree's server; a client by id may still be sending.
    if (!parent && notifyServer)
        CNotifyServer::release(notifyServer);
    delete data;
}

void CObject::initClassInfo(CClassInfo* info)
{
    // The name must stay the same as the one releaseBridged posts, or the posted call finds no
    // method and is silently ignored.
    info->addMethodHandler("release-child-bridged", methodHandler<CObject, &CObject::onReleaseChildBridged>);
}

CErrorList* CObject::registerCreator(const CString& tagName, ObjectFactory factory, CClassInfo* info)
{
    if (!addCreator(tagName, factory, info))
        return ZEM_ERROR(nullptr, emptyString,
                         "@zemstr_CObject_registerCreator Creator for '%1' has already been registered.", tagName);
    return nullptr;
}

// The tables are pointed to, not copied, so info must outlive the object. The pending bytes are
// sized by the handlers registered at this moment, one byte for each handler index.
void CObject::setClassInfo(CClassInfo* info)
{
    classInfo = info;
    handlerTable = &info->handlerTable;
    methodTable = &info->methodsByName;
    const int n = info->handlerTable.getCount();
    pendingUpdates.allocate(n);
    if (n)
        memset(pendingUpdates.getData(), 0, size_t(n));
}

void CObject::initAsRoot()
{
    setClassInfo(getDefaultClassInfo());
    parent = nullptr;
    // addChild passes this pointer on to the children, which is how objects further down come to
    // know their root.
    root = this;
    templateObject = nullptr;
    creationAttributes = nullptr;
}

// addChild calls this with the parent's server, so a tree shares one server while each object
// draws its own listener id. releaseBridged relies on that id to tell two objects of the same name
// apart.
void CObject::setNotifyServer(CNotifyServer* server)
{
    notifyServer = server;
    listenerId = server ? server->takeListenerId() : -1;
}

// ---- Events ---------------------------------------------------------------------

void CObject::listenObject(const CString& sender, const CString& event, const CString& methodName)
{
    // Without a method table the default iterator stands for not found, so an object with no class
    // bound takes the same path as an unknown method name.
    auto method = methodTable ? methodTable->find(methodName) : CMethodMap::const_iterator();
    if (!method) {
        logFormatted(fullName, "Event handler '%s' not found in listenObject().", methodName.narrowedCopy().text());
        return;
    }
    CMap<CString, CMethodRecord>& events = listens.findOrInsert(sender);
    // Returning here keeps the server from being told twice about the same pair, which
    // unlistenObject would take back only once.
    if (events.find(event))
        return;
    events.findOrInsert(event) = method.value();
    if (notifyServer)
        notifyServer->addListener(this, method.value(), methodName, sender, event);
}

void CObject::unlistenObject(const CString& sender, const CString& event)
{
    auto senderIt = listens.find(sender);
    // An unknown sender or event ends here, so the server only hears about registrations this
    // object really held.
    if (!senderIt || !senderIt.value().erase(event))
        return;
    if (senderIt.value().getCount() == 0)
        listens.erase(senderIt);
    if (notifyServer)
        notifyServer->removeListener(this, sender, event);
}

void CObject::unlistenAll()
{
    // The server is told while the event names are still in the map; clearing first would leave
    // nothing to report.
    for (auto& sender : listens) {
        if (notifyServer) {
            for (auto& event : sender.value())
                notifyServer->removeListener(this, sender.key(), event.key());
        }
        sender.value().clear();
    }
}

CErrorList* CObject::sendEvent(const CString& event, bool forcePost)
{
    if (!notifyServer)
        return nullptr;
    // These params are local, so anything the server writes into them is lost; a caller that needs
    // an answer uses sendEventWithParams.
    CEventParams params;
    if (CErrorList* err = notifyServer->sendEvent(fullName, event, params, forcePost))
        return ZEM_ERROR(err, fullName);
    return nullptr;
}

CErrorList* CObject::sendEventWithParams(const CString& event, CEventParams& params, bool forcePost)
{
    if (!notifyServer)
        return nullptr;
    if (CErrorList* err = notifyServer->sendEvent(fullName, event, params, forcePost))
        return ZEM_ERROR(err, fullName);
    return nullptr;
}

CErrorList* CObject::callMethodWithParams(const CString& methodName, CEventParams& params)
{
    auto method = methodTable ? methodTable->find(methodName) : CMethodMap::const_iterator();
    if (!method)
        return nullptr;
    const CMethodRecord& record = method.value();
    CErrorList* err = nullptr;
    // takesParams decides which of the two function pointers counts. If that pointer is null,
    // nothing is called and the result is success, as for an unknown name.
    if (record.takesParams) {
        if (record.withParams)
            err = record.withParams(this, &params);
    } else if (record.noParams) {
        err = record.noParams(this);
    }
    // On failure fullName is read after the method has returned, so a method must not release its
    // own object; releaseBridged is there for that case.
    return err ? ZEM_ERROR(err, fullName) : nullptr;
}

CErrorList* CObject::callMethod(const CString& methodName)
{
    CEventParams params;
    return callMethodWithParams(methodName, params);
}

void CObject::postMethodCall(const CString& senderName, const CString& methodName, CEventParams& params)
{
    uint32_t thread = 0;
    CObjectEventBridge* bridge = nullptr;
    // An object can end the search and still have no bridge, so both results are tested.
    if (!findEventBridge(thread, bridge) || !bridge)
        return;
    // These four entries are written into the caller's own params and replace entries of the same
    // names; other entries, such as the sender-id of releaseBridged, travel along unchanged.
    params.param("sender").setString(senderName);
    params.param("listener").setString(fullName);
    params.param("listener-id").setInt(listenerId);
    params.param("listener-proc").setString(methodName);
    // This method returns nothing, so logging is the only way a failed post becomes visible.
    logError(bridge->postEvent(params));
}

void CObject::releaseBridged()
{
    // A root has no parent to carry out the release, so the request does nothing there; a root is
    // ended by calling release directly.
    if (!parent)
        return;
    CEventParams params;
    // The object's own id goes with its name: a new object that takes the
    // name before the call arrives is not released in its place.
    params.param("sender-id").setInt(listenerId);
    // The call is posted on the parent with this object's full name as sender, and
    // onReleaseChildBridged looks the object up again by that name when the call arrives.
    parent->postMethodCall(fullName, "release-child-bridged", params);
}

uint32_t CObject::getNotifyServerId() const
{
    return notifyServer ? notifyServer->getId() : 0;
}

CObject* CObject::findEventBridge(uint32_t& threadId, CObjectEventBridge*& bridge)
{
    CObject* o = this;
    // The walk stops at the first object that does not inherit, even if its own bridge is null; it
    // does not go on looking for an ancestor with a usable one.
    while (o && o->inheritBridge)
        o = o->parent;
    if (!o)
        return nullptr;
    threadId = o->ownerThreadId;
    bridge = o->eventBridge;
    return o;
}

CObject* CObject::getSharedRoot()
{
    return sharedRootObject;
}

void CObject::setSharedRoot(CObject* object)
{
    sharedRootObject = object;
}

// ---- Phases ---------------------------------------------------------------------

CErrorList* CObject::readTemplate(bool attributesOnly)
{
    // init calls this with true to read only the attributes, initAttributes with false to read
    // only the children. Each pass starts again at the first byte of the same record.
    const CObjectData* record = templateObject ? templateObject->data : nullptr;
    if (!record)
        return nullptr;
    const uint8_t* cursor = record->getData();
    const uint8_t* end = cursor + record->getSize();
    // The root tag is skipped because this object already has its class, and runInit is false
    // because the phases of this object are already under way.
    return readNode(cursor, end, record->getPool(), record->isInPlace(), false, true, !attributesOnly,
                    attributesOnly);
}

CErrorList* CObject::init()
{
    if (templateObject) {
        if (CErrorList* err = readTemplate(true))
            return ZEM_ERROR(err, fullName);
    }
    if (creationAttributes) {
        // Written after the template so that creation attributes win. The writes are deferred:
        // handlers are only flagged here and run in initAttributes, once the final values are in
        // place.
        if (CErrorList* err = setAttributes(*creationAttributes, false))
            return ZEM_ERROR(err, fullName);
    }
    state = 1;
    return nullptr;
}

CErrorList* CObject::initAttributes()
{
    // Handlers run before the template's children exist, so a handler cannot count on finding
    // them. If one fails, the state stays 1 and the children are not created.
    if (CErrorList* err = flushAttributeUpdates())
        return ZEM_ERROR(err, fullName);
    state = 2;
    if (templateObject) {
        if (CErrorList* err = readTemplate(false))
            return ZEM_ERROR(err, fullName);
    }
    return nullptr;
}

CErrorList* CObject::initChilds()
{
    // This has to come after initAttributes has read the template's children, because addChild
    // refuses to add to a read-only object.
    readOnly = getSharedRoot() == nullptr;
    state = 3;
    return nullptr;
}

CErrorList* CObject::childAdded(CObject*)
{
    return nullptr;
}

void CObject::childRemoving(CObject*) {}

CErrorList* CObject::onReleaseChildBridged(CEventParams* params)
{
    if (!params)
        return nullptr;
    CObject* found = findObject(params->getString("sender"));
    // A call without a sender-id falls back to the found object's own id and so passes. If the
    // sender had id 7 and an object with id 9 now has its name, 7 differs from 9 and nothing is
    // released.
    if (found && params->getInt("sender-id", found->listenerId) != found->listenerId)
        return nullptr;
    // Only an object below this one: releasing this object or an ancestor
    // would pull the running handler's own tree away under it.
    for (CObject* o = found ? found->parent : nullptr; o; o = o->parent) {
        // The walk starts at the parent of the found object, so this object never matches itself,
        // while a descendant at any depth does.
        if (o == this) {
            found->release();
            break;
        }
    }
    return nullptr;
}

void CObject::deinit()
{
    // Links are kept on both sides, the source in the user's schemes and the user in the source's
    // schemeUsers. Both entries have to go together, or a later attribute write would follow a
    // pointer to a deleted object.
    unlistenAll();

    // Links in which this object is the user...
    for (auto& entry : schemes)
        entry.key()->schemeUsers.erase(this);
    schemes.clear();
    // ...and those in which it is the source, so that no user is left
    // holding a pointer to this object once it is gone.
    for (auto& entry : schemeUsers)
        entry.key()->schemes.erase(this);
    schemeUsers.clear();
}

void CObject::detach()
{
    if (parent)
        parent->removeChild(this);
}

// ---- Tree -------------------------------------------------------------------------

void CObject::splitName(const CString& name, CString& base, int& number)
{
    // The name item#3 gives item and 3. Plain item and item#0 both give 0 and therefore compete
    // for the same slot in addChild.
    const int hash = name.find('#');
    if (hash < 0) {
        base = name;
        number = 0;
        return;
    }
    base = name.mid(0, hash);
    number = name.mid(hash + 1).toInt(0);
}

CObject* CObject::findTemplate(const CString& name) const
{
    auto it = templates.find(name);
    return it ? it.value() : nullptr;
}

bool CObject::hasTemplate(const CString& name) const
{
    // Looks in the same places as addChild, so createChild can report a missing template before
    // any object is made.
    for (const CObject* o = this; o; o = o->parent) {
        if (o->templates.find(name))
            return true;
    }
    const CObject* shared = getSharedRoot();
    return shared && shared->templates.find(name);
}

CErrorList* CObject::addChild(CObject*& child, const CString& tagName, const CString& name, bool useTemplates)
{
    if (readOnly)
        return ZEM_ERROR(nullptr, fullName,
                         "@zemstr_CObject_addChild_ReadOnly Error adding child to read-only object.");

    // Template: here, up through the ancestors, then the shared root.
    CObject* tmpl = nullptr;
    if (useTemplates) {
        // The nearest object wins, so a template registered further down hides one of the same
        // name above it or in the shared root.
        for (CObject* o = this; o && !tmpl; o = o->parent)
            tmpl = o->findTemplate(tagName);
        if (!tmpl) {
            if (CObject* shared = getSharedRoot())
                tmpl = shared->findTemplate(tagName);
        }
        // Without a record there is neither a class tag nor a body to replay, so the tag is
        // treated as an ordinary class tag.
        if (tmpl && !tmpl->data)
            tmpl = nullptr;
    }
    // If the tag Row finds a template whose node is named panel, the child is made by the creator
    // for panel and carries the tag panel.
    const CString effectiveTag = tmpl ? tmpl->data->name : tagName;

    CObject* made;
    if (const CCreatorRecord* creator = findCreator(effectiveTag)) {
        made = creator->factory(creator->classInfo);
    } else {
        // A tag without a creator is no error: the child becomes a plain CObject with the default
        // class, and the log line is the only sign of it.
        made = new CObject();
        made->setClassInfo(getDefaultClassInfo());
        if (!isQuietTag(effectiveTag))
            logFormatted(fullName, "Creating CObject \"%s\" (tag \"%s\")", name.narrowedCopy().text(),
                         effectiveTag.narrowedCopy().text());
    }

    made->parent = this;
    made->setNotifyServer(notifyServer);
    made->root = root ? root : this;
    made->tag = effectiveTag;
    made->templateObject = tmpl;
    made->creationAttributes = nullptr;
    child = made;

    // Numbering: a taken number moves the base name's counter on, so numbers
    // are not handed out twice while this object lives.
    CString base;
    int number;
    splitName(name, base, number);
    CMap<int32_t, CObject*>& slots = childrenByName.findOrInsert(base);
    auto counter = nameCounters.find(base);
    // The first use of a base name seeds its counter. Three children named item become item,
    // item#1 and item#2. Had item#5 come first, the next item would get the free number 0 and the
    // one after it item#6.
    if (!counter) {
        nameCounters.findOrInsert(base) = number;
    } else {
        int32_t& last = counter.value();
        while (slots.find(number)) {
            // Adding in unsigned arithmetic avoids signed overflow: after 2147483647 the counter
            // goes on at -2147483648, and the loop keeps looking for a free number.
            last = int32_t(uint32_t(last) + 1u);
            number = last;
        }
    }
    slots.findOrInsert(number) = made;
    made->baseName = base;
    made->childNumber = number;

    CString stored = base;
    // Number 0 has no suffix, so item#0 is stored as item.
    if (number != 0) {
        stored.appendChar('#');
        stored.append(CString::fromInt(number));
    }
    // Children of an object without a full name start the dotted path, as in main; a second item
    // below that becomes main.item#1.
    if (fullName.isEmpty()) {
        made->fullName = stored;
    } else {
        made->fullName = fullName;
        made->fullName.appendChar('.');
        made->fullName.append(stored);
    }
    // Both names go straight into the map, so no update handler is flagged and no attribute link
    // is followed.
    made->attributes.findOrInsert("name").setString(stored);
    made->attributes.findOrInsert("full-name").setString(made->fullName);

    children.append(made);

    // Called last, so an override sees a child that already has its names, its parent and its
    // place in the list.
    if (CErrorList* err = childAdded(made))
        return ZEM_ERROR(err, fullName);
    return nullptr;
}

CErrorList* CObject::noTemplateError(const CString& tagName)
{
    return ZEM_ERROR(nullptr, fullName,
                     "@zemstr_CObject_createChild_NoTemplate Run-time template '%1' does not exist.", tagName);
}

CErrorList* CObject::addRuntimeChild(CObject*& made, const CString& tagName, const CString& name)
{
    if (CErrorList* err = addChild(made, tagName, name, true))
        return ZEM_ERROR(err, fullName);
    return nullptr;
}

CErrorList* CObject::rejectRuntimeChild(CObject* made, const CString& tagName, const CString& name)
{
    // release also unlinks the object from this one, so nothing of the wrong class stays in the
    // tree. The caller of createChild has a null result by then, because the cast failed.
    if (made)
        made->release();
    return ZEM_ERROR(nullptr, fullName,
                     "@zemstr_CObject_createChild_InvalidObjectClass Object of invalid class created (child tag "
                     "'%1', child name '%2').",
                     tagName, name);
}

CErrorList* CObject::initRuntimeChild(CObject* child, const CAttrMap* creation, const CAttrMap* initial)
{
    child->creationAttributes = creation;
    CErrorList* err = nullptr;
    // Applied before init, so the template and the creation attributes can overwrite these values.
    // The first failing step skips the later ones, and the child then stays linked under this
    // object.
    if (initial)
        err = child->setAttributes(*initial, false);
    if (!err)
        err = child->init();
    if (!err)
        err = child->initAttributes();
    if (!err)
        err = child->initChilds();
    // The map is the caller's: init was its only reader.
    child->creationAttributes = nullptr;
    return err ? ZEM_ERROR(err, fullName) : nullptr;
}

// With children numbered 0, 1 and 3 under item, item gives 0, item# gives 3, item#+1 gives 1,
// item#-1 gives 1, item#3 gives 3 and item#2 gives null. Plain item means the lowest number
// present, which need not be 0.
CObject* CObject::findChild(const CString& name) const
{
    enum { kFirst, kLast, kAfterFirst, kBeforeLast, kExact } mode = kFirst;
    int n = 0;
    CString base;
    const int hash = name.find('#');
    if (hash < 0) {
        base = name;
    } else {
        base = name.mid(0, hash);
        const CString suffix = name.mid(hash + 1);
        if (suffix.isEmpty()) {
            mode = kLast;
        } else if (suffix.charAt(0) == '+') {
            mode = kAfterFirst;
            n = suffix.mid(1).toInt(0);
        } else if (suffix.charAt(0) == '-') {
            mode = kBeforeLast;
            n = suffix.mid(1).toInt(0);
        } else {
            mode = kExact;
            n = suffix.toInt(0);
        }
    }

    auto it = childrenByName.find(base);
    if (!it || it.value().getCount() == 0)
        return nullptr;
    const CMap<int32_t, CObject*>& slots = it.value();
    if (mode == kExact) {
        auto slot = slots.find(n);
        return slot ? slot.value() : nullptr;
    }

    // Positions in number order; no step for n <= 0.
    const int count = slots.getCount();
    if (n < 0)
        n = 0;
    int64_t position = 0;
    switch (mode) {
    case kFirst: position = 0; break;
    case kLast: position = count - 1; break;
    case kAfterFirst: position = n; break;
    case kBeforeLast: position = int64_t(count) - 1 - n; break;
    default: break;
    }
    // With three children, item#+3 asks for position 3 and item#-3 for position -1; both give null
    // instead of the nearest child.
    if (position < 0 || position >= count)
        return nullptr;
    auto slot = slots.begin();
    for (int64_t i = 0; i < position; ++i)
        ++slot;
    return slot.value();
}

void CObject::removeChild(CObject* child)
{
    // The hook runs while the child is still linked, so an override can still find it by name or
    // index.
    childRemoving(child);

    for (int i = 0; i < children.getCount(); ++i) {
        if (children[i] == child) {
            children.removeAt(i);
            break;
        }
    }

    // The slot addChild recorded; the child's "name" attribute may have been
    // written since.
    auto byName = childrenByName.find(child->baseName);
    if (byName) {
        CMap<int32_t, CObject*>& slots = byName.value();
        auto slot = slots.find(child->childNumber);
        // The pointer is compared as well, so a slot that holds some other object under this
        // number is left alone.
        if (slot && slot.value() == child)
            slots.erase(slot);
        // Only the empty slot map goes; the entry in nameCounters stays, so numbering continues
        // where it was.
        if (slots.getCount() == 0)
            childrenByName.erase(byName);
    }

    // The successor is taken before the erase, which ends the current iterator. The loop runs
    // through to the end because one object may be registered under several names.
    for (auto it = templates.begin(); it;) {
        auto next = it;
        ++next;
        if (it.value() == child)
            templates.erase(it);
        it = next;
    }
}

// deinit and detach are virtual and run here because a base destructor would no longer reach their
// overrides. The object must come from new, and after the last statement neither it nor its
// children may be touched.
void CObject::release()
{
    deinit();

    // Each child unlinks itself from `children` while it is released.
    CArray<CObject*, 8> copy;
    // Releasing a child shrinks the children list through removeChild, so walking the list itself
    // would skip entries or run past its end.
    for (int i = 0; i < children.getCount(); ++i)
        copy.append(children[i]);
    for (int i = copy.getCount() - 1; i >= 0; --i)
        copy[i]->release();

    detach();
    delete this;
}

CString CObject::fullNameOf(const CString& path)
{
    CObject* found = findObject(path);
    return found ? found->fullName : CString();
}

}  // namespace zem
