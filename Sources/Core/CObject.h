#pragma once
// The object of the definition trees. Every object has at most one parent,
// which owns it, an ordered list of children, a class tag, a dotted full name
// from its root, typed attributes with per-class update handlers, and links
// that push attribute writes on to other objects.
//
// Lifecycle: made by a class-table factory (or as a root), linked by
// addChild, then init, initAttributes and initChilds (states 1, 2, 3; 4 when
// the loader has read it completely); it ends only through release: deinit,
// the children last to first, detach, destruction. An override of init,
// initAttributes or initChilds calls the base first; an override of deinit
// or detach calls the base last.
//
// Threads: a tree has no lock. Each tree is built, changed and released by
// the one thread that owns it; work from other threads arrives as posted
// events. Reading an attribute can write into it (cached conversions), so
// even reads stay on the owning thread.

#include "Core/CArray.h"
#include "Core/CAttrValue.h"
#include "Core/CByteBuffer.h"
#include "Core/CCheckedObject.h"
#include "Core/CClassInfo.h"
#include "Core/CErrorList.h"
#include "Core/CMap.h"
#include "Core/DefinitionFormat.h"
#include "Core/CMemPool.h"
#include "Core/CString.h"
#include "Core/CStringPool.h"

#include <cstddef>
#include <cstdint>

namespace zem {

class CEventParams;
class CNotifyServer;
class CObjectEventBridge;

// The record of an object made from a data node: a template. The bytes stay
// in the resource when the definition is embedded (in place), else they are
// copied, inline up to 32 bytes. Holds a reference to the definition's string
// pool, which the template's body indexes.
class CObjectData {
public:
    // Takes a reference to the pool.
    explicit CObjectData(CStringPool* pool);
    // Drops the pool reference and frees an owned copy.
    ~CObjectData();
    CObjectData(const CObjectData&) = delete;
    CObjectData& operator=(const CObjectData&) = delete;

    static void* operator new(size_t size) { return memAlloc(uint32_t(size)); }
    static void operator delete(void* p) { memFree(p); }

    // In place: the bytes must outlive the record (an embedded resource).
    void setData(const uint8_t* bytes, uint32_t size, bool inPlace);

    const uint8_t* getData() const { return data; }
    uint32_t getSize() const { return dataSize; }
    bool isInPlace() const { return inPlace != 0; }
    CStringPool* getPool() const { return pool; }

    // The data node's name: for a template, its class tag.
    CString name;

private:
    uint8_t inlineBytes[32];
    uint8_t* owned = nullptr;  // inlineBytes, a block of its own, or null
    uint32_t ownedSize = 0;
    uint8_t inPlace = 0;
    const uint8_t* data = nullptr;
    uint32_t dataSize = 0;
    CStringPool* pool;
};

// Per user object, its attribute links: source attribute -> user attribute.
// Empty links carry every attribute under its own name.
using CAttrLinks = CMap<CString, CString>;

class CObject : public CCheckedObject {
public:
    CObject();
    // Frees what the object holds; it neither releases children nor unlinks
    // itself (release has done both).
    ~CObject() override;
    CObject(const CObject&) = delete;
    CObject& operator=(const CObject&) = delete;

    static void* operator new(size_t size) { return memAlloc(uint32_t(size)); }
    static void operator delete(void* p) { memFree(p); }

    // ---- Virtual operations, in this order --------------------------------
    // Applies the template's attributes, then the creation attributes; state 1.
    [[nodiscard]] virtual CErrorList* init();
    // Runs the pending attribute handlers, state 2, then creates the
    // template's children.
    [[nodiscard]] virtual CErrorList* initAttributes();
    // Decides readOnly (a tree initialised while no shared root exists is
    // frozen); state 3.
    [[nodiscard]] virtual CErrorList* initChilds();
    [[nodiscard]] virtual CErrorList* childAdded(CObject* child);
    // Unlinks the child; it is neither released nor told about it.
    virtual void removeChild(CObject* child);
    virtual void childRemoving(CObject* child);
    // Drops the own listen registrations and every attribute link in which
    // this object takes part.
    virtual void deinit();
    // Asks the parent, if any, to unlink this object.
    virtual void detach();
    // What attribute links call: setAttributeFromValue with the update at once.
    [[nodiscard]] virtual CErrorList* setAttributeValue(CObject* source, const CString& name, const CAttrValue& value);
    // The handler of "release-child-bridged".
    [[nodiscard]] virtual CErrorList* onReleaseChildBridged(CEventParams* params);

