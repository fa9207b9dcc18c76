/*
 * Builds the store's start page and the showcase in which products are browsed. The start page
 * stacks a title, a banner and two columns, each a clickable header over a row of product tiles;
 * clicks on the banner and headers are broadcast as the kind or product to go to. The showcase
 * shows the first offered entry of the selected kind in one of two detail panels, which take turns
 * so that one slides in while the other leaves. Messages set its targets, and the draw message
 * moves the frames towards them. The cart's offer flags choose the banner and the second column's
 * tiles.
 */
#include "ui/store/StoreStart.h"

#include <algorithm>
#include <initializer_list>

#include "const/ConstStore.h"
#include "engine/controls/CtlFrameList.h"
#include "engine/controls/CtlText.h"
#include "engine/controls/CtlTextMl.h"
#include "engine/controls/CtlView.h"
#include "frames/FrApi.h"
#include "frames/FrContent.h"
#include "frames/FrLayoutPass.h"
#include "frames/FrModel.h"
#include "frames/FrMouse.h"
#include "frames/FrMsg.h"
#include "frames/FrRect.h"
#include "frames/FrRelation.h"
#include "frames/FrText.h"
#include "net/gc/GcApi.h"
#include "platform/storage/File.h"
#include "text/TextApi.h"
#include "ui/UiCtlInstance.h"
#include "ui/controls/UiCtlDlg.h"
#include "ui/store/StoreCtl.h"
#include "ui/store/StoreDetails.h"
#include "ui/store/StoreError.h"
#include "ui/store/StoreShopCart.h"
#include "ui/store/StoreStates.h"

namespace IStoreStart {

// Kinds 0 and 1 pick a showcase list and a start column; 2 means that neither is selected.
constexpr u32 kNoKind = 2;
constexpr u32 kHeaderFile = 296979;
constexpr u32 kWhite = 0xFFFFFFFF;
// Private queries behind the accessor functions at the end, which read the state of a showcase or
// column from its frame alone.
constexpr u32 kShownQuery = 0x7FFF0008, kPanelQuery = 0x7FFF0009, kRevealQuery = 0x7FFF000A, kTilesQuery = 0x7FFF000B;

// Both showcase lists are in order of preference: SelectKind shows the first entry that is
// offered. For kind 0 that is 17, or 66 if 17 is not offered, and so on.
constexpr u32 kShowcase0[] = {17, 66, 14, 65, 7, 8, 9, 10, 11, 12, 64, 31, 32, 33, 34, 35, 36, 0, 1, 2, 3, 4, 5, 67, 63};
constexpr u32 kShowcase1[] = {90, 91, 92, 87, 88, 89, 83, 86, 84, 80, 85, 81, 82, 76, 74, 75, 79, 77, 78, 73, 71,
                              72, 70, 68, 69, 61, 58, 59, 60, 62, 56, 49, 54, 55, 37, 38, 39, 40, 41, 42, 19};
// Tile order of the first column. Fill leaves out entries that are not offered or belong to
// another language.
constexpr u32 kStart0[] = {67, 63, 64, 0, 1, 2, 3, 4, 5, 31, 32, 33, 34, 35, 36, 65, 7, 8, 9, 10, 11, 12, 66, 14, 16, 17, 18};

// The tiles that the second column shows while the cart has the offer flag. Unused places hold
// 100, kStoreNoEntry, which Fill skips.
struct StartOffer {
    u32 flag;
    u32 entries[6];
};
// The order is a priority: with flags 2048 and 8192 both set, the 2048 row is used.
constexpr StartOffer kStart1[] = {
    {2048, {87, 49, 50, 51, 52, 53}},     {4096, {70, 79, 98, 100, 100, 100}}, {8192, {19, 61, 87, 89, 58, 49}},
    {0x4000, {59, 58, 87, 89, 61, 19}},  {0x10000, {19, 87, 88, 89, 61, 58}},
};
constexpr u32 kStart1Default[6] = {61, 58, 49, 87, 89, 19};

// Offer 256 counts here only while bit 0x20000 of the account's access word is clear. The banner
// tables reach this test through their rows with flag 0.
bool Unlinked256(const StoreCart* cart) {
    return StoreCartHasOffer(cart, 256) && !(u32(GcGetAccountAccess2(0)) & 0x20000);
}

void PaintHeaderArt(u32 frame, const FrPaintInfo* p) {
    if (!p || !(p->layers & 1)) return;
    char16_t name[16];
    FileIdToName(kHeaderFile, name);
    // Behind the header's texts; the toolkit has content layers 0 to 9 only.
    FrameAddTexture(frame, p->client, name, {32, 32}, {0, 0}, {32, 24}, 7, 0, 0, nullptr);
}

// ---- Showcase ----

class Showcase final : public UiCtlInstance {
public:
    // The create parameter is handed on to the product list and to both detail panels. Both views
    // start faded out, and as their panels value is 0 they are also placed beyond the right edge.
    void OnAttach(uintptr_t w) override {
        const u32 f = frameId;
        const uintptr_t p = w ? *reinterpret_cast<const uintptr_t*>(w) : 0;
        const u32 list = FrameCreate(f, 0, kStoreShowcaseList, StoreProductListPanelProc, p, u"ProductList");
        FramePushHandler(list, StorePanelProc, 0);
        for (u32 id : {u32(kStoreShowcaseFirst), u32(kStoreShowcaseSecond)}) {
            const CtlViewCreate content{0, StoreDetailsPanelProc, p};
            const u32 view = FrameCreate(f, 0x8300, id, UiCtlViewProc, uintptr_t(&content), nullptr);
            FramePushHandler(view, StorePanelProc, 0);
            FrameFade(view, 0, 0, 0, 4);
        }
        kind = kNoKind;
        // Passing kNoKind gets through SelectKind's test for an unchanged kind, so this does set
        // the reveal target.
        SelectKind(kNoKind);
        // Draw drives the animation in OnDraw; the other two are broadcasts that OnControl
        // answers.
        for (u32 code : {u32(FrMsgDraw), u32(STORE_MSG_PRODUCT_SHOWN), u32(STORE_MSG_SHOW_KIND)}) FrameRegisterNotify(f, code);
    }

