/*
 * Runs the window that lists observable games and asks the client to observe one, picked by hand
 * or by an automatic countdown. CSelect owns the frames: a timer requests fresh records, the
 * answering message makes it reconcile the list's rows with them, and the list's notifications
 * feed the selected id. CAuto holds the toggle and the countdown, and tells CSelect when time runs
 * out. CSelect then takes a game from file-level picking lists, which are rebuilt after each
 * reconcile and outlive both controls. In those lists and in the selection, id 0 means no game.
 */
#include "ui/game/observer/ObGameSelect.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "base/rtl/Array.h"
#include "base/rtl/Log.h"
#include "base/rtl/Random.h"
#include "client/MsCliObserve.h"
#include "engine/controls/CtlBtn.h"
#include "engine/controls/CtlText.h"
#include "engine/controls/CtlView.h"
#include "frames/FrApi.h"
#include "frames/FrLayoutPass.h"
#include "frames/FrMargins.h"
#include "frames/FrMsg.h"
#include "frames/FrText.h"
#include "frames/FrTimer.h"
#include "prefs/PrApi.h"
#include "text/TextApi.h"
#include "text/TextEncode.h"
#include "ui/UiCtlInstance.h"
#include "ui/UiMsg.h"
#include "ui/controls/UiCtlBorder.h"
#include "ui/controls/UiCtlBtn.h"
#include "ui/controls/UiCtlDlg.h"
#include "ui/game/observer/ObGameList.h"

namespace IObGameSelect {

constexpr u32 kTextExplain = 831, kTextEmpty = 832, kTextClose = 40, kTextObserve = 827;
constexpr u32 kTextAuto = 50512, kTextCountdown = 50511, kTextLiteral = 8, kTextTime = 1130;
constexpr u32 kRefreshTimer = 0;
// Set from the moment Observe sends a request until UI_MSG_OBSERVE_DONE arrives; it keeps the
// observe button disabled meanwhile.
constexpr u32 kFlagPending = 1;
constexpr float kButtonLeast = 120;

// The picking lists live for the program run.
std::vector<u32> s_closed, s_fresh, s_visited;
// s_visitedIndex is a cursor into s_visited that Pick moves downward, so whatever removes or
// reorders visited entries has to consider it. s_lastPick keeps a replay from choosing the same
// game twice in a row.
u32 s_visitedIndex = 0, s_lastPick = 0;

// Binary search, so the vector must be in ascending order. Collect's results and s_closed are;
// s_fresh and s_visited are shuffled and must never be passed here directly.
bool Has(const std::vector<u32>& sorted, u32 id) { return std::binary_search(sorted.begin(), sorted.end(), id); }

// Walks from the last slot to the first, swapping each with a slot drawn from the whole vector. An
// empty vector never enters the loop, so the modulo never sees zero.
void Shuffle(std::vector<u32>& v) {
    const u32 n = u32(v.size());
    for (u32 j = 0; j < n; ++j) std::swap(v[n - 1 - j], v[RandomNext() % n]);
}

// Constant-time removal that does not keep order: the last element takes the freed slot. The index
// must be valid, so the vector cannot be empty.
void RemoveSwap(std::vector<u32>& v, size_t at) {
    v[at] = v.back();
    v.pop_back();
}

// Has the list fill an id array for the given kind, then returns a sorted copy that Has can
// search. Repeated ids are kept, and a zero list frame gives an empty result.
std::vector<u32> Collect(u32 list, u32 kind) {
    TArray<u32> ids;
    const ObCollect c{kind, &ids};
    if (list) FrameSendMessage(list, OB_LIST_MSG_COLLECT, uintptr_t(&c), 0);
    std::vector<u32> out(ids.Ptr(), ids.Ptr() + ids.Count());
    std::sort(out.begin(), out.end());
    return out;
}

void RebuildClosed(u32 list) { s_closed = Collect(list, kObCollectClosed); }

// Brings the picking lists in line with the rows: ids no longer in an open category leave both
// s_fresh and s_visited, and open ids found in neither join s_fresh. A game whose category was
// closed during a rebuild therefore counts as fresh again once a later rebuild finds it open.
void RebuildAll(u32 list) {
    RebuildClosed(list);
    const std::vector<u32> open = Collect(list, kObCollectOpen);
    // Going backwards matters with RemoveSwap: the element moved into slot i comes from the end
    // and has already been checked.
    for (size_t i = s_fresh.size(); i-- > 0;)
        if (!Has(open, s_fresh[i])) RemoveSwap(s_fresh, i);
    // Visited entries are erased in order, because the cursor refers to positions. With {5, 7, 9}
    // and cursor 2, dropping 5 moves the cursor to 1, still on 9. Dropping the entry under the
    // cursor leaves the number alone, so it can end up equal to the size; Pick clamps it.
    for (size_t i = s_visited.size(); i-- > 0;) {
        if (Has(open, s_visited[i])) continue;
        s_visited.erase(s_visited.begin() + i);
        if (i < s_visitedIndex) --s_visitedIndex;
    }
    // The two lists are merged into a sorted copy because neither is sorted itself.
    std::vector<u32> known = s_fresh;
    known.insert(known.end(), s_visited.begin(), s_visited.end());
    std::sort(known.begin(), known.end());
    for (u32 id : open)
        if (!Has(known, id)) s_fresh.push_back(id);
    Shuffle(s_fresh);
}

// The next game to pick: 0 when none.
u32 Pick() {
    // Games not yet visited come first. Closed ones are skipped but stay in s_fresh, so they
    // become available again if their category reopens. Removing inside the forward loop works
    // because the function returns straight after.
    for (size_t i = 0; i < s_fresh.size(); ++i) {
        const u32 id = s_fresh[i];
        if (Has(s_closed, id)) continue;
        RemoveSwap(s_fresh, i);
        s_visited.push_back(id);
        s_lastPick = id;
        return id;
    }
    if (s_visited.empty()) return 0;
    // With no fresh game left, visited ones are replayed from the cursor downward, wrapping at
    // most once. With three entries and cursor 2, slots 1 and 0 are tried. With cursor 0, the list
    // is shuffled and slots 2, 1 and 0 are tried.
    const u32 n = u32(s_visited.size());
    u32 k = std::min(s_visitedIndex, n - 1);
    // A wrap is allowed only if the walk starts below the top slot; from the top, one pass down
    // already covers the other slots.
    bool reshuffle = n > 1 && k < n - 1;
    for (;;) {
        if (k > 0) {
            --k;
        } else if (reshuffle) {
            k = n - 1;
            Shuffle(s_visited);
            reshuffle = false;
        } else {
            // Reached only with a single visited entry, which is not replayed: the caller gets 0.
            s_visitedIndex = k;
            return 0;
        }
        // Stored before the candidate is tested, so the next call continues below this slot even
        // when this one is rejected.
        s_visitedIndex = k;
        const u32 id = s_visited[k];
        if (id != s_lastPick && !Has(s_closed, id)) {
            s_lastPick = id;
            return id;
        }
        // The bottom slot has been tested and no wrap remains. If a wrap is still due, the loop
        // goes round once more to shuffle.
        if (k == 0 && !reshuffle) return 0;
    }
}

// The countdown runs upward and expires once its floor reaches zero. The text child exists only
// while automatic picking is on, so Text() doubles as the on/off state.
class CAuto : public UiCtlInstance {
public:
    float countdown = kObAutoStart;
    s32 whole = s32(kObAutoStart);
    bool ticking = false;

