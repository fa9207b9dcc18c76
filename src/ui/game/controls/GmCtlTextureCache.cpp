/*
 * Keeps loaded textures in a list ordered by use, with a map from file id to list position for
 * lookup. Acquire and Release count the holders of an entry, while the handles given out are
 * duplicates that the caller closes separately. Dropping the last hold frees nothing; only Trim
 * and Destroy close the cached textures. The second half manages one shared instance, created by
 * its first user and destroyed by its last, and the preload and trim calls for icons need that
 * instance to exist.
 */
#include "ui/game/controls/GmCtlTextureCache.h"

#include "base/rtl/EdAssert.h"
#include "graphics/texture/GrTexture.h"
#include "platform/storage/File.h"

namespace IGmCtlTextureCache {

GmCtlTextureCache* s_cache = nullptr;
u32 s_users = 0;

HHandle Load(const GmCtlTextureCache* cache, u32 fileId) {
    char16_t name[8] = {};
    FileIdToName(fileId, name);
    HHandle texture = GrTextureLoad(name, 48);
    // With a target format set, the loaded texture is copied into a blank one of that format and
    // size and the source is closed, so one handle leaves here either way. A failed load skips
    // this and returns null.
    if (cache->convert && texture) {
        const u32 size[2] = {cache->convert->width, cache->convert->height};
        HHandle converted = GrTextureCreateBlank(cache->convert->format, size, 0, 48);
        const s32 origin[2] = {0, 0};
        GrTextureBltAll(converted, origin, texture, 0);
        HandleClose(texture);
        texture = converted;
    }
    return texture;
}

// The id must not be cached yet: emplace keeps an existing map entry, and the list would then hold
// a second node the map cannot reach. A null texture is cached too, so a failed load is not
// repeated on every request.
std::list<GmCtlTextureCacheEntry>::iterator Insert(GmCtlTextureCache* cache, u32 fileId) {
    GmCtlTextureCacheEntry e;
    e.key = fileId;
    e.texture = Load(cache, fileId);
    cache->order.push_back(e);
    auto it = std::prev(cache->order.end());
    cache->entries.emplace(fileId, it);
    ++cache->count;
    return it;
}

std::list<GmCtlTextureCacheEntry>::iterator Find(GmCtlTextureCache* cache, u32 fileId) {
    const auto found = cache->entries.find(fileId);
    // A miss is reported as the end of the list, not of the map; callers compare with order.end().
    return found == cache->entries.end() ? cache->order.end() : found->second;
}

void Touch(GmCtlTextureCache* cache, std::list<GmCtlTextureCacheEntry>::iterator it) {
    // Splicing moves the node without copying it, so the iterator stored in the map stays valid.
    cache->order.splice(cache->order.end(), cache->order, it);
}

}  // namespace IGmCtlTextureCache

using namespace IGmCtlTextureCache;

GmCtlTextureCache* GmCtlTextureCacheCreate() { return new GmCtlTextureCache; }

void GmCtlTextureCacheDestroy(GmCtlTextureCache* cache) {
    KV_ASSERTM(cache, "GmCtlTextureCache");
    while (!cache->order.empty()) {
        GmCtlTextureCacheEntry& e = cache->order.front();
        // Every Acquire must have been matched by a Release before the cache goes.
        KV_ASSERTM(e.refs == 0, "GmCtlTextureCache: a destroyed entry is still held");
        HandleClose(e.texture);
        // Uses the key through a reference into the front node, so it has to come before
        // pop_front.
        cache->entries.erase(e.key);
        cache->order.pop_front();
        --cache->count;
    }
    KV_ASSERTM(cache->count == 0, "GmCtlTextureCache");
    delete cache->convert;
    delete cache;
}

// Keeps a copy of the format. Textures already cached stay as they are, since conversion happens
// only at load.
void GmCtlTextureCacheSetFormat(GmCtlTextureCache* cache, const GmCtlTextureFormat* format) {
    if (!format) {
        delete cache->convert;
        cache->convert = nullptr;
        return;
    }
    if (!cache->convert) cache->convert = new GmCtlTextureFormat;
    *cache->convert = *format;
}

