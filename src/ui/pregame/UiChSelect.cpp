/*
 * Runs the character selection screen: it turns the account's character list into slots, keeps one
 * selection in step between the parent, the selector strip and the information panel, and starts
 * play, delete, rename and creation. Rebuild reads the list and hands the same slots in the same
 * order to parent and strip; Select then spreads the chosen name. Clicks arrive in OnChildNotify,
 * request results in OnPosted and outside commands in OnControl. Play and delete requests span two
 * calls: the first stores a name and disables the screen, the posted result clears the name and
 * enables it again. Buttons derives the button states from all this and has to run after a change.
 */
#include "ui/pregame/UiChSelect.h"

#include <cstring>
#include <vector>

#include "base/rtl/ByteLe.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "base/rtl/Str.h"
#include "client/MsCliApi.h"
#include "const/ConstChapter.h"
#include "engine/controls/CtlBtn.h"
#include "engine/controls/CtlDef.h"
#include "engine/controls/CtlDropList.h"
#include "engine/controls/CtlText.h"
#include "frames/FrApi.h"
#include "frames/FrContent.h"
#include "frames/FrLayout.h"
#include "frames/FrModel.h"
#include "frames/FrMsg.h"
#include "frames/FrRect.h"
#include "frames/FrRelation.h"
#include "frames/FrText.h"
#include "net/gc/GcApi.h"
#include "net/gc/GcAuthCmd.h"
#include "platform/storage/File.h"
#include "prefs/PrApi.h"
#include "prefs/PrConst.h"
#include "text/TextApi.h"
#include "ui/DlgNetCancel.h"
#include "ui/UiApi.h"
#include "ui/pregame/UiChDialogs.h"
#include "ui/pregame/UiChInfo.h"
#include "ui/pregame/UiChSelectList.h"
#include "ui/pregame/UiCharPurchase.h"
#include "ui/UiCtlInstance.h"
#include "ui/UiError.h"
#include "ui/UiPregame.h"
#include "ui/UiRoot.h"
#include "ui/controls/UiCtlBtn.h"
#include "ui/controls/UiCtlDlg.h"
#include "ui/controls/UiCtlSmall.h"
#include "ui/controls/UiCtlTip.h"
#include "ui/pregame/UiChModel.h"
#include "ui/pregame/UiChSelector.h"

namespace IUiChSelect {

constexpr u32 kPrChoiceSortOrder = 0;
// Set and cleared by AccessTexts; while it is set, Buttons keeps play and create off and
// CheckRestriction shows no text about the single character.
constexpr u32 kFlagNoAccess = 0x1;
constexpr u32 kFlagCharRestricted = 0x2;
constexpr u32 kNameUnits = 64;
constexpr u32 kCancelDelete = 12;
constexpr u32 kCancelPlay = 17;
// A result word of 1 ends a play or delete request quietly: the screen comes back without an error
// box.
constexpr u32 kResultCancelled = 1;
constexpr u32 kClickSound = 175328;
constexpr u32 kBandTexture = 164426;
constexpr u32 kPanelTexture = 296984;
constexpr u32 kPurchasePage = 48;
constexpr u32 kIdSlots = 1;
constexpr u32 kIdRenameCredits = 89;
// The start value in CheckRestriction: if the panel supplies no profession, the character counts
// as unrestricted.
constexpr u32 kProfessionNone = 11;
constexpr float kFade = 0.25f;

struct Button {
    u32 id;
    u32 style;
    u32 text;
    const char16_t* name;
};
// Play and create exist twice with the same text, and Buttons shows one of each pair depending on
// whether a character is selected. The extra style bit 0x100000 sits on Play when there is a
// selection and on CharCreateNoChar when there is none, so one visible button carries it in either
// state.
constexpr Button kButtons[] = {
    {kUiChSelectPlay, 0x188000, 451, u"Play"},
    {kUiChSelectCharCreate, 0x88000, 447, u"CharCreate"},
    {kUiChSelectPlayNoChar, 0x88000, 451, u"PlayNoChar"},
    {kUiChSelectCharCreateNoChar, 0x188000, 447, u"CharCreateNoChar"},
    {kUiChSelectCharDelete, 0x88002, 448, u"CharDelete"},
    {kUiChSelectLogout, 0x88800, 450, u"Logout"},
    {kUiChSelectEditAcct, 0x88000, 449, u"EditAcct"},
    {kUiChSelectCharRename, 0x88002, 87533, u"CharRename"},
};

// The four online statuses in list order: {text, status}.
constexpr u32 kStatuses[4][2] = {{71971, 1}, {71968, 3}, {71969, 2}, {71970, 0}};
// The position in this table is the sort order itself: it is the item data in the list, the stored
// preference and the argument of Rebuild.
constexpr u32 kSortTexts[3] = {33901, 33903, 34767};

// The chapter in which a profession exists.
u32 ProfessionChapter(u32 profession) {
    // The result is used as a bit number in the alternative access mask: profession 8 gives 2, so
    // bit 0x4 is tested. Professions outside 7 to 10 fall to bit 0.
    if (profession >= 9 && profession <= 10) return 3;
    if (profession >= 7 && profession <= 8) return 2;
    return 0;
}

// The name in a payload after its result word: at most 20 units, ended.
void PayloadName(const FrPostedMsg* m, u32 offset, char16_t out[kGcNameUnits + 1]) {
    // A payload that ends at or before the offset is read as null with length 0. With length 4 and
    // offset 4, for example, no byte past the end is touched.
    const auto* bytes = static_cast<const u8*>(m->data);
    UiChReadName(bytes && m->length > offset ? bytes + offset : nullptr, m->length > offset ? m->length - offset : 0,
                 out);
}

// The payload's result word; a payload too short to hold one reads as a
// failure the error box can show.
u32 PayloadResult(const FrPostedMsg* m) {
    return m->data && m->length >= 4 ? LeGet32(static_cast<const u8*>(m->data)) : ~0u;
}

// The information panel's underlay: a backdrop reaching 36 units above it.
// Pushed onto the panel: its underlay, drawn before the panel hears of the paint.
class CPanelUnderlay final : public UiCtlInstance {
public:
    void OnPaint(uintptr_t w) override {
        const auto* p = reinterpret_cast<const FrPaintInfo*>(w);
        // The paint message can come for several layers; the texture is added only for the one
        // with bit 0, so it is not added again for the others.
        if (!p || !(p->layers & 1)) return;
        char16_t name[64];
        FileIdToName(kPanelTexture, name);
        // The y axis runs upward, so adding to y1 raises the top edge: a client area ending at 200
        // gets a backdrop ending at 236.
        const FrRectF r{p->client.x0, p->client.y0, p->client.x1, p->client.y1 + 36};
        FrameAddTexture(frameId, r, name, {128, 128}, {0, 0}, {128, 128}, 7, 0x12, 7, nullptr);
    }
};

// The screen's state and handlers. The name in selected is what the other parts follow, an empty
// string meaning no selection; playing and deleting are non-empty while their request runs, and
// Busy reads them so that a closing dialog does not enable the screen too early.
class CCharSelectFrame : public UiCtlInstance {
public:
    u32 characters = 0;
    u32 flags = 0;
    // Taken from the posted offer reply and handed out again when UI_MSG_PURCHASE_OFFER_QUERY asks
    // for it; 0 until a reply has come.
    u32 offer = 0;
    u32 purchaseShown = 0;
    char16_t selected[kNameUnits] = {};
    // The last known position in the strip. Create falls back on it when the strip reports no
    // selection, and OnControl gives it to callers.
    u32 selectedIndex = 0;
    // Two slots plus one for each unit of the account's kIdSlots count: a count of 3 gives 5.
    u32 slotCount = 0;
    u32 sortOrder = 0;
    // The requests running: the name each was made for.
    char16_t playing[kGcNameUnits + 1] = {};
    char16_t deleting[kGcNameUnits + 1] = {};
    const char16_t* dialogName = nullptr;  // the dialogs' parameter points here

