/*
 * Hosts the party window, whose single body is the observer view, the team roster or the party
 * panel, and a separate redirect control with a button for the leader. The frame picks its body on
 * attach, derives title and tint from it, and translates the body's reports into notifications for
 * its own parent. Messages sent to the frame are mostly forwarded to the body. Changes in the body
 * or in party membership end in PtFrameResize, which gives the scrolling part a fixed share of the
 * height.
 */
#include "ui/game/party/PtFrame.h"

#include <algorithm>
#include <cmath>

#include "base/rtl/Log.h"
#include "base/rtl/Random.h"
#include "client/MsCliApi.h"
#include "client/MsnTeam.h"
#include "client/PyCliCmd.h"
#include "client/PyCliParty.h"
#include "const/ConstColor.h"
#include "const/ConstKey.h"
#include "const/ConstMission.h"
#include "engine/controls/CtlBtn.h"
#include "engine/controls/CtlText.h"
#include "engine/controls/CtlView.h"
#include "frames/FrApi.h"
#include "frames/FrForm.h"
#include "frames/FrKey.h"
#include "frames/FrMargins.h"
#include "frames/FrMsg.h"
#include "frames/FrNonclient.h"
#include "frames/FrRect.h"
#include "text/TextApi.h"
#include "ui/UiCtlInstance.h"
#include "ui/UiMsg.h"
#include "ui/controls/UiCtlBtn.h"
#include "ui/controls/UiCtlDlg.h"
#include "ui/game/party/PtFormation.h"
#include "ui/game/party/PtObserve.h"
#include "ui/game/party/PtRoster.h"
#include "ui/game/party/PtUtil.h"
#include "ui/world/GmView.h"

namespace IPtFrame {

// The tint's top byte; Tint fills the lower 24 bits with the team's colour.
constexpr u32 kAlpha = 0xBE000000;
constexpr u32 kTitle = 1207, kTitleSize = 52068, kWordMaxParty = 7;
constexpr u32 kPartySearchAction = 191;
constexpr float kScrolledPart = 100, kEmptyHeight = 50;
constexpr float kClosedWidth = 150;

bool Teams() {
    return MsCliGetInstanceType() == kMsCliInstanceTeams;
}

// The team's name for a team the store knows; null otherwise.
const u16* TeamName(u32 team) {
    // Null outside team instances and for an empty name, so callers need a single test before
    // falling back.
    if (!team || !Teams()) return nullptr;
    const u16* name = PtTeamNameText(team);
    return name && *TextChars(name) ? name : nullptr;
}

// OnAttach creates exactly one body, and the other methods tell the window's kind by which child
// exists.
class CPartyFrame : public UiCtlInstance {
public:
    // Kept as a member because the fill message takes its address, and PT_FRAME_MSG_TINT reports
    // it.
    u32 tint = 0;

    u32 Child(u32 id) const { return FrameGetChild(frameId, id); }

    void OnAttach(uintptr_t) override {
        const u32 type = MsCliGetInstanceType();
        const bool forming = PtMapAllowsPartyForming() != 0;
        const u32 flags = type != 0 ? 0x5B : forming ? 0x58 : 0x40;
        FramePushHandler(frameId, UiCtlDlgProc, flags);
        // Observing is tested before the instance type, so an observer in a team instance gets the
        // observer view and not the roster.
        if (MsCliIsObserving()) {
            FrameCreate(frameId, 0x380, kPtFrameObserve, PtObserveProc, 0, nullptr);
        } else if (type == kMsCliInstanceTeams) {
            const CtlViewCreate content{0x300, PtRosterProc, 0};
            FrameCreate(frameId, 0x8380, kPtFrameRoster, UiCtlViewProc, uintptr_t(&content), nullptr);
        } else {
            FrameCreate(frameId, 0x380, kPtFramePanel, PtPartyPanelProc, 0, nullptr);
        }
        // Both calls look the body up by its id, so they must come after its creation.
        Colour();
        Title();
        FrameRegisterNotify(frameId, UI_MSG_PARTY_TINT_RANDOM);
        PtRegisterMemberNotifications(frameId);
        // An instance of type 0 without party forming gets a fixed minimum of 150 by 50 and its
        // measured size, bypassing PtFrameResize.
        if (type == 0 && !forming) {
            FrameSetLayoutPair(frameId, {s16(kClosedWidth), s16(kEmptyHeight)});
            FrameSetSize(frameId, FrameMeasure(frameId, {kClosedWidth, 0}));
        } else {
            PtFrameResize(frameId);
        }
    }

