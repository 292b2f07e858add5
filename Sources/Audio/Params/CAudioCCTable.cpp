/*
 * Keeps the table from MIDI controller numbers to runtime parameters in step with one store entry,
 * read once as the object is built. Data runs from initChilds through load, which fetches the
 * bytes and clears the slots, to loadFrom, which parses them. Both loaders and getSlot take the
 * table lock.
 */
#include "Audio/Params/CAudioCCTable.h"

#include "Audio/Params/CAudioParamData.h"
#include "Core/CCompressedChunk.h"
#include "Core/CMemoryReader.h"
#include "Core/CStream.h"

namespace zem {

namespace {

const CString ccmapEntry("ccmap");

}  // namespace

CAudioCCTable::~CAudioCCTable()
{
    // Detaches here as well, for an object that is destroyed without deinit having run.
    attach(nullptr, 0);
}

CErrorList* CAudioCCTable::initChilds()
{
    if (CErrorList* err = CObject::initChilds())
        return ZEM_ERROR(err, getFullName());
    attach(&CLocalData::instance, entryChannel(ccmapEntry));
    if (CErrorList* err = load()) {
        err = ZEM_ERROR(err, getFullName());
        err->log();
        delete err;
    }
    return nullptr;
}

void CAudioCCTable::deinit()
{
    attach(nullptr, 0);
    CObject::deinit();
}

CErrorList* CAudioCCTable::load()
{
    CByteBuffer content;
    // The store is read before the table lock is taken, since that lock is a leaf and nothing may
    // be locked inside it.
    CLocalData::instance.read(ccmapEntry, content, kChunkIdControllerTable, false);
    CMemoryReader reader(content.getData(), content.getSize());
    CLock hold(tableLock);
    for (CAudioParam*& slot : slots)
        slot = nullptr;
    // The slots are already cleared here, so an entry without content gives an empty table and no
    // error.
    if (content.getSize() == 0)
        return nullptr;
    if (CErrorList* err = loadFrom(reader))
        return ZEM_ERROR(err, getFullName());
    return nullptr;
}

CErrorList* CAudioCCTable::loadFrom(CInputStream& in)
{
    // load already holds this lock when it calls in, so the same thread must be able to enter it
    // twice.
    CLock hold(tableLock);
    int32_t count = 0;
    if (CErrorList* err = in.readInt32(count))
        return ZEM_ERROR(err, getFullName());
    if (count <= 0)
        return nullptr;
    // An assignment is at least its number and a string length.
    if (CErrorList* err = CAudioParamData::checkCount(in, count, 8))
        return ZEM_ERROR(err, getFullName());
    for (int32_t i = 0; i < count; ++i) {
        int32_t controller = 0;
        CString path;
        CErrorList* err = in.readInt32(controller);
        if (!err)
            err = in.readString(path);
        if (err)
            return ZEM_ERROR(err, getFullName());
        // The path has been read by now, so skipping a number such as 128 leaves the stream at the
        // next assignment.
        if (controller < 0 || controller >= kSlotCount)
            continue;
        // Runtime parameters belong to the collector, not to the object
        // tree: no path resolves to one, so the assignment empties its slot.
        slots[controller] = nullptr;
    }
    return nullptr;
}

CAudioParam* CAudioCCTable::getSlot(int32_t controller)
{
    CLock hold(tableLock);
    return controller >= 0 && controller < kSlotCount ? slots[controller] : nullptr;
}

}  // namespace zem
