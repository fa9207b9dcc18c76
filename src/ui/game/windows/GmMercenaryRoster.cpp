/*
 * Runs two frames: a roster that browses slots and fills or frees them, and the prompt it opens to
 * confirm a release by name. Picker picks, spinner steps and clicks arrive as child notifications.
 * Select decides from the slot's record which controls are live, and Create and Dismiss look at
 * the record again before they act. Filling or freeing a slot ends in Refresh, which redresses
 * both previews and selects the same slot again. Selecting a slot also restarts a one-second turn
 * that the timer feeds to the preview and the picker.
 */
#include "ui/game/windows/GmMercenaryRoster.h"

#include <string>

#include "base/rtl/EdAssert.h"
#include "base/rtl/Str.h"
#include "client/ChCliApi.h"
#include "client/ChCliHero.h"
#include "client/MsCliApi.h"
#include "const/ConstChar.h"
#include "engine/controls/CtlBtn.h"
#include "engine/controls/CtlEdit.h"
#include "engine/controls/CtlScroll.h"
#include "engine/controls/CtlTextMl.h"
#include "frames/FrApi.h"
#include "frames/FrForm.h"
#include "frames/FrKey.h"
#include "frames/FrMsg.h"
#include "frames/FrTimer.h"
#include "net/gc/GmName.h"
#include "text/TextApi.h"
#include "text/TextEncode.h"
#include "ui/UiCtlInstance.h"
#include "ui/controls/UiCtlBtn.h"
#include "ui/controls/UiCtlDlg.h"
#include "ui/controls/UiCtlSmall.h"
#include "ui/game/windows/GmAppearancePicker.h"
#include "ui/game/controls/GmDoll.h"

namespace IGmMercenary {

constexpr u32 kApplyText = 93651, kCancelText = 24, kRandomText = 93650;
constexpr u32 kMercenaryText = 8, kDuplicateText = 93733, kEmptyText = 93734;
constexpr u32 kPromptText = 93646, kOkText = 448;
// Buffer size with the terminator, so a typed name counts for at most 63 units.
constexpr u32 kNameUnits = 64;
constexpr u32 kTurnTimer = 1;
// About a sixtieth of a second per step, so a full turn takes some sixty timer messages.
constexpr float kTurnStep = 0.01666f, kTurnSeconds = 1.0f;

// Folds the letters A to Z only; other letters must match exactly. Null gives an empty string.
std::u16string Lower(const char16_t* s) {
    std::u16string out(s ? s : u"");
    for (char16_t& c : out)
        if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
    return out;
}

// slot is either ~0u (nothing selectable) or below slots, and voice stays below kGmMercVoices; the
// code that indexes by them relies on both.
class CGmMercenaryRoster final : public UiCtlInstance {
public:
    void OnAttach(uintptr_t) override {
        const u32 f = frameId;
        Button(kGmMercApply, u"Apply", kApplyText);
        Button(kGmMercCancel, u"Cancel", kCancelText);
        Button(kGmMercRandom, u"Random", kRandomText);
        const uintptr_t roster = kGmPreviewRoster;
        FrameCreate(f, GM_DOLL_STYLE_FLOOR, kGmMercPreview, GmPreviewDollProc, roster, u"Preview");
        if (const u32 spin = FrameCreate(f, CTL_SCROLL_HORZ | CTL_SCROLL_BUTTONS_ONLY, kGmMercSpinner, UiCtlScrollProc,
                                         0, u"SpinnerChatter")) {
            // The range has nothing to do with the number of voices: only the step notifications
            // are used, and voice does its own wrapping.
            const CtlScrollRange range{0, 10};
            FrameSendMessage(spin, CTL_SCROLL_MSG_SET_RANGE, uintptr_t(&range), 0);
        }
        FrameCreate(f, 0, kGmMercCost, CtlTextMlProc, 0, u"CostText");
        FrameCreate(f, 0, kGmMercInfo, CtlTextMlProc, 0, u"InfoText");
        FrameCreate(f, 0, kGmMercPicker, GmAppearancePickerProc, kGmPickerRoster, u"RosterPicker");
        FrameApplyLayout(f, u"GmView-MercenaryRoster");
        // Read once, so a slot count that changes later is not picked up while the window is open.
        // The picker gets the count before Select sends it an index.
        slots = GmMercenarySlotCount();
        Send(kGmMercPicker, GM_PICKER_MSG_COUNT, slots);
        Select(0);
        Voice();
        Send(kGmMercPicker, GM_PICKER_MSG_FIELD, 0);
    }

    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (!n) return;
        switch (n->childId) {
            // The child names do not tell what the buttons do: Apply starts the dismissal of the
            // slot's hero, and Random creates one in a free slot.
            case kGmMercApply:
                if (n->code == CTL_BTN_NOTIFY_ACTIVATED) Dismiss();
                break;
            case kGmMercCancel:
                if (n->code == CTL_BTN_NOTIFY_ACTIVATED) FrameDestroy(frameId);
                break;
            case kGmMercRandom:
                if (n->code == CTL_BTN_NOTIFY_ACTIVATED) Create();
                break;
            case kGmMercSpinner:
                // Adding kGmMercVoices - 1 steps down without going below zero in unsigned
                // arithmetic: from voice 0 it gives 13 % 14 = 13. The other direction takes 13
                // back to 0.
                if (n->code == CTL_SCROLL_NOTIFY_STEP_FWD) voice = (voice + kGmMercVoices - 1) % kGmMercVoices;
                else if (n->code == CTL_SCROLL_NOTIFY_STEP_BACK) voice = (voice + 1) % kGmMercVoices;
                else break;
                Voice();
                break;
            case kGmMercPicker:
                if (n->code == GM_PICKER_NOTIFY_PICKED) Select(u32(n->wparam));
                break;
            case kGmMercPrompt:
                if (n->code == GM_MERC_PROMPT_NOTIFY_OK && slot < slots) {
                    HeroRelease(ConstCharMercenaryHero(slot));
                    Refresh();
                }
                break;
            default: break;
        }
    }

