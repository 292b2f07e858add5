#pragma once
// The requests a delay line takes, for the tests' models of it: a fresh line
// takes a delay at once, a running one fades towards it, and during a fade
// one request waits (cancelled by asking for the fade's target).

namespace zemtest {

struct DelayRequestModel {
    int delay = 0, oldDelay = 0, pending = -1;
    bool fresh = true;

    // True when the request starts a fade now.
    bool request(int d, bool fading)
    {
        if (fading) {
            pending = d == delay ? -1 : d;
            return false;
        }
        if (d == delay)
            return false;
        if (fresh) {
            delay = d;
            return false;
        }
        oldDelay = delay;
        delay = d;
        return true;
    }
    // At the end of a fade: true when the waiting request starts the next one.
    bool nextFade()
    {
        if (pending == -1)
            return false;
        oldDelay = delay;
        delay = pending;
        pending = -1;
        return true;
    }
};

}  // namespace zemtest
