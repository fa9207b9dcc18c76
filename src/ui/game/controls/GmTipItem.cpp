/*
 * Shows an item's title above its body, with a second such pair for two items or an extra line for
 * a stack. The procs at the end differ just in the Kind they bind: attaching stores the record's
 * words in State, creates the text children and fills them through Build. An update message for a
 * shown item runs Build again on the same children, so texts change without new frames. Measure
 * and Size walk the parts in the same order, so a changed gap has to be changed in both.
 */
#include "ui/game/controls/GmTipItem.h"

#include <algorithm>

#include "avatars/AvApiEvent.h"
#include "avatars/AvChar.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "client/AcctCliApi.h"
#include "client/CliUiMsg.h"
#include "client/ItCliApi.h"
#include "const/ConstItem.h"
#include "const/ConstItemPvp.h"
#include "engine/controls/CtlTextMl.h"
#include "frames/FrApi.h"
#include "frames/FrFrame.h"
#include "frames/FrLayoutPass.h"
#include "frames/FrMargins.h"
#include "frames/FrMouse.h"
#include "frames/FrMsg.h"
#include "frames/FrRelation.h"
#include "frames/FrText.h"
#include "text/TextApi.h"
#include "text/TextEncode.h"
#include "ui/UiCtlInstance.h"
#include "ui/controls/UiCtlTip.h"
#include "ui/game/controls/GmItemHelpers.h"

