/*
 * Implements the party window's small buttons: ready state, member action, party mode and invite.
 * They hold no copy of the party's state but read it from the party client whenever they draw or
 * refresh. The action button is given its target through PT_ACTION_MSG_SET and works out from it
 * whether it is enabled, which tooltip it has and which command a press sends; the invite button
 * only tells its parent. Image lists are shared by all buttons of a class and counted, so the
 * first OnClassInit() loads them and the last OnClassExit() closes them.
 */
#include "ui/game/party/PtButtons.h"

#include <algorithm>

#include "base/rtl/EdAssert.h"
#include "base/rtl/Handle.h"
#include "base/rtl/Log.h"
#include "client/ChCliCmd.h"
#include "client/ChCliHero.h"
#include "client/CliUiMsg.h"
#include "client/MsCliApi.h"
#include "client/PyCliCmd.h"
#include "client/PyCliParty.h"
#include "engine/controls/CtlBtn.h"
#include "engine/controls/CtlText.h"
#include "frames/FrApi.h"
#include "frames/FrContent.h"
#include "frames/FrMargins.h"
#include "frames/FrModel.h"
#include "frames/FrMouse.h"
#include "frames/FrMsg.h"
#include "frames/FrTooltip.h"
#include "platform/storage/File.h"
#include "text/TextApi.h"
#include "ui/UiCtlInstance.h"
#include "ui/UiMsg.h"
#include "ui/UiTip.h"
#include "ui/controls/UiCtlBtn.h"
#include "ui/controls/UiCtlMenu.h"
#include "ui/game/party/PtUtil.h"

namespace {

constexpr u32 kButtonArt = 293022, kReadyArt = 301079, kHoverArt = 152636;
// Cells in the 21-cell list loaded from kReadyArt, where 20 is the last valid cell.
constexpr u32 kCellReady = 19, kCellNotReady = 20;

HFrameImageList s_button = nullptr, s_ready = nullptr, s_hover = nullptr;
u32 s_users = 0;

HFrameImageList Load(u32 file, u32 format, u32 blend, u32 flags, FrSizeF cell, FrSizeF texture, u32 count) {
    char16_t name[8] = {};
    FileIdToName(file, name);
    return FrameImageListLoad(format, blend, flags, cell, texture, name, count);
}

// Party 0 is the player's own party in all the client calls here.
bool OwnReady() {
    return PyCliGetMemberState(0, MsCliGetPlayerId()) != 0;
}

// The ready button names the own state it shows.
void ReadyTip(u32 frame) {
    const u16* coded = TextGet(OwnReady() ? 65933 : 68603);
    // The pointer difference counts 16-bit units while the tooltip takes bytes, so a text of 5
    // units is passed as 10.
    FrameSetTooltip(frame, 0, UiTipProc, coded, u32(TextEnd(coded) - coded) * sizeof(u16));
}

// u->a names the part to draw and u->b the item it is for, with 0 meaning the button itself. Parts
// 1 and 2 are the button's face, 3 is the hover picture, 4 and 5 the ready picture. Menu items get
// no face.
void Draw(u32 frame, const FrUpdateMsg* u) {
    HHandle* out = reinterpret_cast<HHandle*>(u->d);
    switch (u->a) {
        case 1:
        case 2:
            // Disabled is tested first and gives cell 0 for either part; otherwise part 1 takes
            // cell 2 and part 2 takes cell 1.
            if (u->b == 0 && s_button)
                FrameAddImage(frame, u->rect, s_button, !FrameIsEnabled(frame) ? 0 : u->a == 1 ? 2 : 1, u->c, out);
            return;
        case 3:
            if (s_hover) FrameAddImage(frame, u->rect, s_hover, 0, u->c, out);
            return;
        case 4:
        case 5: {
            // The button shows the player's current state, while a menu item shows the state it
            // stands for, whatever the current one is.
            u32 cell;
            if (u->b == 0)
                cell = OwnReady() ? kCellReady : kCellNotReady;
            else if (u->b == kPtReadyItemReady)
                cell = kCellReady;
            else if (u->b == kPtReadyItemNotReady)
                cell = kCellNotReady;
            else {
                LogPrintA(2, "PtReadyButton: no picture for item %u", u->b);
                return;
            }
            if (s_ready) FrameAddImage(frame, u->rect, s_ready, cell, u->c, out);
            return;
        }
        default: return;
    }
}

}  // namespace

