/*
 * Runs a page for donating faction points on behalf of a guild, guarded by a panel in which the
 * player must type their own name. The page takes its faction from the transaction record and
 * compares it with the character's allegiance, guild, alliance and point balance to pick the
 * status text and to show or hide the controls. The panel does not store the name: it asks the
 * page for it at each edit, compares, and reports only changes of the result. The page keeps that
 * result and the pending donation as two flag bits, which together with eligibility decide whether
 * the donate button is enabled. Stat, guild and transaction messages refresh the page.
 */
#include "ui/game/merchant/VnGuildAdjustFaction.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "client/ChCliApi.h"
#include "client/ChCliCmd.h"
#include "client/ChCliValues.h"
#include "client/ChCliVendor.h"
#include "client/CliUiMsg.h"
#include "client/CtApi.h"
#include "client/GuCliApi.h"
#include "client/MsCliApi.h"
#include "engine/controls/CtlBtn.h"
#include "engine/controls/CtlEdit.h"
#include "engine/controls/CtlText.h"
#include "engine/controls/CtlTextMl.h"
#include "frames/FrApi.h"
#include "frames/FrLayoutPass.h"
#include "frames/FrMargins.h"
#include "frames/FrRect.h"
#include "frames/FrText.h"
#include "text/TextApi.h"
#include "ui/UiCtlInstance.h"
#include "ui/UiError.h"
#include "ui/controls/UiCtlBorder.h"
#include "ui/controls/UiCtlBtn.h"
#include "ui/controls/UiCtlStat.h"
#include "ui/controls/UiMake.h"
#include "ui/game/merchant/VnFrame.h"
#include "ui/game/merchant/VnShared.h"

namespace {

// Row 0 belongs to faction 0 and row 1 to faction 1. A row supplies the point counters to watch
// and the text ids for both the page and its confirm panel.
constexpr VnFactionRow kRows[2] = {
    {1, 2, 3, 1012, 1011, 1013, 1014, 1015, 1016, 1017, 1021, 1020},
    {3, 4, 1, 1018, 31190, 31191, 31192, 31193, 31194, 31195, 1022, 1019},
};

// Gives an empty string instead of null, so the result can go straight into a text argument.
const char16_t* AllianceName() {
    const char16_t* n = GuCliGetGuildName(GuCliGetAlliance());
    return n ? n : u"";
}
// The start value 4 equals neither of the page's factions, 0 and 1, so if the range call leaves it
// untouched no faction matches. value may be null when only the faction is wanted.
u32 AllianceFaction(u32* value) {
    u32 faction = 4, v = 0;
    GuCliGetAllianceRange(&faction, &v);
    if (value) *value = v;
    return faction;
}

// The name check in front of the donation. It works only under a parent that answers
// VN_CONFIRM_NOTIFY_ASK_NAME.
class Confirm : public UiCtlInstance {
public:
    u32 faction = 0;
    // Result of the last comparison, 1 or 0; it also decides whether the Enter key is passed on.
    u32 match = 0;

