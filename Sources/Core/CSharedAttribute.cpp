#include "Core/CSharedAttribute.h"

#include "Core/CCompressedChunk.h"
#include "Core/CEventParams.h"
#include "Core/CMemoryReader.h"
#include "Core/CMemoryWriteBuffer.h"

namespace zem {

namespace {

CErrorList* updateHandler(CObject* object)
{
    CErrorList* err = static_cast<CSharedAttribute*>(object)->update();
    return err ? ZEM_ERROR(err, object->getFullName()) : nullptr;
}

}  // namespace

void CSharedAttributeBridge::update(const CBridgeNotice*)
{
    if (owner)
        owner->postUpdate();
}

CSharedAttribute::CSharedAttribute() : bridge(this) {}

CSharedAttribute::~CSharedAttribute()
{
    // Normally done by deinit; done here before any field goes, so that a
    // notice racing in from another thread never meets a half-destroyed owner.
    bridge.attach(nullptr, 0);
}

void CSharedAttribute::initClassInfo(CClassInfo* info)
{
    CObject::initClassInfo(info);
    info->addMethodHandlerNoParams("update", updateHandler);
}

CErrorList* CSharedAttribute::init()
{
    if (CErrorList* err = CObject::init())
        return ZEM_ERROR(err, fullName);

    if (getBoolAttr("is-global", false))
        store = &CGlobalData::instance;
    else
        store = &CLocalData::instance;

    attributeName = getStringAttr("attribute");
    if (attributeName.isEmpty())
        return ZEM_ERROR(nullptr, fullName,
                         "@zemstr_CSharedAttribute_init_NoAttribute No attached attribute name specified.");

    entryName = getStringAttr("data-name");
    if (entryName.isEmpty())
        entryName = getStringAttr("name");
    defaultValue = getStringAttr("def-value");

    bridge.attach(store, entryChannel(entryName));

    if (CErrorList* err = update())
        return ZEM_ERROR(err, fullName);
    return nullptr;
}

void CSharedAttribute::deinit()
{
    bridge.attach(nullptr, 0);
    CObject::deinit();
}

CErrorList* CSharedAttribute::update()
{
    CByteBuffer bytes;
    if (store)
        store->read(entryName, bytes, kChunkIdString, false);

    CString text;
    if (bytes.getSize() > 0) {
        CMemoryReader reader(bytes.getData(), bytes.getSize());
        // A damaged entry: what was read (as a rule nothing) stands.
        logError(reader.readString(text));
    } else {
        text = defaultValue;
    }

    if (CErrorList* err = setAttribute(attributeName, text, true))
        return ZEM_ERROR(err, fullName);
    return nullptr;
}

CErrorList* CSharedAttribute::saveValue(const CString& text)
{
    // Without an entry (init failed) there is nothing to write: an empty
    // name would make the store's folder itself the file.
    if (!store || entryName.isEmpty())
        return nullptr;
    CMemoryWriteBuffer buffer;
    logError(buffer.writeString(text));
    CByteBuffer bytes;
    buffer.moveTo(bytes, true);
    bool pending = false;
    if (!store->write(entryName, bytes, this, kChunkIdString, CStoreWait::kBriefly, &pending) && !pending)
        return ZEM_ERROR(nullptr, fullName,
                         "@zemstr_CSharedAttribute_saveValue_NotSaved The setting '%1' could not be saved.", entryName);
    return nullptr;
}

void CSharedAttribute::postUpdate()
{
    CEventParams params;
    postMethodCall(fullName, "update", params);
}

}  // namespace zem
