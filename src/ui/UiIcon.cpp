/*
 * Icon textures are loaded on demand and kept in four caches, one per kind of icon, each dropping
 * its least recently used entry when full. The texture functions look a key up there and hand out
 * a duplicate handle, so a caller's texture does not depend on the entry staying cached. The
 * drawing functions compose a picture, its decorations and its marks into one entry of an image
 * list. The decoration sheet and the empty-slot picture are shared by the drawing calls and stay
 * loaded until UiIconReleaseAll.
 */
#include "ui/UiIcon.h"

#include "avatars/CpsApi.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "const/ConstItemPvp.h"
#include "const/ConstSkill.h"
#include "frames/FrModel.h"
#include "graphics/texture/GrTexture.h"
#include "frames/FrGraphics.h"
#include "frames/FrMsg.h"
#include "platform/storage/File.h"
#include "ui/UiApi.h"

// Item icons are the composed pictures of the items with their dyes, PvP
// items and unlocks those of their rows; an empty row or one past the table
// loads nothing, so the slot shows the transparent placeholder. Skill icons
// load the skill's art.
namespace IUiIcon {

HHandle LoadItem(u32 item) { return CpsLoadItemUiTexture(item); }

// The key is index x rows + variant; the row's third value is its dye.
HHandle LoadPvpItem(u32 key) {
    // UiIconPvpItemTexture packs the key; index 3 with variant 2 gives 3 x rows + 2, which splits
    // back into 3 and 2 only while the variant is below the row count.
    const u32 index = key / kUiIconPvpItemRows, variant = key % kUiIconPvpItemRows;
    if (index >= kConstItemPvpCount) {
        LogPrintA(2, "UiIcon: no PvP item row %u", index);
        return nullptr;
    }
    const ConstItemPvpRow* row = ConstItemPvpGet(index);
    if (!row->modelFileId) return nullptr;
    return CpsLoadUiTextureDyed(row->modelFileId, row->flags, row->value3, variant);
}

HHandle LoadPvpUnlock(u32 index) {
    if (index >= kConstItemPvpUnlockCount) {
        LogPrintA(2, "UiIcon: no PvP unlock row %u", index);
        return nullptr;
    }
    const ConstItemPvpUnlock* row = ConstItemPvpGetUnlock(index);
    if (!row->modelFileId) return nullptr;
    return CpsLoadUiTextureFlags(row->modelFileId, row->flags);
}

HHandle LoadSkill(u32 skill) {
    const u32 file = UiSkillIconFile(skill);
    if (!file) return nullptr;
    char16_t name[16];
    FileIdToName(file, name);
    return FrGr().GrTextureLoad(name, 80);
}

CUiIconCache& Cache(u32 id) {
    // UiIconCacheId indexes this table, so its rows must stay in the order of that enum. The
    // number is the capacity in entries.
    static CUiIconCache caches[UI_ICON_CACHES] = {
        {54, LoadItem}, {54, LoadPvpItem}, {54, LoadPvpUnlock}, {64, LoadSkill}};
    return caches[id];
}

HHandle Duplicate(HHandle h) { return h ? HandleDuplicate(h) : nullptr; }

constexpr FrSizeF kCell{56, 56};
constexpr FrSizeF kDecoSheet{256, 128};
// The inset centres the skill art in the cell: 4 + 48 + 4 = 56.
constexpr s32 kSkillInset = 4, kSkillSize = 48;
constexpr u32 kDecoBits = 2, kMarkBits = 3;  // the second layer; marks blend over what is there
constexpr u32 kIconFlags = 80;

HHandle s_decorations = nullptr;
HHandle s_empty = nullptr;

HHandle LoadFile(u32 file) {
    char16_t name[16];
    FileIdToName(file, name);
    return FrGr().GrTextureLoad(name, kIconFlags);
}

// Loads the sheet on first use, so drawing needs no earlier call to UiIconSharedImageCreate.
void Decorate(HHandle list, u32 entry, u32 decoration, u32 bits) {
    if (!s_decorations) UiIconSharedImageCreate();
    FrameImageListCopyEntry(list, entry, s_decorations, decoration, bits);
}

// Copies the top-left size x size square of the texture to (at, at) in the entry. The texture
// stays the caller's to close, and a null one leaves the entry as it was.
void DrawAt(HHandle list, u32 entry, HHandle texture, s32 at, s32 size) {
    if (!texture) return;
    const s32 offset[2] = {at, at};
    const s32 source[4] = {0, 0, size, size};
    FrameImageListDrawRegion(list, entry, offset, texture, source, 0, 0);
}

}  // namespace IUiIcon

