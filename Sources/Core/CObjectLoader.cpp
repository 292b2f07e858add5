/*
 * Builds an object tree from a binary definition held in memory or in a resource. The loaders
 * obtain the bytes, loadPayload creates the string pool and finds the root node, and readNode
 * recurses through readNodeAt, one call per node. A single cursor is passed by reference through
 * the whole recursion, so each node must consume exactly its own bytes for the next to be read
 * correctly. Names, tags and values are pool indices. An element node fills attributes and
 * children, while a data node keeps its bytes unparsed as a template.
 */
#include "Core/CObject.h"

#include "Core/CResourceReader.h"

namespace zem {

namespace {

// Definition files are a few hundred kilobytes; anything far beyond that is
// not a definition.

// The smallest child entry: tag and name indices and an element node with
// no attributes and no children.
constexpr int64_t kMinChildEntryBytes = 4 + 5;

// Little-endian fields at a cursor that never passes `end`.
class CNodeCursor {
public:
    // Holds the caller's pointer by reference, so each read through this object also moves the
    // cursor used by the recursion.
    CNodeCursor(const uint8_t*& position, const uint8_t* limit) : pos(position), end(limit) {}

    int64_t remaining() const { return int64_t(end - pos); }
    bool skip(int64_t n)
    {
        // The count is compared with what remains instead of forming pos + n first, which could
        // overflow the pointer. A failed read leaves the position unchanged.
        if (n < 0 || n > remaining())
            return false;
        pos += n;
        return true;
    }
    bool u8(uint8_t& v)
    {
        if (remaining() < 1)
            return false;
        v = pos[0];
        pos += 1;
        return true;
    }
    bool u16(uint16_t& v)
    {
        if (remaining() < 2)
            return false;
        // The low byte comes first: 0x34 0x12 reads as 0x1234.
        v = uint16_t(pos[0] | pos[1] << 8);
        pos += 2;
        return true;
    }
    bool u32(uint32_t& v)
    {
        if (remaining() < 4)
            return false;
        // The casts come before the shifts because a byte of 0x80 or more, promoted to int, would
        // overflow when shifted by 24.
        v = uint32_t(pos[0]) | uint32_t(pos[1]) << 8 | uint32_t(pos[2]) << 16 | uint32_t(pos[3]) << 24;
        pos += 4;
        return true;
    }