    // ---- Classes ----------------------------------------------------------
    // The base registration: the method "release-child-bridged".
    static void initClassInfo(CClassInfo* info);
    // Adds tag -> {factory, class info} to the creator map; a tag that is
    // there already is an error.
    [[nodiscard]] static CErrorList* registerCreator(const CString& tag, ObjectFactory factory, CClassInfo* info);
    // Binds the object to its class: handler and method tables, and one
    // cleared pending-update byte per attribute handler.
    void setClassInfo(CClassInfo* info);
    // Default class info, no parent, its own root.
    void initAsRoot();
    // The tree's event server; the listener id comes from the server (-1
    // without one).
    void setNotifyServer(CNotifyServer* server);

    // ---- Events -----------------------------------------------------------
    // Registers a method of this object for (sender full name, event); the
    // first registration of a pair stays. An unknown method is logged.
    void listenObject(const CString& sender, const CString& event, const CString& methodName);
    void unlistenObject(const CString& sender, const CString& event);
    // Drops every own registration (the sender keys stay, with empty maps).
    void unlistenAll();
    // Sends under this object's full name through the tree's server; without
    // a server nothing happens. The caller's params keep what the server
    // wrote into them.
    [[nodiscard]] CErrorList* sendEvent(const CString& event, bool forcePost);
    [[nodiscard]] CErrorList* sendEventWithParams(const CString& event, CEventParams& params, bool forcePost);
    // Calls a method of this object now; an unknown name is no error.
    [[nodiscard]] CErrorList* callMethod(const CString& methodName);
    [[nodiscard]] CErrorList* callMethodWithParams(const CString& methodName, CEventParams& params);
    // Has the method run later through this object's event bridge, also when
    // called on the bridge's own thread; without a bridge the call is
    // dropped. A failing post is logged.
    void postMethodCall(const CString& senderName, const CString& methodName, CEventParams& params);
    // Asks the parent to release this object later, from the bridge's
    // message loop: an object never releases itself from its own handler.
    void releaseBridged();
    // The id of the tree's server (0 without one).
    uint32_t getNotifyServerId() const;

    // The object that lends its event bridge to this one: the nearest of this
    // object and its ancestors whose inheritBridge is false, with that
    // object's bridge and owner thread; null (outputs untouched) when none.
    CObject* findEventBridge(uint32_t& threadId, CObjectEventBridge*& bridge);

    // The shared root, published by the application's start; null while
    // there is none. Paths beginning "shared::" start there.
    static CObject* getSharedRoot();
    static void setSharedRoot(CObject* root);

    // ---- Tree -------------------------------------------------------------
    // Creates a child of the tag (a template's class when useTemplates finds
    // one), links it as the last child and names it: a repeated name is
    // numbered (item, item#1, item#2) and numbers are not handed out twice
    // while this object lives. The child is written to `child` once linked,
    // also when childAdded fails.
    [[nodiscard]] CErrorList* addChild(CObject*& child, const CString& tag, const CString& name, bool useTemplates);

    // A run-time child of class T, fully initialised. Attributes are applied
    // in this order, later ones winning: name and full name, the initial
    // attributes, the template's, the creation attributes. Neither map is
    // taken over. On a class mismatch the object made is released again.
    template <class T>
    [[nodiscard]] CErrorList* createChild(T*& child, const CString& tag, const CString& name, bool requireTemplate,
                            const CAttrMap* creationAttributes, const CAttrMap* initialAttributes);

    // name, name#N (number N), name# (the last), name#+N (N after the first),
    // name#-N (N before the last); null when there is none.
    CObject* findChild(const CString& name) const;
    // In this object, an ancestor or the shared root.
    bool hasTemplate(const CString& name) const;
    // The only way an object ends; it must not be used afterwards.
    void release();
    // The full name of the object the path names from here, or "".
    CString fullNameOf(const CString& path);

