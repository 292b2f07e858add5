#pragma once
// Class records of the object model. Every element tag of a definition names
// a row of the class table; the row's factory makes the object and its
// registration fills the CClassInfo that tells which attributes have update
// handlers and which method names the class answers.
//
// The class-info array, the creator map and the default class info are filled
// once by the application's start, on the thread that loads the DLL, before
// any object exists; afterwards they are only read, from any thread, without
// locks. Class infos outlive every object: objects keep pointers into them.

#include "Core/CArray.h"
#include "Core/CErrorList.h"
#include "Core/CMap.h"
#include "Core/CMemPool.h"
#include "Core/CString.h"

#include <cstddef>
#include <cstdint>

namespace zem {

class CEventParams;
class CObject;

// Every handler returns an error chain, null on success.
using AttrHandler = CErrorList* (*)(CObject* object);
using MethodHandler = CErrorList* (*)(CObject* object, CEventParams* params);
using MethodHandlerNoParams = CErrorList* (*)(CObject* object);

// How a method (event) name is called: takesParams selects the handler.
struct CMethodRecord {
    MethodHandlerNoParams noParams;
    MethodHandler withParams;
    uint8_t takesParams;  // 1: withParams, 0: noParams
};

using CMethodMap = CMap<CString, CMethodRecord>;
using CAttrHandlerTable = CArray<AttrHandler, 8>;

class CClassInfo {
public:
    CClassInfo() = default;
    CClassInfo(const CClassInfo&) = delete;
    CClassInfo& operator=(const CClassInfo&) = delete;

    static void* operator new(size_t size) { return memAlloc(uint32_t(size)); }
    static void operator delete(void* p) { memFree(p); }

    // Appends the handler; the name maps to its index. A name registered
    // again points at the new handler, the old one keeps its slot (and every
    // object of the class its pending byte).
    void addAttrHandler(const CString& name, AttrHandler handler);
    // Both replace an earlier record of the same name.
    void addMethodHandler(const CString& name, MethodHandler handler);
    void addMethodHandlerNoParams(const CString& name, MethodHandlerNoParams handler);

    // Index of the name's handler, or -1.
    int findAttrHandler(const CString& name) const;
    const CMethodRecord* findMethod(const CString& name) const;
    int getAttrHandlerCount() const { return handlerTable.getCount(); }

    CMap<CString, int32_t> attrHandlersByName;
    CAttrHandlerTable handlerTable;
    CMethodMap methodsByName;
};

// One row of a class table. The factory makes a new object of the row's
// class bound to the class info; the registration runs its base class's
// registration first, then adds its own handlers. Neither can fail.
using ObjectFactory = CObject* (*)(CClassInfo* info);
using ClassRegistration = void (*)(CClassInfo* info);

struct CClassTableRow {
    const char* tag;  // 8-bit; null reads as ""
    ObjectFactory factory;  // null ends the table
    ClassRegistration registration;
};
static_assert(sizeof(CClassTableRow) == 3 * sizeof(void*), "tag, factory, registration");

// What the creator map holds per tag; the class info is owned by the
// class-info array, not by the map.
struct CCreatorRecord {
    ObjectFactory factory;
    CClassInfo* classInfo;
};

// A new, empty class info, owned by the class-info array.
CClassInfo* newClassInfo();

// Gives the default class info its one method, "release-child-bridged".
void initDefaultClassInfo();

// The class info of roots and of tags without a row.
CClassInfo* getDefaultClassInfo();

// Walks a class table: a class info per row, filled by the row's
// registration and entered with its tag through CObject::registerCreator.
// The walk stops at the first null factory; a duplicate tag stops it at
// once with the registration's error (the class info made for that row
// stays in the array).
[[nodiscard]] CErrorList* registerClassTable(const CClassTableRow* rows);

// Tag -> {factory, class info}, exact match by code unit; null when the tag
// has no row.
const CCreatorRecord* findCreator(const CString& tag);

// Enters tag -> record; false when the tag is present already.
bool addCreator(const CString& tag, ObjectFactory factory, CClassInfo* info);

// Wrappers that turn member functions into handlers, with the trace entry of
// a failing call (the object's full name as context):
//   info->addAttrHandler("width", attrHandler<CView, &CView::updateWidth>);
//   info->addMethodHandler("tick", methodHandler<CTimer, &CTimer::onTick>);
// They live in CObject.h, which knows the object's full name.

}  // namespace zem
