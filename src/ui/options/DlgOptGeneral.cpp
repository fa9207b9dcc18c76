/*
 * Presents language, chat filter, floater scale and a table of check boxes, each backed by a
 * preference or by the language settings. OnAttach creates the controls and asks for every
 * language's native name; the names come back one at a time through OnText, and the two language
 * lists stay disabled until the last one is in. A change by the player enters at OnChildNotify,
 * which stores it or passes a language choice to OnTextLanguage or OnAudioLanguage. Those two put
 * the old selection back when the language is refused. The filling flag marks changes made by the
 * page itself, and OnChildNotify ignores notifications while it is set.
 */
#include "ui/options/DlgOptGeneral.h"

#include "base/rtl/Array.h"
#include "base/rtl/EdAssert.h"
#include "engine/controls/CtlBtn.h"
#include "engine/controls/CtlDropList.h"
#include "engine/controls/CtlSlider.h"
#include "engine/controls/CtlText.h"
#include "frames/FrApi.h"
#include "frames/FrFrame.h"
#include "frames/FrText.h"
#include "net/gc/GcApi.h"
#include "prefs/PrApi.h"
#include "text/LangApi.h"
#include "text/TextApi.h"
#include "text/TextEncode.h"
#include "ui/UiCtlInstance.h"
#include "ui/UiError.h"
#include "ui/UiLanguage.h"
#include "ui/controls/UiCtlBtn.h"
#include "ui/controls/UiCtlSmall.h"
#include "ui/controls/UiCtlStat.h"
#include "ui/options/DlgGraphics.h"

namespace IDlgOptGeneral {

// Sizes the native array and bounds the loop that asks for the names, so the array's initialisers
// must be kept in step with it.
constexpr u32 kLanguages = 11;
constexpr u32 kFlagAudioFollows = 19;
constexpr u32 kFlagFilterHigh = 2, kFlagFilterOff = 3;
constexpr u32 kNumberFloaterScale = 7;

// A check box tied to one preference flag. With inverted set, the box shows the opposite of the
// flag: flag 23 set leaves box 8 unchecked, and checking the box writes 0.
struct Box {
    u32 id;
    const char16_t* name;
    u32 text;
    u32 flag;
    bool inverted;
};
// Adding a row is enough for a new box: creation and saving both walk this table. Each id must be
// free among the page's other children.
const Box kBoxes[] = {
    {8, u"CheckMouseDisableWalk", 1393, 23, true},
    {9, u"CheckMouseInvertVertical", 1394, 22, false},
    {18, u"CheckWalkDoubleTap", 1415, 66, false},
    {7, u"CheckMouseDisableAction", 1392, 21, true},
    {14, u"CheckTargetEnableAutoForCombat", 73529, 57, false},
    {15, u"CheckTargetEnableAutoForNonCombat", 73530, 58, false},
    {16, u"CheckTargetHighlight", 1405, 59, false},
    {19, u"CheckWindowDisableClose", 55111, 69, false},
    {13, u"CheckSkillHotkeyDisableTip", 55110, 52, false},
    {11, u"CheckSkillDescriptionUseConciseText", 76863, 50, false},
    {17, u"CheckTargetTagDistanceFadeEnable", 78225, 60, true},
    {12, u"CheckSkillEffectDisableTip", 55297, 51, false},
    {20, u"CheckFloaterSkillShowText", 56289, 17, false},
};
// Kept out of the table because it is created only for one account code; its notification
// therefore needs its own test.
const Box kKoreanRatings{kDlgOptGeneralKoreanRatings, u"CheckShowKoreanRatings", 73953, 18, false};

class DlgOptGeneralPage : public UiCtlInstance {
public:
    void OnAttach(uintptr_t wparam) override {
        // wparam points to the creation parameter, which is itself a pointer to a u32. Either may
        // be null, and both then count as no flag.
        const uintptr_t param = wparam ? *reinterpret_cast<const uintptr_t*>(wparam) : 0;
        const u32* flag = reinterpret_cast<const u32*>(param);
        const u32 f = frameId;
        FrameSetFont(Text(0, u"HeaderText", 38702, 0), 8);
        if (GcGetAccountCode() == 1) MakeBox(kKoreanRatings);
        Text(1, u"LanguagesText", 1377, 0x8000);
        // Disabled until OnText has collected every native name.
        FrameEnable(FrameCreate(f, 0, kDlgOptGeneralLanguages, UiCtlDropListProc, 0, u"LanguagesDropList"), 0);
        Text(3, u"LanguagesAudioText", 56290, 0x8000);
        FrameEnable(FrameCreate(f, 0, kDlgOptGeneralAudio, UiCtlDropListProc, 0, u"LanguagesAudioDropList"), 0);
        Text(5, u"FilterText", 1378, 0x8000);
        const u32 filter = FrameCreate(f, 0, kDlgOptGeneralFilter, UiCtlDropListProc, 0, u"FilterDropList");
        // The preferences report level 3 exactly for accounts of language 5 or 6.
        if ((flag && *flag) || PrGetChatFilterLevel() == 3) FrameEnable(filter, 0);
        for (const Box& b : kBoxes) MakeBox(b);
        Text(21, u"FloaterScaleLabel", 31686, 0);
        const CtlSliderRange range{0, 100};
        const u32 slider =
            FrameCreate(f, 0x400, kDlgOptGeneralFloaterScale, UiCtlSliderProc, reinterpret_cast<uintptr_t>(&range), u"FloaterScaleSlider");
        // The preference may hold more than the slider's range, so anything above 100 is shown as
        // 100.
        CtlSliderSetValue(slider, s32(PrGetNumber(kNumberFloaterScale) > 100 ? 100 : PrGetNumber(kNumberFloaterScale)));
        // The native names: each language's own name, decoded in that language.
        const u32 previous = TextGetLanguage();
        // The current text language is shared state, changed here so that each name is fetched in
        // its own language. The language number is also the string index, which tells OnText whose
        // name has arrived. The previous language must be restored before any other text is
        // fetched for the page.
        for (s32 n = kLanguages - 1; n >= 0; --n) {
            TextSetLanguage(u32(n));
            FrTextSetString(FrFrameFromId(f), TextGet(LangGetNameText(u32(n))), u32(n));
        }
        TextSetLanguage(previous);
        FillFilter();
        // This first fill usually has no native names to show yet; OnText fills the lists again
        // once they are complete.
        FillLanguages();
        FrameApplyLayout(f, u"Options-General");
        FrameRegisterNotify(f, FrMsgFontsChanged);
    }

