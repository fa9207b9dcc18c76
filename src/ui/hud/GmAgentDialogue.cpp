/*
 * Runs one speech bubble that waits in its parent's queue until its turn. Attaching copies the
 * line's record into members, creates the text children and leaves the frame at alpha 0. Showing
 * needs both a word from the queue and a nonzero `seconds`; whichever arrives last, the queue's
 * message or the decoded text, calls Show. Show fades the bubble in, arms the single timer and
 * writes to the chat, and Dismiss fades it out again. `seconds` links these steps, since 0 means
 * that the length is not known yet.
 */
#include "ui/hud/GmAgentDialogue.h"

#include <string>

#include "avatars/AvApi.h"
#include "avatars/AvChar.h"
#include "base/rtl/Array.h"
#include "base/rtl/Handle.h"
#include "base/rtl/Log.h"
#include "base/rtl/Time.h"
#include "client/CharMsg.h"
#include "client/ChCliApi.h"
#include "client/CliUiMsg.h"
#include "engine/controls/CtlTextMl.h"
#include "frames/FrApi.h"
#include "frames/FrContent.h"
#include "frames/FrMargins.h"
#include "frames/FrMouse.h"
#include "frames/FrMsg.h"
#include "frames/FrText.h"
#include "frames/FrTimer.h"
#include "platform/storage/File.h"
#include "text/TextApi.h"
#include "text/TextEncode.h"
#include "ui/UiApi.h"
#include "ui/UiCtlInstance.h"
#include "ui/UiFrameQueue.h"
#include "ui/controls/UiCtlBorder.h"
#include "ui/controls/UiCtlTip.h"
#include "ui/game/controls/GmDoll.h"
#include "ui/world/GmApi.h"

namespace IGmAgentDialogue {

constexpr u32 kTimer = 0;
constexpr u32 kNameFont = 8, kLineFont = 7;
constexpr u32 kChatKind = 11;
// All in seconds: the fade either way, the shortened stay once another line waits, and the extra
// time added to a full stay.
constexpr float kFade = 1.0f, kHurry = 4.0f, kAfter = 1.0f;
constexpr float kFigure = 70, kFigureGap = 4, kTaller = 10000;

class CGmAgentDialogue final : public UiCtlInstance {
public:
    static void OnClassQuery(FrClassQuery* q) { FrameAnswerBase(uintptr_t(q), UiCtlTipProc, 1); }
    void OnAttach(uintptr_t w) override {
        // The parameter arrives as the address of a pointer to the record, hence the double
        // indirection; both a null address and a null record end in the check below.
        const auto* r = w ? *reinterpret_cast<const CharMsgNamedText* const*>(w) : nullptr;
        const u32 f = frameId;
        if (!r) {
            LogPrintA(2, "GmAgentDialogue: a bubble without its line");
            FrameSetAlpha(f, 0);
            return;
        }
        agent = r->value;
        // Milliseconds to seconds: 2500 gives 2.5, and 0 leaves the time to be worked out from the
        // text.
        seconds = float(r->zero) * 0.001f;
        name = r->name ? r->name : u"";
        // The name is coded; one that breaks the grammar shows as a literal.
        Text(kGmAgentDialogueName, kNameFont,
             TextIsCodedString(name.c_str()) ? reinterpret_cast<const u16*>(name.c_str())
                                             : TextFormat(8, {TextStr(7, name.c_str())}));
        // A coded line is timed once its text arrives; a plain one at once.
        const bool coded = r->text && TextIsCodedString(r->text);
        if (r->text) {
            const u16* c = coded ? reinterpret_cast<const u16*>(r->text) : TextFormat(8, {TextStr(7, r->text)});
            // The line is kept as a member because Show sends it to the chat long after this
            // record was handed over.
            line.assign(c, TextEnd(c) - 1);
            if (!coded && seconds == 0) seconds = GmApiReadingTime(r->text);
        } else if (seconds == 0) {
            // No text will come to time it.
            seconds = GmApiReadingTime(u"");
        }
        Text(kGmAgentDialogueLine, kLineFont, line.empty() ? nullptr : line.c_str());
        // This comes before Figure, which copies the frame's alpha to the doll; otherwise the
        // figure could start out visible.
        FrameSetAlpha(f, 0);
        Figure();
    }

