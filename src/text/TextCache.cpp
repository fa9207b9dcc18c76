// The string cache: brings the string records of a language into memory a whole
// file at a time, answers the decode requests that wait for them, and drops the
// strings not used for a minute.

#include "base/rtl/ByteLe.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "base/rtl/Str.h"
#include "platform/storage/File.h"
#include "text/TextContext.h"

namespace IText {

namespace {

// Bytes 0 and 1 hold the record's size with this header, 2 and 3 the character base and 4 the bits
// per character. Unpack in the decoder reads the same layout.
constexpr u32 kRecordHeader = 6;

// The language fills the upper half, so equal ids of two languages stay apart: language 2, id 5
// gives 0x200000005.
u64 Key(u32 language, u32 id) {
    return (u64(language) << 32) | id;
}

CachedString* Find(Cache& cache, u32 language, u32 id) {
    auto it = cache.strings.find(Key(language, id));
    return it == cache.strings.end() ? nullptr : it->second;
}

// Moving the node to the end keeps useList in order of last use, which Evict relies on. splice
// leaves useLink valid.
void Touch(Cache& cache, CachedString* s) {
    s->lastUse = cache.totalMs;
    cache.useList.splice(cache.useList.end(), cache.useList, s->useLink);
}

// Call only after Find came back null: emplace keeps an existing entry, and the new string would
// then be in useList but not in the map.
CachedString* Create(Cache& cache, u32 language, u32 id) {
    CachedString* s = new CachedString;
    s->id = id;
    s->language = language;
    s->lastUse = cache.totalMs;
    s->useLink = cache.useList.insert(cache.useList.end(), s);
    cache.strings.emplace(Key(language, id), s);
    return s;
}

// onReady keeps a string from being queued twice. One without bytes or without waiters has nothing
// to answer yet.
void MakeReady(Cache& cache, CachedString* s) {
    if (s->onReady || !s->hasBytes || s->waiters.empty()) return;
    s->onReady = true;
    cache.ready.push_back(s);
}

// The waiters are swapped out first because DecodeArrive can request this same string again, which
// would grow the vector being walked. Such a new waiter lands in the emptied list and queues the
// string once more. The answering flag tells Evict, which a callback can reach through a nested
// step, that the string is in use.
void Answer(CachedString* s) {
    std::vector<Request*> waiters;
    waiters.swap(s->waiters);
    s->answering = true;
    for (auto it = waiters.rbegin(); it != waiters.rend(); ++it)
        DecodeArrive(*it, s->id, s->bytes.data(), u32(s->bytes.size()));
    s->answering = false;
}

// The front is the string unused for longest, so the pass ends at the first one that must stay.
// The age is an unsigned difference, which stays right when totalMs wraps.
void Evict(Cache& cache) {
    for (u32 n = 0; n < kEvictPerStep && !cache.useList.empty(); ++n) {
        CachedString* s = cache.useList.front();
        if (!s->hasBytes || !s->waiters.empty() || s->answering || s->onReady ||
            cache.totalMs - s->lastUse < kEvictAfterMs)
            return;
        cache.useList.pop_front();
        cache.strings.erase(Key(s->language, s->id));
        delete s;
    }
}

// Spaces out the attempts: at once, then at each multiple of 32 ms crossed while the old total is
// at most 256, then of 128. Going from 20 to 40 crosses 32 and is due; from 40 to 60 is not, as
// both divide to 1.
bool Due(u32 old, u32 now) {
    if (old == 0) return true;
    if (old <= 256) return now / 32 > old / 32;
    return now / 128 > old / 128;
}

void Unpend(Cache& cache, FileEntry* f) {
    f->pending = false;
    cache.pendingFiles.remove(f);
}

// One try at bringing in a file. The returns before Unpend leave it pending, so a later step tries
// again.
void LoadAttempt(Cache& cache, FileEntry* f, u32 elapsedMs) {
    u32 old = f->accumulated;
    f->accumulated += elapsedMs;
    if (!Due(old, f->accumulated)) return;
    const char16_t* name = f->name.empty() ? u"" : f->name.data();
    u32 fileId = f->name.empty() ? 0 : FileNameToId(name);
    // requested is not reset, so the handler is asked once per file entry, even if the file is
    // read again after its strings were dropped.
    if (fileId && !f->requested) {
        f->requested = true;
        KV_ASSERTM(cache.fileProc, "TextCache");
        cache.fileProc(fileId);
    }
    // The file held while it arrives may be deleted or replaced meanwhile (a
    // newer version came): let go of it and open the name again.
    if (f->handle && FileIsGone(f->handle)) {
        LogPrintA(2, "Text: string file %u of language %u went while it was awaited; opening it again", fileId,
                  f->language);
        HandleClose(f->handle);
        f->handle = nullptr;
    }
    if (!f->handle) {
        if (f->name.empty()) return;
        f->handle = FileOpen(name, kFileRead, nullptr);
        if (!f->handle) return;
    }
    // Without a size the handle stays open for the next attempt.
    if (!FileGetSize(f->handle)) return;
    u32 size = 0;
    const u8* data = static_cast<const u8*>(FileRead(f->handle, &size));
    // The records are copied into the cached strings, so the file data can be freed right after.
    const bool faulty = !CacheStoreFile(cache, f, data, size);
    FileFreeData(f->handle, data);
    HandleClose(f->handle);
    f->handle = nullptr;
    // Back to 0, so that the first attempt is due at once when the file is next wanted.
    f->accumulated = 0;
    Unpend(cache, f);
    if (faulty) return;
    for (u32 id = f->first; id < f->end; ++id)
        if (CachedString* s = Find(cache, f->language, id)) MakeReady(cache, s);
}

}  // namespace

// Records lie back to back, one per id, and each size leads to the next: after sizes 6 and 20 the
// third record starts at 26.
bool CacheStoreFile(Cache& cache, FileEntry* f, const u8* data, u32 size) {
    u32 offset = 0;
    for (u32 id = f->first; id < f->end; ++id) {
        u32 recordSize = offset + kRecordHeader <= size ? LeGet16(data + offset) : 0;
        // A record shorter than its header or without a character width cannot be
        // unpacked; it ends the walk like any other damage.
        if (offset + kRecordHeader > size || recordSize < kRecordHeader || recordSize > size - offset ||
            data[offset + 4] > 16 || data[offset + 4] == 0) {
            LogPrintA(2, "Invalid text string file data at language %u string %u", f->language, id);
            return false;
        }
        CachedString* s = Find(cache, f->language, id);
        // A record with text is stored even if nobody asked for it; a bare header is stored only
        // for an id that already has an entry.
        if (s || recordSize > kRecordHeader) {
            if (!s) s = Create(cache, f->language, id);
            if (!s->hasBytes) {
                s->bytes.assign(data + offset, data + offset + recordSize);
                s->hasBytes = true;
            }
            Touch(cache, s);
        }
        offset += recordSize;
    }
    return true;
}

// Only queues: the answer comes from CacheStep, even when the bytes are already here.
void CacheRequest(Cache& cache, u32 language, u32 id, Request* request) {
    KV_ASSERTM(language < kLanguageSlots, "TextCache");
    std::vector<FileEntry>& files = cache.files[language];
    KV_ASSERTM(!files.empty(), "TextCache");
    CachedString* s = Find(cache, language, id);
    if (!s) {
        s = Create(cache, language, id);
        // The product is taken in 64 bits so that it cannot overflow.
        if (id >= u64(cache.perFile) * files.size()) {
            // Servers may name any id: one past the language's files is answered
            // as the empty text.
            LogPrintA(2, "Text: string %u is beyond the string files of language %u", id, language);
            // Size 6, base 0, 16 bits and no payload, which Unpack turns into a lone 0.
            s->bytes = {kRecordHeader, 0, 0, 0, 16, 0};
            s->hasBytes = true;
        }
    }
    Touch(cache, s);
    s->waiters.push_back(request);
    if (s->hasBytes) {
        MakeReady(cache, s);
        return;
    }
    FileEntry& f = files[id / cache.perFile];
    if (!f.pending) {
        f.pending = true;
        // The address stays good because TextSetLanguageFiles sizes the vector once and refuses a
        // second call.
        cache.pendingFiles.push_back(&f);
    }
}

void CacheStep(Cache& cache, u32 elapsedMs) {
    cache.totalMs += elapsedMs;
    Evict(cache);
    // A decode callback may start requests, and so run a step, inside this one.
    std::vector<FileEntry*> pending(cache.pendingFiles.begin(), cache.pendingFiles.end());
    // The copy can be walked while Unpend shortens the list; pending is tested again because a
    // file may have been finished since.
    for (FileEntry* f : pending)
        if (f->pending) LoadAttempt(cache, f, elapsedMs);
    // Runs until nothing is queued, so ids found inside an answered string are resolved in the
    // same step if their bytes are in memory. onReady is cleared first to let the string queue
    // again.
    while (!cache.ready.empty()) {
        CachedString* s = cache.ready.front();
        cache.ready.pop_front();
        s->onReady = false;
        Answer(s);
    }
}

void CacheDestroy(Cache& cache) {
    // The map owns the strings; the other lists hold the same pointers and are just cleared.
    for (auto& entry : cache.strings) delete entry.second;
    cache.strings.clear();
    cache.useList.clear();
    cache.ready.clear();
    cache.pendingFiles.clear();
    for (std::vector<FileEntry>& files : cache.files)
        for (FileEntry& f : files) HandleClose(f.handle);
}

}  // namespace IText

