/*
 * Copies declared entries into records of its own and steps a current index round them, publishing
 * the current record in attributes. initChilds fills the records and selects the first; after that
 * the two method handlers lead through onSelNext and onSelPrev to selectRelative, which moves the
 * index and publishes.
 */
#include "UI/Controls/CPluginInfoList.h"

#include "Core/CClassInfo.h"

using namespace zem;

namespace {

// Fits a member function to the plain handler signature. The call through the member pointer still
// reaches an override of a virtual method.
template <CErrorList* (CPluginInfoList::*Method)()>
CErrorList* listHandler(CObject* object)
{
    CErrorList* err = (static_cast<CPluginInfoList*>(object)->*Method)();
    return err ? ZEM_ERROR(err, object->getFullName()) : nullptr;
}

}  // namespace

CPluginInfoList::~CPluginInfoList()
{
    for (int32_t i = entries.getCount() - 1; i >= 0; --i)
        delete entries[i];
}

void CPluginInfoList::registerScheme(CClassInfo* info)
{
    CView::registerScheme(info);
    info->addMethodHandlerNoParams("sel-next", listHandler<&CPluginInfoList::onSelNext>);
    info->addMethodHandlerNoParams("sel-prev", listHandler<&CPluginInfoList::onSelPrev>);
}

CErrorList* CPluginInfoList::initChilds()
{
    if (CErrorList* err = CView::initChilds())
        return ZEM_ERROR(err, fullName);
    CObject* plugins = nullptr;
    if (CErrorList* err = findObjectChecked<CObject>(plugins, ".plugins"))
        return ZEM_ERROR(err, fullName);
    for (int32_t i = 0; i < plugins->getChildCount(); ++i) {
        CObject* item = plugins->getChild(i);
        auto* entry = new CPluginInfoEntry();
        entry->text = item->getStringAttr("text");
        entry->title = item->getStringAttr("title");
        entry->url = item->getStringAttr("url");
        entries.append(entry);
    }
    if (entries.getCount() == 0)
        return ZEM_ERROR(nullptr, fullName, "@zemstr_CPluginInfoList_initChilds_NoPlugins No plugins on the plugin info list.");
    // One step from -1 lands on 0, so the first selection publishes through the same code as later
    // ones.
    currentIndex = -1;
    if (CErrorList* err = selectRelative(1))
        return ZEM_ERROR(err, fullName);
    return nullptr;
}

CErrorList* CPluginInfoList::selectRelative(int32_t step)
{
    const int32_t count = entries.getCount();
    if (count == 0)
        return nullptr;
    // With 3 entries, index 2 plus 1 gives 3 and wraps to 0, and index 0 minus 1 wraps to 2. A
    // longer step past an end also lands on the opposite end; the rest is not carried over.
    currentIndex += step;
    if (currentIndex < 0)
        currentIndex = count - 1;
    if (currentIndex >= count)
        currentIndex = 0;
    const CPluginInfoEntry& entry = *entries[currentIndex];
    if (CErrorList* err = setAttribute("current-text", entry.text, true))
        return ZEM_ERROR(err, fullName);
    if (CErrorList* err = setAttribute("current-title", entry.title, true))
        return ZEM_ERROR(err, fullName);
    if (CErrorList* err = setAttribute("current-url", entry.url, true))
        return ZEM_ERROR(err, fullName);
    return nullptr;
}

CErrorList* CPluginInfoList::onSelNext()
{
    if (CErrorList* err = selectRelative(1))
        return ZEM_ERROR(err, fullName);
    return nullptr;
}

CErrorList* CPluginInfoList::onSelPrev()
{
    if (CErrorList* err = selectRelative(-1))
        return ZEM_ERROR(err, fullName);
    return nullptr;
}
