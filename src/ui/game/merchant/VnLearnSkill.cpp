/*
 * Runs the skill trainer's page: it lists the offered skills, prices the next one and sends the
 * request to learn the selected one. OnAttach fills the list from the transaction record, and
 * Refresh then recomputes cost and button state whenever selection, points or gold change. Learn
 * sends a request and sets pendingSkill, which blocks further requests until Learned or Failed
 * clears it. On versus maps the list can hold a skill's counterpart, so ids are translated by
 * VnLearnShownId on the way in and by VnLearnRequestedId on the way out.
 */
#include "ui/game/merchant/VnLearnSkill.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "client/ChCliApi.h"
#include "client/ChCliCmd.h"
#include "client/ChCliProfession.h"
#include "client/ChCliSkill.h"
#include "client/ChCliValues.h"
#include "client/ChCliVendor.h"
#include "client/CharData.h"
#include "client/CliUiMsg.h"
#include "client/ItCliApi.h"
#include "client/MsCliApi.h"
#include "const/ConstChar.h"
#include "const/ConstSkill.h"
#include "engine/controls/CtlBtn.h"
#include "engine/controls/CtlTextMl.h"
#include "frames/FrApi.h"
#include "frames/FrForm.h"
#include "frames/FrMsg.h"
#include "platform/storage/File.h"
#include "text/TextApi.h"
#include "ui/UiApi.h"
#include "ui/UiCtlInstance.h"
#include "ui/UiError.h"
#include "ui/controls/UiCtlBtn.h"
#include "ui/controls/UiMake.h"
#include "ui/game/controls/GmCtlSkList.h"
#include "ui/game/controls/GmCtlSkListEntry.h"
#include "ui/game/merchant/VnFrame.h"
#include "ui/game/merchant/VnShared.h"

namespace {

constexpr u32 kSkillOwnedFlag = 0x10, kSkillPairedFlag = 0x400000;
constexpr u32 kVersusMap = 0x40000, kVersusType = 4;
constexpr u32 kPointsCounter = 13, kBoughtCounter = 14;

bool Versus() { return (MsCliGetMapFlags() & kVersusMap) || MsCliGetMapType() == kVersusType; }
// A negative balance counts as 0, which makes the conversion to unsigned sound.
u32 Balance(u32 counter) {
    const s32 b = ChCliGetPointBalance(counter);
    return b > 0 ? u32(b) : 0;
}
// The price index is how far counter 14 exceeds counter 13, held within 0..20. Balances of 15 and
// 3 give index 12; 30 and 2 give 28, which is cut to 20. The comparison before the subtraction
// keeps the unsigned result from wrapping.
u32 Price() {
    const u32 bought = Balance(kBoughtCounter), points = Balance(kPointsCounter);
    const u32 index = bought > points ? bought - points : 0;
    return CharDataSkillPrice(index > 20 ? 20 : index);
}
// Returns kConstSkillCount, which is no valid id, when the counterpart lies outside the table. The
// skill itself must be in range; both callers test that first.
u32 Paired(u32 skill) {
    const u32 p = ConstSkillGet(skill)->counterpart;
    return p < kConstSkillCount ? p : kConstSkillCount;
}

class CVnLearn : public UiCtlInstance {
public:
    // The id of the requested skill as the list shows it, 0 while no request is open.
    u32 pendingSkill = 0;

    // The result stays {0, 0} when there is no list or it fills in nothing, so callers read skill
    // 0 as no selection.
    SkListItem Selection() {
        SkListItem s{0, 0};
        if (const u32 list = Child(kVnLearnList)) FrameSendMessage(list, GM_SKLIST_MSG_SELECTION, 0, uintptr_t(&s));
        return s;
    }

