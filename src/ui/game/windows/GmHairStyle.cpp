/*
 * Lets the player try out a new look and sends it once it is confirmed. The appearance word read
 * at the start stays fixed, while choice holds the selection; picks, the size slider and the
 * random button change it through the Set methods, which limit a value and pass it to the preview
 * and to the control showing it. Ranges must run before them, because it supplies the limits.
 * ChangeTest then compares choice with the word to switch the apply button and the cost text, and
 * Turn restarts the figures' rotation. Apply asks in a message box, and Confirmed sends the
 * composed word.
 */
#include "ui/game/windows/GmHairStyle.h"

#include "base/rtl/Log.h"
#include "base/rtl/Random.h"
#include "client/AcctCliApi.h"
#include "client/ChCliApi.h"
#include "client/ChCliAppearance.h"
#include "client/ChCliCmd.h"
#include "const/ConstChar.h"
#include "engine/controls/CtlBtn.h"
#include "engine/controls/CtlSlider.h"
#include "engine/controls/CtlText.h"
#include "engine/controls/CtlTextMl.h"
#include "engine/controls/DlgMsg.h"
#include "frames/FrApi.h"
#include "frames/FrForm.h"
#include "frames/FrMsg.h"
#include "frames/FrTimer.h"
#include "text/TextApi.h"
#include "text/TextEncode.h"
#include "ui/UiCtlInstance.h"
#include "ui/controls/UiCtlBtn.h"
#include "ui/controls/UiCtlDlg.h"
#include "ui/controls/UiCtlStat.h"
#include "ui/game/controls/GmDoll.h"

