/*
 * Draws an item slot as textured quads on separate paint layers and keeps its tooltip in step with
 * the item. Control messages change the state of a CItemImage and clear its content; OnPaint then
 * rebuilds every quad from that state, with GmCtlItemImageLookOf turning the flags into sheet
 * cells and alpha. When the art file is not in the archive yet, painting also creates a CPending
 * child, which polls on a timer and notifies its parent once the file exists, so that the icon is
 * drawn anew. The sheet materials are shared by all item images and loaded once per class.
 */
#include "ui/game/controls/GmCtlItemImage.h"

#include "avatars/CpsApi.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "client/ItCliApi.h"
#include "const/ConstItemPvp.h"
#include "frames/FrApi.h"
#include "frames/FrContent.h"
#include "frames/FrGraphics.h"
#include "frames/FrModel.h"
#include "frames/FrTimer.h"
#include "graphics/core/GrModel.h"
#include "platform/storage/File.h"
#include "ui/UiCtlInstance.h"
#include "ui/UiIcon.h"
#include "ui/game/controls/GmTipItem.h"
#include "ui/game/controls/GmCtlSkImage.h"
#include "ui/game/controls/GmCtlSkImageEffect.h"

namespace IGmCtlItemImage {

constexpr const char* kWho = "GmCtlItemImage";
constexpr u32 kMaterialFlags = 994;
constexpr u32 kValue = 410, kValueAlt = 2458;
constexpr s32 kMaxQuantity = 250;

enum Material : u32 { kBackground, kKeyLabel, kBorder, kMarkerA, kMarkerB, kDigits, kFixedIcon, kMaterials };
struct MaterialDef {
    u32 file;
    u32 value;
};
constexpr MaterialDef kMaterialDefs[kMaterials] = {{108152, kValueAlt}, {143031, kValueAlt}, {108154, kValueAlt},
                                                   {107278, kValue},    {337391, kValue},    {107278, kValueAlt},
                                                   {197730, kValue}};
// One material per sheet, indexed by Material and owned by the class. An instance that wants to
// keep one must duplicate the handle, as OnPaint does for the fixed icon.
HHandle s_materials[kMaterials] = {};
bool s_ready = false;
HFrameImageList s_pendingList = nullptr;

// Returns null when the texture cannot be loaded. Add skips a null material, so a missing sheet
// costs only the parts drawn from it. The texture handle is closed here, and the caller owns the
// material returned.
HHandle FileMaterial(u32 file, u32 value) {
    char16_t name[8] = {};
    FileIdToName(file, name);
    HHandle texture = FrGr().GrTextureLoad(name, 48);
    if (!texture) return nullptr;
    const u32 op = 7;
    HHandle m = FrGr().GrMaterialCreate(1, &texture, &op, &value, nullptr, nullptr, kMaterialFlags, 0);
    HandleClose(texture);
    return m;
}

// The texture rectangle of a cell of a sheet, half a texel in.
struct Rect {
    float s0, t0, s1, t1;
};
// Cells count from the left, then down, and only whole columns count. Cell 11 of a 128 by 64 sheet
// with 20 by 20 cells: 128 / 20 gives 6 columns, so column 5, row 1, x = 100, y = 20, and s runs
// from 100.5 / 128 to 119.5 / 128. The half texel keeps filtering from picking up the neighbouring
// cells.
Rect Cell(u32 cell, float sw, float sh, float cw, float ch) {
    const u32 columns = u32(sw / cw);
    const float x = cw * float(cell % columns), y = ch * float(cell / columns);
    return {(x + 0.5f) / sw, (y + 0.5f) / sh, (x + cw - 0.5f) / sw, (y + ch - 0.5f) / sh};
}

// Positions are fractions of a square whose side is 10/9 of the client width; the client height
// plays no part. At a width of 57.6 the side is 64, so an x1 of 0.734375 lands at 47. A layer that
// is not in the paint mask is skipped, since only the requested layers are being rebuilt.
void Add(u32 frame, const FrPaintInfo* p, u32 layer, HHandle material, FrRectF pos, Rect tex, u32 alpha = 255) {
    if (!material || !((p->layers >> layer) & 1)) return;
    const float k = p->clientWidth * 1.1111112f;
    HHandle model = GmCtlSkImageMakeQuad({pos.x0 * k, pos.y0 * k, pos.x1 * k, pos.y1 * k}, material, {tex.s0, tex.t0},
                                         {tex.s1 - tex.s0, tex.t1 - tex.t0});
    if (!model) return;
    if (alpha != 255) GrModelSetAlpha(model, alpha);
    FrameAddContent(frame, 1, &model, layer);
    HandleClose(model);
}

class CItemImage : public UiCtlInstance {
public:
    u32 flags = 0;
    u32 key = 0;
    HHandle iconMaterial = nullptr;
    u32 item = 0;
    FrSizeF size{1, 1};
    u32 iconParam = 0;
    // Any value of zero or more replaces the client's own count, for PvP kinds too; -1 means no
    // override. It survives a change of item, so an owner that reuses the slot must send a new
    // quantity itself.
    s32 quantityOverride = -1;
    u32 kind = GM_ITEM_KIND_NONE;
    u32 drawnIcon = 0;
    u32 drawnDigits = 0;
    // Only the first drawnDigits entries belong to the last paint; the rest may be left over from
    // an earlier, longer number.
    u32 digits[3] = {};

