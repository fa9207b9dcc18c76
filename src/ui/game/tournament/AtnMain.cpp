/*
 * Runs the tournament window as two stacked child pages, a list and a single tournament, and shows
 * one of them at a time. Show does the switching: it picks the round, informs the tournament page,
 * sets visibility, requests data and refreshes. Notifications from the pages and registered
 * messages lead to Show or to the refresh helpers, while a five-second timer repeats the round
 * request. Because a page may close the window while it handles a message, methods copy frameId to
 * a local before sending and test that copy before touching members again.
 */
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
#include "ui/UiAgentName.h"
#include "ui/UiCtlDefInstance.h"
#include "ui/UiCtlInstance.h"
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

// A page that finds its tournament gone may close the window, and the
// window's object with it.
bool Alive(u32 frame) {
    return FrameIsValid(frame) && !FrameIsDestroying(frame);
}

// A nonzero round is taken as the caller's choice and remembered. Zero means choose: first the
// remembered round, then the registration's round, then 1.
u32 ChooseRound(u32 tournament, u32 round) {
    // A tournament the table lacks leaves no memory; its page goes back to the list.
    if (!MsCliGetTournament(tournament)) {
        LogPrintA(2, "AtnMain: tournament %u is not in the table", tournament);
        return round ? round : 1;
    }
    u32& stored = AtnContextRound(tournament);
    if (round == 0) {
        AtnTournamentFields t{};
        // A failed read gives a count of 0, which rejects any remembered round. With a count of 4,
        // a remembered 3 is kept, while 4 falls through to the registration.
        const u32 count = AtnTournamentFieldsGet(tournament, &t) ? t.roundCount : 0;
        round = stored;
        if (round == 0 || round >= count) {
            round = MsCliGetTournamentRegistration(tournament);
            if (round == 0) round = 1;
        }
    }
    // Stored is a reference into the context's array, so this assignment is what outlives the
    // window.
    stored = round;
    return round;
}

// The parameter points to a pointer to an agent id. A null pointer, an unknown agent or a missing
// name all fall back to the fixed title text.
const u16* Title(uintptr_t param) {
    const auto* agent = param ? *reinterpret_cast<const u32* const*>(param) : nullptr;
    if (agent && AgIsAgentKnown(*agent))
        if (const u16* name = UiAgentName(*agent, "AtnMain")) return name;
    return TextGet(kTitleText);
}

// Every call that sends to a page may close the window: the callers check
// Alive(frame) before they touch the object again.
class CAtnMain : public UiCtlDefInstance {
public:
    u32 round = 0;
    u32 tournament = 0;
    u32 page = kPageNone;

    void OnAttach(uintptr_t param) override {
        // Both pages must exist before Show(0, 0) below, which sets their visibility and sends the
        // list its first messages.
        FrameCreate(frameId, 0, kAtnMainList, AtnListPageProc, 0, nullptr);
        FrameCreate(frameId, 0, kAtnMainPage, AtnTournPageProc, 0, nullptr);
        FrameSetTitle(frameId, Title(param));
        for (u32 code : {UI_MSG_PARTY_BATTLES_CHANGED, UI_MSG_TOURNAMENT_BANK_READY, UI_MSG_TOURNAMENT_ROUND,
                         UI_MSG_STATUS_BUTTON_QUERY})
            FrameRegisterNotify(frameId, code);
        FrameBroadcast(UI_MSG_STATUS_BUTTON_LOCK, 1, 0);
        Show(0, 0);
    }
    // Releases the lock that OnAttach broadcast with 1.
    void OnDetach() override { FrameBroadcast(UI_MSG_STATUS_BUTTON_LOCK, 0, 0); }

    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (!n) return;
        if (n->childId == kAtnMainPage) {
            switch (n->code) {
                case ATN_PAGE_NOTIFY_BACK: Show(0, 0); return;
                case ATN_PAGE_NOTIFY_CLOSE: FrameClose(frameId); return;
                case ATN_PAGE_NOTIFY_ROUND: Show(tournament, u32(n->wparam)); return;
                case ATN_PAGE_NOTIFY_VIEW_MODE: {
                    // Sending may destroy this object, so the frame id has to be in a local for
                    // the Alive test.
                    const u32 f = frameId;
                    Send(kAtnMainPage, ATN_PAGE_MSG_VIEW_MODE, n->wparam);
                    if (Alive(f)) RefreshRound();
                    return;
                }
                default: return;
            }
        }
        if (n->childId == kAtnMainList) {
            if (n->code == ATN_LIST_NOTIFY_CLOSE) FrameClose(frameId);
            else if (n->code == ATN_LIST_NOTIFY_OPEN) Show(u32(n->wparam), 0);
        }
    }
    void OnSize(uintptr_t w) override {
        // The hidden page is sized too, so Show can swap the pages without a layout step.
        if (const auto* s = reinterpret_cast<const FrSizeMsg*>(w))
            for (u32 id : {kAtnMainPage, kAtnMainList})
                if (const u32 c = Child(id)) FrameSetRect(c, {0, 0}, {s->clientWidth, s->clientHeight});
    }
    void OnTimer(uintptr_t w) override {
        if (const auto* t = reinterpret_cast<const FrTimerMsg*>(w); t && t->id == kPollTimer) Request();
    }

    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case ATN_MAIN_MSG_SHOW: {
                const auto* id = reinterpret_cast<const u32*>(w);
                if (!id || !*id) {
                    LogPrintA(2, "AtnMain: no tournament to show");
                    return 0;
                }
                const u32 f = frameId;
                Show(*id, 0);
                if (Alive(f)) Send(kAtnMainPage, ATN_PAGE_MSG_BACK, 0);
                return 0;
            }
            case UI_MSG_PARTY_BATTLES_CHANGED:
                // Nothing is lost by ignoring this on the tournament page: switching to the list
                // runs Refresh, which sends the marks again.
                if (page == kPageList) Send(kAtnMainList, ATN_LIST_MSG_MARKS);
                return 0;
            case UI_MSG_TOURNAMENT_BANK_READY: RefreshAll(); return 0;
            case UI_MSG_TOURNAMENT_ROUND: {
                const auto* r = reinterpret_cast<const u32*>(w);
                // Only news of the current round counts; word of round 2 is dropped while round 3
                // is selected.
                if (r && r[0] == tournament && r[1] == round) RefreshRound();
                return 0;
            }
            case UI_MSG_STATUS_BUTTON_QUERY:
                if (auto* answer = reinterpret_cast<u32*>(l)) *answer = 1;
                else LogPrintA(2, "AtnMain: a status query without an answer word");
                return 0;
            default: return FrameDefProc(info, w, l);
        }
    }