    CObject* getParent() const { return parent; }
    CObject* getRoot() const { return root; }
    const CString& getFullName() const { return fullName; }
    const CString& getTag() const { return tag; }
    int getState() const { return state; }
    bool isReadOnly() const { return readOnly; }
    int getChildCount() const { return children.getCount(); }
    CObject* getChild(int index) const { return children[index]; }
    // The name addChild gave: base name and child number.
    const CString& getBaseName() const { return baseName; }
    int getChildNumber() const { return childNumber; }
    CObject* getTemplateObject() const { return templateObject; }
    CObjectData* getData() const { return data; }
    CClassInfo* getClassInfo() const { return classInfo; }
    CNotifyServer* getNotifyServer() const { return notifyServer; }
    int getListenerId() const { return listenerId; }
    // The template registered here under that name, or null.
    CObject* findTemplate(const CString& name) const;

    // ---- Attributes -------------------------------------------------------
    // A missing attribute logs "attr not found: NAME (TYPE)" with the full
    // name and gives the default; one that does not convert gives the
    // default silently.
    bool getBoolAttr(const CString& name, bool defaultValue);
    int getIntAttr(const CString& name, int defaultValue);
    double getDoubleAttr(const CString& name, double defaultValue);
    void* getPointerAttr(const CString& name, void* defaultValue);
    // A reference into the attribute (valid while it exists; its text
    // changes with the next write), or to emptyString.
    const CString& getStringAttr(const CString& name);
    // Missing: the default; present but not text (a pointer): "".
    CString getStringAttrCopy(const CString& name, const CString& defaultValue);
    // The stored value without conversion or log line; null when missing.
    const CAttrValue* findAttribute(const CString& name) const;
    const CAttrMap& getAttributes() const { return attributes; }

    // Writers. A read-only object and an empty name are ignored (success).
    // now: run the attribute's handler at once; else only flag it for the
    // next flush. Every write then goes on along the attribute's links.
    [[nodiscard]] CErrorList* setAttribute(const CString& name, const CString& text, bool now);
    [[nodiscard]] CErrorList* setAttributeFromValue(const CString& name, const CAttrValue& value, bool now);
    // Every entry deferred, in key order; then optionally a flush.
    [[nodiscard]] CErrorList* setAttributes(const CAttrMap& values, bool flush);
    [[nodiscard]] CErrorList* setIntAttr(const CString& name, int value, bool now);
    [[nodiscard]] CErrorList* setDoubleAttr(const CString& name, double value, bool now);
    [[nodiscard]] CErrorList* setPointerAttr(const CString& name, void* value, bool now);
    [[nodiscard]] CErrorList* setIntAttrChecked(const CString& name, int value, bool now);
    [[nodiscard]] CErrorList* setDoubleAttrChecked(const CString& name, double value, bool now);

    // Runs the name's handler now or flags it; no handler: nothing.
    [[nodiscard]] CErrorList* attributeChanged(const CString& name, bool now);
    // Runs every flagged handler in registration order. A failing handler
    // stops the flush; the flags after it stay set for the next one.
    [[nodiscard]] CErrorList* flushAttributeUpdates();
    // Writes the value into every user linked to this attribute, depth first.
    // A chain of links deeper than kMaxLinkDepth (a cycle) is cut there with
    // a log line.
    [[nodiscard]] CErrorList* propagateToLinks(const CString& name, const CAttrValue& value);
    bool isUpdatePending(int handlerIndex) const;

    // Value references in braces: the expansion that writes of text run when
    // the text's last '{' has a '}' after it. Sets `replaced` when a
    // reference was replaced. References are taken from the last one
    // backwards, so inner ones go first; a result holding a reference is
    // expanded in turn, at most kMaxValueReferenceDepth times beyond the
    // text's own references (a value that expands into itself is cut there
    // with a log line and stored as it stands).
    CString expandValueReferences(const CString& name, const CString& text, bool& replaced);
    // The plain forms: `ref` on this object (ownOnly) or the nearest of it
    // and its ancestors that has it; "/path attribute" starts at the object
    // the path names. The attribute's text form ("" for a pointer), else the
    // default; the reference may point at `defaultValue`.
    const CString& resolveValueReference(const CString& ref, const CString& defaultValue, bool ownOnly);
    // The linking form "source attribute": links the source's attribute to
    // `name` of this object and gives its current text; "" when nothing
    // resolves or links.
    const CString& linkValueReference(const CString& name, const CString& ref);

    static constexpr int kMaxValueReferenceDepth = 64;