    // Replaces the colour's own top byte: 0xFF3366CC becomes 0xBE3366CC.
    void Tint(u32 team) {
        tint = (ConstColorGetTeam(nullptr, team) & 0xFFFFFF) | kAlpha;
        FrameSendMessage(frameId, UI_CTL_MSG_SET_FILL, uintptr_t(&tint), 0);
    }
    // An observer's team is the one stored as the observer view's user value; in a team instance
    // it is the own party's. If no team value is found, the earlier tint stays.
    void Colour() {
        u32 value = 0;
        if (const u32 observe = Child(kPtFrameObserve)) {
            const u32 team = FrameGetUserValue(observe);
            if (team && TeamName(team) != nullptr) value = MsCliGetTeamValue(team);
        } else if (MsCliGetInstanceType() == kMsCliInstanceTeams) {
            const u32 party = PyCliGetPartyId();
            if (!party) {
                LogPrintA(2, "PtFrame: a team instance without the own party's id");
                return;
            }
            value = MsCliGetTeamValue(party);
        }
        if (value) Tint(value);
    }
    // Uses the observed team's name, or the party's size and the map's limit where parties form.
    // Whatever yields no text falls back to the general title.
    void Title() {
        const u16* title = nullptr;
        if (const u32 observe = Child(kPtFrameObserve)) {
            title = TeamName(FrameGetUserValue(observe));
        } else if (PtMapAllowsPartyForming() && Child(kPtFramePanel)) {
            const u32 map = MsCliGetMapId();
            // The id is checked against the table first; without a row the limit shows as 0.
            const u32* row = map < kConstMissionCount ? ConstMissionGet(map) : nullptr;
            title = TextFormat(kTitleSize, {TextNum(1, PtPartySize(0)), TextNum(2, row ? row[kWordMaxParty] : 0)});
        }
        if (!title || !*TextChars(title)) title = TextGet(kTitle);
        FrameSetTitle(frameId, title);
        if (MsCliGetInstanceType() == kMsCliInstanceTeams) {
            u32 index = 0, key = 0;
            if (FrameFindKeyMapping(kPartySearchAction, &index, &key)) FrameSetKeyText(frameId, ConstKeyGetName(key));
        }
    }

    void OnCloseQuery(uintptr_t l) override { FrameNotifyParent(frameId, GM_PARTY_NOTIFY_CLOSE_QUERY, l, 0); }

    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (!n) return;
        switch (n->childId) {
            case kPtFramePanel:
                if (n->code == kPtNotifyActivated)
                    FrameNotifyParent(frameId, GM_PARTY_NOTIFY_SELECT_MISSION, n->wparam, 0);
                else if (n->code == kPtNotifySelection || n->code == kPtNotifyChanged)
                    PtFrameResize(frameId);
                return;
            case kPtFrameObserve:
                if (n->code == kPtNotifyActivated) {
                    // The chosen team must be stored first, since Colour and Title both read it
                    // back from the observer view.
                    FrameSetUserValue(n->frameId, u32(n->wparam));
                    Colour();
                    Title();
                } else if (n->code == kPtNotifySelection) {
                    FrameNotifyParent(frameId, GM_PARTY_NOTIFY_MORE_PARTIES, n->wparam, 0);
                } else if (n->code == kPtNotifyChanged) {
                    PtFrameResize(frameId);
                }
                return;
            case kPtFrameRoster:
                if (n->code == CTL_VIEW_NOTIFY_SIZE) {
                    // The view reports sizes for other reasons too, so the roster is asked whether
                    // it changed; without a change the frame keeps its size.
                    u32 changed = 0;
                    FrameSendMessage(n->frameId, PT_ROSTER_MSG_CHANGED, 0, uintptr_t(&changed));
                    if (changed) PtFrameResize(frameId);
                }
                return;
            default: return;
        }
    }
    // Since only one body is ever created, the search order does not affect the result.
    u32 Body() const {
        for (u32 id : {kPtFrameRoster, kPtFramePanel, kPtFrameObserve})
            if (const u32 c = Child(id)) return c;
        return 0;
    }
    void OnMeasure(uintptr_t w) override {
        const auto* m = reinterpret_cast<const FrMeasureMsg*>(w);
        if (!m || !m->out) return;
        const u32 body = Body();
        // Measuring needs a body, so OnAttach must have created one by then.
        KV_ASSERTM(body, "PtFrame: no body to measure");
        *m->out = FrameMeasure(body, {m->availableWidth, m->availableHeight});
    }
    void OnSize(uintptr_t w) override {
        const auto* s = reinterpret_cast<const FrSizeMsg*>(w);
        if (!s) return;
        FrRectF r{0, 0, s->clientWidth, s->clientHeight};
        if (const u32 body = Body()) MarginsGetContentRect(body, 0x60, &r, nullptr);
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            // The panel answers 2, 3 or 4 itself; without it the answer is 1 for the observer view
            // and 0 for the roster.
            case PT_FRAME_MSG_BODY:
                if (const u32 panel = Child(kPtFramePanel))
                    FrameSendMessage(panel, PT_PANEL_MSG_BODY, w, l);
                else if (l)
                    *reinterpret_cast<u32*>(l) = Child(kPtFrameObserve) ? 1 : 0;
                return 0;
            case PT_FRAME_MSG_MISSION: FrameSendMessage(Child(kPtFramePanel), PT_PANEL_MSG_ENTER, w, l); return 0;
            case PT_FRAME_MSG_ENTRY: FrameSendMessage(Child(kPtFrameObserve), PT_OBSERVE_MSG_ENTRY, w, l); return 0;
            case PT_FRAME_MSG_WAITING: FrameSendMessage(Child(kPtFramePanel), PT_PANEL_MSG_WAITING, w, l); return 0;
            case PT_FRAME_MSG_TINT:
                if (l) *reinterpret_cast<u32*>(l) = tint;
                return 0;
            // The mask gives 0 to 7 and the addition makes it a team from 1 to 8.
            case UI_MSG_PARTY_TINT_RANDOM: Tint((RandomNext() & 7) + 1); return 0;
            default: break;
        }
        if (PtIsMemberNotification(info->code)) {
            u32 party = 0;
            // The title counts the own party only, but a change in another party can still alter
            // the height, so the resize is unconditional.
            if (PtNoteParty(info->code, w, &party) && party == 0) Title();
            PtFrameResize(frameId);
            return 0;
        }
        return FrameDefProc(info, w, l);
    }
};

