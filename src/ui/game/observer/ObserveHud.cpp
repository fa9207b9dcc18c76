/*
 * A party flag message makes CParties create the team strip as its child, and that strip, CTeams,
 * turns rank messages into a list of team numbers. A changed list queues layout for the strip and
 * its parent; CParties then measures and places the strip, and the strip's own OnSize creates,
 * orders and shows the rosters. CAuto stands apart from that path: it copies its two check buttons
 * into flag preferences, and the follow button also into the camera request and a client message.
 */
#include "ui/game/observer/ObserveHud.h"

#include <algorithm>
#include <cmath>

#include "base/rtl/Log.h"
#include "client/ChCliCmd.h"
#include "client/ChCliObserver.h"
#include "client/CliUiMsg.h"
#include "client/MsCliApi.h"
#include "client/MsnTeam.h"
#include "engine/controls/CtlBtn.h"
#include "frames/FrApi.h"
#include "frames/FrLayout.h"
#include "frames/FrLayoutPass.h"
#include "frames/FrMargins.h"
#include "frames/FrMouse.h"
#include "frames/FrMsg.h"
#include "frames/FrRelation.h"
#include "prefs/PrApi.h"
#include "text/TextApi.h"
#include "ui/UiCtlInstance.h"
#include "ui/controls/UiCtlBorder.h"
#include "ui/controls/UiCtlBtn.h"
#include "ui/controls/UiCtlSmall.h"
#include "ui/game/party/PtRoster.h"
#include "ui/world/GmCam.h"

namespace IObserveHud {

constexpr u32 kTextFollow = 828;
constexpr float kAutoWidth = 130;
constexpr u32 kSpare = 1;
// More ranked groups than any strip shows rosters for are not read.
constexpr u32 kRankedMax = 32;

u32 First(u32 parent) { return FrameGetRelative(parent, FR_REL_FIRST_SIBLING, 0); }
u32 Next(u32 parent, u32 child) { return FrameGetRelative(parent, FR_REL_NEXT_SIBLING, child); }

bool Within(u32 frame, u32 ancestor) {
    for (u32 f = frame; f; f = FrameGetParent(f))
        if (f == ancestor) return true;
    return false;
}

class CAuto : public UiCtlInstance {
public:
    u32 Child(u32 id) const { return FrameGetChild(frameId, id); }

    void OnAttach(uintptr_t) override {
        if (const u32 b = FrameCreate(frameId, 0x2300, kObAutoFollow, UiCtlBtnProc, 0, nullptr)) {
            CtlBtnSetText(b, TextChars(TextGet(kTextFollow)));
            // The box starts checked only if the camera request and the saved flag are both set.
            CtlBtnSetChecked(b, GmCamGetRequest(kObCamFollowRequest) && PrGetFlag(kObFlagFollow));
        }
        if (const u32 b = FrameCreate(frameId, 0x300, kObAutoHideUi, UiCtlHideUiProc, 0, nullptr))
            CtlBtnSetChecked(b, PrGetFlag(kObFlagHideUi));
    }
    // The camera request and the saved flag must change together, because OnAttach reads both back
    // when the control is created again.
    void Follow(u32 on) {
        ChCliSendMsg38(on);
        GmCamSetRequest(kObCamFollowRequest, on);
        PrSetFlag(kObFlagFollow, on);
    }
    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (!n || (n->code != CTL_BTN_NOTIFY_CHECKED && n->code != CTL_BTN_NOTIFY_UNCHECKED)) return;
        const u32 on = n->code == CTL_BTN_NOTIFY_CHECKED;
        if (n->childId == kObAutoFollow) Follow(on);
        else if (n->childId == kObAutoHideUi) PrSetFlag(kObFlagHideUi, on);
    }
    void OnSize(uintptr_t w) override {
        const auto* s = reinterpret_cast<const FrSizeMsg*>(w);
        if (!s) return;
        FrRectF r{0, 0, s->clientWidth, s->clientHeight};
        for (u32 id : {u32(kObAutoFollow), u32(kObAutoHideUi)})
            if (const u32 c = Child(id)) MarginsGetContentRect(c, 0x114, &r, nullptr);
    }
    void OnMeasure(uintptr_t w) override {
        const auto* m = reinterpret_cast<const FrMeasureMsg*>(w);
        if (!m || !m->out) return;
        float h = 0;
        for (u32 id : {u32(kObAutoFollow), u32(kObAutoHideUi)})
            if (const u32 c = Child(id)) h += FrameMeasure(c, {kAutoWidth, m->availableHeight}).h;
        *m->out = {kAutoWidth, h};
    }
};

