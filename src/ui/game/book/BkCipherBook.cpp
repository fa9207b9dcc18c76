/*
 * Runs a book that shows either its contents, while it holds no page, or a page, and hides the
 * swap between them behind a closing cover. A child's notification closes the cover, tells the
 * parent and records the wanted page. Each tick moves the fold towards its target, reopens the
 * cover once the context's page mask agrees with that page, and lays the parts out. Dropping an
 * item only selects it for the contents. One static pointer gives outside readers the live book's
 * state.
 */
#include "ui/game/book/BkCipherBook.h"

#include <algorithm>
#include <bit>

#include "base/rtl/Handle.h"
#include "client/CliUiMsg.h"
#include "engine/controls/Ctl3dModel.h"
#include "engine/controls/CtlBtn.h"
#include "engine/controls/CtlImg.h"
#include "frames/FrContent.h"
#include "frames/FrLayoutPass.h"
#include "frames/FrRect.h"
#include "platform/storage/File.h"
#include "ui/game/book/BkArt.h"
#include "ui/game/book/BkButton.h"
#include "ui/game/book/BkFace.h"
#include "ui/game/book/BkMain.h"
#include "ui/game/book/BkTocCipher.h"
#include "ui/game/book/BkUtil.h"
#include "ui/game/inventory/InvSlot.h"

