#pragma once
// Error chains. Every fallible operation returns a CErrorList pointer, null
// on success. The operation that detects a failure starts the chain with its
// message and its own trace entry; every caller appends its trace entry and
// passes the chain upward; the top logs it (or shows it) and deletes it.
//
// Messages are written "@zemstr_Class_method_Key Text with %1 .. %5": the
// identifier up to the first blank is never stored.
//
// A chain belongs to the thread that carries it: no lock.

#include "Core/CString.h"
#include "Core/CStringArray.h"

namespace zem {

class CErrorList {
public:
    CErrorList() = default;
    // Deletes every line, last first, and frees the line storage.
    ~CErrorList() = default;
    CErrorList(const CErrorList&) = delete;
    CErrorList& operator=(const CErrorList&) = delete;

    // Starts a chain when `chain` is null, appends the message line (when the
    // message is not empty) and the trace entry "source( line )" or
    // "source( line ) // context", and returns the chain. The record is taken
    // with plain global new: if the heap is exhausted, new throws at this point
    // instead of handing back a null chain that would crash a caller later.
    [[nodiscard]] static CErrorList* append(CErrorList* chain, const CString& source, int line,
                              const CString& context = emptyString, const CString& message = emptyString,
                              const CString& a1 = emptyString, const CString& a2 = emptyString,
                              const CString& a3 = emptyString, const CString& a4 = emptyString,
                              const CString& a5 = emptyString);

    // Writes every line, first to last, to the log, each line unchanged.
    void log() const;

    int getLineCount() const { return lines.getCount(); }
    const CString& getLine(int index) const { return lines.get(index); }

    // Message lines and trace entries in the order they were appended.
    CStringArray lines;
};

// Logs the chain line by line and deletes it; nothing for null. The end of
// every chain that is reported only in the log.
void logError(CErrorList* chain);

}  // namespace zem

// Appends to `chain` (null starts one) with this source file and line:
//   ZEM_ERROR(nullptr, fullName, "@zemstr_CFoo_bar_Key Text %1.", name)
//   ZEM_ERROR(err, fullName)          // propagation
// The build maps the Sources folder away from __FILE__, so the entry names
// the file as "Core/CFoo.cpp".
#define ZEM_ERROR(chain, ...) ::zem::CErrorList::append((chain), __FILE__, __LINE__, ##__VA_ARGS__)
