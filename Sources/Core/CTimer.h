#pragma once
// Periodic "tick" events for the editor's objects. A CTimer ("core:timer") is
// a child object that owns one hidden window of the timer window class and
// one system timer on it; the window procedure turns each timer message into
// the event "tick" (no parameters) sent under the timer's full name. The rate
// comes from "fps" (ticks per second) or "interval" (seconds between ticks);
// writing either restarts the timer at the new rate, the later write wins.
// The system timer runs only while something listens to "tick" (each timer
// message costs the user-interface thread a trip through the system even
// when nobody hears it); a timer outside an event tree runs whenever it has
// a rate.
//
// Threads: a timer lives on the user-interface thread that made its window;
// every operation and every tick runs there, from that thread's message loop.
// No lock.

#include "Core/CErrorList.h"
#include "Core/CNotifyServer.h"
#include "Core/CObject.h"
#include "Core/CString.h"

#include <windows.h>

#include <cstdint>

namespace zem {

class CClassInfo;

// The one registration of the timer window class (prefix + "Timer"): made
// by the application's start, removed by the static destructor at unload.
class CTimerClass {
public:
    constexpr CTimerClass() : windowClass{} {}
    // Unregisters the class when it is registered.
    ~CTimerClass() { deinit(); }
    CTimerClass(const CTimerClass&) = delete;
    CTimerClass& operator=(const CTimerClass&) = delete;

    // Registers the class under prefix + "Timer" (16-bit); null on success,
    // else "Unable to register timer window class: error %1.".
    [[nodiscard]] CErrorList* init(const CString& prefix);
    // Unregisters the class if registered; may run again, it then does nothing.
    void deinit();

    bool isRegistered() const { return registered; }
    // The class name as the system takes it ("" before init).
    const wchar_t* getClassName() const;

    // The process's one timer window class.
    static CTimerClass& get();

private:
    // Fields, in this order; the record's class name points into `name`.
    WNDCLASSW windowClass;
    bool registered = false;
    CString name;
};

class CTimer : public CObject, private CListenerWatcher {
public:
    CTimer();
    ~CTimer() override;

    // Creates the hidden timer window (period 0, no system timer yet).
    [[nodiscard]] CErrorList* init() override;
    // Runs the pending rate handlers; without a rate the timer stays silent.
    [[nodiscard]] CErrorList* initAttributes() override;
    // Stops the system timer and destroys the window before the object goes.
    void deinit() override;

    // The handlers of "fps" and "interval": a changed period restarts the
    // timer, an unchanged one keeps its phase.
    [[nodiscard]] virtual CErrorList* handleFpsUpdate();
    [[nodiscard]] virtual CErrorList* handleIntervalUpdate();

    // Stops the running system timer and starts one at `period` when it is
    // positive and the ticks are heard.
    [[nodiscard]] CErrorList* initTimer();
    // Stops the running system timer.
    void stopTimer();

    // The class scheme of "core:timer": the base registration, then the
    // handlers of "fps" and "interval", in this order.
    static void initClassInfo(CClassInfo* info);

    // The elapse in milliseconds a period in seconds is run at.
    static uint32_t elapseOf(double period);

    HWND getWindow() const { return window; }
    double getPeriod() const { return period; }
    bool isActive() const { return active; }
    // Whether something listens to "tick" (always, outside an event tree).
    bool isHeard() const { return heard; }
    // The elapse the running system timer was started with (0 when none was).
    uint32_t getElapse() const { return elapse; }

    // The procedure of the timer windows.
    static LRESULT CALLBACK timerWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

private:
    // Starts or stops the system timer as the ticks gain or lose listeners.
    void listenersChanged(const CString& event, bool hasListeners) override;
    // Applies a new period (seconds) unless it equals the current one.
    [[nodiscard]] CErrorList* setPeriod(double newPeriod);

    // Fields after the object part, in this order.
    uintptr_t timerId = 0;  // SetTimer's answer for the last start; 0: it failed
    HWND window = nullptr;
    double period = 0.0;
    bool active = false;
    uint32_t elapse = 0;
    bool heard = true;
    CNotifyServer* watchedServer = nullptr;  // the server watched for listeners of "tick"
};

}  // namespace zem