using namespace IText;

// Has to come before TextSetLanguageFiles, which cuts the id ranges with perFile. CacheRequest
// divides by it too, so it must keep the same value.
void TextSetFileHandler(TextFileRequestProc proc, u32 stringsPerFile) {
    KV_ASSERTM(stringsPerFile, "TextCache");
    Cache& cache = Ctx().cache;
    cache.fileProc = proc;
    cache.perFile = stringsPerFile;
}

void TextSetLanguageFiles(u32 language, u32 count, const char16_t* const* names) {
    Cache& cache = Ctx().cache;
    KV_ASSERTM(language < kLanguageSlots, "TextCache");
    KV_ASSERTM(cache.files[language].empty(), "TextCache");
    KV_ASSERTM(cache.perFile, "TextCache");
    KV_ASSERTM(count && names, "TextCache");
    std::vector<FileEntry>& files = cache.files[language];
    files.resize(count);
    // With 1024 strings per file, file 2 covers ids 2048 to 3071. The name keeps its ending 0
    // because it is later passed on as a plain pointer.
    for (u32 i = 0; i < count; ++i) {
        FileEntry& f = files[i];
        if (names[i]) f.name.assign(names[i], names[i] + StrLenW(names[i]) + 1);
        f.language = language;
        f.first = i * cache.perFile;
        f.end = (i + 1) * cache.perFile;
    }
}