class CParties : public UiCtlInstance {
public:
    u32 inLowerHalf = 0, inLeftHalf = 0;

    u32 Strip() const { return FrameGetChild(frameId, kObPartiesStrip); }

    void OnAttach(uintptr_t) override {
        FrameSetMouseFlags(frameId, 0, ~0u);
        FrameRegisterNotify(frameId, UI_MSG_PARTY_SERVER_FLAG_SET);
    }
    void OnMsg42(uintptr_t w) override {
        const auto* p = reinterpret_cast<const FrPlacedMsg*>(w);
        if (!p) return;
        // The frame's centre is compared with its parent's, y growing upward. With a parent 600
        // high and a frame 200 high at y 100, 300 > 200 means the lower half; a frame exactly in
        // the middle counts as upper and right.
        const u32 lower = p->parentHeight / 2 > p->y + p->height / 2, left = p->parentWidth / 2 > p->x + p->width / 2;
        if (lower != inLowerHalf || left != inLeftHalf) {
            inLowerHalf = lower;
            inLeftHalf = left;
            FrameQueueLayout(frameId);
        }
    }
    void OnSize(uintptr_t w) override {
        const auto* s = reinterpret_cast<const FrSizeMsg*>(w);
        const u32 strip = Strip();
        if (!s || !strip) return;
        const FrSizeF want = FrameMeasure(strip, {s->clientWidth, s->clientHeight});
        FrRectF r{0, 0, s->clientWidth, s->clientHeight};
        // The width is cut to the client width while the height stays as measured. Three teams ask
        // for 3 * 280 = 840, so a client width of 700 gives a strip of 700.
        MarginsSpec spec{MARGINS_WIDTH | MARGINS_HEIGHT, std::min(want.w, s->clientWidth), want.h, 0, 0, 0, 0};
        MarginsGetContentRect(strip, (inLeftHalf ? MARGINS_LEFT : MARGINS_RIGHT) | (inLowerHalf ? MARGINS_BOTTOM : MARGINS_TOP),
                              &r, &spec);
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        if (info->code == UI_MSG_PARTY_SERVER_FLAG_SET) {
            // The first message that finds no strip creates it; later ones leave it alone, and a
            // failed creation is tried again at the next message.
            if (!Strip())
                if (const u32 strip = FrameCreate(frameId, 0, kObPartiesStrip, ObservedTeamsProc, 0, nullptr)) {
                    FramePushHandler(strip, UiCtlBorderProc, 0x24);
                    FrameQueueLayout(frameId);
                }
            return 0;
        }
        return FrameDefProc(info, w, l);
    }
};

class CTeams : public UiCtlInstance {
public:
    std::vector<u32> teams;
    u32 hovered = 0;

