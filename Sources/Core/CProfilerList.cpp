/*
 * Keeps a two-way table of names and integer ids and moves it to and from a text file. idsByName
 * owns the name text and namesById only points at its keys, so a name goes into idsByName first
 * and the pointers are dropped first. New ids count up from lastId, and they reach the file only
 * through save. Since load discards the table it finds, it has to run before the first getId if
 * names are to keep their ids.
 */
#include "Core/CProfilerList.h"

#include "Core/CErrorList.h"
#include "Core/CFile.h"
#include "Core/CTextReader.h"
#include "Core/CTextWriter.h"
#include "Core/WideText.h"

#include <windows.h>

namespace zem {

const char* const kProfilerListPath = "d:/libzem/Utils/profiler.lst";

namespace {

// True only when the file (or its folder) does not exist: a list file that
// exists but cannot be read must not be replaced by an empty one.
bool fileIsMissing(const CString& name)
{
    if (GetFileAttributesW(wideChars(systemPath(name))) != INVALID_FILE_ATTRIBUTES)
        return false;
    const DWORD e = GetLastError();
    return e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND;
}

void appendCode(CString& out, int32_t c)
{
    if (uint32_t(c) > 255 && !out.isWide())
        out.toWide();
    out.appendWideChar(int(uint32_t(c) & 0xFFFF));
}

}  // namespace

CProfilerList::CProfilerList(const CString& path) : lastId(-1), filePath(path) {}

// The pointer kept is to the map's own key, not to the caller's string: load empties its field
// buffer after each line, and a pointer to that would lose the name.
void CProfilerList::setName(int32_t id, const CString& name)
{
    auto entry = idsByName.find(name);
    namesById.findOrInsert(id) = &entry.key();
}

int32_t CProfilerList::getId(const CString& name)
{
    auto entry = idsByName.find(name);
    if (entry)
        return entry.value();
    // Ids read from the file may be anything: wrap instead of overflowing.
    const int32_t id = int32_t(uint32_t(lastId) + 1u);
    idsByName.findOrInsert(name) = id;
    lastId = id;
    setName(id, name);
    return id;
}

const CString& CProfilerList::getName(int32_t id) const
{
    auto entry = namesById.find(id);
    return entry ? *entry.value() : emptyString;
}

CErrorList* CProfilerList::save()
{
    // On an error the writer's destructor still flushes and closes, logging
    // any second failure.
    CTextWriter writer(false);
    CErrorList* err = writer.open(filePath);
    for (auto& entry : namesById) {
        if (err)
            break;
        CString line = CString::fromInt(entry.key());
        line.appendText(";");
        line.append(*entry.value());
        err = writer.writeLine(line, true);
    }
    if (!err)
        err = writer.close();
    if (err)
        return ZEM_ERROR(err);
    return nullptr;
}

CErrorList* CProfilerList::load()
{
    // Cleared before idsByName, whose keys these pointers refer to.
    namesById.clear();
    idsByName.clear();
    lastId = -1;

    CTextReader reader;
    if (CErrorList* err = reader.open(filePath, kTextUTF8)) {
        if (!fileIsMissing(filePath))
            return ZEM_ERROR(err);
        // A missing list is no failure, so the open error is dropped here and an empty file made
        // instead.
        delete err;
        CFileWriter file;
        err = file.open(filePath, 0, false);
        if (!err)
            err = file.close();
        if (err)
            return ZEM_ERROR(err);
        return nullptr;
    }

    reader.setNewlinesAreBlank(false);
    reader.setDropNextNewline(false);
    CString fields[2];
    int field = 0;
    bool anyField = false;
    for (;;) {
        const int32_t c = reader.readPlainChar();
        if (c == ';') {
            anyField = true;
            ++field;
            continue;
        }
        // The end of input also closes a line, so a last line without a newline is still entered;
        // blank lines are skipped.
        if (c == 10 || c == 0) {
            if (anyField) {
                const int32_t id = fields[0].toInt(0);
                idsByName.findOrInsert(fields[1]) = id;
                setName(id, fields[1]);
                // Keeps the highest id whatever the line order: after ids 7 and 3, the next new
                // name gets 8.
                if (id > lastId)
                    lastId = id;
            }
            fields[0] = CString();
            fields[1] = CString();
            field = 0;
            anyField = false;
            if (c == 0)
                break;
            continue;
        }
        anyField = true;
        if (field < 2)
            appendCode(fields[field], c);
    }
    return nullptr;
}

}  // namespace zem