namespace {

// Builds on the drop-menu button, named as its base in OnClassQuery(). OnAnswer() takes only
// drawing and measuring away from that base.
class CReadyButton final : public UiCtlInstance {
public:
    static void OnClassQuery(FrClassQuery* q) { FrameAnswerBase(uintptr_t(q), UiCtlDropMenuButtonProc); }
    static void OnClassInit() {
        // Only the first user loads. Loading again would overwrite handles that are still open.
        if (s_users++ == 0) {
            s_button = Load(kButtonArt, 2, 7, 18, {24, 24}, {64, 64}, 3);
            s_ready = Load(kReadyArt, 2, 7, 18, {22, 22}, {256, 64}, 21);
            s_hover = Load(kHoverArt, 21, 14, kPtHoverFlags, {32, 32}, {32, 32}, 1);
        }
    }
    static void OnClassExit() {
        // Null handles make Draw() skip its pictures, and the count of 0 lets a later first user
        // load them again.
        if (s_users && --s_users == 0) {
            for (HFrameImageList* list : {&s_button, &s_ready, &s_hover}) {
                if (*list) HandleClose(*list);
                *list = nullptr;
            }
        }
    }
    void OnAttach(uintptr_t) override {
        FrameRegisterNotify(frameId, UI_MSG_PARTY_PLAYER_FLAG1_CHANGED);
        ReadyTip(frameId);
    }
    // The button draws and sizes itself in place of the plain menu button.
    bool OnAnswer(const FrMsgInfo* info, uintptr_t w, uintptr_t) {
        // True is returned even when the payload is null: the message counts as answered either
        // way.
        if (info->code == FrMsgUpdate) {
            if (const auto* u = reinterpret_cast<const FrUpdateMsg*>(w)) Draw(frameId, u);
            return true;
        }
        if (info->code != FrMsgMeasure) return false;
        if (const auto* m = reinterpret_cast<const FrMeasureMsg*>(w); m && m->out) *m->out = {23, 23};
        return true;
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        if (info->code != UI_MSG_PARTY_PLAYER_FLAG1_CHANGED) return FrameDefProc(info, w, l);
        // The notification can concern other players too, so it is narrowed to the own entry in
        // party 0. Tooltip and picture both show the state, so both are renewed.
        if (const auto* n = reinterpret_cast<const PyCliPlayerNote*>(w);
            n && n->entry && n->party == 0 && n->entry->playerId == MsCliGetPlayerId()) {
            ReadyTip(frameId);
            FrameClearContent(frameId);
        }
        return 0;
    }
};

}  // namespace

u32 PtReadyButtonProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CReadyButton>::Proc(info, w, l);
}

// ---- The action button, the mode box and the invite button.

namespace {

constexpr u32 kModeArt = 293027;
// These lists come from the same art files as some of those above but have handles of their own,
// so each class can close its lists without regard to the others.
HFrameImageList s_mode = nullptr, s_invite = nullptr, s_modeHover = nullptr;
u32 s_modeUsers = 0, s_inviteUsers = 0;

void SetTip(u32 frame, u32 text) {
    const u16* coded = TextGet(text);
    FrameSetTooltip(frame, 0, UiTipProc, coded, u32(TextEnd(coded) - coded) * sizeof(u16));
}

// Refresh() shows the leave button from a total of 2 up, so one player with one hero is enough.
u32 OwnMembers() {
    return PyCliGetPartyPlayerEntryCount(0) + PyCliGetPartyHeroCount(0) + PyCliGetPartyHenchmanCount(0);
}

// One class serves three uses, told apart by the type given at creation. The leave and search
// buttons only appear and disappear with the party's state; the member button also follows a
// selection.
class CPartyActionButton : public UiCtlInstance {
public:
    u32 pressed = 0;
    PtSelection action{};
    // The text id Refresh() set last, kept so that an unchanged tooltip is not set again.
    u32 tooltip = kTextNone;
    u32 type = 0;

