#pragma once
// Streams over files of the operating system. Every file the system reads
// (resource names that are not embedded, data-store items, preset and bank
// files) goes through a CFileReader; every file it writes through a
// CFileWriter.
//
// Names are kept exactly as the caller gave them (and reported so); the
// system call sees a 16-bit copy with every backslash turned into '/'.
// A file stream belongs to one thread at a time; it takes no lock.

#include "Core/CStream.h"
#include "Core/CString.h"

#include <cstdint>

namespace zem {

class CErrorList;

// Share flags of open: 0 lets other openers read and write; bit 0 alone lets
// them only write, bit 1 alone only read; both bits give exclusive access.
// kFileShareDelete also lets them delete or replace the file while it is
// open (a reader then keeps the content it opened).
constexpr int kFileShareOnlyWrite = 1;
constexpr int kFileShareOnlyRead = 2;
constexpr int kFileShareDelete = 4;

class CFileReader : public CPosInputStream {
public:
    CFileReader();
    // Closes an open file; an error of that close is logged, never returned.
    ~CFileReader() override;
    CFileReader(const CFileReader&) = delete;
    CFileReader& operator=(const CFileReader&) = delete;

    // Moves the file pointer by count from the current position; past the end is fine.
    [[nodiscard]] CErrorList* consume(int32_t count) override;
    // Exactly count bytes; fewer is an error.
    [[nodiscard]] CErrorList* read(void* buffer, int32_t count) override;
    // Up to count bytes; count becomes the number delivered (0 at the end).
    [[nodiscard]] CErrorList* readStreamed(void* buffer, int32_t& count) override;
    [[nodiscard]] CErrorList* getPosition(int64_t& position) override;
    [[nodiscard]] CErrorList* setPosition(int64_t position) override;
    [[nodiscard]] CErrorList* getSize(int64_t& size) override;

    // Opens an existing file. An open reader is closed first.
    [[nodiscard]] CErrorList* open(const CString& name, int shareFlags = 0);
    // Closing a closed reader succeeds; after a failed close the name stays.
    [[nodiscard]] CErrorList* close();

    bool isOpen() const;
    const CString& getName() const { return name; }

private:
    void* handle;  // INVALID_HANDLE_VALUE while closed
    CString name;
};

class CFileWriter : public CPosOutputStream {
public:
    CFileWriter();
    // Closes an open file; an error of that close is logged, never returned.
    ~CFileWriter() override;
    CFileWriter(const CFileWriter&) = delete;
    CFileWriter& operator=(const CFileWriter&) = delete;

    // All count bytes; fewer is an error.
    [[nodiscard]] CErrorList* write(const void* data, int32_t count) override;
    [[nodiscard]] CErrorList* getPosition(int64_t& position) override;
    [[nodiscard]] CErrorList* setPosition(int64_t position) override;
    [[nodiscard]] CErrorList* getSize(int64_t& size) override;

    // Without append the file is created empty ("rewriting"); with append it
    // is opened or created and written from its end ("appending"). An open
    // writer is closed first.
    [[nodiscard]] CErrorList* open(const CString& name, int shareFlags = 0, bool append = false);
    [[nodiscard]] CErrorList* close();
    [[nodiscard]] CErrorList* flush();
    // Sets the open file's last-write time (a FILETIME value): it then stays
    // that, whatever is written before the close.
    [[nodiscard]] CErrorList* setWriteTime(int64_t time);

    bool isOpen() const;
    const CString& getName() const { return name; }

private:
    void* handle;  // INVALID_HANDLE_VALUE while closed
    CString name;
};

// Whether the file `name` could be replaced now, found without writing
// anything: an open for deletion that shares everything. kHeld: another
// opener holds it without delete sharing (a sharing violation), which its
// closing cures; kRefused: no such open is allowed at all (no rights, a
// read-only file or a folder in its place), which no wait cures; kFree
// otherwise, a missing file included. `error` (optional) receives the
// system's code of a refusal.
enum class CReplaceProbe { kFree, kHeld, kRefused };
CReplaceProbe probeReplace(const CString& name, unsigned long* error = nullptr);

// Writes the file `name` whole through a temporary in the same folder that
// then replaces it in one step: when the content writer, the temporary or the
// replace fails, the old file stays as it was and no temporary is left. The
// temporary's name carries the process and thread ids, so writers in other
// processes never share one. A file held by another opener without delete
// sharing is waited for, probed (probeReplace) before the temporary is
// written and retried at the replace, for up to waitMs in all (0: tried
// once); while the probe finds it held past that, no temporary is written.
// A holder that shares deletion passes the probe, and the replace it
// refuses costs a written temporary, deleted again. A refusal that waiting
// cannot cure (a folder or a read-only file in the way, no rights) fails at
// once. When the replace step itself fails, or the file
// stays held, replaceError (optional) receives the system's code and held
// (optional) whether the file was only held by another opener. writeTime,
// when not 0, is the file's last-write time (a FILETIME value) after the
// replace; else the time of the write.
constexpr int kReplaceWaitMs = 3000;
using CFileContentWriter = CErrorList* (*)(COutputStream& file, void* context);
[[nodiscard]] CErrorList* replaceFileWith(const CString& name, CFileContentWriter writer, void* context,
                                          unsigned long* replaceError = nullptr, int waitMs = kReplaceWaitMs,
                                          bool* held = nullptr, int64_t writeTime = 0);

// The file's last-write time (a FILETIME value), or 0 when it cannot be had.
int64_t fileWriteTime(const CString& name);

// The step of the last-write times kept by the file system that holds
// `name` (FILETIME units): 2 s on FAT, 10 ms on exFAT, else 100 ns.
int64_t fileTimeStep(const CString& name);

// Deletes the temporaries replaceFileWith left in `folder` (ending in '/')
// when its writer's process was killed: names "<entry>.<pid>-<tid>.tmp"
// whose process no longer runs. Those of running processes stay.
void removeDeadWritersTemporaries(const CString& folder);

}  // namespace zem