    void OnAttach(uintptr_t) override {
        // The strip stays hidden until Teams has a team to show. Registration comes before
        // ObserverRank so that a rank message raised during that call would still arrive.
        FrameShow(frameId, 0);
        FrameRegisterNotify(frameId, FrMsgHoverChanged);
        FrameRegisterNotify(frameId, UI_MSG_OBSERVER_RANK);
        ObserverRank();
    }
    // The array starts with its count and the keys follow from r[1]. While the mouse is over the
    // strip the list is dropped, not stored, so rosters do not move under the pointer and the old
    // teams stay until a later message.
    void Teams(const u32* r) {
        if (hovered || !r) return;
        std::vector<u32> next;
        // Team numbers exist only in an instance with teams.
        const u32 count = MsCliGetInstanceType() == kMsCliInstanceTeams ? std::min(r[0], kRankedMax) : 0;
        for (u32 i = 0; i < count; ++i) {
            const u32 key = r[1 + i];
            if (!MsCliIsTeamKnown(key)) continue;
            const s32 team = MsCliFindTeam(key, 0);
            if (team >= 0) next.push_back(u32(team));
        }
        FrameShow(frameId, !next.empty());
        // Order counts in this comparison, so two teams that swap ranks are a change.
        if (next == teams) return;
        teams = std::move(next);
        FrameInvalidateLayout(frameId);
        FrameQueueLayout(frameId);
        // The strip's width follows its teams: the HUD places it anew.
        if (const u32 parent = FrameGetParent(frameId)) FrameQueueLayout(parent);
    }
    // Rosters on screen keep their places; new teams take the places of
    // rosters that leave.
    void Arrange(u32 n) {
        // Bit 0 of a child's user value marks a roster that is not wanted in this pass. All are
        // marked first and the wanted ones cleared next; the other bits are kept.
        for (u32 c = First(frameId); c; c = Next(frameId, c)) FrameSetUserValue(c, FrameGetUserValue(c) | kSpare);
        for (u32 i = 0; i < n; ++i)
            if (const u32 c = FrameGetChild(frameId, teams[i] + kObRosterBase)) FrameSetUserValue(c, FrameGetUserValue(c) & ~kSpare);
        // Only wanted rosters that are not visible are moved: each goes to the first spare one
        // from the cursor on, and the cursor then steps past it. With A, B, C on screen and teams
        // A, D, C, B is spare, D is set at B's place and the last loop hides B. Hidden rosters
        // stay as children, so a returning team gets its old frame back by child id.
        u32 cursor = First(frameId);
        for (u32 i = 0; i < n; ++i) {
            u32 roster = FrameGetChild(frameId, teams[i] + kObRosterBase);
            if (roster && FrameIsVisible(roster)) continue;
            if (!roster) {
                roster = FrameCreate(frameId, 0x5F00, teams[i] + kObRosterBase, PtRosterProc, teams[i], nullptr);
                if (!roster) continue;
                FrameSetUserValue(roster, 0);
            }
            u32 spare = cursor;
            while (spare && !(FrameGetUserValue(spare) & kSpare)) spare = Next(frameId, spare);
            if (spare != roster) FrameSetRelation(roster, 1, spare);
            cursor = Next(frameId, roster);
        }
        for (u32 c = First(frameId); c; c = Next(frameId, c)) FrameShow(c, !(FrameGetUserValue(c) & kSpare));
    }
    void OnSize(uintptr_t w) override {
        const auto* s = reinterpret_cast<const FrSizeMsg*>(w);
        if (!s) return;
        // Rounding up lets columns become narrower than 220: a width of 500 gives 3, so with four
        // teams the first three get about 166.7 each and the fourth gets no column.
        const u32 n = std::min(u32(teams.size()), u32(std::ceil(s->clientWidth / kObRosterColumn)));
        Arrange(n);
        if (!n) return;
        const float each = s->clientWidth / float(n);
        float x = 0;
        for (u32 c = First(frameId); c; c = Next(frameId, c)) {
            if (!FrameIsVisible(c)) continue;
            // The gap is left out after the last column. Two teams at width 560 give 0 to 276 and
            // 280 to 560.
            FrRectF r{x, 0, x + each - (x + each < s->clientWidth ? kObRosterGap : 0), s->clientHeight};
            MarginsGetContentRect(c, 0x34, &r, nullptr);
            x += each;
        }
    }
    void OnMeasure(uintptr_t w) override {
        const auto* m = reinterpret_cast<const FrMeasureMsg*>(w);
        if (!m || !m->out) return;
        float h = 0;
        // The width follows the number of teams but the height only the visible rosters, so the
        // height is 0 until Arrange has shown one.
        for (u32 c = First(frameId); c; c = Next(frameId, c))
            if (FrameIsVisible(c)) h = std::max(h, FrameMeasure(c, {m->availableWidth, m->availableHeight}).h);
        *m->out = {std::min(float(teams.size()) * kObRosterWidth, m->availableWidth), h};
    }
    void OnHoverChanged(uintptr_t w) override {
        if (const auto* ids = reinterpret_cast<const u32*>(w)) hovered = ids[0] && Within(ids[0], frameId);
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case UI_MSG_OBSERVER_RANK: Teams(reinterpret_cast<const u32*>(w)); return 0;
            default: return FrameDefProc(info, w, l);
        }
    }
};

}  // namespace IObserveHud

std::vector<u32> ObservedTeams(u32 strip) {
    std::vector<u32> out;
    // The order is that of the siblings, not of rank, and hidden rosters are included.
    for (u32 c = IObserveHud::First(strip); c; c = IObserveHud::Next(strip, c)) out.push_back(FrameGetChildId(c) - kObRosterBase);
    return out;
}

u32 ObserveAutoProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<IObserveHud::CAuto>::Proc(info, w, l);
}

u32 ObservedPartiesHudProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<IObserveHud::CParties>::Proc(info, w, l);
}

u32 ObservedTeamsProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<IObserveHud::CTeams>::Proc(info, w, l);
}
