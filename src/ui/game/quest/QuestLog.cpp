/*
 * Runs the quest window: a list of quests with one extra row for the mission's objectives, a
 * detail pane for the chosen row, and a button that opens a confirmation box for abandoning a
 * quest. The list holds the selection and the pane knows its own key, so the window stores neither
 * and asks them by message. User actions arrive in OnChildNotify and client changes in OnControl;
 * both lead to Show, which swaps the pane, and to RefreshAbandon, which sets the button from the
 * selection. The confirmation box keeps its own copy of the key until it is answered.
 */
#include "ui/game/quest/QuestLog.h"

#include <algorithm>

#include "base/rtl/Log.h"
#include "client/ChCliQuest.h"
#include "client/CliUiMsg.h"
#include "client/MsCliApi.h"
#include "engine/controls/CtlBtn.h"
#include "engine/controls/CtlText.h"
#include "engine/controls/CtlView.h"
#include "engine/controls/DlgMsg.h"
#include "frames/FrApi.h"
#include "frames/FrMargins.h"
#include "frames/FrMsg.h"
#include "frames/FrRect.h"
#include "frames/FrText.h"
#include "frames/FrTooltip.h"
#include "text/TextApi.h"
#include "ui/UiCtlInstance.h"
#include "ui/UiTip.h"
#include "ui/controls/UiCtlBorder.h"
#include "ui/controls/UiCtlBtn.h"
#include "ui/controls/UiCtlDlg.h"

namespace IQuestLog {

constexpr u32 kCaptionColour = 0xFFFFEAB8;
constexpr float kListShare = 0.4f, kListLeast = 80, kButtonLeast = 100;
constexpr float kGap = 4, kRowGap = 5, kListInset = 2;

// Id 0 means that no quest is active; the out pointers may be null and stay unwritten on false.
// The marker counts as missing when x and y are both infinity, so a single finite coordinate is
// enough to report one.
bool Active(u32* quest, bool* marker) {
    u32 id = 0, map = 0;
    MapPos position{};
    ChCliGetActiveQuest(&id, &position, &map);
    if (!id) return false;
    if (quest) *quest = id;
    if (marker) *marker = !(position.x == __builtin_inff() && position.y == __builtin_inff());
    return true;
}

// The small abandon button.
class CAbandonButton final : public UiCtlInstance {
public:
    static void OnClassQuery(FrClassQuery* q) { FrameAnswerBase(uintptr_t(q), UiCtlBtnProc, UI_BTN_SMALL); }
};

class CQuestLog : public UiCtlInstance {
public:
    // The order matters: children first, since Add and Show send to them, then the rows, so that
    // the row to select is already listed, then the first selection. Notifications are registered
    // last, once the window is filled.
    void OnAttach(uintptr_t) override {
        const u32 button = FrameCreate(frameId, 0x8100, kQuestLogAbandon, UiCtlBind<CAbandonButton>::Proc, 0, nullptr);
        if (button) CtlBtnSetText(button, TextChars(TextGet(1117)));
        const CtlViewCreate list{0, QuestListProc, 0};
        const u32 view = FrameCreate(frameId, 0x8100, kQuestLogList, UiCtlViewProc, uintptr_t(&list), nullptr);
        if (view) FramePushHandler(view, UiCtlBorderProc, 0);
        for (const auto& [id, text] : {std::pair{u32(kQuestLogHeader), 1120u}, std::pair{u32(kQuestLogCaption), 1128u}}) {
            const u32 f = FrameCreate(frameId, 0x24100, id, CtlTextProc, 0, nullptr);
            if (!f) continue;
            FrameSetFont(f, 8);
            CtlTextSetColor(f, &kCaptionColour);
            CtlTextSetText(f, TextChars(TextGet(text)));
        }
        FrameCreate(frameId, 0x8100, kQuestLogDetail, UiCtlViewProc, 0, nullptr);

        u32 iterator = 0;
        for (u32 id = ChCliQuestIterNext(&iterator); id != ~0u; id = ChCliQuestIterNext(&iterator)) Add({kQuestKeyQuest, id});
        u32 entries = 0;
        // One step of the iterator is enough here, because all objectives share the single mission
        // row.
        const bool objectives = ChCliQuestEntryIterNext(&entries) != ~0u;
        if (objectives) Add(kQuestMissionKey);
        u32 quest = 0;
        bool marker = false;
        // An active quest wins if it has a marker or if there are no objectives. A quest without a
        // marker yields to the mission row, and with neither a quest nor objectives nothing is
        // selected.
        if (Active(&quest, &marker) && (marker || !objectives))
            Show({kQuestKeyQuest, quest}, true);
        else if (objectives)
            Show(kQuestMissionKey, true);
        // Show may have returned early or not been called at all, so the button's state is set
        // here in any case.
        RefreshAbandon();
        for (u32 code : {UI_MSG_QUEST_SET, UI_MSG_QUEST_REMOVED, UI_MSG_QUEST_ACTIVATED, UI_MSG_LOG_ENTRY_ADDED,
                         UI_MSG_MAP_LOAD})
            FrameRegisterNotify(frameId, code);
    }