    // Moves the three animated values towards their targets and places the children from them, so
    // the layout follows the current frame size on each draw.
    void OnDraw(uintptr_t w) override {
        const auto* d = reinterpret_cast<const FrDrawMsg*>(w);
        if (!d) return;
        const float dt = d->seconds;
        for (Smooth& s : panels) s.value = StoreSmoothStep(s.value, s.target, &s.velocity, 0.25f, dt);
        reveal.value = StoreSmoothStep(reveal.value, reveal.target, &reveal.velocity, 0.125f, dt);
        const u32 f = frameId;
        FrPointF at;
        FrSizeF size, parent;
        FrameGetGeometry(f, &at, &size, &parent, nullptr);
        const float W = size.w, H = size.h;
        // reveal 0 puts the list at x -340, and with its width of 290 it ends at -50, out of
        // sight. reveal 1 brings it to x -10.
        if (const u32 list = StoreChild(f, kStoreShowcaseList))
            FrameSetRect(list, {330 * reveal.value - 340, 66}, {290, std::max(0.0f, H - 66)});
        // In a frame of 1280 by 720 a view may take up to 940 by 535. Shown, it starts at x 315,
        // so the widest view ends 25 short of the right edge; hidden, it starts at 1595. Its
        // bottom edge stays 25 above the frame's.
        for (u32 i = 0; i < 2; ++i) {
            const u32 view = StoreChild(f, kStoreShowcaseFirst + i);
            if (!view) continue;
            const FrSizeF avail{std::max(0.0f, W - 290 - 50), std::max(0.0f, H - 75 - 110)};
            // A measure of 0 or less counts as no wish and gives the whole available size; larger
            // wishes are cut down to it.
            FrSizeF m = FrameMeasure(view, avail);
            m.w = std::min(m.w > 0 ? m.w : avail.w, avail.w);
            m.h = std::min(m.h > 0 ? m.h : avail.h, avail.h);
            FrameSetRect(view, {(1 - panels[i].value) * W + 290 + 25, H - m.h - 25}, m);
        }
    }

    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (!n || n->code != kStoreDetailsNotifyAdded || (n->childId != kStoreShowcaseFirst && n->childId != kStoreShowcaseSecond) || !n->wparam)
            return;
        const auto* added = reinterpret_cast<const StoreDetailsAdded*>(n->wparam);
        Fly(n->childId, *added);
    }

    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case STORE_MSG_SHOW_KIND: SelectKind(u32(w)); return 0;
            case STORE_MSG_PRODUCT_SHOWN:
                // Entries outside the store's range are ignored. ShowEntry's own broadcast can
                // come back here, and its test for the shown entry ends the round.
                if (w < kStoreEntryCount) ShowEntry(s32(w));
                return 0;
            // Retracts the product list and tells the cart panel to reset. The detail panel's
            // targets and shown are left as they are.
            case STORE_PAGE_FILL:
                SelectKind(kNoKind);
                FrameBroadcast(STORE_MSG_RESET_CART_PANEL, 0, 0);
                return 0;
            case kShownQuery: return u32(shown);
            case kPanelQuery: return visible;
            case kRevealQuery:
                if (auto* out = reinterpret_cast<float*>(w)) *out = reveal.target;
                return 0;
            default: return FrameDefProc(info, w, l);
        }
    }