    u32 Toggle() const { return FrameGetChild(frameId, kObAutoToggle); }
    u32 Text() const { return FrameGetChild(frameId, kObAutoText); }

    void OnAttach(uintptr_t) override {
        if (const u32 t = FrameCreate(frameId, 0x2300, kObAutoToggle, UiCtlBtnProc, 0, nullptr)) {
            CtlBtnSetText(t, TextChars(TextGet(kTextAuto)));
            // A stored preference of on starts the countdown at once, without waiting for a click.
            if (PrGetFlag(kObFlagAuto)) {
                CtlBtnSetChecked(t, 1);
                Switch(true);
            }
        }
    }
    void Refresh() {
        if (const u32 t = Text()) CtlTextSetText(t, TextChars(ObAutoCountdownText(whole)));
    }
    // Resets the time in either state, but registers for ticks only when the text exists and no
    // registration is active. After an expiry this call is what gets the countdown moving again.
    void Restart() {
        countdown = kObAutoStart;
        whole = s32(std::floor(countdown));
        Refresh();
        if (Text() && !ticking) {
            FrameRegisterNotify(frameId, FrMsgTick);
            ticking = true;
        }
    }
    // Stores the choice, then creates or destroys the text. Switching on while the text exists
    // does not restart the running countdown.
    void Switch(bool on) {
        PrSetFlag(kObFlagAuto, on ? 1 : 0);
        if (on && !Text()) {
            if (const u32 t = FrameCreate(frameId, 0x9300, kObAutoText, CtlTextProc, 0, nullptr)) FrameSetFont(t, 7);
            Restart();
        } else if (!on) {
            if (const u32 t = Text()) FrameDestroy(t);
            if (ticking) FrameUnregisterNotify(frameId, FrMsgTick);
            ticking = false;
        }
        FrameQueueLayout(frameId);
    }
    void OnTick(uintptr_t w) override {
        const auto* t = reinterpret_cast<const FrTickMsg*>(w);
        if (!t || !ticking) return;
        countdown += t->smoothed;
        const s32 now = s32(std::floor(countdown));
        // The text is rebuilt only when the whole second changes. A long frame can overshoot, say
        // from -0.2 to 1.3; the minimum then shows 0 instead of 1.
        if (now != whole) {
            whole = std::min(now, 0);
            Refresh();
        }
        if (now >= 0) {
            // Ticking has to stop before the parent is told, because the parent may answer with a
            // restart. With the flag still set, Restart would skip its registration.
            FrameUnregisterNotify(frameId, FrMsgTick);
            ticking = false;
            FrameNotifyParent(frameId, OB_AUTO_NOTIFY_EXPIRED, 0, 0);
        }
    }
    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (!n || n->childId != kObAutoToggle) return;
        if (n->code == CTL_BTN_NOTIFY_CHECKED) Switch(true);
        else if (n->code == CTL_BTN_NOTIFY_UNCHECKED) Switch(false);
    }
    void Place(FrRectF r, FrSizeF* grow) {
        float h = 0;
        if (const u32 t = Toggle()) {
            MarginsSpec s{};
            MarginsGetContentRect(t, 0x114, &r, &s);
            h += std::max(0.0f, s.outHeight);
        }
        if (const u32 t = Text()) {
            const float line = FrameGetTextHeight(frameId);
            MarginsInsetRect(MARGINS_TOP, &r, line);
            MarginsSpec s{};
            MarginsGetContentRect(t, 0x114, &r, &s);
            h += line + std::max(0.0f, s.outHeight);
        }
        if (grow) grow->h = h;
    }
    void OnSize(uintptr_t w) override {
        if (const auto* s = reinterpret_cast<const FrSizeMsg*>(w)) Place({0, 0, s->clientWidth, s->clientHeight}, nullptr);
    }
    // The height is toggle, one blank line and text, the same stack Place lays out, so the two
    // must change together. Without the text the blank line goes too.
    void OnMeasure(uintptr_t w) override {
        const auto* m = reinterpret_cast<const FrMeasureMsg*>(w);
        if (!m || !m->out) return;
        float h = 0;
        if (const u32 t = Toggle()) h += FrameMeasure(t, {m->availableWidth, m->availableHeight}).h;
        if (const u32 t = Text()) h += FrameGetTextHeight(frameId) + FrameMeasure(t, {m->availableWidth, m->availableHeight}).h;
        *m->out = {m->availableWidth, h};
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case OB_AUTO_MSG_RESTART: Restart(); return 0;
            case OB_AUTO_MSG_COUNTDOWN:
                if (l) *reinterpret_cast<float*>(l) = countdown;
                return 0;
            default: return FrameDefProc(info, w, l);
        }
    }
};

