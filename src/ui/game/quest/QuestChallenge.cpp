// A quest: its entry in the quest list and its detail pane (description,
// giver line and task lines).

#include <algorithm>
#include <string_view>

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "client/ChCliQuest.h"
#include "client/CliUiMsg.h"
#include "engine/controls/CtlFrameList.h"
#include "engine/controls/CtlText.h"
#include "engine/controls/CtlTextMl.h"
#include "frames/FrApi.h"
#include "frames/FrFrame.h"
#include "frames/FrMsg.h"
#include "frames/FrRect.h"
#include "frames/FrText.h"
#include "text/TextApi.h"
#include "ui/UiCtlInstance.h"
#include "ui/game/quest/QuestList.h"
#include "ui/game/quest/QuestLog.h"

namespace IQuestChallenge {

constexpr u32 kGiverColour = 0xFFFFEAB8;
// Null and empty texts count alike as absent. Callers test this before casting a client text to a
// coded string.
bool Filled(const char16_t* text) {
    return text && *text;
}

// The quest half of a list entry. The base entry owns the look and the text child and asks for the
// name and the sort flag by message; this class answers both from the client's quest record at the
// moment of asking. It stores nothing but its key, so a changed record shows after the next
// refresh.
class CChallengeEntry : public QuestEntryInstance {
public:
    QuestKey key{kQuestKeyQuest, 0};

    void OnAttach(uintptr_t w) override {
        // w is the address of the creation parameter, and that parameter is itself a const
        // QuestKey*, hence the two dereferences.
        const auto* k = w ? *reinterpret_cast<const QuestKey* const*>(w) : nullptr;
        KV_ASSERTM(k && k->kind == kQuestKeyQuest, "QuestChallengeEntry: not a quest's key");
        // Copied, because the pointer belongs to whoever sent the add request and may point at a
        // local of theirs.
        key = *k;
        FrameRegisterNotify(frameId, UI_MSG_QUEST_MARKER);
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case QUEST_ENTRY_MSG_KEY:
                if (l) *reinterpret_cast<QuestKey*>(l) = key;
                return 0;
            case QUEST_ENTRY_MSG_SUB_NAME:
                if (l) {
                    ChCliQuestInfo q{};
                    // The empty text: an empty string is no coded text.
                    const u16* name = TextGet(1);
                    // The name starts as the empty text, so a quest the client does not know still
                    // gets a non-null answer, which the base entry asserts. With
                    // kQuestFlagNameFormat (0x02) set, text2 becomes parameter 1 of text 1121,
                    // even when it is empty; without the flag, a filled text2 is the name as it
                    // stands.
                    if (ChCliGetQuestInfo(key.id, &q)) {
                        if (q.flags & kQuestFlagNameFormat)
                            name = TextFormat(1121, {QuestTextParam(1, q.text2)});
                        else if (Filled(q.text2))
                            name = reinterpret_cast<const u16*>(q.text2);
                    }
                    *reinterpret_cast<const u16**>(l) = name;
                }
                return 0;
            case QUEST_ENTRY_MSG_SUB_FLAG:
                if (l) {
                    ChCliQuestInfo q{};
                    *reinterpret_cast<u32*>(l) = ChCliGetQuestInfo(key.id, &q) && (q.flags & kQuestFlagFirst) ? 1 : 0;
                }
                return 0;
            // The notice reaches entries of other quests too, so the id is compared first. The
            // refresh goes to this same frame: the base entry handles it and comes back with
            // QUEST_ENTRY_MSG_SUB_NAME.
            case UI_MSG_QUEST_MARKER:
                if (const auto* n = reinterpret_cast<const ChCliQuestNotice*>(w); n && n->quest == key.id)
                    FrameSendMessage(frameId, QUEST_ENTRY_MSG_REFRESH, 0, 0);
                return 0;
            default: return FrameDefProc(info, w, l);
        }
    }
};

