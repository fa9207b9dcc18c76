#pragma once
// The text state of one thread (context slot 6), shared by the text modules.

#include "base/rtl/Handle.h"
#include "text/TextApi.h"

#include <deque>
#include <list>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace IText {

constexpr u32 kLanguageSlots = 18;
constexpr u32 kEvictAfterMs = 60001;
constexpr u32 kEvictPerStep = 128;
constexpr u32 kFreeBuffersKept = 16;

struct Request;

struct CachedString {
    u32 id = 0;
    u32 language = 0;
    std::vector<Request*> waiters;
    std::vector<u8> bytes;  // the whole record, header included
    bool hasBytes = false;
    bool onReady = false;
    bool answering = false;
    u32 lastUse = 0;
    std::list<CachedString*>::iterator useLink;
};

struct FileEntry {
    std::vector<char16_t> name;  // a file-id name, or empty for none
    u32 language = 0;
    u32 first = 0;
    u32 end = 0;
    bool requested = false;
    bool pending = false;
    u32 accumulated = 0;
    HHandle handle = nullptr;
};

struct Cache {
    TextFileRequestProc fileProc = nullptr;
    u32 perFile = 0;
    std::vector<FileEntry> files[kLanguageSlots];
    std::unordered_map<u64, CachedString*> strings;
    std::list<CachedString*> useList;  // oldest first
    std::deque<CachedString*> ready;
    std::list<FileEntry*> pendingFiles;
    u32 totalMs = 0;
};

struct Request {
    TextDecodeDoneProc done = nullptr;
    void* context = nullptr;
    TextBuffer buffers[2];
    u32 current = 0;
    u32 language = 0;
    u32 form = 0;
    u32 outstanding = 0;
    bool live = false;       // in the hash
    bool invalid = false;    // a record held units no text may hold
};

struct Context {
    std::vector<TextBuffer*> inUse;
    std::deque<TextBuffer*> freeBuffers;
    Cache cache;
    std::vector<Request*> allRequests;
    std::vector<Request*> freeRequests;
    std::unordered_multimap<uintptr_t, Request*> liveRequests;
    u32 form = 0;
    u32 language = 0;
};

Context& Ctx();

inline uintptr_t RequestKey(TextDecodeDoneProc done, void* context) {
    return reinterpret_cast<uintptr_t>(done) ^ reinterpret_cast<uintptr_t>(context);
}

// The string cache.
void CacheRequest(Cache& cache, u32 language, u32 id, Request* request);
void CacheStep(Cache& cache, u32 elapsedMs);
// Stores the records of a file's bytes; false (logged) at the first faulty record.
bool CacheStoreFile(Cache& cache, FileEntry* file, const u8* data, u32 size);
void CacheDestroy(Cache& cache);

// Decoding: a record for id arrived for the request (bytes: the whole record).
void DecodeArrive(Request* request, u32 id, const u8* bytes, u32 size);
void DecodeFreeAll(Context& ctx);

// The fix-up pass: appends the display text of a literal-only coded string.
void Fixup(std::vector<char16_t>* out, const u16* text, u32 language, u32 form);

}  // namespace IText