class CSelect : public UiCtlInstance {
public:
    u32 flags = 0;
    u32 selected = 0;

    u32 Child(u32 id) const { return FrameGetChild(frameId, id); }

    void OnAttach(uintptr_t) override {
        if (const u32 t = FrameCreate(frameId, 0x100, kObSelectText, CtlTextProc, 0, nullptr))
            CtlTextSetText(t, TextChars(TextGet(kTextExplain)));
        // The list starts hidden; Refresh shows it once it has rows.
        if (const u32 list = FrameCreate(frameId, 0, kObSelectList, ObGameListProc, 0, nullptr)) FrameShow(list, 0);
        const CtlViewCreate empty{0, CtlTextProc, 0};
        if (const u32 view = FrameCreate(frameId, 0x8000, kObSelectEmpty, UiCtlViewProc, uintptr_t(&empty), nullptr)) {
            FramePushHandler(view, UiCtlBorderProc, 0);
            if (const u32 text = CtlViewGetContent(view)) CtlTextSetText(text, TextChars(TextGet(kTextEmpty)));
        }
        for (const auto& [id, text] : {std::pair{u32(kObSelectClose), kTextClose}, std::pair{u32(kObSelectObserve), kTextObserve}})
            if (const u32 b = FrameCreate(frameId, 0x8100, id, UiCtlBtnProc, 0, nullptr)) CtlBtnSetText(b, TextChars(TextGet(text)));
        FrameCreate(frameId, 0x100, kObSelectAuto, ObGameAutoSelectProc, 0, nullptr);
        // Both registrations come before the first request below, so its answer cannot arrive
        // unheard.
        FrameRegisterNotify(frameId, UI_MSG_OBSERVE_DONE);
        FrameRegisterNotify(frameId, UI_MSG_OBSERVE_LIST);
        selected = 0;
        UpdateButton();
        FrameSetTimer(frameId, kRefreshTimer, kObRefreshSeconds);
        MsCliRefreshObservedGames();
    }
    // Must be called after every change to the selection or the pending flag, since nothing else
    // updates the button.
    void UpdateButton() {
        if (const u32 b = Child(kObSelectObserve)) FrameEnable(b, !(flags & kFlagPending) && selected != 0);
    }
    void Observe() {
        if (!selected) return;
        // The flag goes up before the request, so a completion message raised during the call
        // would still clear it last.
        flags |= kFlagPending;
        UpdateButton();
        MsCliObserveGame(selected);
    }
    // Applies only the differences, so surviving rows are left alone. With rows {3, 3, 8} and
    // games {8, 11}, 3 is removed with one message, 11 is added and 8 is untouched.
    void Refresh() {
        const u32 list = Child(kObSelectList);
        if (!list) return;
        const std::vector<u32> shown = Collect(list, kObCollectAll);
        std::vector<std::pair<u32, const MsCliObservedGame*>> games;
        const u32 count = MsCliGetObservedGameCount();
        for (u32 i = 0; i < count; ++i) {
            const MsCliObservedGame* g = MsCliGetObservedGameAt(i);
            // A skipped record also counts as unknown below, so a row it already had is removed.
            if (!g) {
                LogPrintA(2, "ObGameSelect: game %u of %u is gone", i, count);
                continue;
            }
            games.push_back({g->gameKey, g});
        }
        std::sort(games.begin(), games.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        auto known = [&](u32 id) {
            // The comparison looks at the key alone, so the null pointer in the probe plays no
            // part.
            return std::binary_search(games.begin(), games.end(), std::pair<u32, const MsCliObservedGame*>{id, nullptr},
                                      [](const auto& a, const auto& b) { return a.first < b.first; });
        };
        for (size_t i = 0; i < shown.size(); ++i) {
            if (i > 0 && shown[i] == shown[i - 1]) continue;
            if (!known(shown[i])) FrameSendMessage(list, OB_LIST_MSG_REMOVE, shown[i], 0);
        }
        for (const auto& [id, g] : games)
            if (!Has(shown, id)) FrameSendMessage(list, OB_LIST_MSG_ADD, uintptr_t(g), 0);
        // Must follow the removals and additions, because it reads the open and closed ids back
        // from the list.
        RebuildAll(list);
        if (!selected) {
            selected = FrameSendMessage(list, OB_LIST_MSG_FIRST, 0, 0);
            UpdateButton();
        }
        // Collected again, as the earlier snapshot predates the changes. List and empty notice are
        // shown in opposition, and the layout must be queued because OnSize places only the
        // visible one.
        const bool any = !Collect(list, kObCollectAll).empty();
        FrameShow(list, any);
        if (const u32 empty = Child(kObSelectEmpty)) FrameShow(empty, !any);
        FrameQueueLayout(frameId);
    }
    void AutoPick() {
        const u32 pick = Pick();
        // Nothing to pick, or a pick the client no longer knows, starts another countdown, by
        // whose end the lists may have changed.
        if (!pick || !MsCliFindObservedGame(pick)) {
            FrameSendMessage(Child(kObSelectAuto), OB_AUTO_MSG_RESTART, 0, 0);
            return;
        }
        selected = pick;
        UpdateButton();
        Observe();
    }
    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (!n) return;
        switch (n->childId) {
            case kObSelectList:
                if (n->code == OB_LIST_NOTIFY_SELECTED && u32(n->wparam) != selected) {
                    selected = u32(n->wparam);
                    UpdateButton();
                } else if (n->code == OB_LIST_NOTIFY_ACTIVATED) {
                    // Goes through the button, so a double click obeys the same rule: no request
                    // while one is pending or nothing is selected.
                    if (const u32 b = Child(kObSelectObserve); b && FrameIsEnabled(b)) CtlBtnClick(b);
                } else if (n->code == OB_LIST_NOTIFY_TOGGLED) {
                    // Refreshing the closed ids is enough here, because Pick checks them itself;
                    // s_fresh and s_visited wait for the next Refresh.
                    RebuildClosed(Child(kObSelectList));
                }
                return;
            case kObSelectClose:
                if (n->code == CTL_BTN_NOTIFY_ACTIVATED) FrameClose(frameId);
                return;
            case kObSelectObserve:
                if (n->code == CTL_BTN_NOTIFY_ACTIVATED) Observe();
                return;
            case kObSelectAuto:
                if (n->code == OB_AUTO_NOTIFY_EXPIRED) AutoPick();
                return;
            default: return;
        }
    }
    void OnTimer(uintptr_t w) override {
        const auto* t = reinterpret_cast<const FrTimerMsg*>(w);
        if (!t || t->id != kRefreshTimer) return;
        MsCliRefreshObservedGames();
        FrameSetTimer(frameId, kRefreshTimer, kObRefreshSeconds);
    }
    void OnSize(uintptr_t w) override {
        const auto* s = reinterpret_cast<const FrSizeMsg*>(w);
        if (!s) return;
        const float line = FrameGetTextHeight(frameId);
        FrRectF r{0, 0, s->clientWidth, s->clientHeight};
        if (const u32 t = Child(kObSelectText)) MarginsGetContentRect(t, 0x114, &r, nullptr);
        MarginsInsetRect(MARGINS_TOP, &r, line);
        if (const u32 a = Child(kObSelectAuto)) MarginsGetContentRect(a, 0x114, &r, nullptr);
        MarginsInsetRect(MARGINS_TOP, &r, line);
        // The buttons consume a copy, so the width they take does not narrow the list. Only the
        // tallest button's height is then cut from the bottom of the remaining area.
        FrRectF row = r;
        float rowHeight = 0;
        for (u32 id : {u32(kObSelectClose), u32(kObSelectObserve)}) {
            const u32 b = Child(id);
            if (!b) continue;
            MarginsSpec spec{MARGINS_WIDTH_MIN, kButtonLeast, 0, 0, 0, 0, 0};
            MarginsGetContentRect(b, 0x89, &row, &spec);
            rowHeight = std::max(rowHeight, spec.outHeight);
        }
        MarginsInsetRect(MARGINS_BOTTOM, &r, rowHeight);
        for (u32 id : {u32(kObSelectList), u32(kObSelectEmpty)})
            if (const u32 f = Child(id); f && FrameIsVisible(f)) {
                FrRectF fill = r;
                MarginsGetContentRect(f, 0x60, &fill, nullptr);
            }
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case UI_MSG_OBSERVE_LIST: Refresh(); return 0;
            // Clears the pending state without looking at the outcome, so another game can be
            // requested afterwards.
            case UI_MSG_OBSERVE_DONE:
                flags &= ~kFlagPending;
                UpdateButton();
                return 0;
            default: return FrameDefProc(info, w, l);
        }
    }
};

}  // namespace IObGameSelect

