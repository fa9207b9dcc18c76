/*
 * Keeps a list of records that go from pending, with an open file stream, to finished, with a live
 * model. ModelPreload adds a record or moves an existing one to the young end, and both it and
 * ModelPreloadUpdate try to finish records through Complete. The list and the id map must change
 * together, since the map stores iterators into the list.
 */
#include "models/MdlPreload.h"

#include "models/MdlBuild.h"
#include "models/MdlFormat.h"
#include "models/MdlLoad.h"
#include "platform/storage/File.h"

#include <list>
#include <unordered_map>

namespace IMdlPreload {

constexpr u32 kKeep = 32;

u32 (*s_size)(HHandle file) = FileGetSize;

struct Record {
    u32 id = 0;
    HFile file = nullptr;  // the runtime stream while pending
    HModel model = nullptr;
};

// The age list owns the records, oldest first; the map finds them by id.
std::list<Record>& Ages() {
    static std::list<Record> ages;
    return ages;
}

std::unordered_map<u32, std::list<Record>::iterator>& ById() {
    static std::unordered_map<u32, std::list<Record>::iterator> byId;
    return byId;
}

void Complete(Record& r) {
    // A size of 0 means the data is not there yet; the record stays pending and the next call
    // tries again.
    if (r.model || !r.file || s_size(r.file) == 0) return;
    char16_t name[8] = {};
    FileIdToName(r.id, name);
    const float origin[3] = {0, 0, 0};
    r.model = ModelCreateSimple(name, origin);
    HandleClose(r.file);
    r.file = nullptr;
}

void Free(Record& r) {
    HandleClose(r.model);
    HandleClose(r.file);
    r.model = r.file = nullptr;
}

}  // namespace IMdlPreload

using namespace IMdlPreload;

u32 ModelPreload(const char16_t* name) {
    const u32 id = FileNameToId(name);
    if (!id) return 1;
    auto found = ById().find(id);
    if (found != ById().end()) {
        Record& r = *found->second;
        Complete(r);
        // Splicing moves the node without invalidating the iterator held in the map.
        Ages().splice(Ages().end(), Ages(), found->second);
        return r.model ? 1 : 0;
    }
    if (ModelFileIsCached(kMdlKindGeometry, name) || !ArchiveStreamExists(nullptr, id, MDL_STREAM_BLOATED_MODEL))
        return 1;
    Record r;
    r.id = id;
    r.file = ArchiveFileOpen(nullptr, id, MDL_STREAM_BLOATED_MODEL, kFileRead, nullptr);
    if (!r.file) return 1;
    Ages().push_back(r);
    auto at = std::prev(Ages().end());
    ById()[id] = at;
    Complete(*at);
    return at->model ? 1 : 0;
}

void ModelPreloadUpdate() {
    for (Record& r : Ages()) Complete(r);
    // Pending records are passed over, so the list may stay above 32: with 40 records of which 35
    // are pending, only 5 can go.
    for (auto at = Ages().begin(); Ages().size() > kKeep && at != Ages().end();) {
        if (!at->model) {
            ++at;
            continue;
        }
        // The map entry goes first, because the id is read from the record that is erased below.
        ById().erase(at->id);
        Free(*at);
        at = Ages().erase(at);
    }
}

void ModelPreloadFlush() {
    for (Record& r : Ages()) Free(r);
    Ages().clear();
    ById().clear();
}

u32 ModelPreloadGetCount() {
    return u32(Ages().size());
}

u32 ModelPreloadIsHeld(u32 id, u32* pending) {
    auto found = ById().find(id);
    if (found == ById().end()) return 0;
    if (pending) *pending = found->second->model ? 0 : 1;
    return 1;
}

void MdlPreloadSetSizeCall(u32 (*size)(HHandle file)) {
    s_size = size ? size : FileGetSize;
}