    void OnAttach(uintptr_t w) override {
        type = u32(w ? *reinterpret_cast<const uintptr_t*>(w) : 0);
        // The type indexes kLabel below, so it is checked first. Slot 2 has no label, and the
        // assertion refuses that type.
        KV_ASSERTM(type <= kPtActionSearch && type != 2, "PtActionButton: no such type");
        static constexpr u32 kLabel[] = {1209, 1212, 0, 57810};
        CtlBtnSetText(frameId, TextChars(TextGet(kLabel[type])));
        if (type == kPtActionLeave) SetTip(frameId, 39942);
        if (type == kPtActionSearch) SetTip(frameId, 52266);
        // Each of these can change the member count, the leader or the active state, on which
        // Refresh() depends.
        for (u32 code : {UI_MSG_PARTY_HENCHMAN_ADDED, UI_MSG_PARTY_HENCHMAN_REMOVED, UI_MSG_PARTY_HERO_ADDED,
                         UI_MSG_PARTY_HERO_REMOVED, UI_MSG_PARTY_PLAYER_JOINED, UI_MSG_PARTY_PLAYER_LEFT,
                         UI_MSG_PARTY_LEADER_CHANGED, UI_MSG_PARTY_ACTIVE})
            FrameRegisterNotify(frameId, code);
        Refresh();
    }
    void Visible(bool show) {
        // Without this return, each refresh would notify the parent even when nothing had changed.
        if ((FrameIsVisible(frameId) != 0) == show) return;
        FrameShow(frameId, show);
        FrameNotifyParent(frameId, kPtNotifyVisibility, 0, 0);
    }
    void Refresh() {
        const bool idle = PyCliIsActive() == 0;
        if (type == kPtActionLeave) Visible(idle && OwnMembers() >= 2);
        if (type == kPtActionSearch) Visible(idle);
        if (type != kPtActionMember) return;
        Visible(idle);
        const bool leader = PyCliIsLeader() != 0;
        bool enabled = false;
        // Who may act depends on the target. A hero needs its owner, leader or not; a player needs
        // the leader and cannot be the leader's own entry; the other kinds need the leader. While
        // the party is active the button is disabled for all of them.
        if (idle && action.selected) {
            u32 owner = 0;
            PtUnpackKey(action.key, &owner, nullptr);
            if (action.kind == kPtSelHero)
                enabled = owner == MsCliGetPlayerId();
            else if (action.kind == kPtSelPlayer)
                enabled = action.key != MsCliGetPlayerId() && leader;
            else
                enabled = leader;
        }
        FrameEnable(frameId, enabled);
        // 1209 also stays when nothing is selected. Among disabled targets a hero gives 51805 and
        // others 51806, except that a leader looking at a player keeps 1209: that is the leader's
        // own entry, or any player while the party is active.
        u32 tip = 1209;
        if (enabled)
            tip = action.kind == kPtSelPartyOther ? 1211 : 1209;
        else if (action.selected)
            tip = action.kind == kPtSelHero ? 51805 : (action.kind == kPtSelPlayer && leader) ? 1209 : 51806;
        if (tip != tooltip) {
            tooltip = tip;
            SetTip(frameId, tip);
        }
    }
    void Press() {
        if (type == kPtActionLeave) {
            PyCliLeaveParty();
            ChCliSendMsg37(38);
            return;
        }
        if (type == kPtActionSearch) {
            FrameBroadcast(UI_MSG_PARTY_SEARCH_TOGGLE, 0, 0);
            return;
        }
        if (!action.selected) return;
        // Henchmen, parties and players are identified by these 32 bits. A hero key packs owner
        // and hero together, so that case unpacks the full action.key instead.
        const u32 key = u32(action.key);
        switch (action.kind) {
            case kPtSelHenchman:
                if (key) PyCliKickHenchman(key);
                break;
            case kPtSelHero: {
                u32 owner = 0, hero = 0;
                PtUnpackKey(action.key, &owner, &hero);
                // The hero is looked up at the moment of the press, since the selection may be out
                // of date. Id 0 skips the lookup and ends in the log, as does an entry outside 1
                // to 38.
                const ChCliHeroEntry* e = hero ? ChCliGetHeroEntry(hero) : nullptr;
                if (owner != MsCliGetPlayerId() || !e || e->hero < 1 || e->hero > 38)
                    LogPrintA(2, "PtActionButton: hero %u is not one of the player's", hero);
                else
                    ChCliSendMsg37(e->hero);
                break;
            }
            case kPtSelPartyOther: {
                u32 parties[256], n = 0;
                PyCliCollectOutgoingOffers(parties, 256, &n);
                // The count is capped at the array's size before searching: a reported 300 would
                // search 256. The offer is cancelled only if it is still among the outgoing ones.
                if (std::find(parties, parties + std::min(n, 256u), key) != parties + std::min(n, 256u))
                    PyCliOfferCancel(key);
                else
                    LogPrintA(2, "PtActionButton: party %u offers nothing any more", key);
                break;
            }
            case kPtSelPlayer: PyCliKickPlayer(key); break;
            default: break;
        }
        // Reached also when a command was refused and logged. The selection is used up, and
        // Refresh() keeps the button disabled until PT_ACTION_MSG_SET brings a new one.
        action = {};
        Refresh();
    }
    void OnMouseDown(uintptr_t w) override {
        if (const auto* m = reinterpret_cast<const FrMouseMsg*>(w); m && m->button == 0) pressed = 1;
    }
    void OnMouseUp(uintptr_t w) override {
        const auto* m = reinterpret_cast<const FrMouseMsg*>(w);
        if (!m || m->button != 0 || !pressed) return;
        // Cleared before the next test, so a release outside the button or on a disabled one still
        // ends the press. The parent is told before Press(), which clears the selection.
        pressed = 0;
        if (!m->over || !FrameIsEnabled(frameId)) return;
        FrameNotifyParent(frameId, kPtNotifyButton, 0, 0);
        Press();
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case PT_ACTION_MSG_SET:
                // The selection is copied, so the sender's record need not outlive the message. A
                // null w clears it.
                action = w ? *reinterpret_cast<const PtSelection*>(w) : PtSelection{};
                Refresh();
                return 0;
            // Goes straight to Press(), without the mouse and enabled tests or the parent's
            // notification that OnMouseUp() has.
            case PT_ACTION_MSG_PRESS: Press(); return 0;
            case PT_ACTION_MSG_TOOLTIP:
                if (l) *reinterpret_cast<u32*>(l) = tooltip;
                return 0;
            case UI_MSG_PARTY_LEADER_CHANGED:
            case UI_MSG_PARTY_ACTIVE: Refresh(); return 0;
            default: break;
        }
        if (PtIsMemberNotification(info->code)) {
            Refresh();
            return 0;
        }
        return FrameDefProc(info, w, l);
    }
    static void OnClassQuery(FrClassQuery* q) {
        if (!q) return;
        FrameAnswerBase(uintptr_t(q), UiCtlBtnProc, 3);
        if (q->style) *q->style |= 0x8000;
        // The creation value is the type, not the base button's label.
        if (q->outParam) *q->outParam = 0;
    }
};

