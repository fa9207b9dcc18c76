/*
 * Builds and switches the children of the account screens from a table of rows, and supplies the
 * small control subclasses those children use. ActPagesShow reads the current page of a
 * UiInterfaceState, hides the rows outside it, creates missing ones through each row's create
 * function, then sets the title and the layout. The create helpers pair a base control with the
 * handlers pushed over it, and the Proc functions bind the subclasses to the message form the
 * frames call. The check-mark images live in a handle the caller owns, loaded before a mark is
 * created from it.
 */
#include "ui/account/ActPages.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Handle.h"
#include "engine/controls/CtlBtn.h"
#include "engine/controls/CtlDef.h"
#include "engine/controls/CtlImageList.h"
#include "engine/controls/CtlText.h"
#include "frames/FrApi.h"
#include "frames/FrContent.h"
#include "frames/FrForm.h"
#include "frames/FrKey.h"
#include "frames/FrModel.h"
#include "frames/FrMouse.h"
#include "frames/FrMsg.h"
#include "frames/FrRelation.h"
#include "frames/FrText.h"
#include "platform/storage/File.h"
#include "text/TextApi.h"
#include "ui/UiCtlDefInstance.h"
#include "ui/controls/UiArt.h"
#include "ui/controls/UiCaption.h"
#include "ui/controls/UiCtlBorder.h"
#include "ui/controls/UiCtlBtn.h"
#include "ui/controls/UiCtlSmall.h"
#include "ui/controls/UiCtlTip.h"

namespace IActPages {

constexpr u32 kButtonClassStyle = 0x8000;
constexpr u32 kTitleStyle = 0x9000, kTitleText = 348;
constexpr float kListLineMargin = 3.0f;
constexpr float kBorderArtHeight = 380.0f, kBorderArtRightGap = 8.0f;
constexpr u32 kBorderArtBlend = 7, kBorderArtFlags = 410;
constexpr FrSizeF kBorderArtTexture{1024, 512};

// The product push button: the class query also sets the background style.
class CButton final : public UiCtlInstance {
public:
    // The style bit is or-ed in after the base has answered, so it adds to the style the base left
    // instead of being overwritten by it.
    static void OnClassQuery(FrClassQuery* q) {
        FrameAnswerBase(uintptr_t(q), CtlBtnProc);
        *q->style |= kButtonClassStyle;
    }
};

// A banner that takes no mouse input.
class CBottomBar final : public UiCtlDefInstance {
public:
    void OnAttach(uintptr_t) override { FrameSetMouseFlags(frameId, 0, ~0u); }
    // The width is taken from each paint message, so a resized bar is drawn at its new width; a
    // paint without its record draws nothing.
    void OnPaint(uintptr_t w) override {
        if (const auto* p = reinterpret_cast<const FrPaintInfo*>(w)) {
            const float width = p->clientWidth;
            UiArtDrawBanner(frameId, &width, 0);
        }
    }
};

class CPlainText final : public UiCtlInstance {
public:
    static void OnClassQuery(FrClassQuery* q) { FrameAnswerBase(uintptr_t(q), CtlTextProc); }
};

class CEdit final : public UiCtlInstance {
public:
    static void OnClassQuery(FrClassQuery* q) { FrameAnswerBase(uintptr_t(q), UiCtlEditProc); }
};

// Its margins are its own: the text control under it never gives them.
class CListLine final : public UiCtlInstance {
public:
    static void OnClassQuery(FrClassQuery* q) { FrameAnswerBase(uintptr_t(q), CtlTextProc); }
    // Returning true ends the margin query with these values. Any other code returns false and is
    // left to the base control.
    bool OnAnswer(const FrMsgInfo* info, uintptr_t, uintptr_t l) {
        if (info->code != FrMsgGetMargins) return false;
        *reinterpret_cast<FrRectF*>(l) = {kListLineMargin, kListLineMargin, kListLineMargin, kListLineMargin};
        return true;
    }
};

// The art is one shared file texture: it is drawn as it is, since shifting
// its colours in place at every paint would shift them again each time. The
// entry's flags, which only the message carries, choose the art.
class CBorderArt final : public UiCtlInstance {
public:
    bool OnAnswer(const FrMsgInfo* info, uintptr_t w, uintptr_t) {
        const auto* p = reinterpret_cast<const FrPaintInfo*>(w);
        // Only a paint that rebuilds layer 0 adds the texture; the other layers have nothing of
        // this art.
        if (info->code != FrMsgPaint || !p || !(p->layers & 1)) return false;
        char16_t name[16];
        FileIdToName(info->flags & 1 ? kActBorderArtFileAlt : kActBorderArtFile, name);
        // Only the width follows the client: a client 600 wide gives a rectangle 592 wide and
        // still 380 high. At a width of 8 or less nothing is drawn.
        const float right = p->clientWidth - kBorderArtRightGap;
        if (right > 0) {
            const FrRectF r{0, 0, right, kBorderArtHeight};
            FrameAddTexture(frameId, r, name, kBorderArtTexture, {0, 0}, kBorderArtTexture, kBorderArtBlend,
                            kBorderArtFlags, 0, nullptr);
        }
        // False even after drawing, so the paint message still goes on to the frame's other
        // handlers.
        return false;
    }
};

}  // namespace IActPages

