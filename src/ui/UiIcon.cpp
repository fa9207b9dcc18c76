#include "ui/UiIcon.h"

#include "base/rtl/EdAssert.h"
#include "frames/FrGraphics.h"
#include "frames/FrMsg.h"
#include "platform/storage/File.h"
#include "ui/UiApi.h"

// Until item composition and the PvP item and unlock rows exist, their icons
// load nothing: the slot shows the transparent placeholder. Skill icons load
// the skill's art.
namespace IUiIcon {

HHandle LoadNothing(u32) { return nullptr; }

HHandle LoadSkill(u32 skill) {
    const u32 file = UiSkillIconFile(skill);
    if (!file) return nullptr;
    char16_t name[16];
    FileIdToName(file, name);
    return FrGr().GrTextureLoad(name, 80);
}

CUiIconCache& Cache(u32 id) {
    static CUiIconCache caches[UI_ICON_CACHES] = {
        {54, LoadNothing}, {54, LoadNothing}, {54, LoadNothing}, {64, LoadSkill}};
    return caches[id];
}

HHandle Duplicate(HHandle h) { return h ? HandleDuplicate(h) : nullptr; }

}  // namespace IUiIcon

using namespace IUiIcon;

CUiIconCache::CUiIconCache(u32 capacity, LoadProc loader) : loader_(loader), capacity_(capacity) {
    KV_ASSERTM(capacity != 0, "UiIcon: a cache holds at least one entry");
}

CUiIconCache::~CUiIconCache() { Clear(); }

HHandle CUiIconCache::Lookup(u32 key) {
    KV_ASSERTM(key != 0, "UiIcon: zero key");
    auto found = entries_.find(key);
    if (found != entries_.end()) {
        use_.splice(use_.begin(), use_, found->second);
        return found->second->texture;
    }
    const HHandle texture = loader_(key);
    // The new entry joins the use list only after the eviction, so it is never the one dropped.
    if (count_ < capacity_) ++count_;
    else Drop(std::prev(use_.end()));
    use_.push_front(Entry{key, texture});
    entries_[key] = use_.begin();
    return texture;
}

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

void UiIconInvalidateItem(u32 item) {
    Cache(UI_ICON_ITEM).Remove(item);
    FrameBroadcast(UI_MSG_ICON_INVALIDATED, item, 0);
}

void UiIconRelease(u32 item) { Cache(UI_ICON_ITEM).Remove(item); }

void UiIconCacheClear(CUiIconCache& cache) { cache.Clear(); }

void UiIconReleaseAll() {
    for (u32 id = 0; id < UI_ICON_CACHES; ++id) UiIconCacheClear(Cache(id));
}
