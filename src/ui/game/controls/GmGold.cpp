/*
 * Shows an amount of gold as numbers beside coin icons, and lets the player enter one within
 * limits. Amounts are a single u32 split at 1000, the quotient as platinum and the remainder as
 * gold. A display frame owns its texts and two coins; a coin drag is reported to the display,
 * which passes it to its own parent. Gold-change messages make registered frames read the balances
 * again. The entry keeps one clamped value as the truth, and its two edits are only views of it.
 */
#include "ui/game/controls/GmGold.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <utility>
#include <vector>

#include "base/rtl/EdAssert.h"
#include "base/rtl/Heap.h"
#include "base/rtl/Log.h"
#include "base/rtl/Str.h"
#include "client/CliUiMsg.h"
#include "client/ItCliApi.h"
#include "engine/controls/CtlDef.h"
#include "engine/controls/CtlEdit.h"
#include "engine/controls/CtlImageList.h"
#include "engine/controls/CtlScroll.h"
#include "engine/controls/CtlText.h"
#include "frames/FrApi.h"
#include "frames/FrCursor.h"
#include "frames/FrLayoutPass.h"
#include "frames/FrModel.h"
#include "frames/FrMouse.h"
#include "frames/FrMsg.h"
#include "frames/FrRect.h"
#include "frames/FrTooltip.h"
#include "platform/storage/File.h"
#include "text/TextApi.h"
#include "text/TextEncode.h"
#include "ui/UiCtlInstance.h"
#include "ui/UiCtlDefInstance.h"
#include "ui/UiTip.h"
#include "ui/controls/UiMake.h"
#include "ui/controls/UiCtlSmall.h"