    void OnAttach(uintptr_t) override;
    // Buttons reads the frame's enabled state, so the buttons must be worked out again when that
    // state changes.
    void OnEnable(uintptr_t) override { Buttons(); }
    void OnShow(uintptr_t w) override {
        if (const u32 s = Child(kUiChSelectSelector)) FrameShow(s, w ? 1 : 0);
    }
    void OnPaint(uintptr_t w) override;
    void OnPosted(uintptr_t w) override;
    void OnChildNotify(uintptr_t w) override;
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l);

private:
    u32 Child(u32 id) const { return FrameGetChild(frameId, id); }
    // A child that does not exist is passed over, so callers may name children that are created
    // later or not at all. Show and FadeOut work the same way.
    void Enable(u32 id, bool on) {
        if (const u32 c = Child(id)) FrameEnable(c, on ? 1 : 0);
    }
    void Show(u32 id, bool on) {
        if (const u32 c = Child(id)) FrameShow(c, on ? 1 : 0);
    }
    // The child is faded to nothing but stays in existence, which lets ShowPanel and
    // CheckRestriction find it again and reuse it.
    void FadeOut(u32 id) {
        if (const u32 c = Child(id)) FrameFade(c, 1.0f, 0.0f, kFade, 0);
    }
    bool Selected() const { return selected[0] != 0; }
    bool Busy() const { return playing[0] || deleting[0]; }
    void AccessTexts(bool access);
    void SlotCountText();
    // True when the granted count equals the used count, which includes an account with 0 granted
    // and 0 used.
    bool RenameCreditsUsed() const {
        return GcGetAccountIdCount(kIdRenameCredits) == GcGetUsedCount();
    }
    void Rebuild(u32 order);
    void Select(const char16_t* name, bool notify);
    void ShowPanel(const char16_t* name);
    void CheckRestriction();
    void Buttons();
    void Play();
    void Enter(const char16_t* name);
    void OnPlayDone(const FrPostedMsg* m);
    void StartDelete(const char16_t* name);
    void OnDeleteDone(const FrPostedMsg* m);
    void Renamed(const UiChRenameNames* names);
    void AccountRefresh();
    void Offer(const FrPostedMsg* m);
    void Create();
    void OpenDialog(u32 id, FrProc proc);
};

// Both texts are removed first, so the method can be called again whenever access changes and
// leaves exactly one of them. The new child has no place until the caller applies the layout, as
// OnAttach and AccountRefresh do.
void CCharSelectFrame::AccessTexts(bool access) {
    if (const u32 t = Child(kUiChSelectTitle)) FrameDestroy(t);
    if (const u32 t = Child(kUiChSelectTxtAcctRestrict)) FrameDestroy(t);
    if (access) {
        flags &= ~kFlagNoAccess;
        const u32 title = FrameCreate(frameId, 0x9000, kUiChSelectTitle, UiCtlTipTextProc, 0, u"Title");
        CtlTextSetText(title, TextChars(TextGet(452)));
        return;
    }
    flags |= kFlagNoAccess;
    const u32 t = FrameCreate(frameId, 0, kUiChSelectTxtAcctRestrict, CtlTextProc, 0, u"TxtAcctRestrict");
    FramePushHandler(t, UiCtlHintProc, UI_HINT_VARIANT2);
    FrameSetLayer(t, 3);
    u32 text = 123;
    // The first match wins: the account type is tested before the two id counts, and 123 is left
    // when none applies.
    if (const u32 type = GcGetAccountType(); type == 10 || type == 12) text = 59770;
    else if (GcGetAccountIdCount(68)) text = 82857;
    else if (GcGetAccountIdCount(70)) text = 91381;
    CtlTextSetText(t, TextChars(TextGet(text)));
}

// Depends on the text child, so OnAttach creates it before the first Rebuild; without it the call
// does nothing. The numbers match the placeholders: 1 is the slots, 2 the characters.
void CCharSelectFrame::SlotCountText() {
    if (const u32 t = Child(kUiChSelectSlotCount))
        CtlTextSetText(t, TextChars(TextFormat(41843, {TextNum(1, slotCount), TextNum(2, characters)})));
}