    void OnAttach(uintptr_t w) override {
        const uintptr_t param = w ? *reinterpret_cast<const uintptr_t*>(w) : 0;
        // The create parameter is the faction number itself, not a pointer to a record.
        faction = u32(param);
        const VnFactionRow& row = VnFactionRowGet(faction);
        if (const u32 t = FrameCreate(frameId, 0x300, kVnConfirmHeading, CtlTextMlProc, 0, nullptr)) {
            FrameSetFont(t, 8);
            CtlTextMlSetText(t, TextChars(TextGet(row.heading)));
        }
        FrameCreate(frameId, 0x300, kVnConfirmRequest, CtlTextMlProc, 0, nullptr);
        if (const u32 e = FrameCreate(frameId, 0x24BB00, kVnConfirmEdit, UiCtlEditReleaseFocusProc, 0, nullptr)) {
            CtlEditSetMaxLength(e, kVnFactionNameLength);
            CtlEditSetHint(e, TextChars(TextGet(1009)));
        }
    }
    // The page disables the whole panel while a donation is pending; passing that on to the edit
    // keeps the typed name from changing meanwhile.
    void OnEnable(uintptr_t w) override {
        if (const u32 e = Child(kVnConfirmEdit)) FrameEnable(e, w ? 1 : 0);
    }
    // -> whether the match state changed.
    bool Compare(const char16_t* name) {
        // Compares unit by unit, so case matters and the whole name is needed: "An" against "Ann"
        // fails at index 2. The loop ends at the first difference or at a shared terminator, so it
        // never reads past the end of name.
        char16_t typed[kVnFactionNameLength] = {};
        if (const u32 e = Child(kVnConfirmEdit)) CtlEditGetText(e, kVnFactionNameLength, typed);
        u32 now = 1;
        for (u32 i = 0; i < kVnFactionNameLength; ++i) {
            if (typed[i] != name[i]) {
                now = 0;
                break;
            }
            if (!typed[i]) break;
        }
        // Callers use the return value to notify the parent only when the result flips, not at
        // each keystroke.
        const bool changed = now != match;
        match = now;
        return changed;
    }
    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (!n || n->childId != kVnConfirmEdit) return;
        if (n->code == CTL_EDIT_NOTIFY_CHANGED) {
            const char16_t* name = nullptr;
            // The parent writes the address of its name through this pointer before the call
            // returns. If it stays null nobody answered, and the old match state is kept.
            FrameNotifyParent(frameId, VN_CONFIRM_NOTIFY_ASK_NAME, uintptr_t(&name), 0);
            if (name && Compare(name)) FrameNotifyParent(frameId, VN_CONFIRM_NOTIFY_MATCH, match, 0);
        } else if (n->code == CTL_EDIT_NOTIFY_ENTER && match) {
            FrameNotifyParent(frameId, VN_CONFIRM_NOTIFY_ENTER, 0, 0);
        }
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        if (info->code == VN_CONFIRM_MSG_MATCH && w) {
            *reinterpret_cast<u32*>(w) = match;
        } else if (info->code == VN_CONFIRM_MSG_NAME) {
            // Rebuilds the request text with the name to type and the alliance's name; the pointer
            // is used only during this call.
            const auto* name = reinterpret_cast<const char16_t*>(w);
            KV_ASSERTM(name, "VnGuildAdjustFactionConfirm: no name");
            if (const u32 t = Child(kVnConfirmRequest))
                CtlTextMlSetText(t, TextChars(TextFormat(VnFactionRowGet(faction).request,
                                                         {TextStr(7, name), TextStr(8, AllianceName())})));
            // The result is dropped and no notification is sent, so whoever sets the name has to
            // ask with VN_CONFIRM_MSG_MATCH afterwards, as the page's OnAttach does.
            Compare(name);
        }
        return FrameDefProc(info, w, l);
    }
    void OnSize(uintptr_t w) override {
        const auto* s = reinterpret_cast<const FrSizeMsg*>(w);
        if (!s) return;
        const float h = FontGetLineHeight(0);
        FrRectF r{0, 0, s->clientWidth, s->clientHeight};
        // The gaps of h, h and h / 2 add up to the 2.5 lines that OnMeasure reserves, so change
        // both together. A gap is kept even when its child is missing.
        for (auto [id, gap] : {std::pair{kVnConfirmHeading, h}, std::pair{kVnConfirmRequest, h}, std::pair{kVnConfirmEdit, h / 2}}) {
            if (const u32 c = Child(id)) MarginsGetContentRect(c, MARGINS_TOP | MARGINS_FILL_WIDTH | MARGINS_TAKE_HEIGHT, &r, nullptr);
            MarginsInsetRect(MARGINS_TOP, &r, gap);
        }
    }
    // Reports the widest child as the width and the sum of the heights plus the gaps; at a line
    // height of 14 the gaps come to 35.
    void OnMeasure(uintptr_t w) override {
        auto* m = reinterpret_cast<FrMeasureMsg*>(w);
        if (!m || !m->out) return;
        const float h = FontGetLineHeight(0);
        float total = 2.5f * h, width = 0;
        for (u32 id : {kVnConfirmHeading, kVnConfirmRequest, kVnConfirmEdit})
            if (const u32 c = Child(id)) {
                const FrSizeF one = FrameMeasure(c, {m->availableWidth, m->availableHeight});
                total += one.h;
                width = one.w > width ? one.w : width;
            }
        *m->out = {width, total};
    }
};

