/*
 * Draws a guild's tabard and shares the composed material between frames showing the same thing. A
 * frame turns its design and style bits into a nine-word key, acquires a registry id for it and
 * holds that id in `shown` until another design or the detach releases it. The first paint
 * composes the material and stores it under the id, and later paints by any frame with that id
 * reuse it. The registry is one unlocked static object, so acquire and release calls must balance.
 */
#include "ui/UiTabard.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

#include "avatars/CpsApi.h"
#include "base/rtl/ByteLe.h"
#include "base/rtl/EdAssert.h"
#include "client/GuCliApi.h"
#include "frames/FrGraphics.h"
#include "graphics/texture/GrTexture.h"
#include "platform/storage/File.h"
#include "frames/FrApi.h"
#include "frames/FrContent.h"
#include "frames/FrModel.h"
#include "graphics/core/GrModel.h"
#include "graphics/core/GrTrans.h"
#include "frames/FrMouse.h"
#include "frames/FrMsg.h"
#include "ui/UiCtlInstance.h"

namespace IUiTabard {

struct Entry {
    UiTabardKey key;
    u32 uses = 0;
    HHandle material = nullptr;
    u32 id = 0;
};

// Orders keys by all nine words, so the caller's value and the flags separate entries as much as
// the design does: one design shown flat and with the overlay makes two entries.
struct KeyLess {
    bool operator()(const UiTabardKey& a, const UiTabardKey& b) const {
        return std::lexicographical_compare(a.words, a.words + kUiTabardKeyWords, b.words, b.words + kUiTabardKeyWords);
    }
};

// An entry lives in `byKey` and at `ids[entry->id]` at the same time. A released id leaves a null
// slot in `ids` and waits in `freeIds`, so other ids never shift.
struct Registry {
    std::map<UiTabardKey, Entry*, KeyLess> byKey;
    std::vector<Entry*> ids{nullptr};  // id 0 is never used
    std::vector<u32> freeIds;
};

Registry& R() {
    static Registry r;
    return r;
}

// Resolves an id for the functions that take one. Id 0 and released ids both hit a null slot and
// fail the assertion.
Entry* Live(u32 id) {
    Registry& r = R();
    KV_ASSERTM(id < r.ids.size() && r.ids[id], "UiTabard: no such picture");
    return r.ids[id];
}

// The paint test uses the bit of the layer the model is added to: 1 << 5 = 0x20.
constexpr u32 kPaintLayers = 0x20, kLayer = 5, kTextureStack = 3;

// The guild client keeps the design as seven words.
u32 GuildDesign(u8* out) {
    // A null result means there is no design to show. Otherwise each word becomes four
    // little-endian bytes, so word 1 fills bytes 4 to 7 of `out`.
    const u32* words = GuCliGetGuildTabard(0);
    if (!words) return 0;
    for (u32 i = 0; i < kGuCliTabardWords; ++i) LePut32(out + 4 * i, words[i]);
    return 1;
}
UiTabardOwnDesignProc s_ownDesign = GuildDesign;

constexpr u32 kOverlayFlags = 16, kMaterialFlags = 992, kLayerOp = 7, kLayerFlags = 0x192;

class Frame : public UiCtlInstance {
public:
    u32 shown = 0;

    void OnAttach(uintptr_t wparam) override {
        // The own-guild style wins over a creation parameter. The parameter arrives as the address
        // of a pointer to the design, unlike the control message, whose wparam is the design's
        // address itself.
        if (FrameTestStyle(frameId, UI_TABARD_OWN_GUILD)) {
            FrameRegisterNotify(frameId, UI_MSG_GUILD_SERVER_NOTICE);
            ShowOwn();
        } else if (const auto* d = wparam ? *reinterpret_cast<const UiTabardDesign* const*>(wparam) : nullptr) {
            Show(*d);
        }
        FrameSetMouseFlags(frameId, 0, ~0u);
    }
    void OnDetach() override {
        if (shown) UiTabardRelease(shown);
        shown = 0;
    }
    void OnMeasure(uintptr_t wparam) override {
        const auto* m = reinterpret_cast<const FrMeasureMsg*>(wparam);
        *m->out = UiTabardMeasure(m->availableWidth, m->availableHeight);
    }
    // The picture is composed on its first draw and kept in the registry.
    void OnPaint(uintptr_t wparam) override {
        const auto* p = reinterpret_cast<const FrPaintInfo*>(wparam);
        if (!shown || !p || !(p->layers & kPaintLayers)) return;
        HHandle material = UiTabardGetMaterial(shown);
        if (!material) {
            // A failed composition stores nothing, so the next paint tries again.
            material = UiTabardComposeMaterial(UiTabardGetKey(shown));
            if (!material) return;
            UiTabardSetMaterial(shown, material);
        }
        const FrRectF r = UiTabardPictureRect(p->clientWidth, p->clientHeight);
        HHandle model = nullptr;
        FrameAddModel(frameId, r, material, {1, 1}, {0, 0}, kLayer, &model);
        // On both paths above, this handle belongs to the paint: either a duplicate from the
        // registry or the newly composed original. The registry keeps its own, so this one is
        // closed here.
        HandleClose(material);
        if (!model) return;
        // A quarter turn of the texture coordinates.
        const float rows[3][4] = {{0, -1, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}};
        // The push and pop keep the shared texture transform stack as it was for whatever draws
        // next.
        GrTransPush(kTextureStack);
        GrTransIdentity(kTextureStack);
        GrTransMultRows(kTextureStack, rows[0], rows[1], rows[2]);
        GrModelSetTextureTransform(model, 0);
        GrTransPop(kTextureStack, 1);
        HandleClose(model);
    }