// Only the distance from zero is shown: -75 gives 75, hence minutes "01" and seconds "15".
const u16* ObAutoCountdownText(s32 whole) {
    const u32 a = u32(whole < 0 ? -whole : whole);
    char16_t minutes[8] = {}, seconds[8] = {};
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02u", a / 60);
    // The digits are plain ASCII, so a cast widens them. Stopping at 7 leaves the last element
    // zero as the terminator.
    for (u32 i = 0; buf[i] && i < 7; ++i) minutes[i] = char16_t(buf[i]);
    std::snprintf(buf, sizeof buf, "%02u", a % 60);
    for (u32 i = 0; buf[i] && i < 7; ++i) seconds[i] = char16_t(buf[i]);
    using namespace IObGameSelect;
    const u16* blank = TextFormat(kTextLiteral, {TextStr(kTextTagStrFirst, u" ")});
    const u16* time = TextFormat(kTextTime, {TextStr(kTextTagStrFirst, minutes), TextStr(kTextTagStrFirst + 1, seconds)});
    return TextConcat(TextConcat(TextGet(kTextCountdown), blank), time);
}

ObAutoLists ObAutoGetLists() {
    using namespace IObGameSelect;
    return {s_closed, s_fresh, s_visited, s_visitedIndex, s_lastPick};
}

// The cursor and last pick are reset along with the lists, since they would otherwise refer to
// entries that are gone.
void ObAutoClear() {
    using namespace IObGameSelect;
    s_closed.clear();
    s_fresh.clear();
    s_visited.clear();
    s_visitedIndex = s_lastPick = 0;
}

u32 ObGameSelectProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<IObGameSelect::CSelect>::Proc(info, w, l);
}

u32 ObGameAutoSelectProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<IObGameSelect::CAuto>::Proc(info, w, l);
}