// Owns the name and the donation state; the confirm panel is a child that reports to it.
class FactionPage : public UiCtlInstance {
public:
    // The player's own name, which has to be typed; the confirm panel reads it in place through a
    // pointer.
    char16_t name[kVnFactionNameLength] = {};
    u32 faction = 0;
    u32 flags = 0;  // bit 0: the typed name matches; bit 1: a donation is pending

    const VnFactionRow& Row() const { return VnFactionRowGet(faction); }
    s32 Points() const { return ChCliGetPointBalance(Row().counter); }
    // Needs a guild, an alliance on this page's faction, and an allegiance that is either this
    // faction or 4, which passes on both pages. Points are left out, so the cost line can show
    // before there are enough of them.
    bool Eligible() const {
        const u32 a = ChCliGetAllegiance();
        return GuCliGetOwnGuildIndex() != 0 && (a == 4 || a == faction) && AllianceFaction(nullptr) == faction;
    }
    // The limit is 5000 points and up, the same one at which VnFactionStatusText picks its top
    // text; the two must stay equal or text and controls disagree.
    bool CanDonate() const { return Eligible() && Points() > 4999; }

    // Acts only on a real change and then requests a new layout, because OnSize and OnMeasure
    // leave out hidden children.
    static void Show(u32 frame, bool on, u32 page) {
        if (!frame || (FrameIsVisible(frame) != 0) == on) return;
        FrameShow(frame, on ? 1 : 0);
        FrameInvalidateLayout(page);
    }
    void RefreshStatus() {
        u32 value = 0;
        const u32 alliance = AllianceFaction(&value);
        const u32 text = VnFactionStatusText(faction, ChCliGetAllegiance(), GuCliGetOwnGuildIndex() != 0, alliance, Points());
        // The text is chosen from the signed balance, while the number shown is unsigned; a
        // negative balance is shown as 0 instead of wrapping to a huge value.
        const s32 points = Points();
        if (const u32 t = Child(kVnFactionStatus))
            CtlTextMlSetText(t, TextChars(TextFormat(text, {TextNum(1, value), TextNum(2, points < 0 ? 0 : u32(points)),
                                                            TextNum(3, kVnFactionDonation), TextStr(7, name),
                                                            TextStr(8, AllianceName())})));
    }
    // Eligibility and points decide what is visible, the flags what is enabled. With flags = 1 the
    // button is on; with 3 a donation is pending and both panel and button are off. Call it after
    // each change to flags.
    void RefreshControls() {
        const bool can = CanDonate();
        const bool pending = flags & 2;
        if (const u32 p = Child(kVnFactionConfirm)) {
            Show(p, can, frameId);
            FrameEnable(p, can && !pending ? 1 : 0);
        }
        if (const u32 b = Child(kVnFactionBtnDonate)) {
            Show(b, can, frameId);
            FrameEnable(b, can && (flags & 1) && !pending ? 1 : 0);
        }
    }
    void RefreshAll() {
        Show(Child(kVnFactionCost), Eligible(), frameId);
        RefreshStatus();
        RefreshControls();
    }