// Shows the leader a button that sends the observer request and everyone else just a text. It
// refreshes whenever the leader changes.
class CRedirect : public UiCtlInstance {
public:
    void OnAttach(uintptr_t) override {
        const u32 button = FrameCreate(frameId, 0x88000, kPtRedirectButton, UiCtlBtnProc, 0, u"BtnRedirect");
        if (button) CtlBtnSetText(button, TextChars(TextGet(1226)));
        FrameCreate(frameId, 0x9000, kPtRedirectText, CtlTextProc, 0, u"TxtRedirect");
        FrameRegisterNotify(frameId, UI_MSG_PARTY_LEADER_CHANGED);
        // The layout is applied once the named children exist, and Refresh then sets their
        // visibility and text.
        FrameApplyLayout(frameId, u"PtRedirect");
        Refresh();
    }
    void Refresh() {
        const u32 button = FrameGetChild(frameId, kPtRedirectButton);
        KV_ASSERTM(button, "PtRedirect: no button");
        const bool leader = PyCliIsLeader() != 0;
        FrameShow(button, leader);
        if (const u32 text = FrameGetChild(frameId, kPtRedirectText))
            CtlTextSetText(text, TextChars(TextGet(leader ? 1224 : 1225)));
        FrameShow(frameId, 1);
    }
    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (n && n->childId == kPtRedirectButton && n->code == CTL_BTN_NOTIFY_ACTIVATED) PyCliObserverRequest();
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        if (info->code == UI_MSG_PARTY_LEADER_CHANGED) {
            Refresh();
            return 0;
        }
        return FrameDefProc(info, w, l);
    }
};

}  // namespace IPtFrame

// Sets the frame's minimum and current size. The scrolling part's full height is swapped for 100:
// a body of 400 with 250 of it scrolling gives 400 - 250 + 100 = 250. Without a panel or observer
// view the height starts at 50.
void PtFrameResize(u32 frame) {
    const u32 panel = FrameGetChild(frame, kPtFramePanel), observe = FrameGetChild(frame, kPtFrameObserve);
    float h = IPtFrame::kEmptyHeight;
    if (const u32 body = panel ? panel : observe) {
        // Starts at 0, so a body that leaves it unanswered is counted at its full height.
        float scrolled = 0;
        FrameSendMessage(body, panel ? u32(PT_PANEL_MSG_INVITE_HEIGHT) : u32(PT_OBSERVE_MSG_VIEW_HEIGHT), 0, uintptr_t(&scrolled));
        h = FrameMeasure(body, {0, 0}).h - scrolled + IPtFrame::kScrolledPart;
    }
    // The height is clamped before the cast to s16, which would otherwise turn a large value
    // negative: 40000 is stored as 32767.
    FrameSetLayoutPair(frame, {s16(std::lround(kPtFrameMinWidth)), s16(std::clamp(std::lround(h), 0L, 0x7FFFL))});
    FrSizeF size{};
    FrameGetGeometry(frame, nullptr, &size, nullptr, nullptr);
    // A frame without a width has no size to keep yet, so only the minimum is set.
    if (size.w == 0) return;
    // Measured at the present width, so a width set earlier is kept as far as the content and the
    // minimum allow, and the height is never less than h.
    const FrSizeF measured = FrameMeasure(frame, {size.w, 0});
    FrameSetSize(frame, {std::max(measured.w, kPtFrameMinWidth), std::max(h, measured.h)});
}

u32 PtFrameProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<IPtFrame::CPartyFrame>::Proc(info, w, l);
}

u32 PtRedirectProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<IPtFrame::CRedirect>::Proc(info, w, l);
}