    void OnTimer(uintptr_t w) override {
        const auto* t = reinterpret_cast<const FrTimerMsg*>(w);
        if (!t || t->id != kTurnTimer) return;
        turnElapsed += t->elapsed;
        // Progress runs from 0 to 1: after 0.25 s it is 0.25. A late message that overshoots the
        // second is held at exactly 1, so both views end in the same final pose, and no further
        // step is armed after it.
        const float v = turnElapsed >= kTurnSeconds ? 1.0f : turnElapsed / kTurnSeconds;
        GmAppearanceTurn(Child(kGmMercPreview), v);
        GmAppearanceTurn(Child(kGmMercPicker), v);
        if (turnElapsed < kTurnSeconds) FrameSetTimer(frameId, kTurnTimer, kTurnStep);
    }

    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        if (info->code == GM_MERC_MSG_GET_STATE) {
            if (auto* s = reinterpret_cast<GmMercenaryState*>(w)) *s = {slot, voice, slots};
            return 0;
        }
        return FrameDefProc(info, w, l);
    }

private:
    u32 Child(u32 id) const { return FrameGetChild(frameId, id); }
    void Send(u32 child, u32 code, u32 value) {
        if (const u32 c = Child(child)) FrameSendMessage(c, code, value, 0);
    }
    void Button(u32 id, const char16_t* name, u32 text) {
        if (const u32 b = FrameCreate(frameId, 0x8000, id, UiCtlBtnProc, 0, name)) CtlBtnSetText(b, TextChars(TextGet(text)));
    }
    void Show(u32 id, bool shown, bool enabled) {
        if (const u32 c = Child(id)) {
            FrameShow(c, shown ? 1 : 0);
            FrameEnable(c, enabled ? 1 : 0);
        }
    }

    // Whether some slot already holds a mercenary named like the character.
    bool Duplicate() const {
        // A player without a name counts as no duplicate. Free slots have no record and are passed
        // over in the loop.
        const char16_t* own = ChCliGetPlayerPlainName(MsCliGetPlayerId());
        if (!own || !*own) return false;
        for (u32 i = 0; i < slots; ++i)
            if (const ChCliHeroRecord* hero = GmMercenaryOfSlot(i); hero && StrCmpIW(hero->name, own) == 0) return true;
        return false;
    }

    // Makes slot n current and sets every control to match it. With 8 slots, 8 becomes 0 and 9
    // becomes 7. With none, slot is set to ~0u, which fails the bounds checks in Create, Dismiss
    // and the prompt's answer.
    void Select(u32 n) {
        if (!slots) {
            // Without a usable slot there is nothing to choose.
            slot = ~0u;
            Show(kGmMercApply, true, false);
            Show(kGmMercRandom, true, false);
            Show(kGmMercSpinner, false, false);
            Show(kGmMercCost, false, false);
            if (const u32 t = Child(kGmMercInfo)) CtlTextMlSetText(t, TextChars(TextGet(kEmptyText)));
            return;
        }
        // One past the last wraps; further ones stop at the last slot.
        slot = n == slots ? 0 : n > slots ? slots - 1 : n;
        Send(kGmMercPreview, GM_PREVIEW_MSG_FIELD0, slot);
        Send(kGmMercPicker, GM_PICKER_MSG_SELECT, slot);
        const u32 info = Child(kGmMercInfo);
        // An occupied slot can only be dismissed, so the voice controls are hidden and creation is
        // disabled.
        if (const ChCliHeroRecord* hero = GmMercenaryOfSlot(slot)) {
            if (info) CtlTextMlSetText(info, TextChars(TextFormat(kMercenaryText, {TextStr(7, hero->name)})));
            Show(kGmMercApply, true, true);
            Show(kGmMercRandom, true, false);
            Show(kGmMercSpinner, false, false);
            Show(kGmMercCost, false, false);
        } else {
            // A free slot can be filled only if no other slot holds this character's name;
            // otherwise the voice controls stay visible but disabled and the info text gives the
            // reason.
            const bool duplicate = Duplicate();
            if (info) CtlTextMlSetText(info, TextChars(TextGet(duplicate ? kDuplicateText : kEmptyText)));
            Show(kGmMercApply, true, false);
            Show(kGmMercRandom, true, !duplicate);
            Show(kGmMercSpinner, true, !duplicate);
            Show(kGmMercCost, true, !duplicate);
        }
        Turn();
    }

    void Voice() {
        // The child named for a cost shows the name of the chosen voice.
        if (const u32 t = Child(kGmMercCost)) CtlTextMlSetText(t, TextChars(TextGet(GmMercenaryVoiceText(voice))));
    }

    // Select comes last because it reads the slot's record anew and so flips the buttons between
    // creating and dismissing.
    void Refresh() {
        Send(kGmMercPreview, GM_PREVIEW_MSG_REDRESS, 0);
        Send(kGmMercPicker, GM_PICKER_MSG_REDRESS, 0);
        Select(slot);
    }

    void Create() {
        KV_ASSERTM(voice < kGmMercVoices, "GmMercenaryRoster: voice");
        // Repeats the conditions under which Select enabled the button, as the heroes may have
        // changed since the slot was selected.
        if (slot >= slots || GmMercenaryOfSlot(slot) || Duplicate()) return;
        HeroDress(ConstCharMercenaryHero(slot), voice);
        Refresh();
    }

    void Dismiss() {
        const ChCliHeroRecord* hero = slot < slots ? GmMercenaryOfSlot(slot) : nullptr;
        if (!hero) return;
        // At most one prompt is open: an old one goes first, since the new one takes the same
        // child id.
        if (const u32 old = Child(kGmMercPrompt)) FrameDestroy(old);
        if (const u32 p = FrameCreate(frameId, 0, kGmMercPrompt, GmMercenaryPromptProc, uintptr_t(hero->name), u"Prompt"))
            FramePushHandler(p, UiCtlDlgProc, 0);
    }

    void Turn() {
        // May run while an earlier turn is still going; clearing the elapsed time makes the new
        // turn start from 0 again.
        turnElapsed = 0;
        GmAppearanceTurn(Child(kGmMercPreview), 0);
        GmAppearanceTurn(Child(kGmMercPicker), 0);
        FrameSetTimer(frameId, kTurnTimer, kTurnStep);
    }

    u32 slot = ~0u, voice = 0, slots = 0;
    float turnElapsed = 0;
};

