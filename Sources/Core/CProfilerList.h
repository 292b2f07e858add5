#pragma once
// Development tool: gives each profiling point name a small integer id and
// keeps the table in a text file ("id;name" per line, CR LF), so that a name
// keeps its id from one run to the next. Names and ids only, no timings.
// Used by one thread at a time; no lock.

#include "Core/CMap.h"
#include "Core/CString.h"

#include <cstdint>

namespace zem {

class CErrorList;

// The list file of the development machines.
extern const char* const kProfilerListPath;

class CProfilerList {
public:
    // Empty, lastId -1, kept in the file at `path`.
    explicit CProfilerList(const CString& path = CString(kProfilerListPath));
    CProfilerList(const CProfilerList&) = delete;
    CProfilerList& operator=(const CProfilerList&) = delete;

    // The file save and load use.
    void setPath(const CString& path) { filePath = path; }
    const CString& getPath() const { return filePath; }

    // The name's id; a new name gets lastId + 1.
    int32_t getId(const CString& name);
    // The name of an id, or emptyString when there is none.
    const CString& getName(int32_t id) const;
    int32_t getLastId() const { return lastId; }
    int getCount() const { return namesById.getCount(); }

    // Writes the whole table, ascending by id.
    [[nodiscard]] CErrorList* save();
    // Replaces the table with the file's entries; a missing file is created
    // empty. A file that exists but cannot be read is left untouched.
    [[nodiscard]] CErrorList* load();

private:
    // Points the id at the name's key inside idsByName.
    void setName(int32_t id, const CString& name);

    int32_t lastId;
    CMap<int32_t, const CString*> namesById;
    CMap<CString, int32_t> idsByName;
    CString filePath;
};

}  // namespace zem
