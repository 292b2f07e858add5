#pragma once
// An error chain as text, without the test framework (benchmarks use it too).

#include "Core/CErrorList.h"
#include "Core/CString.h"

#include <string>

namespace zemtest {

// The chain's lines joined with '\n' (8-bit), then deleted; "" for none.
inline std::string takeChain(zem::CErrorList* err)
{
    if (!err)
        return "";
    std::string text;
    for (int i = 0; i < err->getLineCount(); ++i) {
        zem::CString line = err->getLine(i).narrowedCopy();
        if (i)
            text += '\n';
        text.append(line.text(), size_t(line.getLength()));
    }
    delete err;
    return text;
}

}  // namespace zemtest
