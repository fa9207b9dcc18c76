/*
 * Shows one task line, a text with an optional bullet, and splits an objectives text into such
 * lines. A line is built from a QuestTaskCreate record and later changed by messages for its done
 * state and its text; both ways go through SetDone and SetText, which skip children that don't
 * exist. QuestChallengeParseTasks yields pieces of raw text with their done state, and
 * QuestTaskText turns such a piece into a coded text of the kind a line accepts.
 */
#include <algorithm>
#include <string>

#include "base/rtl/EdAssert.h"
#include "engine/controls/CtlTextMl.h"
#include "frames/FrApi.h"
#include "frames/FrMargins.h"
#include "frames/FrMsg.h"
#include "text/TextApi.h"
#include "ui/UiCtlInstance.h"
#include "ui/controls/UiCtlMenu.h"
#include "ui/game/quest/QuestLog.h"

namespace IQuestTask {

constexpr u32 kDoneColour = 0xFFA0A0A0, kOpenColour = 0xFFF0F0F0;
constexpr u32 kDoneFlags = 128;

class CQuestTask : public UiCtlInstance {
public:
    u32 Child(u32 id) const { return FrameGetChild(frameId, id); }

    // The children are made before SetDone and SetText, which look them up by id and would change
    // nothing without them. An empty text is allowed here, unlike in QUEST_TASK_MSG_TEXT.
    void OnAttach(uintptr_t w) override {
        const auto* c = w ? *reinterpret_cast<const QuestTaskCreate* const*>(w) : nullptr;
        KV_ASSERTM(c, "QuestTask: no creation record");
        FrameCreate(frameId, 768, kQuestTaskText, CtlTextMlProc, 0, nullptr);
        if (!FrameTestStyle(frameId, kQuestTaskNoBullet)) FrameCreate(frameId, 0, kQuestTaskBullet, UiCtlBulletProc, 0, nullptr);
        SetDone(c->done);
        if (c->text && *c->text) SetText(c->text);
    }
    // Sets colour and flags in both directions, so a done line can be opened again.
    void SetDone(u32 done) {
        if (const u32 text = Child(kQuestTaskText)) {
            const u32 colour = done ? kDoneColour : kOpenColour;
            CtlTextMlSetTextColor(text, &colour);
            CtlTextMlSetFlags(text, done ? kDoneFlags : 0);
        }
        if (const u32 bullet = Child(kQuestTaskBullet)) FrameSendMessage(bullet, UI_BULLET_MSG_SET, done ? 1 : 0, 0);
    }
    void SetText(const u16* text) {
        if (const u32 t = Child(kQuestTaskText)) CtlTextMlSetText(t, TextChars(text));
    }
    // One unit above and below keeps neighbouring lines apart.
    void OnGetMargins(uintptr_t l) override {
        if (auto* m = reinterpret_cast<FrRectF*>(l)) *m = {0, 1, 0, 1};
    }
    // The bullet is placed first and takes its part of r; the text gets the rest, or the full
    // width on a line without a bullet.
    void OnSize(uintptr_t w) override {
        const auto* s = reinterpret_cast<const FrSizeMsg*>(w);
        if (!s) return;
        FrRectF r{0, 0, s->clientWidth, s->clientHeight};
        if (const u32 bullet = Child(kQuestTaskBullet)) MarginsGetContentRect(bullet, 0x94, &r, nullptr);
        if (const u32 text = Child(kQuestTaskText)) MarginsGetContentRect(text, 0x06, &r, nullptr);
    }
    void OnMeasure(uintptr_t w) override {
        const auto* m = reinterpret_cast<const FrMeasureMsg*>(w);
        if (!m || !m->out) return;
        // Widths add up and the taller child sets the height: a bullet of 12 by 12 and a text of
        // 100 by 30 give 112 by 30. A missing child counts as 0 by 0.
        FrSizeF bullet{0, 0}, text{0, 0};
        FrRectF r{0, 0, m->availableWidth, m->availableHeight};
        if (const u32 b = Child(kQuestTaskBullet)) MarginsGrowSize(b, 0x94, &r, &bullet, nullptr);
        if (const u32 t = Child(kQuestTaskText)) MarginsGrowSize(t, 0x86, &r, &text, nullptr);
        *m->out = {bullet.w + text.w, std::max(bullet.h, text.h)};
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case QUEST_TASK_MSG_DONE: SetDone(u32(w)); return 0;
            case QUEST_TASK_MSG_TEXT: {
                const auto* text = reinterpret_cast<const u16*>(w);
                KV_ASSERTM(text && *text, "QuestTask: an empty text");
                SetText(text);
                return 0;
            }
            default: return FrameDefProc(info, w, l);
        }
    }
};

}  // namespace IQuestTask

// For "{s}A{sc}B" the first keyword moves at to 3 and the line "A" ends at the brace at 4; the
// second moves it to 8 and gives "B" as done. Text without a keyword in front becomes an open
// line. The results are views into the caller's text, which must outlive them.
std::vector<QuestTaskLine> QuestChallengeParseTasks(std::u16string_view text) {
    static constexpr struct {
        std::u16string_view word;
        u32 done;
    } kKeywords[] = {{u"{s}", 0}, {u"{sc}", 1}};
    std::vector<QuestTaskLine> lines;
    size_t at = 0;
    while (at < text.size()) {
        u32 done = 0;
        for (const auto& k : kKeywords)
            if (text.substr(at, k.word.size()) == k.word) {
                at += k.word.size();
                done = k.done;
                break;
            }
        // A keyword at the very end has no text after it and adds no line.
        if (at >= text.size()) break;
        // The search starts one past the line's first character, so each turn takes at least one
        // character and the loop ends.
        const size_t next = text.find(u'{', at + 1);
        const size_t end = next == std::u16string_view::npos ? text.size() : next;
        lines.push_back({text.substr(at, end - at), done});
        at = end;
    }
    return lines;
}

const u16* QuestTaskText(std::u16string_view line) {
    // A view need not end in a zero, which c_str supplies. The copy lives until TextFormat has
    // returned.
    const std::u16string copy(line);
    return TextFormat(8, {TextStr(7, copy.c_str())});
}

u32 QuestTaskProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<IQuestTask::CQuestTask>::Proc(info, w, l);
}