void GmCtlTextureCacheAcquire(GmCtlTextureCache* cache, u32 fileId, HHandle* outTexture) {
    auto it = Find(cache, fileId);
    if (it == cache->order.end()) it = Insert(cache, fileId);
    // The hold is counted even without an out pointer, so that call needs its Release as well.
    ++it->refs;
    if (outTexture) {
        *outTexture = it->texture ? HandleDuplicate(it->texture) : nullptr;
        Touch(cache, it);
    }
}

// Adds no hold; the caller must already have acquired the entry. The handle it receives may be
// null if the load failed.
void GmCtlTextureCacheGet(GmCtlTextureCache* cache, u32 fileId, HHandle* outTexture) {
    const auto it = Find(cache, fileId);
    KV_ASSERTM(it != cache->order.end(), "GmCtlTextureCache: the entry is not cached");
    KV_ASSERTM(it->refs > 0, "GmCtlTextureCache: the entry is not acquired");
    KV_ASSERTM(outTexture, "GmCtlTextureCache");
    *outTexture = it->texture ? HandleDuplicate(it->texture) : nullptr;
    Touch(cache, it);
}

void GmCtlTextureCacheRelease(GmCtlTextureCache* cache, u32 fileId) {
    const auto it = Find(cache, fileId);
    KV_ASSERTM(it != cache->order.end(), "GmCtlTextureCache: the entry is not cached");
    KV_ASSERTM(it->refs > 0, "GmCtlTextureCache: released below zero");
    --it->refs;
}

u32 GmCtlTextureCachePreload(GmCtlTextureCache* cache, u32 fileId) {
    // The new entry has no holder, so a later trim may free it before anyone acquires it.
    if (Find(cache, fileId) == cache->order.end()) Insert(cache, fileId);
    return 1;
}

void GmCtlTextureCacheTrim(GmCtlTextureCache* cache, u32 limit) {
    if (cache->count <= limit) return;
    // Counts the excess once and walks from the least recently used end: 130 entries with a limit
    // of 100 free up to 30. Held entries are passed over, so the cache can stay above the limit.
    u32 toFree = cache->count - limit;
    for (auto it = cache->order.begin(); it != cache->order.end() && toFree;) {
        if (it->refs) {
            ++it;
            continue;
        }
        HandleClose(it->texture);
        cache->entries.erase(it->key);
        it = cache->order.erase(it);
        --cache->count;
        --toFree;
    }
}

u32 GmCtlTextureCacheRefs(const GmCtlTextureCache* cache, u32 fileId) {
    const auto found = cache->entries.find(fileId);
    return found == cache->entries.end() ? 0 : found->second->refs;
}

bool GmCtlTextureCacheHas(const GmCtlTextureCache* cache, u32 fileId) { return cache->entries.count(fileId) != 0; }

GmCtlTextureCache* GmCtlSkImageCacheAddRef() {
    if (s_users == 0) {
        KV_ASSERTM(!s_cache, "GmCtlSkImage: a cache without users");
        s_cache = GmCtlTextureCacheCreate();
    }
    ++s_users;
    return s_cache;
}

void GmCtlSkImageCacheRelease() {
    KV_ASSERTM(s_users > 0, "GmCtlSkImage: the icon cache has no user");
    // Earlier users only lower the count. The last one destroys the cache, which asserts that no
    // entry is still held.
    if (--s_users) return;
    KV_ASSERTM(s_cache, "GmCtlSkImage");
    GmCtlTextureCacheDestroy(s_cache);
    s_cache = nullptr;
}

GmCtlTextureCache* GmCtlSkImageCacheGet() { return s_cache; }
u32 GmCtlSkImageCacheUseCount() { return s_users; }

void GmCtlSkImagePreloadIcons(const MsCliSkillFiles* list) {
    KV_ASSERTM(s_cache, "GmCtlSkImage: no icon cache");
    if (!list || list->count == 0) return;
    KV_ASSERTM(list->ids, "GmCtlSkImage: an icon list without ids");
    for (u32 i = 0; i < list->count; ++i) GmCtlTextureCachePreload(s_cache, list->ids[i]);
}

void GmCtlSkImageTrimIcons() {
    KV_ASSERTM(s_cache, "GmCtlSkImage: no icon cache");
    // Leaves at most 100 entries, plus whatever held ones cannot be freed.
    GmCtlTextureCacheTrim(s_cache, 100);
}
