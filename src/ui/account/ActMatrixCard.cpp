/*
 * Lets the player answer a three-cell challenge by pressing on-screen digits and hands the result
 * to the owner frame. Dialog builds the children and is the one class here that notifies the
 * owner; it passes the challenge pointer on to CCard, which turns each number into a cell key and
 * marks that Cell by message. Keypad reports presses upward as notifications, and Dialog appends
 * them to the edit field, so the code entered so far is kept in that field and in no member.
 * Submitting copies the field out, notifies the owner and then empties the field.
 */
#include "ui/account/ActMatrixCard.h"

#include <algorithm>

#include "base/rtl/ByteLe.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "base/rtl/Random.h"
#include "engine/controls/CtlBtn.h"
#include "engine/controls/CtlEdit.h"
#include "engine/controls/CtlFrameList.h"
#include "engine/controls/CtlText.h"
#include "frames/FrApi.h"
#include "frames/FrContent.h"
#include "frames/FrGraphics.h"
#include "frames/FrLayoutPass.h"
#include "frames/FrMargins.h"
#include "frames/FrModel.h"
#include "frames/FrMsg.h"
#include "frames/FrText.h"
#include "platform/storage/File.h"
#include "text/TextApi.h"
#include "ui/UiCtlInstance.h"
#include "ui/controls/UiCtlBtn.h"
#include "ui/controls/UiCtlSmall.h"

namespace IActMatrixCard {

constexpr u32 kCellArt = 282827;
// The picture is 10 x 10 because row 0 and column 0 hold the headers; kCells is the 9 x 9 inner
// part that a challenge number can address.
constexpr u32 kCellCount = 100;
constexpr u32 kCells = 81;
// Follows the digit buttons, whose child ids are the digits 0 to 9 themselves, so one comparison
// with this value bounds the keypad's ids.
constexpr u32 kClearKey = 10;
// The keypad's notifications: a digit key (wparam the digit), the clear key.
constexpr u32 kKeypadNotifyDigit = 6, kKeypadNotifyClear = 7;
constexpr u32 kFieldMax = 32;  // counts the terminator
// Messages that CCard sends to a Cell; wparam is the single character to show.
constexpr u32 kCellSetHeader = 64, kCellSetRequested = 65;
constexpr u8 kHeaderFill[4] = {0x00, 0x00, 0xFF, 0x7F};     // blue, half transparent
constexpr u8 kRequestedFill[4] = {0x00, 0xFF, 0x00, 0x7F};  // green, half transparent
constexpr u32 kEdges = MARGINS_BOTTOM | MARGINS_LEFT | MARGINS_RIGHT | MARGINS_TOP;

// A child that is already being destroyed counts as absent, so callers need only one test against
// 0.
u32 Child(u32 f, u32 id) {
    const u32 c = FrameGetChild(f, id);
    return c && !FrameIsDestroying(c) ? c : 0;
}

u32 Button(u32 f, u32 style, u32 id, const u16* text) {
    const u32 b = FrameCreate(f, style, id, CtlBtnProc, 0, nullptr);
    FramePushHandler(b, UiCtlBtnProc, 0);
    CtlBtnSetText(b, TextChars(text));
    return b;
}

class Cell final : public UiCtlInstance {
public:
    void OnAttach(uintptr_t) override { FrameCreate(frameId, 0x9080, 0, CtlTextProc, 0, nullptr); }
    // The kind is kept for OnPaint, while the character goes straight to the text child. The
    // painted content is then cleared so that it is built again with the fill of the new kind. A
    // second mark on the same cell replaces the first, so a repeated challenge number shows its
    // later digit.
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        if (info->code != kCellSetHeader && info->code != kCellSetRequested) return FrameDefProc(info, w, l);
        kind = info->code == kCellSetHeader ? kActMatrixCellHeader : kActMatrixCellRequested;
        const char16_t text[2] = {char16_t(w), 0};
        TextBuffer coded;
        TextBufferSetFormat(&coded, 8, {TextStr(7, text)});
        if (const u32 t = IActMatrixCard::Child(frameId, 0)) CtlTextSetText(t, TextChars(coded.Ptr()));
        FrameClearContent(frameId);
        return 0;
    }
    // The coloured fill is added before the cell texture, and plain cells get the texture alone.
    // The material is created for this one call, so its handle is closed here.
    void OnPaint(uintptr_t w) override {
        const auto* p = reinterpret_cast<const FrPaintInfo*>(w);
        if (!p) return;
        if (kind != kActMatrixCellPlain) {
            HHandle material = FrGr().GrMaterialCreateColor(kind == kActMatrixCellHeader ? kHeaderFill : kRequestedFill,
                                                            0x3E0, 0);
            FrameAddModel(frameId, p->client, material, {1, 1}, {0, 0}, 0, nullptr);
            HandleClose(material);
        }
        char16_t name[8];
        FileIdToName(kCellArt, name);
        FrameAddTexture(frameId, p->client, name, {64, 64}, {0, 0}, {64, 64}, 7, 0, 1, nullptr);
    }
    void OnSize(uintptr_t w) override {
        const auto* s = reinterpret_cast<const FrSizeMsg*>(w);
        if (const u32 t = s ? IActMatrixCard::Child(frameId, 0) : 0) FrameSetRect(t, {0, 0}, {s->clientWidth, s->clientHeight});
    }
    u32 kind = kActMatrixCellPlain;
};