// 1 is the mode in force, 0 one that can be switched to, and 2 one that is locked because the
// player is not the leader or the party is active. The mode in force is tested first, so it reads
// 1 for members who are not the leader too.
u32 ModeState(u32 value) {
    const u32 mode = PyCliGetPartyOption() ? 1 : 0;
    if (mode == value) return 1;
    return PyCliIsLeader() && !PyCliIsActive() ? 0 : 2;
}

}  // namespace

u32 PtActionButtonProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CPartyActionButton>::Proc(info, w, l);
}

// Cells 0 to 2 belong to value 0 and cells 3 to 5 to value 1, each in ModeState() order. With the
// option on and an idle party's leader looking, button 1 gets 1 + 3 = 4 and button 0 gets 0.
u32 PtModeButtonCell(u32 value) {
    const u32 state = ModeState(value);
    return value == 1 ? state + 3 : state;
}

namespace {

class CModeButton final : public UiCtlInstance {
public:
    static void OnClassInit() {
        if (s_modeUsers++ == 0) {
            s_mode = Load(kModeArt, 2, 7, 18, {22, 22}, {128, 64}, 6);
            s_modeHover = Load(kHoverArt, 21, 14, kPtHoverFlags, {32, 32}, {32, 32}, 1);
        }
    }
    static void OnClassExit() {
        if (s_modeUsers && --s_modeUsers == 0) {
            for (HFrameImageList* list : {&s_mode, &s_modeHover}) {
                if (*list) HandleClose(*list);
                *list = nullptr;
            }
        }
    }
    void OnAttach(uintptr_t w) override {
        value = u32(w ? *reinterpret_cast<const uintptr_t*>(w) : 0);
        SetTip(frameId, value == 1 ? 61769 : 64897);
        // ModeState() depends on the active state, so that change needs a repaint. When the option
        // itself changes, CModeBox repaints both buttons.
        FrameRegisterNotify(frameId, UI_MSG_PARTY_ACTIVE);
    }
    void OnPaint(uintptr_t w) override {
        const auto* p = reinterpret_cast<const FrPaintInfo*>(w);
        if (!p) return;
        // Picture and hover lie on separate layers, and each is added only when its bit says that
        // layer is being painted.
        if ((p->layers & 1) && s_mode) FrameAddImage(frameId, p->client, s_mode, PtModeButtonCell(value), 0, nullptr);
        if ((p->layers & 0x20) && s_modeHover && FrameIsMouseOver(frameId))
            FrameAddImage(frameId, p->client, s_modeHover, 0, 5, nullptr);
    }
    // The hover picture depends on where the mouse is at paint time, so a hover change has to
    // force a repaint.
    void OnMouseHover(uintptr_t) override { FrameClearContent(frameId); }
    // Acts on the press itself, whereas the action and invite buttons wait for the release.
    void OnMouseDown(uintptr_t w) override {
        if (const auto* m = reinterpret_cast<const FrMouseMsg*>(w); m && m->button == 0 && m->pressed)
            PyCliSetPartyOption(value);
    }
    void OnMeasure(uintptr_t w) override {
        if (const auto* m = reinterpret_cast<const FrMeasureMsg*>(w); m && m->out) *m->out = {24, 24};
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        if (info->code != UI_MSG_PARTY_ACTIVE) return FrameDefProc(info, w, l);
        FrameClearContent(frameId);
        return 0;
    }

private:
    u32 value = 0;  // the party option it sets
};

class CModeBox final : public UiCtlInstance {
public:
    void OnAttach(uintptr_t) override {
        // Child id and value are crossed: child 0 sets option 1 and child 1 sets option 0.
        FrameCreate(frameId, 0x300, 0, PtModeButtonProc, 1, nullptr);
        FrameCreate(frameId, 0x300, 1, PtModeButtonProc, 0, nullptr);
        FrameCreate(frameId, 0x300, 2, CtlTextProc, 0, nullptr);
        Update();
    }
    void OnSize(uintptr_t w) override {
        if (const auto* s = reinterpret_cast<const FrSizeMsg*>(w)) {
            // One rectangle is passed along from child to child, so the order 1, 0, 2 matters.
            // OnMeasure() goes through the children in the same order, and the two have to agree.
            FrRectF r{0, 0, s->clientWidth, s->clientHeight};
            for (u32 id : {1u, 0u, 2u})
                if (const u32 c = Child(id)) MarginsGetContentRect(c, 0x86, &r, nullptr);
        }
    }
    void OnMeasure(uintptr_t w) override {
        if (const auto* m = reinterpret_cast<const FrMeasureMsg*>(w); m && m->out) {
            FrRectF r{0, 0, m->availableWidth, m->availableHeight};
            FrSizeF size{0, 0};
            for (u32 id : {1u, 0u, 2u})
                if (const u32 c = Child(id)) MarginsGrowSize(c, 0x86, &r, &size, nullptr);
            *m->out = size;
        }
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        if (info->code != PT_MODE_MSG_UPDATE) return FrameDefProc(info, w, l);
        Update();
        return 0;
    }

private:
    // The box registers for no notification itself, so its owner has to send PT_MODE_MSG_UPDATE
    // after the option changes, or label and buttons keep showing the old mode.
    void Update() {
        CtlTextSetText(Child(2), TextChars(TextGet(PyCliGetPartyOption() ? 61769 : 64897)));
        for (u32 id : {0u, 1u}) FrameClearContent(Child(id));
    }
};

class CInviteButton final : public UiCtlInstance {
public:
    static void OnClassInit() {
        if (s_inviteUsers++ == 0) s_invite = Load(kReadyArt, 2, 7, 18, {22, 22}, {256, 64}, 21);
    }
    static void OnClassExit() {
        if (s_inviteUsers && --s_inviteUsers == 0 && s_invite) {
            HandleClose(s_invite);
            s_invite = nullptr;
        }
    }
    void OnAttach(uintptr_t) override { SetTip(frameId, 68602); }
    void OnPaint(uintptr_t w) override {
        const auto* p = reinterpret_cast<const FrPaintInfo*>(w);
        if (!p || !(p->layers & 1) || !s_invite) return;
        // Uses cells 6 to 8 of the ready art: 6 at rest, 7 while held and 8 when disabled, which
        // wins over held.
        const u32 cell = !FrameIsEnabled(frameId) ? 8 : pressed ? 7 : 6;
        FrameAddImage(frameId, p->client, s_invite, cell, 0, nullptr);
    }
    void OnMouseDown(uintptr_t w) override {
        if (const auto* m = reinterpret_cast<const FrMouseMsg*>(w); m && m->button == 0 && m->pressed) {
            pressed = 1;
            FrameClearContent(frameId);
        }
    }
    void OnMouseUp(uintptr_t w) override {
        if (const auto* m = reinterpret_cast<const FrMouseMsg*>(w); m && m->button == 0 && pressed) {
            // The button is back at rest before the parent is told, so nothing here depends on
            // what the parent then does with it.
            pressed = 0;
            FrameClearContent(frameId);
            FrameNotifyParent(frameId, kPtNotifyButton, 0, 0);
        }
    }
    void OnMeasure(uintptr_t w) override {
        if (const auto* m = reinterpret_cast<const FrMeasureMsg*>(w); m && m->out) *m->out = {22, 22};
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        if (info->code != PT_ACTION_MSG_PRESS) return FrameDefProc(info, w, l);
        // Sends what a click sends, so the parent needs only one handler for both.
        FrameNotifyParent(frameId, kPtNotifyButton, 0, 0);
        return 0;
    }

private:
    u32 pressed = 0;
};

}  // namespace

u32 PtModeButtonProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CModeButton>::Proc(info, w, l);
}

u32 PtModeBoxProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CModeBox>::Proc(info, w, l);
}

u32 PtInviteButtonProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CInviteButton>::Proc(info, w, l);
}