// The detail pane of one quest. The description and the giver line are set directly on their
// controls, while the task text takes a detour: Refresh sets it as string 0 of the pane's own
// frame, and OnText later receives the ready text and splits it into list items.
class CChallengeDetail : public UiCtlInstance {
public:
    u32 quest = 0;

    u32 Child(u32 id) const { return FrameGetChild(frameId, id); }

    void OnAttach(uintptr_t w) override {
        const auto* k = w ? *reinterpret_cast<const QuestKey* const*>(w) : nullptr;
        KV_ASSERTM(k && k->kind == kQuestKeyQuest, "QuestChallengeDetail: not a quest's key");
        // The kind is asserted above to be a quest, so the id alone is kept and
        // QUEST_DETAIL_MSG_KEY rebuilds the full key from it.
        quest = k->id;
        FrameCreate(frameId, 768, kQuestDetailTasks, CtlFrameListProc, 0, nullptr);
        const u32 giver = FrameCreate(frameId, 768, kQuestDetailGiver, CtlTextProc, 0, nullptr);
        if (giver) CtlTextSetColor(giver, &kGiverColour);
        FrameCreate(frameId, 768, kQuestDetailDescription, CtlTextMlProc, 0, nullptr);
        FrameRegisterNotify(frameId, FrMsgFontsChanged);
        FrameRegisterNotify(frameId, UI_MSG_QUEST_TEXTS);
        // The children exist and the notice is registered before this point, so an answer to the
        // request finds a pane that can show it. When the details are already held, no request is
        // sent.
        if (!Refresh()) ChCliQuestChallengeSend(quest);
    }
    // 0 while the details have not arrived.
    u32 Refresh() {
        ChCliQuestDetails d{};
        if (!ChCliGetQuestDetails(quest, &d)) return 0;
        // Null covers both a quest without a map and a map for which no name is found; the giver
        // line treats them alike.
        const u16* map = d.value != kChCliNoMap ? QuestMapName(d.value) : nullptr;
        const bool hasGiver = Filled(d.text3), hasMap = map != nullptr;
        const u16* line = nullptr;
        // With both parts known, text 1127 takes the giver as 1 and the map as 2. With one of
        // them, text 1126 takes that one as its parameter 1. With neither, line stays null and the
        // control is hidden, which also makes Stack leave out its height and the gap below it.
        if (hasGiver && hasMap)
            line = TextFormat(1127, {QuestTextParam(1, d.text3), QuestTextParam(2, TextChars(map))});
        else if (hasMap)
            line = TextFormat(1126, {QuestTextParam(1, TextChars(map))});
        else if (hasGiver)
            line = TextFormat(1126, {QuestTextParam(1, d.text3)});
        if (const u32 giver = Child(kQuestDetailGiver)) {
            if (line) CtlTextSetText(giver, TextChars(line));
            FrameShow(giver, line != nullptr);
        }
        // A filled task text comes back through OnText, which clears and rebuilds the list. An
        // empty one is not set at all, so old task lines have to be cleared here.
        if (Filled(d.description2))
            FrTextSetString(FrFrameFromId(frameId), reinterpret_cast<const u16*>(d.description2), 0);
        else if (const u32 tasks = Child(kQuestDetailTasks))
            FrameSendMessage(tasks, CTL_FLIST_MSG_CLEAR, 0, 0);
        const u32 description = Child(kQuestDetailDescription);
        if (Filled(d.description1)) {
            if (description) CtlTextMlSetText(description, d.description1);
        } else {
            // Without this the description shown before would stay on screen.
            if (description) CtlTextMlSetText(description, TextChars(TextGet(1)));
            LogPrintA(2, "No description text found for challenge %u", quest);
        }
        FrameQueueLayoutOf();
        // 1 means that the details were there, even if some of their texts are empty; an empty
        // description does not lead to another request.
        return 1;
    }
    void FrameQueueLayoutOf() {
        FrameInvalidateLayout(frameId);
        FrameQueueLayout(frameId);
    }
    void OnFontsChanged(uintptr_t) override {
        ChCliQuestDetails d{};
        // Setting the same task string again makes the frame prepare it with the new fonts, and
        // OnText then rebuilds the lines.
        if (ChCliGetQuestDetails(quest, &d) && Filled(d.description2))
            FrTextSetString(FrFrameFromId(frameId), reinterpret_cast<const u16*>(d.description2), 0);
    }
    void OnText(uintptr_t w) override {
        const auto* t = reinterpret_cast<const FrTextReadyMsg*>(w);
        const u32 tasks = Child(kQuestDetailTasks);
        // String 0 is the one Refresh sets; other indices are not task text.
        if (!t || t->index != 0 || !tasks) return;
        // The item keys below start again from 0, so the previous lines must be gone before new
        // ones are added.
        FrameSendMessage(tasks, CTL_FLIST_MSG_CLEAR, 0, 0);
        u32 key = 0;
        for (const QuestTaskLine& line : QuestChallengeParseTasks(t->text ? std::u16string_view(t->text) : u"")) {
            // The record lives for one turn of the loop, so QuestTaskProc has to take what it
            // needs while the item is being created.
            const QuestTaskCreate c{QuestTaskText(line.text), line.done};
            CtlFrameListAddItem(tasks, 0, key++, QuestTaskProc, uintptr_t(&c));
        }
        FrameQueueLayoutOf();
    }
    // From the top: the task lines, an empty line, the giver line and
    // another empty line when there is one, the description.
    FrSizeF Stack(float width, float height, bool place) {
        const float line = FontGetLineHeight(0);
        const u32 tasks = Child(kQuestDetailTasks), giver = Child(kQuestDetailGiver),
                  description = Child(kQuestDetailDescription);
        const float t = tasks ? FrameMeasure(tasks, {width, 0}).h : 0;
        // y grows upwards: top is the upper edge of the space still free, and each child is placed
        // at top minus its own height. When only measuring, height is 0 and top has no effect on
        // the result.
        float top = height;
        if (place && tasks) FrameSetRect(tasks, {0, top - t}, {width, t});
        // The empty line is counted even when there are no tasks.
        top -= t + line;
        float used = t + line;
        if (giver && FrameIsVisible(giver)) {
            const float g = FrameMeasure(giver, {width, 0}).h;
            if (place) FrameSetRect(giver, {0, top - g}, {width, g});
            top -= g;
            used += g;
            // A giver line that measures to nothing brings no empty line either.
            if (g > 0) {
                top -= line;
                used += line;
            }
        }
        const float d = description ? FrameMeasure(description, {width, 0}).h : 0;
        if (place && description) FrameSetRect(description, {0, top - d}, {width, d});
        return {width, used + d};
    }
    void OnSize(uintptr_t w) override {
        if (const auto* s = reinterpret_cast<const FrSizeMsg*>(w)) Stack(s->clientWidth, s->clientHeight, true);
    }
    void OnMeasure(uintptr_t w) override {
        const auto* m = reinterpret_cast<const FrMeasureMsg*>(w);
        if (m && m->out) *m->out = Stack(m->availableWidth, 0, false);
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case QUEST_DETAIL_MSG_KEY:
                if (l) *reinterpret_cast<QuestKey*>(l) = {kQuestKeyQuest, quest};
                return 0;
            case UI_MSG_QUEST_TEXTS:
                // The result of Refresh is ignored here: a notice without details does not trigger
                // a new request, unlike the first call in OnAttach.
                if (const auto* n = reinterpret_cast<const ChCliQuestNotice*>(w); n && n->quest == quest) Refresh();
                return 0;
            default: return FrameDefProc(info, w, l);
        }
    }
};

}  // namespace IQuestChallenge

u32 QuestChallengeEntryProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<IQuestChallenge::CChallengeEntry>::Proc(info, w, l);
}

u32 QuestChallengeDetailProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<IQuestChallenge::CChallengeDetail>::Proc(info, w, l);
}
