#include "UI/CStdEventBridge.h"

#include "Core/CSystem.h"
#include "UI/CWindowClasses.h"

namespace zem {

// ---- CUIEventBridge -------------------------------------------------------------

CUIEventBridge::CUIEventBridge(CObjectEventBridgeHandler* owner) : handler(owner)
{
    window = CreateWindowExW(WS_EX_TOOLWINDOW, CWindowClass::get().getBridgeClassName(), nullptr, WS_POPUP, 0, 0, 0,
                             0, nullptr, nullptr, CSystem::getOwnModule(), nullptr);
    if (window)
        SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

CUIEventBridge::~CUIEventBridge()
{
    // The window first: no notification can reach this bridge afterwards,
    // even when the host frees it on another thread and the destroy fails.
    if (window) {
        SetWindowLongPtrA(window, GWLP_USERDATA, 0);
        DestroyWindow(window);
    }
    window = nullptr;
    CLock hold(lock);
    pendingEvents.clear();
}

CErrorList* CUIEventBridge::postEvent(const CEventParams& params)
{
    // Without a window a post would land in the posting thread's own queue,
    // where no bridge ever receives it.
    if (!window)
        return ZEM_ERROR(nullptr, emptyString, "@zemstr_CUIEventBridge_postEvent_NoWindow Post message error %1.",
                         CString::fromInt(ERROR_INVALID_WINDOW_HANDLE));

    int32_t sequence;
    {
        CLock hold(lock);
        sequence = nextSequence;
        CEventParams& stored = pendingEvents.findOrInsert(sequence);
        stored = params;
        nextSequence = int32_t(uint32_t(sequence) + 1u);
    }

    if (CErrorList* err = CSystem::sendEvent(window, kBridgeEventMessage, LPARAM(sequence))) {
        // No notification carries this number: the copy would stay for the
        // bridge's whole life.
        CLock hold(lock);
        pendingEvents.erase(sequence);
        return ZEM_ERROR(err);
    }
    return nullptr;
}

CErrorList* CUIEventBridge::deliverEvent(int32_t sequence)
{
    CEventParams params;
    {
        CLock hold(lock);
        auto it = pendingEvents.find(sequence);
        if (!it)
            return nullptr;
        params = it.value();
        pendingEvents.erase(it);
    }
    if (CErrorList* err = handler->dispatch(&params))
        return ZEM_ERROR(err);
    return nullptr;
}

int CUIEventBridge::getPendingCount()
{
    CLock hold(lock);
    return pendingEvents.getCount();
}

// ---- CStdEventBridge ------------------------------------------------------------

CStdEventBridge::CStdEventBridge() : bridge(new CUIEventBridge(this))
{
    inheritBridge = false;
    ownerThreadId = GetCurrentThreadId();
    eventBridge = bridge;
}

CStdEventBridge::~CStdEventBridge()
{
    eventBridge = nullptr;
    delete bridge;
}

CErrorList* CStdEventBridge::dispatch(CEventParams* params)
{
    const CString listenerName = params->getString("listener");
    CObject* listener = findObject(listenerName);
    if (!listener)
        return nullptr;
    if (params->getInt("listener-id", 0) != listener->getListenerId())
        return nullptr;
    const CString method = params->getString("listener-proc");
    // Named before the call: a handler may end this tree.
    const CString context = getFullName();
    if (CErrorList* err = listener->callMethodWithParams(method, *params))
        return ZEM_ERROR(err, context);
    return nullptr;
}

}  // namespace zem