namespace IGmGold {

constexpr u32 kCoinFile = 122674;
constexpr u32 kCoinCursorFile = 134684;
constexpr u32 kCursorAccepted = 9075, kCursorRefused = 8957, kCursorImage = 89820;
constexpr u32 kTipGold = 765, kTipPlat = 766, kLabelText = 31685, kNumberText = 4;
constexpr u32 kTextStyle = 0x2A300;
constexpr float kCoinMax = 32, kGap = 4;

// Holds a file id's name inside the object. Used as a temporary, it lives until the end of the
// full expression, so units may be passed to a call but not kept afterwards.
struct Name {
    char16_t units[8] = {};
    explicit Name(u32 id) { FileIdToName(id, units); }
};

// The caller owns the returned handle and closes it. In this list index 0 is used for platinum and
// index 1 for gold.
HFrameImageList LoadCoins() {
    return FrameImageListLoad(17, 7, 0, {32, 32}, {64, 32}, Name(kCoinFile).units, 2);
}


// Reads as 0 while there is no own inventory, which also stops coin drags and gives the drag coins
// no cursor.
u32 CarriedGold() {
    return ItCliHasOwnInventory() ? ItCliGetGoldCharacter() : 0;
}
u32 StoredGold() {
    return ItCliHasOwnInventory() ? ItCliGetGoldStorage() : 0;
}

// The coin.
struct Coin : UiCtlInstance {
    HFrameImageList list = nullptr;
    u32 index = 0;
    // Nonzero also means that a drag is running; CoinMouseDown asserts on it and CoinDragDone
    // resets it.
    u32 dragImage = 0;  // the drag cursor frame while a drag runs
};

// Creation record for a coin. The list stays the creator's, so the coin duplicates the handle
// instead of keeping this one.
struct CoinParam {
    HFrameImageList list;
    u32 index;
};

// Turns the coin's style into the drag kind announced to drop targets. 0 marks a mere picture,
// with no drag and no cursor; carried wins if both bits are set.
u32 CoinKind(u32 frame) {
    if (FrameTestStyle(frame, GM_GOLD_COIN_CARRIED)) return kGmDragKindGoldCarried;
    if (FrameTestStyle(frame, GM_GOLD_COIN_STORED)) return kGmDragKindGoldStored;
    return 0;
}

u32 CoinAmount(u32 frame) {
    switch (CoinKind(frame)) {
        case kGmDragKindGoldCarried: return CarriedGold();
        case kGmDragKindGoldStored: return StoredGold();
        default: return 0;
    }
}

// Keeps the drag cursor in step with the balance: it is set only while there is gold to drag and
// cleared at 0. It runs at attach, on gold changes and after a drag, which leaves a cursor of its
// own behind.
void CoinCursor(const Coin& c) {
    if (!CoinKind(c.frameId)) return;
    if (CoinAmount(c.frameId)) {
        static const u32 kHot[2] = {7, 14};
        FrameSetCursor(c.frameId, Name(kCoinCursorFile).units, kHot);
    } else {
        FrameClearCursor(c.frameId);
    }
}

// Starts a drag with button 0 if the coin has a kind and its balance is not 0. The drag carries
// only the kind and no amount, so the receiver has to settle how much is meant.
void CoinMouseDown(Coin& c, const FrMouseMsg* m) {
    if (!m || m->button != 0) return;
    const u32 kind = CoinKind(c.frameId);
    if (!kind || !CoinAmount(c.frameId)) return;
    KV_ASSERTM(!c.dragImage, "GmGold: a second drag");
    // A local record, valid only during the call below; the list in it is the coin's own
    // duplicate.
    const CtlImageListRecord record{c.list, c.index};
    c.dragImage = FrameCreateDragImage(0, CtlImageListProc, uintptr_t(&record), {32, 32}, {16, 16});
    FrameBeginDrag(c.frameId, 0, 0, kind, nullptr, 0);
}

// Swaps the cursor as the drag passes over places that accept or refuse it. CoinDragDone later
// puts the coin's normal cursor back.
void CoinDragMove(Coin& c, const FrDragMsg* m) {
    if (!m) return;
    static const u32 kHot[2] = {0, 0};
    if (m->accepted) {
        FrameSetCursor(c.frameId, Name(kCursorAccepted).units, kHot);
    } else {
        FrameSetCursor(c.frameId, Name(kCursorRefused).units, kHot);
        FrameLoadCursor(c.frameId, Name(kCursorImage).units);
    }
}

void CoinDragDone(Coin& c, const FrDragMsg* m) {
    CoinCursor(c);
    // The toolkit closes the drag image with the drag.
    c.dragImage = 0;
    // Sent last, when the coin is idle again, so a parent that reacts at once finds no drag marked
    // as running. The drag record travels as wparam.
    FrameNotifyParent(c.frameId, GM_GOLD_NOTIFY_DRAGGED, uintptr_t(m), 0);
}

// The display.
struct Gold : UiCtlInstance {
    // The full amount, not the part shown in one text; layout and colouring work from it.
    u32 amount = 0;
    u32 style = 0;
};

// Decides whether the platinum pair takes part. 999 hides it unless GM_GOLD_SHOW_PLAT is set, 1000
// shows it, and a plain display never has it. ShowAmount, GoldSize and GoldMeasure must all use
// this same answer.
bool PlatShown(const Gold& g) {
    return !(g.style & GM_GOLD_PLAIN) && (g.amount / 1000 || (g.style & GM_GOLD_SHOW_PLAT));
}

void SetNumber(u32 text, u32 n) {
    if (text) CtlTextSetText(text, TextChars(TextFormat(kNumberText, {TextNum(1, n)})));
}

// Colours the texts by whether the player can cover the amount. With 300 carried, 300 stored and
// an amount of 500, GM_GOLD_RED_CARRIED gives the short colour and GM_GOLD_RED_TOTAL the normal
// one. An exact match is not short.
void CheckColor(const Gold& g) {
    if (!(g.style & (GM_GOLD_RED_CARRIED | GM_GOLD_RED_TOTAL))) return;
    // Summed in 64 bits, because two u32 balances together can exceed 32 bits and would wrap to a
    // small number.
    const u64 available = u64(CarriedGold()) + ((g.style & GM_GOLD_RED_TOTAL) ? StoredGold() : 0);
    const u32 color = available < g.amount ? kGmGoldColorShort : kGmGoldColor;
    for (u32 id : {kGmGoldTextGold, kGmGoldTextPlat, kGmGoldLabel})
        if (const u32 t = g.Child(id)) CtlTextSetColor(t, &color);
}

// The one place where the shown amount changes. 12345 becomes 12 platinum and 345 gold, or the
// single number 12345 in a plain display.
void ShowAmount(Gold& g, u32 amount) {
    g.amount = amount;
    // Needs g.amount already stored, since PlatShown reads it.
    const bool plat = PlatShown(g);
    for (u32 id : {kGmGoldTextPlat, kGmGoldCoinPlat})
        if (const u32 c = g.Child(id)) FrameShow(c, plat);
    for (u32 id : {kGmGoldTextGold, kGmGoldCoinGold})
        if (const u32 c = g.Child(id)) FrameShow(c, 1);
    if (g.style & GM_GOLD_PLAIN) {
        SetNumber(g.Child(kGmGoldTextGold), amount);
    } else {
        SetNumber(g.Child(kGmGoldTextGold), amount % 1000);
        SetNumber(g.Child(kGmGoldTextPlat), amount / 1000);
    }
    CheckColor(g);
    // New digits and a shown or hidden platinum pair change the widths, so the row has to be laid
    // out again.
    FrameInvalidateLayout(g.frameId);
}

u32 MakeText(u32 parent, u32 id) {
    const u32 t = FrameCreate(parent, kTextStyle, id, CtlTextProc, 0, nullptr);
    if (!t) return 0;
    CtlTextSetStyleFlags(t, 16);
    const u32 color = kGmGoldColor;
    CtlTextSetColor(t, &color);
    return t;
}

// Builds the children, subscribes to the balances the style depends on, and shows the first
// amount. g.style must be set before this runs. Where both GM_GOLD_CARRIED and GM_GOLD_STORED are
// set, carried wins here and in GoldGoldChanged.
void GoldAttach(Gold& g) {
    const u32 f = g.frameId;
    KV_ASSERTM(!((g.style & GM_GOLD_RED_CARRIED) && (g.style & GM_GOLD_RED_TOTAL)), "GmGold: two colour styles");
    FrameSetMouseFlags(f, 0, ~0u);
    MakeText(f, kGmGoldTextPlat);
    MakeText(f, kGmGoldTextGold);
    if (g.style & GM_GOLD_PLAIN)
        UiSetText(MakeText(f, kGmGoldLabel), kLabelText);
    // Left at 0, the coins disable themselves when they attach. That is the case for
    // GM_GOLD_NO_DRAG and for a display that follows neither balance.
    u32 coinStyle = 0;
    if (!(g.style & GM_GOLD_NO_DRAG)) {
        if (g.style & GM_GOLD_CARRIED) coinStyle = GM_GOLD_COIN_CARRIED;
        else if (g.style & GM_GOLD_STORED) coinStyle = GM_GOLD_COIN_STORED;
    }
    HFrameImageList list = LoadCoins();
    // Both records are locals, so a coin must take what it needs while it is being created;
    // CCoin::OnAttach does so.
    CoinParam plat{list, 0}, gold{list, 1};
    UiSetTipText(FrameCreate(f, coinStyle, kGmGoldCoinPlat, GmGoldCoinProc, uintptr_t(&plat), nullptr), kTipPlat);
    UiSetTipText(FrameCreate(f, coinStyle, kGmGoldCoinGold, GmGoldCoinProc, uintptr_t(&gold), nullptr), kTipGold);
    // Each coin holds its own duplicate by now, so this reference can go.
    HandleClose(list);
    // A display bound to no balance starts at 0 and waits for GM_GOLD_MSG_SET_AMOUNT.
    u32 amount = 0;
    if (g.style & GM_GOLD_CARRIED) {
        FrameRegisterNotify(f, UI_MSG_GOLD_CHANGED);
        amount = CarriedGold();
    } else if (g.style & GM_GOLD_STORED) {
        FrameRegisterNotify(f, UI_MSG_STORAGE_GOLD_CHANGED);
        amount = StoredGold();
    }
    // The colour can depend on a balance the amount does not follow, such as a fixed price checked
    // against the gold carried, so it needs its own subscriptions.
    if (g.style & GM_GOLD_RED_CARRIED) FrameRegisterNotify(f, UI_MSG_GOLD_CHANGED);
    if (g.style & GM_GOLD_RED_TOTAL) {
        FrameRegisterNotify(f, UI_MSG_GOLD_CHANGED);
        FrameRegisterNotify(f, UI_MSG_STORAGE_GOLD_CHANGED);
    }
    // Comes last because it fills, shows and colours the children made above.
    ShowAmount(g, amount);
}

// A display that follows a balance reads it again. One whose amount was set from outside keeps
// that amount, and only its colour is checked against the new balances.
void GoldGoldChanged(Gold& g) {
    if (g.style & GM_GOLD_CARRIED) ShowAmount(g, CarriedGold());
    else if (g.style & GM_GOLD_STORED) ShowAmount(g, StoredGold());
    else CheckColor(g);
}

// A missing or hidden text takes no room, so callers need not test for either.
float TextWidth(u32 t, float height) {
    if (!t || !FrameIsVisible(t)) return 0;
    return std::max(0.0f, FrameMeasure(t, {0, height}).w);
}

float TextHeight(u32 t) {
    return t && FrameIsVisible(t) ? FrameMeasure(t, {0, 0}).h : 0;
}

// Places the row in one walk. Right-aligned in a client 200 wide and 20 high, with gold text 30
// and platinum text 10 wide, the gold coin goes to 180, its text to 150, the gap ends at 146, then
// the platinum coin goes to 126 and its text to 116.
void GoldSize(const Gold& g, const FrSizeMsg* m) {
    if (!m) return;
    const float coin = std::min(m->clientHeight, kCoinMax);
    const bool plat = PlatShown(g);
    struct Piece {
        u32 id;
        bool coin;
    };
    // From the left edge; the right-aligned layout walks the same row backwards.
    std::vector<Piece> row;
    // The id 0xFFFFFFFF stands for the gap between the two pairs and names no child.
    if (plat) row.insert(row.end(), {{kGmGoldTextPlat, false}, {kGmGoldCoinPlat, true}, {0xFFFFFFFF, false}});
    row.insert(row.end(), {{kGmGoldTextGold, false}, {kGmGoldCoinGold, true}});
    if (g.style & GM_GOLD_PLAIN) row.push_back({kGmGoldLabel, false});
    const bool left = g.style & GM_GOLD_LEFT;
    float x = left ? 0 : m->clientWidth;
    for (size_t i = 0; i < row.size(); ++i) {
        const Piece& p = row[left ? i : row.size() - 1 - i];
        if (p.id == 0xFFFFFFFF) {
            x += left ? kGap : -kGap;
            continue;
        }
        const u32 c = g.Child(p.id);
        const float w = p.coin ? coin : TextWidth(c, coin);
        // Walking leftwards, x must move before the piece is placed, because a rectangle starts at
        // its left edge; walking rightwards it moves afterwards.
        if (!left) x -= w;
        if (c) FrameSetRect(c, {x, p.coin ? 0.0f : 1.0f}, {w, coin});
        if (left) x += w;
    }
}

// Adds up the same pieces GoldSize places, so the two must change together. Gold text 30, platinum
// text 10 and coins of 20 give 30 + 20 + 10 + 20 + 4 = 84, the stretch from 116 to 200 in that
// layout.
void GoldMeasure(const Gold& g, uintptr_t wparam) {
    const auto* m = reinterpret_cast<const FrMeasureMsg*>(wparam);
    if (!m) return;
    // An available height of 0 or less is taken as no limit and gives the full coin size.
    const float coin = m->availableHeight > 0 ? std::min(m->availableHeight, kCoinMax) : kCoinMax;
    float w = TextWidth(g.Child(kGmGoldTextGold), coin) + coin;
    if (g.style & GM_GOLD_PLAIN) w += TextWidth(g.Child(kGmGoldLabel), coin);
    if (PlatShown(g)) w += TextWidth(g.Child(kGmGoldTextPlat), coin) + coin + kGap;
    float h = coin;
    for (u32 id : {kGmGoldTextGold, kGmGoldTextPlat, kGmGoldLabel}) h = std::max(h, TextHeight(g.Child(id)));
    FrameAnswerMeasure(wparam, {w, h});
}

// The entry.
class CGmGoldEdit final : public UiCtlDefInstance {
public:
    void OnAttach(uintptr_t) override {
        const u32 f = frameId;
        const u32 gold = FrameCreate(f, CTL_EDIT_DIGITS, kGmGoldEditGold, UiCtlEditProc, 0, u"EditGold");
        // The gold edit takes four digits although it shows at most three: a typed 1500 carries
        // over into platinum.
        const u32 plat = FrameCreate(f, CTL_EDIT_DIGITS, kGmGoldEditPlat, UiCtlEditProc, 0, u"EditPlat");
        // Four and five characters, the terminator aside.
        if (gold) CtlEditSetMaxLength(gold, 5);
        if (plat) CtlEditSetMaxLength(plat, 6);
        for (auto [id, name] : {std::pair{kGmGoldEditSpinGold, u"SpinGold"}, std::pair{kGmGoldEditSpinPlat, u"SpinPlat"}})
            if (const u32 spin = FrameCreate(f, CTL_SCROLL_BUTTONS_ONLY, id, UiCtlScrollProc, 0, name))
                CtlScrollSetRange(spin, 0, 1);
        HFrameImageList list = LoadCoins();
        const CtlImageListRecord goldIcon{list, 1}, platIcon{list, 0};
        const u32 iconGold = FrameCreate(f, 0, kGmGoldEditIconGold, CtlImageListProc, uintptr_t(&goldIcon), u"IconGold");
        const u32 iconPlat = FrameCreate(f, 0, kGmGoldEditIconPlat, CtlImageListProc, uintptr_t(&platIcon), u"IconPlat");
        HandleClose(list);
        for (u32 icon : {iconGold, iconPlat})
            if (icon) FrameSetMouseFlags(icon, 1, 0);
        FrameApplyLayout(f, u"GmGoldEdit");
        UiSetTipText(iconGold, kTipGold);
        UiSetTipText(iconPlat, kTipPlat);
        // Without one of the gold styles the maximum stays 0, and so does the value while the
        // minimum is 0, until the owner sends GM_GOLD_EDIT_MSG_SET_MAX.
        if (GoldStyle()) {
            Track(true);
            ComputeMaximum();
        }
        // Forced, so that both edits receive text even if their remembered number already equals
        // the one to show.
        Show(true);
    }