namespace {

using namespace IBkFace;

struct Cipher : UiCtlInstance {
    // A shownPage of 0 means the contents, and a selected of -1 means no item. shownPage is what
    // was last asked for and can run ahead of the context's mask.
    BkCipherBook book = {};
};

Cipher* s_live = nullptr;

// Zero means an empty book. The context is read without a null test, so one has to exist before
// this is called.
u32 Mask() { return BkContextGet()->pageMask; }

// Bit n stands for page n + 1: the mask 0b101 has 29 leading zeros and gives page 3. An empty mask
// gives 0, the contents.
u32 HighestPage(u32 mask) { return mask ? u32(32 - std::countl_zero(mask)) : 0; }

void RefreshContents(Cipher* c) {
    const BkCipherTocRange range{1, 9, 1};
    // The child is a face holder, which hands the message on to the contents face. The range is on
    // the stack and valid only during the send.
    if (const u32 toc = Child(c->frameId, BK_CIPHER_CONTENTS)) FrameSendMessage(toc, BK_CIPHER_TOC_MSG_SET, uintptr_t(&range), 0);
}

void ShowPage(Cipher* c, u32 page) {
    // This fills a face but leaves its visibility to ShowFaces, so a page can be prepared while
    // the cover is still closing.
    c->book.shownPage = page;
    if (page == 0) {
        RefreshContents(c);
        return;
    }
    if (const u32 face = Child(c->frameId, BK_CIPHER_PAGE)) FrameSendMessage(face, BK_CIPHER_PAGE_MSG_SET, page, 0);
}

// The visible face follows the book's content.
void ShowFaces(Cipher* c) {
    Show(c->frameId, BK_CIPHER_CONTENTS, Mask() == 0);
    Show(c->frameId, BK_CIPHER_PAGE, Mask() != 0);
}

// Clearing open is what lets Tick reopen the book later. Both faces are disabled until then, to
// keep a second insert or removal from starting halfway.
void CloseCover(Cipher* c) {
    if (const u32 model = Child(c->frameId, BK_CIPHER_MODEL)) Ctl3dModelPlay(model, kBkCipherCloseSequence, kBkCipherCloseFlags);
    c->book.target = 0;
    c->book.open = 0;
    if (const u32 face = Child(c->frameId, BK_CIPHER_PAGE)) FrameSendMessage(face, BK_CIPHER_PAGE_MSG_ENABLE, 0, 0);
    if (const u32 toc = Child(c->frameId, BK_CIPHER_CONTENTS)) FrameEnable(toc, 0);
}

void Layout(Cipher* c) {
    const BkCipherCoverLayout l = BkCipherCoverCompute(c->book.position);
    const u32 f = c->frameId;
    if (const u32 spine = Child(f, BK_CIPHER_SPINE)) {
        FrameShow(spine, l.spineShown);
        if (l.spineShown) {
            FrameSetRect(spine, {kBkCipherWidth / 4, 20}, l.spineSize);
            FrameSetChildOffset(spine, l.spineOffset.x, l.spineOffset.y);
        }
    }
    // Only the face on show is placed, so the layout has to run again after ShowFaces swaps them.
    const u32 face = Shown(f, BK_CIPHER_CONTENTS) ? Child(f, BK_CIPHER_CONTENTS) : Child(f, BK_CIPHER_PAGE);
    if (face) {
        FrameSetRect(face, l.faceAt, l.faceSize);
        FrameSetChildOffset(face, l.faceOffset.x, l.faceOffset.y);
    }
    if (const u32 close = Child(f, BK_CIPHER_CLOSE)) FrameSetRect(close, l.closeAt, FrameMeasure(close, {64, 36}));
}

void Tick(Cipher* c, float seconds) {
    // Without a context or a book the fold stands still. This test has to come before Mask reads
    // the context.
    if (!BkContextExists() || BkContextGet()->book == kBkNoBook) return;
    BkCipherBook& b = c->book;
    BkCipherBookStep(&b, seconds);
    // After an insert, shownPage is already set while the mask may still be 0, and a removal gives
    // the reverse. The cover stays closed until both are zero or both are not.
    const bool consistent = (b.shownPage != 0 && Mask() != 0) || (b.shownPage == 0 && Mask() == 0);
    if (!b.open && b.position < 0.1f && consistent) {
        b.target = 1.0f;
        // Opening starts at 0.1 whatever smaller value the damping had reached. The faces are
        // swapped at this point, while the book is almost shut, and open then bars this block
        // until the next CloseCover.
        b.position = 0.1f;
        b.open = 1;
        ShowFaces(c);
        if (const u32 face = Child(c->frameId, BK_CIPHER_PAGE)) FrameSendMessage(face, BK_CIPHER_PAGE_MSG_ENABLE, 1, 0);
        if (const u32 toc = Child(c->frameId, BK_CIPHER_CONTENTS)) FrameEnable(toc, 1);
    }
    Layout(c);
}

void FromChild(Cipher* c, const FrNotifyInfo* n) {
    const u32 f = c->frameId;
    switch (n->childId) {
        case BK_CIPHER_CLOSE:
            if (n->code == CTL_BTN_NOTIFY_ACTIVATED) FrameNotifyParent(f, BK_NOTIFY_CLOSE, 0, 0);
            return;
        case BK_CIPHER_CONTENTS:
            switch (n->code) {
                case BK_CTOC_NOTIFY_INSERT:
                case BK_CTOC_NOTIFY_TURN: {
                    const u32 page = u32(n->wparam);
                    // Page 0 is the contents and cannot be inserted. The upper bound is exclusive:
                    // a slotCount of 9 lets pages 1 to 8 through.
                    if (page == 0 || page >= BkContextGet()->slotCount) return;
                    CloseCover(c);
                    FrameNotifyParent(f, BK_NOTIFY_INSERT, page, 0);
                    ShowPage(c, page);
                    return;
                }
                case BK_CTOC_NOTIFY_ASK_SELECTED:
                    if (n->wparam) *reinterpret_cast<s32*>(n->wparam) = c->book.selected;
                    return;
                case BK_CTOC_NOTIFY_DRAGGED_AWAY:
                    // The contents no longer offer the item's pages.
                    c->book.selected = -1;
                    RefreshContents(c);
                    return;
                default: return;
            }
        case BK_CIPHER_PAGE:
            // The page face acts only while the book holds its page.
            if (n->code != BK_CPAGE_NOTIFY_TAKE_OUT || c->book.shownPage == 0) return;
            CloseCover(c);
            // The parent is told before ShowPage sets shownPage to 0; in the other order it would
            // receive page 0.
            FrameNotifyParent(f, BK_NOTIFY_TAKE_OUT, c->book.shownPage, 0);
            c->book.selected = -1;
            ShowPage(c, 0);
            return;
        default: return;
    }
}

// A carried page of this book, not the one already selected, that the book
// lacks.
bool Accepts(const Cipher* c, const FrDragMsg* m) {
    if (!m || m->kind != kInvDragItem || Mask() != 0) return false;
    const u32 item = u32(m->data);
    if (s32(item) == c->book.selected) return false;
    const s32 page = BkUtilFindPageOfItem(item);
    return page > 0 && !BkUtilIsPagePresent(u32(page));
}

void Opened(Cipher* c) {
    // Another cipher book may have been open in this frame.
    c->book.selected = -1;
    // The selection is dropped before this point, so contents that ask for it get -1 and not the
    // previous book's item.
    c->book.shownPage = HighestPage(Mask());
    ShowPage(c, c->book.shownPage);
    ShowFaces(c);
    FrameQueueLayout(c->frameId);
}

class CCipher final : public Cipher {
public:
    void OnAttach(uintptr_t) override {
        const u32 frame = frameId;
        s_live = this;
        BkArtLoadSet(kCipherKind);
        if (const u32 model = Create(frame, 0x140, BK_CIPHER_MODEL, Ctl3dModelProc)) {
            FrameSetLayer(model, 3);
            const float eye[3] = {0, 39.5f, 0};
            Ctl3dModelSetEye(model, eye);
            const float direction[3] = {1, -1, -1};
            const u8 white[4] = {255, 255, 255, 0};
            Ctl3dModelSetLight(model, direction, white, 0.75f, white, 0.1f);
            char16_t name[8] = {};
            FileIdToName(kBkCipherCoverFile, name);
            Ctl3dModelSetModel(model, name);
        }
        if (const u32 spine = Create(frame, 0, BK_CIPHER_SPINE, CtlImgProc)) {
            FrameSetLayer(spine, 1);
            HHandle material = BkArtGet(BK_ART_CIPHER_SPINE);
            CtlImgSetImage(spine, material, {1, 450.0f / 512}, {0, 0}, {128, 512});
            HandleClose(material);
        }
        if (const u32 close = Create(frame, BK_TURN_BUTTON_ALT, BK_CIPHER_CLOSE, BkTurnButtonProc)) FrameSetLayer(close, 2);
        const FrProc faces[2] = {BkCipherTocProc, BkCipherPageProc};
        for (u32 i = 0; i < 2; ++i) {
            // The ids follow the array order, so BK_CIPHER_PAGE has to be BK_CIPHER_CONTENTS + 1.
            // Both holders start hidden, and ShowFaces later reveals one.
            const u32 holder = Create(frame, 0, BK_CIPHER_CONTENTS + i, BkFaceHolderProc);
            if (!holder) continue;
            const BkFaceHolderChild child{0, faces[i], 0};
            FrameSendMessage(holder, BK_FACE_HOLDER_MSG_SET, uintptr_t(&child), 0);
            FrameShow(holder, 0);
            FrameSetLayer(holder, 0);
        }
        FrameRegisterNotify(frame, FrMsgTick);
        FrameRegisterNotify(frame, UI_MSG_ITEM_REMOVED);
        FrameSetMouseFlags(frame, kAcceptsDrops, 0);
        FrameFade(frame, 0, 1.0f, 0.5f, 4);
    }
    void OnDetach() override {
        // A newer book may have attached first and taken the pointer, which this one must then
        // leave alone.
        if (s_live == this) s_live = nullptr;
    }
    void OnChildNotify(uintptr_t w) override {
        if (const auto* n = reinterpret_cast<const FrNotifyInfo*>(w)) FromChild(this, n);
    }
    void OnSize(uintptr_t w) override {
        if (const auto* s = reinterpret_cast<const FrSizeMsg*>(w))
            if (const u32 model = Child(BK_CIPHER_MODEL)) FrameSetRect(model, {0, 0}, {s->clientWidth / 2, s->clientHeight});
        Layout(this);
    }
    void OnMeasure(uintptr_t w) override { FrameAnswerMeasure(w, {kBkCipherWidth, kBkCipherHeight}); }
    void OnTick(uintptr_t w) override {
        if (const auto* t = reinterpret_cast<const FrTickMsg*>(w)) Tick(this, t->smoothed);
    }
    void OnDragOver(uintptr_t w) override {
        const auto* m = reinterpret_cast<const FrDragMsg*>(w);
        if (m && m->accepted && Accepts(this, m)) *reinterpret_cast<u32*>(m->accepted) = 3;
    }
    void OnDrop(uintptr_t w) override {
        const auto* m = reinterpret_cast<const FrDragMsg*>(w);
        if (!m || m->kind != kInvDragItem) return;
        const u32 item = u32(m->data);
        // The page enters the book later, when the contents raise their notification and FromChild
        // passes it to the parent.
        if (s32(item) != book.selected && BkUtilFindPageOfItem(item) > 0) {
            book.selected = s32(item);
            RefreshContents(this);
        }
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case UI_MSG_ITEM_REMOVED:
                // The test for -1 is needed because -1 as u32 is 0xffffffff, which r[1] could
                // otherwise match.
                if (const auto* r = reinterpret_cast<const u32*>(w); r && book.selected != -1 && r[1] == u32(book.selected)) {
                    book.selected = -1;
                    RefreshContents(this);
                }
                return 0;
            case BK_CONTENT_MSG_OPENED: Opened(this); return 0;
            case BK_CONTENT_MSG_CHANGED: {
                // A page that arrived while the contents were shown is shown.
                u32 page = 0;
                // A page already asked for is kept, so the change that follows an insert does not
                // jump to a higher page of the mask.
                if (Mask()) page = book.shownPage ? book.shownPage : HighestPage(Mask());
                ShowPage(this, page);
                return 0;
            }
            case BK_CONTENT_MSG_INVENTORY: RefreshContents(this); return 0;
            default: return FrameDefProc(info, w, l);
        }
    }
};

}  // namespace