// Knows only the name to be typed, not the slot. It reports the verdict to the roster, which does
// the release.
class CGmMercenaryPrompt final : public UiCtlInstance {
public:
    void OnAttach(uintptr_t w) override {
        // w points to the creation parameter, whose value is the name's address. A missing name
        // becomes empty, and an empty name never matches, so OK then stays disabled.
        const auto* name = w ? reinterpret_cast<const char16_t*>(*reinterpret_cast<const uintptr_t*>(w)) : nullptr;
        this->name = name ? name : u"";
        const u32 f = frameId;
        if (const u32 t = FrameCreate(f, 0, kGmMercPromptText, CtlTextMlProc, 0, u"Text"))
            CtlTextMlSetText(t, TextChars(TextFormat(kPromptText, {TextStr(7, this->name.c_str())})));
        const u32 edit = FrameCreate(f, 0, kGmMercPromptEdit, UiCtlEditProc, 0, u"EditName");
        if (const u32 b = FrameCreate(f, 0x8000, kGmMercPromptOk, UiCtlBtnProc, 0, u"OK")) {
            CtlBtnSetText(b, TextChars(TextGet(kOkText)));
            // Disabled until a change of the edit field yields a match; a further edit that breaks
            // the match disables it again.
            FrameEnable(b, 0);
        }
        if (const u32 b = FrameCreate(f, 0x8000, kGmMercPromptCancel, UiCtlBtnProc, 0, u"Cancel"))
            CtlBtnSetText(b, TextChars(TextGet(kCancelText)));
        FrameApplyLayout(f, u"GmView-MercenaryPrompt");
        if (edit) FrameSetFocus(edit);
    }

    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (!n) return;
        if (n->childId == kGmMercPromptEdit && n->code == CTL_EDIT_NOTIFY_CHANGED) {
            char16_t typed[kNameUnits] = {};
            CtlEditGetText(FrameGetChild(frameId, kGmMercPromptEdit), kNameUnits, typed);
            if (const u32 ok = FrameGetChild(frameId, kGmMercPromptOk))
                FrameEnable(ok, GmMercenaryNameMatches(typed, name.c_str()) ? 1 : 0);
        } else if (n->code == CTL_BTN_NOTIFY_ACTIVATED &&
                   (n->childId == kGmMercPromptOk || n->childId == kGmMercPromptCancel)) {
            // The id is copied and checked afterwards because the roster may destroy the prompt
            // while it handles the notification.
            const u32 f = frameId;
            FrameNotifyParent(f, n->childId == kGmMercPromptOk ? GM_MERC_PROMPT_NOTIFY_OK : GM_MERC_PROMPT_NOTIFY_CANCEL, 0, 0);
            if (FrameIsValid(f)) FrameDestroy(f);
        }
    }