    static void OnClassInit() {
        KV_ASSERTM(!s_ready, "GmCtlItemImage: class resources loaded twice");
        for (u32 i = 0; i < kMaterials; ++i) s_materials[i] = FileMaterial(kMaterialDefs[i].file, kMaterialDefs[i].value);
        s_ready = true;
    }
    static void OnClassExit() {
        KV_ASSERTM(s_ready, "GmCtlItemImage: class resources freed when absent");
        for (HHandle& m : s_materials) HandleClose(m);
        s_ready = false;
    }

    // The message carries the address of the creation parameter, hence the double indirection.
    // Without a parameter the defaults stay, and GM_ITEM_KIND_NONE makes HasItem false, so an
    // empty slot is drawn.
    void OnAttach(uintptr_t w) override {
        const uintptr_t param = w ? *reinterpret_cast<const uintptr_t*>(w) : 0;
        if (const auto* c = reinterpret_cast<const GmCtlItemImageCreate*>(param)) {
            flags = c->flags;
            iconParam = c->iconParam;
            item = c->item;
            kind = c->kind;
            RenewTip();
        }
    }
    ~CItemImage() override { HandleClose(iconMaterial); }

    // An item that is gone draws an empty slot.
    bool HasItem() const {
        // Only inventory items are checked against the client; for the PvP kinds a nonzero id is
        // enough.
        if (!item || kind > GM_ITEM_KIND_UNLOCK) return false;
        return kind != GM_ITEM_KIND_ITEM || ItCliItemExists(item);
    }

    u32 Quantity() const {
        if (quantityOverride >= 0) return u32(quantityOverride);
        return HasItem() && kind == GM_ITEM_KIND_ITEM ? ItCliGetItemQuantity(item) : 0;
    }

    // Call it only when HasItem is true: the default branch takes every remaining kind to be an
    // unlock. The caller closes the returned texture.
    HHandle IconTexture() const {
        switch (kind) {
            case GM_ITEM_KIND_ITEM: return UiIconTexture(item);
            case GM_ITEM_KIND_PVP: return UiIconPvpItemTexture(item, iconParam);
            default: return UiIconPvpUnlockTexture(item);
        }
    }

    // Picks the tooltip from the kind and the override, so it has to run again whenever either of
    // them or the item changes. With the dimmed or no-tip flag it returns before touching
    // anything, which leaves a tooltip set earlier in place.
    void RenewTip() {
        if (flags & (GM_ITEMIMAGE_DIMMED | GM_ITEMIMAGE_NO_TIP)) return;
        if (!HasItem()) {
            FrameClearTooltipPlacement(frameId);
            return;
        }
        // With no override the cast turns -1 into a huge count, but this record is handed over
        // only in the branch that has checked for an override of zero or more.
        const GmTipItemQuantityRecord counted{item, u32(quantityOverride), 255};
        const GmTipItemRecord one{item, 255};
        if (kind == GM_ITEM_KIND_ITEM && quantityOverride >= 0)
            FrameSetTooltip(frameId, 1024, GmTipItemQuantityProc, &counted, sizeof counted);
        else if (kind == GM_ITEM_KIND_ITEM)
            FrameSetTooltip(frameId, 0, GmTipItemProc, &one, sizeof one);
        else
            FrameSetTooltip(frameId, 0, kind == GM_ITEM_KIND_PVP ? GmTipPvpItemProc : GmTipPvpUnlockProc, &one,
                            sizeof one);
        if (flags & GM_ITEMIMAGE_TIP_SIDE) FrameSetTooltipPlacement(frameId, 10, 5, {0, 0});
        else FrameSetTooltipPlacement(frameId, 12, 3, {0, 0});
    }

