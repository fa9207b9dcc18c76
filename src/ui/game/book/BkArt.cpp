/*
 * Keeps one heap-allocated set of page materials for the current kind of book, and gives the
 * engine's text, markup, view and scroll controls the book's look. BkArtLoadSet must run before
 * BkArtGet, which takes its duplicates from that set. A view names BkArtScrollProc as its scroll
 * bar procedure; that bar draws its buttons from a cell list held from class init to class exit,
 * apart from the set, so replacing the set does not touch it.
 */
#include "ui/game/book/BkArt.h"

#include "base/rtl/EdAssert.h"
#include "engine/controls/CtlScroll.h"
#include "engine/controls/CtlText.h"
#include "engine/controls/CtlTextMl.h"
#include "engine/controls/CtlView.h"
#include "frames/FrApi.h"
#include "frames/FrGraphics.h"
#include "frames/FrModel.h"
#include "frames/FrMouse.h"
#include "frames/FrText.h"
#include "platform/storage/File.h"
#include "ui/UiCtlInstance.h"

namespace {

// Rows stand in the order of the BK_ART_ indices, which read this table and both arrays of ArtSet.
// A mask may name several kinds: row 6 has bits 0 and 1, so it loads for either.
constexpr BkArtRow kArt[kBkArtCount] = {
    {{256, 512}, 1u << 1, 332762},
    {{128, 512}, 1u << 1, 329763},
    {{64, 64}, 1u << 1, 335309},
    {{256, 512}, 1u << 0, 329742},
    {{256, 512}, 1u << 0, 329744},
    {{128, 128}, 1u << 0, 329765},
    {{256, 512}, (1u << 0) | (1u << 1), 329746},
    {{512, 512}, 1u << 3, 329768},
    {{128, 512}, 1u << 0, 332766},
    {{128, 512}, 1u << 0, 332768},
    {{64, 64}, 1u << 0, 332770},
};

constexpr u32 kScrollCellsFile = 329770, kScrollTrackFile = 329771, kScrollThumbFile = 329772;

struct ArtSet {
    HHandle material[kBkArtCount] = {};
    // True for an art of the current kind even when its material came back null, which lets
    // BkArtGet tell a picture the archive lacks from an art this kind does not use.
    bool loaded[kBkArtCount] = {};
};
ArtSet* s_set = nullptr;
HFrameImageList s_scrollCells = nullptr;

HHandle LoadMaterial(u32 file) { return BkArtLoadFile(file, 402); }

template <u32 kFont>
class CText : public UiCtlInstance {
public:
    static void OnClassQuery(FrClassQuery* q) { FrameAnswerBase(uintptr_t(q), CtlTextProc); }
    void OnAttach(uintptr_t) override { FrameSetFont(frameId, kFont); }
};

class CMarkup : public UiCtlInstance {
public:
    static void OnClassQuery(FrClassQuery* q) { FrameAnswerBase(uintptr_t(q), CtlTextMlProc); }
    void OnAttach(uintptr_t) override {
        FrameSetFont(frameId, 12);
        FrameSetMouseFlags(frameId, 0, ~0u);
    }
};

class CView : public UiCtlInstance {
public:
    static void OnClassQuery(FrClassQuery* q) { FrameAnswerBase(uintptr_t(q), CtlViewProc); }
    // The look message carries a pointer to a procedure slot in l; filling it puts the book's
    // scroll bar into the view.
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        if (info->code != CTL_VIEW_MSG_LOOK) return FrameDefProc(info, w, l);
        *reinterpret_cast<FrProc*>(l) = BkArtScrollProc;
        return 0;
    }
};

