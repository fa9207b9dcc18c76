/*
 * Runs three skill windows: one spends a tome item on an unlocked skill, one puts an offered skill
 * into a skillbar slot, and one captures a skill from a server offer. A window reads its creation
 * record and builds its children on attach, then turns button presses into client requests and
 * goes away. Client messages registered on attach come back through OnControl and refresh lists,
 * icons and buttons, or end the window. The tome and capture windows leave the selection in the
 * list control and ask for it when needed, while the placement window keeps the chosen slot itself
 * and must answer its offer exactly once.
 */
#include "ui/game/windows/GmSkDialogs.h"

#include <algorithm>
#include <vector>

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "base/rtl/Str.h"
#include "client/AcctCliApi.h"
#include "client/ChCliApi.h"
#include "client/ChCliProfession.h"
#include "client/ChCliSkill.h"
#include "client/ChCliSkillUse.h"
#include "client/CliUiMsg.h"
#include "client/ItCliApi.h"
#include "client/MsCliApi.h"
#include "const/ConstChapter.h"
#include "const/ConstChar.h"
#include "const/ConstSkill.h"
#include "engine/controls/CtlBtn.h"
#include "engine/controls/CtlDef.h"
#include "engine/controls/CtlFrameList.h"
#include "engine/controls/CtlText.h"
#include "engine/controls/CtlTextMl.h"
#include "frames/FrApi.h"
#include "frames/FrContent.h"
#include "frames/FrForm.h"
#include "frames/FrMsg.h"
#include "frames/FrRect.h"
#include "frames/FrRelation.h"
#include "frames/FrText.h"
#include "frames/FrTimer.h"
#include "frames/FrTooltip.h"
#include "text/TextApi.h"
#include "text/TextEncode.h"
#include "ui/UiCtlDefInstance.h"
#include "ui/UiCtlInstance.h"
#include "ui/UiTip.h"
#include "ui/controls/UiCtlBorder.h"
#include "ui/controls/UiCtlBtn.h"
#include "ui/game/controls/GmCtlSkCard.h"
#include "ui/game/controls/GmCtlSkImage.h"
#include "ui/game/controls/GmCtlSkList.h"
#include "ui/game/controls/GmTipSkill.h"