    void OnPaint(uintptr_t w) override {
        const auto* p = reinterpret_cast<const FrPaintInfo*>(w);
        // The previous icon material goes first, because each paint makes its own and the handle
        // would otherwise leak. The drawn counters are reset here too, so an early return below
        // reports an empty slot.
        HandleClose(iconMaterial);
        iconMaterial = nullptr;
        drawnIcon = drawnDigits = 0;
        const GmCtlItemImageLook look = GmCtlItemImageLookOf(flags);
        if (look.background >= 0)
            Add(frameId, p, 1, s_materials[kBackground], {0, 0, 0.734375f, 1}, Cell(u32(look.background), 128, 128, 52, 64));
        Add(frameId, p, 4, s_materials[kBorder], {0, 0, 0.734375f, 1}, Cell(look.border, 128, 128, 52, 64));
        if (!HasItem()) return;
        // The icon: without art the slot draws as empty while the placeholder polls.
        if (flags & GM_ITEMIMAGE_FIXED_ICON) {
            // Duplicated because iconMaterial is closed on the next paint and in the destructor;
            // closing the shared handle there would take it from the other slots.
            if (s_materials[kFixedIcon]) iconMaterial = HandleDuplicate(s_materials[kFixedIcon]);
        } else if (HHandle texture = IconTexture()) {
            const u32 op = 7;
            iconMaterial = FrGr().GrMaterialCreate(1, &texture, &op, &kValue, nullptr, nullptr, kMaterialFlags, 0);
            HandleClose(texture);
        } else {
            LogPrintA(2, "GmCtlItemImage: item %u (kind %u) has no icon texture; drawing an empty slot", item, kind);
        }
        // The layer is tested here as well as in Add, so that drawnIcon stays 0 when this paint
        // leaves out the icon's layer.
        if (iconMaterial && ((p->layers >> 2) & 1)) {
            Add(frameId, p, 2, iconMaterial, {0, 0, 0.8125f, 1}, {0, 0, 0.8125f, 1}, look.alpha);
            drawnIcon = 1;
        }
        if (look.marker == 2) Add(frameId, p, 5, s_materials[kMarkerB], {0.3125f, 0, 0.8125f, 0.5f}, {0, 0, 1, 1});
        else if (look.marker == 1)
            Add(frameId, p, 5, s_materials[kMarkerA], {0.4375f, 0.0625f, 0.75f, 0.375f}, Cell(11, 128, 64, 20, 20));
        if (key) {
            const s32 cell = GmCtlKeyLabelCell(key);
            if (cell >= 0)
                Add(frameId, p, 5, s_materials[kKeyLabel], {0.34375f, -0.03125f, 0.84375f, 0.46875f},
                    Cell(u32(cell), 128, 128, 24, 24));
        }
        if (flags & GM_ITEMIMAGE_QUANTITY) {
            u32 q = Quantity();
            // Three digits are all that fit: 1000 would give a first digit of 10 and trip the
            // check in GmCtlItemImageDigits. Overrides stop at 250, so only the client's own count
            // can get this far.
            if (q > 999) {
                LogPrintA(2, "GmCtlItemImage: quantity %u drawn as 999", q);
                q = 999;
            }
            drawnDigits = GmCtlItemImageDigits(q, digits);
            for (u32 i = 0; i < drawnDigits; ++i) {
                // Digits are 20/64 wide but advance by 12/64, so their cells overlap. For 250 the
                // three quads start at x = 0, 0.1875 and 0.375.
                const float x = float(12 * i) / 64;
                Add(frameId, p, 6, s_materials[kDigits], {x, 0.625f, x + 0.3125f, 0.9375f}, Cell(digits[i], 128, 64, 20, 20));
            }
        }
        // The HasItem return above guarantees the nonzero item and valid kind that this call
        // asserts.
        const u32 file = GmCtlItemImageIconFile(item, kind, nullptr);
        // The check for child 0 keeps repaints from stacking placeholders while one is already
        // polling. A fixed icon does not depend on the item's art, so it never waits for it.
        if (!(flags & GM_ITEMIMAGE_FIXED_ICON) && file && !ArchiveStreamExists(nullptr, file, 0) &&
            !FrameGetChild(frameId, 0)) {
            const GmCtlItemImagePending pending{item, iconMaterial, kind};
            const u32 c = FrameCreate(frameId, 128, 0, GmCtlItemImageDownloadProc, uintptr_t(&pending), nullptr);
            if (c) {
                FrameSetLayer(c, 1);
                FrameSetMouseFlags(c, 0, ~0u);
                FrameQueueLayout(c);
            }
        }
    }

    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (n && n->code == GM_ITEMIMAGE_NOTIFY_ART_READY) FrameClearContent(frameId);
    }