using namespace IActPages;

// A child that is being destroyed counts as absent, so ActPagesShow creates a fresh one under the
// same id instead of showing one that is about to vanish.
u32 ActPagesChild(u32 frame, u32 id) {
    const u32 c = FrameGetChild(frame, id);
    return c && !FrameIsDestroying(c) ? c : 0;
}

// The current page must be valid, which UiInterfaceStateGetNext asserts, and below 32, because
// each row keeps its pages as bits of a u32.
void ActPagesShow(u32 frame, const ActPageRow* rows, u32 count, const UiInterfaceState& state, u32 titleId,
                  u32 titleText, const char16_t* form) {
    const s32 current = state.current;
    // Only -1 counts as a dead end. A screen's own marker past the page count still enables the
    // rows that need a next page.
    const bool leadsOn = UiInterfaceStateGetNext(state) != -1;
    for (u32 i = 0; i < count; ++i) {
        const ActPageRow& row = rows[i];
        u32 child = ActPagesChild(frame, row.id);
        // A row with states 0x05 passes here for pages 0 and 2. On other pages it is hidden if it
        // exists, and is not created just to be hidden.
        if (!(row.states & (1u << u32(current)))) {
            if (child) FrameShow(child, 0);
            continue;
        }
        if (!child) {
            child = row.create(frame, row.id, row.name);
            if (!child) continue;
            // Done only at creation: a row that is shown again keeps its handler, and a second
            // push would stack another panel on it.
            if (row.artPanel) FramePushHandler(child, UiArtPanelProc, 0);
            FrameSetLayer(child, row.layer);
        }
        FrameShow(child, 1);
        if (row.focus) {
            // The focus moves only when it is outside the child, so showing the same page again
            // does not take it from a control nested in that child.
            const u32 focus = FrameGetFocus();
            if (!focus || !FrameContains(child, focus)) FrameSetFocus(child);
        }
        if (row.needsNext) FrameEnable(child, leadsOn);
    }
    // Comes after the loop because the title may itself be a row that was created just now.
    if (const u32 title = ActPagesChild(frame, titleId)) CtlTextSetText(title, TextChars(TextGet(titleText)));
    // The form is applied last, when the children of this page exist.
    FrameApplyLayout(frame, form);
}

// Every existing row gets the same value, including those with needsNext; ActPagesShow sets the
// ones it shows from the page's link again.
void ActPagesEnable(u32 frame, const ActPageRow* rows, u32 count, u32 enable) {
    for (u32 i = 0; i < count; ++i)
        if (const u32 child = ActPagesChild(frame, rows[i].id)) FrameEnable(child, enable);
}

