/*
 * Supplies the small parts a book is built from: buttons drawn by state, a picture frame, a clip
 * window for page faces, and the cursor and picture of an item drag. A button picks its image cell
 * while painting, so a state change only stores a value or clears what was painted. The image
 * lists are static, loaded when a button class starts and closed when it ends, and painting skips
 * a missing list. The picture frame and the face holder each work through one child with id 0 and
 * allow for its absence.
 */
#include "ui/game/book/BkButton.h"

#include <algorithm>

#include "avatars/CpsApi.h"
#include "base/rtl/Handle.h"
#include "engine/controls/CtlBtn.h"
#include "engine/controls/CtlImg.h"
#include "frames/FrApi.h"
#include "frames/FrContent.h"
#include "frames/FrCursor.h"
#include "frames/FrGraphics.h"
#include "frames/FrModel.h"
#include "frames/FrMouse.h"
#include "frames/FrMsg.h"
#include "frames/FrRect.h"
#include "frames/FrRelation.h"
#include "graphics/texture/GrTexture.h"
#include "platform/storage/File.h"
#include "ui/UiCtlInstance.h"
#include "ui/game/controls/GmCtlItemImage.h"

namespace {

constexpr u32 kButtonCellsFile = 329741, kTurnFile = 329767, kTurnFileAlt = 332772;
// The button texture has room for 8 by 2 cells of 32 pixels. Fifteen are loaded, as 0 to 14, so 15
// is the first index without an image.
constexpr u32 kNoCell = 15;

// A new button follows its own state and has style 5, whose cells would start at 15, so it paints
// nothing until a style message arrives.
struct Button : UiCtlInstance {
    u32 state = kBkButtonOwnState;
    u32 style = 5;
};

HFrameImageList s_buttonCells = nullptr;
HFrameImageList s_turnCells[2] = {nullptr, nullptr};  // plain, alternative

HFrameImageList LoadCells(u32 file, FrSizeF cell, FrSizeF texture, u32 count) {
    char16_t name[8] = {};
    FileIdToName(file, name);
    return FrameImageListLoad(17, 7, 0, cell, texture, name, count);
}

// 0 normal, 1 under the mouse, 2 disabled or pressed.
u32 OwnState(u32 frame) {
    // Disabled and pressed are tested before the mouse, since a pressed button is usually under
    // the mouse too and would otherwise get cell 1.
    if (!FrameIsEnabled(frame) || CtlBtnIsPressed(frame)) return 2;
    return FrameIsMouseOver(frame) ? 1 : 0;
}

}  // namespace

void BkButtonDragCursor(u32 frame, u32 accepted) {
    constexpr u32 kAccepted = 9075, kRefused = 8957, kRefusedImage = 89820;
    static const u32 kHot[2] = {0, 0};
    char16_t name[8] = {};
    FileIdToName(accepted ? kAccepted : kRefused, name);
    FrameSetCursor(frame, name, kHot);
    if (!accepted) {
        FileIdToName(kRefusedImage, name);
        FrameLoadCursor(frame, name);
    }
}

void BkButtonItemDragImage(u32 item) {
    // The hot point is half of 39 by 48, which centres the picture on the pointer. The item record
    // lives on the stack, so it is valid only during the send.
    if (const u32 cursor = FrameCreateDragImage(0, GmCtlItemImageProc, 0, {39, 48}, {19.5f, 24})) {
        const GmCtlItemImageItem shown{0, item, GM_ITEM_KIND_ITEM};
        FrameSendMessage(cursor, GM_ITEMIMAGE_MSG_ITEM, uintptr_t(&shown), 0);
    }
}

// Each style owns three cells in state order: style 1 in state 2 gives 2 + 3 = 5, and style 4 in
// state 2 gives 14, the last one. The minimum holds style 5 at 15. A state of 3 must be resolved
// first, or it would run into the next style's cells.
u32 BkButtonCell(u32 style, u32 state) { return std::min(kNoCell, state + 3 * style); }