    void OnMeasure(uintptr_t w) override { FrameAnswerMeasure(w, size); }

    // Handled messages break out of the switch rather than return, so FrameDefProc sees every
    // message and supplies the result; getters answer through the pointer in w.
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case GM_ITEMIMAGE_MSG_GET_ITEM:
                if (w) *reinterpret_cast<u32*>(w) = item;
                break;
            case GM_ITEMIMAGE_MSG_GET_QUANTITY:
                if (w) *reinterpret_cast<u32*>(w) = Quantity();
                break;
            case GM_ITEMIMAGE_MSG_QUANTITY: {
                s32 q = s32(w);
                if (q > kMaxQuantity) {
                    LogPrintA(2, "GmCtlItemImage: quantity %d above %d; shown as %d", q, kMaxQuantity, kMaxQuantity);
                    q = kMaxQuantity;
                }
                // All negative values collapse to -1, so 300 is stored as 250 and -5 as -1. The
                // tooltip is renewed because an override switches it to the variant that carries a
                // count.
                quantityOverride = q < 0 ? -1 : q;
                FrameClearContent(frameId);
                RenewTip();
                break;
            }
            case GM_ITEMIMAGE_MSG_FLAGS:
                flags = u32(w);
                FrameClearContent(frameId);
                break;
            case GM_ITEMIMAGE_MSG_KEY:
                key = u32(w);
                FrameClearContent(frameId);
                break;
            case GM_ITEMIMAGE_MSG_ITEM: {
                const auto* r = reinterpret_cast<const GmCtlItemImageItem*>(w);
                KV_ASSERTM(r, "GmCtlItemImage: no item record");
                iconParam = r->iconParam;
                item = r->item;
                kind = r->kind;
                // A PvP row without an art file is treated as no item at all. The test of item
                // comes first because GmCtlItemImageIconFile asserts on zero.
                if (kind == GM_ITEM_KIND_PVP && item && !GmCtlItemImageIconFile(item, kind, nullptr)) item = 0;
                FrameClearContent(frameId);
                // The placeholder polls for the old item, so it is destroyed; the next paint
                // creates another if the new art is missing too.
                if (const u32 c = FrameGetChild(frameId, 0)) FrameDestroy(c);
                RenewTip();
                break;
            }
            case GM_ITEMIMAGE_MSG_SIZE: {
                const auto* s = reinterpret_cast<const FrSizeF*>(w);
                KV_ASSERTM(s, "GmCtlItemImage: no size");
                size = *s;
                FrameInvalidateLayout(frameId);
                break;
            }
            default: break;
        }
        return FrameDefProc(info, w, l);
    }
};

// The placeholder shown while an item's picture downloads.
class CPending final : public UiCtlInstance {
public:
    static void OnClassInit() {
        KV_ASSERTM(!s_pendingList, kWho);
        char16_t name[8] = {};
        FileIdToName(257172, name);
        s_pendingList = FrameImageListLoad(19, 7, 410, {56, 56}, {64, 64}, name, 1);
    }
    static void OnClassExit() {
        HandleClose(s_pendingList);
        s_pendingList = nullptr;
    }
    // Copies the item and kind and duplicates the material, because the record lives on the stack
    // of the parent's OnPaint and the parent closes its own handle on the next paint. The material
    // is null when the parent had no icon to draw.
    void OnAttach(uintptr_t w) override {
        const auto* r = w ? *reinterpret_cast<const GmCtlItemImagePending* const*>(w) : nullptr;
        KV_ASSERTM(r && r->item && r->kind <= GM_ITEM_KIND_UNLOCK, "GmCtlItemImage: a placeholder without an item");
        item = r->item;
        kind = r->kind;
        material = r->material ? HandleDuplicate(r->material) : nullptr;
        FrameSetTimer(frameId, 0, 0.1f);
    }
    void OnDetach() override { HandleClose(material); }
    // Looks for the file every 0.1 seconds by setting the timer again after each miss. Once the
    // file exists the timer is not set again: the placeholder fades from 1 to 0 and the parent is
    // told to redraw. An item that disappears meanwhile yields file 0, which counts as a miss.
    void OnTimer(uintptr_t w) override {
        if (reinterpret_cast<const FrTimerMsg*>(w)->id != 0) return;
        const u32 file = GmCtlItemImageIconFile(item, kind, nullptr);
        if (file && ArchiveStreamExists(nullptr, file, 0)) {
            FrameFade(frameId, 1.0f, 0.0f, 0.75f, 0);
            FrameNotifyParent(frameId, GM_ITEMIMAGE_NOTIFY_ART_READY, 0, 0);
        } else {
            FrameSetTimer(frameId, 0, 0.1f);
        }
    }
    void OnPaint(uintptr_t w) override {
        const auto* p = reinterpret_cast<const FrPaintInfo*>(w);
        if ((p->layers & 1) && s_pendingList) FrameAddImage(frameId, p->client, s_pendingList, 0, 0, nullptr);
    }

private:
    u32 item = 0;
    u32 kind = 0;
    HHandle material = nullptr;
};

}  // namespace IGmCtlItemImage