    void OnAttach(uintptr_t w) override {
        const uintptr_t param = w ? *reinterpret_cast<const uintptr_t*>(w) : 0;
        const auto* r = reinterpret_cast<const ChCliTransaction*>(param);
        KV_ASSERTM(r && r->kind == kVnKindGuildFaction, "VnGuildAdjustFaction: not a faction record");
        // Reduced to 0 or 1, and set before the first Row() call, which depends on it.
        faction = r->values[0] ? 1 : 0;
        const VnFactionRow& row = Row();
        if (const u32 t = FrameCreate(frameId, 0x2300, kVnFactionCost, CtlTextProc, 0, nullptr)) {
            FrameSetFont(t, 3);
            CtlTextSetText(t, TextChars(TextFormat(row.cost, {TextNum(1, kVnFactionDonation), TextNum(2, kVnFactionDonation)})));
        }
        FrameCreate(frameId, 0x300, kVnFactionStatus, CtlTextMlProc, 0, nullptr);
        if (const u32 p = FrameCreate(frameId, 0x300, kVnFactionConfirm, VnGuildAdjustFactionConfirmProc, faction, nullptr))
            FramePushHandler(p, UiCtlBorderProc, 4);
        UiMakeButton(frameId, kVnFactionBtnDonate, 0x8300, 1010);
        UiMakeButton(frameId, kVnFactionBtnExit, 0x8300, 967);
        if (const u32 b = Child(kVnFactionBtnDonate)) FrameEnable(b, 0);
        // The name as the chat shows it, without a bracketed suffix.
        const char16_t* full = ChCliGetPlayerPlainName(MsCliGetPlayerId());
        if (!full) LogPrintA(2, "VnGuildAdjustFaction: the player has no name yet");
        CtCopyUntilBracket(name, full ? full : u"", kVnFactionNameLength);
        // Forces a terminator, so the name ends inside the buffer whatever the length of the
        // source.
        name[kVnFactionNameLength - 1] = 0;
        if (const u32 p = Child(kVnFactionConfirm)) {
            // The name goes first because the panel compares on receiving it; only then is the
            // match state worth reading.
            FrameSendMessage(p, VN_CONFIRM_MSG_NAME, uintptr_t(name), 0);
            u32 match = 0;
            FrameSendMessage(p, VN_CONFIRM_MSG_MATCH, uintptr_t(&match), 0);
            flags = match ? (flags | 1) : (flags & ~1u);
        }
        // Comes after name and flags are set, since the status text uses the one and the button
        // the other.
        RefreshAll();
        for (u32 code : {UI_MSG_CHAR_STAT_CHANGED, UI_MSG_TRANSACTION_FAILED, UI_MSG_TRANSACTION_DONE, UI_MSG_GUILD_UPDATED,
                         UI_MSG_GUILD_CLEARED, UI_MSG_GUILD_THIRD_CHANGED})
            FrameRegisterNotify(frameId, code);
    }
    // The pending bit is set and the controls are turned off before the request goes out, so a
    // second donation cannot start until a transaction message clears the bit.
    void Donate() {
        KV_ASSERTM(!(flags & 2), "VnGuildAdjustFaction: a donation while one is pending");
        flags |= 2;
        RefreshControls();
        ChCliGuildAdjustFaction(0, faction, kVnFactionDonation);
    }
    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (!n) return;
        if (n->childId == kVnFactionBtnDonate && n->code == CTL_BTN_NOTIFY_ACTIVATED) {
            Donate();
        } else if (n->childId == kVnFactionBtnExit && n->code == CTL_BTN_NOTIFY_ACTIVATED) {
            FrameNotifyParent(frameId, VN_PAGE_NOTIFY_CLOSE, 0, 0);
        } else if (n->childId == kVnFactionConfirm) {
            if (n->code == VN_CONFIRM_NOTIFY_MATCH) {
                flags = n->wparam ? (flags | 1) : (flags & ~1u);
                RefreshControls();
            } else if (n->code == VN_CONFIRM_NOTIFY_ENTER) {
                // Enter in the name edit is handed to the donate button, so both ways of
                // confirming lead through it.
                if (const u32 b = Child(kVnFactionBtnDonate)) FrameSendMessage(b, 64, 0, 0);
            } else if (n->code == VN_CONFIRM_NOTIFY_ASK_NAME) {
                // The panel receives the address of the page's own buffer, not a copy, and uses it
                // only while handling the edit.
                KV_ASSERTM(n->wparam, "VnGuildAdjustFaction: no out pointer");
                *reinterpret_cast<const char16_t**>(n->wparam) = name;
            }
        }
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        const auto* words = reinterpret_cast<const u32*>(w);
        switch (info->code) {
            case UI_MSG_CHAR_STAT_CHANGED:
                // Here w is the id of the changed counter, not a pointer; counters that the row
                // does not name are ignored.
                if (u32(w) == Row().counter || u32(w) == Row().other) RefreshAll();
                break;
            case UI_MSG_TRANSACTION_FAILED:
                // Ignores messages about other kinds of record and those that arrive with no
                // donation pending.
                if (!words || words[0] != kVnKindGuildFaction || !(flags & 2)) break;
                flags &= ~2u;
                RefreshControls();
                if (const u32 old = Child(kVnFactionError)) FrameDestroy(old);
                UiErrorFrameCreate(frameId, kVnFactionError, TextGet(VnTransactionErrorText(kVnKindGuildFaction, words[1])), 0, 0);
                break;
            case UI_MSG_TRANSACTION_DONE:
                if (!words || words[0] != kVnKindGuildFaction || !(flags & 2)) break;
                // Frees the controls only. The status text is redone when a stat or guild message
                // reports the new state.
                flags &= ~2u;
                RefreshControls();
                break;
            case UI_MSG_GUILD_UPDATED:
            case UI_MSG_GUILD_CLEARED:
            case UI_MSG_GUILD_THIRD_CHANGED: RefreshAll(); break;
            default: break;
        }
        return FrameDefProc(info, w, l);
    }
    // Status and cost are stacked from the top and the buttons are cut from the bottom before the
    // confirm panel is placed in what remains. A hidden cost line takes neither height nor gap.
    void OnSize(uintptr_t w) override {
        const auto* s = reinterpret_cast<const FrSizeMsg*>(w);
        if (!s || s->clientWidth <= 0 || s->clientHeight <= 0) return;
        const float h = FontGetLineHeight(0);
        FrRectF r{0, 0, s->clientWidth, s->clientHeight};
        if (const u32 c = Child(kVnFactionStatus)) MarginsGetContentRect(c, MARGINS_TOP | MARGINS_FILL_WIDTH | MARGINS_TAKE_HEIGHT, &r, nullptr);
        MarginsInsetRect(MARGINS_TOP, &r, h);
        if (const u32 c = Child(kVnFactionCost); c && FrameIsVisible(c)) {
            MarginsGetContentRect(c, MARGINS_TOP | MARGINS_FILL_WIDTH | MARGINS_TAKE_HEIGHT, &r, nullptr);
            MarginsInsetRect(MARGINS_TOP, &r, h);
        }
        MarginsInsetRect(MARGINS_BOTTOM, &r, VnPlaceButtons(frameId, {kVnFactionBtnExit, kVnFactionBtnDonate}, 120, r));
        if (const u32 c = Child(kVnFactionConfirm); c && FrameIsVisible(c))
            MarginsGetContentRect(c, MARGINS_TOP | MARGINS_FILL_WIDTH | MARGINS_TAKE_HEIGHT, &r, nullptr);
    }
    void OnMeasure(uintptr_t w) override {
        auto* m = reinterpret_cast<FrMeasureMsg*>(w);
        if (!m || !m->out) return;
        float height = 0;
        // The exit button stands for the whole button row, as both buttons share it. Each visible
        // child adds its height and one line, so four of them at a line height of 14 add 56 in
        // gaps.
        for (u32 id : {kVnFactionStatus, kVnFactionCost, kVnFactionConfirm, kVnFactionBtnExit})
            if (const u32 c = Child(id); c && FrameIsVisible(c)) height += FrameMeasure(c, {272, m->availableHeight}).h + FontGetLineHeight(0);
        *m->out = {272, height};
    }
};

}  // namespace

// Any nonzero number selects row 1, so the index stays within the table. The reference points to
// constant data and may be kept.
const VnFactionRow& VnFactionRowGet(u32 faction) { return kRows[faction ? 1 : 0]; }

// The first failed condition decides the text, from allegiance through guild and alliance to
// points. With all three met, 2499 points give below, 2500 to 4999 between, and 5000 above.
u32 VnFactionStatusText(u32 faction, u32 allegiance, bool guild, u32 allianceFaction, s32 points) {
    const VnFactionRow& row = VnFactionRowGet(faction);
    if (allegiance != 4 && allegiance != faction) return row.otherAllegiance;
    if (!guild) return row.noGuild;
    if (allianceFaction != faction) return row.otherAlliance;
    if (points < 2500) return row.below;
    if (points > 4999) return row.above;
    return row.between;
}

u32 VnGuildAdjustFactionProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) { return UiCtlBind<FactionPage>::Proc(info, w, l); }
u32 VnGuildAdjustFactionConfirmProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) { return UiCtlBind<Confirm>::Proc(info, w, l); }
