/*
 * Shows a picture book as one fixed page with a scrolled text over its art, plus a close button.
 * The book frame creates the page and the button, and each opened or changed message makes it send
 * page 1 to the page frame, which fetches the text through the shared context. A press on the
 * button travels up as a close notice, and the viewer does the closing.
 */
#include "ui/game/book/BkPictureBook.h"

#include "base/rtl/Handle.h"
#include "engine/controls/CtlBtn.h"
#include "engine/controls/CtlTextMl.h"
#include "engine/controls/CtlView.h"
#include "frames/FrLayoutPass.h"
#include "frames/FrModel.h"
#include "frames/FrRect.h"
#include "ui/game/book/BkArt.h"
#include "ui/game/book/BkButton.h"
#include "ui/game/book/BkFace.h"
#include "ui/game/book/BkMain.h"
#include "ui/game/book/BkToc.h"
#include "ui/game/book/BkUtil.h"

namespace {

using namespace IBkFace;

constexpr u32 kPictureBookKind = 3;
// Page 0 is the contents, which this kind does not show, so its page is number 1.
constexpr u32 kOnlyPage = 1;
constexpr FrSizeF kSize{400, 500};

// The picture book's one page: its art and its text.
class CPage final : public UiCtlInstance {
public:
    void OnAttach(uintptr_t) override { body = CreateBody(frameId, BK_PICTURE_PAGE_BODY); }
    void OnPaint(uintptr_t w) override {
        const auto* p = reinterpret_cast<const FrPaintInfo*>(w);
        if (!p || !(p->layers & 1)) return;
        // BkArtGet gives a handle that this paint must close, and without a material nothing is
        // drawn.
        if (HHandle material = BkArtGet(BK_ART_PICTURE_BOOK)) {
            FrameAddModel(frameId, p->outer, material, {400.0f / 512, 500.0f / 512}, {0, 0}, 0, nullptr);
            HandleClose(material);
        }
    }
    void OnSize(uintptr_t w) override {
        // At the full 400 by 500 the insets leave the text from 30 to 370 across and from 80 to
        // 420 down, a square of 340.
        FrRectF r = Client(w);
        MarginsInsetRect(MARGINS_TOP, &r, 80);
        MarginsInsetRect(MARGINS_LEFT, &r, 30);
        MarginsInsetRect(MARGINS_RIGHT, &r, 30);
        MarginsInsetRect(MARGINS_BOTTOM, &r, 80);
        Dock(frameId, BK_PICTURE_PAGE_BODY, MARGINS_TOP | MARGINS_FILL_WIDTH | MARGINS_FILL_HEIGHT, &r);
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        if (info->code != BK_PICTURE_PAGE_MSG_SET) return FrameDefProc(info, w, l);
        Set(u32(w));
        return 0;
    }

private:
    void Set(u32 shown) {
        // The page must lie in 1 to slotCount - 1. A book without pages has slotCount 1, so page 1
        // fails the test and the text is hidden rather than left over from before.
        if (shown == 0 || shown >= BkContextGet()->slotCount) {
            Show(frameId, BK_PICTURE_PAGE_BODY, false);
            return;
        }
        // SetBody also hides the view when the page has no text.
        SetBody(frameId, BK_PICTURE_PAGE_BODY, body, BkUtilGetPageTexts(shown).body);
        FrameQueueLayout(frameId);
    }

    u32 body = 0;  // the markup frame inside the view
};

void ShowOnlyPage(u32 book) {
    if (const u32 page = Child(book, BK_PICTURE_BOOK_PAGE)) FrameSendMessage(page, BK_PICTURE_PAGE_MSG_SET, kOnlyPage, 0);
}

}  // namespace

namespace {

class CBook final : public UiCtlInstance {
public:
    void OnAttach(uintptr_t) override {
        // The set is loaded before the children exist, so their first paint can find its art.
        BkArtLoadSet(kPictureBookKind);
        if (const u32 close = Create(frameId, BK_TURN_BUTTON_ALT, BK_PICTURE_BOOK_CLOSE, BkTurnButtonProc)) FrameSetLayer(close, 0);
        if (const u32 page = Create(frameId, 0, BK_PICTURE_BOOK_PAGE, BkPictureBookPageProc)) FrameSetLayer(page, 1);
    }
    void OnChildNotify(uintptr_t w) override {
        if (const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
            n && n->childId == BK_PICTURE_BOOK_CLOSE && n->code == CTL_BTN_NOTIFY_ACTIVATED)
            FrameNotifyParent(frameId, BK_NOTIFY_CLOSE, 0, 0);
    }
    void OnSize(uintptr_t w) override {
        if (const auto* s = reinterpret_cast<const FrSizeMsg*>(w)) {
            if (const u32 page = Child(BK_PICTURE_BOOK_PAGE)) FrameSetRect(page, {0, 0}, {s->clientWidth, s->clientHeight});
            if (const u32 close = Child(BK_PICTURE_BOOK_CLOSE)) FrameSetRect(close, {391, 450}, FrameMeasure(close, {64, 36}));
        }
    }
    void OnMeasure(uintptr_t w) override { FrameAnswerMeasure(w, kSize); }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        // With a single page there is no place to keep, so both messages do the same. The
        // inventory message falls through, as nothing here depends on carried items.
        if (info->code != BK_CONTENT_MSG_OPENED && info->code != BK_CONTENT_MSG_CHANGED) return FrameDefProc(info, w, l);
        ShowOnlyPage(frameId);
        return 0;
    }
};

}  // namespace

u32 BkPictureBookProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CBook>::Proc(info, w, l);
}

u32 BkPictureBookPageProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CPage>::Proc(info, w, l);
}