// The children come before Rebuild because Rebuild sends slots to the strip and writes the slot
// count text. The layout is applied once they all exist.
void CCharSelectFrame::OnAttach(uintptr_t) {
    FrameSetMouseFlags(frameId, 0, ~0u);
    // Either mask with a single bit set is enough to open the screen; which character may be
    // played is decided later by CheckRestriction.
    AccessTexts(MsCliGetChapterAccess() != 0 || MsCliGetChapterAccessAlt() != 0);
    for (const Button& b : kButtons) {
        const u32 c = FrameCreate(frameId, b.style, b.id, UiCtlBtnProc, 0, b.name);
        CtlBtnSetText(c, TextChars(TextGet(b.text)));
    }
    // Buttons switches this button on and off but does not hide it, so it is made invisible here
    // by its alpha. AccountRefresh brings it back if credits appear.
    if (RenameCreditsUsed()) {
        Enable(kUiChSelectCharRename, false);
        FrameSetAlpha(Child(kUiChSelectCharRename), 0.0f);
    }
    const u32 status = FrameCreate(frameId, 0, kUiChSelectStatus, UiCtlDropListProc, 0, u"StatusOverride");
    for (const auto& s : kStatuses) CtlDropListAddItem(status, TextChars(TextGet(s[0])), s[1]);
    FrameSendMessage(status, CTL_DROP_MSG_SET_SELECTION, 0, 0);
    // The signed cast makes a code of ~0u read as -1, which the range test then turns away.
    const s32 region = s32(GcGetAccountCode());
    // Only a signed-in account has an offer to ask about.
    if (region >= 0 && region <= 3 && GcAuthIsLoggedIn()) GcRequestAccountValue();
    FrameSetLayer(FrameCreate(frameId, 0, kUiChSelectSelector, UiChSelectorProc, 0, u"Selector"), -1);
    FrameSetLayer(FrameCreate(frameId, 768, kUiChSelectSort, UiChSelectSortProc, 0, u"Sort"), 2);
    const u32 count = FrameCreate(frameId, 4096, kUiChSelectSlotCount, CtlTextProc, 0, u"SlotCount");
    CtlTextSetStyleFlags(count, 8);
    // With no selection, the Rebuild below takes its second branch and picks the current
    // character.
    selected[0] = 0;
    slotCount = 2 + GcGetAccountIdCount(kIdSlots);
    Rebuild(u32(PrGetChoice(kPrChoiceSortOrder)));
    FrameFade(frameId, 0.0f, 1.0f, kFade, 4);
    // An account that may play but has no characters goes straight to creation.
    if (characters == 0 && !(flags & kFlagNoAccess)) Create();
    FrameApplyLayout(frameId, u"UiCharSelect");
    // The two UI messages registered here are answered in OnControl; the posted network events are
    // handled in OnPosted.
    FrameRegisterNotify(frameId, UI_MSG_CHAPTER_ACCESS_CHANGED);
    FrameRegisterNotify(frameId, UI_MSG_PURCHASE_OFFER_QUERY);
    FrameRegisterNotify(frameId, FrMsgPosted);
}

// Reloads the characters and replaces all slots in the parent and the strip, then restores the
// selection. Called at start, when the list or the sort order changes, and after a delete.
void CCharSelectFrame::Rebuild(u32 order) {
    sortOrder = order;
    std::vector<UiChEntry> entries;
    UiChEntry e;
    // The list has no count to ask for: the index runs until the call returns 0. The one buffer
    // can be reused because push_back copies it.
    for (u32 i = 0; GcGetCharacterInfo(i, e.data()); ++i) entries.push_back(e);
    slotCount = 2 + GcGetAccountIdCount(kIdSlots);
    UiChSlotList list;
    UiChSelectBuild(entries, slotCount, &list);
    characters = list.characters;
    SlotCountText();
    bool rewrite = false;
    std::u16string repaired;
    UiChSelectSort(&list, order, PrGetString(kPrStringSlotOrder), &rewrite, &repaired);
    // The stored order is written back only when the sort asked for it, so an ordinary rebuild
    // leaves the preference alone.
    if (rewrite) PrSetString(kPrStringSlotOrder, repaired.c_str());

    const u32 frame = frameId;
    // Parent and strip are emptied before the slots are added, and each slot goes to both in turn.
    // That keeps their indices equal, which matters because Create passes the strip's index to the
    // parent.
    FrameNotifyParent(frame, kUiChSelectNotifyClearSlots, 0, 0);
    const u32 selector = Child(kUiChSelectSelector);
    if (selector) FrameSendMessage(selector, kUiChSelectorClear, 0, 0);
    for (const UiChSlotRecord& r : list.records) {
        char16_t name[kGcNameUnits + 1];
        UiChEntryName(r.info.data(), name);
        UiPregameAddSlot slot{nullptr, nullptr};
        UiChModel* model = nullptr;
        // A record without a name is a free slot: it is still added, with null info and null
        // model, so it takes up its position.
        if (name[0]) {
            model = new UiChModel();
            // This reference keeps the model alive while both messages are sent. It is dropped
            // after the second, so a receiver that keeps the model must hold a reference of its
            // own. The info pointer leads into list, which ends with this method.
            model->AddRef();
            slot = {r.info.data(), model};
        }
        FrameNotifyParent(frame, kUiChSelectNotifyAddSlot, uintptr_t(&slot), 0);
        UiChSelectorSlot card{slot.info, slot.model};
        if (selector) FrameSendMessage(selector, kUiChSelectorAdd, uintptr_t(&card), 0);
        if (model) model->Release();
    }
    if (Selected()) {
        char16_t keep[kNameUnits];
        // Select writes into selected, so the name is passed from a copy; otherwise the source and
        // the target of its string copy would be the same buffer.
        StrCopyW(keep, selected, kNameUnits);
        Select(keep, true);
    } else {
        UiChEntry current;
        char16_t name[kGcNameUnits + 1];
        // A null name asks for the current character. It is preselected only if its state is 0; in
        // any other state the screen starts with no selection.
        const bool found = GcFindCharacter(nullptr, current.data()) && UiChEntryState(current.data()) == 0;
        UiChEntryName(current.data(), name);
        Select(found ? name : u"", true);
    }
    // Asked after Select, since the strip must have the new selection first. The -1 stays if there
    // is no strip to answer, and it is stored as 0.
    s32 index = -1;
    if (selector) FrameSendMessage(selector, kUiChSelectorGetSelected, 0, uintptr_t(&index));
    selectedIndex = index < 0 ? 0 : u32(index);
}

