/*
 * Builds and serves the registry that turns an element tag into a factory and a class info.
 * Walking a class table creates a class info for a row, lets the row's registration fill it, then
 * hands tag, factory and info to CObject::registerCreator. Lookups by tag read the creator map,
 * while lookups of handlers read the maps inside one class info. The file-level array owns the
 * infos made here, and the map only points at them.
 */
#include "Core/CClassInfo.h"

#include "Core/CObject.h"
#include "Core/StaticOrder.h"

namespace zem {

namespace {

// Owns every class info the walk creates; frees them from the last to the
// first at process end, after every object has been released.
struct CClassInfoArray {
    CClassInfoArray() = default;
    CClassInfoArray(const CClassInfoArray&) = delete;
    CClassInfoArray& operator=(const CClassInfoArray&) = delete;
    ~CClassInfoArray()
    {
        for (int i = infos.getCount() - 1; i >= 0; --i) {
            delete infos[i];
            infos.removeAt(i);
        }
    }
    CArray<CClassInfo*, 8> infos;
};

// Built in this order, destroyed in the reverse: the class infos go first,
// then the creator map, then the default class info.
CClassInfo defaultClassInfo ZEM_STATIC_ORDER(kStaticDefaultClassInfo);
CMap<CString, CCreatorRecord> creatorMap ZEM_STATIC_ORDER(kStaticCreatorMap);
CClassInfoArray classInfoArray ZEM_STATIC_ORDER(kStaticClassInfos);

}  // namespace

void CClassInfo::addAttrHandler(const CString& name, AttrHandler handler)
{
    // The count before the append is the slot the handler gets: with two handlers present, the new
    // one lands at index 2.
    const int32_t index = handlerTable.getCount();
    handlerTable.append(handler);
    attrHandlersByName.findOrInsert(name) = index;
}

void CClassInfo::addMethodHandler(const CString& name, MethodHandler handler)
{
    methodsByName.findOrInsert(name) = CMethodRecord{nullptr, handler, 1};
}

void CClassInfo::addMethodHandlerNoParams(const CString& name, MethodHandlerNoParams handler)
{
    methodsByName.findOrInsert(name) = CMethodRecord{handler, nullptr, 0};
}

int CClassInfo::findAttrHandler(const CString& name) const
{
    auto it = attrHandlersByName.find(name);
    // Zero is a valid index, so a missing name has to answer -1.
    return it ? int(it.value()) : -1;
}

const CMethodRecord* CClassInfo::findMethod(const CString& name) const
{
    auto it = methodsByName.find(name);
    return it ? &it.value() : nullptr;
}

CClassInfo* newClassInfo()
{
    CClassInfo* info = new CClassInfo();
    classInfoArray.infos.append(info);
    return info;
}

void initDefaultClassInfo()
{
    CObject::initClassInfo(&defaultClassInfo);
}

CClassInfo* getDefaultClassInfo()
{
    return &defaultClassInfo;
}

CErrorList* registerClassTable(const CClassTableRow* rows)
{
    for (const CClassTableRow* row = rows; row->factory; ++row) {
        CString tag(row->tag);
        CClassInfo* info = newClassInfo();
        // A row may have no registration; its class info then stays empty but is still entered
        // under the tag.
        if (row->registration)
            row->registration(info);
        if (CErrorList* err = CObject::registerCreator(tag, row->factory, info))
            return err;
    }
    return nullptr;
}

const CCreatorRecord* findCreator(const CString& tag)
{
    auto it = creatorMap.find(tag);
    return it ? &it.value() : nullptr;
}

bool addCreator(const CString& tag, ObjectFactory factory, CClassInfo* info)
{
    // findOrInsert would overwrite an existing record, so the lookup comes first and a duplicate
    // tag keeps its first factory and info.
    if (creatorMap.find(tag))
        return false;
    creatorMap.findOrInsert(tag) = CCreatorRecord{factory, info};
    return true;
}

}  // namespace zem