private:
    void Send(u32 child, u32 message, uintptr_t w = 0) {
        if (const u32 c = Child(child)) FrameSendMessage(c, message, w, 0);
    }
    // Killing the timer first restarts the full five seconds on each call, so a refresh puts off
    // the next request.
    void Poll() {
        FrameKillTimer(frameId, kPollTimer);
        FrameSetTimer(frameId, kPollTimer, kPollSeconds);
    }
    void Request() {
        // The request needs a tournament page with both numbers set, but Poll runs regardless, so
        // the timer keeps going while the list is shown.
        if (page == kPageTournament && tournament && round) MsCliGetTournamentRound(tournament, round);
        Poll();
    }
    void Refresh() {
        const u32 f = frameId;
        if (page == kPageTournament) Send(kAtnMainPage, ATN_PAGE_MSG_REREAD);
        else if (page == kPageList) Send(kAtnMainList, ATN_LIST_MSG_REBUILD);
        // Marks follow the rebuild so that they apply to the new entries. The rebuild may have
        // closed the window, so page is read only after Alive.
        if (Alive(f) && page == kPageList) Send(kAtnMainList, ATN_LIST_MSG_MARKS);
    }
    void RefreshRound() {
        if (page != kPageTournament) return;
        const u32 f = frameId;
        Send(kAtnMainPage, ATN_PAGE_MSG_REFRESH);
        if (Alive(f)) Poll();
    }
    // -> false when the window closed on the way.
    bool RefreshAll() {
        const u32 f = frameId;
        Refresh();
        if (!Alive(f)) return false;
        RefreshRound();
        return Alive(f);
    }
    // Id 0 shows the list and leaves tournament and round as they were. Any other id sends the
    // page its tournament, round and view mode in that order, with an Alive test after each send.
    void Show(u32 id, u32 wanted) {
        const u32 f = frameId;
        if (id == 0) {
            page = kPageList;
        } else {
            tournament = id;
            Send(kAtnMainPage, ATN_PAGE_MSG_TOURNAMENT, id);
            if (!Alive(f)) return;
            round = ChooseRound(id, wanted);
            Send(kAtnMainPage, ATN_PAGE_MSG_ROUND, round);
            if (!Alive(f)) return;
            Send(kAtnMainPage, ATN_PAGE_MSG_VIEW_MODE, PrGetNumber(kViewModePref));
            if (!Alive(f)) return;
            // Set only after the sends, so when coming from the list a RefreshRound triggered
            // during them returns at once.
            page = kPageTournament;
        }
        if (const u32 c = Child(kAtnMainPage)) FrameShow(c, page != kPageList ? 1 : 0);
        if (const u32 c = Child(kAtnMainList)) FrameShow(c, page == kPageList ? 1 : 0);
        // The request comes before the refresh because RefreshAll may destroy this object; nothing
        // may use members after it.
        Request();
        RefreshAll();
    }
};

}  // namespace IAtnMain

using namespace IAtnMain;

u32 AtnAutoTournProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CAtnMain>::Proc(info, w, l);
}
