/*
 * Keeps the zone definitions, addressed by id and counted by reference, and the table of
 * ground-cover textures, addressed by name. Creating a definition filters out unusable entries and
 * packs the models of the remaining ones into parallel arrays. Releasing the last reference frees
 * nothing by itself: a separate sweep deletes definitions without references and makes their ids
 * available again. Destroying the table runs that sweep, so users must have released their
 * references by then.
 */
#include "terrain/ZnDef.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr u32 kLevelRange[ZN_LEVELS] = {1920, 4416, 7296, 12288, 15360};
constexpr u32 kFadeBand[3] = {500, 1000, 2000};

// Folds ASCII letters only; others stay distinct by case.
std::u16string Fold(const std::u16string& s) {
    std::u16string f = s;
    for (char16_t& c : f)
        if (c >= u'a' && c <= u'z') c = char16_t(c - u'a' + u'A');
    return f;
}

std::string Narrow(const std::u16string& s) {
    std::string out;
    for (char16_t c : s) out += c < 128 ? char(c) : '?';
    return out;
}

bool Usable(float v) {
    return std::isfinite(v) && v >= 0;
}

}  // namespace

// The limits double from 9.6: 19.2, 38.4 and so on. A radius of 10 gives level 1, and anything
// beyond the limits falls into the last level.
u32 ZnEntryLevel(float radiusSelf) {
    for (u32 i = 0; i < ZN_LEVELS; ++i)
        if (radiusSelf < float(96u << i) * 0.1f) return i;
    return ZN_LEVELS - 1;
}

u32 ZnEntryFadeStart(u32 level, u32 fadeband) {
    KV_ASSERT(level < ZN_LEVELS);
    // A fadeband above 2 is treated as 1. At level 1 a fadeband of 7 thus gives 4416 - 1000 =
    // 3416.
    const u32 range = kLevelRange[level], band = kFadeBand[fadeband > 2 ? 1 : fadeband];
    return std::max(range - band, range / 2);
}

ZnDefResult ZnDefCreate(ZnZoneDefTable* t, u32 id, const std::u16string& name,
                        const std::vector<ZnEntrySource>& entries, const std::vector<float>& thresholds,
                        const std::vector<u32>& flags, const std::vector<std::u16string>& names, ZnZoneDef** out) {
    KV_ASSERT(t && out);
    u64 total = 0;
    for (const ZnEntrySource& e : entries) total += e.modelCount;
    KV_ASSERT(total == thresholds.size() && total == flags.size() && total == names.size());
    if (id > ZN_MAX_DEF_ID) return ZnDefResult::BadId;
    // Id 0 asks for one to be chosen: the most recently freed id, or else the next past the end.
    if (id == 0) {
        if (!t->freeIds.empty()) {
            id = t->freeIds.back();
            t->freeIds.pop_back();
        } else {
            id = u32(t->defs.size());
            if (id > ZN_MAX_DEF_ID) return ZnDefResult::BadId;
        }
    }
    if (id < t->defs.size() && t->defs[id]) return ZnDefResult::Occupied;
    // Slots skipped by a high explicit id are not put on the free list. With one slot, taking id 5
    // leaves 1 to 4 empty, and the next chosen id is 6.
    if (id >= t->defs.size()) t->defs.resize(size_t(id) + 1, nullptr);
    // An id taken explicitly is no longer free.
    t->freeIds.erase(std::remove(t->freeIds.begin(), t->freeIds.end(), id), t->freeIds.end());

    // Creation takes no reference; the user adds one with ZnDefAddRef.
    ZnZoneDef* d = new ZnZoneDef;
    d->name = name;
    d->id = id;
    u32 model = 0;
    for (const ZnEntrySource& e : entries) {
        const u32 first = model;
        // Advanced before the entry is judged, so a rejected entry's models are stepped over in
        // the input arrays.
        model += e.modelCount;
        const bool usable = Usable(e.radiusSelf) && Usable(e.radiusLower) && Usable(e.density) &&
                            e.scale >= 0.0f && e.scale <= 0.5f && e.noise <= 4 &&
                            e.modelCount <= ZN_MAX_ENTRY_MODELS;
        if (!usable) {
            LogPrintA(2, "Zones: an entry of zone id #%u that placement cannot use is left out", id);
            continue;
        }
        ZnZoneDefEntry entry;
        entry.level = ZnEntryLevel(e.radiusSelf);
        entry.fadeband = e.fadeband;
        entry.fadeStart = float(ZnEntryFadeStart(entry.level, e.fadeband));
        entry.radiusSelf = e.radiusSelf;
        entry.radiusLower = e.radiusLower;
        entry.density = e.density;
        entry.scale = e.scale;
        entry.noise = e.noise;
        entry.modelCount = e.modelCount;
        // Indexes the kept arrays, not the input. For entries of 2, 3 and 1 models with the middle
        // one rejected, the third reads input 5 but gets firstModel 2.
        entry.firstModel = u32(d->thresholds.size());
        for (u32 m = first; m < model; ++m) {
            d->thresholds.push_back(thresholds[m]);
            d->flags.push_back(flags[m]);
            d->modelNames.push_back(names[m]);
            // One slot per model keeps this array parallel to the other three.
            d->fadeDistances.push_back(0.0f);
        }
        d->entries.push_back(entry);
    }
    // Only logged: a definition without models is still created and takes its id.
    if (d->thresholds.empty()) {
        if (name.empty()) LogPrintA(1, "Zones: Zone id #%u has zero models", id);
        else LogPrintA(1, "Zones: Zone definition %s has zero models", Narrow(name).c_str());
    }
    t->defs[id] = d;
    *out = d;
    return ZnDefResult::Created;
}