namespace {

// A forced state wins over the real one, so a button set to state 0 looks normal even while it is
// disabled.
u32 CellOf(const Button& b) {
    return BkButtonCell(b.style, b.state == kBkButtonOwnState ? OwnState(b.frameId) : b.state);
}

class CButton final : public Button {
public:
    static void OnClassInit() { s_buttonCells = LoadCells(kButtonCellsFile, {32, 32}, {256, 64}, 15); }
    static void OnClassExit() {
        HandleClose(s_buttonCells);
        s_buttonCells = nullptr;
    }
    void OnPaint(uintptr_t w) override {
        const auto* p = reinterpret_cast<const FrPaintInfo*>(w);
        if (!p || !(p->layers & 1)) return;
        const u32 cell = CellOf(*this);
        const FrRectF r = p->client;
        // The image reaches beyond the button, 5 at the x0 and y0 edges and 6 at the others, so
        // the measured 22 by 22 is drawn over 33 by 33.
        if (cell < kNoCell && s_buttonCells)
            FrameAddImage(frameId, {r.x0 - 5, r.y0 - 5, r.x1 + 6, r.y1 + 6}, s_buttonCells, cell, 0, nullptr);
    }
    // OnPaint chooses the cell, so the content painted for the previous state has to be cleared
    // before the new one can appear.
    void OnEnable(uintptr_t) override { FrameClearContent(frameId); }
    void OnMouseHover(uintptr_t) override { FrameClearContent(frameId); }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case BK_BUTTON_MSG_GET_CELL:
                if (w) *reinterpret_cast<u32*>(w) = CellOf(*this);
                return 0;
            case BK_BUTTON_MSG_SET_STATE:
            case BK_BUTTON_MSG_SET_STYLE:
                (info->code == BK_BUTTON_MSG_SET_STATE ? state : style) = u32(w);
                FrameClearContent(frameId);
                return 0;
            default: return FrameDefProc(info, w, l);
        }
    }
    static void OnClassQuery(FrClassQuery* q) { FrameAnswerBase(uintptr_t(q), CtlBtnProc); }
    // The book's button keeps its own size; the plain button does not measure it.
    bool OnAnswer(const FrMsgInfo* info, uintptr_t w, uintptr_t) {
        if (info->code != FrMsgMeasure) return false;
        FrameAnswerMeasure(w, {22, 22});
        return true;
    }
};

class CTurnButton final : public UiCtlInstance {
public:
    static void OnClassQuery(FrClassQuery* q) { FrameAnswerBase(uintptr_t(q), CtlBtnProc); }
    static void OnClassInit() {
        // Three stacked cells of 36 take 108 of the 128 texture rows, in the order OwnState
        // numbers them, so its result serves directly as the cell index.
        s_turnCells[0] = LoadCells(kTurnFileAlt, {64, 36}, {64, 128}, 3);
        s_turnCells[1] = LoadCells(kTurnFile, {64, 36}, {64, 128}, 3);
    }
    static void OnClassExit() {
        for (HFrameImageList& c : s_turnCells) HandleClose(c), c = nullptr;
    }
    bool OnAnswer(const FrMsgInfo* info, uintptr_t w, uintptr_t) {
        if (info->code != FrMsgMeasure) return false;
        FrameAnswerMeasure(w, {64, 36});
        return true;
    }
    void OnPaint(uintptr_t w) override {
        const auto* p = reinterpret_cast<const FrPaintInfo*>(w);
        if (!p || !(p->layers & 1)) return;
        if (HFrameImageList cells = s_turnCells[FrameTestStyle(frameId, BK_TURN_BUTTON_ALT) ? 1 : 0])
            FrameAddImage(frameId, p->client, cells, OwnState(frameId), 0, nullptr);
    }
    void OnEnable(uintptr_t) override { FrameClearContent(frameId); }
    void OnMouseHover(uintptr_t) override { FrameClearContent(frameId); }
};

