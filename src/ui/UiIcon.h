#pragma once
// Icon textures of items, PvP items, PvP unlocks and skills, kept in four
// bounded caches: a miss loads the texture and, when the cache is full,
// drops the entry used longest ago. Game thread only.

#include "base/rtl/Handle.h"
#include "base/rtl/Types.h"
#include "ui/UiMsg.h"

#include <list>
#include <unordered_map>

// One cache. The loader makes the texture of a key (null when there is none);
// the cache owns the handle it returns.
class CUiIconCache {
public:
    using LoadProc = HHandle (*)(u32 key);
    CUiIconCache(u32 capacity, LoadProc loader);
    ~CUiIconCache();
    CUiIconCache(const CUiIconCache&) = delete;
    CUiIconCache& operator=(const CUiIconCache&) = delete;

    // The cached texture (owned by the cache); key nonzero.
    HHandle Lookup(u32 key);
    // 1 when the key was cached and is now dropped.
    u32 Remove(u32 key);
    void Clear();
    u32 Count() const { return count_; }
    u32 Capacity() const { return capacity_; }
    void SetLoader(LoadProc loader) { loader_ = loader; }
    LoadProc Loader() const { return loader_; }

private:
    struct Entry {
        u32 key;
        HHandle texture;
    };
    void Drop(std::list<Entry>::iterator it);

    LoadProc loader_;
    u32 capacity_;
    u32 count_ = 0;
    std::list<Entry> use_;  // most recently used first
    std::unordered_map<u32, std::list<Entry>::iterator> entries_;
};

enum UiIconCacheId : u32 { UI_ICON_ITEM, UI_ICON_PVP_ITEM, UI_ICON_PVP_UNLOCK, UI_ICON_SKILL, UI_ICON_CACHES };
constexpr u32 kUiIconPvpItemRows = 340;
constexpr u32 kUiIconPvpUnlockRows = 390;

CUiIconCache& UiIconGetCache(UiIconCacheId cache);

// Duplicate handles the caller releases.
HHandle UiIconTexture(u32 item);
HHandle UiIconPvpItemTexture(u32 index, u32 variant);
HHandle UiIconPvpUnlockTexture(u32 index);
HHandle UiIconSkillTexture(u32 skill);
// Drops the item's entry if cached and in any case tells the item slots to draw again.
void UiIconInvalidateItem(u32 item);
void UiIconRelease(u32 item);
void UiIconCacheClear(CUiIconCache& cache);
// Empties all four caches; the in-game view and character creation call it
// when their frames go, and the UI's shutdown.
void UiIconReleaseAll();

// Drawing icons into frame image lists of 56 x 56 entries.
enum : u32 {
    UI_ICON_DRAW_DIMMED = 0x1,  // the entry is drawn again, paler
    UI_ICON_DRAW_EMPTY = 0x4,   // the empty slot instead of a skill
    UI_ICON_DRAW_MARK_A = 0x8,
    UI_ICON_DRAW_MARK_B = 0x10,
};
constexpr u32 UI_ICON_LIST_BORDERED = 0x1;
// The shared decorations: slot border, empty skill slot, elite mark and two marks.
enum : u32 {
    UI_ICON_DECO_BORDER,
    UI_ICON_DECO_EMPTY_SKILL,
    UI_ICON_DECO_ELITE,
    UI_ICON_DECO_MARK_A,
    UI_ICON_DECO_MARK_B,
    UI_ICON_DECOS,
};
constexpr u32 kUiIconDecoFile = 14291, kUiIconEmptyFile = 14292;

// Made once; UiIconReleaseAll lets them go.
void UiIconSharedImageCreate();  // once: a second call keeps the first images
HHandle UiIconGetSharedImages();  // null until made
// Count entries of 56 x 56, allocated in order from 0.
HHandle UiIconImageListCreate(u32 count, u32 flags);
void UiIconDraw(HHandle list, u32 entry, u32 skill, u32 flags);
void UiIconDrawFile(HHandle list, u32 entry, const char16_t* name);