// Takes an item's position as its key, which holds because CCard adds keys 0 to 99 in order. In a
// 256 x 256 area item 23 is column 3 of row 2: x is 76.8 and y is 256 - 76.8 = 179.2.
void CardLayout(const TArray<u32>& items, const FrSizeF* size) {
    const float w = 0.1f * size->w, h = 0.1f * size->h;
    for (u32 i = 0; i < items.Count(); ++i)
        FrameSetRect(items[i], {float(i % 10) * w, size->h - float(i / 10 + 1) * h}, {w, h});
}

// The card picture: a frame list of the hundred cells.
class CCard final : public UiCtlInstance {
public:
    // Naming the frame list as the base makes this frame itself the list, which is why OnAttach
    // passes its own frameId to the list calls.
    static void OnClassQuery(FrClassQuery* q) { FrameAnswerBase(uintptr_t(q), CtlFrameListProc); }
    void OnAttach(uintptr_t w) override {
        const u32 list = frameId;
        // w is the address of the creation parameter, not the parameter itself. A null challenge
        // gives a card with headers and no marks.
        const u8* challenge = w ? *reinterpret_cast<const u8* const*>(w) : nullptr;
        CtlFrameListSetLayoutProc(list, CardLayout);
        for (u32 key = 0; key < kCellCount; ++key) CtlFrameListAddItem(list, 0, key, ActMatrixCardCellProc, 0);
        // Keys 10, 20 and so on to 90 form column 0 and show 1 to 9; keys 1 to 9 form row 0 and
        // show A to I. Key 0, the corner, stays plain.
        for (u32 k = 1; k <= 9; ++k) {
            FrameSendMessage(CtlFrameListGetItem(list, k * 10), kCellSetHeader, u'0' + k, 0);
            FrameSendMessage(CtlFrameListGetItem(list, k), kCellSetHeader, u'A' + k - 1, 0);
        }
        for (u32 i = 0; challenge && i < 3; ++i) {
            const u32 number = LeGet32(challenge + 4 * i);
            const s32 key = ActMatrixCellKey(number);
            // The mark's digit comes from i, so skipping a bad number does not renumber the rest:
            // if the second is bad, 1 and 3 still appear.
            if (key < 0) {
                LogPrintA(2, "ActMatrixCard: challenge number %u is past the card", number);
                continue;
            }
            FrameSendMessage(CtlFrameListGetItem(list, u32(key)), kCellSetRequested, u'1' + i, 0);
        }
    }
};