class CPicture final : public UiCtlInstance {
public:
    void OnAttach(uintptr_t) override {
        FrameCreate(frameId, 896, 0, CtlImgProc, 0, nullptr);
        FrameSetMouseFlags(frameId, 0, ~0u);
    }
    void OnSize(uintptr_t w) override {
        if (const auto* s = reinterpret_cast<const FrSizeMsg*>(w))
            if (const u32 image = Child(0)) FrameSetRect(image, {0, 0}, {s->clientWidth, s->clientHeight});
    }
    void OnMeasure(uintptr_t w) override {
        const auto* m = reinterpret_cast<const FrMeasureMsg*>(w);
        if (!m || !m->out) return;
        const u32 image = Child(0);
        // The answer is the image's measure plus the margins on both sides: 64 by 64 with margins
        // of 2 gives 68 by 68. Without an image child only the margins remain.
        const FrSizeF s = image ? FrameMeasure(image, {m->availableWidth, m->availableHeight}) : FrSizeF{0, 0};
        const FrRectF margins = FrameGetMargins(frameId);
        *m->out = {s.w + margins.x0 + margins.x1, s.h + margins.y0 + margins.y1};
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        if (info->code != BK_PICTURE_MSG_SET) return FrameDefProc(info, w, l);
        if (const auto* p = reinterpret_cast<const BkPicture*>(w)) Set(*p);
        return 0;
    }

private:
    // A null texture leaves the material null, and that null still goes to the image child, so an
    // entry with id 0 replaces the previous picture instead of leaving it up.
    void Set(const BkPicture& p) {
        HHandle texture = nullptr;
        if (p.id == 0) {
            // An entry without a picture shows none.
        } else if (p.source == 0) {
            texture = CpsLoadUiTexture(p.id);
        } else {
            char16_t name[8] = {};
            FileIdToName(p.id, name);
            texture = FrGr().GrTextureLoad(name, p.grey ? 112 : 48);
        }
        HHandle material = nullptr;
        if (texture) {
            if (p.grey) GrTextureAdjust(texture, 0, 1.0f, 0, 0.3f, 0.8f);
            const u32 op = 7, value = 402;
            material = FrGr().GrMaterialCreate(1, &texture, &op, &value, nullptr, nullptr, 992, 0);
            // Handles obtained here are closed here after being passed on: the texture once the
            // material is made from it, the material once the image has been given it.
            HandleClose(texture);
        }
        // The scale is the used share of the texture: 240 of 256 is 0.9375, and 330 of 512 is
        // 0.64453125. An unknown size kind passes zero for both.
        FrUv scale{0, 0};
        FrSizeF size{0, 0};
        if (p.sizeKind == BK_PICTURE_ICON) scale = {1, 1}, size = {64, 64};
        if (p.sizeKind == BK_PICTURE_PAGE) scale = {0.9375f, 0.64453125f}, size = {240, 330};
        if (const u32 image = Child(0)) CtlImgSetImage(image, material, scale, {0, 0}, size);
        HandleClose(material);
    }
};

// The owner may narrow the holder and shift its child offset, while the face keeps its full 256 by
// 450. It is therefore cut off, not squeezed.
class CFaceHolder final : public UiCtlInstance {
public:
    void OnAttach(uintptr_t) override {
        FrameSetChildOffset(frameId, 0, 0);
        FrameSetMouseFlags(frameId, 0, ~0u);
    }
    void OnChildNotify(uintptr_t w) override {
        // Codes up to 5 stop here. Higher ones are raised again from the holder's own frame, so
        // the owner matches them by the holder's child id.
        if (const auto* n = reinterpret_cast<const FrNotifyInfo*>(w); n && n->code > 5)
            FrameNotifyParent(frameId, n->code, n->wparam, n->lparam);
    }
    void OnSize(uintptr_t) override {
        if (const u32 face = Child(0)) FrameSetRect(face, {0, 0}, kBkFaceSize);
    }
    void OnMeasure(uintptr_t w) override { FrameAnswerMeasure(w, kBkFaceSize); }
    // The holder's own message sets its face; every other control message is the face's.
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        if (info->code == BK_FACE_HOLDER_MSG_SET) {
            // The old face goes first because the new one takes the same id 0. A null description
            // just empties the holder, and forwarded messages then answer 0.
            if (const u32 old = Child(0)) FrameDestroy(old);
            if (const auto* c = reinterpret_cast<const BkFaceHolderChild*>(w))
                FrameCreate(frameId, c->style, 0, c->proc, c->param, nullptr);
            return 0;
        }
        const u32 face = Child(0);
        return face ? FrameSendMessage(face, info->code, w, l) : 0;
    }
};

}  // namespace

u32 BkButtonGetCell(u32 button) {
    // Preset to the empty cell, so a frame that leaves the message unanswered reads as drawing
    // nothing.
    u32 cell = kNoCell;
    FrameSendMessage(button, BK_BUTTON_MSG_GET_CELL, uintptr_t(&cell), 0);
    return cell;
}

u32 BkButtonProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CButton>::Proc(info, w, l);
}

u32 BkTurnButtonProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CTurnButton>::Proc(info, w, l);
}

u32 BkPictureProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CPicture>::Proc(info, w, l);
}

u32 BkFaceHolderProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CFaceHolder>::Proc(info, w, l);
}
