/*
 * Reads, edits and writes a chunked container held in memory behind a handle. RiffOpen indexes the
 * chunks of one buffer by id in a hash, without copying them singly; RiffGetChunk lends a chunk's
 * bytes until RiffReleaseChunk, and RiffBeginChunk to RiffEndChunk adds or replaces one through
 * its own buffer. Assertions keep a chunk from being read and written at once. A running total of
 * the output size follows each change, and RiffWrite reserves by it and checks against it.
 */
#include "base/rtl/Riff.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Hash.h"
#include "base/rtl/Heap.h"
#include "base/rtl/Log.h"
#include "base/rtl/Mem.h"
#include "base/rtl/Str.h"

namespace {

constexpr u8 kMagic[4] = {'f', 'f', 'n', 'q'};
constexpr u32 kChunkHeader = 8;
constexpr u32 kOpenForWriting = 1;

u32 LoadLe32(const u8* p) {
    return u32(p[0]) | u32(p[1]) << 8 | u32(p[2]) << 16 | u32(p[3]) << 24;
}

void AppendLe32(TArray<u8>* out, u32 v) {
    for (int i = 0; i < 4; ++i) out->Add(u8(v >> (8 * i)));
}

// data points into the file buffer or, once rewritten, at writeBuffer. Size 0 means the chunk has
// no data and counts as absent for readers and for RiffWrite.
struct ChunkRec {
    u32 id = 0;
    u32 state = 0;
    u32 readers = 0;
    const u8* data = nullptr;
    u32 size = 0;
    TArray<u8> writeBuffer{256};
    THashNode node;
};

// total is the size RiffWrite will produce: RIFF_HEADER_SIZE plus, for each chunk with data, 8 and
// its size. Code that changes a chunk's size must adjust it too.
class CRiff : public CRefObject {
public:
    ~CRiff() override {
        while (ChunkRec* rec = HashFirst(chunks)) {
            HashRemove(chunks, rec);
            delete rec;
        }
        // An in-place buffer belongs to the caller.
        if (!(flags & RIFF_IN_PLACE)) MemFree(buffer);
    }

    ChunkRec* Find(u32 id) const {
        return HashFind(chunks, HashDwordKey(id), [id](const ChunkRec* r) { return r->id == id; });
    }
    ChunkRec* Add(u32 id) {
        ChunkRec* rec = new ChunkRec;
        rec->id = id;
        HashInsert(chunks, rec, HashDwordKey(id));
        return rec;
    }
    void AddToTotal(u32 size) {
        KV_ASSERTM(u64(total) + kChunkHeader + size <= 0xFFFFFFFFu, "Riff: file too large");
        total += kChunkHeader + size;
    }

    u32 type = 0;
    u32 flags = 0;
    u32 total = RIFF_HEADER_SIZE;
    u8* buffer = nullptr;
    THash<ChunkRec> chunks{HashNodeOffset(&ChunkRec::node), 8};
};

CRiff* Get(HRiff riff) {
    KV_ASSERT(riff);
    // The cast rejects a handle to some other kind of object.
    CRiff* object = dynamic_cast<CRiff*>(HandleGetObject(riff, 0));
    KV_ASSERTM(object, "not an HRiff handle");
    return object;
}

HRiff MakeHandle(CRiff* object) {
    HRiff handle = HandleCreate(object, "HRiff", 0);
    return handle;
}

}  // namespace

u32 RiffGetType(u32 size, const void* data) {
    KV_ASSERT(data);
    const u8* bytes = static_cast<const u8*>(data);
    if (size < RIFF_HEADER_SIZE || MemCompare(bytes, kMagic, 4) != 0) return 0;
    return bytes[4] <= RIFF_TYPE_MAX ? bytes[4] : 0;
}

HRiff RiffCreate(u32 type) {
    KV_ASSERT(type >= 1 && type <= RIFF_TYPE_MAX);
    CRiff* riff = new CRiff;
    riff->type = type;
    riff->flags = RIFF_WRITABLE;
    return MakeHandle(riff);
}