// Opening has two stages: up to 0.75 the face widens, then the spine grows and pushes it right. At
// 0.375 the face has half its width and there is no spine; at 0.9 the face is full and the spine
// is 0.6 * W / 4 = 0.15 W wide.
BkCipherCoverLayout BkCipherCoverCompute(float position) {
    const float W = kBkCipherWidth, H = kBkCipherHeight, A = 0.75f * W;
    const float I = std::max(0.0f, (position - 0.75f) * 4);
    BkCipherCoverLayout l{};
    l.spineSize = {I * W * 0.25f, H - 40};
    l.spineShown = I >= 0.1f;
    l.spineOffset = {(1 - position) * W * -0.25f, 0};
    const float Q = position > 0.75f ? 1.0f : position / 0.75f;
    l.faceAt = {0.25f * W + l.spineSize.w - 0.5f, 20};
    l.faceSize = {Q * A, H - 40};
    // The shift is minus the hidden width: with Q at 0.5 the window is 0.375 W wide and the offset
    // is -0.375 W.
    l.faceOffset = {-(1 - Q) * A, 0};
    l.closeAt = {l.faceAt.x + l.faceSize.w - 139, 400};
    return l;
}

// A critically damped spring, with k approximating exp(-u) by the series in its divisor, so a long
// frame does not make it diverge. With smoothing 0.2, dt 0.1, target 1 and the book at rest at 0,
// omega is 10, u is 1 and k is 0.375, giving position 0.25 and velocity 3.75. smoothing must not
// be zero.
void BkCipherBookStep(BkCipherBook* b, float dt) {
    const float omega = 2 / b->smoothing, u = omega * dt;
    const float d = b->position - b->target;
    const float t = (omega * d + b->velocity) * dt;
    const float k = 1 / (1 + u + 0.5f * u * u + u * u * u / 6);
    b->position = b->target + (d + t) * k;
    b->velocity = (b->velocity - omega * t) * k;
}

// Null while no book is attached. The pointer leads into the live frame's own state, so it must
// not be kept beyond that frame's life.
const BkCipherBook* BkCipherBookGetState() { return s_live ? &s_live->book : nullptr; }

u32 BkCipherBookProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CCipher>::Proc(info, w, l);
}