// The caller's style goes to the frame's creation, while the class style comes from CButton's
// class query. UiCtlBtnProc is pushed over that base.
u32 ActPagesButton(u32 parent, u32 id, const char16_t* name, u32 style, u32 text) {
    const u32 b = FrameCreate(parent, style, id, UiCtlBind<CButton>::Proc, 0, name);
    FramePushHandler(b, UiCtlBtnProc, 0);
    CtlBtnSetText(b, TextChars(TextGet(text)));
    return b;
}

u32 ActPagesText(u32 parent, u32 id, const char16_t* name, u32 style, u32 text, s32 font) {
    const u32 t = FrameCreate(parent, style, id, ActCtlPlainTextProc, 0, name);
    CtlTextSetText(t, TextChars(TextGet(text)));
    // Font 0 is a usable index, so only a negative value, such as the default -1, leaves the
    // control's font alone.
    if (font >= 0) FrameSetFont(t, u32(font));
    return t;
}

u32 ActPagesTitle(u32 parent, u32 id, const char16_t* name) {
    const u32 t = FrameCreate(parent, kTitleStyle, id, CtlTextProc, 0, name);
    FramePushHandler(t, UiCtlTipTextProc, 0);
    // A starting text; ActPagesShow replaces it when given this child's id as the title.
    CtlTextSetText(t, TextChars(TextGet(kTitleText)));
    return t;
}

u32 ActPagesBorder(u32 parent, u32 id, const char16_t* name, u32 flags) {
    const u32 b = FrameCreate(parent, 0, id, UiCtlBind<UiCtlDefInstance>::Proc, 0, name);
    // The flags belong to the pushed border handler; the frame itself is created with style 0.
    FramePushHandler(b, UiCtlBorderProc, flags);
    FrameSetMouseFlags(b, 0, ~0u);
    return b;
}

u32 ActPagesBottomBar(u32 parent, u32 id, const char16_t* name) {
    return FrameCreate(parent, 0, id, UiCtlBind<CBottomBar>::Proc, 0, name);
}

void ActPagesFadeOut(u32 frame) {
    FrameFade(frame, 1.0f, 0.0f, 0.25f, 1);
}

u32 ActCtlPlainTextProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CPlainText>::Proc(info, w, l);
}

u32 ActCtlEditProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CEdit>::Proc(info, w, l);
}

u32 ActCtlListLineProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CListLine>::Proc(info, w, l);
}

// Meant to be pushed onto a frame: the flags given with the push arrive as info->flags, where
// OnAnswer picks the art by bit 0.
u32 ActCtlBorderArtProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CBorderArt>::Proc(info, w, l);
}

void ActMarksLoad(HFrameImageList* marks) {
    // Loading over a live handle would lose the first image list without closing it.
    KV_ASSERTM(!*marks, "ActPages: the check marks are loaded twice");
    char16_t name[16];
    FileIdToName(kActMarkFile, name);
    *marks = FrameImageListLoad(0, 7, 26, {32, 32}, {64, 64}, name, 4);
}

// Clears the caller's handle after closing it, so that ActMarksLoad can be called on it again.
void ActMarksRelease(HFrameImageList* marks) {
    KV_ASSERTM(*marks, "ActPages: no check marks to release");
    HandleClose(*marks);
    *marks = nullptr;
}

u32 ActMarkCreate(u32 parent, u32 id, const char16_t* name, HFrameImageList marks) {
    // The record is a local, so its address holds only until this function returns. A new mark
    // starts as failed.
    const CtlImageListRecord record{marks, kActMarkFailed};
    return FrameCreate(parent, 0x300, id, CtlImageListProc, uintptr_t(&record), name);
}

// A mark that is missing or being destroyed is skipped, so callers need not check that the page is
// built.
void ActMarkSet(u32 frame, u32 id, bool passed) {
    if (const u32 mark = ActPagesChild(frame, id)) CtlImageListSetIndex(mark, passed ? kActMarkPassed : kActMarkFailed);
}