private:
    struct Smooth {
        float value = 0, target = 0, velocity = 0;
    };

    // Selects a kind and shows its first offered entry. Selecting the same kind again does
    // nothing, so a product picked since then stays. kNoKind, another value, or a kind with
    // nothing on offer retracts the list.
    void SelectKind(u32 k) {
        if (k == kind && k != kNoKind) return;
        kind = k;
        if (k == 0 || k == 1) {
            const u32* list = k == 0 ? kShowcase0 : kShowcase1;
            const size_t n = k == 0 ? std::size(kShowcase0) : std::size(kShowcase1);
            for (size_t i = 0; i < n; ++i)
                if (StoreProductOffered(list[i])) {
                    reveal.target = 1;
                    ShowEntry(s32(list[i]));
                    return;
                }
        }
        reveal.target = 0;
    }

    // Puts the entry in the panel that is not in use and swaps the two, so the leaving panel keeps
    // its old product while it fades. visible starts at 2, which makes the first panel the first
    // to slide in.
    void ShowEntry(s32 e) {
        if (e == shown) return;
        // Set before the broadcast at the end; otherwise the returning message would show the same
        // entry again and swap the panels without end.
        shown = e;
        const u32 f = frameId;
        if (visible != 1) {
            panels[0].target = 1, panels[1].target = 0, visible = 1;
        } else {
            panels[0].target = 0, panels[1].target = 1, visible = 2;
        }
        const u32 on = StoreChild(f, visible == 1 ? kStoreShowcaseFirst : kStoreShowcaseSecond);
        const u32 off = StoreChild(f, visible == 1 ? kStoreShowcaseSecond : kStoreShowcaseFirst);
        if (off) FrameFade(off, 1, 0, 0.25f, 0);
        if (on) {
            FrameFade(on, 0, 1, 0.25f, 0);
            if (const u32 panel = CtlViewGetContent(on)) FrameSendMessage(panel, kStoreDetailsShow, u32(e), 0);
        }
        FrameBroadcast(STORE_MSG_PRODUCT_SHOWN, u32(e), 0);
    }

    // Sends a copy of the picture from the detail panel to the cart button. The start is mapped
    // from the panel's coordinates to the showcase's, because the flying picture is a child of the
    // showcase.
    void Fly(u32 from, const StoreDetailsAdded& added) {
        const u32 f = frameId;
        const u32 view = StoreChild(f, from);
        const u32 panel = view ? CtlViewGetContent(view) : 0;
        if (!panel) return;
        FrPointF start;
        FrameMapPoint(&start, panel, {added.x, added.y}, f);
        // The parent fills in the button's rectangle while handling the notification. If it does
        // not, the rectangle stays zero and the picture flies to the origin.
        FrRectF button{};
        FrameNotifyParent(f, STORE_NOTIFY_ACTION, uintptr_t(&button), 0);
        // The parent's handler may have destroyed this frame, so nothing here may be used before
        // this test.
        if (!FrameIsValid(f)) return;
        // The flying picture has a fixed child id, so an earlier one still under way is removed
        // first.
        if (const u32 old = StoreChild(f, kStoreShowcaseFlying)) FrameDestroy(old);
        StoreFlyRecord record{};
        record.picture = added.picture;
        record.start[0] = start.x, record.start[1] = start.y;
        record.startSize[0] = added.w, record.startSize[1] = added.h;
        // Aims at the middle of the button's top edge: a button from x 100 to 180 with its top at
        // 700 gives the end point (140, 700) and the end size 80.
        record.end[0] = (button.x0 + button.x1) / 2;
        record.end[1] = button.y0;
        record.endSize = button.x1 - button.x0;
        const u32 flying = FrameCreate(f, 0, kStoreShowcaseFlying, StoreFlyingPictureProc, uintptr_t(&record), nullptr);
        FrameSetLayer(flying, 3);
    }

    // panels[0] belongs to kStoreShowcaseFirst and panels[1] to the second view. A target of 1
    // means on screen.
    Smooth panels[2];
    Smooth reveal;
    // 1 or 2, the panel last brought in; ShowEntry fills the other one next.
    u32 visible = 2;
    u32 kind = kNoKind;
    // The entry on display, -1 before the first.
    s32 shown = -1;
};