using namespace IGmCtlItemImage;

// Item must be nonzero and kind at most GM_ITEM_KIND_UNLOCK. An unknown item or row gives 0, with
// outComposite already cleared.
u32 GmCtlItemImageIconFile(u32 item, u32 kind, u32* outComposite) {
    KV_ASSERTM(item && kind <= GM_ITEM_KIND_UNLOCK, kWho);
    if (outComposite) *outComposite = 0;
    u32 file = 0, flags = 0;
    if (kind == GM_ITEM_KIND_ITEM) {
        if (!ItCliItemExists(item)) return 0;
        const ItemInfo* info = ItCliGetItemInfo(item);
        file = info->fileId;
        flags = info->flags;
    } else if (kind == GM_ITEM_KIND_PVP) {
        const ConstItemPvpRow* row = ConstItemPvpGet(item);
        if (!row) return 0;
        file = row->modelFileId;
        flags = row->flags;
    } else {
        const ConstItemPvpUnlock* row = ConstItemPvpGetUnlock(item);
        if (!row) return 0;
        file = row->modelFileId;
        flags = row->flags;
    }
    // With flag bit 4 set, the stored id is only a key for the geometry look-up, whose result
    // replaces it.
    if (file && (flags & 4)) {
        file = CpsGetItemGeometry(file);
        if (outComposite) *outComposite = 1;
    }
    return file;
}

// The order of the tests decides between competing flags. CELL3 with DIMMED gives background 3,
// border 3 and alpha 192; adding BACKGROUND2 changes only the background, to 2. Either bit of
// NO_BACKGROUND is enough to drop the background.
GmCtlItemImageLook GmCtlItemImageLookOf(u32 f) {
    GmCtlItemImageLook l{};
    l.background = (f & GM_ITEMIMAGE_NO_BACKGROUND) ? -1 : (f & GM_ITEMIMAGE_BACKGROUND2) ? 2 : (f & GM_ITEMIMAGE_CELL3) ? 3 : 0;
    l.border = (f & GM_ITEMIMAGE_CELL3) ? 3 : (f & GM_ITEMIMAGE_DIMMED) ? 2 : (f & GM_ITEMIMAGE_BORDER1) ? 1 : 0;
    l.marker = (f & GM_ITEMIMAGE_MARKER_B) ? 2 : (f & GM_ITEMIMAGE_MARKER_A) ? 1 : 0;
    l.alpha = (f & GM_ITEMIMAGE_DIMMED) ? 192 : 255;
    l.tipUntouched = (f & (GM_ITEMIMAGE_DIMMED | GM_ITEMIMAGE_NO_TIP)) != 0;
    return l;
}

// Zero and one give no digits, so a single item shows no number. 10 gives 1, 0 and 205 gives 2, 0,
// 5: inner zeros are kept because each test looks at the whole quantity. The quantity must be at
// most 999.
u32 GmCtlItemImageDigits(u32 q, u32 out[3]) {
    u32 n = 0;
    if (q >= 100) out[n++] = q / 100;
    if (q >= 10) out[n++] = (q % 100) / 10;
    if (q > 1) out[n++] = q % 10;
    for (u32 i = 0; i < n; ++i) KV_ASSERTM(out[i] <= 9, "GmCtlItemImage: a digit above 9");
    return n;
}

u32 GmCtlItemImageProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CItemImage>::Proc(info, w, l);
}

u32 GmCtlItemImageDownloadProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CPending>::Proc(info, w, l);
}

// Returns false and leaves out untouched when the frame has no item image instance.
bool GmCtlItemImageGetView(u32 frame, GmCtlItemImageView* out) {
    const CItemImage* s = UiCtlInstanceOf<CItemImage>(frame, GmCtlItemImageProc);
    if (!s) return false;
    *out = {s->item, s->kind, s->flags, s->quantityOverride, s->drawnIcon, s->drawnDigits, {s->digits[0], s->digits[1], s->digits[2]}};
    return true;
}
