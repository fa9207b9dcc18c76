/*
 * Sells account skill unlocks by profession. Checking a profession button empties the list and
 * sends a request; the offer that comes back fills the list with unlocked and locked rows. The
 * selected row sets the features and price frames, and Refresh then decides whether the unlock
 * button is enabled. Unlock sends the purchase and sets pending, which holds back a second one
 * until Result sees a done or failed transaction of this kind. A skill may have a paired variant,
 * so Shown turns a skill id into the id it is listed under and Unlock turns that back before
 * sending.
 */
#include "ui/game/merchant/VnUnlockSkill.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "client/ChCliApi.h"
#include "client/ChCliCmd.h"
#include "client/ChCliSkillUse.h"
#include "client/ChCliVendor.h"
#include "client/CliUiMsg.h"
#include "client/MsCliApi.h"
#include "const/ConstChar.h"
#include "const/ConstSkill.h"
#include "engine/controls/CtlBtn.h"
#include "engine/controls/CtlTextMl.h"
#include "frames/FrApi.h"
#include "frames/FrForm.h"
#include "frames/FrLayoutPass.h"
#include "frames/FrMsg.h"
#include "platform/storage/File.h"
#include "text/TextApi.h"
#include "ui/UiApi.h"
#include "ui/UiCtlInstance.h"
#include "ui/UiError.h"
#include "ui/controls/UiCtlBorder.h"
#include "ui/controls/UiCtlBtn.h"
#include "ui/controls/UiMake.h"
#include "ui/game/controls/GmCtlSkList.h"
#include "ui/game/controls/GmCtlSkListEntry.h"
#include "ui/game/merchant/VnFrame.h"
#include "ui/game/merchant/VnShared.h"

namespace {

// kUnlocked has bit 0 set (5 = 4 + 1) and kLocked does not. Refresh, Selected and Unlock test that
// bit to refuse a row the account already has.
constexpr u32 kUnlocked = 5, kLocked = 0;
constexpr u32 kElite = 4, kPairedFlag = 0x400000;
constexpr u32 kPointsCounter = 11;

// Returns kConstSkillCount for "no pair", which also covers a counterpart past the table. The
// skill itself must be a valid table index; callers check that first.
u32 Paired(u32 skill) {
    const u32 p = ConstSkillGet(skill)->counterpart;
    return p < kConstSkillCount ? p : kConstSkillCount;
}
// The id a skill is listed as: its paired variant unless the row is that.
u32 Shown(u32 skill) {
    // If plain skill 100 and flagged skill 200 are each other's counterpart, both are listed as
    // 200: 100 is swapped for its pair, and 200 is kept because it carries the flag.
    const u32 p = Paired(skill);
    return p != kConstSkillCount && !(ConstSkillGet(skill)->flags & kPairedFlag) ? p : skill;
}

class CVnUnlockSkill : public UiCtlInstance {
public:
    // 1 from the moment Unlock sends a request until Result accepts the answer. While it is set
    // the button stays disabled and Unlock returns early.
    u32 pending = 0;

    u32 List() const { return Child(kVnUnlockSkillList); }

    SkListItem Selection() const {
        SkListItem s{0, 0};
        if (List()) FrameSendMessage(List(), GM_SKLIST_MSG_SELECTION, 0, uintptr_t(&s));
        return s;
    }