class Keypad final : public UiCtlInstance {
public:
    void OnAttach(uintptr_t) override {
        for (u32 d = 0; d <= 9; ++d) {
            const char16_t digit[2] = {char16_t(u'0' + d), 0};
            TextBuffer label;
            TextBufferSetFormat(&label, 8, {TextStr(7, digit)});
            Button(frameId, 0x8000, d, label.Ptr());
        }
        Button(frameId, 0x8000, kClearKey, TextGet(61655));
    }
    // order[i] is the slot of digit i, with three slots to a row. At text height 16 the step s is
    // 40, so a digit in slot 7 (column 1, row 2) lands at x 40, y H - 120.
    void OnSize(uintptr_t w) override {
        const auto* sz = reinterpret_cast<const FrSizeMsg*>(w);
        if (!sz) return;
        const float t = FrameGetTextHeight(frameId);
        const float s = 32 + t / 2, H = sz->clientHeight;
        u32 order[10];
        ActMatrixShuffle(order);
        for (u32 i = 0; i <= 9; ++i)
            if (const u32 b = IActMatrixCard::Child(frameId, i))
                FrameSetRect(b, {float(order[i] % 3) * s, H - float(order[i] / 3 + 1) * s}, {32, 32});
        // Slot 9 is the first place of the fourth row, so the clear key starts one step in and
        // covers the other two places: two 32-unit keys and the gap between them.
        if (const u32 b = IActMatrixCard::Child(frameId, kClearKey)) FrameSetRect(b, {s, H - 4 * s}, {64 + t / 2, 32});
    }
    // Three keys and two gaps wide, four keys and three gaps high, each gap t / 2. This must agree
    // with the step in OnSize; text height 16 gives 112 x 152.
    void OnMeasure(uintptr_t w) override {
        const auto* m = reinterpret_cast<const FrMeasureMsg*>(w);
        if (!m || !m->out) return;
        const float t = FrameGetTextHeight(frameId);
        m->out->w = 96 + t;
        m->out->h = 128 + 1.5f * t;
    }
    // A button's id is its digit wherever the shuffle put it, so the position plays no part here.
    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (n->code != CTL_BTN_NOTIFY_ACTIVATED || n->childId > kClearKey) return;
        if (n->childId == kClearKey) FrameNotifyParent(frameId, kKeypadNotifyClear, kClearKey, 0);
        else FrameNotifyParent(frameId, kKeypadNotifyDigit, n->childId, 0);
    }
};

class Dialog final : public UiCtlInstance {
public:
    void OnAttach(uintptr_t w) override {
        const uintptr_t challenge = w ? *reinterpret_cast<const uintptr_t*>(w) : 0;
        const u32 f = frameId;
        FrameCreate(f, 0x300, kActMatrixCard, UiCtlBind<CCard>::Proc, challenge, nullptr);
        const u32 title = FrameCreate(f, 0x100, kActMatrixTitle, CtlTextProc, 0, nullptr);
        CtlTextSetText(title, TextChars(TextGet(58760)));
        FrameSetFont(title, 7);
        // Starts disabled because the field is empty; Refresh enables it once there is text.
        FrameEnable(Button(f, 0x8100, kActMatrixSubmit, TextGet(31)), 0);
        Button(f, 0x8100, kActMatrixCancel, TextGet(24));
        const u32 hint = FrameCreate(f, 0x100, kActMatrixInstruction, CtlTextProc, 0, nullptr);
        CtlTextSetText(hint, TextChars(TextGet(58761)));
        const u32 code = FrameCreate(f, 0x400100, kActMatrixCode, UiCtlEditProc, 0, nullptr);
        // Read-only keeps typed input out, while the keypad branch below still writes through
        // CtlEditSetText.
        CtlEditSetReadOnly(code, 1);
        CtlEditSetMaxLength(code, kFieldMax);
        FrameCreate(f, 0x300, kActMatrixKeypad, ActMatrixKeypadProc, 0, nullptr);
    }
    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        const u32 f = frameId, code = IActMatrixCard::Child(f, kActMatrixCode);
        switch (n->childId) {
            case kActMatrixCancel:
                if (n->code == CTL_BTN_NOTIFY_ACTIVATED) FrameNotifyParent(f, kActMatrixNotifyCancel, 0, 0);
                break;
            case kActMatrixSubmit:
                if (n->code != CTL_BTN_NOTIFY_ACTIVATED || !code) break;
                {
                    // The owner receives a pointer to this stack buffer, which is wiped right
                    // after the call, so it must copy the text before its handler returns.
                    char16_t text[kFieldMax + 1] = {};
                    CtlEditGetText(code, kFieldMax + 1, text);
                    FrameNotifyParent(f, kActMatrixNotifySubmit, reinterpret_cast<uintptr_t>(text), 0);
                    explicit_bzero(text, sizeof text);
                }
                // The owner's handler has run since the first lookup and may have begun destroying
                // the field, so it is looked up again.
                if (const u32 c = IActMatrixCard::Child(f, kActMatrixCode)) CtlEditSetText(c, u"");
                Refresh();
                break;
            case kActMatrixCode:
                if (n->code == CTL_EDIT_NOTIFY_CHANGED) Refresh();
                break;
            case kActMatrixKeypad:
                if (!code) break;
                // A digit pressed at 31 units is dropped. Below that the text holds at most 30, so
                // the new digit goes no further than index 30 and the zeroed buffer still ends the
                // string.
                if (n->code == kKeypadNotifyDigit && n->wparam <= 9 && CtlEditGetTextLength(code) < kActMatrixCodeUnits) {
                    char16_t text[kFieldMax + 1] = {};
                    CtlEditGetText(code, kFieldMax, text);
                    u32 length = 0;
                    while (text[length]) ++length;
                    text[length] = char16_t(u'0' + n->wparam);
                    CtlEditSetText(code, text);
                    explicit_bzero(text, sizeof text);
                } else if (n->code == kKeypadNotifyClear) {
                    CtlEditSetText(code, u"");
                }
                Refresh();
                break;
            default: break;
        }
    }
    void OnSize(uintptr_t w) override {
        const auto* s = reinterpret_cast<const FrSizeMsg*>(w);
        if (!s) return;
        const float t = FrameGetTextHeight(frameId);
        // One rectangle is passed by pointer through all the placements and inset between them, so
        // the order of the calls is part of the layout.
        FrRectF r{0, 0, s->clientWidth, s->clientHeight};
        MarginsInsetRect(kEdges, &r, 4 + t / 2);
        Place(kActMatrixTitle, 0x114, &r, nullptr);
        MarginsInsetRect(kEdges, &r, 16);
        MarginsSpec card{MARGINS_WIDTH | MARGINS_HEIGHT, 256, 256, 0, 0, 0, 0};
        Place(kActMatrixCard, 0x94, &r, &card);
        MarginsInsetRect(kEdges, &r, 4);
        MarginsSpec button{MARGINS_WIDTH, 120, 0, 0, 0, 0, 0};
        Place(kActMatrixCancel, 0x105, &r, &button);
        Place(kActMatrixSubmit, 0x105, &r, &button);
        MarginsInsetRect(kEdges, &r, 1);
        Place(kActMatrixKeypad, 0x103, &r, nullptr);
        MarginsSpec field{MARGINS_WIDTH, 120, 0, 0, 0, 0, 0};
        Place(kActMatrixCode, 0x105, &r, &field);
        Place(kActMatrixInstruction, 0x105, &r, nullptr);
    }
    // With text height 16 and a 112 x 152 keypad, the width is max(256, 232) + 120 + 8 = 384 and
    // the height is 256 + 152 + 32 + 40 + 16 = 496. A missing keypad counts as zero size, leaving
    // the minimums of 256 and 64.
    void OnMeasure(uintptr_t w) override {
        const auto* m = reinterpret_cast<const FrMeasureMsg*>(w);
        if (!m || !m->out) return;
        const float t = FrameGetTextHeight(frameId);
        const u32 keypad = IActMatrixCard::Child(frameId, kActMatrixKeypad);
        const FrSizeF k = keypad ? FrameMeasure(keypad, {0, 0}) : FrSizeF{0, 0};
        m->out->w = std::max(256.0f, k.w + 120) + 120 + t / 2;
        m->out->h = 256 + std::max(k.h, 64.0f) + 2 * t + 40 + t;
    }