    void Add(const QuestKey& key) { FrameSendMessage(Child(kQuestLogList), QUEST_LIST_MSG_ADD, uintptr_t(&key), 0); }
    // The key starts as kQuestNoKey, so a list that writes no answer reads as nothing selected.
    QuestKey Selection() const {
        QuestKey key = kQuestNoKey;
        FrameSendMessage(Child(kQuestLogList), QUEST_LIST_MSG_SELECTION, 0, uintptr_t(&key));
        return key;
    }
    // Asks the pane itself which key it shows. Without a view or content the answer stays
    // kQuestNoKey, which lets Show compare against an empty pane too.
    QuestKey Shown() const {
        QuestKey key = kQuestNoKey;
        if (const u32 view = Child(kQuestLogDetail); view && CtlViewGetContent(view))
            FrameSendMessage(view, QUEST_DETAIL_MSG_KEY, 0, uintptr_t(&key));
        return key;
    }
    // Brings the pane to the given key. With select set the list is told as well; OnChildNotify
    // passes false because there the list already has the selection.
    void Show(const QuestKey& key, bool select) {
        if (select) FrameSendMessage(Child(kQuestLogList), QUEST_LIST_MSG_SELECT, uintptr_t(&key), 0);
        // A pane that already shows the key is kept, not rebuilt. This also stops the work if the
        // list reports a selection that came from here. The return skips RefreshAbandon, so
        // callers that need the button redone call it themselves.
        if (Shown() == key) return;
        if (const u32 view = Child(kQuestLogDetail)) {
            if (key.kind == kQuestKeyQuest)
                CtlViewCreateContent(view, 0, QuestChallengeDetailProc, uintptr_t(&key));
            else if (key.kind == kQuestKeyMission)
                CtlViewCreateContent(view, 0, QuestMissionDetailProc, uintptr_t(&key));
            else if (const u32 content = CtlViewGetContent(view))
                FrameDestroy(content);
        }
        RefreshAbandon();
    }
    // Sets the button from the list's selection and the instance type. It must run after either of
    // them, or the quest's flags, may have changed.
    void RefreshAbandon() {
        const u32 button = Child(kQuestLogAbandon);
        if (!button) return;
        const QuestAbandonState s = QuestLogAbandonState(Selection(), MsCliGetInstanceType());
        // OnSize gives the button room only while it is visible, so a change of visibility needs a
        // new layout. Comparing first avoids queueing one on each refresh.
        if ((FrameIsVisible(button) != 0) != (s.visible != 0)) {
            FrameShow(button, s.visible);
            FrameQueueLayout(frameId);
        }
        FrameEnable(button, s.enabled);
        if (s.tooltip) {
            const u16* coded = TextGet(s.tooltip);
            // The tooltip data is the coded text itself, and its size is passed in bytes: a length
            // of 5 units gives 10.
            FrameSetTooltip(button, 0, UiTipProc, coded, u32(TextEnd(coded) - coded) * sizeof(u16));
            FrameSetTooltipPlacement(button, 4, 2, {0, 0});
        } else {
            FrameSetTooltip(button, 0, nullptr, nullptr, 0);
            FrameClearTooltipPlacement(button);
        }
    }
    // Repeats the instance check that RefreshAbandon used to disable the button, as the state may
    // be older than the click.
    void OpenAbandonBox() {
        if (MsCliGetInstanceType() != 0) {
            LogPrintA(2, "QuestLog: no abandoning outside an outpost");
            return;
        }
        const QuestKey key = Selection();
        if (key.kind != kQuestKeyQuest) return;
        // The box has a fixed child id, so an earlier one is removed before the new one takes its
        // place.
        if (const u32 old = Child(kQuestLogAbandonBox)) FrameDestroy(old);
        const u32 box = FrameCreate(frameId, 0x22400, kQuestLogAbandonBox, QuestAbandonBoxProc, uintptr_t(TextGet(1118)), nullptr);
        if (!box) return;
        FramePushHandler(box, UiCtlDlgProc, 0);
        DlgMsgSetButton5Text(box, TextChars(TextGet(23)));
        DlgMsgSetButton2Text(box, TextChars(TextGet(24)));
        // The box gets its own key, so the answer applies to the quest it was opened for even if
        // the selection moves on meanwhile.
        FrameSendMessage(box, QUEST_ABANDON_MSG_SET, uintptr_t(&key), 0);
    }

    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (!n) return;
        switch (n->childId) {
            case kQuestLogList:
                if (n->code == QUEST_LIST_NOTIFY_DESELECTED) {
                    Show(kQuestNoKey, false);
                } else if (n->code == QUEST_LIST_NOTIFY_SELECTED && n->wparam) {
                    // The key is copied out of the notification before Show replaces the pane and
                    // the client is called.
                    const QuestKey key = *reinterpret_cast<const QuestKey*>(n->wparam);
                    Show(key, false);
                    u32 active = 0;
                    if (key.kind == kQuestKeyQuest) {
                        // The client is asked to select the quest just when it is not the active
                        // one already, so a selection that follows an activation is not sent back.
                        if (!Active(&active, nullptr) || active != key.id) ChCliQuestSelect(key.id);
                    } else if (key.kind == kQuestKeyMission) {
                        ChCliQuestClearActive();
                    }
                }
                return;
            case kQuestLogAbandon:
                if (n->code == CTL_BTN_NOTIFY_ACTIVATED) OpenAbandonBox();
                return;
            case kQuestLogAbandonBox:
                if (n->code == DLG_MSG_NOTIFY_BUTTON5) {
                    QuestKey key = kQuestNoKey;
                    // The key is read from the box, not from the list. The quest may have gone
                    // while the box was open, hence the check that it still exists.
                    FrameSendMessage(n->frameId, QUEST_ABANDON_MSG_GET, 0, uintptr_t(&key));
                    if (key.kind == kQuestKeyQuest && ChCliQuestExists(key.id)) ChCliQuestLogSend(key.id);
                }
                return;
            default: return;
        }
    }
    // Lays out from the top down, with y growing upwards: header, list, a row shared by caption
    // and button, and the detail pane in what remains. Each placed child takes its part out of r,
    // so the order of the calls is the order on screen.
    void OnSize(uintptr_t w) override {
        const auto* s = reinterpret_cast<const FrSizeMsg*>(w);
        if (!s) return;
        FrRectF r{0, 0, s->clientWidth, s->clientHeight};
        if (const u32 header = Child(kQuestLogHeader)) MarginsGetContentRect(header, 0x130, &r, nullptr);
        MarginsInsetRect(MARGINS_TOP, &r, kGap);
        const FrRectF copy = r;
        MarginsInsetRect(MARGINS_LEFT | MARGINS_RIGHT, &r, kListInset);
        // The list takes 40 percent of the height but at least 80: with 500 left it gets 200, with
        // 150 left the share would be 60 and it gets 80.
        r.y0 = r.y1 - (r.y1 - r.y0) * kListShare;
        if (const u32 list = Child(kQuestLogList)) {
            MarginsSpec spec{MARGINS_HEIGHT, 0, std::max(kListLeast, r.y1 - r.y0), 0, 0, 0, 0};
            MarginsGetContentRect(list, 0x130, &r, &spec);
        }
        // The saved copy brings back the full width that the list's side inset took away. The max
        // keeps the height from going negative when the list has used up the space.
        r = {copy.x0, copy.y0, copy.x1, std::max(copy.y0, r.y1)};
        MarginsInsetRect(MARGINS_TOP, &r, kGap);
        // Button and caption are cut from a copy, so they stand side by side while r keeps its
        // full width. Afterwards r loses the taller of the two plus the gap: heights of 24 and 18
        // take off 24 + 5 = 29.
        FrRectF row = r;
        float rowHeight = 0;
        const u32 button = Child(kQuestLogAbandon);
        if (button && FrameIsVisible(button)) {
            MarginsSpec spec{MARGINS_WIDTH_MAX, kButtonLeast, 0, 0, 0, 0, 0};
            MarginsGetContentRect(button, 0x98, &row, &spec);
            rowHeight = std::max(0.0f, spec.outHeight);
        }
        if (const u32 caption = Child(kQuestLogCaption)) {
            MarginsSpec spec{};
            MarginsGetContentRect(caption, 0x94, &row, &spec);
            rowHeight = std::max(rowHeight, spec.outHeight);
        }
        MarginsInsetRect(MARGINS_TOP, &r, rowHeight + kRowGap);
        if (const u32 detail = Child(kQuestLogDetail)) MarginsGetContentRect(detail, 0x60, &r, nullptr);
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        const auto* quest = reinterpret_cast<const u32*>(w);
        switch (info->code) {
            case UI_MSG_QUEST_SET:
                if (!quest || !ChCliQuestExists(*quest)) return 0;
                Add({kQuestKeyQuest, *quest});
                Show({kQuestKeyQuest, *quest}, true);
                // Needed although Show refreshes too: if the quest was on display already, Show
                // returns before that, yet its flags may be new.
                RefreshAbandon();
                return 0;
            case UI_MSG_QUEST_REMOVED: {
                if (!quest) return 0;
                const QuestKey key{kQuestKeyQuest, *quest};
                FrameSendMessage(Child(kQuestLogList), QUEST_LIST_MSG_REMOVE, uintptr_t(&key), 0);
                // A box open for the removed quest is closed with it; one that asks about another
                // quest stays.
                if (const u32 box = Child(kQuestLogAbandonBox)) {
                    QuestKey stored = kQuestNoKey;
                    FrameSendMessage(box, QUEST_ABANDON_MSG_GET, 0, uintptr_t(&stored));
                    if (stored == key) FrameDestroy(box);
                }
                RefreshAbandon();
                return 0;
            }
            case UI_MSG_QUEST_ACTIVATED:
                if (quest && ChCliQuestExists(*quest)) Show({kQuestKeyQuest, *quest}, true);
                return 0;
            case UI_MSG_LOG_ENTRY_ADDED: {
                const auto* n = reinterpret_cast<const ChCliLogEntryNotice*>(w);
                ChCliQuestEntry e{};
                if (!n || !ChCliGetQuestEntry(n->entry, &e)) return 0;
                Add(kQuestMissionKey);
                // New objectives take the selection just when nothing is selected, so they don't
                // pull the player away from a quest being read.
                if (Selection().kind == kQuestKeyNone) Show(kQuestMissionKey, true);
                return 0;
            }
            // A map load can change the instance type and which quests belong to the current map,
            // and the button depends on both.
            case UI_MSG_MAP_LOAD: RefreshAbandon(); return 0;
            default: return FrameDefProc(info, w, l);
        }
    }
};

