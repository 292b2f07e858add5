#include "HostKind.h"

namespace zem {
namespace host {

namespace {

struct Named {
    HostKind kind;
    const char* name;
};

const Named kNamed[] = {{HostKind::Plain, "plain"},
                        {HostKind::Serialising, "serialising"},
                        {HostKind::SerialisingDisplay, "serialising-display"},
                        {HostKind::Idling, "idling"},
                        {HostKind::DisplayReader, "display-reader"},
                        {HostKind::Querying, "querying"}};

}  // namespace

bool parseHostKind(const std::string& name, HostKind& kind)
{
    for (const Named& n : kNamed) {
        if (name == n.name) {
            kind = n.kind;
            return true;
        }
    }
    return false;
}

const char* hostKindName(HostKind kind)
{
    for (const Named& n : kNamed)
        if (n.kind == kind)
            return n.name;
    return "?";
}

const char* hostKindNames()
{
    return "plain, serialising, serialising-display, idling, display-reader or querying";
}

}  // namespace host
}  // namespace zem