namespace IGmTipItem {

// Decides how Create reads the record's words, which description Build asks for and which extra
// children exist. It is fixed per window class as the template argument of CTip.
enum class Kind { Kind, Held, File, Unlock, Pair, Quantity, Stack };

constexpr u32 kTitleFont = 7;
// Frame style bit that makes Describe look up the character whose inventory holds the item and
// pass its slot on.
constexpr u32 kOwnerStyle = 0x400;
constexpr u32 kEmpty = 1, kUnknown = 3;
constexpr u32 kKindPlain = 2457, kKindMarked = 2458;
constexpr u32 kStackUnits = 1060, kStackBelowUnit = 1061;
constexpr float kTitleGap = 5;

// The record's words, whose meaning depends on kind: Held, File and Unlock keep their flags in
// second, while Pair, Quantity and Stack keep them in third.
struct State : UiCtlInstance {
    Kind kind = Kind::Kind;
    u32 item = 0;    // or the kind, the definition, the unlock key
    u32 second = 0;  // flags, quantity, second item or unit size
    u32 third = 0;   // flags
};

// The child starts without text; Show or StackLine fills it later by its id. With a style of 0, as
// the stack line has, the mouse flags stay as created.
u32 Text(u32 frame, u32 id, u32 style = 0x300) {
    const u32 t = FrameCreate(frame, style, id, CtlTextMlProc, 0, nullptr);
    if (t && style) FrameSetMouseFlags(t, 0, ~0u);
    return t;
}

// A missing child is skipped, so Build can run even if a text could not be created.
void Show(u32 frame, u32 id, const u16* text, bool title) {
    if (const u32 c = FrameGetChild(frame, id)) {
        CtlTextMlSetText(c, TextChars(text));
        if (title) FrameSetFont(c, kTitleFont);
    }
}

// Descriptions: 0 a held item, 1 a definition (PvP item row), 2 an unlock.
void Describe(const State& s, u32 mode, u32 item, u32 flags, u32 quantity, u32 titleId, u32 bodyId) {
    // Both stay null when a lookup below is skipped, and the fallback texts at the end then take
    // their place.
    const u16 *title = nullptr, *body = nullptr;
    switch (mode) {
        case 1:
            if (item < kConstItemPvpCount) ItCliDescribePvpItem(item, flags, &title, &body);
            else LogPrintA(2, "GmTipItem: PvP item row %u has none", item);
            break;
        case 2: AcctCliDescribeUnlock(item, flags, &title, &body); break;
        default: {
            // The id is checked on each build, so a tooltip whose item no longer exists turns to
            // the unknown title.
            if (!ItCliItemExists(item)) {
                LogPrintA(2, "GmTipItem: item %u is gone", item);
                break;
            }
            u32 owner = 0;
            // The owner stays 0 unless the style bit is set, the item has an owning inventory,
            // that inventory has an agent and the agent is an active character.
            if (FrApiFrame(s.frameId)->style & kOwnerStyle) {
                const u32 inventory = ItCliGetItemOwner(item);
                const u32 agent = inventory ? GmItemAgentOfInventory(inventory) : 0;
                if (agent && AvIsCharActive(agent)) owner = AvGetCharSlot(agent);
            }
            ItCliDescribeItem(item, flags, quantity, owner, &title, &body);
            break;
        }
    }
    // Both texts are replaced on each call, so a rebuild leaves nothing of the earlier
    // description. A body that is null or starts with a zero unit counts as empty.
    Show(s.frameId, titleId, title ? title : TextGet(kUnknown), true);
    Show(s.frameId, bodyId, body && *body ? body : TextGet(kEmpty), false);
}

// Tells how many whole units the stack holds. A quantity of 250 with a unit of 100 gives n = 2 and
// the text gets 2 and 100; a quantity of 60 gives n = 0 and the other text gets the name and 100.
void StackLine(const State& s) {
    const u32 line = FrameGetChild(s.frameId, kGmTipItemStack);
    if (!line || !ItCliItemExists(s.item)) return;
    // A unit of 0 must not reach the division below. Hiding the line also takes its own height out
    // of Measure.
    if (!s.second) {
        FrameShow(line, 0);
        return;
    }
    const u16* name = ItCliGetItemName(s.item, s.third, 0);
    const u32 n = ItCliGetItemQuantity(s.item) / s.second;
    CtlTextMlSetText(line, TextChars(n ? TextFormat(kStackUnits, {TextCoded(10, name), TextNum(1, n), TextNum(2, s.second)})
                                       : TextFormat(kStackBelowUnit, {TextCoded(10, name), TextNum(1, s.second)})));
}

// Creates nothing and reads only State, which lets Create and the update message share it.
void Build(const State& s) {
    switch (s.kind) {
        case Kind::Kind: {
            // A kind outside the table gives a null row, which leads to the unknown title and the
            // plain body.
            const ConstItemKindRow* row = s.item < kConstItemKindCount ? ConstItemGetKindRow(s.item) : nullptr;
            Show(s.frameId, kGmTipItemTitle, row ? ItCliGetKindText(s.item) : TextGet(kUnknown), true);
            Show(s.frameId, kGmTipItemBody, TextGet(row && (row->value1 & 1) ? kKindMarked : kKindPlain), false);
            break;
        }
        case Kind::Held: Describe(s, 0, s.item, s.second, 0, kGmTipItemTitle, kGmTipItemBody); break;
        case Kind::File: Describe(s, 1, s.item, s.second, 0, kGmTipItemTitle, kGmTipItemBody); break;
        case Kind::Unlock: Describe(s, 2, s.item, s.second, 0, kGmTipItemTitle, kGmTipItemBody); break;
        case Kind::Quantity: Describe(s, 0, s.item, s.third, s.second, kGmTipItemTitle, kGmTipItemBody); break;
        case Kind::Pair:
            Describe(s, 0, s.item, s.third, 0, kGmTipItemTitle, kGmTipItemBody);
            Describe(s, 0, s.second, s.third, 0, kGmTipItemTitle2, kGmTipItemBody2);
            break;
        case Kind::Stack:
            Describe(s, 0, s.item, s.third, 0, kGmTipItemTitle, kGmTipItemBody);
            StackLine(s);
            break;
    }
}

// Reads just the words that the record of this kind has: one for Kind, three for Pair, Quantity
// and Stack, two for the others. Reading more would run past the end of a shorter record.
void Create(State* s, const u32* r) {
    switch (s->kind) {
        case Kind::Kind: s->item = r[0]; break;
        case Kind::Pair:
        case Kind::Quantity:
        case Kind::Stack: s->item = r[0], s->second = r[1], s->third = r[2]; break;
        default: s->item = r[0], s->second = r[1]; break;
    }
    if (s->kind == Kind::Stack && !s->second) LogPrintA(2, "GmTipItem: a stack of item %u with a unit of 0", s->item);
    // The children must exist before Build, because Show finds them by id.
    Text(s->frameId, kGmTipItemTitle);
    Text(s->frameId, kGmTipItemBody);
    if (s->kind == Kind::Pair) {
        Text(s->frameId, kGmTipItemTitle2);
        Text(s->frameId, kGmTipItemBody2);
    }
    if (s->kind == Kind::Stack) Text(s->frameId, kGmTipItemStack, 0);
    Build(*s);
    // A kind tooltip names no single item, so it has no update to wait for.
    if (s->kind != Kind::Kind) FrameRegisterNotify(s->frameId, UI_MSG_ITEM_UPDATED);
}

// The rectangle is carried through both placements, so the caller goes on with what they leave of
// it.
void Dock(u32 frame, u32 title, u32 body, FrRectF* r) {
    if (const u32 c = FrameGetChild(frame, title)) MarginsGetContentRect(c, 0x114, r, nullptr);
    MarginsInsetRect(MARGINS_TOP, r, kTitleGap);
    if (const u32 c = FrameGetChild(frame, body)) MarginsGetContentRect(c, 0x114, r, nullptr);
}

void Size(const State& s, const FrSizeMsg* m) {
    FrRectF r{0, 0, m->clientWidth, m->clientHeight};
    Dock(s.frameId, kGmTipItemTitle, kGmTipItemBody, &r);
    const float line = FrameGetTextHeight(s.frameId);
    if (s.kind == Kind::Pair) {
        MarginsInsetRect(MARGINS_TOP, &r, line * 0.5f);
        Dock(s.frameId, kGmTipItemTitle2, kGmTipItemBody2, &r);
    } else if (s.kind == Kind::Stack) {
        MarginsInsetRect(MARGINS_TOP, &r, line);
        if (const u32 c = FrameGetChild(s.frameId, kGmTipItemStack)) MarginsGetContentRect(c, 0x114, &r, nullptr);
    }
}

// Measures a title with its body below, at most W by H. With 400 by 100 available, a title of 120
// by 20 and a body of 300 by 40, the body is offered a height of 80 and the result is 300 by 20 +
// 5 + 40 = 65.
FrSizeF MeasureOne(u32 frame, u32 title, u32 body, float W, float H) {
    FrSizeF t{0, 0}, b{0, 0};
    if (const u32 c = FrameGetChild(frame, title)) t = FrameMeasure(c, {W, H});
    // std::clamp requires that W is not negative.
    t.w = std::clamp(t.w, 0.0f, W);
    t.h = std::min(t.h, H);
    if (const u32 c = FrameGetChild(frame, body)) b = FrameMeasure(c, {W, std::max(H - t.h, 0.0f)});
    float h = t.h;
    // The gap counts only above a body with some height, so a lone title gets no blank strip.
    if (b.h != 0) h = std::min(h + kTitleGap, H);
    h = std::min(h + b.h, H);
    return {std::min(std::max(t.w, b.w), W), h};
}

void Measure(const State& s, uintptr_t w) {
    const auto* m = reinterpret_cast<const FrMeasureMsg*>(w);
    if (!m) return;
    const float W = std::min(m->availableWidth, kGmTipItemMaxWidth), H = m->availableHeight;
    const float line = FrameGetTextHeight(s.frameId);
    FrSizeF a = MeasureOne(s.frameId, kGmTipItemTitle, kGmTipItemBody, W, H);
    if (s.kind == Kind::Pair) {
        const FrSizeF b = MeasureOne(s.frameId, kGmTipItemTitle2, kGmTipItemBody2, W, std::max(0.0f, H - a.h));
        // The half line is the space Size leaves between the two items: heights of 65 and 65 with
        // a text height of 16 give 138.
        a = {std::max(a.w, b.w), a.h + b.h + line * 0.5f};
    } else if (s.kind == Kind::Stack) {
        // The blank line counts even when the stack line is hidden, since Size insets by it in
        // either case.
        const float h = std::min(a.h + line, H);
        FrSizeF l{0, 0};
        if (const u32 c = FrameGetChild(s.frameId, kGmTipItemStack); c && FrameIsVisible(c))
            l = FrameMeasure(c, {W, std::max(H - h, 0.0f)});
        a = {std::min(std::max(a.w, l.w), W), std::min(h + l.h, H)};
    }
    FrameAnswerMeasure(w, a);
}

template <Kind K>
class CTip final : public State {
public:
    static void OnClassQuery(FrClassQuery* q) { FrameAnswerBase(uintptr_t(q), UiCtlTipProc); }
    // The item tip's size stands: the plain tip below does not measure it again.
    bool OnAnswer(const FrMsgInfo* info, uintptr_t w, uintptr_t) {
        if (info->code != FrMsgMeasure) return false;
        Measure(*this, w);
        return true;
    }
    void OnAttach(uintptr_t w) override {
        // The message carries the address of a word that holds the record's address, hence the two
        // steps.
        const auto* r = w ? *reinterpret_cast<const u32* const*>(w) : nullptr;
        KV_ASSERTM(r, "GmTipItem: no record");
        // Must be set before Create, which reads the record by it.
        kind = K;
        Create(this, r);
    }
    void OnSize(uintptr_t w) override { Size(*this, reinterpret_cast<const FrSizeMsg*>(w)); }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        if (info->code == UI_MSG_ITEM_UPDATED && w) {
            const u32 updated = *reinterpret_cast<const u32*>(w);
            // Only for a pair is second an item id. Elsewhere it holds flags, a quantity or a
            // unit, which could equal an id by chance.
            if (updated == item || (kind == Kind::Pair && updated == second)) Build(*this);
        }
        return FrameDefProc(info, w, l);
    }
};