    u32 OnControl(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam) {
        if (info->code == UI_TABARD_MSG_SET_DESIGN) {
            if (wparam) Show(*reinterpret_cast<const UiTabardDesign*>(wparam));
            return 0;
        }
        if (info->code == UI_MSG_GUILD_SERVER_NOTICE) {
            ShowOwn();
            return 0;
        }
        return UiCtlDispatch(this, info, wparam, lparam);
    }

private:
    void ShowOwn() {
        u8 design[kUiTabardDesignBytes];
        if (!s_ownDesign(design)) return;
        Show({0, design});
    }
    void Show(const UiTabardDesign& d) {
        // Zeroing matters: without a design, words 2 to 8 stay 0, so plain tabards with equal
        // value and flags compare equal and share an entry.
        UiTabardKey key{};
        key.words[0] = d.value;
        key.words[1] = (d.design ? 0 : UI_TABARD_KEY_NO_DESIGN) |
                       (FrameTestStyle(frameId, UI_TABARD_FLAT) ? UI_TABARD_KEY_FLAT : 0) |
                       (FrameTestStyle(frameId, UI_TABARD_OVERLAY) ? UI_TABARD_KEY_OVERLAY : 0);
        if (d.design) std::memcpy(&key.words[2], d.design, kUiTabardDesignBytes);
        // Acquires before releasing. If the key is unchanged, the count goes from 1 to 2 and back
        // to 1, and the composed material survives; the other order would delete the entry and
        // compose it again.
        const u32 id = UiTabardAcquire(key);
        if (shown) UiTabardRelease(shown);
        shown = id;
        FrameClearContent(frameId);
    }
};

}  // namespace IUiTabard

using namespace IUiTabard;

u32 UiTabardAcquire(const UiTabardKey& key) {
    Registry& r = R();
    auto found = r.byKey.find(key);
    Entry* e;
    if (found != r.byKey.end()) {
        e = found->second;
    } else {
        e = new Entry{key};
        // Reuses the most recently freed id before growing the table. With ids 1 to 3 in use,
        // releasing 2 makes the next new key get 2; without a free id it gets 4.
        if (!r.freeIds.empty()) {
            e->id = r.freeIds.back();
            r.freeIds.pop_back();
            r.ids[e->id] = e;
        } else {
            e->id = u32(r.ids.size());
            r.ids.push_back(e);
        }
        r.byKey.emplace(key, e);
    }
    ++e->uses;
    return e->id;
}

// The last release unlinks the entry from the map and the table before deleting it. The key must
// be erased while the entry still exists, because it is read from there.
void UiTabardRelease(u32 id) {
    Entry* e = Live(id);
    KV_ASSERTM(e->uses > 0, "UiTabard: released more often than acquired");
    if (--e->uses) return;
    Registry& r = R();
    r.byKey.erase(e->key);
    r.ids[id] = nullptr;
    r.freeIds.push_back(id);
    HandleClose(e->material);
    delete e;
}

const UiTabardKey& UiTabardGetKey(u32 id) { return Live(id)->key; }

HHandle UiTabardGetMaterial(u32 id) {
    HHandle m = Live(id)->material;
    return m ? HandleDuplicate(m) : nullptr;
}