class CScroll : public UiCtlInstance {
public:
    static void OnClassQuery(FrClassQuery* q) { FrameAnswerBase(uintptr_t(q), CtlScrollProc); }
    static void OnClassInit() {
        KV_ASSERTM(!s_scrollCells, "BkArt: scroll bar cells loaded twice");
        char16_t name[8] = {};
        FileIdToName(kScrollCellsFile, name);
        // Cells of 16 by 16 in a picture of 64 by 16 make four, the cells 0 to 3 that OnAnswer
        // picks from.
        s_scrollCells = FrameImageListLoad(17, 7, 0, {16, 16}, {64, 16}, name, 4);
    }
    static void OnClassExit() {
        HandleClose(s_scrollCells);
        s_scrollCells = nullptr;
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        if (info->code != CTL_SCROLL_MSG_METRICS) return FrameDefProc(info, w, l);
        *reinterpret_cast<CtlScrollMetrics*>(l) = {16, 16};
        return 1;
    }
    // The book draws the bar's four parts in place of the plain bar's look.
    bool OnAnswer(const FrMsgInfo* info, uintptr_t w, uintptr_t) {
        if (info->code != FrMsgUpdate) return false;
        const auto* u = reinterpret_cast<const FrUpdateMsg*>(w);
        HHandle* out = reinterpret_cast<HHandle*>(u->d);
        const u32 state = CtlScrollGetPressed(frameId);
        char16_t name[8] = {};
        switch (u->a) {
            case CTL_SCROLL_DRAW_FWD_BUTTON:
                // State 1 is the forward button held down, 2 the back one: forward draws cell 3 or
                // 1, back cell 2 or 0. Both cases return true even without a cell list, so a
                // missing picture leaves the button undrawn instead of bringing the plain look
                // back.
                if (s_scrollCells) FrameAddImage(frameId, u->rect, s_scrollCells, state == 1 ? 3 : 1, u->c, out);
                return true;
            case CTL_SCROLL_DRAW_BACK_BUTTON:
                if (s_scrollCells) FrameAddImage(frameId, u->rect, s_scrollCells, state == 2 ? 2 : 0, u->c, out);
                return true;
            case CTL_SCROLL_DRAW_TRACK:
                FileIdToName(kScrollTrackFile, name);
                FrameAddTexture(frameId, u->rect, name, {16, 16}, {0, 0}, {16, 16}, 7, 0, u->c, out);
                return true;
            case CTL_SCROLL_DRAW_THUMB:
                FileIdToName(kScrollThumbFile, name);
                FrameAddTextureThirds(frameId, u->rect, name, {16, 16}, 7, 0, u->c, out);
                return true;
            default: return false;
        }
    }
};

}  // namespace

const BkArtRow& BkArtGetRow(u32 index) {
    KV_ASSERTM(index < kBkArtCount, "BkArt: art index");
    return kArt[index];
}

void BkArtLoadSet(u32 kind) {
    BkArtFreeSet();
    s_set = new ArtSet;
    for (u32 i = 0; i < kBkArtCount; ++i) {
        // The test for 32 comes first because a shift by the mask's width or more is undefined.
        // Kind 0 loads seven rows, 3 to 6 and 8 to 10; kind 2 matches none and leaves a set in
        // which no art counts as loaded.
        if (kind >= 32 || !(kArt[i].kinds & (1u << kind))) continue;
        s_set->loaded[i] = true;
        s_set->material[i] = LoadMaterial(kArt[i].file);
    }
}

void BkArtFreeSet() {
    if (!s_set) return;
    for (HHandle& m : s_set->material) HandleClose(m), m = nullptr;
    delete s_set;
    s_set = nullptr;
}

HHandle BkArtGet(u32 index) {
    KV_ASSERTM(index < kBkArtCount, "BkArt: art index");
    KV_ASSERTM(s_set, "BkArt: no art set");
    KV_ASSERTM(s_set->loaded[index], "BkArt: art not loaded for this book kind");
    return s_set->material[index] ? HandleDuplicate(s_set->material[index]) : nullptr;
}

FrSizeF BkArtGetSize(u32 index) { return BkArtGetRow(index).size; }

void BkArtDrawCorner(u32 frame, u32 side, FrRectF r) {
    HHandle material = BkArtGet(BK_ART_CORNER);
    if (!material) return;
    // Left pages get an x0 greater than x1, which mirrors the picture: with r.x0 = 0 the mark runs
    // from 60 to -4. On a right page with r.x1 = 256 it runs from 192 to 256, also 64 wide.
    const FrRectF at = side == 1 ? FrRectF{r.x0 + 60, r.y0 + 2, r.x0 - 4, r.y0 + 66}
                                 : FrRectF{r.x1 - 64, r.y0 + 2, r.x1, r.y0 + 66};
    FrameAddModel(frame, at, material, {1, 1}, {0, 0}, 1, nullptr);
    HandleClose(material);
}

u32 BkArtText12Proc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) { return UiCtlBind<CText<12>>::Proc(info, w, l); }
u32 BkArtText13Proc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) { return UiCtlBind<CText<13>>::Proc(info, w, l); }
u32 BkArtText14Proc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) { return UiCtlBind<CText<14>>::Proc(info, w, l); }

u32 BkArtMarkupProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CMarkup>::Proc(info, w, l);
}

u32 BkArtViewProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CView>::Proc(info, w, l);
}

u32 BkArtScrollProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CScroll>::Proc(info, w, l);
}

HHandle BkArtLoadFile(u32 file, u32 stageValue) {
    char16_t name[8] = {};
    FileIdToName(file, name);
    HHandle texture = FrGr().GrTextureLoad(name, 48);
    if (!texture) return nullptr;
    const u32 op = 7;
    HHandle material = FrGr().GrMaterialCreate(1, &texture, &op, &stageValue, nullptr, nullptr, 992, 0);
    // The texture handle is needed only to build the material; closing it here leaves the caller a
    // single handle to own.
    HandleClose(texture);
    return material;
}