// ---- Start page ----

class ColumnHeader final : public UiCtlInstance {
public:
    // Child 1 is the kind's name and child 0 the link under it. OnChildNotify recognises the link
    // by id 0.
    void OnAttach(uintptr_t w) override {
        kind = w ? u32(*reinterpret_cast<const uintptr_t*>(w)) : 0;
        const u32 f = frameId;
        const u32 name = FrameCreate(f, 768, 1, CtlTextMlProc, 0, nullptr);
        FrameSetFont(name, 8);
        CtlTextMlSetTextColor(name, &kWhite);
        CtlTextMlSetText(name, TextChars(TextGet(kind == 0 ? 73494 : 73495)));
        // Clears the name's mouse flags so that it takes no clicks itself; the header has its own
        // left-button flag and handles them in OnMouseDown.
        FrameSetMouseFlags(name, 0, ~0u);
        const u32 more = FrameCreate(f, 0x8300, 0, CtlTextMlProc, 0, nullptr);
        FrameSetFont(more, 1);
        CtlTextMlSetTextColor(more, &kWhite);
        CtlTextMlSetText(more, TextChars(TextGet(73492)));
        FrameSetMouseFlags(f, FR_MOUSE_LEFT, 0);
    }
    void OnPaint(uintptr_t w) override { PaintHeaderArt(frameId, reinterpret_cast<const FrPaintInfo*>(w)); }
    void OnMouseDown(uintptr_t w) override {
        if (const auto* m = reinterpret_cast<const FrMouseMsg*>(w); m && m->button == 0) Go();
    }
    void OnChildNotify(uintptr_t w) override {
        if (const auto* n = reinterpret_cast<const FrNotifyInfo*>(w); n && n->childId == 0 && n->code == CTL_TEXT_ML_NOTIFY_LINK) Go();
    }
    void OnSize(uintptr_t w) override {
        const auto* s = reinterpret_cast<const FrSizeMsg*>(w);
        if (!s) return;
        const u32 f = frameId;
        const float m = FrameGetTextHeight(f) / 2, width = std::max(0.0f, s->clientWidth - 2 * m);
        float y = m;
        // The name, child 1, goes above the link, child 0. OnMeasure adds up the same children
        // with the same margin, so a change to one needs the other.
        for (u32 id : {1u, 0u})
            if (const u32 c = StoreChild(f, id)) {
                const float h = FrameMeasure(c, {width, 0}).h;
                FrameSetRect(c, {m, y}, {width, h});
                y += h;
            }
    }
    void OnMeasure(uintptr_t w) override {
        const auto* mm = reinterpret_cast<const FrMeasureMsg*>(w);
        if (!mm || !mm->out) return;
        const u32 f = frameId;
        const float m = FrameGetTextHeight(f) / 2;
        float width = 0, height = 2 * m;
        for (u32 id : {1u, 0u})
            if (const u32 c = StoreChild(f, id)) {
                const FrSizeF s = FrameMeasure(c, {std::max(0.0f, mm->availableWidth - 2 * m), 0});
                width = std::max(width, s.w);
                height += s.h;
            }
        *mm->out = {width + 2 * m, height};
    }

private:
    // Shared by a click on the header and a click on its link, so both lead to the same kind.
    void Go() {
        StorePlayClick();
        FrameBroadcast(STORE_MSG_GOTO_KIND, kind, 0);
    }
    u32 kind = 0;
};