namespace IGmSkDialogs {

constexpr u32 kSkillElite = 0x4;
// Both low bits mark a known skill. A list may keep only bit 0 of them, so tests must accept that
// bit alone and never compare for equality with 3.
constexpr u32 kKnown = 3;
constexpr u32 kCaptureCampaignTip = 71304;
// Text id used in place of a profession name when the profession number is above 10.
constexpr u32 kNameText = 3;
constexpr u32 kCloseTimer = 1;

u32 Child(u32 frame, u32 id) { return FrameGetChild(frame, id); }

void Button(u32 frame, u32 id, u32 style, const char16_t* name, u32 text) {
    if (const u32 b = FrameCreate(frame, style, id, UiCtlBtnProc, 0, name)) CtlBtnSetText(b, TextChars(TextGet(text)));
}

// The result starts at zero, so a missing list reads the same as an empty selection: skill 0,
// which callers treat as nothing chosen.
SkListItem Selection(u32 list) {
    SkListItem s{0, 0};
    if (list) FrameSendMessage(list, GM_SKLIST_MSG_SELECTION, 0, uintptr_t(&s));
    return s;
}

// Tests the chapter's bit in the access mask: with access 5 (binary 101), chapters 0 and 2 are
// open and chapter 1 is not. The range test comes first because shifting a 32-bit value by 32 or
// more is undefined. The skill id itself is not checked here; callers pass ids already held below
// kConstSkillCount.
bool CampaignOpen(u32 skill) {
    const u32 chapter = ConstSkillGet(skill)->chapter;
    return chapter < 32 && (MsCliGetChapterAccess() >> chapter & 1);
}

const u16* ProfessionName(u32 p) { return TextGet(p <= 10 ? ConstCharGetProfessionName(p) : kNameText); }

// Two buttons of a fixed width at the bottom right, the cancel button
// rightmost; -> the height they take.
float BottomButtons(u32 frame, u32 cancel, u32 ok, float width, float buttonWidth) {
    float height = 0;
    float right = width;
    // Goes from the right edge inwards, so cancel must come first. With width 400 and buttons of
    // 100, cancel starts at x 300 and ok at 200; if cancel is missing, ok takes its place.
    for (u32 id : {cancel, ok}) {
        const u32 b = Child(frame, id);
        if (!b) continue;
        const float h = std::max(FrameGetMinSize(b).h, 24.0f);
        // Heights grow upwards in these layouts, so y 0 is the bottom edge of the window.
        FrameSetRect(b, {right - buttonWidth, 0}, {buttonWidth, h});
        right -= buttonWidth;
        height = std::max(height, h);
    }
    return height;
}

// Held to at least 1, so that gaps and minimum heights built from it don't collapse to zero.
float LineHeight() { return std::max(FontGetLineHeight(0), 1.0f); }

// ---- the skill tome ----

class CGmSkTome final : public UiCtlInstance {
public:
    // The message parameter points to a cell holding the creation parameter, hence the double
    // read; either level may be null.
    void OnAttach(uintptr_t w) override {
        const auto* r = w ? reinterpret_cast<const GmSkTomeRecord*>(*reinterpret_cast<const uintptr_t*>(w)) : nullptr;
        const u32 f = frameId;
        if (!r || !r->item || r->profession > 10) {
            LogPrintA(2, "GmSkTome: a tome record without an item or with profession %u; closed",
                      r ? r->profession : 0u);
            // The frame is not destroyed from inside its own attach. The timer hands that to
            // OnTimer, and the early return leaves the window without children or registered
            // messages until then.
            FrameSetTimer(f, kCloseTimer, 0);
            return;
        }
        // Copied, so later handlers don't depend on the creator keeping the record alive.
        tome = *r;
        Button(f, kGmSkTomeLearn, 0x8100, u"BtnLearn", 58763);
        Button(f, kGmSkTomeCancel, 0x8100, u"BtnCancel", 24);
        if (const u32 list = FrameCreate(f, 0, kGmSkTomeList, GmCtlSkListProc, 0, u"ListSkills")) {
            FrameSendMessage(list, GM_SKLIST_MSG_FLAGS, u32(-3), 0);
            FrameSendMessage(list, GM_SKLIST_MSG_AGENT, ChCliGetOwnAgentId(), 0);
            FrameSendMessage(list, GM_SKLIST_MSG_VIEW, 2, 0);
            const u16* caption = TextFormat(tome.elite ? 58898 : 58899, {TextCoded(10, ProfessionName(tome.profession))});
            FrameSendMessage(list, GM_SKLIST_MSG_CAPTION, uintptr_t(caption), 0);
        }
        if (const u32 t = FrameCreate(f, 256, kGmSkTomeText, CtlTextMlProc, 0, u"TxtInfo"))
            CtlTextMlSetText(t, TextChars(TextGet(58764)));
        // The list is filled before LearnState, which reads the selection from it to set the learn
        // button.
        Fill();
        LearnState();
        for (u32 code : {UI_MSG_PROFESSION_CHANGED, UI_MSG_SKILL_LEARNED, UI_MSG_SKILL_LOST, UI_MSG_SKILLS_RESET,
                         UI_MSG_ACCT_SKILL_ADDED, UI_MSG_ACCT_SKILLS_REPLACED, UI_MSG_ITEM_REMOVED})
            FrameRegisterNotify(f, code);
    }

    void OnTimer(uintptr_t w) override {
        const auto* t = reinterpret_cast<const FrTimerMsg*>(w);
        // The window may already be going when the timer fires; the check prevents a second
        // destroy.
        if (t && t->id == kCloseTimer && !FrameIsDestroying(frameId)) FrameDestroy(frameId);
    }

    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (!n) return;
        if (n->childId == kGmSkTomeLearn && n->code == CTL_BTN_NOTIFY_ACTIVATED) {
            const SkListItem s = Selection(List());
            // The selection is read again at the press and tested as in LearnState, so the request
            // doesn't rely on the button's enabled state being current.
            if (!s.skill || (s.flags & kKnown)) return;
            ItCliRequestUseTome(tome.item, s.skill);
            FrameDestroy(frameId);
        } else if (n->childId == kGmSkTomeCancel && n->code == CTL_BTN_NOTIFY_ACTIVATED) {
            FrameDestroy(frameId);
        } else if (n->childId == kGmSkTomeList && n->code == GM_SKLIST_NOTIFY_SELECTED) {
            LearnState();
        }
    }

