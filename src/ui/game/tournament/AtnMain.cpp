#include "ui/game/tournament/AtnMain.h"

#include "base/rtl/Log.h"
#include "client/ChCliApi.h"
#include "client/CliUiMsg.h"
#include "client/MsCliTourn.h"
#include "engine/agent/AgApi.h"
#include "engine/controls/CtlDef.h"
#include "frames/FrApi.h"
#include "frames/FrMsg.h"
#include "frames/FrText.h"
#include "frames/FrTimer.h"
#include "prefs/PrApi.h"
#include "text/TextApi.h"
#include "ui/UiMsg.h"
#include "ui/game/tournament/AtnContext.h"
#include "ui/game/tournament/AtnRecord.h"
#include "ui/game/tournament/AtnTournamentList.h"
#include "ui/game/tournament/AtnViewParties.h"

namespace IAtnMain {

constexpr u32 kTitleText = 63120;
constexpr u32 kPollTimer = 0;
constexpr float kPollSeconds = 5.0f;
constexpr u32 kViewModePref = 0;
enum : u32 { kPageTournament = 0, kPageList = 1, kPageNone = 2 };

struct Main {
    u32 frame;
    u32 round = 0;
    u32 tournament = 0;
    u32 page = kPageNone;
};

void Send(u32 parent, u32 child, u32 message, uintptr_t w = 0) {
    if (const u32 c = FrameGetChild(parent, child)) FrameSendMessage(c, message, w, 0);
}

// A page that finds its tournament gone may close the window, and the
// window's object with it.
bool Alive(u32 frame) {
    return FrameIsValid(frame) && !FrameIsDestroying(frame);
}

void Poll(Main* m) {
    FrameKillTimer(m->frame, kPollTimer);
    FrameSetTimer(m->frame, kPollTimer, kPollSeconds);
}

void Request(Main* m) {
    if (m->page == kPageTournament && m->tournament && m->round) MsCliGetTournamentRound(m->tournament, m->round);
    Poll(m);
}

void Refresh(Main* m) {
    const u32 f = m->frame;
    if (m->page == kPageTournament) Send(f, kAtnMainPage, ATN_PAGE_MSG_REREAD);
    else if (m->page == kPageList) Send(f, kAtnMainList, ATN_LIST_MSG_REBUILD);
    if (Alive(f) && m->page == kPageList) Send(f, kAtnMainList, ATN_LIST_MSG_MARKS);
}

void RefreshRound(Main* m) {
    if (m->page != kPageTournament) return;
    const u32 f = m->frame;
    Send(f, kAtnMainPage, ATN_PAGE_MSG_REFRESH);
    if (Alive(f)) Poll(m);
}

// -> false when the window closed on the way.
bool RefreshAll(Main* m) {
    const u32 f = m->frame;
    Refresh(m);
    if (!Alive(f)) return false;
    RefreshRound(m);
    return Alive(f);
}

u32 ChooseRound(u32 tournament, u32 round) {
    // A tournament the table lacks leaves no memory; its page goes back to the list.
    if (!MsCliGetTournament(tournament)) {
        LogPrintA(2, "AtnMain: tournament %u is not in the table", tournament);
        return round ? round : 1;
    }
    u32& stored = AtnContextRound(tournament);
    if (round == 0) {
        AtnTournamentFields t{};
        const u32 count = AtnTournamentFieldsGet(tournament, &t) ? t.roundCount : 0;
        round = stored;
        if (round == 0 || round >= count) {
            round = MsCliGetTournamentRegistration(tournament);
            if (round == 0) round = 1;
        }
    }
    stored = round;
    return round;
}

void Show(Main* m, u32 tournament, u32 round) {
    const u32 f = m->frame;
    if (tournament == 0) {
        m->page = kPageList;
    } else {
        m->tournament = tournament;
        Send(f, kAtnMainPage, ATN_PAGE_MSG_TOURNAMENT, tournament);
        if (!Alive(f)) return;
        m->round = ChooseRound(tournament, round);
        Send(f, kAtnMainPage, ATN_PAGE_MSG_ROUND, m->round);
        if (!Alive(f)) return;
        Send(f, kAtnMainPage, ATN_PAGE_MSG_VIEW_MODE, PrGetNumber(kViewModePref));
        if (!Alive(f)) return;
        m->page = kPageTournament;
    }
    if (const u32 c = FrameGetChild(f, kAtnMainPage)) FrameShow(c, m->page != kPageList ? 1 : 0);
    if (const u32 c = FrameGetChild(f, kAtnMainList)) FrameShow(c, m->page == kPageList ? 1 : 0);
    Request(m);
    RefreshAll(m);
}

void FromChild(Main* m, const FrNotifyInfo* n) {
    if (n->childId == kAtnMainPage) {
        switch (n->code) {
            case ATN_PAGE_NOTIFY_BACK: Show(m, 0, 0); return;
            case ATN_PAGE_NOTIFY_CLOSE: FrameClose(m->frame); return;
            case ATN_PAGE_NOTIFY_ROUND: Show(m, m->tournament, u32(n->wparam)); return;
            case ATN_PAGE_NOTIFY_VIEW_MODE: {
                const u32 f = m->frame;
                Send(f, kAtnMainPage, ATN_PAGE_MSG_VIEW_MODE, n->wparam);
                if (Alive(f)) RefreshRound(m);
                return;
            }
            default: return;
        }
    }
    if (n->childId == kAtnMainList) {
        if (n->code == ATN_LIST_NOTIFY_CLOSE) FrameClose(m->frame);
        else if (n->code == ATN_LIST_NOTIFY_OPEN) Show(m, u32(n->wparam), 0);
    }
}

u32 Notification(Main* m, u32 code, uintptr_t w, uintptr_t l) {
    switch (code) {
        case ATN_MAIN_MSG_SHOW: {
            const auto* id = reinterpret_cast<const u32*>(w);
            if (!id || !*id) {
                LogPrintA(2, "AtnMain: no tournament to show");
                return 0;
            }
            const u32 f = m->frame;
            Show(m, *id, 0);
            if (Alive(f)) Send(f, kAtnMainPage, ATN_PAGE_MSG_BACK, 0);
            return 0;
        }
        case UI_MSG_PARTY_BATTLES_CHANGED:
            if (m->page == kPageList) Send(m->frame, kAtnMainList, ATN_LIST_MSG_MARKS);
            return 0;
        case UI_MSG_TOURNAMENT_BANK_READY: RefreshAll(m); return 0;
        case UI_MSG_TOURNAMENT_ROUND: {
            const auto* r = reinterpret_cast<const u32*>(w);
            if (r && r[0] == m->tournament && r[1] == m->round) RefreshRound(m);
            return 0;
        }
        case UI_MSG_STATUS_BUTTON_QUERY:
            if (auto* answer = reinterpret_cast<u32*>(l)) *answer = 1;
            else LogPrintA(2, "AtnMain: a status query without an answer word");
            return 0;
        default: return 0;
    }
}

const u16* Title(uintptr_t param) {
    const auto* agent = param ? *reinterpret_cast<const u32* const*>(param) : nullptr;
    if (agent && AgIsAgentKnown(*agent))
        if (const u16* name = ChCliGetAgentName(*agent)) return name;
    return TextGet(kTitleText);
}

}  // namespace IAtnMain