// Lays the column's tiles out left to right.
void RowLayout(const TArray<u32>& items, const FrSizeF* size) {
    float x = 0;
    for (u32 i = 0; i < items.Count(); ++i) {
        // Tiles choose their own width: 0 is passed for it, while the height is the row's, or 0 if
        // no size is given.
        const FrSizeF m = FrameMeasure(items[i], {0, size ? size->h : 0});
        FrameSetRect(items[i], {x, 0}, m);
        x += m.w;
    }
}

// The row's width is the sum of the tiles' and its height the tallest: tiles of 100 by 80 and 120
// by 90 give 220 by 90. An empty row measures 0 by 0.
void RowMeasure(const TArray<u32>& items, const FrMeasureMsg* measure) {
    float w = 0, h = 0;
    for (u32 i = 0; i < items.Count(); ++i) {
        const FrSizeF m = FrameMeasure(items[i], {0, 0});
        w += m.w;
        h = std::max(h, m.h);
    }
    if (measure && measure->out) *measure->out = {w, h};
}

class Column final : public UiCtlInstance {
public:
    void OnAttach(uintptr_t w) override {
        kind = w ? u32(*reinterpret_cast<const uintptr_t*>(w)) : 0;
        KV_ASSERTM(kind < 2, "StoreStart: column kind");
        const u32 f = frameId;
        FrameCreate(f, 0, 0, StoreColumnHeaderProc, kind, nullptr);
        const u32 list = FrameCreate(f, 0, 1, CtlFrameListProc, 0, nullptr);
        CtlFrameListSetLayoutProc(list, RowLayout);
        // The function goes through the message as an integer, so the compiler does not check
        // RowMeasure's parameters against what the list calls. It is set, like the layout, before
        // Fill adds tiles.
        FrameSendMessage(list, CTL_FLIST_MSG_SET_MEASURE, uintptr_t(&RowMeasure), 0);
        Fill(list);
    }
    void OnSize(uintptr_t w) override {
        const auto* s = reinterpret_cast<const FrSizeMsg*>(w);
        if (!s) return;
        const u32 f = frameId, header = StoreChild(f, 0), list = StoreChild(f, 1);
        const float h = header ? FrameMeasure(header, {s->clientWidth, 0}).h : 0;
        if (header) FrameSetRect(header, {0, 0}, {s->clientWidth, h});
        if (list) FrameSetRect(list, {0, h}, {s->clientWidth, std::max(0.0f, s->clientHeight - h)});
    }
    void OnMeasure(uintptr_t w) override {
        const auto* m = reinterpret_cast<const FrMeasureMsg*>(w);
        if (!m || !m->out) return;
        const u32 f = frameId, header = StoreChild(f, 0), list = StoreChild(f, 1);
        const FrSizeF a = header ? FrameMeasure(header, {m->availableWidth, 0}) : FrSizeF{};
        // The tile row is measured without a width limit, so the column can ask for more than the
        // available width.
        const FrSizeF b = list ? FrameMeasure(list, {0, 0}) : FrSizeF{};
        *m->out = {std::max(a.w, b.w), a.h + b.h};
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        if (info->code == kTilesQuery) return tiles;
        return FrameDefProc(info, w, l);
    }

private:
    // Chooses the column's entries and adds a tile for each one that passes. The second column
    // starts from the default six and takes the first offer row whose flag the cart has; without a
    // cart the default stands.
    void Fill(u32 list) {
        FrameSendMessage(list, CTL_FLIST_MSG_CLEAR, 0, 0);
        tiles = 0;
        const u32* entries = kStart0;
        size_t n = std::size(kStart0);
        u32 style = 6912;
        if (kind == 1) {
            entries = kStart1Default;
            n = 6;
            style = 2816;
            if (const StoreCart* cart = StoreGetCart())
                for (const StartOffer& o : kStart1)
                    if (StoreCartHasOffer(cart, o.flag)) {
                        entries = o.entries;
                        break;
                    }
        }
        const u32 language = StoreLanguage();
        for (size_t i = 0; i < n; ++i) {
            const u32 e = entries[i];
            // Must precede ConstStoreGet, since the filler 100 is not a store entry. The 4096
            // offer therefore gives at most 3 tiles.
            if (e >= kStoreEntryCount) continue;
            const ConstStoreRow* row = ConstStoreGet(e);
            // A row value of 0 fits any language; other values must equal the store's language.
            if ((row->value == language || row->value == 0) && StoreProductOffered(e)) {
                // The entry serves as both the item key and the tile's parameter, so an entry
                // should appear once in a table.
                CtlFrameListAddItem(list, style, e, StoreProductTileProc, e);
                ++tiles;
            }
        }
    }
    u32 kind = 0, tiles = 0;
};

