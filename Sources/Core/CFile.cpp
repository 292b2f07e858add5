/*
 * Wraps Win32 file handles in a reader and a writer whose failures come back as error chains
 * naming the file, and builds on them a replacement of whole files. replaceFileWith lets a
 * callback fill a temporary beside the target, flushes and closes it, and only then moves it over
 * the target, waiting while another opener is in the way. The temporary's name carries the process
 * id of its writer, which removeDeadWritersTemporaries later reads back to find what stopped
 * processes left behind. The probe functions tell a file that is held for now from one that no
 * wait will free.
 */
#include "Core/CFile.h"

#include "Core/CErrorList.h"
#include "Core/Log.h"
#include "Core/WideText.h"

#include <windows.h>

#include <cwchar>

namespace zem {

namespace {

// The two "only" flags each take away the opposite right, and sharing both is the default: 0 gives
// read and write sharing, kFileShareOnlyRead alone leaves read, and both together leave none,
// which shuts out other openers.
DWORD shareMode(int shareFlags)
{
    DWORD mode = 0;
    if (!(shareFlags & kFileShareOnlyWrite))
        mode |= FILE_SHARE_READ;
    if (!(shareFlags & kFileShareOnlyRead))
        mode |= FILE_SHARE_WRITE;
    if (shareFlags & kFileShareDelete)
        mode |= FILE_SHARE_DELETE;
    return mode;
}

// SetFilePointer and GetFileSize signal failure by an all-ones low part, which
// is also a valid low part of a large file; only the last error tells them
// apart, so it is cleared before the call.
bool seek(HANDLE handle, int64_t distance, DWORD method, int64_t* result, DWORD* error)
{
    // The distance travels in two halves: 0x100000005 becomes high 1 and low 5, while -1 becomes
    // high -1 and low 0xFFFFFFFF. The call overwrites high with the upper half of the new
    // position, from which the result is put together.
    LONG high = LONG(distance >> 32);
    SetLastError(NO_ERROR);
    DWORD low = SetFilePointer(handle, LONG(uint32_t(distance)), &high, method);
    if (low == INVALID_SET_FILE_POINTER) {
        DWORD e = GetLastError();
        if (e != NO_ERROR) {
            *error = e;
            return false;
        }
    }
    if (result)
        *result = int64_t((uint64_t(uint32_t(high)) << 32) | low);
    return true;
}

// Has the same ambiguity as seek: a file of 0xFFFFFFFF bytes gives the failure value as its low
// half, and only the cleared last error shows that the call succeeded.
bool fileSize(HANDLE handle, int64_t* result, DWORD* error)
{
    DWORD high = 0;
    SetLastError(NO_ERROR);
    DWORD low = GetFileSize(handle, &high);
    if (low == INVALID_FILE_SIZE) {
        DWORD e = GetLastError();
        if (e != NO_ERROR) {
            *error = e;
            return false;
        }
    }
    *result = int64_t((uint64_t(high) << 32) | low);
    return true;
}

// Closes an open stream before it takes another file; such an error concerns
// the old file and is only logged.
template <typename Stream>
void closeQuietly(Stream& stream)
{
    // logError also deletes the chain, and does nothing for the null of a clean close.
    logError(stream.close());
}

}  // namespace

// ---------------------------------------------------------------------------
// CFileReader

CFileReader::CFileReader() : handle(INVALID_HANDLE_VALUE) {}

CFileReader::~CFileReader()
{
    // A destructor cannot return a chain, so a caller that must know about a failed close calls
    // close itself first.
    closeQuietly(*this);
}

bool CFileReader::isOpen() const
{
    return handle != INVALID_HANDLE_VALUE;
}

CErrorList* CFileReader::open(const CString& fileName, int shareFlags)
{
    if (isOpen())
        closeQuietly(*this);
    CString wide = systemPath(fileName);
    // The sequential flag only hints to the system cache to read ahead; setPosition and consume
    // still work on the handle.
    handle = CreateFileW(wideChars(wide), GENERIC_READ, shareMode(shareFlags), nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        DWORD e = GetLastError();
        return ZEM_ERROR(nullptr, emptyString,
                         "@zemstr_CFileReader_open_OpenError Unable to open file '%1' for reading (error %2, flags %3).",
                         fileName, systemErrorText(e), CString::fromInt(shareFlags));
    }
    // Set only once the file is open; the failure above therefore names the file by the argument,
    // not by the member.
    name = fileName;
    return nullptr;
}

// Closing a reader that is not open succeeds, so close may be called more than once.
CErrorList* CFileReader::close()
{
    if (handle != INVALID_HANDLE_VALUE) {
        HANDLE old = handle;
        // Forgotten before CloseHandle runs: after a failed close the destructor must not close
        // the same handle value again, which the system may have given to something else by then.
        handle = INVALID_HANDLE_VALUE;
        if (!CloseHandle(old)) {
            DWORD e = GetLastError();
            return ZEM_ERROR(nullptr, emptyString,
                             "@zemstr_CFileReader_close_CloseError Unable to close file '%1' after reading (error %2).",
                             name, systemErrorText(e));
        }
    }
    name = CString();
    return nullptr;
}

// Reads exactly count bytes or fails; readStreamed is the form that accepts fewer.
CErrorList* CFileReader::read(void* buffer, int32_t count)
{
    // A negative count would reach the system as a huge unsigned one.
    if (count < 0)
        return ZEM_ERROR(nullptr, emptyString,
                         "@zemstr_CFileReader_read_ReadError Unable to read from file '%1' (error %2).", name,
                         systemErrorText(ERROR_INVALID_PARAMETER));
    DWORD done = 0;
    if (!ReadFile(handle, buffer, DWORD(count), &done, nullptr)) {
        DWORD e = GetLastError();
        return ZEM_ERROR(nullptr, emptyString,
                         "@zemstr_CFileReader_read_ReadError Unable to read from file '%1' (error %2).", name,
                         systemErrorText(e));
    }
    // ReadFile reports success even when the file ends early. With 10 bytes left, a read of 16
    // fails here, yet the 10 bytes are in the buffer and the position has moved to the end.
    if (done != DWORD(count))
        return ZEM_ERROR(
            nullptr, emptyString,
            "@zemstr_CFileReader_read_ReadBeyondEnd Unable to read from file '%1' (required %2 bytes, read %3 bytes).",
            name, CString::fromInt(count), CString::fromInt(int(done)));
    return nullptr;
}

// count goes in as the room in the buffer and comes out as the bytes read. Fewer than asked is no
// error, and 0 means the end of the file; on failure count keeps its old value.
CErrorList* CFileReader::readStreamed(void* buffer, int32_t& count)
{
    if (count < 0)
        return ZEM_ERROR(nullptr, emptyString,
                         "@zemstr_CFileReader_readStreamed_ReadError Unable to read from file '%1' (error %2).", name,
                         systemErrorText(ERROR_INVALID_PARAMETER));
    DWORD done = 0;
    if (!ReadFile(handle, buffer, DWORD(count), &done, nullptr)) {
        DWORD e = GetLastError();
        return ZEM_ERROR(nullptr, emptyString,
                         "@zemstr_CFileReader_readStreamed_ReadError Unable to read from file '%1' (error %2).", name,
                         systemErrorText(e));
    }
    count = int32_t(done);
    return nullptr;
}

// Moves relative to the current position, so a negative count steps back. Skipping past the end
// succeeds, and the shortage shows only at the next read.
CErrorList* CFileReader::consume(int32_t count)
{
    DWORD e = 0;
    if (!seek(handle, int64_t(count), FILE_CURRENT, nullptr, &e))
        return ZEM_ERROR(
            nullptr, emptyString,
            "@zemstr_CFileReader_consume_PosError Unable to increment file's '%1' consume position by %2 (error %3).",
            name, CString::fromInt(count), systemErrorText(e));
    return nullptr;
}

CErrorList* CFileReader::setPosition(int64_t position)
{
    DWORD e = 0;
    if (!seek(handle, position, FILE_BEGIN, nullptr, &e))
        return ZEM_ERROR(
            nullptr, emptyString,
            "@zemstr_CFileReader_setPosition_PosError Unable to set file's '%1' reading position to %2 (error %3).",
            name, CString::fromInt(int32_t(uint32_t(position))), systemErrorText(e));
    return nullptr;
}

// Moves by 0 from the current position, which makes the system report the position without
// changing it.
CErrorList* CFileReader::getPosition(int64_t& position)
{
    DWORD e = 0;
    if (!seek(handle, 0, FILE_CURRENT, &position, &e))
        return ZEM_ERROR(nullptr, emptyString,
                         "@zemstr_CFileReader_getPosition_PosError Unable to get file's '%1' reading position (error %2).",
                         name, systemErrorText(e));
    return nullptr;
}

CErrorList* CFileReader::getSize(int64_t& size)
{
    DWORD e = 0;
    if (!fileSize(handle, &size, &e))
        return ZEM_ERROR(nullptr, emptyString,
                         "@zemstr_CFileReader_getSize_FileSizeError Unable to get file's '%1' size (error %2).", name,
                         systemErrorText(e));
    return nullptr;
}

// ---------------------------------------------------------------------------
// CFileWriter

CFileWriter::CFileWriter() : handle(INVALID_HANDLE_VALUE) {}

CFileWriter::~CFileWriter()
{
    closeQuietly(*this);
}

bool CFileWriter::isOpen() const
{
    return handle != INVALID_HANDLE_VALUE;
}

CErrorList* CFileWriter::open(const CString& fileName, int shareFlags, bool append)
{
    if (isOpen())
        closeQuietly(*this);
    CString wide = systemPath(fileName);
    // CREATE_ALWAYS empties an existing file as soon as it opens, before anything is written;
    // OPEN_ALWAYS keeps its content, or creates the file when there is none.
    handle = CreateFileW(wideChars(wide), GENERIC_WRITE, shareMode(shareFlags), nullptr,
                         append ? OPEN_ALWAYS : CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        DWORD e = GetLastError();
        return ZEM_ERROR(nullptr, emptyString,
                         "@zemstr_CFileWriter_open_Error Unable to open file '%1' for %2 (error %3, flags %4).", fileName,
                         CString(append ? "appending" : "rewriting"), systemErrorText(e),
                         CString::fromInt(shareFlags));
    }
    // The name is in place while seeking so that a failure names the file;
    // the open counts only when the seek succeeded as well.
    name = fileName;
    // Appending only means starting at the end: the position is set once here, and a later
    // setPosition can still move writes into the old content.
    if (append) {
        int64_t size = 0;
        CErrorList* err = getSize(size);
        if (!err)
            err = setPosition(size);
        if (err) {
            name = CString();
            return ZEM_ERROR(err);
        }
    }
    return nullptr;
}

CErrorList* CFileWriter::close()
{
    if (handle != INVALID_HANDLE_VALUE) {
        HANDLE old = handle;
        handle = INVALID_HANDLE_VALUE;
        if (!CloseHandle(old)) {
            DWORD e = GetLastError();
            return ZEM_ERROR(nullptr, emptyString,
                             "@zemstr_CFileWriter_close_Error Unable to close file '%1' after writing (error %2).", name,
                             systemErrorText(e));
        }
    }
    name = CString();
    return nullptr;
}

// Writes all count bytes or fails. A failed write may have left some bytes in the file and moved
// the position; a count of 0 writes nothing and succeeds.
CErrorList* CFileWriter::write(const void* data, int32_t count)
{
    if (count < 0)
        return ZEM_ERROR(nullptr, emptyString, "@zemstr_CFileWriter_write_WriteError Unable to write to file '%1' (error %2).",
                         name, systemErrorText(ERROR_INVALID_PARAMETER));
    DWORD done = 0;
    if (!WriteFile(handle, data, DWORD(count), &done, nullptr)) {
        DWORD e = GetLastError();
        return ZEM_ERROR(nullptr, emptyString, "@zemstr_CFileWriter_write_WriteError Unable to write to file '%1' (error %2).",
                         name, systemErrorText(e));
    }
    // A call that succeeds but took fewer bytes is treated as a failure too, so callers need not
    // check for partial writes.
    if (done != DWORD(count))
        return ZEM_ERROR(
            nullptr, emptyString,
            "@zemstr_CFileWriter_write_WriteErrorCount Unable to write to file '%1' (required %2 bytes, written %3 bytes).",
            name, CString::fromInt(count), CString::fromInt(int(done)));
    return nullptr;
}

CErrorList* CFileWriter::setPosition(int64_t position)
{
    DWORD e = 0;
    if (!seek(handle, position, FILE_BEGIN, nullptr, &e))
        return ZEM_ERROR(nullptr, emptyString,
                         "@zemstr_CFileWriter_setPosition_Error Unable to set file writing position for file '%1' (error %2).",
                         name, systemErrorText(e));
    return nullptr;
}

CErrorList* CFileWriter::getPosition(int64_t& position)
{
    DWORD e = 0;
    if (!seek(handle, 0, FILE_CURRENT, &position, &e))
        return ZEM_ERROR(nullptr, emptyString,
                         "@zemstr_CFileWriter_getPosition_Error Unable to get file writing position for file '%1' (error %2).",
                         name, systemErrorText(e));
    return nullptr;
}

CErrorList* CFileWriter::getSize(int64_t& size)
{
    DWORD e = 0;
    if (!fileSize(handle, &size, &e))
        return ZEM_ERROR(nullptr, emptyString,
                         "@zemstr_CFileWriter_getSize_Error Unable to get file size of file '%1' (error %2).", name,
                         systemErrorText(e));
    return nullptr;
}

// Takes a FILETIME as one 64-bit number, in steps of 100 nanoseconds, the form that fileWriteTime
// returns. The two null arguments leave the creation and access times as they are.
CErrorList* CFileWriter::setWriteTime(int64_t time)
{
    FILETIME stamp;
    stamp.dwLowDateTime = DWORD(uint64_t(time));
    stamp.dwHighDateTime = DWORD(uint64_t(time) >> 32);
    if (!SetFileTime(handle, nullptr, nullptr, &stamp)) {
        DWORD e = GetLastError();
        return ZEM_ERROR(nullptr, emptyString,
                         "@zemstr_CFileWriter_setWriteTime_Error Unable to set the time of file '%1' (error %2).", name,
                         systemErrorText(e));
    }
    return nullptr;
}

// Forces what the system still has in its cache for this file to the disk, so it costs far more
// than a write and belongs at the end of a file rather than after each piece.
CErrorList* CFileWriter::flush()
{
    if (!FlushFileBuffers(handle)) {
        DWORD e = GetLastError();
        return ZEM_ERROR(nullptr, emptyString, "@zemstr_CFileWriter_flush_Error Unable to flush data to file '%1' (error %2).",
                         name, systemErrorText(e));
    }
    return nullptr;
}

namespace {

// A reader of another process that opened the entry without delete sharing
// (an older copy of the plug-in) holds it for as long as it reads: the
// replace waits that out rather than lose the write.
constexpr DWORD kReplaceRetryMs = 10;

// Tests whether the target could be replaced by opening it for deletion, without changing it. A
// missing target counts as free, although error then holds the "not found" code.
CReplaceProbe probeOpen(const CString& wideTarget, DWORD* error)
{
    const DWORD attributes = GetFileAttributesW(wideChars(wideTarget));
    // Checked ahead of the open because a read-only file can still be opened for deletion: it
    // would look free while the move over it is refused.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY))) {
        *error = ERROR_ACCESS_DENIED;
        return CReplaceProbe::kRefused;
    }
    // Shares everything, so a sharing violation comes from the other opener's own terms, namely
    // that it does not share deletion, and not from a demand of the probe.
    HANDLE file = CreateFileW(wideChars(wideTarget), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        CloseHandle(file);
        return CReplaceProbe::kFree;
    }
    *error = GetLastError();
    // These two codes go away when the other opener lets go; errors other than these and "not
    // found" count as refused.
    if (*error == ERROR_SHARING_VIOLATION || *error == ERROR_LOCK_VIOLATION)
        return CReplaceProbe::kHeld;
    if (*error == ERROR_FILE_NOT_FOUND || *error == ERROR_PATH_NOT_FOUND)
        return CReplaceProbe::kFree;
    return CReplaceProbe::kRefused;
}

// Whether a failed replace may succeed later: the file is held by another
// opener. A folder, a read-only file or missing rights refuse the same way
// (access denied), but no wait cures them: the probe tells them apart.
bool heldByAnother(DWORD error, const CString& wideTarget)
{
    if (error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED && error != ERROR_LOCK_VIOLATION)
        return false;
    // Free to the probe: a reader that shares deletion (which some systems
    // still do not replace the file under), or a holder that let go since.
    DWORD probeError = 0;
    return probeOpen(wideTarget, &probeError) != CReplaceProbe::kRefused;
}

// The process id of a temporary's name "<entry>.<pid>-<tid>.tmp", or 0.
DWORD temporaryOwner(const wchar_t* name)
{
    // Parses from the right, so dots and digits in the entry's own name do not matter. For
    // "data.bin.1234-56.tmp", end is 16, the digits of 56 start at 14 with '-' before them, the
    // digits of 1234 start at 9 with '.' before them, and the answer is 1234.
    const size_t length = wcslen(name);
    // Eight characters is the shortest name that can match, as in ".1-2.tmp".
    if (length < 8 || wcscmp(name + length - 4, L".tmp") != 0)
        return 0;
    size_t end = length - 4;
    size_t dash = end;
    while (dash > 0 && name[dash - 1] >= L'0' && name[dash - 1] <= L'9')
        --dash;
    if (dash == end || dash == 0 || name[dash - 1] != L'-')
        return 0;
    size_t dot = dash - 1;
    size_t start = dot;
    while (start > 0 && name[start - 1] >= L'0' && name[start - 1] <= L'9')
        --start;
    // Ten digits are enough for the largest 32-bit id, 4294967295, and keep the sum below far from
    // overflowing 64 bits.
    if (start == dot || start == 0 || name[start - 1] != L'.' || dot - start > 10)
        return 0;
    uint64_t pid = 0;
    for (size_t i = start; i < dot; ++i)
        pid = pid * 10 + uint64_t(name[i] - L'0');
    // Ten digits can still exceed 32 bits: 9999999999 is turned down here instead of being cut to
    // some other process's id.
    return pid > 0 && pid <= 0xFFFFFFFFu ? DWORD(pid) : 0;
}

// Leans towards "runs" when in doubt, since a wrong "no" would let a live writer's file be
// deleted. An id that Windows has since given to a new process also counts as running, and the
// leftover then waits for a later sweep.
bool processRuns(DWORD pid)
{
    // Other threads of this process may be writing their temporaries right now.
    if (pid == GetCurrentProcessId())
        return true;
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!process)
        return GetLastError() != ERROR_INVALID_PARAMETER;  // denied: someone else's, alive
    DWORD code = 0;
    // STILL_ACTIVE is an ordinary number that a process can also exit with; such a process is
    // taken for running, which only keeps its file longer.
    const bool runs = !GetExitCodeProcess(process, &code) || code == STILL_ACTIVE;
    CloseHandle(process);
    return runs;
}

}  // namespace