    // Passes the bubble's alpha on to the figure so that it fades along with the texts. Ticks are
    // registered in Figure only once there is a doll.
    void OnTick(uintptr_t) override {
        if (const u32 doll = FrameGetChild(frameId, kGmAgentDialogueFigure)) {
            const float alpha = FrameGetAlpha(frameId);
            FrameSendMessage(doll, GmDollSetOpacity, uintptr_t(&alpha), 0);
        }
    }

    // A double click with button 0 destroys the bubble at once, with no fade.
    void OnMouseDown(uintptr_t w) override {
        const auto* m = reinterpret_cast<const FrMouseMsg*>(w);
        if (m && m->over && m->button == 0 && (m->doubleClick & 1)) FrameDestroy(frameId);
    }

    // Times a coded line when its text has been decoded. A line whose time is already known is
    // left alone, so a display time given in the record wins.
    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (!n || n->childId != kGmAgentDialogueLine || n->code != CTL_TEXT_ML_NOTIFY_DECODED || seconds != 0) return;
        TArray<char16_t> text;
        CtlTextMlGetText(FrameGetChild(frameId, kGmAgentDialogueLine), &text);
        // The count may include a terminator: "Hi" stored as three units becomes a string of two.
        const std::u16string plain(text.Ptr(), text.Count() && text[text.Count() - 1] == 0 ? text.Count() - 1 : text.Count());
        seconds = GmApiReadingTime(plain.c_str());
        // If the queue has already shown this bubble, its message came while `seconds` was 0 and
        // had no effect, so the showing starts here.
        if (Ask(UI_QUEUE_IS_SHOWN)) Show();
    }

    void OnTimer(uintptr_t w) override {
        const auto* t = reinterpret_cast<const FrTimerMsg*>(w);
        if (t && t->id == kTimer) Dismiss(true);
    }

    // Places the figure on one side and the texts beside it. With a client width of 300 and a
    // figure, the texts get 300 - 74 = 226. One text height stays free between name and line;
    // OnMeasure has to add up the same parts.
    void OnSize(uintptr_t w) override {
        const auto* s = reinterpret_cast<const FrSizeMsg*>(w);
        if (!s) return;
        const bool right = FrameTestStyle(frameId, kGmAgentDialogueFigureRight);
        FrRectF r{0, 0, s->clientWidth, s->clientHeight};
        if (const u32 doll = FrameGetChild(frameId, kGmAgentDialogueFigure)) {
            MarginsSpec spec{MARGINS_WIDTH | MARGINS_HEIGHT, kFigure, kFigure, 0, 0, 0, 0};
            FrRectF box = r;
            MarginsGetContentRect(doll, (right ? MARGINS_RIGHT : MARGINS_LEFT) | MARGINS_TOP | MARGINS_TAKE_WIDTH, &box,
                                  &spec);
            MarginsInsetRect(right ? MARGINS_RIGHT : MARGINS_LEFT, &r, kFigure + kFigureGap);
        }
        if (const u32 n = FrameGetChild(frameId, kGmAgentDialogueName))
            MarginsGetContentRect(n, MARGINS_TOP | MARGINS_FILL_WIDTH | MARGINS_TAKE_HEIGHT, &r, nullptr);
        MarginsInsetRect(MARGINS_TOP, &r, FrameGetTextHeight(frameId));
        if (const u32 l = FrameGetChild(frameId, kGmAgentDialogueLine))
            MarginsGetContentRect(l, MARGINS_TOP | MARGINS_FILL_WIDTH, &r, nullptr);
    }

