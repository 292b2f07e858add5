#pragma once
// A positionable reader over a block of memory it does not own (an embedded
// resource, a received buffer); the block must outlive the reader.

#include "Core/CStream.h"

namespace zem {

class CMemoryReader : public CPosInputStream {
public:
    CMemoryReader(const void* data, int32_t size);
    ~CMemoryReader() override;

    // data + position while unread bytes remain, else null.
    const uint8_t* getDataPointer() override;
    int32_t getDataAvailable() override { return size - position; }
    // consume and read fail without moving when fewer than count bytes remain.
    [[nodiscard]] CErrorList* consume(int32_t count) override;
    [[nodiscard]] CErrorList* read(void* buffer, int32_t count) override;
    // Delivers what remains when fewer than count bytes do.
    [[nodiscard]] CErrorList* readStreamed(void* buffer, int32_t& count) override;
    [[nodiscard]] CErrorList* getPosition(int64_t& position) override;
    // Any position from 0 to the size; the size itself is the end.
    [[nodiscard]] CErrorList* setPosition(int64_t position) override;
    [[nodiscard]] CErrorList* getSize(int64_t& size) override;

private:
    // Whether count bytes may be taken at the position; count is never
    // added to the position, so no sum can overflow.
    bool fits(int32_t count) const { return count >= 0 && count <= size - position; }

    const uint8_t* data;
    int32_t size;
    int32_t position = 0;
};

}  // namespace zem
