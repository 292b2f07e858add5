#pragma once

namespace zem {

// The empty root base of the library's polymorphic classes.
class CCheckedObject {
public:
    virtual ~CCheckedObject() = default;
};

}  // namespace zem