    // Works from both ends: buttons at the bottom, text at the top, and the list takes what is
    // left, with half a line of space on either side. With height 400, line height 16, buttons 24
    // and text 32, top becomes 360 and low 32, so the list is 328 high.
    void OnSize(uintptr_t w) override {
        const auto* s = reinterpret_cast<const FrSizeMsg*>(w);
        if (!s || s->clientWidth <= 0 || s->clientHeight <= 0) return;
        const float bottom = BottomButtons(frameId, kGmSkTomeCancel, kGmSkTomeLearn, s->clientWidth, 100);
        const float half = LineHeight() / 2;
        float top = s->clientHeight;
        if (const u32 t = IGmSkDialogs::Child(frameId, kGmSkTomeText)) {
            const float h = std::max(FrameGetMinSize(t).h, LineHeight());
            FrameSetRect(t, {0, top - h}, {s->clientWidth, h});
            top -= h;
        }
        top -= half;
        const float low = bottom + half;
        // A window too small for all parts gives the list height 0 instead of a negative one.
        if (const u32 list = List()) FrameSetRect(list, {0, low}, {s->clientWidth, std::max(0.0f, top - low)});
    }

    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        const auto* r = reinterpret_cast<const u32*>(w);
        switch (info->code) {
            case UI_MSG_PROFESSION_CHANGED:
                // The message carries the agent, then two professions. The window stays while
                // either of them matches the tome: for professions 1 and 5 a tome of profession 5
                // stays open and one of profession 3 closes.
                if (r && r[0] == ChCliGetOwnAgentId() && tome.profession != r[1] && tome.profession != r[2])
                    FrameDestroy(frameId);
                return 0;
            case UI_MSG_SKILL_LEARNED:
            case UI_MSG_SKILL_LOST:
            case UI_MSG_SKILLS_RESET:
            case UI_MSG_ACCT_SKILL_ADDED:
            case UI_MSG_ACCT_SKILLS_REPLACED:
                // These events can change which skills are unlocked or which are known, so the
                // list is rebuilt as a whole and the button judged again afterwards.
                Fill();
                LearnState();
                return 0;
            case UI_MSG_ITEM_REMOVED:
                // Without its item the tome can't be used; word 1 of the message is compared with
                // the item id kept from the record.
                if (r && r[1] == tome.item) FrameDestroy(frameId);
                return 0;
            default: return FrameDefProc(info, w, l);
        }
    }

private:
    u32 List() const { return IGmSkDialogs::Child(frameId, kGmSkTomeList); }

    // Rebuilds the list from the account's unlock bits, keeping skills of the tome's profession
    // and elite kind whose campaign is open. Known skills stay listed but carry kKnown, which
    // keeps the learn button off.
    void Fill() {
        const u32 list = List();
        if (!list) return;
        // Must be read before the clear, which would otherwise lose the player's choice.
        const SkListItem kept = Selection(list);
        FrameSendMessage(list, GM_SKLIST_MSG_CLEAR, 0, 0);
        std::vector<u32> unlocked;
        AcctCliGetSkillUnlockBits(&unlocked);
        // Bit n of the vector stands for skill n: skill 70 is bit 6 of word 2. Counting starts at
        // 1 because 0 means no skill, and the second bound stops at the end of the vector, so an
        // empty one lists nothing.
        for (u32 skill = 1; skill < kConstSkillCount && skill / 32 < unlocked.size(); ++skill) {
            if (!(unlocked[skill / 32] >> (skill % 32) & 1)) continue;
            const ConstSkillRow* row = ConstSkillGet(skill);
            // Both sides are reduced to true or false before comparing, since the flag test yields
            // 4 while the record's elite field may be another nonzero value.
            if (row->profession != tome.profession || ((row->flags & kSkillElite) != 0) != (tome.elite != 0) ||
                !CampaignOpen(skill))
                continue;
            const SkListItem e{skill, ChCliGetSkillState(skill) ? kKnown : 0};
            FrameSendMessage(list, GM_SKLIST_MSG_ADD, uintptr_t(&e), 0);
        }
        if (kept.skill) FrameSendMessage(list, GM_SKLIST_MSG_SELECT, uintptr_t(&kept), 0);
    }

    void LearnState() {
        const SkListItem s = Selection(List());
        // The list's setting -3 keeps only bit 0 of a known skill's flags.
        if (const u32 b = IGmSkDialogs::Child(frameId, kGmSkTomeLearn)) FrameEnable(b, s.skill && !(s.flags & kKnown) ? 1 : 0);
    }

    // Stays zeroed when the record is rejected on attach.
    GmSkTomeRecord tome{};
};

