#include "Audio/Wrapper/CAudioWrapperGlobalParam.h"

#include "Audio/Converters/CAudioParamConverter.h"
#include "Audio/Link/CAudioInterfaceConnector.h"
#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamChange.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Core/CCompressedChunk.h"
#include "Core/CMemoryReader.h"
#include "Core/CMemoryWriteBuffer.h"

namespace zem {

CAudioWrapper::CGlobalParam::CGlobalParam() = default;

CAudioWrapper::CGlobalParam::~CGlobalParam()
{
    dataBridge.attach(nullptr, 0);
    attach(nullptr, 0);
}

void CAudioWrapper::CGlobalParam::init(CAudioParamCollector* collector, const CString& paramPath,
                                       CApplicationData* dataStore, const CString& name)
{
    store = dataStore;
    entryName = name;
    param = collector->getParam(paramPath);
    if (!param)
        return;
    CLock guard(param->getLock());
    if (param->info.isValid) {
        if (CAudioParamConverter* converter = param->info.getConverter(0))
            defaultText = converter->valueToText(param->info, 0, param->defaultStorage.getElementValue(0, 0),
                                                 nullptr, kConvertNormal);
    }
    attach(collector, CBridgeChannel(param));
    load();
    dataBridge.setOwner(this);
    dataBridge.attach(store, CBridgeChannel(&entryName));
}

void CAudioWrapper::CGlobalParam::load()
{
    // The store is read under the parameter's lock: two loads of one instance
    // on two threads apply in the order they read.
    CAudioParamLockContext context(param->getLock(), nullptr);
    CAudioParamConverter* converter = param->info.isValid ? param->info.getConverter(0) : nullptr;
    if (!converter || param->info.layout.dtype != 0)
        return;
    CByteBuffer bytes;
    store->read(entryName, bytes, kChunkIdString, false);
    CString text = defaultText;
    if (bytes.getSize() > 0) {
        CMemoryReader reader(bytes.getData(), bytes.getSize());
        CString stored;
        logError(reader.readString(stored));
        text = stored;
    }
    bool ok = false;
    double value = converter->textToValue(param->info, 0, text, &ok);
    if (!ok)
        return;
    if (param->controlStorage.getGroupCount() > 0 && param->controlStorage.getElementCount(0) > 0 &&
        param->controlStorage.getElementValue(0, 0) == value)
        return;
    param->applyChange(CAudioParamChange::single(0, 0, param->info.layout, &value, this), &context,
                       CAudioParamChangeOptions());
}

void CAudioWrapper::CGlobalParam::update(const CBridgeNotice* notice)
{
    if (!notice || notice->sender == this || !param)
        return;
    const auto* change = static_cast<const CAudioParamChangeNotice*>(notice);
    CAudioParamLockContext context(param->getLock(), change->lockContext);
    context.defer(this, 0, 0.0);
}

bool CAudioWrapper::CGlobalParam::currentText(CString& text)
{
    CLock guard(param->getLock());
    CAudioParamConverter* converter = param->info.isValid ? param->info.getConverter(0) : nullptr;
    if (!converter || param->controlStorage.getGroupCount() < 1 || param->controlStorage.getElementCount(0) < 1)
        return false;
    text = converter->valueToText(param->info, 0, param->controlStorage.getElementValue(0, 0), nullptr,
                                  kConvertNormal);
    return true;
}

void CAudioWrapper::CGlobalParam::runDeferred(int32_t, double)
{
    // The value held when the write runs is written, not the one of the edit
    // that asked. A load from another instance's write may land between
    // reading the value and writing it: then the value now held goes out
    // again, so that every instance ends on the store's last value. Bounded,
    // in case edits never stop crossing.
    CString text;
    if (!currentText(text))
        return;
    for (int round = 0; round < 8; ++round) {
        CMemoryWriteBuffer buffer;
        logError(buffer.writeString(text));
        CByteBuffer bytes;
        buffer.moveTo(bytes, true);
        // Inside an engine command its locks are still held: no wait on
        // another program there; the command's end tries the write.
        store->write(entryName, bytes, this, kChunkIdString,
                     CAudioInterfaceBaseConnector::anyCommandHere() ? CStoreWait::kNever : CStoreWait::kBriefly);
        CString now;
        if (!currentText(now) || now == text)
            return;
        text = now;
    }
}

void CAudioWrapper::CGlobalParam::CDataBridge::update(const CBridgeNotice* notice)
{
    if (owner && (!notice || notice->sender != owner))
        owner->load();
}

}  // namespace zem
