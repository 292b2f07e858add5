#pragma once
// One user setting kept in a data store and shown by every editor tree of the
// process. The object holds the setting's text in one attribute of its own;
// the objects that show or use it link to that attribute, and the links carry
// each new value on.
//
// A change goes one way round: saveValue writes the store's entry; the store
// notifies every bridge attached to the entry (one per shared attribute of
// that entry, in every open editor, the writer's own included); each bridge
// posts "update" to its owner; the owner's update reads the entry back and
// sets its attribute. The attribute therefore changes only when the posted
// "update" runs, on the thread that owns the tree.
//
// Threads: saveValue may run on any thread. The bridge's update runs on the
// writer's thread inside the store's notify and only posts; everything else
// runs on the tree's thread.

#include "Core/CApplicationData.h"
#include "Core/CObject.h"
#include "Core/CString.h"

namespace zem {

class CSharedAttribute;

// Hears the writes of one store entry and hands them to the owner's thread.
class CSharedAttributeBridge : public CApplicationDataBridge<CSharedAttribute> {
public:
    using CApplicationDataBridge<CSharedAttribute>::CApplicationDataBridge;

    // On the writer's thread, inside the store's notify: posts "update" to
    // the owner. The notice is not read: the writer hears its own change too.
    void update(const CBridgeNotice* notice) override;
};

class CSharedAttribute : public CObject {
public:
    CSharedAttribute();
    // The bridge detaches itself if deinit has not (a fallback).
    ~CSharedAttribute() override;

    // Reads "is-global", "attribute", "data-name" and "def-value", attaches
    // the bridge to the store's entry and loads the value.
    [[nodiscard]] CErrorList* init() override;
    // Detaches the bridge first, so no notice reaches an object on its way out.
    void deinit() override;

    // Loads the stored text, or the default when the store has none, into the
    // value attribute, which pushes it along the attribute's links. Also the
    // method "update".
    [[nodiscard]] virtual CErrorList* update();

    // Stores a new text; the value attribute follows when the posted "update"
    // runs. Any thread; the store keeps it waiting only briefly. An entry
    // another program holds past that is left pending, not saved: the value
    // is shown, no error is returned, and the store writes it when the
    // holder lets go, or the editor tells the user it could not be saved.
    // When the store could not write its file for good (the store has logged
    // why), no update follows, the attribute keeps the old text, and the
    // error is returned: the caller tells the user.
    [[nodiscard]] CErrorList* saveValue(const CString& text);

    // Posts "update" to this object.
    void postUpdate();

    static void initClassInfo(CClassInfo* info);

    CApplicationData* getStore() const { return store; }
    const CString& getAttributeName() const { return attributeName; }
    const CString& getEntryName() const { return entryName; }
    const CString& getDefaultValue() const { return defaultValue; }
    CSharedAttributeBridge& getBridge() { return bridge; }

private:
    // Fields, in this order.
    CSharedAttributeBridge bridge;
    CApplicationData* store = nullptr;
    CString attributeName;
    // Also the bridge's channel: unchanged while the bridge is attached.
    CString entryName;
    CString defaultValue;
};

}  // namespace zem