    // On disabling, takes the keyboard focus away from the edits so that typing does not go on in
    // a disabled entry.
    void OnEnable(uintptr_t w) override {
        if (w) return;
        for (u32 id : {kGmGoldEditGold, kGmGoldEditPlat})
            if (const u32 e = Child(id); e && FrameHasFocus(e)) FrameSetFocus(0);
    }

    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (!n) return;
        switch (n->childId) {
            case kGmGoldEditGold:
            case kGmGoldEditPlat:
                if (n->code == CTL_EDIT_NOTIFY_CHANGED) Typed(n->childId);
                else if (n->code == CTL_EDIT_NOTIFY_ENTER || n->code == CTL_EDIT_NOTIFY_ESCAPE) FrameSetFocus(0);
                break;
            case kGmGoldEditSpinGold:
            case kGmGoldEditSpinPlat: {
                const u32 step = n->childId == kGmGoldEditSpinGold ? 1 : 1000;
                // Forward lowers the value and back raises it. A step larger than the value is
                // ignored, as the subtraction would wrap: at 500 the platinum button does nothing.
                if (n->code == CTL_SCROLL_NOTIFY_STEP_FWD) {
                    if (value >= step) Set(value - step, true);
                } else if (n->code == CTL_SCROLL_NOTIFY_STEP_BACK) {
                    // A sum beyond 32 bits becomes the maximum. Otherwise Set does the clamping:
                    // 1500 plus 1000 under a maximum of 2000 gives 2000.
                    Set(value > 0xFFFFFFFFu - step ? maximum : value + step, true);
                }
                break;
            }
            default: break;
        }
    }

    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t) {
        switch (info->code) {
            case GM_GOLD_EDIT_MSG_TRACK:
                // An entry without a gold style must not subscribe: a gold change would recompute
                // its maximum as 0 and overwrite the one its owner set.
                if (GoldStyle()) Track(w != 0);
                return 0;
            case GM_GOLD_EDIT_MSG_GET_VALUE: return value;
            case GM_GOLD_EDIT_MSG_GET_MAX: return maximum;
            // Changes ordered by message are silent; GM_GOLD_EDIT_NOTIFY_VALUE is kept for typing,
            // the buttons and balance changes.
            case GM_GOLD_EDIT_MSG_SET_VALUE: Set(u32(w), false); return 0;
            case GM_GOLD_EDIT_MSG_SET_TO_MAX: Set(maximum, false); return 0;
            case GM_GOLD_EDIT_MSG_SET_MAX:
                maximum = u32(w);
                // Clamps the present value again, so lowering the maximum to 300 pulls a value of
                // 500 down to 300.
                Set(value, false);
                return 0;
            case GM_GOLD_EDIT_MSG_SET_MIN:
                minimum = u32(w);
                Set(value, false);
                return 0;
            case UI_MSG_GOLD_CHANGED:
            case UI_MSG_STORAGE_GOLD_CHANGED: ComputeMaximum(); return 0;
            default: return FrameDefProc(info, w, 0);
        }
    }