// The pane behind the welcome text.
class CPane final : public UiCtlInstance {
public:
    void OnPaint(uintptr_t w) override { PaintHeaderArt(frameId, reinterpret_cast<const FrPaintInfo*>(w)); }
};

class StartPage final : public UiCtlInstance {
public:
    // The banner's kind is chosen once, here, from the cart's offers; without a cart it is 12, the
    // same fallback that StoreBannerKind gives.
    void OnAttach(uintptr_t) override {
        const u32 f = frameId;
        const u32 title = FrameCreate(f, 768, 4, CtlTextMlProc, 0, nullptr);
        FrameSetFont(title, 9);
        CtlTextMlSetTextColor(title, &kWhite);
        CtlTextMlSetText(title, TextChars(TextGet(73491)));
        const u32 pane = FrameCreate(f, 0, 1, UiCtlBind<CPane>::Proc, 0, nullptr);
        const u32 hidden = FrameCreate(pane, 0, 0, CtlTextMlProc, 0, nullptr);
        FrameSetFont(hidden, 9);
        CtlTextMlSetTextColor(hidden, &kWhite);
        CtlTextMlSetText(hidden, TextChars(TextGet(73493)));
        FrameShow(hidden, 0);
        const StoreCart* cart = StoreGetCart();
        FrameCreate(f, 768, kStoreStartBanner, StoreNoticeProc, cart ? StoreBannerKind(cart) : 12, u"Banner");
        const CtlViewCreate content{0, CtlFrameListProc, 0};
        const u32 view = FrameCreate(f, 0x8300, kStoreStartColumns, UiCtlViewProc, uintptr_t(&content), u"Columns");
        if (const u32 list = CtlViewGetContent(view))
            for (u32 k = 0; k < 2; ++k) CtlFrameListAddItem(list, 768, k, StoreStartColumnProc, k);
    }
    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (!n || n->childId != kStoreStartBanner || n->code != kStoreNoticeNotifyClicked) return;
        const StoreCart* cart = StoreGetCart();
        // The product is looked up at the click, not stored with the banner. Without a cart or a
        // matching offer it is kStoreNoEntry, and the click does nothing.
        const u32 product = cart ? StoreBannerProduct(cart) : kStoreNoEntry;
        if (product >= kStoreEntryCount) return;
        // The kind goes out before the product. Selecting a kind makes the showcase display its
        // first offered entry, so a product sent earlier could be replaced by it.
        FrameBroadcast(STORE_MSG_GOTO_KIND, ConstStoreGet(product)->type, 0);
        FrameBroadcast(STORE_MSG_PRODUCT_SHOWN, product, 0);
    }
    void OnSize(uintptr_t w) override {
        const auto* s = reinterpret_cast<const FrSizeMsg*>(w);
        if (!s) return;
        const u32 f = frameId;
        float y = 0;
        if (const u32 title = StoreChild(f, 4)) {
            const float h = FrameMeasure(title, {s->clientWidth, 0}).h;
            FrameSetRect(title, {0, y}, {s->clientWidth, h});
            y += h;
        }
        if (const u32 banner = StoreChild(f, kStoreStartBanner)) {
            // Half as high as wide, up to 256: a width of 400 gives 200, a width of 800 gives 256.
            const float h = std::min(s->clientWidth / 2, 256.0f);
            FrameSetRect(banner, {0, y}, {s->clientWidth, h});
            y += h;
        }
        // The pane gets no height and y does not advance, so the columns begin right under the
        // banner.
        if (const u32 pane = StoreChild(f, 1)) FrameSetRect(pane, {0, y}, {s->clientWidth, 0});
        if (const u32 view = StoreChild(f, kStoreStartColumns))
            FrameSetRect(view, {0, y}, {s->clientWidth, std::max(0.0f, s->clientHeight - y)});
    }
};

}  // namespace IStoreStart

