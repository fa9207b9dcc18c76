// The mission's objectives: their entry in the quest list and their detail
// pane, one task line per objective.

#include "base/rtl/EdAssert.h"
#include "client/ChCliQuest.h"
#include "client/CliUiMsg.h"
#include "engine/controls/CtlFrameList.h"
#include "engine/controls/CtlView.h"
#include "frames/FrApi.h"
#include "frames/FrMargins.h"
#include "frames/FrMsg.h"
#include "text/TextApi.h"
#include "ui/UiCtlInstance.h"
#include "ui/controls/UiCtlDlg.h"
#include "ui/game/quest/QuestList.h"
#include "ui/game/quest/QuestLog.h"

namespace IQuestMission {

// Bits of an entry's value, tested separately: 3 is a done objective with a bullet, 2 a done one
// without.
constexpr u32 kObjectiveBullet = 0x01, kObjectiveDone = 0x02;

// The single list row that stands for all objectives. It holds no state: the list learns its key
// and texts by message, and each reply goes through the pointer in l, which may be null.
class CMissionEntry : public QuestEntryInstance {
public:
    void OnAttach(uintptr_t w) override {
        // On attach, w points to the slot that holds the creation parameter, so it takes two steps
        // to reach the key.
        const auto* k = w ? *reinterpret_cast<const QuestKey* const*>(w) : nullptr;
        KV_ASSERTM(k && k->kind == kQuestKeyMission, "QuestMissionEntry: not the objectives' key");
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case QUEST_ENTRY_MSG_KEY:
                if (l) *reinterpret_cast<QuestKey*>(l) = kQuestMissionKey;
                return 0;
            case QUEST_ENTRY_MSG_SUB_NAME:
                if (l) *reinterpret_cast<const u16**>(l) = TextGet(1122);
                return 0;
            case QUEST_ENTRY_MSG_SUB_FLAG:
                if (l) *reinterpret_cast<u32*>(l) = 0;
                return 0;
            default: return FrameDefProc(info, w, l);
        }
    }
};

// The detail pane for the objectives: a scroll view whose content is a frame list with one
// QuestTaskProc line per entry. The entry id doubles as the item id in the list, and that is how
// later notices find their line.
class CMissionDetail : public UiCtlInstance {
public:
    u32 View() const { return FrameGetChild(frameId, 0); }
    // Gives 0 when the view or its content is missing; callers take that as having no lines.
    u32 Lines() const { return View() ? CtlViewGetContent(View()) : 0; }

    // The view has to exist before the loop, because Add puts its lines into the view's content.
    // The creation parameter is ignored, as this pane shows the same key whatever it is given.
    void OnAttach(uintptr_t) override {
        const CtlViewCreate content{0, CtlFrameListProc, 0};
        FrameCreate(frameId, 768, 0, UiCtlViewProc, uintptr_t(&content), nullptr);
        u32 iterator = 0;
        for (u32 id = ChCliQuestEntryIterNext(&iterator); id != ~0u; id = ChCliQuestEntryIterNext(&iterator)) Add(id);
        for (u32 code : {UI_MSG_LOG_ENTRY_ADDED, UI_MSG_LOG_ENTRY_MARKED, UI_MSG_LOG_ENTRY_TEXT})
            FrameRegisterNotify(frameId, code);
    }
    // Does nothing if the entry is unknown or already has a line, so a repeated notice adds no
    // second one. A value of 3 makes a bulleted line that starts done; a value of 0 makes an open
    // line with kQuestTaskNoBullet. The record is a local, which suffices because the line reads
    // it while it is being created.
    void Add(u32 id) {
        ChCliQuestEntry e{};
        const u32 lines = Lines();
        if (!lines || !ChCliGetQuestEntry(id, &e) || CtlFrameListGetItem(lines, id)) return;
        const QuestTaskCreate c{reinterpret_cast<const u16*>(e.text), (e.value & kObjectiveDone) ? 1u : 0u};
        CtlFrameListAddItem(lines, (e.value & kObjectiveBullet) ? 0 : kQuestTaskNoBullet, id, QuestTaskProc, uintptr_t(&c));
    }
    void OnSize(uintptr_t w) override {
        const auto* s = reinterpret_cast<const FrSizeMsg*>(w);
        if (!s || !View()) return;
        FrRectF r{0, 0, s->clientWidth, s->clientHeight};
        MarginsGetContentRect(View(), 0x114, &r, nullptr);
    }
    // Uses the same placement flags as OnSize, so the size asked for matches the way the view is
    // then placed.
    void OnMeasure(uintptr_t w) override {
        const auto* m = reinterpret_cast<const FrMeasureMsg*>(w);
        if (!m || !m->out || !View()) return;
        FrRectF r{0, 0, m->availableWidth, m->availableHeight};
        MarginsGrowSize(View(), 0x114, &r, m->out, nullptr);
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case QUEST_DETAIL_MSG_KEY:
                // CQuestLog::Shown reads this key to tell whether the pane can stay.
                if (l) *reinterpret_cast<QuestKey*>(l) = kQuestMissionKey;
                return 0;
            case UI_MSG_LOG_ENTRY_ADDED:
                if (const auto* n = reinterpret_cast<const ChCliLogEntryNotice*>(w)) Add(n->entry);
                return 0;
            case UI_MSG_LOG_ENTRY_MARKED:
            case UI_MSG_LOG_ENTRY_TEXT: {
                const auto* id = reinterpret_cast<const u32*>(w);
                // A line other than 0 implies that id was not null, so *id may be read below.
                const u32 line = id && Lines() ? CtlFrameListGetItem(Lines(), *id) : 0;
                ChCliQuestEntry e{};
                if (!line || !ChCliGetQuestEntry(*id, &e)) return 0;
                // A mark moves a line to done and nothing here opens it again. An empty text is
                // held back, because the task line asserts that the text it receives is not empty.
                if (info->code == UI_MSG_LOG_ENTRY_MARKED)
                    FrameSendMessage(line, QUEST_TASK_MSG_DONE, 1, 0);
                else if (e.text && *e.text)
                    FrameSendMessage(line, QUEST_TASK_MSG_TEXT, uintptr_t(e.text), 0);
                return 0;
            }
            default: return FrameDefProc(info, w, l);
        }
    }
};

}  // namespace IQuestMission

u32 QuestMissionEntryProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<IQuestMission::CMissionEntry>::Proc(info, w, l);
}

u32 QuestMissionDetailProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<IQuestMission::CMissionDetail>::Proc(info, w, l);
}