// Sets the one selection; null and an empty string both clear it. The strip is told in either
// case, the parent only with notify, which the commands in OnControl leave off.
void CCharSelectFrame::Select(const char16_t* name, bool notify) {
    StrCopyW(selected, name ? name : u"", kNameUnits);
    if (Selected()) {
        ShowPanel(selected);
    } else {
        FadeOut(kUiChSelectInfo);
        FadeOut(kUiChSelectTxtCharRestrict);
        flags &= ~kFlagCharRestricted;
    }
    Buttons();
    if (notify) FrameNotifyParent(frameId, kUiChSelectNotifySelect, Selected() ? uintptr_t(selected) : 0, 0);
    if (const u32 selector = Child(kUiChSelectSelector))
        FrameSendMessage(selector, kUiChSelectorSelect, Selected() ? uintptr_t(selected) : 0, 0);
}

// The first call creates the panel and passes the name as its parameter; later calls send the name
// to the same panel. CheckRestriction comes last because it questions the panel about the
// character now shown.
void CCharSelectFrame::ShowPanel(const char16_t* name) {
    u32 panel = Child(kUiChSelectInfo);
    const bool created = panel == 0;
    if (created) {
        // The create parameter is the address of this pointer. It lives only in this block, so it
        // is good during the FrameCreate call and not after.
        const char16_t* param = name;
        panel = FrameCreate(frameId, 0, kUiChSelectInfo, UiChInfoProc, uintptr_t(&param), u"Info");
        FrameApplyLayout(frameId, u"UiCharSelect");
        FramePushHandler(panel, UiCtlBind<CPanelUnderlay>::Proc, 0);
        FrameSetLayer(panel, 1);
    } else {
        FrameSendMessage(panel, kUiChInfoShow, uintptr_t(name), 0);
    }
    FrameFade(panel, 0.0f, 1.0f, kFade, created ? 4 : 0);
    CheckRestriction();
}

// Asks the panel for the character's details and compares them with the account's access bits. The
// defaults stand when the panel is missing or has no valid details, and the character is then
// unrestricted.
void CCharSelectFrame::CheckRestriction() {
    const u32 panel = Child(kUiChSelectInfo);
    u32 valid = 0, kind = 0, profession = kProfessionNone;
    s32 chapter = -1;
    if (panel) FrameSendMessage(panel, kUiChInfoValid, 0, uintptr_t(&valid));
    if (panel && valid) {
        FrameSendMessage(panel, kUiChInfoKind, 0, uintptr_t(&kind));
        FrameSendMessage(panel, kUiChInfoChapter, 0, uintptr_t(&chapter));
        FrameSendMessage(panel, kUiChInfoPrimary, 0, uintptr_t(&profession));
    }
    bool restricted = false;
    if (valid && profession != kProfessionNone) {
        u32 mask = MsCliGetChapterAccess();
        // A non-zero kind uses the other mask and takes the chapter from the profession, replacing
        // the panel's answer. Profession 8 gives chapter 2, so an alternative mask of 0x3 lacks
        // bit 0x4 and restricts the character.
        if (kind) {
            mask = MsCliGetChapterAccessAlt();
            chapter = s32(ProfessionChapter(profession));
        }
        // The range is tested before the shift, because shifting by a negative number or by 32 and
        // more is undefined. A chapter outside 0 to 31, such as the default -1, counts as
        // restricted.
        restricted = chapter < 0 || chapter >= 32 || !(mask & (1u << chapter));
    }
    if (restricted) flags |= kFlagCharRestricted;
    else flags &= ~kFlagCharRestricted;
    // The account's own restriction text is already on the screen, so no second text is added for
    // the character.
    if (flags & kFlagNoAccess) return;
    if (!restricted) {
        FadeOut(kUiChSelectTxtCharRestrict);
        return;
    }
    // Chapters 1 to 5 get a message with the chapter's name, chapter 0 has its own text, and the
    // rest, -1 or 7 for example, get the general one.
    u32 text = restricted && chapter >= 1 && chapter <= 5 ? 459 : chapter == 0 ? 85984 : 1260;
    const u16* message = text == 459 ? TextFormat(459, {TextCoded(10, TextGet(ConstChapterGetName(u32(chapter))))})
                                     : TextGet(text);
    u32 t = Child(kUiChSelectTxtCharRestrict);
    const bool created = t == 0;
    if (created) {
        t = FrameCreate(frameId, 0, kUiChSelectTxtCharRestrict, CtlTextProc, 0, u"TxtCharRestrict");
        FramePushHandler(t, UiCtlHintProc, UI_HINT_VARIANT2);
        FrameSetLayer(t, 1);
        FrameApplyLayout(frameId, u"UiCharSelect");
    }
    CtlTextSetText(t, TextChars(message));
    FrameFade(t, 0.0f, 1.0f, kFade, created ? 4 : 0);
}