    void OnAttach(uintptr_t w) override {
        const auto* r = w ? *reinterpret_cast<const ChCliTransaction* const*>(w) : nullptr;
        KV_ASSERTM(r && r->kind == kVnKindTrainer, "VnLearnSkill: not a trainer record");
        UiMakeButton(frameId, kVnLearnBtnAccept, 0x88000, 1039, u"BtnAccept");
        UiMakeButton(frameId, kVnLearnBtnCancel, 0x88000, 967, u"BtnCancel");
        if (const u32 list = FrameCreate(frameId, 0, kVnLearnList, GmCtlSkListProc, 0, u"ListStock")) {
            // u32(-3) is 0xFFFFFFFD, every bit except the one worth 2.
            FrameSendMessage(list, GM_SKLIST_MSG_FLAGS, u32(-3), 0);
            FrameSendMessage(list, GM_SKLIST_MSG_AGENT, ChCliGetOwnAgentId(), 0);
            FrameSendMessage(list, GM_SKLIST_MSG_VIEW, 3, 0);
        }
        if (const u32 t = FrameCreate(frameId, 0, kVnLearnCost, CtlTextMlProc, 0, u"TxtCost"))
            CtlTextMlSetTextColor(t, &kVnColorNormal);
        FrameApplyLayout(frameId, u"VnLearnSkill");
        u32 skipped = 0;
        // The record lives only during this call; offers are {skill, flag}.
        for (u32 i = 0; r->list && i < r->count; ++i) {
            // Each offer takes two words, so the count is in pairs and the list must hold twice
            // that many words.
            const u32 skill = r->list[2 * i], flag = r->list[2 * i + 1];
            // Id 0 cannot be listed, since Refresh and Learn take it for no selection. Ids past
            // the table have no skill data to look up.
            if (!skill || skill >= kConstSkillCount) {
                ++skipped;
                continue;
            }
            // The state is taken from the offered id, although the entry may be listed under its
            // counterpart.
            const SkListItem e{VnLearnShownId(skill), VnLearnSkillState(skill, flag)};
            if (const u32 list = Child(kVnLearnList)) FrameSendMessage(list, GM_SKLIST_MSG_ADD, uintptr_t(&e), 0);
        }
        if (skipped) LogPrintA(2, "VnLearnSkill: %u offered skills are past the skill table; not listed", skipped);
        Refresh();
        Header();
        for (u32 code : {UI_MSG_PROFESSION_CHANGED, UI_MSG_SKILL_LEARNED, UI_MSG_CHAR_STAT_CHANGED, UI_MSG_TRANSACTION_FAILED,
                         UI_MSG_GOLD_CHANGED})
            FrameRegisterNotify(frameId, code);
    }

    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case UI_MSG_SKILL_LEARNED: Learned(reinterpret_cast<const u32*>(w)); return 0;
            case UI_MSG_TRANSACTION_FAILED: Failed(reinterpret_cast<const u32*>(w)); return 0;
            case UI_MSG_CHAR_STAT_CHANGED:
                if (u32(w) == kPointsCounter) Refresh();
                return 0;
            case UI_MSG_GOLD_CHANGED: Refresh(); return 0;
            // Words start with the agent whose profession changed. Only the player's own change
            // closes the page; those of other agents are ignored.
            case UI_MSG_PROFESSION_CHANGED:
                if (const auto* words = reinterpret_cast<const u32*>(w); words && words[0] == ChCliGetOwnAgentId())
                    FrameNotifyParent(frameId, VN_PAGE_NOTIFY_CLOSE, 0, 0);
                return 0;
            default: return FrameDefProc(info, w, l);
        }
    }

    // A secondary profession of 0 or above 10 selects the caption with one name. A primary above
    // 10 is shown as text 3 instead of being looked up.
    void Header() {
        const u32 own = ChCliGetOwnAgentId();
        const u32 p = ProfessionGetPrimary(own), s = ProfessionGetSecondary(own);
        const auto name = [](u32 prof) { return TextGet(prof <= 10 ? ConstCharGetProfessionName(prof) : 3); };
        const u16* text = s && s <= 10 ? TextFormat(58900, {TextCoded(10, name(p)), TextCoded(11, name(s))})
                                       : TextFormat(58901, {TextCoded(10, name(p))});
        if (const u32 list = Child(kVnLearnList)) FrameSendMessage(list, GM_SKLIST_MSG_CAPTION, uintptr_t(text), 0);
    }

    // Safe to call at any time, as it reads the selection, price, gold and points afresh. The cost
    // is shown even with nothing selected, because the price does not depend on the skill.
    void Refresh() {
        const SkListItem s = Selection();
        const u32 price = Price();
        const u32 gold = ItCliHasOwnInventory() ? ItCliGetGoldCharacter() : 0;
        // The button needs a selected skill without state bit 1, no open request, enough gold and
        // at least one point. Without an own inventory gold counts as 0, so any price above 0
        // disables it.
        const bool can = s.skill && !pendingSkill && !(s.flags & 1) && gold >= price && Balance(kPointsCounter) != 0;
        if (const u32 b = Child(kVnLearnBtnAccept)) FrameEnable(b, can ? 1 : 0);
        TextBuffer cost;
        VnCostTextAppend(&cost, price, 1, 1);
        if (const u32 t = Child(kVnLearnCost)) CtlTextMlSetText(t, TextChars(TextFormat(1047, {TextCoded(10, cost.Ptr())})));
    }

    void Learn() {
        const SkListItem s = Selection();
        // Tested again here, so an activation that arrives while a request is open sends no second
        // one.
        if (pendingSkill || !s.skill || (s.flags & 1)) return;
        ChCliSendVendorRequest(VnLearnRequestedId(s.skill) | kVnLearnRequest);
        // Keeps the listed id, not the one just sent, which can differ after the translation;
        // Learned therefore compares both forms.
        pendingSkill = s.skill;
        if (const u32 b = Child(kVnLearnBtnAccept)) FrameEnable(b, 0);
    }

    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (!n) return;
        if (n->childId == kVnLearnBtnAccept && n->code == CTL_BTN_NOTIFY_ACTIVATED) Learn();
        else if (n->childId == kVnLearnBtnCancel && n->code == CTL_BTN_NOTIFY_ACTIVATED)
            FrameNotifyParent(frameId, VN_PAGE_NOTIFY_CLOSE, 0, 0);
        else if (n->childId == kVnLearnList && n->code == GM_SKLIST_NOTIFY_SELECTED) Refresh();
    }

    // Handles any skill learned while the page is open, not just the requested one. A listed skill
    // is marked as known, and only a match with pendingSkill ends the request and plays the sound.
    void Learned(const u32* words) {
        if (!words) return;
        const u32 skill = words[0];
        if (skill == 0 || skill >= kConstSkillCount) return;
        if (skill != 3)
            if (const u32 list = Child(kVnLearnList)) {
                const u32 shown = VnLearnShownId(skill);
                u32 count = 0;
                FrameSendMessage(list, GM_SKLIST_MSG_COUNT, shown, uintptr_t(&count));
                // Only a skill already in the list is replaced; one the trainer does not offer
                // must not be added. The new entry carries state 3, whose bit 1 makes Refresh and
                // Learn refuse it.
                if (count) {
                    const SkListItem old{shown, 0};
                    FrameSendMessage(list, GM_SKLIST_MSG_REMOVE, uintptr_t(&old), 0);
                    const SkListItem now{shown, 3};
                    FrameSendMessage(list, GM_SKLIST_MSG_ADD, uintptr_t(&now), 0);
                }
            }
        // The notice may name the skill by either id. If 100 is listed as its counterpart 900, a
        // notice for 100 matches through VnLearnShownId and one for 900 matches directly.
        if (skill != pendingSkill && VnLearnShownId(skill) != pendingSkill) return;
        pendingSkill = 0;
        char16_t name[8] = {};
        FileIdToName(kVnLearnSound, name);
        UiSoundPlay(name, 0);
        Refresh();
    }

    // Failures of other transaction kinds are ignored. Clearing pendingSkill before Refresh lets
    // the button come back for another try.
    void Failed(const u32* words) {
        if (!words || words[0] != kVnKindTrainer) return;
        pendingSkill = 0;
        Refresh();
        // The error frame uses a fixed child id, so an earlier one is destroyed before the new one
        // is made.
        if (const u32 old = Child(kVnLearnError)) FrameDestroy(old);
        UiErrorFrameCreate(frameId, kVnLearnError, TextGet(VnTransactionErrorText(words[0], words[1])), 0, 0);
    }
};

}  // namespace