// Null covers both an id past the table and an empty slot.
ZnZoneDef* ZnDefFind(const ZnZoneDefTable* t, u32 id) {
    return id < t->defs.size() ? t->defs[id] : nullptr;
}

void ZnDefAddRef(ZnZoneDef* def) {
    KV_ASSERT(def);
    ++def->refs;
}

void ZnDefRelease(ZnZoneDef* def) {
    KV_ASSERTM(def && def->refs > 0, "ZnDefRelease: no reference");
    // The definition stays in the table at zero references and can be referenced again until the
    // sweep runs.
    --def->refs;
}

void ZnDefDeleteUnreferenced(ZnZoneDefTable* t) {
    // Slot 0 stands for no definition and is passed over.
    for (u32 id = 1; id < t->defs.size(); ++id) {
        ZnZoneDef* d = t->defs[id];
        if (!d || d->refs) continue;
        delete d;
        t->defs[id] = nullptr;
        t->freeIds.push_back(id);
        ++t->deletions;
    }
}

void ZnDefTableDestroy(ZnZoneDefTable* t) {
    ZnDefDeleteUnreferenced(t);
    for (ZnZoneDef* d : t->defs) KV_ASSERTM(!d, "ZnDefTableDestroy: a definition is still used");
    // One null slot remains, so the next chosen id is 1 rather than 0.
    t->defs.assign(1, nullptr);
    t->freeIds.clear();
}

// Width and height double in turn: code 0 is 8 x 8, 1 is 16 x 8, 2 is 16 x 16, and 15 is 2048 x
// 1024.
void ZnTextureSize(u32 code, u32* width, u32* height) {
    KV_ASSERT(code <= 16);
    *width = 8u << ((code + 1) / 2);
    *height = 8u << (code / 2);
}

void ZnTexturesClear(ZnModelTable* table) {
    table->textures.clear();
    table->byName.clear();
}

void ZnTextureAdd(ZnModelTable* table, const std::u16string& name, u32 code) {
    const std::u16string key = Fold(name);
    // The first texture of a name wins; a later one differing only in ASCII case is ignored, even
    // with another size code.
    if (table->byName.count(key)) return;
    // The number stored in the entry starts at 1, while byName holds the position from 0.
    ZnTextureEntry e{name, u32(table->textures.size() + 1), 0, 0};
    ZnTextureSize(code, &e.width, &e.height);
    table->byName[key] = u32(table->textures.size());
    table->textures.push_back(e);
}

const ZnTextureEntry* ZnTextureFind(const ZnModelTable* table, const std::u16string& name) {
    auto it = table->byName.find(Fold(name));
    // The pointer refers into the table, so it must not be kept across ZnTextureAdd or
    // ZnTexturesClear.
    return it == table->byName.end() ? nullptr : &table->textures[it->second];
}