// ---- the skill placement ----

class CGmSkPlace final : public UiCtlDefInstance {
public:
    // Reads the record as plain words: word 1 is the skill and word 2, when nonzero, picks the
    // not-owned texts and layout. A missing record or a skill outside the table gives skill 0, and
    // the window still opens so that the offer can be answered.
    void OnAttach(uintptr_t w) override {
        const auto* r = w ? reinterpret_cast<const u32*>(*reinterpret_cast<const uintptr_t*>(w)) : nullptr;
        const u32 f = frameId;
        skill = r && r[1] < kConstSkillCount ? r[1] : 0;
        if (r && !skill) LogPrintA(2, "GmSkPlace: offered skill %u is past the skill table", r[1]);
        const bool notOwned = r && r[2];
        const u32 own = ChCliGetOwnAgentId();
        Text(kGmSkPlaceTitle, u"TxtTitle", 870, 8);
        Text(kGmSkPlaceLearned, u"TxtLearned", notOwned ? 871 : 56176, 0);
        if (const u32 card = FrameCreate(f, 0, kGmSkPlaceInfo, GmCtlSkCardProc, 0, u"SkillInfo")) {
            FramePushHandler(card, UiCtlBorderProc, 2);
            FrameSendMessage(card, GM_SKCARD_MSG_AGENT, own, 0);
            FrameSendMessage(card, GM_SKCARD_MSG_SKILL, skill, 0);
        }
        Text(kGmSkPlaceNoRoom, u"TxtNoRoom", notOwned ? 872 : 56177, 0);
        if (notOwned) Text(kGmSkPlaceLater, u"TxtLater", 873, 0);
        Button(f, kGmSkPlaceEquip, 0x9000, u"BtnEquip", notOwned ? 874 : 56175);
        // Off until Choose has a slot; there is nothing to place before that.
        if (const u32 b = IGmSkDialogs::Child(f, kGmSkPlaceEquip)) FrameEnable(b, 0);
        Button(f, kGmSkPlaceCancel, 0x8000, u"BtnCancel", notOwned ? 875 : 24);
        if (const u32 border = FrameCreate(f, 0, kGmSkPlaceBorder, UiCtlBorderProc, 0, u"IconBorder"))
            FrameSetMouseFlags(border, 0, ~0u);
        if (const u32 image = FrameCreate(f, 0, kGmSkPlaceChosen, GmCtlSkImageProc, 0, nullptr)) {
            FrameSendMessage(image, GM_SKIMAGE_MSG_SKILL, skill, 0);
            // Hidden until a slot is picked, when Choose moves it next to that slot's icon and
            // shows it.
            FrameShow(image, 0);
        }
        for (u32 i = 0; i < kGmSkPlaceSlots; ++i) {
            char16_t name[16] = {};
            // Names count from 1 while child ids and slots count from 0, so slot 0 is SkillIcon1.
            StrPrintfW(name, 16, u"SkillIcon%u", i + 1);
            FrameCreate(f, 0, kGmSkPlaceIcon0 + i, GmSkPlaceIconProc, 0, name);
        }
        FrameApplyLayout(f, notOwned ? u"GmSkillPlace-NotOwned" : u"GmSkillPlace");
        // Shows the present bar at once; the message registered next repeats this when the bar
        // changes.
        Icons();
        FrameRegisterNotify(f, UI_MSG_SKILLBAR_CHANGED);
    }

    // Closing declines the offer. OnDetach may follow with the same answer, which the answered
    // flag then swallows.
    void OnCloseQuery(uintptr_t) override { Answer(-1); }

