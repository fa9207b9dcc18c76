/*
 * Runs the message box as a message procedure whose state is held by its child frames and style
 * word; the icon sheet alone is shared by the whole process. Attaching builds the children,
 * creation then asks for a skin, and measuring and sizing must apply the same arithmetic. A
 * child's notification is translated by Answer, passed to the parent and may end in the box being
 * destroyed. The public setters and the getter are thin senders: their messages come back through
 * DlgMsgProc into Control, which acts on the child concerned.
 */
#include "engine/controls/DlgMsg.h"

#include <algorithm>

#include "base/rtl/EdAssert.h"
#include "engine/controls/CtlBtn.h"
#include "engine/controls/CtlDef.h"
#include "engine/controls/CtlTextMl.h"
#include "engine/controls/CtlView.h"
#include "events/EvtApi.h"
#include "frames/FrApi.h"
#include "frames/FrContent.h"
#include "frames/FrModel.h"

namespace IDlgMsg {

// These codes follow DLG_MSG_QUERY_SKIN (64) and must stay below FrMsgUiBase, since DlgMsgProc
// hands just that range to Control.
enum : u32 {
    MSG_GET_CHECKED = 65,
    MSG_SET_TEXT = 66,
    MSG_SET_BUTTON2_TEXT = 67,
    MSG_SET_CHECKED = 68,
    MSG_SET_CHECK_TEXT = 69,
    MSG_SET_BUTTON4_TEXT = 70,
    MSG_SET_BUTTON5_TEXT = 71,
    MSG_SET_BUTTON6_TEXT = 72,
    MSG_SET_ICON = 73,
};

constexpr u32 kIconStyles = DLG_MSG_ICON2 | DLG_MSG_ICON1 | DLG_MSG_ICON0;
constexpr u32 kTextViewStyle = 0x8300;
constexpr u32 kCheckStyle = 0x2300;
// Layout and Measure share these sizes; a number changed in one of the two alone would make the
// box too small or too large for its content.
constexpr float kIconSize = 56;
constexpr float kIconGap = 10;
constexpr float kMinButtonWidth = 120;

// Our own duplicated handle, used by each box built while it is set. Null before DlgMsgSetIconList
// and after ReleaseIcons.
HHandle s_icons = nullptr;

// The style word follows the place in the row: leftmost 0x89300, middle 0x88300, rightmost
// 0x88b00. A lone button has the bits of both ends, 0x89b00.
struct ButtonSpec {
    u32 childId;
    u32 style;
};

// The buttons of a style, left to right on screen.
u32 ButtonSet(u32 style, ButtonSpec* out) {
    // The tests run from the most specific pair down, so ALT with CANCEL wins over THREE. Style
    // 0x5400 (CANCEL, YES_NO, THREE) gives buttons 6, 4, 2; 0x5000 gives 6, 4; 0x2400 gives 5, 2.
    const bool alt = style & DLG_MSG_ALT, cancel = style & DLG_MSG_CANCEL;
    // THREE has no effect unless YES_NO is set too.
    const bool three = (style & DLG_MSG_THREE) && (style & DLG_MSG_YES_NO);
    if (alt && cancel) {
        out[0] = {DLG_MSG_CHILD_BUTTON5, 0x89300};
        out[1] = {DLG_MSG_CHILD_BUTTON2, 0x88b00};
        return 2;
    }
    if (three && cancel) {
        out[0] = {DLG_MSG_CHILD_BUTTON6, 0x89300};
        out[1] = {DLG_MSG_CHILD_BUTTON4, 0x88300};
        out[2] = {DLG_MSG_CHILD_BUTTON2, 0x88b00};
        return 3;
    }
    if (three) {
        out[0] = {DLG_MSG_CHILD_BUTTON6, 0x89300};
        out[1] = {DLG_MSG_CHILD_BUTTON4, 0x88b00};
        return 2;
    }
    // CANCEL alone, or no button bit at all, still gives button 2, so a box has at least one
    // button.
    out[0] = {alt ? u32(DLG_MSG_CHILD_BUTTON5) : u32(DLG_MSG_CHILD_BUTTON2), 0x89b00};
    return 1;
}

// The existing buttons in layout order, right to left.
u32 Buttons(u32 box, u32* out) {
    // The id order 2, 5, 4, 6 is the reverse of each row ButtonSet can make. The array must have
    // room for four ids, though no style creates that many.
    u32 n = 0;
    for (u32 id : {DLG_MSG_CHILD_BUTTON2, DLG_MSG_CHILD_BUTTON5, DLG_MSG_CHILD_BUTTON4, DLG_MSG_CHILD_BUTTON6})
        if (const u32 b = FrameGetChild(box, id)) out[n++] = b;
    return n;
}

// Runs on event 6. Clearing the pointer makes a box built later skip the sheet instead of using a
// closed handle.
void ReleaseIcons(const EvtInfo*, const void*) {
    HandleClose(s_icons);
    s_icons = nullptr;
}

// Fills the icon child from the shared sheet. Without a sheet the child remains but gets no image
// here; DlgMsgSetIcon can still supply one.
void SetIconFromSheet(u32 box, u32 style) {
    const u32 icon = FrameGetChild(box, DLG_MSG_CHILD_ICON);
    if (!s_icons || !icon) return;
    // With several icon bits set, ICON2 wins, then ICON0. Cell 1 needs no test, because the child
    // exists only if one of the three bits is set.
    const u32 index = (style & DLG_MSG_ICON2) ? 2 : (style & DLG_MSG_ICON0) ? 0 : 1;
    const FrSizeF cell = FrameImageListGetImageSize(s_icons);
    FrUv size{0, 0}, origin{0, 0};
    HHandle material = FrameImageListGetEntry(s_icons, index, &size, &origin);
    CtlImgSetImage(icon, material, size, origin, cell);
    // The entry's handle belongs to this function and is closed once the image has been set.
    HandleClose(material);
}

// Creates the children first and fills them afterwards, since the text and icon calls look their
// child up by id. Labels are not set here: they arrive later through the setters.
void Build(u32 box, u32 style, const char16_t* text) {
    if (style & kIconStyles) FrameCreate(box, 0, DLG_MSG_CHILD_ICON, CtlImgProc, 0, nullptr);
    // This record lives on the stack, so its address is good only during the FrameCreate call
    // below.
    const CtlViewCreate content{0, CtlTextMlProc, 0};
    FrameCreate(box, kTextViewStyle, DLG_MSG_CHILD_TEXT, CtlViewProc, reinterpret_cast<uintptr_t>(&content), nullptr);
    ButtonSpec buttons[3];
    const u32 count = ButtonSet(style, buttons);
    for (u32 i = 0; i < count; ++i) FrameCreate(box, buttons[i].style, buttons[i].childId, CtlBtnProc, 0, nullptr);
    if (style & DLG_MSG_CHECK) FrameCreate(box, kCheckStyle, DLG_MSG_CHILD_CHECK, CtlBtnProc, 0, nullptr);
    if (text) CtlTextMlSetText(FrameGetChild(box, DLG_MSG_CHILD_TEXT), text);
    SetIconFromSheet(box, style);
}

// Must run after Build, as the procedures are pushed on existing children. A query nobody answers
// leaves both pointers null and the children as they were.
void ApplySkin(u32 box) {
    DlgMsgSkin skin{nullptr, nullptr};
    FrameSendMessage(box, DLG_MSG_QUERY_SKIN, 0, reinterpret_cast<uintptr_t>(&skin));
    // The query runs a subclass's code, which may have destroyed the box.
    if (!FrameIsValid(box)) return;
    if (skin.button)
        for (u32 id : {DLG_MSG_CHILD_BUTTON2, DLG_MSG_CHILD_CHECK, DLG_MSG_CHILD_BUTTON4, DLG_MSG_CHILD_BUTTON5,
                       DLG_MSG_CHILD_BUTTON6})
            if (const u32 b = FrameGetChild(box, id)) FramePushHandler(b, skin.button, 0);
    if (skin.textView)
        if (const u32 view = FrameGetChild(box, DLG_MSG_CHILD_TEXT)) FramePushHandler(view, skin.textView, 0);
}

// A label measuring 80 by 24 gives a button of 120 by 24. Layout and Measure both come here, so
// they agree on the row's width.
FrSizeF ButtonSize(u32 button, FrSizeF available) {
    const FrSizeF s = FrameMeasure(button, available);
    return {std::max(s.w, kMinButtonWidth), s.h};
}

// Cuts the client area up from the bottom, y growing upwards. At 400 by 200 with an icon, no check
// box and two 120 by 30 buttons, the buttons start at x 280 and 160, the icon at (0, 144), and the
// text may take 314 by 146 from x 66, its top at 190.
void Layout(u32 box, const FrSizeMsg* m) {
    const FrSizeF all{m->clientWidth, m->clientHeight};
    FrRectF r{0, 0, all.w, all.h};
    u32 buttons[4];
    const u32 n = Buttons(box, buttons);
    float tallest = 0;
    for (u32 i = 0; i < n; ++i) {
        const FrSizeF s = ButtonSize(buttons[i], all);
        FrameSetRect(buttons[i], {r.x1 - s.w, r.y0}, s);
        r.x1 -= s.w;
        tallest = std::max(tallest, s.h);
    }
    // Starts again with the full width above the button row.
    r = {0, tallest, all.w, all.h};
    const u32 icon = FrameGetChild(box, DLG_MSG_CHILD_ICON);
    if (icon) {
        FrameSetRect(icon, {r.x0, r.y1 - kIconSize}, {kIconSize, kIconSize});
        r.x0 += kIconSize + kIconGap;
    }
    if (const u32 check = FrameGetChild(box, DLG_MSG_CHILD_CHECK)) {
        // The check box has 10 below it and 16 above; without one a plain gap of 14 parts the
        // buttons from the text.
        r.y0 += 10;
        const FrSizeF s = FrameMeasure(check, {r.x1 - r.x0, r.y1 - r.y0});
        FrameSetRect(check, {r.x0, r.y0}, s);
        r.y0 += s.h + 16;
    } else {
        r.y0 += 14;
    }
    // Leaves 10 above the text and, with an icon, 20 to its right. Measure adds the same amounts.
    r.y1 -= 10;
    if (icon) r.x1 -= 20;
    if (const u32 view = FrameGetChild(box, DLG_MSG_CHILD_TEXT)) {
        // In a box smaller than its margins the differences go negative, so they are held at zero.
        const FrSizeF s = FrameMeasure(view, {std::max(0.0f, r.x1 - r.x0), std::max(0.0f, r.y1 - r.y0)});
        // Text shorter than the space hangs from the top, level with the icon, and leaves the
        // slack below.
        FrameSetRect(view, {r.x0, r.y1 - s.h}, s);
    }
}

// Works out the size Layout will need. With an icon, a 240 by 30 button row and text of 300 by
// 100, the width is 300 + 20 + 66 = 386 and the height 14 + 30 + 110 = 154; Layout then finds
// exactly 300 by 100 for the text.
void Measure(u32 box, const FrMeasureMsg* m) {
    const bool icon = FrameGetChild(box, DLG_MSG_CHILD_ICON) != 0;
    // The width is chosen by style, not taken from the space on offer; only the available height
    // is read from the message.
    const float W = (FrameTestStyle(box, DLG_MSG_WIDE) ? 560.0f : 360.0f) + (icon ? 40.0f : 0.0f);
    const float H = m->availableHeight;
    u32 buttons[4];
    const u32 n = Buttons(box, buttons);
    FrSizeF row{0, 0};
    for (u32 i = 0; i < n; ++i) {
        const FrSizeF s = ButtonSize(buttons[i], {W, H});
        row.w += s.w;
        row.h = std::max(row.h, s.h);
    }
    // The icon stands beside the text, so it adds to the width but only competes with the text for
    // height.
    const FrSizeF iconBlock = icon ? FrSizeF{kIconSize + kIconGap, kIconSize} : FrSizeF{0, 0};
    FrSizeF checkBlock{0, 14};
    if (const u32 check = FrameGetChild(box, DLG_MSG_CHILD_CHECK)) {
        const FrSizeF s = FrameMeasure(check, {W - iconBlock.w, H});
        checkBlock = {s.w, 10 + s.h + 16};
    }
    FrSizeF text{0, 0};
    if (const u32 view = FrameGetChild(box, DLG_MSG_CHILD_TEXT)) {
        const float tw = W - iconBlock.w - (icon ? 20 : 0);
        const float th = H - row.h - checkBlock.h - 10;
        text = FrameMeasure(view, {std::max(0.0f, tw), std::max(0.0f, th)});
    }
    text.h += 10;
    if (icon) text.w += 20;
    const float width = std::max({row.w, checkBlock.w, text.w + iconBlock.w});
    const float height = checkBlock.h + row.h + std::max(text.h, iconBlock.h);
    *m->out = {std::max(width, 330.0f), std::max(height, 130.0f)};
}

// The notification a child's raises, or 0.
u32 Answer(const FrNotifyInfo* n, uintptr_t* wparam) {
    *wparam = 0;
    // A code that does not match the child's expected one gives 0, which DlgMsgProc takes as
    // nothing to report.
    switch (n->childId) {
        case DLG_MSG_CHILD_TEXT:
            if (n->code != CTL_TEXT_ML_NOTIFY_LINK) return 0;
            *wparam = n->wparam;
            return DLG_MSG_NOTIFY_LINK;
        case DLG_MSG_CHILD_CHECK:
            if (n->code != CTL_BTN_NOTIFY_CHECKED && n->code != CTL_BTN_NOTIFY_UNCHECKED) return 0;
            *wparam = n->code == CTL_BTN_NOTIFY_CHECKED ? 1 : 0;
            return DLG_MSG_NOTIFY_CHECK;
        case DLG_MSG_CHILD_BUTTON2: return n->code == CTL_BTN_NOTIFY_ACTIVATED ? u32(DLG_MSG_NOTIFY_BUTTON2) : 0u;
        case DLG_MSG_CHILD_BUTTON4: return n->code == CTL_BTN_NOTIFY_ACTIVATED ? u32(DLG_MSG_NOTIFY_BUTTON4) : 0u;
        case DLG_MSG_CHILD_BUTTON5: return n->code == CTL_BTN_NOTIFY_ACTIVATED ? u32(DLG_MSG_NOTIFY_BUTTON5) : 0u;
        case DLG_MSG_CHILD_BUTTON6: return n->code == CTL_BTN_NOTIFY_ACTIVATED ? u32(DLG_MSG_NOTIFY_BUTTON6) : 0u;
        default: return 0;
    }
}

// A label for a button the style did not create is dropped silently. Only button 2's message asks
// for the box's content to be cleared afterwards.
void SetLabel(u32 box, u32 childId, uintptr_t text, bool redraw) {
    const u32 child = FrameGetChild(box, childId);
    if (!child) return;
    CtlBtnSetText(child, reinterpret_cast<const char16_t*>(text));
    if (redraw && FrameIsValid(box)) FrameClearContent(box);
}

// wparam carries a number or a pointer, depending on the code; out is used by MSG_GET_CHECKED
// alone.
void Control(const FrMsgInfo* info, uintptr_t wparam, uintptr_t out) {
    const u32 box = info->frameId;
    switch (info->code) {
        case MSG_GET_CHECKED:
            KV_ASSERTM(out && (info->style & DLG_MSG_CHECK), "DlgMsg: no check box or no out word");
            *reinterpret_cast<u32*>(out) = CtlBtnIsChecked(FrameGetChild(box, DLG_MSG_CHILD_CHECK));
            break;
        case MSG_SET_TEXT:
            CtlTextMlSetText(FrameGetChild(box, DLG_MSG_CHILD_TEXT), reinterpret_cast<const char16_t*>(wparam));
            if (FrameIsValid(box)) FrameClearContent(box);
            break;
        case MSG_SET_BUTTON2_TEXT: SetLabel(box, DLG_MSG_CHILD_BUTTON2, wparam, true); break;
        case MSG_SET_CHECKED:
            KV_ASSERTM(info->style & DLG_MSG_CHECK, "DlgMsg: no check box");
            CtlBtnSetChecked(FrameGetChild(box, DLG_MSG_CHILD_CHECK), u32(wparam));
            break;
        case MSG_SET_CHECK_TEXT: SetLabel(box, DLG_MSG_CHILD_CHECK, wparam, false); break;
        case MSG_SET_BUTTON4_TEXT: SetLabel(box, DLG_MSG_CHILD_BUTTON4, wparam, false); break;
        case MSG_SET_BUTTON5_TEXT: SetLabel(box, DLG_MSG_CHILD_BUTTON5, wparam, false); break;
        case MSG_SET_BUTTON6_TEXT: SetLabel(box, DLG_MSG_CHILD_BUTTON6, wparam, false); break;
        case MSG_SET_ICON:
            // Goes to the icon's own procedure, where 66 is not this box's MSG_SET_TEXT.
            if (const u32 icon = FrameGetChild(box, DLG_MSG_CHILD_ICON))
                FrameSendMessage(icon, 66, wparam, 0);
            if (FrameIsValid(box)) FrameClearContent(box);
            break;
        default: break;
    }
}

}  // namespace IDlgMsg

