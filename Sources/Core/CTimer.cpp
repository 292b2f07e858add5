#include "Core/CTimer.h"

#include "Core/CClassInfo.h"
#include "Core/CEntryGuard.h"
#include "Core/CMath.h"
#include "Core/CSystem.h"
#include "Core/StaticOrder.h"
#include "Core/CThread.h"
#include "Core/WideText.h"

#include <cmath>

namespace zem {

namespace {

// Built after the class tables, before the window classes; unregistered by its
// destructor at unload.
CTimerClass timerClass ZEM_STATIC_ORDER(kStaticTimerClass);

CString errorCode()
{
    return systemErrorText(GetLastError());
}

// The handlers are reached through these thunks: a failure gets the timer's
// trace entry without a context.
template <CErrorList* (CTimer::*Method)()>
CErrorList* timerHandler(CObject* object)
{
    CErrorList* err = (static_cast<CTimer*>(object)->*Method)();
    return err ? ZEM_ERROR(err) : nullptr;
}

}  // namespace

// ---- CTimerClass ----------------------------------------------------------------

CTimerClass& CTimerClass::get()
{
    return timerClass;
}

CErrorList* CTimerClass::init(const CString& prefix)
{
    windowClass = WNDCLASSW{};
    windowClass.lpfnWndProc = CTimer::timerWindowProc;
    windowClass.hInstance = CSystem::getOwnModule();
    name = widened(prefix);
    name.appendText("Timer");
    windowClass.lpszClassName = wideChars(name);
    if (!RegisterClassW(&windowClass))
        return ZEM_ERROR(nullptr, emptyString,
                         "@zemstr_CTimerClass_init_ClassRegError Unable to register timer window class: error %1.",
                         errorCode());
    registered = true;
    return nullptr;
}

void CTimerClass::deinit()
{
    if (registered) {
        UnregisterClassW(wideChars(name), windowClass.hInstance);
        registered = false;
    }
    name.clear();
    windowClass.lpszClassName = nullptr;
}

const wchar_t* CTimerClass::getClassName() const
{
    return registered ? wideChars(name) : L"";
}

// ---- CTimer -----------------------------------------------------------------------

CTimer::CTimer() = default;

// The window is gone by now: deinit runs before every object's destruction.
CTimer::~CTimer() = default;

void CTimer::initClassInfo(CClassInfo* info)
{
    CObject::initClassInfo(info);
    info->addAttrHandler("fps", timerHandler<&CTimer::handleFpsUpdate>);
    info->addAttrHandler("interval", timerHandler<&CTimer::handleIntervalUpdate>);
}

uint32_t CTimer::elapseOf(double seconds)
{
    const double ms = std::floor(seconds * 1000.0 + 0.5);
    // SetTimer clamps what it cannot run; keep the conversion defined.
    if (!(ms > 0.0))
        return 0;
    if (ms >= 4294967295.0)
        return 0xFFFFFFFFu;
    return uint32_t(ms);
}

CErrorList* CTimer::init()
{
    if (CErrorList* err = CObject::init())
        return ZEM_ERROR(err, getFullName());

    window = CreateWindowExW(WS_EX_TOOLWINDOW, CTimerClass::get().getClassName(), nullptr, WS_POPUP, 0, 0, 0, 0,
                             nullptr, nullptr, CSystem::getOwnModule(), nullptr);
    if (!window)
        return ZEM_ERROR(nullptr, getFullName(), "@zemstr_CTimer_init_CreateWindow Timer window creation error %1.",
                         errorCode());
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    period = 0.0;
    watchedServer = getNotifyServer();
    if (watchedServer) {
        watchedServer->watchListeners(this, getFullName(), "tick");
        heard = watchedServer->hasListeners(getFullName(), "tick");
    }
    return nullptr;
}

CErrorList* CTimer::initAttributes()
{
    if (CErrorList* err = CObject::initAttributes())
        return ZEM_ERROR(err, getFullName());
    if (std::fabs(period) <= kDoubleEpsilon)
        return initTimer();
    return nullptr;
}

void CTimer::deinit()
{
    if (watchedServer) {
        watchedServer->watchListeners(nullptr, getFullName(), "tick");
        watchedServer = nullptr;
    }
    stopTimer();
    if (window) {
        // Nothing may reach this object through the window any more.
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        DestroyWindow(window);
        window = nullptr;
    }
    CObject::deinit();
}

CErrorList* CTimer::setPeriod(double newPeriod)
{
    if (std::fabs(newPeriod - period) <= kDoubleEpsilon)
        return nullptr;
    period = newPeriod;
    return initTimer();
}

CErrorList* CTimer::handleFpsUpdate()
{
    double fps = getDoubleAttr("fps", 0.0);
    if (fps <= 0.0001)
        fps = 30.0;
    return setPeriod(1.0 / fps);
}

CErrorList* CTimer::handleIntervalUpdate()
{
    double seconds = getDoubleAttr("interval", 0.0);
    if (seconds <= 0.0001)
        seconds = 1.0 / 30.0;
    return setPeriod(seconds);
}

CErrorList* CTimer::initTimer()
{
    stopTimer();
    if (period > 0.0 && heard) {
        // Identifier 0 on the timer's own window: a new start replaces any
        // timer still running there.
        const uint32_t ms = elapseOf(period);
        timerId = SetTimer(window, 0, ms, nullptr);
        if (!timerId)
            return ZEM_ERROR(nullptr, getFullName(), "@zemstr_CTimer_initTimer_createTimer Timer creation error %1.",
                             errorCode());
        elapse = ms;
        active = true;
    }
    return nullptr;
}

void CTimer::stopTimer()
{
    if (active) {
        // SetTimer answers 1 for a window timer of identifier 0, not the
        // identifier: the timer is stopped by the identifier it runs under.
        KillTimer(window, 0);
        active = false;
        elapse = 0;
    }
}

void CTimer::listenersChanged(const CString&, bool hasListeners)
{
    heard = hasListeners;
    if (!heard)
        stopTimer();
    else if (!active && window)
        logError(initTimer());
}

LRESULT CALLBACK CTimer::timerWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The host's word stays the host's: set ours for the tick, put it back after.
    CFloatingPointGuard guard;
    return guardEntry("the timer window", LRESULT(0), [&]() -> LRESULT {
        CTimer* timer = reinterpret_cast<CTimer*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        if (timer && message == WM_TIMER) {
            if (CErrorList* err = timer->sendEvent("tick", false))
                logError(ZEM_ERROR(err, timer->getFullName()));
            return 0;
        }
        return DefWindowProcW(hwnd, message, wParam, lParam);
    });
}

}  // namespace zem