// Combines two independent marks: 4 for a nonzero offer flag and 3 for a skill the character
// already has. A known, flagged offer gives 7. Skills with flag 0x10 never get the 3, so they stay
// selectable for learning.
u32 VnLearnSkillState(u32 skill, u32 flag) {
    u32 state = flag ? 4 : 0;
    if (skill < kConstSkillCount && ChCliGetSkillState(skill) && !(ConstSkillGet(skill)->flags & kSkillOwnedFlag)) state |= 3;
    return state;
}

// Swaps only on versus maps, and only from a skill without the paired flag to its counterpart. An
// id that already carries the flag, or has no counterpart in the table, is returned unchanged.
u32 VnLearnShownId(u32 skill) {
    if (skill >= kConstSkillCount || !Versus()) return skill;
    const u32 p = Paired(skill);
    return p != kConstSkillCount && !(ConstSkillGet(skill)->flags & kSkillPairedFlag) ? p : skill;
}

// The reverse of VnLearnShownId, decided by the paired flag alone and not by the map. The round
// trip gives back the first id only if the two skills name each other as counterparts.
u32 VnLearnRequestedId(u32 skill) {
    if (skill >= kConstSkillCount) return skill;
    const u32 p = Paired(skill);
    return (ConstSkillGet(skill)->flags & kSkillPairedFlag) && p != kConstSkillCount ? p : skill;
}

u32 VnLearnSkillProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) { return UiCtlBind<CVnLearn>::Proc(info, w, l); }