namespace IGmHairStyle {

constexpr u32 kApplyText = 87740, kCancelText = 24, kRandomText = 34;
constexpr u32 kInfoText = 87540, kNoCreditInfoText = 87739, kCostText = 87541, kCostSexText = 87542;
constexpr u32 kAskText = 87543, kAskSexText = 87544, kNoCreditText = 87741;
constexpr u32 kYesText = 25, kNoText = 26, kOkText = 23;
constexpr u32 kSexText = 84439, kHelmText = 84440;
constexpr u32 kTurnTimer = 1;
constexpr float kTurnStep = 0.01666f, kTurnSeconds = 1.0f;
constexpr u32 kNeutralSize = 8, kMaxSize = 15;

struct Label {
    const char16_t* name;
    u32 text;
};
constexpr Label kLabels[5] = {
    {u"FaceLabel", 84436}, {u"StyleLabel", 84434}, {u"ColorLabel", 84435},
    {u"ScaleLabel", 84438}, {u"SkinColorLabel", 84437},
};
// The first id after kGmHairConfirm (19), so the five labels take 20 to 24 without meeting another
// child.
constexpr u32 kFirstLabel = 20;

class CGmHairStyle final : public UiCtlInstance {
public:
    void OnAttach(uintptr_t) override {
        const u32 f = frameId;
        Button(kGmHairApply, u"Apply", kApplyText, 0x8000);
        Button(kGmHairCancel, u"Cancel", kCancelText, 0x8000);
        Button(kGmHairRandom, u"Random", kRandomText, 0x8000);
        FrameCreate(f, GM_DOLL_STYLE_FLOOR, kGmHairPreview, GmPreviewDollProc, 0, u"Preview");
        FrameCreate(f, 0, kGmHairInfo, CtlTextMlProc, 0, u"InfoText");
        if (const u32 cost = FrameCreate(f, 0, kGmHairCost, CtlTextMlProc, 0, u"CostText")) {
            CtlTextMlSetText(cost, TextChars(TextGet(kCostText)));
            // Hidden until ChangeTest finds a difference to pay for.
            FrameShow(cost, 0);
        }
        Button(kGmHairSex, u"CheckboxGender", kSexText, CTL_BTN_CHECK_BOX);
        Button(kGmHairHelm, u"CheckboxHelm", kHelmText, CTL_BTN_CHECK_BOX);
        static constexpr const char16_t* kPickers[4] = {u"HairStylePicker", u"HairColorPicker", u"FacePicker",
                                                        u"SkinColorPicker"};
        // Appearance field numbers in the order of the picker ids, which must stay consecutive: i
        // = 2 creates child 16, "FacePicker", and gives it field 0, the one SetField0 handles.
        static constexpr u32 kFields[4] = {2, 1, 0, 7};
        for (u32 i = 0; i < 4; ++i)
            if (const u32 p = FrameCreate(f, 0, kGmHairStylePicker + i, GmAppearancePickerProc, 0, kPickers[i]))
                FrameSendMessage(p, GM_PICKER_MSG_FIELD, kFields[i], 0);
        // A local passed by address, so the pointer is good only until OnAttach returns.
        const CtlSliderRange range{0, s32(kMaxSize)};
        FrameCreate(f, 0, kGmHairSize, UiCtlSliderProc, uintptr_t(&range), u"SizeSlider");
        for (u32 i = 0; i < 5; ++i)
            if (const u32 t = FrameCreate(f, 0, kFirstLabel + i, CtlTextProc, 0, kLabels[i].name))
                CtlTextSetText(t, TextChars(TextGet(kLabels[i].text)));
        FrameApplyLayout(f, u"GmView-Hair");
        Info();

        a = GmAppearanceCurrent();
        // Needed before the setters: with the maxima still 0, Clamp would turn each picker index
        // into 0.
        Ranges();
        SetField0(ChCliAppearanceUnpack(0, a));
        SetHairColour(ChCliAppearanceUnpack(1, a));
        SetHairStyle(ChCliAppearanceUnpack(2, a));
        SetField7(ChCliAppearanceUnpack(7, a));
        SetSize(GmAppearanceSize(a));
        ChangeTest();
        for (u32 i = 0; i < 4; ++i) Send(kGmHairStylePicker + i, GM_PICKER_MSG_REDRESS, 0);
        Turn();
    }

    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (!n) return;
        const u32 v = u32(n->wparam);
        switch (n->childId) {
            case kGmHairApply:
                if (n->code == CTL_BTN_NOTIFY_ACTIVATED) Apply();
                break;
            case kGmHairCancel:
                if (n->code == CTL_BTN_NOTIFY_ACTIVATED) FrameDestroy(frameId);
                break;
            case kGmHairRandom:
                if (n->code == CTL_BTN_NOTIFY_ACTIVATED) Random();
                break;
            case kGmHairSex:
                if (n->code == CTL_BTN_NOTIFY_ACTIVATED) SexChanged();
                break;
            case kGmHairHelm:
                // This box changes the preview alone. It leaves choice as it is, so it does not
                // count as a change to pay for.
                if (n->code == CTL_BTN_NOTIFY_ACTIVATED)
                    Send(kGmHairPreview, GM_PREVIEW_MSG_HELM, CtlBtnIsChecked(Child(kGmHairHelm)));
                break;
            case kGmHairStylePicker:
            case kGmHairColourPicker:
            case kGmHairFacePicker:
            case kGmHairSkinPicker:
                if (n->code != GM_PICKER_NOTIFY_PICKED) break;
                if (n->childId == kGmHairStylePicker) SetHairStyle(v);
                else if (n->childId == kGmHairColourPicker) SetHairColour(v);
                else if (n->childId == kGmHairFacePicker) SetField0(v);
                else SetField7(v);
                ChangeTest();
                Turn();
                break;
            case kGmHairSize:
                if (n->code != CTL_SLIDER_NOTIFY_CHANGED) break;
                // The value comes from the slider itself, not from the notification. A new size
                // does not restart the turn.
                if (const u32 s = Child(kGmHairSize)) SetSize(u32(CtlSliderGetValue(s)));
                ChangeTest();
                break;
            case kGmHairConfirm:
                // Button 6 is the one Apply labels with the yes text. The confirming test keeps
                // the box that only reports a lack of credit from sending anything.
                if (n->code == DLG_MSG_NOTIFY_BUTTON6 && confirming) Confirmed();
                break;
            default: break;
        }
    }