using namespace IDlgMsg;

u32 DlgMsgProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam) {
    const u32 box = info->frameId;
    switch (info->code) {
        case FrMsgClassQuery: {
            auto* q = reinterpret_cast<FrClassQuery*>(wparam);
            *q->outBase = CtlDefProc;
            *q->style |= 0x30;
            return 0;
        }
        case FrMsgAttach:
            // wparam points to the text pointer, not to the text itself; either may be null for a
            // box without text.
            Build(box, info->style, wparam ? *reinterpret_cast<const char16_t* const*>(wparam) : nullptr);
            break;
        case FrMsgCreate: ApplySkin(box); break;
        case FrMsgChildNotify: {
            uintptr_t w = 0;
            const u32 code = Answer(reinterpret_cast<const FrNotifyInfo*>(wparam), &w);
            if (!code) break;
            // The parent hears the answer while the box still exists, so it can read the check
            // box. Afterwards a link closes the box just as a button does; a check box change
            // leaves it open.
            FrameNotifyParent(box, code, w, 0);
            // The parent may have closed the box while it answered.
            if (code != DLG_MSG_NOTIFY_CHECK && FrameIsValid(box) && !FrameTestStyle(box, DLG_MSG_STAY_OPEN))
                FrameDestroy(box);
            break;
        }
        case FrMsgSize: Layout(box, reinterpret_cast<const FrSizeMsg*>(wparam)); break;
        case FrMsgMeasure: Measure(box, reinterpret_cast<const FrMeasureMsg*>(wparam)); break;
        default:
            // The skin query itself lies outside the range and goes on to FrameDefProc.
            if (info->code > DLG_MSG_QUERY_SKIN && info->code < FrMsgUiBase) Control(info, wparam, lparam);
            break;
    }
    // Any handler above may have ended the box, so the default procedure must not see a dead
    // frame.
    if (!FrameIsValid(box)) return 0;
    return FrameDefProc(info, wparam, lparam);
}