    void OnMeasure(uintptr_t w) override {
        const auto* m = reinterpret_cast<const FrMeasureMsg*>(w);
        if (!m || !m->out) return;
        const bool figure = FrameGetChild(frameId, kGmAgentDialogueFigure) != 0;
        const float side = figure ? kFigure + kFigureGap : 0;
        const float width = m->availableWidth > side ? m->availableWidth - side : 0;
        const FrSizeF name = Measure(kGmAgentDialogueName, width);
        const FrSizeF line = Measure(kGmAgentDialogueLine, width);
        const float textWidth = name.w > line.w ? name.w : line.w;
        const float textHeight = name.h + FrameGetTextHeight(frameId) + line.h;
        *m->out = {side + textWidth, figure && kFigure > textHeight ? kFigure : textHeight};
    }

    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case UI_QUEUE_CHILD_SHOWN:
                // With the time still unknown nothing happens here; OnChildNotify shows the bubble
                // later.
                if (seconds != 0) Show();
                return 0;
            case UI_QUEUE_CHILD_MAY_HIDE:
                // Answers no, so that the bubble can fade out first. The queue itself asked, so
                // Dismiss sends it no leave message.
                if (w) *reinterpret_cast<u32*>(w) = 0;
                Dismiss(false);
                return 0;
            case UI_QUEUE_CHILD_BEHIND: Hurry(); return 0;
            case kSecondsQuery:
                if (w) *reinterpret_cast<float*>(w) = seconds;
                return 0;
            default: return FrameDefProc(info, w, l);
        }
    }

    static constexpr u32 kSecondsQuery = 90;