private:
    // Testing against all bits returns the whole style word.
    u32 Style() const { return FrameTestStyle(frameId, 0xFFFFFFFF); }
    u32 GoldStyle() const {
        return Style() & (GM_GOLD_EDIT_DEPOSIT | GM_GOLD_EDIT_WITHDRAW | GM_GOLD_EDIT_CARRIED);
    }

    void Track(bool on) {
        // The deposit and withdraw limits depend on both balances, the carried limit on one only,
        // hence the second subscription.
        const bool storage = Style() & (GM_GOLD_EDIT_DEPOSIT | GM_GOLD_EDIT_WITHDRAW);
        if (on) {
            FrameRegisterNotify(frameId, UI_MSG_GOLD_CHANGED);
            if (storage) FrameRegisterNotify(frameId, UI_MSG_STORAGE_GOLD_CHANGED);
        } else {
            FrameUnregisterNotify(frameId, UI_MSG_GOLD_CHANGED);
            if (storage) FrameUnregisterNotify(frameId, UI_MSG_STORAGE_GOLD_CHANGED);
        }
    }

    // Runs at attach and on each gold message. An unchanged maximum ends it without a
    // notification.
    void ComputeMaximum() {
        const u32 m = GmGoldEditMaximumFor(Style(), CarriedGold(), StoredGold());
        if (m == maximum) return;
        // Stored before Set, which clamps against it. The parent therefore hears of a changed
        // value first, then of the new maximum, and last that the maximum has fallen below the
        // minimum.
        maximum = m;
        Set(value, true);
        FrameNotifyParent(frameId, GM_GOLD_EDIT_NOTIFY_MAX, maximum, 0);
        if (maximum < minimum) FrameNotifyParent(frameId, GM_GOLD_EDIT_NOTIFY_BELOW_MIN, 0, 0);
    }

    // All changes of the value pass through here. The minimum is applied last and wins a conflict:
    // with minimum 100 and maximum 50, the result is 100.
    void Set(u32 v, bool notify) {
        v = std::max(minimum, std::min(maximum, v));
        const u32 before = value;
        value = v;
        Show(false);
        // Sent after the value is stored and shown, so a parent that answers with
        // GM_GOLD_EDIT_MSG_GET_VALUE reads the new one.
        if (notify && v != before) FrameNotifyParent(frameId, GM_GOLD_EDIT_NOTIFY_VALUE, v, 0);
    }

    // Each edit is written only when its number changed, so that typing is
    // not disturbed by its own echo.
    void Show(bool force) {
        WritePart(kGmGoldEditPlat, value / 1000, force);
        WritePart(kGmGoldEditGold, value % 1000, force);
    }

    // The edit's user value remembers the number last written to it, which is what an unforced
    // write compares with.
    void WritePart(u32 id, u32 n, bool force) {
        const u32 edit = Child(id);
        if (!edit || (!force && FrameGetUserValue(edit) == n)) return;
        // Any u32 fits: up to 7 digits of platinum.
        char16_t text[12];
        char ascii[12];
        std::snprintf(ascii, sizeof ascii, "%u", n);
        u32 i = 0;
        for (; ascii[i]; ++i) text[i] = char16_t(ascii[i]);
        text[i] = 0;
        // Recorded before the text changes, so that if setting the text reports a change, the
        // unforced write that follows finds the number equal and stops.
        FrameSetUserValue(edit, n);
        CtlEditSetText(edit, text);
    }

    // Combines the typed part with the other part of the value. With 2345 held, 12 typed as
    // platinum gives 12345, and 1500 typed as gold gives 3500, which is then shown as 3 and 500.
    void Typed(u32 id) {
        const u32 edit = Child(id);
        if (!edit) return;
        char16_t text[16] = {};
        CtlEditGetText(edit, 16, text);
        const u64 n = StrToUIntW(text, nullptr, 10);
        // Kept in 64 bits so that a large typed number fails the range check below instead of
        // wrapping into range.
        const u64 candidate = id == kGmGoldEditPlat ? value % 1000 + n * 1000 : n + u64(value / 1000) * 1000;
        // An entry out of range is refused, not clamped. The forced write puts the old number
        // back; an unforced one would skip it, since the remembered number still matches while the
        // visible text does not.
        if (candidate >= minimum && candidate <= maximum) Set(u32(candidate), true);
        else Show(true);
    }

    u32 value = 0, maximum = 0, minimum = 0;
};

}  // namespace IGmGold