using namespace IUiIcon;

CUiIconCache::CUiIconCache(u32 capacity, LoadProc loader) : loader_(loader), capacity_(capacity) {
    KV_ASSERTM(capacity != 0, "UiIcon: a cache holds at least one entry");
}

CUiIconCache::~CUiIconCache() { Clear(); }

// The returned handle still belongs to the cache and may be closed by a later Lookup, Remove or
// Clear; whoever keeps it must duplicate it.
HHandle CUiIconCache::Lookup(u32 key) {
    KV_ASSERTM(key != 0, "UiIcon: zero key");
    auto found = entries_.find(key);
    if (found != entries_.end()) {
        // Splicing moves the node to the front without invalidating the iterator stored in
        // entries_.
        use_.splice(use_.begin(), use_, found->second);
        return found->second->texture;
    }
    // A null result is cached like any other, so a failed load is not retried until its entry is
    // dropped.
    const HHandle texture = loader_(key);
    // The new entry joins the use list only after the eviction, so it is never the one dropped.
    if (count_ < capacity_) ++count_;
    else Drop(std::prev(use_.end()));
    // In a full cache of 54, a new key has just pushed out the back entry, so count_ stays 54.
    use_.push_front(Entry{key, texture});
    entries_[key] = use_.begin();
    return texture;
}

// Leaves count_ to the callers: Remove lowers it, Clear zeroes it, and Lookup keeps it because a
// new entry takes the place. The map entry goes first, since its key is read from the list node.
void CUiIconCache::Drop(std::list<Entry>::iterator it) {
    HandleClose(it->texture);
    entries_.erase(it->key);
    use_.erase(it);
}

u32 CUiIconCache::Remove(u32 key) {
    auto found = entries_.find(key);
    if (found == entries_.end()) return 0;
    Drop(found->second);
    --count_;
    return 1;
}

void CUiIconCache::Clear() {
    while (!use_.empty()) Drop(use_.begin());
    count_ = 0;
}

CUiIconCache& UiIconGetCache(UiIconCacheId cache) {
    KV_ASSERTM(cache < UI_ICON_CACHES, "UiIcon: no such cache");
    return Cache(cache);
}

HHandle UiIconTexture(u32 item) {
    KV_ASSERTM(item != 0, "UiIcon: zero item");
    return Duplicate(Cache(UI_ICON_ITEM).Lookup(item));
}

HHandle UiIconPvpItemTexture(u32 index, u32 variant) {
    KV_ASSERTM(index != 0, "UiIcon: zero PvP item");
    return Duplicate(Cache(UI_ICON_PVP_ITEM).Lookup(index * kUiIconPvpItemRows + variant));
}

HHandle UiIconPvpUnlockTexture(u32 index) {
    KV_ASSERTM(index != 0, "UiIcon: zero PvP unlock");
    return Duplicate(Cache(UI_ICON_PVP_UNLOCK).Lookup(index));
}

HHandle UiIconSkillTexture(u32 skill) { return Duplicate(Cache(UI_ICON_SKILL).Lookup(skill)); }

// The entry is removed before the broadcast, so a listener that asks for the icon again gets a
// fresh load. The message goes out even if the item was not cached.
void UiIconInvalidateItem(u32 item) {
    Cache(UI_ICON_ITEM).Remove(item);
    FrameBroadcast(UI_MSG_ICON_INVALIDATED, item, 0);
}

void UiIconRelease(u32 item) { Cache(UI_ICON_ITEM).Remove(item); }

void UiIconCacheClear(CUiIconCache& cache) { cache.Clear(); }

