// The host state chunk: 16 zero bytes, then one compressed chunk holding the
// current program's preset ('aprs') or the Session Bank ('abnk'). Unlike
// the editor's presets it carries the persistent parameters too (the
// instance's name): the host restores the instance, not a sound.

#include "Audio/Params/CAudioParamRegistry.h"
#include "Audio/Wrapper/CAudioWrapper.h"
#include "Core/CCompressedChunk.h"
#include "Core/CMemoryReader.h"
#include "Core/CMemoryWriteBuffer.h"

namespace zem {

namespace {

constexpr int32_t kHeaderBytes = 16;
constexpr bool kIncludePersistent = true;

}  // namespace

CErrorList* CAudioWrapper::getState(CByteBuffer* out, bool program, bool header)
{
    CMemoryWriteBuffer record;
    CErrorList* err = program ? registry->acquirePreset(false, -1, -1, record, kIncludePersistent)
                              : registry->acquireBank(false, record, kIncludePersistent);
    if (err)
        return ZEM_ERROR(err);
    CByteBuffer content;
    record.moveTo(content, true);
    CMemoryWriteBuffer chunk;
    if (header) {
        const uint32_t zeros[4] = {0, 0, 0, 0};
        if (CErrorList* werr = chunk.write(zeros, sizeof zeros))
            return ZEM_ERROR(werr);
    }
    if (CErrorList* werr = chunk.writeCompressedData(content, program ? kChunkIdPreset : kChunkIdBank))
        return ZEM_ERROR(werr);
    chunk.moveTo(*out, true);
    return nullptr;
}

CErrorList* CAudioWrapper::setState(const void* data, int32_t size, bool program, bool header)
{
    if ((!data && size != 0) || size < 0)
        return ZEM_ERROR(nullptr, emptyString, "@zemstr_CAudioWrapper_setState_NoData No state data.");
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    if (header) {
        // No more than the header, or nothing at all: nothing to restore.
        if (size <= kHeaderBytes)
            return nullptr;
        bytes += kHeaderBytes;
        size -= kHeaderBytes;
    }
    CMemoryReader reader(bytes, size);
    CByteBuffer record;
    if (CErrorList* err = reader.readCompressedData(record, program ? kChunkIdPreset : kChunkIdBank))
        return ZEM_ERROR(err);
    CMemoryReader recordReader(record.getData(), record.getSize());
    CErrorList* err = program ? registry->activatePreset(recordReader, kIncludePersistent, -1)
                              : registry->activateBank(recordReader, kIncludePersistent);
    return err ? ZEM_ERROR(err) : nullptr;
}

}  // namespace zem
