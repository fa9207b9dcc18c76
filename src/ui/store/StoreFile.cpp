/*
 * Tracks each requested product file in a hash set, from queued download through open handle to
 * ready. StoreFileRequest does all the progress and nothing polls by itself, so a file turns ready
 * when someone asks again. Records stay until StoreFileReleaseAll, even after their file was
 * closed.
 */
#include "ui/store/StoreFile.h"

#include "base/rtl/Hash.h"
#include "base/rtl/Handle.h"
#include "base/rtl/Heap.h"
#include "base/rtl/Str.h"
#include "const/ConstStore.h"
#include "frames/FrMsg.h"
#include "net/dn/DnApi.h"
#include "platform/storage/File.h"
#include "ui/store/StoreShopCart.h"
#include "ui/store/StoreStates.h"

namespace IStoreFile {

struct StoreFileRecord {
    u32 fileId = 0;
    HFile file = nullptr;
    // Stays 1 after the handle is closed, so file may be null in a ready record.
    u32 ready = 0;
    THashNode node;
};

constexpr u32 kInitialBuckets = 8;

void (*s_downloadHook)(u32) = nullptr;

struct FileSet {
    THash<StoreFileRecord> set{HashNodeOffset(&StoreFileRecord::node), kInitialBuckets};
    ~FileSet() { Release(); }
    void Release() {
        while (StoreFileRecord* r = First()) Destroy(r);
    }
    StoreFileRecord* First() {
        return HashFirst(set);
    }
    // Closes the file and unlinks the record from both lists.
    void Destroy(StoreFileRecord* r) {
        if (r->file) HandleClose(r->file);
        HashRemove(set, r);
        // The record was built by placement new in MemAlloc memory, so it is destroyed by hand and
        // then freed.
        r->~StoreFileRecord();
        MemFree(r);
    }
};

FileSet& Files() {
    static FileSet s;
    return s;
}

u32 Key(u32 id) {
    u8 bytes[4] = {u8(id), u8(id >> 8), u8(id >> 16), u8(id >> 24)};
    return HashKeyFromBytes(bytes, 4);
}

StoreFileRecord* Find(u32 id) {
    // Different ids can share a key, so the id itself is compared as well.
    return HashFind(Files().set, Key(id), [id](const StoreFileRecord* r) { return r->fileId == id; });
}

}  // namespace IStoreFile

using namespace IStoreFile;

u32 StoreFileRequest(u32 fileId, u32 closeAfter) {
    if (!fileId) return 0;
    StoreFileRecord* r = Find(fileId);
    if (!r) {
        if (s_downloadHook) s_downloadHook(fileId);
        DnRequestFiles(1, &fileId, 16);
        r = new (MemAlloc(sizeof(StoreFileRecord), 0, "StoreFile.cpp", __LINE__)) StoreFileRecord;
        r->fileId = fileId;
        HashInsert(Files().set, r, Key(fileId));
    }
    // A ready file is neither reopened nor announced again.
    if (r->ready) return 1;
    if (!r->file) {
        r->file = FileOpenId(fileId, kFileRead, nullptr);
        if (!r->file) return 0;
    }
    // A read still under way is asked again on the next request.
    if (!FileIsReady(r->file)) return 0;
    // An empty file has no content yet; closing it makes the next request open it afresh.
    if (FileGetSize(r->file) == 0) {
        HandleClose(r->file);
        r->file = nullptr;
        return 0;
    }
    // Set before the broadcast, so a listener that asks for the same file gets 1 and causes no
    // second broadcast.
    r->ready = 1;
    FrameBroadcast(STORE_MSG_FILE_READY, fileId, 0);
    // The broadcast may have released the set.
    if (closeAfter && (r = Find(fileId)) != nullptr && r->file) {
        HandleClose(r->file);
        r->file = nullptr;
    }
    return 1;
}

u32 StoreFileIsReady(u32 fileId) {
    return StoreFileRequest(fileId, 1);
}

void StoreFilePreloadKind(u32 kind) {
    const ConstStoreKindRange range = ConstStoreKindRows(kind);
    if (!range.first) return;
    const u32 language = StoreLanguage();
    // range.last is the last row itself, not one past it. Rows with value 0 suit every language.
    for (const ConstStoreRow* const* row = range.first; row <= range.last; ++row) {
        if ((*row)->value != language && (*row)->value != 0) continue;
        for (u32 id : (*row)->pictures)
            if (id) StoreFileRequest(id, 0);
    }
}

void StoreFileReleaseAll() {
    Files().Release();
}

void StoreFileSetDownloadHooksForTest(void (*hook)(u32 fileId)) {
    s_downloadHook = hook;
}

u32 StoreFileCount() {
    u32 n = 0;
    for (StoreFileRecord* r = Files().First(); r; r = HashNext(Files().set, r))
        ++n;
    return n;
}

bool StoreFileIsOpen(u32 fileId) {
    const StoreFileRecord* r = Find(fileId);
    return r && r->file;
}
