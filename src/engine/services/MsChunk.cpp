/*
 * Reads and writes the headers of tagged sub-chunks, with one code path for forms that store a
 * size and one for the form that stores a bare id byte. Readers check the remaining bytes before
 * each access and move the caller's cursor; writers append to a byte array and can fill in a size
 * once the body is known.
 */
#include "engine/services/MsChunk.h"

#include "base/rtl/ByteLe.h"
#include "base/rtl/EdAssert.h"

namespace {

bool Sized(u32 form) {
    return form != MAP_FORM_STRIPPED;
}

// The order test comes first, since a cursor past the end would give a negative difference that
// turns huge as u64.
bool Fits(const u8* at, const u8* end, u64 bytes) {
    return at <= end && u64(end - at) >= bytes;
}

}  // namespace

bool MsChunkExpect(u32 form, const u8** cursor, const u8* end, u32 id, u32* size) {
    KV_ASSERT(id < 256);
    const u8* at = *cursor;
    if (!Sized(form)) {
        KV_ASSERT(!size);
        if (!Fits(at, end, 1)) return false;
        *cursor = at + 1;
        return at[0] == id;
    }
    if (!Fits(at, end, MS_CHUNK_HEADER_SIZED)) return false;
    *cursor = at + MS_CHUNK_HEADER_SIZED;
    // The cursor has already passed the header here, so a caller that wants to try another id must
    // restore it.
    if (at[0] != id) return false;
    u32 length = LeGet32(at + 1);
    if (size) *size = length;
    return Fits(*cursor, end, length);
}

bool MsChunkNext(u32 form, const u8** cursor, const u8* end, u32* id, u32* size) {
    const u8* at = *cursor;
    if (!Sized(form)) {
        KV_ASSERT(!size);
        if (!Fits(at, end, 1)) return false;
        *id = at[0];
        *cursor = at + 1;
        return true;
    }
    if (!Fits(at, end, MS_CHUNK_HEADER_SIZED)) return false;
    *id = at[0];
    u32 length = LeGet32(at + 1);
    if (size) *size = length;
    *cursor = at + MS_CHUNK_HEADER_SIZED;
    return Fits(*cursor, end, length);
}

bool MsChunkSkip(u32 form, const u8** cursor, const u8* end) {
    KV_ASSERT(Sized(form));
    const u8* at = *cursor;
    if (!Fits(at, end, MS_CHUNK_HEADER_SIZED)) return false;
    u32 length = LeGet32(at + 1);
    at += MS_CHUNK_HEADER_SIZED;
    bool fits = Fits(at, end, length);
    // Past the end the cursor stops at the end: callers do not go on reading.
    *cursor = fits ? at + length : end;
    return fits;
}

void MsChunkWrite(u32 form, u32 id, u32 size, u32* sizePos, TArray<u8>* out) {
    KV_ASSERT(id < 256 && out);
    if (!Sized(form)) {
        out->Add(u8(id));
        return;
    }
    u32 at = out->Count();
    out->SetCount(at + MS_CHUNK_HEADER_SIZED);
    u8* p = out->Ptr() + at;
    p[0] = u8(id);
    LePut32(p + 1, size);
    if (sizePos) *sizePos = at + 1;
}

// Call it right after the body is appended, as everything up to the array's end counts. A header
// at 10 puts sizePos at 11; with 25 bytes in the array the size becomes 25 - 11 - 4 = 10.
void MsChunkPatchSize(u32 form, u32 sizePos, TArray<u8>* out) {
    KV_ASSERT(Sized(form) && out);
    KV_ASSERT(sizePos <= out->Count() && out->Count() - sizePos >= 4);
    LePut32(out->Ptr() + sizePos, out->Count() - sizePos - 4);
}
