#pragma once
// The host designs tidewell-host can play (--host-kind): how it guards its
// calls into the plug-in and what it does inside the plug-in's callbacks.

#include <string>

namespace zem {
namespace host {

enum class HostKind {
    Plain,               // no lock of its own; records the callbacks only
    Serialising,         // one recursive lock of its own around every call into the
                         // plug-in, from any thread, taken by its change callbacks too
    SerialisingDisplay,  // as Serialising, and beginEdit and updateDisplay read the
                         // parameters' displays under that lock
    Idling,              // the change callbacks idle the editor and pump the
                         // thread's messages when they come on the host's own thread
    DisplayReader,       // updateDisplay reads every parameter's display and value
                         // and the program name, on whatever thread it comes
    Querying,            // beginEdit, automate, endEdit and updateDisplay ask for the
                         // value, its display and the program name, holding a plain
                         // (not recursive) lock of their own around the questions
};

// False for a name that is none of them.
bool parseHostKind(const std::string& name, HostKind& kind);
const char* hostKindName(HostKind kind);
// "plain, serialising, ..." for messages.
const char* hostKindNames();

}  // namespace host
}  // namespace zem
