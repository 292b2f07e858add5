#pragma once
// Telling the user that something they changed could not be kept: a store
// write of a setting failed for good. The error is logged, and the root view
// of the window the user works in runs its "error-setting-save" commands,
// which open its message window. While that root still has a window open it
// opened, no second one opens: a drag that fails at every step shows one.
//
// Threads: the user-interface thread (it runs view commands); never the
// audio thread. Takes ownership of the error.

namespace zem {

class CErrorList;
class CObject;

constexpr const char* kSaveFailureEvent = "error-setting-save";

// `from` is the object that asked for the write: a view, or an object inside
// one (a UI parameter of a control). Without a view above it only the log
// hears of the failure.
void tellSaveFailure(CObject* from, CErrorList* err);

}  // namespace zem