template <Kind K>
u32 Proc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CTip<K>>::Proc(info, w, l);
}

}  // namespace IGmTipItem

using namespace IGmTipItem;

u32 GmTipItemKindProc(const FrMsgInfo* i, uintptr_t w, uintptr_t l) {
    return Proc<Kind::Kind>(i, w, l);
}
u32 GmTipItemProc(const FrMsgInfo* i, uintptr_t w, uintptr_t l) {
    return Proc<Kind::Held>(i, w, l);
}
u32 GmTipItemFileProc(const FrMsgInfo* i, uintptr_t w, uintptr_t l) {
    return Proc<Kind::File>(i, w, l);
}
u32 GmTipItemUnlockProc(const FrMsgInfo* i, uintptr_t w, uintptr_t l) {
    return Proc<Kind::Unlock>(i, w, l);
}
u32 GmTipItemPairProc(const FrMsgInfo* i, uintptr_t w, uintptr_t l) {
    return Proc<Kind::Pair>(i, w, l);
}
u32 GmTipItemQuantityProc(const FrMsgInfo* i, uintptr_t w, uintptr_t l) {
    return Proc<Kind::Quantity>(i, w, l);
}
u32 GmTipItemStackProc(const FrMsgInfo* i, uintptr_t w, uintptr_t l) {
    return Proc<Kind::Stack>(i, w, l);
}
// Shares its window class with GmTipItemFileProc, as the next proc does with GmTipItemUnlockProc.
u32 GmTipPvpItemProc(const FrMsgInfo* i, uintptr_t w, uintptr_t l) {
    return Proc<Kind::File>(i, w, l);
}
u32 GmTipPvpUnlockProc(const FrMsgInfo* i, uintptr_t w, uintptr_t l) {
    return Proc<Kind::Unlock>(i, w, l);
}