using namespace IGmGold;

// Limits a transfer by the source balance and by the room left at the target, 1000000 in storage
// and 100000 carried. With 999500 stored and 2000 carried, at most 500 can be deposited. The first
// test in each line keeps the unsigned subtraction from wrapping when the target is already full.
u32 GmGoldEditMaximumFor(u32 style, u32 carried, u32 stored) {
    if (style & GM_GOLD_EDIT_DEPOSIT) return stored > 999999 ? 0 : std::min(carried, 1000000 - stored);
    if (style & GM_GOLD_EDIT_WITHDRAW) return carried > 99999 ? 0 : std::min(stored, 100000 - carried);
    if (style & GM_GOLD_EDIT_CARRIED) return carried;
    return 0;
}

namespace IGmGold {

class CCoin final : public Coin {
public:
    // The coin's own drag: nothing below hears of its end or its moves.
    bool OnAnswer(const FrMsgInfo* info, uintptr_t w, uintptr_t) {
        if (info->code == FrMsgDragFinished) CoinDragDone(*this, reinterpret_cast<const FrDragMsg*>(w));
        else if (info->code == FrMsgDragMove) CoinDragMove(*this, reinterpret_cast<const FrDragMsg*>(w));
        else return false;
        return true;
    }
    void OnAttach(uintptr_t w) override {
        // The attach argument points to a field that holds the creation pointer, hence the double
        // indirection. Without a record the list stays null and nothing is painted.
        if (const auto* p = w ? *reinterpret_cast<const CoinParam* const*>(w) : nullptr) {
            list = p->list ? HandleDuplicate(p->list) : nullptr;
            index = p->index;
        }
        if (CoinKind(frameId)) {
            // Either message leads to a fresh look at the coin's own balance, so it need not be
            // known here which one changed.
            FrameRegisterNotify(frameId, UI_MSG_GOLD_CHANGED);
            FrameRegisterNotify(frameId, UI_MSG_STORAGE_GOLD_CHANGED);
            CoinCursor(*this);
        } else {
            FrameEnable(frameId, 0);
        }
    }
    // Releases the duplicate taken in OnAttach.
    void OnDetach() override { HandleClose(list); }
    void OnPaint(uintptr_t w) override {
        const auto* p = reinterpret_cast<const FrPaintInfo*>(w);
        if (p && list) FrameAddImage(frameId, p->client, list, index, 5, nullptr);
    }
    void OnMouseDown(uintptr_t w) override { CoinMouseDown(*this, reinterpret_cast<const FrMouseMsg*>(w)); }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        if (info->code != UI_MSG_GOLD_CHANGED && info->code != UI_MSG_STORAGE_GOLD_CHANGED) return FrameDefProc(info, w, l);
        CoinCursor(*this);
        return 0;
    }
};