// The registry keeps a duplicate and the caller still owns the handle it passed. Duplicating
// before closing the old handle keeps the call valid even if both refer to the same material.
void UiTabardSetMaterial(u32 id, HHandle material) {
    KV_ASSERTM(material, "UiTabard: null material");
    Entry* e = Live(id);
    HHandle old = e->material;
    e->material = HandleDuplicate(material);
    HandleClose(old);
}

u32 UiTabardGetCount() { return u32(R().byKey.size()); }

void UiTabardClearRegistry() {
    Registry& r = R();
    for (auto& [key, e] : r.byKey) {
        HandleClose(e->material);
        delete e;
    }
    // All ids handed out before are invalid from here on. The free list must go too, since its ids
    // would index past the table, which shrinks back to the null slot 0.
    r.byKey.clear();
    r.ids.assign(1, nullptr);
    r.freeIds.clear();
}

u32 UiTabardProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam) {
    return UiCtlBind<IUiTabard::Frame>::Proc(info, wparam, lparam);
}

FrRectF UiTabardPictureRect(float width, float height) {
    // Rejects empty frames before the division by the height.
    if (width <= 0 || height <= 0) return {0, 0, 0, 0};
    const float d = width / height;
    // Shrinks one side to reach the 1:2 aspect and centres the result. A 100 by 100 frame gives d
    // = 1, aw = 0.5 and x = 25; a 100 by 400 frame gives d = 0.25, ah = 0.5 and y = 100.
    const float aw = d > 0.5f ? 0.5f / d : 1.0f;
    const float ah = d <= 0.5f ? 2 * d : 1.0f;
    const float x = (1 - aw) * width / 2, y = (1 - ah) * height / 2;
    return {x, y, x + aw * width, y + ah * height};
}

FrSizeF UiTabardMeasure(float availableWidth, float availableHeight) {
    // At most 64 wide and twice as high, scaled down when the height is short: 200 by 100
    // available gives 64 by 128 first, then 50 by 100.
    float w = std::min(availableWidth, 64.0f), h = 2 * w;
    if (h > availableHeight) {
        const float scale = availableHeight / h;
        w *= scale;
        h = availableHeight;
    }
    return {w, h};
}

// Falling back to the guild client keeps the pointer non-null, which ShowOwn relies on. Frames
// already attached ask the new source only at their next guild notice.
void UiTabardSetOwnDesignSource(UiTabardOwnDesignProc proc) { s_ownDesign = proc ? proc : GuildDesign; }

HHandle UiTabardComposeMaterial(const UiTabardKey& key) {
    const u32 flags = key.words[1];
    const u32 lowResolution = flags & UI_TABARD_KEY_FLAT ? 0 : 1;
    HGrTexture texture = CpsCreateCapeTexture(lowResolution);
    if (!texture) return nullptr;
    CpsCape cape{};
    const bool designed = !(flags & UI_TABARD_KEY_NO_DESIGN);
    if (designed) {
        // Key words 2 to 8 fill the cape in this order, so the list defines the layout of the 28
        // design bytes.
        u32* fields[] = {&cape.backgroundColor, &cape.patternColor, &cape.emblemColor, &cape.shape,
                         &cape.pattern,         &cape.emblem,       &cape.trim};
        for (u32 i = 0; i < 7; ++i) *fields[i] = key.words[2 + i];
    }
    // Without a design or a value there is nothing to compose: the plain
    // tabard texture stays as it was made.
    if (designed || key.words[0]) CpsBlitTexture(texture, lowResolution, designed ? &cape : nullptr, key.words[0]);
    GrTextureUnpack(texture, 1);
    const FrGraphicsServices& gr = FrGr();
    HHandle material = nullptr;
    if (flags & UI_TABARD_KEY_OVERLAY) {
        char16_t name[16];
        FileIdToName(kUiTabardOverlayFile, name);
        if (HHandle overlay = gr.GrTextureLoad(name, kOverlayFlags)) {
            const HHandle textures[2] = {texture, overlay};
            const u32 ops[2] = {kLayerOp, kLayerOp}, layers[2] = {kLayerFlags, kLayerFlags};
            material = gr.GrMaterialCreate(2, textures, ops, layers, nullptr, nullptr, kMaterialFlags, 0);
            HandleClose(overlay);
        }
    }
    // Also reached when the overlay texture can't be loaded or the two-layer material fails, so
    // the tabard then appears without its overlay.
    if (!material) {
        const u32 op = kLayerOp, layer = kLayerFlags;
        material = gr.GrMaterialCreate(1, &texture, &op, &layer, nullptr, nullptr, kMaterialFlags, 0);
    }
    HandleClose(texture);
    return material;
}
