#include "Audio/Wrapper/CAudioWrapperGlobalParam.h"

#include "Audio/Converters/CAudioParamConverter.h"
#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamChange.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Core/CCompressedChunk.h"
#include "Core/CMemoryReader.h"
#include "Core/CMemoryWriteBuffer.h"

namespace zem {

namespace {

// Serialises the store writes of every global parameter of the process.
CCriticalSection storeWriteLock;

}  // namespace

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
    CByteBuffer bytes;
    store->read(entryName, bytes, kChunkIdString, false);
    CString text = defaultText;
    if (bytes.getSize() > 0) {
        CMemoryReader reader(bytes.getData(), bytes.getSize());
        CString stored;
        logError(reader.readString(stored));
        text = stored;
    }
    CAudioParamLockContext context(param->getLock(), nullptr);
    CAudioParamConverter* converter = param->info.isValid ? param->info.getConverter(0) : nullptr;
    if (!converter || param->info.layout.dtype != 0)
        return;
    bool ok = false;
    double value = converter->textToValue(param->info, 0, text, &ok);
    if (!ok)
        return;
    CAudioParamChange change;
    change.group = 0;
    change.element = 0;
    change.count = 1;
    change.setLayout(param->info.layout);
    change.values = &value;
    change.source = this;
    param->applyChange(change, &context, CAudioParamChangeOptions());
}

void CAudioWrapper::CGlobalParam::update(const CBridgeNotice* notice)
{
    if (!notice || notice->sender == this || !param)
        return;
    const auto* change = static_cast<const CAudioParamChangeNotice*>(notice);
    CAudioParamLockContext context(param->getLock(), change->lockContext);
    if (formatValue(nullptr))
        context.defer(this, 0, 0.0);
}

bool CAudioWrapper::CGlobalParam::formatValue(CString* text)
{
    CAudioParamConverter* converter = param->info.isValid ? param->info.getConverter(0) : nullptr;
    if (!converter || param->controlStorage.getGroupCount() < 1 || param->controlStorage.getElementCount(0) < 1)
        return false;
    if (text)
        *text = converter->valueToText(param->info, 0, param->controlStorage.getElementValue(0, 0), nullptr,
                                       kConvertNormal);
    return true;
}

void CAudioWrapper::CGlobalParam::runDeferred(int32_t, double)
{
    // One write at a time, each of the value its parameter holds when the
    // write begins: two instances edited at once end on the value of the
    // last write, as the store does, never on each other's.
    CLock writing(storeWriteLock);
    CString text;
    {
        CLock guard(param->getLock());
        if (!formatValue(&text))
            return;
    }
    CMemoryWriteBuffer buffer;
    logError(buffer.writeString(text));
    CByteBuffer bytes;
    buffer.moveTo(bytes, true);
    store->write(entryName, bytes, this, kChunkIdString);
}

void CAudioWrapper::CGlobalParam::CDataBridge::update(const CBridgeNotice* notice)
{
    if (owner && (!notice || notice->sender != owner))
        owner->load();
}

}  // namespace zem