// Works out every button from the current state and can be repeated freely. Call it after a change
// to the selection, the counts, the access flag or the frame's enabled state.
void CCharSelectFrame::Buttons() {
    const bool e = FrameIsEnabled(frameId) != 0, r = (flags & kFlagNoAccess) != 0, s = Selected();
    Show(kUiChSelectPlay, s);
    Show(kUiChSelectCharCreate, s);
    Show(kUiChSelectPlayNoChar, !s);
    Show(kUiChSelectCharCreateNoChar, !s);
    // Creation needs a free slot: with 5 characters in 5 slots both create buttons are off.
    const bool create = e && !r && characters < slotCount;
    Enable(kUiChSelectCharCreate, create);
    Enable(kUiChSelectCharCreateNoChar, create);
    // Delete and rename do not look at the access flag, so an account that may not play can still
    // manage its characters.
    Enable(kUiChSelectCharDelete, e && characters && s);
    // A rename with no credits left stays off whatever the selection.
    Enable(kUiChSelectCharRename, e && characters && s && !RenameCreditsUsed());
    Enable(kUiChSelectEditAcct, e);
    Enable(kUiChSelectLogout, e);
    const bool play = e && !r && s;
    Enable(kUiChSelectPlay, play);
    Enable(kUiChSelectPlayNoChar, play);
    Enable(kUiChSelectStatus, play);
}

void CCharSelectFrame::OpenDialog(u32 id, FrProc proc) {
    // The dialog receives the address of this member, not of a local, so the pointer stays
    // readable after this method has returned. It leads to selected, so a dialog that reads it
    // later sees the selection of that moment.
    dialogName = selected;
    const u32 d = FrameCreate(frameId, 48, id, proc, uintptr_t(&dialogName), nullptr);
    if (d) FramePushHandler(d, UiCtlDlgProc, 0);
}

// Decides by the character's state: the rename state opens the rename dialog, another non-zero
// state is shown as an error code, and only state 0 goes on to play.
void CCharSelectFrame::Play() {
    if (!Selected()) {
        LogPrintA(2, "UiChSelect: Play without a selected character");
        return;
    }
    UiChEntry e;
    GcFindCharacter(selected, e.data());
    const u32 state = UiChEntryState(e.data());
    if (state == kUiChStateRename) {
        OpenDialog(kUiChSelectRenameDlg, UiChRenameProc);
        return;
    }
    if (state != 0) {
        UiErrorShowCode(frameId, kUiChSelectError, state);
        return;
    }
    // The request keeps its own copy of the name, because the selection may change before the
    // result arrives.
    StrCopyW(playing, selected, kGcNameUnits + 1);
    UiChEntry current;
    char16_t currentName[kGcNameUnits + 1];
    GcFindCharacter(nullptr, current.data());
    UiChEntryName(current.data(), currentName);
    // The character that is already current needs no request and enters at once.
    if (currentName[0] && StrCmpW(currentName, playing) == 0) {
        Enter(playing);
        return;
    }
    // The screen stays disabled behind the wait dialog until OnPlayDone enables it.
    FrameEnable(frameId, 0);
    FrameCreate(frameId, 0, kUiChSelectPlayWait, DlgNetCancelProc, 0, nullptr);
    const u32 zero[2] = {0, 0};
    FrameBroadcast(UI_MSG_GAME_ENTERED, uintptr_t(zero), 0);
    GcSendNameRequest(playing);
}

// Builds the play record from a fresh lookup and passes it to the parent. Both ways into the game
// end here: directly from Play and from OnPlayDone after a successful request.
void CCharSelectFrame::Enter(const char16_t* name) {
    UiChEntry e;
    char16_t found[kGcNameUnits + 1];
    const bool listed = GcFindCharacter(name, e.data()) != 0;
    UiChEntryName(e.data(), found);
    // The list may have been rebuilt while the request ran: the character
    // may be gone or renamed. Nothing enters then.
    if (!listed || StrCmpW(found, name) != 0 || UiChEntryState(e.data()) != 0) {
        LogPrintA(1, "UiChSelect: the character to play is no longer listed");
        FrameEnable(frameId, 1);
        return;
    }
    UiChPlayRecord record{};
    // The key is four little-endian words at byte offsets 0, 4, 8 and 12 from its start in the
    // entry.
    for (u32 i = 0; i < 4; ++i) record.key[i] = LeGet32(e.data() + kUiChEntryKey + 4 * i);
    StrCopyW(record.name, found, kGcNameUnits);
    const u32 length = LeGet32(e.data() + kUiChEntrySummaryLength);
    // A length larger than the record's buffer is set to 0, while the copy below fills the whole
    // buffer regardless. Readers must therefore go by summaryLength and not by the bytes.
    record.summaryLength = length > sizeof record.summary ? 0 : length;
    std::memcpy(record.summary, e.data() + kUiChEntrySummary, sizeof record.summary);
    u32 status = 0;
    if (const u32 list = Child(kUiChSelectStatus)) {
        const s32 index = CtlDropListGetSelection(list);
        // The value sent is the item's data, not its position: the second item has index 1 but
        // status 3. Without a list or a selection the status is 0.
        if (index >= 0) status = CtlDropListGetItemData(list, index);
    }
    KV_ASSERTM(status <= 3, "UiChSelect: online status out of range");
    record.status = status;
    // The record is on the stack, so the pointer is valid only during this notification.
    FrameNotifyParent(frameId, kUiChSelectNotifyEnter, uintptr_t(&record), 0);
}

void CCharSelectFrame::OnPlayDone(const FrPostedMsg* m) {
    // With no play request running, the event is not for this screen and is ignored.
    if (!playing[0]) return;
    char16_t name[kGcNameUnits + 1];
    StrCopyW(name, playing, kGcNameUnits + 1);
    // Cleared before the wait dialog goes and the screen is enabled, so that Busy is already false
    // by then. The copy in name carries the request's character on to Enter.
    playing[0] = 0;
    if (const u32 w = Child(kUiChSelectPlayWait)) FrameDestroy(w);
    FrameEnable(frameId, 1);
    const u32 result = PayloadResult(m);
    if (result == 0) Enter(name);
    else if (result != kResultCancelled)
        UiErrorShowFor(frameId, kUiChSelectError,
                       {kUiChEventPlayReady, static_cast<const u8*>(m->data), m->data ? m->length : 0, nullptr, 0});
}