    // A window that goes without a close (the registry replacing it, the
    // world ending) still declines, so every offer gets its one answer.
    void OnDetach() override { Answer(-1); }

    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (!n) return;
        if (n->childId == kGmSkPlaceEquip && n->code == CTL_BTN_NOTIFY_ACTIVATED) {
            if (chosen >= kGmSkPlaceSlots) return;
            // The answer must go out before the frame is destroyed: OnDetach sends -1 if none has
            // been given, and that would turn the placement into a refusal.
            Answer(s32(chosen));
            FrameDestroy(frameId);
        } else if (n->childId == kGmSkPlaceCancel && n->code == CTL_BTN_NOTIFY_ACTIVATED) {
            // Sends no answer of its own; the decline comes from the close handler or, failing
            // that, from OnDetach.
            FrameClose(frameId);
        } else if (n->code == FrNotifyMouseDown && n->childId >= kGmSkPlaceIcon0 && n->childId < kGmSkPlaceIcon0 + kGmSkPlaceSlots) {
            Choose(n->childId - kGmSkPlaceIcon0);
        }
    }

    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case UI_MSG_SKILLBAR_CHANGED:
                if (const auto* r = reinterpret_cast<const u32*>(w); r && r[0] == ChCliGetOwnAgentId()) Icons();
                return 0;
            case GM_SKDLG_MSG_GET_STATE:
                // The slot reads ~0 while none is chosen; the second field is 0 because this
                // window has no status text to report.
                if (auto* s = reinterpret_cast<GmSkDialogState*>(w)) *s = {chosen, 0};
                return 0;
            default: return FrameDefProc(info, w, l);
        }
    }

private:
    void Text(u32 id, const char16_t* name, u32 text, u32 font) {
        if (const u32 t = FrameCreate(frameId, 0, id, CtlTextProc, 0, name)) {
            CtlTextSetText(t, TextChars(TextGet(text)));
            // Font 0 means leave the control's own font.
            if (font) FrameSetFont(t, font);
        }
    }

    // Copies the own agent's skillbar into the slot icons. The locals start at 0, and an id past
    // the skill table is sent as 0 too, so such a slot shows as empty. The same message lets the
    // icon class update its tooltip.
    void Icons() {
        const u32 own = ChCliGetOwnAgentId();
        for (u32 i = 0; i < kGmSkPlaceSlots; ++i) {
            u32 s = 0, copy = 0;
            ChCliGetSkillbarSlot(own, i, &s, &copy);
            if (const u32 icon = IGmSkDialogs::Child(frameId, kGmSkPlaceIcon0 + i))
                FrameSendMessage(icon, GM_SKIMAGE_MSG_SKILL, s < kConstSkillCount ? s : 0, 0);
        }
    }

    // Moves the choice to another slot. The member keeps the old slot until the last line, because
    // the old marker still has to be removed through it; a missing icon leaves the former choice
    // untouched.
    void Choose(u32 slot) {
        if (slot == chosen) return;
        const u32 f = frameId;
        const u32 icon = IGmSkDialogs::Child(f, kGmSkPlaceIcon0 + slot);
        if (!icon) return;
        FrameSendMessage(icon, GM_SKIMAGE_MSG_MARKER_B, 1, 0);
        if (const u32 image = IGmSkDialogs::Child(f, kGmSkPlaceChosen)) {
            FrPointF at{};
            FrSizeF size{};
            FrameGetGeometry(icon, &at, &size, nullptr, nullptr);
            // Puts the preview just above the icon at the same size, with a gap of 2: an icon at y
            // 10 with height 40 gives a preview at y 52.
            FrameSetRect(image, {at.x, at.y + size.h + 2}, size);
            FrameShow(image, 1);
        }
        // On the first choice the old value is ~0, so there is no marker to take off.
        if (chosen < kGmSkPlaceSlots)
            if (const u32 old = IGmSkDialogs::Child(f, kGmSkPlaceIcon0 + chosen)) FrameSendMessage(old, GM_SKIMAGE_MSG_MARKER_B, 0, 0);
        if (const u32 b = IGmSkDialogs::Child(f, kGmSkPlaceEquip)) FrameEnable(b, 1);
        chosen = slot;
    }

    // Sends the single answer: a slot from 0, or -1 to decline, which goes out as 0xFFFFFFFF. The
    // flag is set before the request, so a second call, even one made during it, does nothing.
    void Answer(s32 slot) {
        if (answered) return;
        answered = true;
        ChCliPlaceOfferedSkill(u32(slot));
    }

    // The value ~0 lies outside the slot range and stands for no choice, which lets one range test
    // cover it everywhere.
    u32 skill = 0, chosen = ~0u;
    bool answered = false;
};

