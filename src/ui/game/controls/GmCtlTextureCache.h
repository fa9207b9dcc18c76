#pragma once
// The icon texture cache: the textures of small icon art named by archive
// file id, loaded once and shared by every skill image. Entries are freed
// only by an explicit trim (least recently used first, never one still held)
// or with the cache. One cache per process, alive while it has users; game
// thread only.

#include "base/rtl/Handle.h"
#include "base/rtl/Types.h"
#include "client/MsCliMan.h"

#include <list>
#include <unordered_map>

// Converts every texture loaded from then on to this format and size.
struct GmCtlTextureFormat {
    u32 format;
    u32 width;
    u32 height;
};

struct GmCtlTextureCacheEntry {
    u32 key = 0;
    HHandle texture = nullptr;  // owned
    u32 refs = 0;
};

struct GmCtlTextureCache {
    // Least recently used first.
    std::list<GmCtlTextureCacheEntry> order;
    std::unordered_map<u32, std::list<GmCtlTextureCacheEntry>::iterator> entries;
    u32 count = 0;
    GmCtlTextureFormat* convert = nullptr;  // owned
};

GmCtlTextureCache* GmCtlTextureCacheCreate();
void GmCtlTextureCacheDestroy(GmCtlTextureCache* cache);
void GmCtlTextureCacheSetFormat(GmCtlTextureCache* cache, const GmCtlTextureFormat* format);
// With an out pointer the caller gets a duplicate handle it closes, and the
// entry becomes the most recently used; without one an existing entry keeps
// its place.
void GmCtlTextureCacheAcquire(GmCtlTextureCache* cache, u32 fileId, HHandle* outTexture);
void GmCtlTextureCacheGet(GmCtlTextureCache* cache, u32 fileId, HHandle* outTexture);
void GmCtlTextureCacheRelease(GmCtlTextureCache* cache, u32 fileId);
u32 GmCtlTextureCachePreload(GmCtlTextureCache* cache, u32 fileId);
void GmCtlTextureCacheTrim(GmCtlTextureCache* cache, u32 limit);
// The entry's holders (0 when not cached), and whether it is cached.
u32 GmCtlTextureCacheRefs(const GmCtlTextureCache* cache, u32 fileId);
bool GmCtlTextureCacheHas(const GmCtlTextureCache* cache, u32 fileId);

// The process's cache and its users: the game frame holds one use while it
// exists, the skill image class another while any skill image exists.
GmCtlTextureCache* GmCtlSkImageCacheAddRef();
void GmCtlSkImageCacheRelease();
GmCtlTextureCache* GmCtlSkImageCacheGet();  // null while it has no user
u32 GmCtlSkImageCacheUseCount();

// The manifest's list of icons to load ahead.
void GmCtlSkImagePreloadIcons(const MsCliSkillFiles* list);
void GmCtlSkImageTrimIcons();