    void OnFontsChanged(uintptr_t) override { FillLanguages(); }

    void OnText(uintptr_t wparam) override {
        const auto* t = reinterpret_cast<const FrTextReadyMsg*>(wparam);
        KV_ASSERTM(t->index < kLanguages, "DlgOptGeneral: a native name past the languages");
        TArray<char16_t>& name = native[t->index];
        // Emptied first, so a name delivered again replaces the old one instead of being appended
        // to it.
        name.Truncate(0);
        // The terminator is not copied. A null or empty text leaves the array empty, which
        // AllNames counts as still waiting.
        for (const char16_t* c = t->text; c && *c; ++c) name.Add(*c);
        if (!AllNames()) return;
        FrameEnable(Child(kDlgOptGeneralLanguages), 1);
        FrameEnable(Child(kDlgOptGeneralAudio), 1);
        FillLanguages();
    }

    void OnChildNotify(uintptr_t wparam) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(wparam);
        // Without this test, filling a list or setting a box from code would be stored as if the
        // player had done it.
        if (filling) return;
        if (n->childId == kDlgOptGeneralLanguages && n->code == CTL_DROP_NOTIFY_SELECTED) {
            // wparam is the row, and rows follow the display order with some languages left out,
            // so the language is taken from the row's data.
            OnTextLanguage(CtlDropListGetItemData(Child(n->childId), s32(n->wparam)));
        } else if (n->childId == kDlgOptGeneralAudio && n->code == CTL_DROP_NOTIFY_SELECTED) {
            OnAudioLanguage(CtlDropListGetItemData(Child(n->childId), s32(n->wparam)));
        } else if (n->childId == kDlgOptGeneralFilter && n->code == CTL_DROP_NOTIFY_SELECTED) {
            const u32 k = CtlDropListGetItemData(Child(n->childId), s32(n->wparam));
            // Three levels are kept in two flags: 0 sets only the off flag, 2 only the high flag,
            // and 1 clears both. Both are written each time so that no earlier level remains.
            PrSetFlag(kFlagFilterHigh, k == 2);
            PrSetFlag(kFlagFilterOff, k == 0);
            // A local passed by address, so receivers may use it only during the broadcast.
            const u32 level[1] = {k};
            FrameBroadcast(UI_MSG_CHAT_FILTER_CHANGED, reinterpret_cast<uintptr_t>(level), 0);
        } else if (n->childId == kDlgOptGeneralFloaterScale && n->code == CTL_SLIDER_NOTIFY_RELEASED) {
            PrSetNumber(kNumberFloaterScale, u32(n->wparam));
        } else if (n->code == CTL_BTN_NOTIFY_CHECKED || n->code == CTL_BTN_NOTIFY_UNCHECKED) {
            const bool checked = n->code == CTL_BTN_NOTIFY_CHECKED;
            for (const Box& b : kBoxes)
                if (b.id == n->childId) PrSetFlag(b.flag, checked != b.inverted);
            if (n->childId == kKoreanRatings.id) PrSetFlag(kKoreanRatings.flag, checked);
        }
    }

private:
    u32 Child(u32 id) const { return FrameGetChild(frameId, id); }