// The confirmation box: a message box that also carries the key of the quest in question. The
// window writes the key after creation and reads it back when the box is answered or a quest is
// removed.
class CAbandonBox : public UiCtlInstance {
public:
    static void OnClassQuery(FrClassQuery* q) { FrameAnswerBase(uintptr_t(q), UiCtlMsgBoxProc); }
    QuestKey key = kQuestNoKey;
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case QUEST_ABANDON_MSG_GET:
                if (l) *reinterpret_cast<QuestKey*>(l) = key;
                return 0;
            case QUEST_ABANDON_MSG_SET:
                if (w) key = *reinterpret_cast<const QuestKey*>(w);
                return 0;
            default: return FrameDefProc(info, w, l);
        }
    }
};

}  // namespace IQuestLog

// The first matching rule wins. A quest flagged kQuestFlagNoAbandon gives {1, 0, 73947} in any
// instance type; without that flag, instance type 1 gives {1, 0, 1119} and type 0 gives {1, 1, 0}.
// With no quest selected, an unknown one, or one flagged kQuestFlagCurrentMap, the button is
// hidden.
QuestAbandonState QuestLogAbandonState(const QuestKey& selection, u32 instanceType) {
    ChCliQuestInfo info{};
    if (selection.kind != kQuestKeyQuest || !ChCliGetQuestInfo(selection.id, &info)) return {0, 0, 0};
    if (info.flags & kQuestFlagCurrentMap) return {0, 0, 0};
    if (info.flags & kQuestFlagNoAbandon) return {1, 0, 73947};
    if (instanceType != 0) return {1, 0, 1119};
    return {1, 1, 0};
}

u32 QuestWindowProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<IQuestLog::CQuestLog>::Proc(info, w, l);
}

u32 QuestAbandonBoxProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<IQuestLog::CAbandonBox>::Proc(info, w, l);
}