    const uint8_t*& pos;
    const uint8_t* end;
};

CErrorList* truncated(const CString& context)
{
    return ZEM_ERROR(nullptr, context, "@zemstr_CObject_readNode_Truncated Definition data ends inside a node.");
}

// The string at `index`, or an error naming the index.
CErrorList* poolString(CStringPool* pool, uint32_t index, const CString*& out, const CString& context)
{
    // A missing pool is reported like a bad index, with a count of 0. On failure `out` is null and
    // must not be used.
    out = pool ? pool->get(int(index)) : nullptr;
    if (out)
        return nullptr;
    return ZEM_ERROR(nullptr, context,
                     "@zemstr_CObject_readNode_StringIndex String index %1 is out of range (%2 strings).",
                     CString::fromInt(int(index)), CString::fromInt(pool ? pool->getCount() : 0));
}

}  // namespace

CErrorList* CObject::readNode(const uint8_t*& cursor, const uint8_t* end, CStringPool* pool, bool keepInPlace,
                              bool runInit, bool skipRootTag, bool skipAttributes, bool skipChildren)
{
    return readNodeAt(cursor, end, pool, keepInPlace, runInit, skipRootTag, skipAttributes, skipChildren, 0);
}

CErrorList* CObject::readNodeAt(const uint8_t*& cursor, const uint8_t* end, CStringPool* pool, bool keepInPlace,
                                bool runInit, bool skipRootTag, bool skipAttributes, bool skipChildren, int depth)
{
    // The root is at depth 0, so kMaxDefinitionDepth itself is still accepted. The limit bounds
    // the recursion, whose depth is dictated by the data.
    if (depth > kMaxDefinitionDepth)
        return ZEM_ERROR(nullptr, fullName, "@zemstr_CObject_readNode_Depth Definition nested deeper than %1 levels.",
                         CString::fromInt(kMaxDefinitionDepth));
    if (!cursor || !end || end < cursor)
        return truncated(fullName);
    CNodeCursor in(cursor, end);

    // The root carries the same 4 bytes of tag and name indices as a child entry, but the object
    // already exists, so they are passed over. For children the parent has consumed them.
    if (skipRootTag && !in.skip(4))
        return truncated(fullName);
    uint8_t kind;
    if (!in.u8(kind))
        return truncated(fullName);

    if (kind != 0) {
        // A template body is always an element: reading part of it into an
        // object cannot make that object a data node.
        if (skipAttributes || skipChildren)
            return ZEM_ERROR(nullptr, fullName,
                             "@zemstr_CObject_readNode_TemplateBody Template body is not an element node.");
        uint16_t nameIndex;
        uint32_t length;
        if (!in.u16(nameIndex) || !in.u32(length))
            return truncated(fullName);
        const CString* name;
        if (CErrorList* err = poolString(pool, nameIndex, name, fullName))
            return err;
        // Compared as 64-bit values so that a length above the signed 32-bit range cannot turn
        // negative and pass.
        if (int64_t(length) > in.remaining())
            return ZEM_ERROR(nullptr, fullName,
                             "@zemstr_CObject_readNode_DataLength Data node of %1 bytes runs past the end of the "
                             "definition (%2 bytes left).",
                             CString::fromInt64(length), CString::fromInt64(in.remaining()));

        CObjectData* record = new CObjectData(pool);
        record->name = *name;
        // `cursor` still points at the first data byte here; the skip below moves it to the next
        // node. With keepInPlace the record refers to these bytes, so they must outlive it.
        record->setData(cursor, length, keepInPlace);
        // The old record goes only once the new one is filled, so the format errors above leave
        // the object's data as it was.
        delete data;
        data = record;
        in.skip(length);

        // A data node runs these two steps whatever runInit says, and init() is not called for it.
        if (CErrorList* err = initAttributes())
            return ZEM_ERROR(err, fullName);
        if (CErrorList* err = initChilds())
            return ZEM_ERROR(err, fullName);
        state = 4;
        return nullptr;
    }

    // Element: attributes.
    uint16_t attrCount;
    if (!in.u16(attrCount))
        return truncated(fullName);
    // Each attribute is a pair of 16-bit indices, so 3 attributes need 12 bytes. Checking the
    // total first rejects a bad count before any attribute is stored.
    if (int64_t(attrCount) * 4 > in.remaining())
        return ZEM_ERROR(nullptr, fullName,
                         "@zemstr_CObject_readNode_AttrCount Attribute count %1 runs past the end of the definition.",
                         CString::fromInt(attrCount));
    if (skipAttributes) {
        // Skipped attributes must still be stepped over, because the child count comes right after
        // them.
        in.skip(int64_t(attrCount) * 4);
    } else {
        for (int i = 0; i < attrCount; ++i) {
            uint16_t nameIndex = 0, valueIndex = 0;
            if (!in.u16(nameIndex) || !in.u16(valueIndex))
                return truncated(fullName);
            const CString* name;
            const CString* value;
            if (CErrorList* err = poolString(pool, nameIndex, name, fullName))
                return err;
            if (CErrorList* err = poolString(pool, valueIndex, value, fullName))
                return err;
            // Both indices have been read and checked by now, so ignoring the pair keeps the
            // cursor in step.
            if (readOnly || name->isEmpty())
                continue;
            if (value->isEmpty()) {
                // Present afterwards; an existing value stays, nothing is flagged.
                attributes.findOrInsert(*name);
            } else if (*value == "false") {
                // Stored as the integer 0 directly: no handler flag, no link.
                attributes.findOrInsert(*name).setInt(0);
            } else if (CErrorList* err = setAttribute(*name, *value, false)) {
                // Other values take the full path: references are expanded, links are served, and
                // the handler is only flagged since `now` is false.
                return ZEM_ERROR(err, fullName);
            }
        }
    }

    // Runs between the node's own attributes and its children, so both steps can use the
    // attributes, and the children are created afterwards.
    if (runInit) {
        if (CErrorList* err = init())
            return ZEM_ERROR(err, fullName);
        if (CErrorList* err = initAttributes())
            return ZEM_ERROR(err, fullName);
    }

    if (!skipChildren) {
        uint16_t childCount;
        if (!in.u16(childCount))
            return truncated(fullName);
        // The smallest entry is 4 bytes of indices, 1 for the kind and 2 for each of the two
        // counts, 9 in all. A count of 3 thus needs at least 27 bytes.
        if (int64_t(childCount) * kMinChildEntryBytes > in.remaining())
            return ZEM_ERROR(nullptr, fullName,
                             "@zemstr_CObject_readNode_ChildCount Child count %1 runs past the end of the "
                             "definition.",
                             CString::fromInt(childCount));
        for (int i = 0; i < childCount; ++i) {
            uint16_t tagIndex, nameIndex;
            if (!in.u16(tagIndex) || !in.u16(nameIndex))
                return truncated(fullName);
            const CString* childTag;
            const CString* childName;
            if (CErrorList* err = poolString(pool, tagIndex, childTag, fullName))
                return err;
            if (CErrorList* err = poolString(pool, nameIndex, childName, fullName))
                return err;

            CObject* child = nullptr;
            if (CErrorList* err = addChild(child, *childTag, *childName, false))
                return ZEM_ERROR(err, fullName);
            // Children are always read with initialisation on and nothing skipped, even when the
            // caller turned these off for the root.
            if (CErrorList* err =
                    child->readNodeAt(cursor, end, pool, keepInPlace, true, false, false, false, depth + 1)) {
                child->release();
                return ZEM_ERROR(err, fullName);
            }
            // A child that turned out to be a data node is registered as a template under its
            // "name" attribute, or under emptyString without one. A later template with the same
            // key replaces the earlier entry. findAttribute is used so that a missing name is not
            // logged.
            if (child->data) {
                const CAttrValue* childNameAttr = child->findAttribute("name");
                const CString* key = childNameAttr ? childNameAttr->getStringForm() : nullptr;
                templates.findOrInsert(key ? *key : emptyString) = child;
            }
        }
    }

    // Comes last because initChilds needs the children to be present. With runInit false, `state`
    // is left unchanged as well.
    if (runInit) {
        if (CErrorList* err = initChilds())
            return ZEM_ERROR(err, fullName);
        state = 4;
    }
    return nullptr;
}

namespace {

// Pool, root node and the check that the tree ends with the payload; the
// caller adds its trace entry.
CErrorList* loadPayload(CObject& object, const uint8_t* payload, int32_t size, bool runInit, bool keepInPlace)
{
    CStringPool* pool = nullptr;
    int32_t nodeOffset = 0;
    // Besides creating the pool, this yields the offset at which the root node starts in the
    // payload.
    if (CErrorList* err = CStringPool::create(payload, size, keepInPlace, pool, nodeOffset))
        return err;
    const uint8_t* cursor = payload + nodeOffset;
    const uint8_t* end = payload + size;
    CErrorList* err = object.readNode(cursor, end, pool, keepInPlace, runInit, true, false, false);
    // A correct definition is used up exactly, so leftover bytes mean that its counts and its
    // content disagree. After a read error the cursor stands mid-node, and the first error is kept
    // instead.
    if (!err && cursor != end)
        err = ZEM_ERROR(nullptr, object.getFullName(),
                        "@zemstr_CObject_loadFromResource_Trailing Definition has %1 bytes after its root node.",
                        CString::fromInt64(int64_t(end - cursor)));
    // Reached on success and on failure, so the local hold on the pool ends either way.
    pool->release();
    return err;
}

}  // namespace

// With keepInPlace the payload must stay valid and unchanged for as long as templates point into
// it; without it the caller may free the bytes after the call.
CErrorList* CObject::loadFromMemory(const uint8_t* payload, int32_t size, bool runInit, bool keepInPlace)
{
    if (CErrorList* err = loadPayload(*this, payload, size, runInit, keepInPlace))
        return ZEM_ERROR(err, fullName);
    return nullptr;
}

CErrorList* CObject::loadFromResource(const CString& name, bool runInit)
{
    CResourceReader reader;
    if (CErrorList* err = reader.open(name))
        return ZEM_ERROR(err, fullName);

    int64_t size = 0;
    if (CErrorList* err = reader.getSize(size))
        return ZEM_ERROR(err, fullName);

    if (const uint8_t* payload = reader.getDataPointer()) {
        // Embedded: parsed in place, templates keep pointing into it.
        if (CErrorList* err = loadPayload(*this, payload, int32_t(size), runInit, true))
            return ZEM_ERROR(err, fullName);
        return nullptr;
    }

    // A file of that name, in the same layout; its bytes go with the load, so
    // templates take copies.
    if (size > kDefinitionMaxFileBytes)
        return ZEM_ERROR(nullptr, fullName,
                         "@zemstr_CObject_loadFromResource_TooLarge Definition '%1' is too large (%2 bytes).", name,
                         CString::fromInt64(size));
    // At least one byte is requested, so an empty file still has a valid buffer. The read is then
    // skipped, and loadPayload gets a size of 0 to judge.
    uint8_t* buffer = static_cast<uint8_t*>(memAlloc(uint32_t(size > 0 ? size : 1)));
    CErrorList* err = size > 0 ? reader.read(buffer, int32_t(size)) : nullptr;
    if (!err)
        err = loadPayload(*this, buffer, int32_t(size), runInit, false);
    // Freed on every path after the allocation, which is possible only because the payload was
    // loaded with keepInPlace false.
    memFree(buffer);
    return err ? ZEM_ERROR(err, fullName) : nullptr;
}

}  // namespace zem