class CGold final : public Gold {
public:
    void OnAttach(uintptr_t) override {
        // Read once at attach; the helpers use this copy, so a later style change on the frame has
        // no effect on them.
        style = FrameTestStyle(frameId, 0xFFFFFFFF);
        GoldAttach(*this);
    }
    // Passes a coin's drag on under the display's own id with the drag record unchanged, so the
    // parent need not know the coins.
    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (n && n->code == GM_GOLD_NOTIFY_DRAGGED && (n->childId == kGmGoldCoinGold || n->childId == kGmGoldCoinPlat))
            FrameNotifyParent(frameId, GM_GOLD_NOTIFY_DRAGGED, n->wparam, 0);
    }
    void OnSize(uintptr_t w) override { GoldSize(*this, reinterpret_cast<const FrSizeMsg*>(w)); }
    void OnMeasure(uintptr_t w) override { GoldMeasure(*this, w); }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            // In a display that follows a balance, the amount set here lasts only until the next
            // gold message it receives.
            case GM_GOLD_MSG_SET_AMOUNT: ShowAmount(*this, u32(w)); return 0;
            case UI_MSG_GOLD_CHANGED:
            case UI_MSG_STORAGE_GOLD_CHANGED: GoldGoldChanged(*this); return 0;
            default: return FrameDefProc(info, w, l);
        }
    }
};

}  // namespace IGmGold

u32 GmGoldCoinProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CCoin>::Proc(info, w, l);
}

u32 GmGoldProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CGold>::Proc(info, w, l);
}

u32 GmGoldEditProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CGmGoldEdit>::Proc(info, w, l);
}