    u32 Text(u32 id, const char16_t* name, u32 text, u32 style) {
        const u32 t = FrameCreate(frameId, style, id, CtlTextProc, 0, name);
        CtlTextSetText(t, TextChars(TextGet(text)));
        return t;
    }

    void MakeBox(const Box& b) {
        const u32 box = FrameCreate(frameId, 0x2000, b.id, UiCtlBtnProc, 0, b.name);
        CtlBtnSetText(box, TextChars(TextGet(b.text)));
        // The flag is simply cleared afterwards, with no count of nesting, so this must not be
        // called in the middle of another fill.
        filling = true;
        CtlBtnSetChecked(box, (PrGetFlag(b.flag) != 0) != b.inverted);
        filling = false;
    }

    bool AllNames() const {
        for (const TArray<char16_t>& n : native)
            if (n.Count() == 0) return false;
        return true;
    }

    void AddLanguage(u32 list, u32 language, u32 data) {
        TextBuffer name;
        TextBufferSet(&name, LangGetNameText(language));
        TextBuffer entry;
        if (language == 7) {
            TextBufferSetFormat(&entry, 2573, {TextCoded(10, name.Ptr())});
            name = entry;
        }
        // The player's current text language needs no native name beside it. Others get one if it
        // has arrived; the bound is tested before the array is indexed.
        const s32 current = UiLanguageGet(kUiLanguageText);
        if (s32(language) != current && language < kLanguages && native[language].Count()) {
            // One more than the name's length, for the terminator that the stored name lacks and
            // the formatter needs.
            TArray<char16_t> own(native[language].Count() + 1);
            for (u32 i = 0; i < native[language].Count(); ++i) own.Add(native[language][i]);
            own.Add(0);
            TextBufferSetFormat(&entry, 71289, {TextCoded(10, name.Ptr()), TextStr(8, own.Ptr())});
        } else {
            entry = name;
        }
        CtlDropListAddItem(list, TextChars(entry.Ptr()), data);
    }

    // Clears and refills both lists, so it can be called again whenever names or fonts change.
    // Selections are restored from the settings in force, not from the old rows.
    void FillLanguages() {
        filling = true;
        const u32 text = Child(kDlgOptGeneralLanguages), audio = Child(kDlgOptGeneralAudio);
        u32 reason = 0;
        FrameSendMessage(text, CTL_DROP_MSG_CLEAR, 0, 0);
        for (u32 i = 0; i < LangGetCount(); ++i) {
            const u32 id = LangGetOrdered(i);
            if (id == 7 || !UiLanguageIsAllowed(id, kUiLanguageText, &reason)) continue;
            AddLanguage(text, id, id);
        }
        DlgGraphicsSelectData(text, u32(UiLanguageGet(kUiLanguageText)));
        FrameSendMessage(audio, CTL_DROP_MSG_CLEAR, 0, 0);
        // Must stay the first row: selecting the follow choice elsewhere is done by row number 0.
        CtlDropListAddItem(audio, TextChars(TextGet(56291)), kDlgOptGeneralAudioFollows);
        for (u32 i = 0; i < LangGetCount(); ++i) {
            const u32 id = LangGetOrdered(i);
            // Audio has one more condition than text: the language must also be reported as
            // supported.
            if (id == 7 || !LangIsSupported(id) || !UiLanguageIsAllowed(id, kUiLanguageAudio, &reason)) continue;
            AddLanguage(audio, id, id);
        }
        if (PrGetFlag(kFlagAudioFollows)) FrameSendMessage(audio, CTL_DROP_MSG_SET_SELECTION, 0, 0);
        else DlgGraphicsSelectData(audio, u32(UiLanguageGet(kUiLanguageAudio)));
        filling = false;
    }