HRiff RiffOpen(u32 flags, u32 size, const void* data) {
    KV_ASSERT(data && size >= RIFF_HEADER_SIZE);
    const u8* bytes = static_cast<const u8*>(data);
    KV_ASSERTM(MemCompare(bytes, kMagic, 4) == 0, "Riff: bad magic");
    KV_ASSERT(bytes[4] <= RIFF_TYPE_MAX);

    CRiff* riff = new CRiff;
    riff->type = bytes[4];
    riff->flags = flags;
    if (flags & RIFF_IN_PLACE) {
        riff->buffer = const_cast<u8*>(bytes);
    } else {
        riff->buffer = static_cast<u8*>(MemAllocCopy(bytes, size, 0, __FILE_NAME__, __LINE__));
    }
    const u8* file = riff->buffer;
    u32 at = RIFF_HEADER_SIZE;
    // at never passes size, since both advances are checked first, so the unsigned subtraction
    // cannot wrap.
    while (size - at >= kChunkHeader) {
        u32 id = LoadLe32(file + at);
        u32 length = LoadLe32(file + at + 4);
        at += kChunkHeader;
        if (length > size - at) break;  // truncated: the rest is ignored
        if (!length) {
            LogPrintA(1, "Riff: Discarding zero byte chunk %u", id);
            continue;
        }
        ChunkRec* rec = riff->Find(id);
        if (!rec) {
            rec = riff->Add(id);
        } else {
            // The replaced data stops counting: a lone 100-byte chunk repeated with 40 bytes takes
            // total from 113 to 5 and then to 53.
            riff->total -= kChunkHeader + rec->size;
        }
        rec->data = file + at;
        rec->size = length;
        riff->AddToTotal(length);
        at += length;
    }
    return MakeHandle(riff);
}

const void* RiffGetChunk(HRiff handle, u32 id, u32* size) {
    KV_ASSERT(size);
    *size = 0;
    CRiff* riff = Get(handle);
    ChunkRec* rec = riff->Find(id);
    if (!rec) return nullptr;
    KV_ASSERTM(!(rec->state & kOpenForWriting), "Riff: chunk is being written");
    // An empty chunk looks like a missing one and takes no reader, so only a non-null result needs
    // a release.
    if (!rec->size) return nullptr;
    ++rec->readers;
    *size = rec->size;
    return rec->data;
}

void RiffReleaseChunk(HRiff handle, u32 id) {
    ChunkRec* rec = Get(handle)->Find(id);
    KV_ASSERT(rec);
    KV_ASSERT(rec->readers > 0);
    KV_ASSERT(!(rec->state & kOpenForWriting));
    --rec->readers;
}

TArray<u8>* RiffBeginChunk(HRiff handle, u32 id) {
    CRiff* riff = Get(handle);
    KV_ASSERTM(riff->flags & (RIFF_WRITABLE | RIFF_ADD_ONLY), "Riff: file is read-only");
    ChunkRec* rec = riff->Find(id);
    if (rec) {
        KV_ASSERTM(!(rec->state & kOpenForWriting), "Riff: chunk is already being written");
        KV_ASSERTM(rec->readers == 0, "Riff: chunk is being read");
        KV_ASSERTM(!(riff->flags & RIFF_ADD_ONLY), "Riff: chunk may not be replaced");
        // RiffEndChunk adds the new size, so the old one is taken off here; until then size 0
        // keeps the chunk out of the total and out of RiffWrite.
        if (rec->size) riff->total -= kChunkHeader + rec->size;
    } else {
        rec = riff->Add(id);
    }
    rec->state |= kOpenForWriting;
    rec->data = nullptr;
    rec->size = 0;
    rec->writeBuffer.SetCount(0);
    return &rec->writeBuffer;
}

void RiffEndChunk(HRiff handle, u32 id) {
    CRiff* riff = Get(handle);
    ChunkRec* rec = riff->Find(id);
    KV_ASSERT(rec && (rec->state & kOpenForWriting));
    rec->state &= ~kOpenForWriting;
    // The pointer is taken only now because the buffer may move while the caller fills it. Ending
    // with nothing written leaves the chunk empty, which drops it from the output.
    rec->data = rec->writeBuffer.Ptr();
    rec->size = rec->writeBuffer.Count();
    if (rec->size) riff->AddToTotal(rec->size);
}

void RiffWrite(HRiff handle, TArray<u8>* out) {
    KV_ASSERT(out);
    CRiff* riff = Get(handle);
    u32 first = out->Count();
    KV_ASSERTM(u64(first) + riff->total <= 0xFFFFFFFFu, "Riff: output too large");
    out->Reserve(first + riff->total);
    for (u8 b : kMagic) out->Add(b);
    out->Add(u8(riff->type));
    // Chunks come out in the hash's traversal order; no file order is stored.
    for (ChunkRec* rec = HashFirst(riff->chunks); rec; rec = HashNext(riff->chunks, rec)) {
        if (!rec->size) continue;
        AppendLe32(out, rec->id);
        AppendLe32(out, rec->size);
        u32 at = out->Count();
        out->SetCount(at + rec->size);
        MemCopy(out->Ptr() + at, rec->data, rec->size);
    }
    KV_ASSERTM(out->Count() - first == riff->total, "Riff: written size differs from the total");
}