    // Attaches this object to the scheme object the scheme text names
    // ("scheme", "scheme a b", "scheme a=b") and copies the attributes it
    // takes; later writes of those attributes of the scheme reach this
    // object until its deinit. Unknown scheme: success, nothing attached.
    [[nodiscard]] CErrorList* processSchemeAttribute(const CString& schemeText, bool now);

    // Links: writes of `sourceAttr` in `source` are written into `name` of
    // this object until this object's deinit. A link to itself, or to a
    // read-only source, is refused (false).
    bool linkAttribute(CObject* source, const CString& sourceAttr, const CString& name);
    // This object among the users of `source` (empty links: every attribute
    // under its own name), returning its links; source enters `schemes`.
    CAttrLinks& attachToSource(CObject* source);
    bool hasUser(CObject* user) const { return bool(schemeUsers.find(user)); }
    bool hasSource(CObject* source) const { return bool(schemes.find(source)); }

    static constexpr int kMaxLinkDepth = 64;

    // ---- Paths ------------------------------------------------------------
    // "shared::" at the start begins at the shared root, '.' or '^' at the
    // start at this object, anything else at this object's root; '.' ends a
    // name, '^' steps to the parent, '/' returns to this object's root.
    CObject* findObject(const CString& path);
    // The full name the path stands for, for error texts: as much as resolves
    // followed by the unresolved rest; "" where nothing can be said.
    CString expandPath(const CString& path);
    bool isSameOrInside(const CString& otherFullName) const;
    bool isInside(const CString& otherFullName) const;

    // Reads a path from an attribute, resolves it and checks the class.
    // Not required: a missing or empty attribute gives success and null.
    template <class T>
    [[nodiscard]] CErrorList* findObjectByAttr(T*& result, const CString& attrName, bool required);
    // Resolves a path given in the code and checks the class.
    template <class T>
    [[nodiscard]] CErrorList* findObjectChecked(T*& result, const CString& path);

    // ---- Definitions ------------------------------------------------------
    // Reads the definition of that name into this object, which becomes its
    // root: the embedded resource, or else a file of that name in the same
    // layout. runInit clear leaves this object's own phases to the caller.
    [[nodiscard]] CErrorList* loadFromResource(const CString& name, bool runInit);
    // The same for a definition payload in memory. keepInPlace: the payload
    // outlives every object read from it (templates then point into it).
    [[nodiscard]] CErrorList* loadFromMemory(const uint8_t* payload, int32_t size, bool runInit, bool keepInPlace);
    // Reads one node at `cursor` into this object and advances the cursor
    // past it; every index, count and length is checked against the pool and
    // `end`. A failing child's subtree is released; what was read before the
    // failure stays.
    [[nodiscard]] CErrorList* readNode(const uint8_t*& cursor, const uint8_t* end, CStringPool* pool, bool keepInPlace,
                         bool runInit, bool skipRootTag, bool skipAttributes, bool skipChildren);

    // Definitions nested deeper than this are refused.
    static constexpr int kMaxDefinitionDepth = kDefinitionMaxDepth;

protected:
    // Steps of createChild that do not depend on T.
    [[nodiscard]] CErrorList* noTemplateError(const CString& tag);
    [[nodiscard]] CErrorList* addRuntimeChild(CObject*& made, const CString& tag, const CString& name);
    [[nodiscard]] CErrorList* rejectRuntimeChild(CObject* made, const CString& tag, const CString& name);
    [[nodiscard]] CErrorList* initRuntimeChild(CObject* child, const CAttrMap* creationAttributes,
                                 const CAttrMap* initialAttributes);

    // Steps of the typed lookups that do not depend on T.
    [[nodiscard]] CErrorList* resolvePathAttr(CObject*& found, CString& path, const CString& attrName, bool required);
    [[nodiscard]] CErrorList* attrCastError(const CString& attrName, const CString& path);
    [[nodiscard]] CErrorList* resolvePathChecked(CObject*& found, const CString& path);
    [[nodiscard]] CErrorList* checkedCastError(const CString& path);

    [[nodiscard]] CErrorList* readNodeAt(const uint8_t*& cursor, const uint8_t* end, CStringPool* pool, bool keepInPlace,
                           bool runInit, bool skipRootTag, bool skipAttributes, bool skipChildren, int depth);
    [[nodiscard]] CErrorList* readTemplate(bool attributes);