    void OnAttach(uintptr_t w) override {
        // The attach parameter is the address of a slot that holds the record pointer, hence the
        // two steps. Both a null parameter and a null record reach the assert below.
        const auto* r = w ? *reinterpret_cast<const ChCliTransaction* const*>(w) : nullptr;
        KV_ASSERTM(r && r->kind == kVnKindSkillUnlock, "VnUnlockSkill: not a skill unlock record");
        // The buttons are created from child 17 down to 8, and the first one created alone gets
        // the extra 0x20000 style bit. Counting down in an unsigned id ends properly because the
        // lowest id is 8, not 0.
        for (u32 id = kVnUnlockSkillProfLast; id >= kVnUnlockSkillProfFirst; --id) {
            const u32 style = id == kVnUnlockSkillProfLast ? 0x30100u : 0x10100u;
            // Named by place, as the trader's buttons: "profBtn0" to "profBtn9".
            char16_t name[9] = u"profBtn";
            // The digit goes to index 7, just after "profBtn", and index 8 stays the terminator.
            // One digit is enough for ten buttons: child 8 gives '0' and child 17 gives '9'.
            name[7] = char16_t(u'0' + (id - kVnUnlockSkillProfFirst));
            if (const u32 b = FrameCreate(frameId, style, id, VnProfessionButtonProc, 0, name))
                FrameSendMessage(b, VN_PROF_MSG_SET, VnUnlockSkillButtonProfession(id), 0);
        }
        if (const u32 f = FrameCreate(frameId, 0x500, kVnUnlockSkillFeatures, VnAccountFeaturesSummaryProc, 0, u"Features"))
            FramePushHandler(f, UiCtlBorderProc, 8);
        UiMakeButton(frameId, kVnUnlockSkillBtnUnlock, 0x8100, 1078, u"BtnUnlock");
        UiMakeButton(frameId, kVnUnlockSkillBtnCancel, 0x8100, 967, u"BtnCancel");
        if (const u32 list = FrameCreate(frameId, 0x100, kVnUnlockSkillList, GmCtlSkListProc, 0, u"ListSkills")) {
            FrameSendMessage(list, GM_SKLIST_MSG_AGENT, ChCliGetOwnAgentId(), 0);
            FrameSendMessage(list, GM_SKLIST_MSG_VIEW, 4, 0);
        }
        FrameCreate(frameId, 0x900, kVnUnlockSkillBalance, VnRewardPointsProc, 0, u"Balance");
        if (const u32 p = FrameCreate(frameId, 0x500, kVnUnlockSkillPrice, VnRewardPointsProc, 0, u"Price")) FrameShow(p, 0);
        if (const u32 t = FrameCreate(frameId, 0x100, kVnUnlockSkillHelp, CtlTextMlProc, 0, u"TxtHelp"))
            CtlTextMlSetText(t, TextChars(TextGet(1079)));
        FrameApplyLayout(frameId, u"VnUnlockSkill");
        const ChCliPlayerData* player = ChCliGetPlayerRecord(MsCliGetPlayerId());
        // With no player record the value 11 matches none of the buttons, so nothing is checked
        // and Header falls back to the unknown text.
        const u32 p = player ? player->words[5] : 11;
        for (u32 id = kVnUnlockSkillProfFirst; id <= kVnUnlockSkillProfLast; ++id)
            if (VnUnlockSkillButtonProfession(id) == p)
                if (const u32 b = Child(id)) CtlBtnSetChecked(b, 1);
        Refresh();
        Header(p);
        for (u32 code : {UI_MSG_ACCT_FEATURE, UI_MSG_CHAR_STAT_CHANGED, UI_MSG_TRANSACTION_FAILED, UI_MSG_SKILL_UNLOCK_OFFER,
                         UI_MSG_TRANSACTION_DONE, UI_MSG_ACCT_SKILL_ADDED})
            FrameRegisterNotify(frameId, code);
    }

    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case UI_MSG_ACCT_FEATURE: FrameInvalidateLayout(frameId); return 0;
            case UI_MSG_CHAR_STAT_CHANGED:
                // Other counters can't change what the player can afford, so they are ignored.
                if (u32(w) == kPointsCounter) Refresh();
                return 0;
            case UI_MSG_TRANSACTION_FAILED:
            case UI_MSG_TRANSACTION_DONE: Result(info->code, reinterpret_cast<const u32*>(w)); return 0;
            case UI_MSG_SKILL_UNLOCK_OFFER:
                if (w) Stock(*reinterpret_cast<const ChCliSkillOffer*>(w));
                return 0;
            case UI_MSG_ACCT_SKILL_ADDED:
                if (w) Unlocked(*reinterpret_cast<const u32*>(w));
                return 0;
            default: return FrameDefProc(info, w, l);
        }
    }

    void Header(u32 p) {
        // A profession past the table names nothing: the unknown text.
        const u16* text = p <= 10 ? TextFormat(58902, {TextCoded(10, TextGet(ConstCharGetProfessionName(p)))}) : TextGet(3);
        if (List()) FrameSendMessage(List(), GM_SKLIST_MSG_CAPTION, uintptr_t(text), 0);
    }

    // The price frame judges affordability, so its amount has to be set before this runs. If that
    // frame is missing, affordable stays 0 and the button is disabled.
    void Refresh() {
        const SkListItem s = Selection();
        u32 affordable = 0;
        if (const u32 price = Child(kVnUnlockSkillPrice)) FrameSendMessage(price, VN_POINTS_MSG_AFFORDABLE, uintptr_t(&affordable), 0);
        const bool can = !pending && s.skill && !(s.flags & 1) && affordable;
        if (const u32 b = Child(kVnUnlockSkillBtnUnlock)) FrameEnable(b, can ? 1 : 0);
    }

    // An empty, out of range or already unlocked selection hides the price and clears both
    // categories. Otherwise an elite skill gives category 3 and 3000 points, another skill
    // category 2 and 1000. Refresh comes last because it asks the price frame about the amount
    // just set.
    void Selected(const SkListItem& s) {
        const u32 features = Child(kVnUnlockSkillFeatures), price = Child(kVnUnlockSkillPrice);
        if (!s.skill || s.skill >= kConstSkillCount || (s.flags & 1)) {
            if (features) FrameSendMessage(features, VN_FEATURES_MSG_CATEGORY, kVnCategoryNone, 0);
            if (price) {
                FrameSendMessage(price, VN_POINTS_MSG_CATEGORY, kVnCategoryNone, 0);
                FrameShow(price, 0);
            }
        } else {
            const bool elite = ConstSkillGet(s.skill)->flags & kElite;
            const u32 category = elite ? 3 : 2;
            if (features) FrameSendMessage(features, VN_FEATURES_MSG_CATEGORY, category, 0);
            if (price) {
                FrameSendMessage(price, VN_POINTS_MSG_CATEGORY, category, 0);
                FrameSendMessage(price, VN_POINTS_MSG_AMOUNT, elite ? 3000 : 1000, 0);
                FrameShow(price, 1);
            }
        }
        Refresh();
    }

    void Profession(u32 p) {
        // The old rows and their price go away before the request is sent, so nothing of the
        // previous profession can be bought while the answer is on its way.
        if (List()) FrameSendMessage(List(), GM_SKLIST_MSG_CLEAR, 0, 0);
        Selected({0, 0});
        ChCliSendVendorRequest(VnUnlockSkillProfessionRequest(p));
        Header(p);
    }

    void Unlock() {
        const SkListItem s = Selection();
        // Repeats the conditions of the button except the price, since the selection is read anew
        // here. The range check must come before the table lookups below.
        if (pending || !s.skill || s.skill >= kConstSkillCount || (s.flags & 1)) return;
        u32 skill = s.skill;
        const u32 p = Paired(skill);
        // Undoes Shown: a row listed as flagged variant 200 is requested as its counterpart 100. A
        // flagged skill without a pair is sent as it is.
        if ((ConstSkillGet(skill)->flags & kPairedFlag) && p != kConstSkillCount) skill = p;
        // The skill sits in the low 16 bits, so skill 100 gives 0x10000064. A profession request
        // uses bits 16 to 23 instead: profession 3 gives 0x10030000.
        ChCliSendVendorRequest(kVnUnlockSkillRequest + (skill & 0xFFFF));
        pending = 1;
        Refresh();
    }

    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (!n) return;
        if (n->childId >= kVnUnlockSkillProfFirst && n->childId <= kVnUnlockSkillProfLast) {
            if (n->code != CTL_BTN_NOTIFY_CHECKED) return;
            u32 p = kVnProfessionNone;
            FrameSendMessage(Child(n->childId), VN_PROF_MSG_GET, uintptr_t(&p), 0);
            return Profession(p);
        }
        if (n->childId == kVnUnlockSkillBtnUnlock && n->code == CTL_BTN_NOTIFY_ACTIVATED) Unlock();
        else if (n->childId == kVnUnlockSkillBtnCancel && n->code == CTL_BTN_NOTIFY_ACTIVATED)
            FrameNotifyParent(frameId, VN_PAGE_NOTIFY_CLOSE, 0, 0);
        else if (n->childId == kVnUnlockSkillList && n->code == GM_SKLIST_NOTIFY_SELECTED) Selected(Selection());
    }

    void Add(u32 skill, u32 state) {
        if (!skill || skill >= kConstSkillCount) return;
        const SkListItem e{Shown(skill), state};
        FrameSendMessage(List(), GM_SKLIST_MSG_ADD, uintptr_t(&e), 0);
    }

    // An offer replaces the whole list. Here o.skills holds the unlocked skills and o.agents the
    // locked ones; a null array counts as empty whatever its count says.
    void Stock(const ChCliSkillOffer& o) {
        if (o.value != kVnKindSkillUnlock || !List()) return;
        FrameSendMessage(List(), GM_SKLIST_MSG_CLEAR, 0, 0);
        u32 skipped = 0;
        for (u32 i = 0; o.skills && i < o.countA; ++i) {
            // Add drops a zero or out of range id without a word, so the same test is repeated
            // here to count them for one log line.
            skipped += !o.skills[i] || o.skills[i] >= kConstSkillCount;
            Add(o.skills[i], kUnlocked);
        }
        for (u32 i = 0; o.agents && i < o.countB; ++i) {
            skipped += !o.agents[i] || o.agents[i] >= kConstSkillCount;
            Add(o.agents[i], kLocked);
        }
        if (skipped) LogPrintA(2, "VnUnlockSkill: %u listed skills are past the skill table; skipped", skipped);
        // The list was cleared and refilled, so the price, the features and the button are brought
        // in line with whatever is selected now.
        Selected(Selection());
    }

    void Unlocked(u32 skill) {
        if (!skill || skill >= kConstSkillCount || !List()) return;
        // Rows are stored under the listed id, so the unlocked skill must be mapped before the
        // lookup. A skill that isn't in the current list is ignored; a listed one has its row
        // removed and added again with the unlocked state.
        const u32 shown = Shown(skill);
        u32 count = 0;
        FrameSendMessage(List(), GM_SKLIST_MSG_COUNT, shown, uintptr_t(&count));
        if (!count) return;
        const SkListItem old{shown, 0};
        FrameSendMessage(List(), GM_SKLIST_MSG_REMOVE, uintptr_t(&old), 0);
        const SkListItem now{shown, kUnlocked};
        FrameSendMessage(List(), GM_SKLIST_MSG_ADD, uintptr_t(&now), 0);
    }

    void Result(u32 code, const u32* words) {
        // Transactions of another kind, or ones that arrive with no request of this page
        // outstanding, are left alone. On a failure words[1] selects the error text.
        if (!words || words[0] != kVnKindSkillUnlock || !pending) return;
        pending = 0;
        if (code == UI_MSG_TRANSACTION_DONE) {
            Refresh();
            char16_t name[8] = {};
            FileIdToName(kVnUnlockSkillSound, name);
            UiSoundPlay(name, 0);
            return;
        }
        Refresh();
        // The error frame uses a fixed child id, so an earlier one is destroyed before the new one
        // takes its place.
        if (const u32 old = Child(kVnUnlockSkillError)) FrameDestroy(old);
        UiErrorFrameCreate(frameId, kVnUnlockSkillError, TextGet(VnTransactionErrorText(words[0], words[1])), 0, 0);
    }
};

}  // namespace

u32 VnUnlockSkillButtonProfession(u32 child) {
    constexpr u32 kValues[10] = {1, 2, 3, 4, 5, 6, 7, 8, 10, 9};
    KV_ASSERTM(child >= kVnUnlockSkillProfFirst && child <= kVnUnlockSkillProfLast, "VnUnlockSkill: button");
    return kValues[child - kVnUnlockSkillProfFirst];
}

u32 VnUnlockSkillProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) { return UiCtlBind<CVnUnlockSkill>::Proc(info, w, l); }
