// The least of the money controls the trade window needs: the amount of
// GmGold and the clamped value of GmGoldEdit with its carried-gold maximum.
// The full controls (coins, edits, spinners, dragging) replace this file.

#include "ui/hud/GmGold.h"

#include "client/CliUiMsg.h"
#include "client/ItCliApi.h"
#include "engine/controls/CtlText.h"
#include "frames/FrApi.h"
#include "frames/FrMsg.h"
#include "text/TextApi.h"
#include "text/TextEncode.h"

namespace {

// One per GmGold frame, held through the frame's data slot from attach to detach.
struct Gold {
    u32 amount = 0;
};

// The state of one edit. The value stays within minimum and maximum, and where the two cross the
// minimum wins.
struct Edit {
    u32 frame = 0, style = 0, value = 0, maximum = 0, minimum = 0, tracking = 0;
};

// Splits the amount at 1000: 12345 shows as 12 plat and 345 gold. A text child that does not exist
// is skipped.
void Show(u32 frame, const Gold& g) {
    if (const u32 t = FrameGetChild(frame, kGmGoldTextGold))
        CtlTextSetText(t, TextChars(TextFormat(4, {TextNum(1, g.amount % 1000)})));
    if (const u32 t = FrameGetChild(frame, kGmGoldTextPlat))
        CtlTextSetText(t, TextChars(TextFormat(4, {TextNum(1, g.amount / 1000)})));
}

void SetValue(Edit& e, u32 v, bool notify) {
    if (v > e.maximum) v = e.maximum;
    // Tested after the maximum, so the minimum has the last word: with maximum 0 and minimum 1, a
    // value of 5 becomes 1.
    if (v < e.minimum) v = e.minimum;
    const u32 before = e.value;
    e.value = v;
    // Compares the clamped value, so a request that ends where it began is not reported. The set
    // messages pass notify as false and the parent hears no echo of its own calls; Track passes
    // true.
    if (notify && v != before) FrameNotifyParent(e.frame, GM_GOLD_EDIT_NOTIFY_VALUE, v, 0);
}

// Nothing can be moved before the own inventory exists.
u32 Maximum(u32 style) {
    if (!ItCliHasOwnInventory()) return 0;
    return GmGoldEditMaximumFor(style, ItCliGetGoldCharacter(), ItCliGetGoldStorage());
}

void Track(Edit& e) {
    // Without one of these styles the computed maximum would be 0 and would overwrite the one
    // given by GM_GOLD_EDIT_MSG_SET_MAX.
    if (!(e.style & (GM_GOLD_EDIT_DEPOSIT | GM_GOLD_EDIT_WITHDRAW | GM_GOLD_EDIT_CARRIED))) return;
    const u32 maximum = Maximum(e.style);
    if (maximum == e.maximum) return;
    // Stored before SetValue, which clamps against it. The parent hears of the value first, then
    // of the maximum, then that the maximum has fallen below the minimum.
    e.maximum = maximum;
    SetValue(e, e.value, true);
    FrameNotifyParent(e.frame, GM_GOLD_EDIT_NOTIFY_MAX, maximum, 0);
    if (maximum < e.minimum) FrameNotifyParent(e.frame, GM_GOLD_EDIT_NOTIFY_BELOW_MIN, 0, 0);
}

}  // namespace

// The largest amount that can be moved: what the source holds or what the target has room for,
// whichever is less. If several style bits are set, deposit goes before withdraw and withdraw
// before carried.
u32 GmGoldEditMaximumFor(u32 style, u32 carried, u32 stored) {
    if (style & GM_GOLD_EDIT_DEPOSIT) {
        // Returning here keeps the unsigned subtraction from wrapping. With 999500 stored and 2000
        // carried, the room and the result are 500.
        if (stored > 999999) return 0;
        const u32 room = 1000000 - stored;
        return carried < room ? carried : room;
    }
    if (style & GM_GOLD_EDIT_WITHDRAW) {
        // The same guard for the carried side: 95000 carried and 20000 stored give 5000.
        if (carried > 99999) return 0;
        const u32 room = 100000 - carried;
        return stored < room ? stored : room;
    }
    if (style & GM_GOLD_EDIT_CARRIED) return carried;
    return 0;
}

u32 GmGoldProc(const FrMsgInfo* info, uintptr_t w, uintptr_t) {
    Gold* g = info->data ? reinterpret_cast<Gold*>(*info->data) : nullptr;
    switch (info->code) {
        case FrMsgAttach:
            g = new Gold;
            *info->data = uintptr_t(g);
            FrameSetMouseFlags(info->frameId, 0, ~0u);
            FrameCreate(info->frameId, 0x2A300, kGmGoldTextPlat, CtlTextProc, 0, nullptr);
            FrameCreate(info->frameId, 0x2A300, kGmGoldTextGold, CtlTextProc, 0, nullptr);
            // Comes after both children exist, because Show looks them up by id.
            Show(info->frameId, *g);
            return 0;
        case FrMsgDetach:
            delete g;
            *info->data = 0;
            return 0;
        case GM_GOLD_MSG_SET_AMOUNT:
            if (g) {
                g->amount = u32(w);
                Show(info->frameId, *g);
            }
            return 0;
        default: return 0;
    }
}

u32 GmGoldEditProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    Edit* e = info->data ? reinterpret_cast<Edit*>(*info->data) : nullptr;
    switch (info->code) {
        case FrMsgAttach:
            e = new Edit;
            e->frame = info->frameId;
            e->style = info->style;
            *info->data = uintptr_t(e);
            if (e->style & (GM_GOLD_EDIT_DEPOSIT | GM_GOLD_EDIT_WITHDRAW | GM_GOLD_EDIT_CARRIED)) {
                e->tracking = 1;
                // Both amounts matter: a deposit or a withdrawal is limited by the source and by
                // the room in the target.
                FrameRegisterNotify(e->frame, UI_MSG_GOLD_CHANGED);
                FrameRegisterNotify(e->frame, UI_MSG_STORAGE_GOLD_CHANGED);
                // Set directly, without notices; the value starts at 0.
                e->maximum = Maximum(e->style);
            }
            return 0;
        case FrMsgDetach:
            delete e;
            *info->data = 0;
            return 0;
        default: break;
    }
    // Past this line the state exists. Before attach and after detach other messages get the
    // default handling.
    if (!e) return FrameDefProc(info, w, l);
    switch (info->code) {
        // Switching tracking on computes nothing by itself; the maximum catches up with the next
        // gold message.
        case GM_GOLD_EDIT_MSG_TRACK: e->tracking = w ? 1 : 0; return 0;
        case GM_GOLD_EDIT_MSG_GET_VALUE: return e->value;
        case GM_GOLD_EDIT_MSG_GET_MAX: return e->maximum;
        case GM_GOLD_EDIT_MSG_SET_VALUE: SetValue(*e, u32(w), false); return 0;
        // Goes through SetValue so that the minimum still holds.
        case GM_GOLD_EDIT_MSG_SET_TO_MAX: SetValue(*e, e->maximum, false); return 0;
        case GM_GOLD_EDIT_MSG_SET_MAX:
            e->maximum = u32(w);
            // Clamps the current value again under the new limit, without a notice.
            SetValue(*e, e->value, false);
            return 0;
        case GM_GOLD_EDIT_MSG_SET_MIN:
            e->minimum = u32(w);
            SetValue(*e, e->value, false);
            return 0;
        case UI_MSG_GOLD_CHANGED:
        case UI_MSG_STORAGE_GOLD_CHANGED:
            if (e->tracking) Track(*e);
            return 0;
        default: return FrameDefProc(info, w, l);
    }
}