void CCharSelectFrame::StartDelete(const char16_t* name) {
    FrameEnable(frameId, 0);
    // Must be filled while the confirming dialog is still open: when that dialog goes, Busy finds
    // the name and the screen stays disabled.
    StrCopyW(deleting, name, kGcNameUnits + 1);
    FrameCreate(frameId, 0, kUiChSelectDeleteWait, DlgNetCancelProc, 0, nullptr);
    GcCharacterRequest(deleting);
}

// Finishes a delete: parent and strip drop the slot, the stored order is adjusted, and Rebuild
// brings everything in line with the list.
void CCharSelectFrame::OnDeleteDone(const FrPostedMsg* m) {
    if (!deleting[0]) return;
    deleting[0] = 0;
    if (const u32 w = Child(kUiChSelectDeleteWait)) FrameDestroy(w);
    FrameEnable(frameId, 1);
    const u32 result = PayloadResult(m);
    if (result == kResultCancelled) return;
    if (result != 0) {
        UiErrorShowFor(frameId, kUiChSelectError,
                       {kUiChEventDeleted, static_cast<const u8*>(m->data), m->data ? m->length : 0, nullptr, 0});
        return;
    }
    // The list may have emptied under the request: nothing is left to remove.
    if (characters == 0) {
        LogPrintA(1, "UiChSelect: a delete finished with no character listed");
        return;
    }
    char16_t name[kGcNameUnits + 1];
    // The name follows the 4-byte result word in the payload.
    PayloadName(m, 4, name);
    const u32 frame = frameId;
    FrameNotifyParent(frame, kUiChSelectNotifyRemoveSlot, uintptr_t(name), 0);
    // The parent may destroy this screen while handling a notification, and this object must not
    // be used after that. The handle was copied to a local so that it can be tested without
    // touching a member.
    if (!FrameIsValid(frame)) return;
    if (const u32 selector = Child(kUiChSelectSelector)) FrameSendMessage(selector, kUiChSelectorRemove, uintptr_t(name), 0);
    if (!FrameIsValid(frame)) return;
    // Emptied so that Rebuild does not look for the deleted name and selects the current character
    // instead.
    selected[0] = 0;
    flags &= ~kFlagCharRestricted;
    Buttons();
    FadeOut(kUiChSelectInfo);
    FadeOut(kUiChSelectTxtCharRestrict);
    std::vector<UiChEntry> entries;
    UiChEntry e;
    for (u32 i = 0; GcGetCharacterInfo(i, e.data()); ++i) entries.push_back(e);
    const std::u16string order =
        UiChSelectOrderAfterDelete(entries, slotCount, name, PrGetString(kPrStringSlotOrder));
    // The order is stored before Rebuild, which reads it back to sort the slots.
    PrSetString(kPrStringSlotOrder, order.c_str());
    // After the last character is gone, the parent is sent to creation with slot 0. If that closes
    // this screen, the rebuild is skipped.
    if (--characters == 0) {
        Select(u"", false);
        FrameNotifyParent(frame, kUiChSelectNotifyCreate, 0, 0);
        if (!FrameIsValid(frame)) return;
    }
    Rebuild(sortOrder);
}

// Changes the name in place: the slots keep their order and models, and only panel, selection,
// parent and strip learn the new name.
void CCharSelectFrame::Renamed(const UiChRenameNames* names) {
    FadeOut(kUiChSelectInfo);
    FadeOut(kUiChSelectTxtCharRestrict);
    char16_t newName[kGcNameUnits + 1] = {};
    StrCopyW(newName, names->newName, kGcNameUnits + 1);
    ShowPanel(newName);
    StrCopyW(selected, newName, kNameUnits);
    UiPregameRename rename;
    // The sizes are those of the target arrays, so the arrays in UiChRenameNames must be at least
    // as long.
    std::memcpy(rename.oldName, names->oldName, sizeof rename.oldName);
    std::memcpy(rename.newName, names->newName, sizeof rename.newName);
    const u32 frame = frameId;
    FrameNotifyParent(frame, kUiChSelectNotifyRenameSlot, uintptr_t(&rename), 0);
    if (!FrameIsValid(frame)) return;
    if (const u32 selector = Child(kUiChSelectSelector))
        FrameSendMessage(selector, kUiChSelectorRename, uintptr_t(&rename), 0);
    Buttons();
}

// Applies a change of account rights without a rebuild, so existing slots and the selection stay.
// New access text is created first and then placed by the layout.
void CCharSelectFrame::AccountRefresh() {
    AccessTexts(GcGetAccountAccess(0) != 0);
    FrameApplyLayout(frameId, u"UiCharSelect");
    const u32 slots = 2 + GcGetAccountIdCount(kIdSlots);
    const u32 selector = Child(kUiChSelectSelector);
    // Adds free slots for the difference only: going from 2 to 4 adds two, and a smaller count
    // removes none. The loop needs the old slotCount, so the member is updated after it.
    for (u32 n = slotCount; n < slots; ++n) {
        UiPregameAddSlot slot{nullptr, nullptr};
        FrameNotifyParent(frameId, kUiChSelectNotifyAddSlot, uintptr_t(&slot), 0);
        UiChSelectorSlot card{nullptr, nullptr};
        if (selector) FrameSendMessage(selector, kUiChSelectorAdd, uintptr_t(&card), 0);
    }
    if (const u32 rename = Child(kUiChSelectCharRename)) {
        if (RenameCreditsUsed()) {
            FrameEnable(rename, 0);
            // A fade from 0 to 0 in no time sets the alpha at once. The other branch makes the
            // button visible again, and Buttons below has the last word on whether it is enabled.
            FrameFade(rename, 0.0f, 0.0f, 0.0f, 0);
        } else {
            FrameEnable(rename, 1);
            FrameFade(rename, 0.0f, 1.0f, 0.0f, 0);
        }
    }
    slotCount = slots;
    SlotCountText();
    Buttons();
}