// Until the move succeeds the target keeps its old content, whatever fails before. replaceError
// and held are filled only when the replacing itself fails; after a failure to open, write or
// close the temporary they stay 0 and false, so a caller can tell the two apart.
CErrorList* replaceFileWith(const CString& name, CFileContentWriter writer, void* context, unsigned long* replaceError,
                            int waitMs, bool* held, int64_t writeTime)
{
    if (replaceError)
        *replaceError = 0;
    if (held)
        *held = false;
    const CString wideTarget = systemPath(name);
    // One start time serves both the wait before writing and the retries of the move, so waitMs
    // limits their sleeping together, not each alone. The time the writer takes counts against it
    // as well.
    const ULONGLONG start = GetTickCount64();
    // Zero or a negative waitMs means no waiting: the first held probe, or the first failed move,
    // ends the attempt.
    const ULONGLONG waitLimit = ULONGLONG(waitMs > 0 ? waitMs : 0);
    // While another opener holds the file, a temporary would only be
    // written to be thrown away.
    for (DWORD probeError = 0; probeOpen(wideTarget, &probeError) == CReplaceProbe::kHeld;) {
        if (GetTickCount64() - start >= waitLimit) {
            if (replaceError)
                *replaceError = probeError;
            if (held)
                *held = true;
            return ZEM_ERROR(nullptr, emptyString, "@zemstr_replaceFileWith_Replace Replacing '%1' failed (error %2).",
                             name, systemErrorText(probeError));
        }
        Sleep(kReplaceRetryMs);
    }
    // The temporary lies in the target's folder, so the move stays on one volume; without
    // MOVEFILE_COPY_ALLOWED it would fail across volumes. Process and thread id keep concurrent
    // writers apart: "a.dat" written by process 1234, thread 56, goes through "a.dat.1234-56.tmp".
    // temporaryOwner parses this form, so the two must change together.
    CString temp = name;
    temp.appendChar('.');
    temp.append(CString::fromInt64(int64_t(GetCurrentProcessId())));
    temp.appendChar('-');
    temp.append(CString::fromInt64(int64_t(GetCurrentThreadId())));
    temp.appendText(".tmp");
    const CString wideTemp = systemPath(temp);

    {
        // Nobody else may open the temporary while it is being written.
        CFileWriter file;
        if (CErrorList* err = file.open(temp, kFileShareOnlyRead | kFileShareOnlyWrite))
            return ZEM_ERROR(err, name);
        CErrorList* err = writer(file, context);
        // Flushed before the move, so that the target's name does not come to stand for data that
        // has not reached the disk.
        if (!err)
            err = file.flush();
        // Stamped after the content, because a later write would set the time anew. A writeTime of
        // 0 leaves the time the system gave.
        if (!err && writeTime != 0)
            err = file.setWriteTime(writeTime);
        if (err) {
            // Closed before the delete, which would fail on a handle that shares nothing. The
            // close's own chain, if any, is deleted here because no one else will take it.
            delete file.close();  // the write's failure is the one reported
            DeleteFileW(wideChars(wideTemp));
            return ZEM_ERROR(err, name);
        }
        // A temporary that did not close cleanly may not be whole on disk.
        if (CErrorList* closeErr = file.close()) {
            DeleteFileW(wideChars(wideTemp));
            return ZEM_ERROR(closeErr, name);
        }
    }

    DWORD e = 0;
    bool waiting = false;
    for (;;) {
        // The temporary is closed by now; an open handle without delete sharing would block its
        // own move. The write-through flag makes the call return only when the move itself is on
        // the disk.
        if (MoveFileExW(wideChars(wideTemp), wideChars(wideTarget), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return nullptr;
        // Taken at once, since the probe in heldByAnother and the delete further down can both
        // change the thread's last error.
        e = GetLastError();
        waiting = heldByAnother(e, wideTarget);
        // On a timeout waiting is still true, and that is what held reports: the file was in use,
        // so the same call may succeed later.
        if (!waiting || GetTickCount64() - start >= waitLimit)
            break;
        Sleep(kReplaceRetryMs);
    }
    DeleteFileW(wideChars(wideTemp));
    if (replaceError)
        *replaceError = e;
    if (held)
        *held = waiting;
    return ZEM_ERROR(nullptr, emptyString,
                     "@zemstr_replaceFileWith_Replace Replacing '%1' failed (error %2).", name,
                     systemErrorText(e));
}

// Asks in advance what replaceFileWith would meet, without waiting or writing. The answer holds
// only for that moment, as another process can open the file right after.
CReplaceProbe probeReplace(const CString& name, unsigned long* error)
{
    DWORD e = 0;
    const CReplaceProbe probe = probeOpen(systemPath(name), &e);
    // A missing target is free but leaves a "not found" code in e, which is hidden from the
    // caller.
    if (error)
        *error = probe == CReplaceProbe::kFree ? 0 : e;
    return probe;
}

// The last write time in the form setWriteTime takes, or 0 when the file is missing or cannot be
// queried. replaceFileWith reads 0 as "no time given", so the result can be passed on as it is.
int64_t fileWriteTime(const CString& name)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(wideChars(systemPath(name)), GetFileExInfoStandard, &data))
        return 0;
    return int64_t((uint64_t(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime);
}

// The smallest difference between write times that the file's volume can store, in FILETIME units
// of 100 nanoseconds: 20000000 is the 2 seconds of FAT, 100000 the 10 milliseconds of exFAT. Two
// times closer than this may be equal once stored. Other file systems, and volumes that cannot be
// asked, answer 1.
int64_t fileTimeStep(const CString& name)
{
    wchar_t volume[MAX_PATH] = {};
    wchar_t fileSystem[MAX_PATH + 1] = {};
    if (!GetVolumePathNameW(wideChars(systemPath(name)), volume, MAX_PATH) ||
        !GetVolumeInformationW(volume, nullptr, 0, nullptr, nullptr, nullptr, fileSystem, MAX_PATH + 1))
        return 1;
    // Comparing three letters covers both "FAT" and "FAT32"; "exFAT" does not begin with them and
    // needs its own test.
    if (_wcsnicmp(fileSystem, L"FAT", 3) == 0)
        return 20000000;
    if (_wcsicmp(fileSystem, L"exFAT") == 0)
        return 100000;
    return 1;
}

void removeDeadWritersTemporaries(const CString& folder)
{
    const CString wideFolder = systemPath(folder);
    // Folder and pattern are joined as they are, so wideFolder has to end with a separator: "data"
    // without one would search for "data*.tmp" beside the folder.
    CString pattern = wideFolder;
    pattern.append(widened("*.tmp"));
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(wideChars(pattern), &found);
    if (search == INVALID_HANDLE_VALUE)
        return;
    do {
        // In a do-while loop, continue goes to the condition, so FindNextFileW still moves on to
        // the next entry.
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            continue;
        // An owner of 0 means the name does not have the form replaceFileWith gives, so
        // temporaries of other origin are kept.
        const DWORD owner = temporaryOwner(found.cFileName);
        if (owner == 0 || processRuns(owner))
            continue;
        CString path = wideFolder;
        path.append(wideString(found.cFileName, wcslen(found.cFileName)));
        // A live writer holds its temporary open without sharing: the
        // delete then fails and the file stays.
        if (DeleteFileW(wideChars(path)))
            logFormatted(emptyString, "removed '%s', left by a writer that was stopped",
                         path.narrowedCopy().text());
    } while (FindNextFileW(search, &found));
    FindClose(search);
}

}  // namespace zem