    // Meant to run once, since it adds rows without clearing the list. Row number and level agree
    // here, so the level can be used as the row; level 3 has no row and shows as row 2.
    void FillFilter() {
        filling = true;
        const u32 list = Child(kDlgOptGeneralFilter);
        static const u32 kTexts[3] = {1379, 1380, 1381};
        for (u32 k = 0; k < 3; ++k) CtlDropListAddItem(list, TextChars(TextGet(kTexts[k])), k);
        const u32 level = PrGetChatFilterLevel();
        FrameSendMessage(list, CTL_DROP_MSG_SET_SELECTION, level < 2 ? level : 2, 0);
        filling = false;
    }

    // Shows a message for the two known reasons; for any other the selection simply goes back
    // without a word.
    void Refuse(u32 language, u32 reason) {
        u32 text = 0;
        if (reason == kUiLanguageNotForAccount) text = 1382;
        else if (reason == kUiLanguageInStore) text = 40930;
        if (!text) return;
        TextBuffer name;
        TextBufferSet(&name, LangGetNameText(language));
        TextBuffer message;
        TextBufferSetFormat(&message, text, {TextCoded(10, name.Ptr())});
        UiErrorFrameCreate(0, 0, message.Ptr(), 0, 0);
    }

    // Puts the selection back by value without the change being taken for a new choice.
    void Reselect(u32 list, u32 data) {
        filling = true;
        DlgGraphicsSelectData(list, data);
        filling = false;
    }

    void OnTextLanguage(u32 language) {
        if (s32(language) == UiLanguageGet(kUiLanguageText)) return;
        u32 reason = 0;
        if (UiLanguageTrySet(language, kUiLanguageText, &reason)) {
            // When audio follows text, it is switched as well. The result is not looked at, so a
            // language refused for audio leaves the text change in place and shows no message.
            if (PrGetFlag(kFlagAudioFollows)) UiLanguageTrySet(language, kUiLanguageAudio, &reason);
            return;
        }
        // The list already shows the refused language, so it is set back before the message
        // appears.
        Reselect(Child(kDlgOptGeneralLanguages), u32(UiLanguageGet(kUiLanguageText)));
        Refuse(language, reason);
    }

    // The follow entry and the languages share one list, so the data word is either the follow
    // marker or a language number.
    void OnAudioLanguage(u32 data) {
        const bool follows = data == kDlgOptGeneralAudioFollows;
        const bool wasFollowing = PrGetFlag(kFlagAudioFollows) != 0;
        if (follows && wasFollowing) return;
        // Stored before the comparison below: a player who is following and picks the language
        // already being spoken changes only this flag, and no language switch is needed.
        PrSetFlag(kFlagAudioFollows, follows ? 1 : 0);
        const u32 target = follows ? u32(UiLanguageGet(kUiLanguageText)) : data;
        if (s32(target) == UiLanguageGet(kUiLanguageAudio)) return;
        u32 reason = 0;
        if (UiLanguageTrySet(target, kUiLanguageAudio, &reason)) return;
        const u32 audio = Child(kDlgOptGeneralAudio);
        // The refused choice had ended following, so the flag is set again and row 0, the follow
        // entry, is selected.
        if (wasFollowing) {
            PrSetFlag(kFlagAudioFollows, 1);
            filling = true;
            FrameSendMessage(audio, CTL_DROP_MSG_SET_SELECTION, 0, 0);
            filling = false;
        } else {
            Reselect(audio, u32(UiLanguageGet(kUiLanguageAudio)));
        }
        Refuse(target, reason);
    }

    // Native names by language number, without terminators; an empty one has not arrived yet.
    TArray<char16_t> native[kLanguages] = {TArray<char16_t>(128), TArray<char16_t>(128), TArray<char16_t>(128),
                                           TArray<char16_t>(128), TArray<char16_t>(128), TArray<char16_t>(128),
                                           TArray<char16_t>(128), TArray<char16_t>(128), TArray<char16_t>(128),
                                           TArray<char16_t>(128), TArray<char16_t>(128)};
    bool filling = false;
};

}  // namespace IDlgOptGeneral

u32 DlgOptGeneralProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam) {
    return UiCtlBind<IDlgOptGeneral::DlgOptGeneralPage>::Proc(info, wparam, lparam);
}