    void OnTimer(uintptr_t w) override {
        const auto* t = reinterpret_cast<const FrTimerMsg*>(w);
        if (!t || t->id != kTurnTimer) return;
        turnElapsed += t->elapsed;
        // The share of the turn done, held at 1: 0.25 s gives 0.25, and a late tick at 1.2 s still
        // gives 1.
        turn = turnElapsed >= kTurnSeconds ? 1.0f : turnElapsed / kTurnSeconds;
        Figures(turn);
        // Each tick asks for the next one, so the turn stops by itself once the full second has
        // been shown.
        if (turnElapsed < kTurnSeconds) FrameSetTimer(frameId, kTurnTimer, kTurnStep);
    }

    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        if (info->code == GM_HAIRSTYLE_MSG_GET_STATE) {
            if (auto* s = reinterpret_cast<GmHairStyleState*>(w))
                *s = {a, choice, maxField0, maxHairColour, maxHairStyle, maxField7, kMaxSize, changed ? 1u : 0u, turn};
            return 0;
        }
        return FrameDefProc(info, w, l);
    }

private:
    u32 Child(u32 id) const { return FrameGetChild(frameId, id); }
    // A child that does not exist is passed over, so callers need no test of their own.
    void Send(u32 child, u32 code, u32 value) {
        if (const u32 c = Child(child)) FrameSendMessage(c, code, value, 0);
    }
    void Button(u32 id, const char16_t* name, u32 text, u32 style) {
        if (const u32 b = FrameCreate(frameId, style, id, UiCtlBtnProc, 0, name)) CtlBtnSetText(b, TextChars(TextGet(text)));
    }

    void Info() {
        // The result serves both as the test for a credit and as the number put into the text.
        const u32 a101 = AcctCliHasFeature(kGmHairCredit), a102 = AcctCliHasFeature(kGmHairCreditSex);
        const u16* text = a101 || a102 ? TextFormat(kInfoText, {TextNum(1, a101), TextNum(2, a102)})
                                       : TextFormat(kNoCreditInfoText, {TextNum(1, 0), TextNum(2, 0)});
        if (const u32 t = Child(kGmHairInfo)) CtlTextMlSetText(t, TextChars(text));
    }

    // choice.sex is a flag for a change, not a sex: with 1 in the word and the flag set, 1 ^ 1
    // gives 0.
    u32 Sex() const { return ChCliAppearanceUnpack(6, a) ^ choice.sex; }

    // Works out the highest index of each choice for the profession and the sex now selected, then
    // hands the pickers their limits and the word to build on. It does not correct choice; the
    // caller has to run the setters again.
    void Ranges() {
        const u32 s = Sex(), c = ChCliAppearanceUnpack(3, a);
        if (c >= 1 && c <= 10) {
            u32 faces = 0;
            // The faces of the three sets are numbered as one row: sets of 4, 3 and 2 would give 9
            // faces and a maximum of 8.
            for (u32 set = 0; set < 3; ++set) faces += ConstCharGetAppearanceCount(0, set, c, s);
            maxField0 = Max(faces);
            maxHairStyle = Max(ConstCharHairStyleCount(c, s));
            maxHairColour = Max(ConstCharHairColorCount(c));
            maxField7 = Max(ConstCharField7Count(c));
        } else {
            LogPrintA(2, "GmHairStyle: appearance profession %u has no choices", c);
            // Leaves index 0 as the only one the four setters accept.
            maxField0 = maxHairStyle = maxHairColour = maxField7 = 0;
        }
        // Packing all ones gives the bits of field 6, which are cleared before the selected sex
        // goes in.
        const u32 base = (a & ~ChCliAppearancePack(6, ~0u)) | ChCliAppearancePack(6, s);
        // In the order of the picker ids, not of the field numbers.
        const u32 maxima[4] = {maxHairStyle, maxHairColour, maxField0, maxField7};
        for (u32 i = 0; i < 4; ++i) {
            Send(kGmHairStylePicker + i, GM_PICKER_MSG_COUNT, maxima[i]);
            Send(kGmHairStylePicker + i, GM_PICKER_MSG_BASE, base);
        }
    }
    // Turns a count into the highest index. A count of 0 gives 0, as 0 - 1 would wrap to a huge
    // limit.
    static u32 Max(u32 count) { return count ? count - 1 : 0; }

    // An index one past the maximum wraps to 0; further ones stop at it.
    static u32 Clamp(u32 v, u32 max) { return v == max + 1 ? 0 : v > max ? max : v; }

    void SetField0(u32 v) {
        // With a maximum of 7, an index of 8 becomes 0 and one of 12 becomes 7. The limited value,
        // not v, goes to the preview and back to the picker.
        choice.field0 = Clamp(v, maxField0);
        Send(kGmHairPreview, GM_PREVIEW_MSG_FIELD0, choice.field0);
        Send(kGmHairFacePicker, GM_PICKER_MSG_SELECT, choice.field0);
    }
    void SetHairColour(u32 v) {
        choice.hairColour = Clamp(v, maxHairColour);
        Send(kGmHairPreview, GM_PREVIEW_MSG_HAIR_COLOUR, choice.hairColour);
        Send(kGmHairColourPicker, GM_PICKER_MSG_SELECT, choice.hairColour);
    }
    void SetHairStyle(u32 v) {
        choice.hairStyle = Clamp(v, maxHairStyle);
        Send(kGmHairPreview, GM_PREVIEW_MSG_HAIR_STYLE, choice.hairStyle);
        Send(kGmHairStylePicker, GM_PICKER_MSG_SELECT, choice.hairStyle);
    }
    void SetField7(u32 v) {
        choice.field7 = Clamp(v, maxField7);
        Send(kGmHairPreview, GM_PREVIEW_MSG_FIELD7, choice.field7);
        Send(kGmHairSkinPicker, GM_PICKER_MSG_SELECT, choice.field7);
    }
    void SetSize(u32 v) {
        const u32 size = Clamp(v, kMaxSize);
        // Ends the round trip if setting the slider below reports a change: choice.size already
        // holds the new size by then.
        if (size == choice.size) return;
        choice.size = size;
        Send(kGmHairPreview, GM_PREVIEW_MSG_SIZE, size);
        if (const u32 s = Child(kGmHairSize); s && CtlSliderGetValue(s) != s32(size)) CtlSliderSetValue(s, s32(size));
    }

    // The kind of credit an apply uses.
    u32 Kind() const {
        // A sex change needs the second kind. Other changes use the first kind and fall back on
        // the second when there is none, so the result does not prove that the account has that
        // credit.
        return choice.sex || !AcctCliHasFeature(kGmHairCredit) ? kGmHairCreditSex : kGmHairCredit;
    }

    void ChangeTest() {
        // Compared with the starting word each time, so going back to the old look turns the apply
        // button off again.
        changed = choice.sex || choice.field0 != ChCliAppearanceUnpack(0, a) ||
                  choice.hairColour != ChCliAppearanceUnpack(1, a) || choice.hairStyle != ChCliAppearanceUnpack(2, a) ||
                  choice.field7 != ChCliAppearanceUnpack(7, a) || choice.size != GmAppearanceSize(a);
        if (const u32 cost = Child(kGmHairCost)) {
            // Unlike Kind, this takes the plain text when the account has neither credit and the
            // sex stays.
            const bool sexText = choice.sex || (!AcctCliHasFeature(kGmHairCredit) && AcctCliHasFeature(kGmHairCreditSex));
            CtlTextMlSetText(cost, TextChars(TextGet(sexText ? kCostSexText : kCostText)));
            FrameShow(cost, changed ? 1 : 0);
        }
        if (const u32 b = Child(kGmHairApply)) FrameEnable(b, changed ? 1 : 0);
    }

    void SexChanged() {
        // Set first, because Ranges reads it through Sex.
        choice.sex = CtlBtnIsChecked(Child(kGmHairSex)) ? 1 : 0;
        Send(kGmHairPreview, GM_PREVIEW_MSG_SEX, choice.sex);
        Ranges();
        // The other sex may have fewer faces or hair styles, so the kept indices go through the
        // new limits again.
        SetField0(choice.field0);
        SetHairColour(choice.hairColour);
        SetHairStyle(choice.hairStyle);
        SetField7(choice.field7);
        ChangeTest();
        u32 base = (a & ~ChCliAppearancePack(6, ~0u)) | ChCliAppearancePack(6, Sex());
        // kNeutralSize - 8 is 0, so this clears field 5. The word replaces the base Ranges has
        // just sent, which still had that field from the starting word.
        base = (base & ~ChCliAppearancePack(5, ~0u)) | ChCliAppearancePack(5, kNeutralSize - 8);
        for (u32 i = 0; i < 4; ++i) Send(kGmHairStylePicker + i, GM_PICKER_MSG_BASE, base);
        Turn();
    }

    void Random() {
        // The remainder covers 0 to the maximum, and a maximum of 0 divides by 1. Size and sex are
        // left alone.
        SetField0(RandomNext() % (maxField0 + 1));
        SetHairColour(RandomNext() % (maxHairColour + 1));
        SetHairStyle(RandomNext() % (maxHairStyle + 1));
        SetField7(RandomNext() % (maxField7 + 1));
        ChangeTest();
        Turn();
    }

    void Apply() {
        if (!changed) return;
        // A box from an earlier press goes first, so that its child id is free for the new one.
        if (const u32 old = Child(kGmHairConfirm)) FrameDestroy(old);
        const u32 kind = Kind();
        // Kind names the credit needed; only here is it settled whether the account has it. A sex
        // change with just the first kind therefore ends in the no-credit text.
        confirming = AcctCliHasFeature(kind) != 0;
        const u32 text = !confirming ? kNoCreditText : kind == kGmHairCredit ? kAskText : kAskSexText;
        const u32 box = FrameCreate(frameId, confirming ? u32(DLG_MSG_YES_NO | DLG_MSG_THREE) : 0u, kGmHairConfirm, UiCtlMsgBoxProc,
                                    uintptr_t(TextChars(TextGet(text))), nullptr);
        if (!box) return;
        FramePushHandler(box, UiCtlDlgProc, 0);
        if (confirming) {
            DlgMsgSetButton6Text(box, TextChars(TextGet(kYesText)));
            DlgMsgSetButton4Text(box, TextChars(TextGet(kNoText)));
        } else {
            DlgMsgSetButton2Text(box, TextChars(TextGet(kOkText)));
        }
    }

    void Confirmed() {
        // Sends the word composed from the starting one and choice, and closes without waiting for
        // a reply.
        ChCliSendMsg91(GmStylistCompose(a, choice));
        FrameDestroy(frameId);
    }

    void Figures(float value) {
        GmAppearanceTurn(Child(kGmHairPreview), value);
        for (u32 i = 0; i < 4; ++i) GmAppearanceTurn(Child(kGmHairStylePicker + i), value);
    }

    // Starts over from 0 even in mid-turn, and sets the preview and the four pickers together so
    // that they stay in step.
    void Turn() {
        turnElapsed = 0;
        turn = 0;
        Figures(0);
        FrameSetTimer(frameId, kTurnTimer, kTurnStep);
    }

    // The word read in OnAttach. It is not changed afterwards, as Sex, ChangeTest and Confirmed
    // all measure choice against it.
    u32 a = 0;
    GmStylistChoice choice;
    // Highest indices, not counts, as set by Ranges for the selected sex.
    u32 maxField0 = 0, maxHairColour = 0, maxHairStyle = 0, maxField7 = 0;
    // confirming tells whether the last box Apply opened was a question or just a notice.
    bool changed = false, confirming = false;
    float turn = 0, turnElapsed = 0;
};

}  // namespace IGmHairStyle

u32 GmHairStyleProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<IGmHairStyle::CGmHairStyle>::Proc(info, w, l);
}