// The caller keeps its own handle. Duplicating before closing lets it pass the very handle held
// here.
void DlgMsgSetIconList(HHandle list) {
    KV_ASSERTM(list, "DlgMsg: no icon sheet");
    HHandle kept = HandleDuplicate(list);
    HandleClose(s_icons);
    s_icons = kept;
    // Unregistering first leaves a single registration however often the sheet is replaced.
    EvtUnregisterHandler(6, ReleaseIcons);
    EvtRegisterHandler(6, ReleaseIcons, 0);
}

// The answer is written to a local through its address, so this relies on the message being
// handled before the send returns. The box must have the DLG_MSG_CHECK style, which Control
// asserts.
u32 DlgMsgGetChecked(u32 box) {
    u32 checked = 0;
    FrameSendMessage(box, MSG_GET_CHECKED, 0, reinterpret_cast<uintptr_t>(&checked));
    return checked;
}

void DlgMsgSetText(u32 box, const char16_t* text) {
    FrameSendMessage(box, MSG_SET_TEXT, reinterpret_cast<uintptr_t>(text), 0);
}

void DlgMsgSetButton2Text(u32 box, const char16_t* text) {
    FrameSendMessage(box, MSG_SET_BUTTON2_TEXT, reinterpret_cast<uintptr_t>(text), 0);
}

void DlgMsgSetChecked(u32 box, u32 checked) {
    FrameSendMessage(box, MSG_SET_CHECKED, checked, 0);
}

void DlgMsgSetCheckText(u32 box, const char16_t* text) {
    FrameSendMessage(box, MSG_SET_CHECK_TEXT, reinterpret_cast<uintptr_t>(text), 0);
}

void DlgMsgSetButton4Text(u32 box, const char16_t* text) {
    FrameSendMessage(box, MSG_SET_BUTTON4_TEXT, reinterpret_cast<uintptr_t>(text), 0);
}

void DlgMsgSetButton5Text(u32 box, const char16_t* text) {
    FrameSendMessage(box, MSG_SET_BUTTON5_TEXT, reinterpret_cast<uintptr_t>(text), 0);
}

void DlgMsgSetButton6Text(u32 box, const char16_t* text) {
    FrameSendMessage(box, MSG_SET_BUTTON6_TEXT, reinterpret_cast<uintptr_t>(text), 0);
}

// A box without an icon child ignores the image, but its content is still cleared.
void DlgMsgSetIcon(u32 box, const CtlImgRecord* image) {
    FrameSendMessage(box, MSG_SET_ICON, reinterpret_cast<uintptr_t>(image), 0);
}