// ---- a slot icon of the placement ----

class CPlaceIcon final : public UiCtlInstance {
public:
    // Names the skill image control as the base class; FrameDefProc calls in this class reach it,
    // so this class adds only tooltip and hover behaviour.
    static void OnClassQuery(FrClassQuery* q) { FrameAnswerBase(uintptr_t(q), GmCtlSkImageProc); }
    void OnAttach(uintptr_t) override { FrameSetTooltipPlacement(frameId, 12, 3, {-4, -4}); }
    void OnMouseHover(uintptr_t w) override {
        hovered = w != 0;
        // The enlarged icon reaches over its neighbours, so it is raised while hovered and put
        // back afterwards. The content is then cleared because its painted size has changed.
        FrameSetLayer(frameId, hovered ? 1 : 0);
        FrameClearContent(frameId);
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        if (info->code == GM_SKIMAGE_MSG_SKILL) {
            // The tooltip follows the skill, and an empty slot loses it. The message still goes on
            // to the base below, which needs it to show the picture.
            if (w) GmTipSkillSet(frameId, {u32(w), 0, 0, ChCliGetOwnAgentId(), 0});
            else FrameSetTooltip(frameId, 0, nullptr, nullptr, 0);
        }
        return FrameDefProc(info, w, l);
    }
    // The hovered icon grows by a tenth on every side: the base paints it so.
    bool OnAnswer(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        const auto* p = reinterpret_cast<const FrPaintInfo*>(w);
        // Returning false leaves the message to normal handling; only the paint of a hovered icon
        // is taken over.
        if (info->code != FrMsgPaint || !p || !hovered) return false;
        // Works on a copy, so the caller's paint data keeps its real rectangle. A client area from
        // 0 to 40 gives a step of 4 and is painted from -4 to 44.
        FrPaintInfo grown = *p;
        const float dx = (p->client.x1 - p->client.x0) / 10, dy = (p->client.y1 - p->client.y0) / 10;
        grown.client = {p->client.x0 - dx, p->client.y0 - dy, p->client.x1 + dx, p->client.y1 + dy};
        FrameDefProc(info, uintptr_t(&grown), l);
        return true;
    }

    bool hovered = false;
};

// ---- the skill capture ----

class CGmSkCapture final : public UiCtlInstance {
public:
    void OnAttach(uintptr_t w) override {
        const auto* r = w ? reinterpret_cast<const ChCliSkillOffer*>(*reinterpret_cast<const uintptr_t*>(w)) : nullptr;
        const u32 f = frameId;
        Button(f, kGmSkCaptureTake, 0x88000, u"BtnCapture", 863);
        Button(f, kGmSkCaptureCancel, 0x88000, u"BtnCancel", 864);
        const u32 agents = FrameCreate(f, 0, kGmSkCaptureAgents, CtlFrameListProc, 0, u"ListAgents");
        const u32 list = FrameCreate(f, 0, kGmSkCaptureList, GmCtlSkListProc, 0, u"ListSkills");
        if (list) {
            FrameSendMessage(list, GM_SKLIST_MSG_FLAGS, 0, 0);
            FrameSendMessage(list, GM_SKLIST_MSG_AGENT, ChCliGetOwnAgentId(), 0);
            FrameSendMessage(list, GM_SKLIST_MSG_VIEW, 0, 0);
            FrameSendMessage(list, GM_SKLIST_MSG_CAPTION, uintptr_t(Caption()), 0);
        }
        if (const u32 t = FrameCreate(f, 0, kGmSkCaptureHeading, CtlTextMlProc, 0, u"TxtHeading")) {
            CtlTextMlSetText(t, TextChars(TextGet(861)));
            FrameSetFont(t, 8);
        }
        const u32 status = FrameCreate(f, 0, kGmSkCaptureStatus, CtlTextMlProc, 0, u"TxtStatus");
        // The record comes from the server: an empty one shows no agents and
        // still lets the player decline.
        const u32 agentCount = r && r->agents ? std::min(r->countB, kSkillOfferListLimit) : 0;
        // In this record countA belongs to the skills and countB to the agents. A null array
        // counts as empty, and both counts are capped at kSkillOfferListLimit before the loops
        // read the arrays.
        const u32 skillCount = r && r->skills ? std::min(r->countA, kSkillOfferListLimit) : 0;
        if (!agentCount) LogPrintA(2, "GmSkCapture: a capture offer without agents");
        for (u32 i = 0; agents && i < agentCount; ++i)
            if (const u32 item = CtlFrameListAddItem(agents, 0x20000, i, CtlTextMlProc, 0))
                CtlTextMlSetText(item, TextChars(ChCliGetAgentName(r->agents[i])));
        u32 unknown = 0, listed = 0;
        for (u32 i = 0; list && i < skillCount; ++i) {
            const u32 skill = r->skills[i];
            // Skips ids that can't be looked up. They don't count as listed either, so an offer
            // holding only such ids reports the same status as an empty one.
            if (!skill || skill >= kConstSkillCount) continue;
            const bool known = ChCliGetSkillState(skill) != 0;
            if (!known) ++unknown;
            ++listed;
            const SkListItem e{skill, known ? kKnown : 0};
            FrameSendMessage(list, GM_SKLIST_MSG_ADD, uintptr_t(&e), 0);
        }
        // Picks 867 when nothing was listed, 866 when every listed skill is already known, and 865
        // when at least one can still be learned. Two listed skills with one known give unknown 1
        // and so 865.
        statusText = !listed ? 867 : !unknown ? 866 : 865;
        if (status) CtlTextMlSetText(status, TextChars(TextGet(statusText)));
        CaptureState();
        FrameRegisterNotify(f, UI_MSG_SKILL_LEARNED);
        FrameRegisterNotify(f, UI_MSG_SKILL_CAPTURE_END);
    }