using namespace IAtnMain;

u32 AtnAutoTournProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    if (info->code == FrMsgClassQuery) {
        if (auto* q = reinterpret_cast<FrClassQuery*>(w))
            if (q->outBase) *q->outBase = CtlDefProc;
        return 0;
    }
    const u32 f = info->frameId;
    Main* m = info->data ? reinterpret_cast<Main*>(*info->data) : nullptr;
    switch (info->code) {
        case FrMsgAttach: {
            const u32 r = FrameDefProc(info, w, l);
            if (info->data) *info->data = uintptr_t(m = new Main{f});
            FrameCreate(f, 0, kAtnMainList, AtnListPageProc, 0, nullptr);
            FrameCreate(f, 0, kAtnMainPage, AtnTournPageProc, 0, nullptr);
            FrameSetTitle(f, Title(w));
            for (u32 code : {UI_MSG_PARTY_BATTLES_CHANGED, UI_MSG_TOURNAMENT_BANK_READY, UI_MSG_TOURNAMENT_ROUND,
                             UI_MSG_STATUS_BUTTON_QUERY})
                FrameRegisterNotify(f, code);
            FrameBroadcast(UI_MSG_STATUS_BUTTON_LOCK, 1, 0);
            if (m) Show(m, 0, 0);
            return r;
        }
        case FrMsgDetach:
            FrameBroadcast(UI_MSG_STATUS_BUTTON_LOCK, 0, 0);
            delete m;
            if (info->data) *info->data = 0;
            return FrameDefProc(info, w, l);
        case FrMsgChildNotify:
            if (const auto* n = reinterpret_cast<const FrNotifyInfo*>(w); n && m) FromChild(m, n);
            return 0;
        case FrMsgSize:
            if (const auto* s = reinterpret_cast<const FrSizeMsg*>(w))
                for (u32 id : {kAtnMainPage, kAtnMainList})
                    if (const u32 c = FrameGetChild(f, id)) FrameSetRect(c, {0, 0}, {s->clientWidth, s->clientHeight});
            return FrameDefProc(info, w, l);
        case FrMsgTimer:
            if (const auto* t = reinterpret_cast<const FrTimerMsg*>(w); t && m && t->id == kPollTimer) Request(m);
            return 0;
        default:
            if (m && (info->code == ATN_MAIN_MSG_SHOW || info->code >= FrMsgUiBase)) return Notification(m, info->code, w, l);
            return FrameDefProc(info, w, l);
    }
}