// The pointers are nulled and the caches only emptied, so later calls can load everything again.
void UiIconReleaseAll() {
    if (s_decorations) HandleClose(s_decorations);
    if (s_empty) HandleClose(s_empty);
    s_decorations = s_empty = nullptr;
    for (u32 id = 0; id < UI_ICON_CACHES; ++id) UiIconCacheClear(Cache(id));
}

// Once: the world view and the creation wizard both ask for the images, and
// the wizard's may still stand when the new character enters the world.
void UiIconSharedImageCreate() {
    if (s_decorations) return;
    char16_t name[16];
    FileIdToName(kUiIconDecoFile, name);
    s_decorations = FrameImageListLoad(0, 7, 0, kCell, kDecoSheet, name, UI_ICON_DECOS);
}

// Does not load the sheet; the result is null until something has created it.
HHandle UiIconGetSharedImages() { return s_decorations; }

// The two drawing styles differ in the list's formats; the bordered one keeps
// the decorations' layer in the same format as the icons.
HHandle UiIconImageListCreate(u32 count, u32 flags) {
    const bool bordered = flags & UI_ICON_LIST_BORDERED;
    HHandle list = bordered ? FrameImageListCreate(15, 7, 18, kCell) : FrameImageListCreate(21, 0, 0x100000, kCell);
    FrameImageListPush(list, 0, 7, bordered ? 18 : 0);
    FrameImageListSetMaterial(list, 2, 0);
    // The drawing functions take an entry number and do not allocate, so the entries are made
    // here.
    for (u32 i = 0; i < count; ++i) FrameImageListAllocEntry(list);
    return list;
}

// The empty flag wins over a skill, and skill 0 without it gets the empty-skill decoration. The
// marks follow, then the dimming.
void UiIconDraw(HHandle list, u32 entry, u32 skill, u32 flags) {
    if (flags & UI_ICON_DRAW_EMPTY) {
        if (!s_empty) s_empty = LoadFile(kUiIconEmptyFile);
        DrawAt(list, entry, s_empty, 0, s32(kCell.w));
        Decorate(list, entry, UI_ICON_DECO_BORDER, kDecoBits);
    } else if (skill) {
        // The cache's own handle is enough here, as it is used at once and not kept.
        DrawAt(list, entry, Cache(UI_ICON_SKILL).Lookup(skill), kSkillInset, kSkillSize);
        Decorate(list, entry, UI_ICON_DECO_BORDER, kDecoBits);
        const ConstSkillRow* row = ConstSkillGet(skill);
        if (row && (row->flags & kSkillFlagOnePerBar)) Decorate(list, entry, UI_ICON_DECO_ELITE, kMarkBits);
    } else {
        Decorate(list, entry, UI_ICON_DECO_EMPTY_SKILL, kDecoBits);
    }
    if (flags & UI_ICON_DRAW_MARK_B) Decorate(list, entry, UI_ICON_DECO_MARK_B, kMarkBits);
    if (flags & UI_ICON_DRAW_MARK_A) Decorate(list, entry, UI_ICON_DECO_MARK_A, kMarkBits);
    if (flags & UI_ICON_DRAW_DIMMED) {
        FrUv size{}, halfTexel{};
        // Dimming works on the entry's finished picture and writes it back, so it must come last
        // to cover the border and marks too.
        HHandle texture = FrameImageListGetEntryRect(list, entry, &size, &halfTexel);
        if (!texture) return;
        GrTextureAdjust(texture, 0, 1.0f, 0, 0.25f, 1.0f);
        const s32 origin[2] = {0, 0};
        FrameImageListSetEntry(list, entry, texture, origin, 7, 0);
        HandleClose(texture);
    }
}

// Bypasses the caches: the file is loaded for this one drawing and closed again. The border is
// drawn even when the load gives nothing.
void UiIconDrawFile(HHandle list, u32 entry, const char16_t* name) {
    KV_ASSERTM(name && name[0], "UiIcon: no icon file");
    HHandle texture = FrGr().GrTextureLoad(name, kIconFlags);
    DrawAt(list, entry, texture, 0, s32(kCell.w));
    if (texture) HandleClose(texture);
    Decorate(list, entry, UI_ICON_DECO_BORDER, kDecoBits);
}