private:
    std::u16string name;
};

}  // namespace IGmMercenary

using namespace IGmMercenary;

// Voices 0 to 9 lie 16 text ids apart: voice 0 is 93735 and voice 9 is 93879. The last four do not
// continue in order, so they come from the table: the formula would give 93895 for voice 10, but
// that is the name of voice 12.
u32 GmMercenaryVoiceText(u32 voice) {
    static constexpr u32 kLast[4] = {93927, 93943, 93895, 93911};
    KV_ASSERTM(voice < kGmMercVoices, "GmMercenaryRoster: voice");
    return voice < 10 ? 93735 + 16 * voice : kLast[voice - 10];
}

// Works on a copy, because normalising changes the buffer in place. A name that normalising
// refuses does not match, nor does an empty expected name. The comparison ignores the case of A to
// Z.
bool GmMercenaryNameMatches(const char16_t* typed, const char16_t* name) {
    char16_t buffer[kNameUnits] = {};
    u32 n = 0;
    // Stops one unit short of the end, so the zeroed last unit remains the terminator; a null
    // typed name leaves the buffer empty.
    for (; typed && typed[n] && n + 1 < kNameUnits; ++n) buffer[n] = typed[n];
    if (GmNameNormalize(buffer) != 0) return false;
    return !Lower(name).empty() && Lower(buffer) == Lower(name);
}

u32 GmMercenaryRosterProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CGmMercenaryRoster>::Proc(info, w, l);
}

u32 GmMercenaryPromptProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CGmMercenaryPrompt>::Proc(info, w, l);
}