    // Closing the window counts as declining the capture.
    void OnCloseQuery(uintptr_t) override { ChCliCaptureCancel(); }

    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (!n) return;
        if (n->childId == kGmSkCaptureTake && n->code == CTL_BTN_NOTIFY_ACTIVATED) {
            const SkListItem s = Selection(List());
            // Repeats the conditions of CaptureState before sending: a selected skill, not yet
            // known, from an open campaign.
            if (!s.skill || (s.flags & 1) || !CampaignOpen(s.skill)) return;
            ChCliCaptureSkill(s.skill);
            FrameDestroy(frameId);
        } else if (n->childId == kGmSkCaptureCancel && n->code == CTL_BTN_NOTIFY_ACTIVATED) {
            // Sent explicitly because the window is destroyed here, not closed through the close
            // query.
            ChCliCaptureCancel();
            FrameDestroy(frameId);
        } else if (n->childId == kGmSkCaptureList && n->code == GM_SKLIST_NOTIFY_SELECTED) {
            CaptureState();
        }
    }

    void OnSize(uintptr_t w) override {
        const auto* s = reinterpret_cast<const FrSizeMsg*>(w);
        if (!s || s->clientWidth <= 0 || s->clientHeight <= 0) return;
        const float bottom = BottomButtons(frameId, kGmSkCaptureCancel, kGmSkCaptureTake, s->clientWidth, 120);
        const float line = LineHeight();
        float top = s->clientHeight;
        // Places one child below the previous one and lowers top by its height; a missing child
        // takes no space. The order of the calls is therefore the order on screen, from the top
        // down.
        const auto stack = [&](u32 id, float indent) {
            const u32 c = IGmSkDialogs::Child(frameId, id);
            if (!c) return;
            const float h = std::max(FrameGetMinSize(c).h, line);
            FrameSetRect(c, {indent, top - h}, {std::max(0.0f, s->clientWidth - indent), h});
            top -= h;
        };
        stack(kGmSkCaptureStatus, 0);
        top -= line;
        stack(kGmSkCaptureHeading, 0);
        stack(kGmSkCaptureAgents, 20);
        top -= line;
        if (const u32 list = List()) FrameSetRect(list, {0, bottom}, {s->clientWidth, std::max(0.0f, top - bottom)});
    }

    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case UI_MSG_SKILL_LEARNED: {
                const auto* r = reinterpret_cast<const u32*>(w);
                const u32 list = List();
                if (!r || !list || !r[0] || r[0] >= kConstSkillCount) return 0;
                u32 count = 0;
                // Asks the list whether it holds this skill. A skill learned some other way that
                // is not part of the offer must not be added.
                FrameSendMessage(list, GM_SKLIST_MSG_COUNT, r[0], uintptr_t(&count));
                if (!count) return 0;
                // The known mark is part of the entry, so the unknown entry is taken out and a
                // known one added. The capture button is then judged again from the resulting
                // selection.
                const SkListItem old{r[0], 0}, now{r[0], kKnown};
                FrameSendMessage(list, GM_SKLIST_MSG_REMOVE, uintptr_t(&old), 0);
                FrameSendMessage(list, GM_SKLIST_MSG_ADD, uintptr_t(&now), 0);
                CaptureState();
                return 0;
            }
            // The capture has already ended, so no cancel is sent.
            case UI_MSG_SKILL_CAPTURE_END: FrameDestroy(frameId); return 0;
            case GM_SKDLG_MSG_GET_STATE:
                // There is no slot in this window, so that field is ~0, and the text id chosen on
                // attach tells the status.
                if (auto* s = reinterpret_cast<GmSkDialogState*>(w)) *s = {~0u, statusText};
                return 0;
            default: return FrameDefProc(info, w, l);
        }
    }