void CCharSelectFrame::Offer(const FrPostedMsg* m) {
    // Eight bytes are needed: the offer value is the second word, at offset 4.
    if (!m->data || m->length < 8) {
        LogPrintA(1, "UiChSelect: a purchase offer reply too short (%u bytes)", m->length);
        return;
    }
    offer = LeGet32(static_cast<const u8*>(m->data) + 4);
    purchaseShown = 1;
    // A second reply reuses the existing purchase control and only sends it the new value.
    u32 p = Child(kUiChSelectPurchase);
    if (!p) p = FrameCreate(frameId, 0, kUiChSelectPurchase, UiCharPurchaseProc, 0, u"Purchase");
    FrameSendMessage(p, kUiCharPurchaseSetFlags, offer, 0);
    FrameApplyLayout(frameId, u"UiCharSelect");
}

// Tells the parent which slot to create in. The strip's selected position is preferred; if it
// stays -1, the last stored index is used.
void CCharSelectFrame::Create() {
    s32 index = -1;
    if (const u32 selector = Child(kUiChSelectSelector))
        FrameSendMessage(selector, kUiChSelectorGetSelected, 0, uintptr_t(&index));
    const u32 slot = index < 0 ? selectedIndex : u32(index);
    selected[0] = 0;
    FrameNotifyParent(frameId, kUiChSelectNotifyCreate, slot, 0);
}

// Sorts the posted events by code; play and delete results are matched to the request in progress
// by the handlers themselves. Code 20 is treated like an account update.
void CCharSelectFrame::OnPosted(uintptr_t w) {
    const auto* m = reinterpret_cast<const FrPostedMsg*>(w);
    if (!m) return;
    switch (m->code) {
        case 20:
        case kGcEventAccountUpdate: AccountRefresh(); break;
        case kUiChEventDeleted: OnDeleteDone(m); break;
        case kUiChEventPlayReady: OnPlayDone(m); break;
        case kUiChEventListChanged: Rebuild(sortOrder); break;
        case kUiChEventOffer: Offer(m); break;
        default: break;
    }
}

void CCharSelectFrame::OnChildNotify(uintptr_t w) {
    const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
    if (!n) return;
    // Text children tell of decoded texts with the same code: only controls click.
    const bool control = n->childId >= kUiChSelectLogout && n->childId != kUiChSelectInfo &&
                         n->childId != kUiChSelectSlotCount;
    if (n->code == CTL_BTN_NOTIFY_ACTIVATED && control) {
        char16_t sound[64];
        FileIdToName(kClickSound, sound);
        UiSoundPlay(sound, 0);
    }
    switch (n->childId) {
        case kUiChSelectLogout:
            if (n->code == CTL_BTN_NOTIFY_ACTIVATED) FrameNotifyParent(frameId, kUiChSelectNotifyLogout, 0, 0);
            break;
        case kUiChSelectTxtAcctRestrict:
            // Leaving through the account restriction text has the same effect as the logout
            // button.
            if (n->code == kUiChSelectAcctRestrictNotifyLeave) FrameNotifyParent(frameId, kUiChSelectNotifyLogout, 0, 0);
            break;
        case kUiChSelectPlay:
        case kUiChSelectPlayNoChar:
            if (n->code == CTL_BTN_NOTIFY_ACTIVATED) Play();
            break;
        case kUiChSelectPurchase:
            if (n->code == kUiCharPurchaseNotifyClicked) UiOpenUrlById(kPurchasePage);
            break;
        case kUiChSelectCharCreate:
        case kUiChSelectCharCreateNoChar:
            if (n->code == CTL_BTN_NOTIFY_ACTIVATED) Create();
            break;
        case kUiChSelectCharDelete:
            if (n->code == CTL_BTN_NOTIFY_ACTIVATED && Selected()) OpenDialog(kUiChSelectDeleteDlg, UiChDeleteProc);
            break;
        case kUiChSelectEditAcct:
            if (n->code == CTL_BTN_NOTIFY_ACTIVATED) FrameNotifyParent(frameId, kUiChSelectNotifyEditAccount, 0, 0);
            break;
        case kUiChSelectCharRename:
            if (n->code == CTL_BTN_NOTIFY_ACTIVATED && Selected()) OpenDialog(kUiChSelectPaidRenameDlg, UiChPaidRenameProc);
            break;
        case kUiChSelectDeleteDlg:
            // The confirmed dialog goes while its delete runs: the screen stays off.
            if (n->code == FrNotifyCreated) FrameEnable(frameId, 0);
            else if (n->code == FrNotifyDestroying && !Busy()) FrameEnable(frameId, 1);
            else if (n->code == kUiChDlgNotifyDone && n->wparam)
                StartDelete(reinterpret_cast<const char16_t*>(n->wparam));
            break;
        case kUiChSelectPaidRenameDlg:
        case kUiChSelectRenameDlg:
            if (n->code == FrNotifyCreated) FrameEnable(frameId, 0);
            else if (n->code == FrNotifyDestroying && !Busy()) FrameEnable(frameId, 1);
            else if (n->code == kUiChDlgNotifyDone && n->wparam)
                Renamed(reinterpret_cast<const UiChRenameNames*>(n->wparam));
            break;
        case kUiChSelectSelector:
            if (n->code == kUiChSelectorNotifyPick && n->wparam) {
                const auto* pick = reinterpret_cast<const UiChSelectorPick*>(n->wparam);
                // Select runs first so that Play and the button states already refer to the picked
                // slot when a button is pressed below.
                Select(pick->name, true);
                selectedIndex = s32(pick->index) < 0 ? 0 : pick->index;
                if (pick->pick) {
                    // A filled slot presses Play, a free one CharCreate. CharCreate is hidden when
                    // nothing is selected, but Buttons enables both create buttons alike, so its
                    // state is right all the same.
                    if (const u32 b = Child(pick->name && pick->name[0] ? kUiChSelectPlay : kUiChSelectCharCreate))
                        CtlBtnClick(b);
                }
            }
            break;
        case kUiChSelectSort:
            // The value is checked against the three known orders before it is stored and used.
            if (n->code == CTL_DROP_NOTIFY_SELECTED && n->wparam < 3) {
                PrSetChoice(kPrChoiceSortOrder, s32(n->wparam));
                Rebuild(u32(n->wparam));
            }
            break;
        case kUiChSelectDeleteWait:
            // Only the request is cancelled here. Closing the wait dialog and enabling the screen
            // is left to OnDeleteDone, as it is to OnPlayDone for the other wait dialog.
            if (n->code == kDlgNetCancelNotify) GcCancelRequests(kCancelDelete);
            break;
        case kUiChSelectPlayWait:
            if (n->code == kDlgNetCancelNotify) GcCancelRequests(kCancelPlay);
            break;
        default: break;
    }
}