    // The object a scheme word or link source names: "/path" from this
    // object, else the lowest-numbered child of that base name in this
    // object or the nearest ancestor that has one; null when none.
    CObject* findSchemeObject(const CString& word);

    // Splits a name into base name and child number, as addChild numbers it.
    static void splitName(const CString& name, CString& base, int& number);

    // Fields, in this order.
    CClassInfo* classInfo = nullptr;
    const CAttrHandlerTable* handlerTable = nullptr;
    CAttrMap attributes;
    CByteBuffer pendingUpdates;
    CArray<CObject*, 8> children;
    CObjectEventBridge* eventBridge = nullptr;
    const CMethodMap* methodTable = nullptr;
    CString fullName;
    int32_t state = 0;
    bool readOnly = false;
    CObjectData* data = nullptr;
    const CAttrMap* creationAttributes = nullptr;
    CObject* templateObject = nullptr;
    CMap<CString, int32_t> nameCounters;
    CMap<CString, CMap<int32_t, CObject*>> childrenByName;
    CMap<CString, CMap<CString, CMethodRecord>> listens;
    CNotifyServer* notifyServer = nullptr;
    CObject* parent = nullptr;
    CObject* root = nullptr;
    int32_t listenerId = -1;
    CString tag;
    CMap<CString, CObject*> templates;
    uint32_t ownerThreadId = 0;
    bool inheritBridge = true;
    CMap<CObject*, CAttrLinks> schemeUsers;
    CMap<CObject*, int32_t> schemes;
    // Set by addChild, so that removeChild finds the child's slot whatever
    // its "name" attribute holds by then.
    CString baseName;
    int32_t childNumber = 0;
};

// The factory of a class-table row: a new T bound to the class info.
template <class T>
CObject* objectFactory(CClassInfo* info)
{
    T* object = new T();
    object->setClassInfo(info);
    return object;
}

// Handlers from member functions; a failing call gets a trace entry with the
// object's full name.
template <class T, CErrorList* (T::*Method)()>
[[nodiscard]] CErrorList* attrHandler(CObject* object)
{
    CErrorList* err = (static_cast<T*>(object)->*Method)();
    return err ? ZEM_ERROR(err, object->getFullName()) : nullptr;
}

template <class T, CErrorList* (T::*Method)(CEventParams*)>
[[nodiscard]] CErrorList* methodHandler(CObject* object, CEventParams* params)
{
    CErrorList* err = (static_cast<T*>(object)->*Method)(params);
    return err ? ZEM_ERROR(err, object->getFullName()) : nullptr;
}

template <class T, CErrorList* (T::*Method)()>
[[nodiscard]] CErrorList* methodHandlerNoParams(CObject* object)
{
    CErrorList* err = (static_cast<T*>(object)->*Method)();
    return err ? ZEM_ERROR(err, object->getFullName()) : nullptr;
}

// The interface scale, read once at start-up (1 until then).
extern double uiScale;
// A length divided by the interface scale.
double unscaleUI(double length);

template <class T>
[[nodiscard]] CErrorList* CObject::createChild(T*& child, const CString& tagName, const CString& name, bool requireTemplate,
                                 const CAttrMap* creation, const CAttrMap* initial)
{
    if (requireTemplate && !hasTemplate(tagName))
        return noTemplateError(tagName);
    child = nullptr;
    CObject* made = nullptr;
    if (CErrorList* err = addRuntimeChild(made, tagName, name))
        return err;
    child = dynamic_cast<T*>(made);
    if (!child)
        return rejectRuntimeChild(made, tagName, name);
    return initRuntimeChild(made, creation, initial);
}

template <class T>
[[nodiscard]] CErrorList* CObject::findObjectByAttr(T*& result, const CString& attrName, bool required)
{
    result = nullptr;
    CObject* found = nullptr;
    CString path;
    if (CErrorList* err = resolvePathAttr(found, path, attrName, required))
        return err;
    if (!found)
        return nullptr;
    result = dynamic_cast<T*>(found);
    return result ? nullptr : attrCastError(attrName, path);
}

template <class T>
[[nodiscard]] CErrorList* CObject::findObjectChecked(T*& result, const CString& path)
{
    result = nullptr;
    CObject* found = nullptr;
    if (CErrorList* err = resolvePathChecked(found, path))
        return err;
    result = dynamic_cast<T*>(found);
    return result ? nullptr : checkedCastError(path);
}

}  // namespace zem