private:
    u32 List() const { return IGmSkDialogs::Child(frameId, kGmSkCaptureList); }

    // Names both professions when the secondary is 1 to 10, otherwise only the primary. Without an
    // own player record both numbers are 0 and the one-name text is used.
    static const u16* Caption() {
        const ChCliPlayerData* own = ChCliGetPlayerRecord(MsCliGetPlayerId());
        const u32 agent = ChCliGetOwnAgentId();
        const u32 p = own ? ProfessionGetPrimary(agent) : 0, s = own ? ProfessionGetSecondary(agent) : 0;
        if (s && s <= 10) return TextFormat(868, {TextCoded(10, ProfessionName(p)), TextCoded(11, ProfessionName(s))});
        return TextFormat(869, {TextCoded(10, ProfessionName(p))});
    }

    // Sets the capture button for the current selection: off for none or a known skill, on for an
    // open campaign, and off with an explaining tooltip for a closed one. It must run after
    // anything that changes the selection or its flags.
    void CaptureState() {
        const u32 b = IGmSkDialogs::Child(frameId, kGmSkCaptureTake);
        if (!b) return;
        const SkListItem s = Selection(List());
        if (!s.skill || (s.flags & 1)) {
            FrameEnable(b, 0);
            // Clears the tooltip, which may still explain the campaign of an earlier selection.
            FrameSetTooltip(b, 0, nullptr, nullptr, 0);
            return;
        }
        if (CampaignOpen(s.skill)) {
            FrameEnable(b, 1);
            FrameSetTooltip(b, 0, nullptr, nullptr, 0);
            return;
        }
        FrameEnable(b, 0);
        const u32 chapter = ConstSkillGet(s.skill)->chapter;
        const u16* tip = TextFormat(kCaptureCampaignTip, {TextCoded(10, TextGet(ConstSkillGet(s.skill)->name)),
                                                          TextCoded(11, TextGet(ConstChapterGetName(chapter)))});
        // The size is in bytes, twice the count of 16-bit units: a text of 20 units passes 40.
        FrameSetTooltip(b, 0, UiTipProc, tip, u32(TextEnd(tip) - tip) * sizeof(u16));
    }

    // Text id of the status line, kept for state queries.
    u32 statusText = 0;
};

}  // namespace IGmSkDialogs

using namespace IGmSkDialogs;

// Creation parameter: a GmSkTomeRecord*, copied on attach.
u32 GmSkTomeProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CGmSkTome>::Proc(info, w, l);
}

// Creation parameter: a pointer to u32 words, of which word 1 (the skill) and word 2 (nonzero: not
// owned) are read.
u32 GmSkPlaceProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CGmSkPlace>::Proc(info, w, l);
}

// The placement window creates one of these for each skillbar slot and later sends it the slot's
// skill.
u32 GmSkPlaceIconProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CPlaceIcon>::Proc(info, w, l);
}

// Creation parameter: a ChCliSkillOffer*, read only during attach; the names and skills shown
// afterwards live in the child controls.
u32 GmSkCaptureProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CGmSkCapture>::Proc(info, w, l);
}