using namespace IStoreStart;

u32 StoreShowcaseProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<Showcase>::Proc(info, w, l);
}

u32 StoreStartPageProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<StartPage>::Proc(info, w, l);
}

u32 StoreStartColumnProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<Column>::Proc(info, w, l);
}

u32 StoreColumnHeaderProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<ColumnHeader>::Proc(info, w, l);
}

// Gives the banner for the first row whose offer the cart has, so the table order is the priority;
// 12 is the banner without an offer. cart must not be null.
u32 StoreBannerKind(const StoreCart* cart) {
    struct Row {
        u32 flag, kind;
    };
    // Flag 0 stands for Unlinked256 and comes ahead of 128. A cart with offers 128 and 256 gets
    // kind 10 while the access bit is clear, and kind 9 once it is set. The plain 256 row further
    // down then matters only if no earlier row matches.
    static constexpr Row kRows[] = {
        {4, 1},         {8, 4},       {32, 7},      {64, 8},        {0x40000, 20}, {0, 10},  // 0: 256 unlinked
        {128, 9},       {0x80000, 21}, {256, 10},   {512, 11},      {1024, 12},    {0x4000, 16},
        {0x8000, 17},   {0x10000, 18}, {0x20000, 19},
    };
    for (const Row& r : kRows) {
        if (r.flag == 0 ? Unlinked256(cart) : StoreCartHasOffer(cart, r.flag) != 0) return r.kind;
    }
    return 12;
}

// The product that a click on the banner opens, again by the first matching row. Offers without a
// row, such as 4 or 0x4000 alone, give kStoreNoEntry, as does 256 alone once the access bit is
// set.
u32 StoreBannerProduct(const StoreCart* cart) {
    struct Row {
        u32 flag, product;
    };
    static constexpr Row kRows[] = {
        {32, 73}, {8, 61}, {64, 76}, {0x40000, 95}, {0, 17}, {128, 79}, {0x80000, 98}, {512, 83}, {1024, 87}, {0x20000, 92},
    };
    for (const Row& r : kRows) {
        if (r.flag == 0 ? Unlinked256(cart) : StoreCartHasOffer(cart, r.flag) != 0) return r.product;
    }
    return kStoreNoEntry;
}

// Before the first product, -1 travels through the unsigned message result and is turned back by
// the cast.
s32 StoreShowcaseShown(u32 showcase) {
    return s32(FrameSendMessage(showcase, kShownQuery, 0, 0));
}

u32 StoreShowcaseVisiblePanel(u32 showcase) {
    return FrameSendMessage(showcase, kPanelQuery, 0, 0);
}

// The value comes back through a pointer because the message result is an integer. It is the
// target, not the animated position, and stays -1 if the frame does not answer.
float StoreShowcaseRevealTarget(u32 showcase) {
    float target = -1;
    FrameSendMessage(showcase, kRevealQuery, uintptr_t(&target), 0);
    return target;
}

// Counts the tiles that the column's last Fill added, after its filters.
u32 StoreStartColumnTiles(u32 column) {
    return FrameSendMessage(column, kTilesQuery, 0, 0);
}