private:
    void Place(u32 id, u32 flags, FrRectF* r, MarginsSpec* spec) {
        if (const u32 c = IActMatrixCard::Child(frameId, id)) MarginsGetContentRect(c, flags, r, spec);
    }
    // One character is enough to allow submitting; the length is not compared with what the three
    // cells ask for.
    void Refresh() {
        const u32 code = IActMatrixCard::Child(frameId, kActMatrixCode), submit = IActMatrixCard::Child(frameId, kActMatrixSubmit);
        if (code && submit) FrameEnable(submit, CtlEditGetTextLength(code) > 0);
    }
};

}  // namespace IActMatrixCard

using namespace IActMatrixCard;

// Adding 1 to both row and column steps over the headers: 0 gives 11, 40 gives 55 and 80 gives 99.
s32 ActMatrixCellKey(u32 number) {
    if (number >= kCells) return -1;
    return s32((number / 9 + 1) * 10 + number % 9 + 1);
}

// Starts from the identity and only swaps, so the result stays a permutation and no two digits
// share a slot.
void ActMatrixShuffle(u32 order[10]) {
    for (u32 i = 0; i < 10; ++i) order[i] = i;
    // Position 9 is never drawn: nine choices, not ten.
    for (u32 i = 0; i < 10; ++i) std::swap(order[i], order[u32(RandomRange(0, 9))]);
}

u32 ActMatrixCardProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<Dialog>::Proc(info, w, l);
}

u32 ActMatrixCardCellProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<Cell>::Proc(info, w, l);
}

u32 ActMatrixKeypadProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<Keypad>::Proc(info, w, l);
}