private:
    void Text(u32 id, u32 font, const u16* coded) {
        const u32 t = FrameCreate(frameId, 0x300, id, CtlTextMlProc, 0, nullptr);
        if (!t) return;
        FrameSetFont(t, font);
        // Clears all mouse flags of the text, leaving clicks to the bubble's own handler.
        FrameSetMouseFlags(t, 0, ~0u);
        if (coded) CtlTextMlSetText(t, TextChars(coded));
    }
    FrSizeF Measure(u32 id, float width) {
        const u32 c = FrameGetChild(frameId, id);
        return c ? FrameMeasure(c, {width, kTaller}) : FrSizeF{0, 0};
    }

    // The queue's answer; one that does not answer says yes.
    bool Ask(u32 code) {
        u32 out = 1;
        FrameNotifyParent(frameId, code, 0, uintptr_t(&out));
        return out != 0;
    }

    // Called on attach and again from Show, so an agent without a model at first gets a second
    // chance; an existing doll is kept. Both handles from AvGetCharModels are freed here on every
    // path.
    void Figure() {
        const u32 f = frameId;
        if (FrameGetChild(f, kGmAgentDialogueFigure)) return;
        HModel model = nullptr;
        HHandle composite = nullptr;
        AvGetCharModels(agent, &model, &composite);
        if (!composite) {
            if (model) HandleFree(model);
            FrameUnregisterNotify(f, FrMsgTick);
            return;
        }
        if (model) HandleFree(model);
        const u32 style = GmApiAgentOwner(agent) ? 0xA000 : 0x2000;
        const u32 doll = FrameCreate(f, style, kGmAgentDialogueFigure, GmDollProc, 0, nullptr);
        if (!doll) {
            HandleFree(composite);
            return;
        }
        FramePushHandler(doll, UiCtlBorderProc, 1);
        const GmDollMouseModeMsg mode{0, 0, 14};
        FrameSendMessage(doll, GmDollSetMouseMode, uintptr_t(&mode), 0);
        // An agent with an appearance is dressed piece by piece: the composite is cleared, then
        // the appearance set, then up to five item models added. Each slot value packs two halves,
        // so 0x00030012 gives 0x12 and 3; a low half of 0 is an empty slot.
        if (const u32 appearance = ChCliGetAgentAppearance(agent)) {
            FrameSendMessage(doll, GmDollAttachComposite, 0, 0);
            FrameSendMessage(doll, GmDollSetAppearance, appearance, 0);
            for (u32 i = 0; i < 5; ++i) {
                const u32 slot = ChCliGetAgentEquipSlot(agent, i);
                if (!(slot & 0xFFFF)) continue;
                const u32 data = ChCliGetAgentEquipSlotData(agent, i);
                const GmDollItemModelMsg item{slot & 0xFFFF, slot >> 16, &data};
                FrameSendMessage(doll, GmDollPutItemModel, uintptr_t(&item), 0);
            }
        } else {
            FrameSendMessage(doll, GmDollAttachComposite, uintptr_t(&composite), 0);
        }
        HandleFree(composite);
        const GmDollFrameMsg framing{3, 1};
        FrameSendMessage(doll, GmDollFrame, uintptr_t(&framing), 0);
        const float alpha = FrameGetAlpha(f);
        FrameSendMessage(doll, GmDollSetOpacity, uintptr_t(&alpha), 0);
        FrameRegisterNotify(f, FrMsgTick);
    }

    // Replaces the running timer and stores its length in `seconds`, which Hurry and the seconds
    // query then read.
    void SetTimer(float t) {
        seconds = t;
        FrameKillTimer(frameId, kTimer);
        FrameSetTimer(frameId, kTimer, t);
    }

    void Show() {
        Figure();
        FrameFade(frameId, 0, 1.0f, kFade, 0);
        const bool waiting = Ask(UI_QUEUE_LATER_WAITING);
        // A 6 s line stays 4 s if another waits and 7 s if not; a 3 s line stays 4 s in both
        // cases.
        SetTimer(waiting && seconds > kHurry ? kHurry : seconds + kAfter);
        char16_t sound[8] = {};
        FileIdToName(kGmAgentDialogueSound, sound);
        UiSoundPlay(sound, 0);
        const CharMsgChatAgent chat{kChatKind, line.empty() ? TextGet(100267) : line.c_str(), name.c_str(), agent, 1};
        FrameBroadcast(UI_MSG_CHAT_AGENT, uintptr_t(&chat), 0);
        shownAt = TimeGetMs();
    }

    // Shortens a stay already under way when another line queues up. With an 11 s timer and 1.5 s
    // elapsed, 2.5 s remain; `seconds` is then 2.5, so a repeated call does not restart the timer.
    // After 4 s the bubble leaves at once.
    void Hurry() {
        if (!Ask(UI_QUEUE_IS_SHOWN)) return;
        const float elapsed = float(TimeGetMs() - shownAt) * 0.001f;
        if (elapsed >= kHurry) Dismiss(true);
        else if (seconds > kHurry) SetTimer(kHurry - elapsed);
    }

    // Stops the timer first, so that it cannot dismiss the bubble a second time. `notify` is false
    // when the queue asked for the hiding itself.
    void Dismiss(bool notify) {
        FrameKillTimer(frameId, kTimer);
        FrameFade(frameId, 1.0f, 0, kFade, 1);
        if (notify) FrameNotifyParent(frameId, UI_QUEUE_LEAVE_VISIBLE, 0, 0);
    }

    u32 shownAt = 0;
    u32 agent = 0;
    // 0 until the length is known, then the reading or given time, and from Show on the length of
    // the last timer set.
    float seconds = 0;
    std::u16string name;
    std::basic_string<u16> line;  // coded
};

}  // namespace IGmAgentDialogue

using namespace IGmAgentDialogue;

u32 GmAgentDialogueProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CGmAgentDialogue>::Proc(info, w, l);
}

// Returns 0 for an invalid frame too. After Show the result includes the extra second: 3 s of
// reading time reads as 4.
float GmAgentDialogueSeconds(u32 bubble) {
    float s = 0;
    if (FrameIsValid(bubble)) FrameSendMessage(bubble, CGmAgentDialogue::kSecondsQuery, uintptr_t(&s), 0);
    return s;
}
