#pragma once
// Opens data by name: a name in the resource map is read from the embedded
// block in memory, any other name is opened as a file of that name. So one
// piece of code reads an embedded block or a file on disk alike; callers that
// want to parse in place ask getDataPointer, which is null for a file.
//
// Built on the stack by its user and owned by one thread. Usable after a
// successful open; before any open its operations fail instead of crashing.

#include "Core/CStream.h"

#include <cstdint>

namespace zem {

class CErrorList;
class CString;

class CResourceReader : public CPosInputStream {
public:
    CResourceReader() = default;
    // Deletes the inner reader.
    ~CResourceReader() override;
    CResourceReader(const CResourceReader&) = delete;
    CResourceReader& operator=(const CResourceReader&) = delete;

    // Replaces the inner reader: a memory reader over the embedded block of
    // exactly that name, else a file reader opened on the name (share flags
    // 0). A failed file open is returned; the file reader stays inside and its
    // further operations fail.
    [[nodiscard]] CErrorList* open(const CString& name);

    // The inner reader's result: the unread bytes of an embedded block while
    // any remain, null for a file.
    const uint8_t* getDataPointer() override;
    int32_t getDataAvailable() override;
    // The inner reader's operations; an error gets this reader's trace entry.
    [[nodiscard]] CErrorList* consume(int32_t count) override;
    [[nodiscard]] CErrorList* read(void* buffer, int32_t count) override;
    [[nodiscard]] CErrorList* readStreamed(void* buffer, int32_t& count) override;
    [[nodiscard]] CErrorList* getPosition(int64_t& position) override;
    [[nodiscard]] CErrorList* setPosition(int64_t position) override;
    [[nodiscard]] CErrorList* getSize(int64_t& size) override;

private:
    CPosInputStream* inner = nullptr;  // owned; null until open
};

static_assert(sizeof(CResourceReader) == 2 * sizeof(void*), "vtable pointer, inner reader");

}  // namespace zem