void CCharSelectFrame::OnPaint(uintptr_t w) {
    const auto* p = reinterpret_cast<const FrPaintInfo*>(w);
    if (!p) return;
    char16_t name[64];
    FileIdToName(kBandTexture, name);
    // With y running upward, this is a band 64 units high along the bottom edge, as wide as the
    // client area.
    FrameAddTexture(frameId, {0, 0, p->clientWidth, 64}, name, {256, 64}, {0, 0}, {256, 64}, 7, 0x12, 7, nullptr);
}

// Answers the commands other code sends to the screen; codes it does not know go on to the common
// dispatch.
u32 CCharSelectFrame::OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    switch (info->code) {
        case kUiChSelectGetSelected:
            // The index is both written to l and returned. It is 0 for the first slot and also
            // when nothing was selected, so it does not prove a selection.
            if (l) *reinterpret_cast<s32*>(l) = s32(selectedIndex);
            return selectedIndex;
        case kUiChSelectPlayName:
            if (w) {
                Select(reinterpret_cast<const char16_t*>(w), false);
                Play();
            }
            return 0;
        case kUiChSelectSelectName:
            if (w) Select(reinterpret_cast<const char16_t*>(w), false);
            return 0;
        case UI_MSG_CHAPTER_ACCESS_CHANGED: AccountRefresh(); return 0;
        case UI_MSG_PURCHASE_OFFER_QUERY:
            if (l) {
                // The caller must supply room for three words; the offer goes in the middle one.
                auto* out = reinterpret_cast<u32*>(l);
                out[0] = 0;
                out[1] = offer;
                out[2] = 0;
            }
            return 0;
        default: return UiCtlDispatch(this, info, w, l);
    }
}

// The sort box.
constexpr u32 kSortList = 0;
constexpr u32 kSortLabel = 1;

// Places the label at the left and the list in what remains, both centred in height. With width
// 200, a label 60 wide and a text height of 16, the gap is 8, the list starts at 68 and may
// measure up to 132.
void SortPlace(u32 frame, float width, float height) {
    const u32 label = FrameGetChild(frame, kSortLabel), list = FrameGetChild(frame, kSortList);
    if (!label || !list) return;
    const float gap = FrameGetTextHeight(frame) * 0.5f;
    const FrSizeF a = FrameMeasure(label, {width, height});
    FrameSetRect(label, {0, (height - a.h) * 0.5f}, a);
    const float rest = width - a.w - gap;
    // In a box narrower than label and gap the remainder would be negative, so the list is
    // measured with width 0.
    const FrSizeF b = FrameMeasure(list, {rest > 0 ? rest : 0, height});
    FrameSetRect(list, {a.w + gap, (height - b.h) * 0.5f}, b);
}

// The sort order's label and list.
class CSort final : public UiCtlInstance {
public:
    void OnAttach(uintptr_t) override {
        const u32 list = FrameCreate(frameId, 768, kSortList, UiCtlDropListProc, 0, nullptr);
        for (u32 i = 0; i < 3; ++i) CtlDropListAddItem(list, TextChars(TextGet(kSortTexts[i])), i);
        const s32 order = PrGetChoice(kPrChoiceSortOrder);
        // A stored order outside 0 to 2 shows the first item.
        FrameSendMessage(list, CTL_DROP_MSG_SET_SELECTION, order >= 0 && order < 3 ? u32(order) : 0, 0);
        const u32 label = FrameCreate(frameId, 0x2300, kSortLabel, CtlTextProc, 0, nullptr);
        CtlTextSetText(label, TextChars(TextGet(36213)));
        FrameSetFont(label, 8);
    }
    void OnChildNotify(uintptr_t w) override {
        // Only the list's choices: the label's own notices are not the screen's business.
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        // Passed on with code and parameters unchanged; the screen receives it under the sort
        // box's own id. Codes up to 5 stop here.
        if (n && n->childId == kSortList && n->code > 5) FrameNotifyParent(frameId, n->code, n->wparam, n->lparam);
    }
    void OnSize(uintptr_t w) override {
        if (const auto* s = reinterpret_cast<const FrSizeMsg*>(w)) SortPlace(frameId, s->clientWidth, s->clientHeight);
    }
    // Measured from the label and the list when both are there.
    bool OnAnswer(const FrMsgInfo* info, uintptr_t w, uintptr_t) {
        const auto* m = reinterpret_cast<const FrMeasureMsg*>(w);
        const u32 label = Child(kSortLabel), list = Child(kSortList);
        // Other messages, and a measure before both children exist, return false and so are not
        // answered here.
        if (info->code != FrMsgMeasure || !m || !m->out || !label || !list) return false;
        const FrSizeF a = FrameMeasure(label, {m->availableWidth, m->availableHeight});
        const FrSizeF b = FrameMeasure(list, {m->availableWidth, m->availableHeight});
        // The gap of half a text height must match the one in SortPlace, or the list would get
        // less room than was measured. A label of 60, a gap of 8 and a list of 90 ask for 158.
        m->out->w = a.w + FrameGetTextHeight(frameId) * 0.5f + b.w;
        m->out->h = a.h > b.h ? a.h : b.h;
        return true;
    }
};

}  // namespace IUiChSelect

using namespace IUiChSelect;

u32 UiChSelectProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CCharSelectFrame>::Proc(info, w, l);
}

// CCharSelectFrame::OnAttach creates its kUiChSelectSort child with this procedure, and the
// choices come back to its OnChildNotify.
u32 UiChSelectSortProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<IUiChSelect::CSort>::Proc(info, w, l);
}
