/*
 * Turns the attributes of parameter definition objects into checked fields. Each init runs
 * CObject::init first, then reads its attributes and reports bad ones with an error that carries
 * the object's full name. CAudioParamDef settles the layout, then the flags and names, and then
 * passes the converter, range and default texts to its CAudioParamInfo, where each step uses
 * results of the earlier ones. The other classes keep pointers to attribute texts instead of
 * copies.
 */
#include "Audio/Params/CAudioParamDef.h"

namespace zem {

namespace {

// The data type a "data-type" text names; exact, case-sensitive.
int32_t dataTypeOf(const CString& text)
{
    if (text == "string" || text == "str" || text == "1")
        return kParamDataString;
    if (text == "raw")
        return kParamDataRaw;
    // Any other text, the empty one included, means double, so this function refuses nothing.
    return kParamDataDouble;
}

// A scope choice: present when not empty, set only by "1" or "true".
void readChoice(CObject* object, const char* name, bool& has, bool& is)
{
    const CString& text = object->getStringAttr(name);
    // Two flags keep "not given" apart from "given as false": an empty text leaves both false,
    // "true" sets both, and "0" sets only has.
    has = !text.isEmpty();
    is = text == "1" || text == "true";
}

}  // namespace

CErrorList* CAudioParamDef::init()
{
    if (CErrorList* err = CObject::init())
        return ZEM_ERROR(err, getFullName());
    CAudioParamLayout& layout = info.layout;
    layout.esize = getIntAttr("element-size", 1);
    if (layout.esize < 1)
        return ZEM_ERROR(nullptr, getFullName(),
                         "@zemstr_CAudioParamDef_init_InvalidElementSize Invalid element size %1 specified.",
                         getStringAttr("element-size"));
    layout.dtype = dataTypeOf(getStringAttr("data-type"));
    // A string or raw value is stored as one dictionary id, so its element holds exactly one
    // value.
    if (layout.dtype != kParamDataDouble && layout.esize > 1)
        return ZEM_ERROR(nullptr, getFullName(),
                         "@zemstr_CAudioParamDef_init_ElementSizeStr Invalid element size %1 for non-float data "
                         "specified.",
                         CString::fromInt(layout.esize));
    info.isPersistent = getBoolAttr("is-persistent", false);
    // Persistent wins over storable, and either one forces global. With both attributes set, the
    // result is persistent and global but not storable.
    info.isStorable = !info.isPersistent && getBoolAttr("is-storable", false);
    info.isGlobal = info.isPersistent || info.isStorable || getBoolAttr("is-global", false);
    info.isDiscrete = getBoolAttr("is-discrete", false);
    info.isSingleGroup = getBoolAttr("is-single-group", false);
    info.visualName = getStringAttr("visual-name");
    info.name = getStringAttr("name");
    info.registryName = getStringAttr("param-registry");
    getStringAttr("converter").split(info.converterNames, ' ', true);
    // The order matters: this fills the converters, the range step parses with them, and the
    // defaults are parsed last with converters that are handed this info, ranges included. String
    // and raw parameters need a converter name too, because the count is checked against an
    // element size of at least 1.
    if (CErrorList* err = info.parseConverterNames())
        return ZEM_ERROR(err, getFullName());
    if (CErrorList* err = info.convertMinMaxValues(getStringAttr("min-values"), getStringAttr("max-values")))
        return ZEM_ERROR(err, getFullName());
    if (CErrorList* err = info.parseDefValues(getStringAttr("def-values")))
        return ZEM_ERROR(err, getFullName());
    return nullptr;
}

CErrorList* CAudioParamAllocDef::init()
{
    if (CErrorList* err = CObject::init())
        return ZEM_ERROR(err, getFullName());
    // The pointer refers to text owned by the attributes, so it is good only while they keep that
    // text.
    paramName = &getStringAttr("param-name");
    if (paramName->isEmpty())
        return ZEM_ERROR(nullptr, getFullName(),
                         "@zemstr_CAudioParamAllocDef_init_InvalidParamName Invalid parameter name specified.");
    // The default of -1 makes an absent index fail the same test as a negative one.
    index = getIntAttr("index", -1);
    if (index < 0)
        return ZEM_ERROR(nullptr, getFullName(),
                         "@zemstr_CAudioParamAllocDef_init_InvalidIndex Invalid index value '%1' specified.",
                         getStringAttrCopy("index", emptyString));
    // Both links stay null until the process definition sets them, so code running before that
    // must not follow them.
    paramDef = nullptr;
    scopeDef = nullptr;
    return nullptr;
}

CErrorList* CAudioParamRemapDef::init()
{
    if (CErrorList* err = CObject::init())
        return ZEM_ERROR(err, getFullName());
    origName = &getStringAttr("orig");
    if (origName->isEmpty())
        return ZEM_ERROR(nullptr, getFullName(),
                         "@zemstr_CAudioParamRemapDef_init_InvalidOrigName Invalid orignal parameter name specified.");
    newName = &getStringAttr("new");
    if (newName->isEmpty())
        return ZEM_ERROR(nullptr, getFullName(),
                         "@zemstr_CAudioParamRemapDef_init_InvalidNewName Invalid new parameter name specified.");
    return nullptr;
}

CErrorList* CAudioParamScopeDef::init()
{
    if (CErrorList* err = CObject::init())
        return ZEM_ERROR(err, getFullName());
    paramName = &getStringAttr("param-name");
    if (paramName->isEmpty())
        return ZEM_ERROR(nullptr, getFullName(),
                         "@zemstr_CAudioParamScopeDef_init_InvalidParamName Invalid parameter name specified.");
    readChoice(this, "is-group0", hasGroup0, isGroup0);
    readChoice(this, "is-element0", hasElement0, isElement0);
    return nullptr;
}

}  // namespace zem
