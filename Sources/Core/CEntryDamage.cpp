/*
 * Rescues what it can from a damaged chunk file and keeps a copy of the file's bytes.
 * readWholeFile loads a file of bounded size into memory, salvageChunk inflates as much of such a
 * block as still decodes, and keepDamagedCopy stores the bytes beside the original under a free
 * name. That last step uses readWholeFile again to compare earlier copies, so the same damage is
 * not stored twice.
 */
#include "Core/CEntryDamage.h"

#include "Core/CCompressedChunk.h"
#include "Core/CErrorList.h"
#include "Core/CFile.h"
#include "Core/Log.h"

#include <zlib.h>

#include <cstring>

namespace zem {

namespace {

// Deflate does not expand beyond about 1032 to 1.
constexpr int64_t kMaxInflateRatio = 1032;
constexpr int kMaxCopies = 100;

bool sameBytes(const CByteBuffer& a, const CByteBuffer& b)
{
    return a.getSize() == b.getSize() && (a.getSize() == 0 || memcmp(a.getData(), b.getData(), size_t(a.getSize())) == 0);
}

}  // namespace

CErrorList* readWholeFile(CFileReader& file, CByteBuffer& bytes)
{
    int64_t size = 0;
    if (CErrorList* err = file.getSize(size))
        return ZEM_ERROR(err);
    // The sum is taken in 64 bits, and the limit of 16777228 bytes also keeps the narrowing casts
    // below in range.
    if (size > int64_t(kMaxChunkPayload) + kChunkHeaderSize)
        return ZEM_ERROR(nullptr, emptyString,
                         "@zemstr_readWholeFile_TooLarge File '%1' is too large for a data store entry (%2 bytes).",
                         file.getName(), CString::fromInt64(size));
    bytes.allocate(int(size));
    if (size > 0) {
        if (CErrorList* err = file.read(bytes.getData(), int32_t(size))) {
            bytes.release();
            return ZEM_ERROR(err);
        }
    }
    return nullptr;
}

void salvageChunk(const CByteBuffer& bytes, int32_t expectedId, CByteBuffer& out)
{
    // Emptied first, so every early return leaves out empty, which means nothing was recovered.
    out.release();
    if (bytes.getSize() <= kChunkHeaderSize)
        return;
    const uint8_t* p = bytes.getData();
    int32_t id = 0;
    int32_t size = 0;
    memcpy(&id, p, 4);
    memcpy(&size, p + 4, 4);
    // The Adler-32 at offset 8 is not compared; only the id and a size from 1 to kMaxChunkPayload
    // are required.
    if (id != expectedId || size <= 0 || size > kMaxChunkPayload)
        return;
    const int32_t compressed = bytes.getSize() - kChunkHeaderSize;
    // Bounds the block by what the input could yield: 10 compressed bytes allow at most 10384,
    // whatever size the header claims.
    if (int64_t(size) > int64_t(compressed) * kMaxInflateRatio + 64)
        size = int32_t(int64_t(compressed) * kMaxInflateRatio + 64);

    CByteBuffer block;
    block.allocate(size);
    z_stream zs;
    memset(&zs, 0, sizeof(zs));
    if (inflateInit(&zs) != Z_OK)
        return;
    zs.next_in = const_cast<Bytef*>(p + kChunkHeaderSize);
    zs.avail_in = uInt(compressed);
    zs.next_out = block.getData();
    zs.avail_out = uInt(size);
    // Z_OK while it goes on; anything else (end, a data error, no input
    // left) ends it with what it gave so far.
    while (zs.avail_out > 0 && inflate(&zs, Z_SYNC_FLUSH) == Z_OK) {
    }
    // total_out also counts bytes produced before a failing call, so the part ahead of the damage
    // is kept.
    const int32_t produced = int32_t(zs.total_out);
    inflateEnd(&zs);
    if (produced <= 0)
        return;
    block.resize(produced);
    out.moveFrom(block);
}

CString keepDamagedCopy(const CString& file, const CByteBuffer& bytes)
{
    // For a file named x the names tried are x.damaged, x.damaged-2 and so on to x.damaged-100.
    for (int n = 1; n <= kMaxCopies; ++n) {
        CString copy = file;
        copy.appendText(".damaged");
        if (n > 1) {
            copy.appendChar('-');
            copy.append(CString::fromInt(n));
        }
        CFileReader existing;
        if (CErrorList* err = existing.open(copy, kFileShareDelete)) {
            delete err;
            // No such copy yet: this one is written, without replacing
            // anything a writer elsewhere made meanwhile.
            CFileWriter writer;
            if (CErrorList* openErr = writer.open(copy, kFileShareOnlyRead | kFileShareOnlyWrite)) {
                logError(ZEM_ERROR(openErr, file));
                return CString();
            }
            CErrorList* writeErr = bytes.getSize() > 0 ? writer.write(bytes.getData(), bytes.getSize()) : nullptr;
            if (!writeErr)
                writeErr = writer.close();
            if (writeErr) {
                delete writer.close();
                logError(ZEM_ERROR(writeErr, file));
                return CString();
            }
            return copy;
        }
        CByteBuffer held;
        CErrorList* readErr = readWholeFile(existing, held);
        delete existing.close();
        // A copy that cannot be read or is too large cannot be compared, so its name is left alone
        // and the next is tried.
        if (readErr) {
            delete readErr;
            continue;
        }
        // Identical bytes are already kept, so meeting the same damaged file again uses up no
        // further name.
        if (sameBytes(held, bytes))
            return copy;
    }
    logError(ZEM_ERROR(nullptr, emptyString,
                       "@zemstr_keepDamagedCopy_Full No copy of the damaged file '%1' could be kept: %2 copies exist.",
                       file, CString::fromInt(kMaxCopies)));
    return CString();
}

}  // namespace zem
