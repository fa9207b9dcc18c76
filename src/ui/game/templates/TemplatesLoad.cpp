/*
 * Lets the player pick a stored template of one kind, applies it to one character and closes.
 * Attaching creates the buttons, the list and the summary, and hands the agent to the last two.
 * From then on the list's notifications drive the window: they re-evaluate the buttons and move
 * the summary to the chosen template. The Load button's enabled state is the gate for whether a
 * template fits; the load step itself rechecks only that there is a character and a live template
 * of the right kind. When the hero leaves, the shared agent becomes 0, which rules out loading
 * from then on.
 */
#include "ui/game/templates/TemplatesLoad.h"

#include <string>

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "client/AcctCliTemplate.h"
#include "client/CliUiMsg.h"
#include "client/PyCliParty.h"
#include "engine/controls/CtlBtn.h"
#include "frames/FrApi.h"
#include "frames/FrMargins.h"
#include "frames/FrMsg.h"
#include "frames/FrRect.h"
#include "frames/FrTooltip.h"
#include "text/TextApi.h"
#include "ui/UiCtlInstance.h"
#include "ui/UiTip.h"
#include "ui/game/templates/TemplatesHelpers.h"
#include "ui/game/templates/TemplatesList.h"
#include "ui/game/templates/TemplatesSummary.h"

namespace ITemplatesLoad {

constexpr u32 kTextCancel = 24, kTextUp = 27, kTextOpenFolder = 59775, kTextLoad = 50491, kTextRefresh = 59046;
constexpr u32 kTextGone = 54099, kTextLoaded = 50524;
constexpr u32 kTextBadContents = 54096, kTextNotRead = 54097, kTextOtherError = 54098;
// Height set aside for the list when OnSize works out the window's layout height.
constexpr float kListMin = 120;

class CLoad final : public UiCtlInstance {
public:
    u32 kind = kTemplateNone;
    // 0 means no character: no template fits then and Load() returns at once. Set at attach,
    // cleared when the hero leaves the party.
    u32 agent = 0;
    // Taken once at attach, so the overlay can still name the character after agent has become 0.
    // Being coded, it goes into texts through TextCoded, not TextStr.
    std::u16string name;  // coded

    void OnAttach(uintptr_t w) override {
        // w points at the creation parameter, which is itself a pointer to the record, hence the
        // two levels of indirection.
        const auto* p = w ? *reinterpret_cast<const TemplatesOpenRecord* const*>(w) : nullptr;
        KV_ASSERTM(p && p->kind <= kTemplateEquipment, "TemplatesLoad: no request");
        const u32 f = frameId;
        kind = p->kind;
        agent = p->agent;
        if (!agent) LogPrintA(2, "TemplatesLoad: opened without a character");
        name = TemplatesAgentName(agent);
        TemplatesButton(f, kTemplatesLoadCancel, 0x8100, kTextCancel, u"BtnCancel");
        TemplatesButton(f, kTemplatesLoadLoad, 0x8100, kTextLoad, u"BtnLoad");
        TemplatesButton(f, kTemplatesLoadOpen, 0x8100, kTextOpenFolder, u"BtnOpen");
        TemplatesButton(f, kTemplatesLoadRefresh, 0x8100, kTextRefresh, u"BtnRefresh");
        if (const u32 l = FrameCreate(f, 0, kTemplatesLoadList, TemplatesListProc, 0, u"List")) {
            FrameSendMessage(l, TEMPLATES_LIST_MSG_AGENT, agent, 0);
            FrameSendMessage(l, TEMPLATES_LIST_MSG_KIND, kind, 0);
        }
        if (const u32 s = FrameCreate(f, 0x500, kTemplatesLoadSummary, TemplatesSummaryProc, 0, u"Summary"))
            FrameSendMessage(s, TEMPLATES_SUMMARY_MSG_AGENT, agent, 0);
        // Child notifications are ignored until this is set, so none of them can act on a
        // half-built window. The first button state is therefore set by the explicit call below.
        attached = true;
        RefreshButtons();
        FrameRegisterNotify(f, UI_MSG_PARTY_HERO_REMOVED);
        FrameRegisterNotify(f, UI_MSG_PARTY_ACTIVE);
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        // Party activity blocks skill templates, so the Load button has to be judged again even
        // though the selection has not moved.
        if (info->code == UI_MSG_PARTY_ACTIVE) {
            RefreshButtons();
            return 0;
        }
        if (info->code == UI_MSG_PARTY_HERO_REMOVED) {
            const u32* p = reinterpret_cast<const u32*>(w);
            // The second word of the payload is compared with this window's agent; other heroes
            // are ignored. Since agent is cleared below, a later removal stops here too and the
            // overlay is made once.
            if (!p || !agent || p[1] != agent) return 0;
            agent = 0;
            TemplatesGoneOverlay(frameId, kTemplatesLoadGone, kTextGone, name.c_str());
            // The children hold the agent they were given at attach, so both must be told that it
            // is gone. RefreshButtons comes after agent is cleared and so leaves Load disabled.
            if (const u32 list = Child(kTemplatesLoadList)) FrameSendMessage(list, TEMPLATES_LIST_MSG_AGENT, 0, 0);
            if (const u32 s = Child(kTemplatesLoadSummary)) FrameSendMessage(s, TEMPLATES_SUMMARY_MSG_AGENT, 0, 0);
            RefreshButtons();
            return 0;
        }
        return FrameDefProc(info, w, l);
    }
    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (!n || !attached) return;
        const u32 list = Child(kTemplatesLoadList);
        switch (n->childId) {
            case kTemplatesLoadCancel:
                if (n->code == CTL_BTN_NOTIFY_ACTIVATED) Close();
                return;
            case kTemplatesLoadLoad:
                if (n->code != CTL_BTN_NOTIFY_ACTIVATED) return;
                // Load() reads the selection from the child list, so it has to run before the
                // window closes. The window closes whatever the outcome; the report tells the
                // player how it went.
                Load();
                Close();
                return;
            case kTemplatesLoadOpen:
                if (n->code != CTL_BTN_NOTIFY_ACTIVATED) return;
                if (list) FrameSendMessage(list, TEMPLATES_LIST_MSG_OPEN, 0, 0);
                RefreshButtons();
                return;
            case kTemplatesLoadRefresh:
                if (n->code == CTL_BTN_NOTIFY_ACTIVATED && list) FrameSendMessage(list, TEMPLATES_LIST_MSG_RELOAD, 0, 0);
                return;
            case kTemplatesLoadList:
                if (n->code == TEMPLATES_LIST_NOTIFY_CHANGED) {
                    RefreshButtons();
                    // Stored id 0 takes the summary off the template that was shown. A template
                    // chosen next sets it again through the SELECTED branch.
                    if (const u32 s = Child(kTemplatesLoadSummary)) FrameSendMessage(s, TEMPLATES_SUMMARY_MSG_STORED, 0, 0);
                } else if (n->code == TEMPLATES_LIST_NOTIFY_ACTIVATED) {
                    // A double-click is turned into a button click only while Load is visible and
                    // enabled, so it cannot get past the fit test made in RefreshButtons.
                    if (const u32 b = Child(kTemplatesLoadLoad); b && FrameIsVisible(b) && FrameIsEnabled(b)) CtlBtnClick(b);
                } else if (n->code == TEMPLATES_LIST_NOTIFY_SELECTED && n->wparam) {
                    const auto* s = reinterpret_cast<const TemplatesListSelection*>(n->wparam);
                    RefreshButtons();
                    // For a folder the id is a folder's, not a template's, so it must not reach
                    // the summary.
                    if (s->isTemplate)
                        if (const u32 sum = Child(kTemplatesLoadSummary))
                            FrameSendMessage(sum, TEMPLATES_SUMMARY_MSG_STORED, s->id, 0);
                }
                return;
            default: return;
        }
    }
    // Buttons on top, the summary below them, the list in the rest.
    void OnSize(uintptr_t w) override {
        const auto* s = reinterpret_cast<const FrSizeMsg*>(w);
        if (!s) return;
        // Each placement below takes its share out of r, so the order of the calls is the order of
        // the layout, and the list has to come last to get what is left.
        FrRectF r{0, 0, s->clientWidth, s->clientHeight};
        const float tallest = TemplatesPlaceButtons(frameId, &r, {kTemplatesLoadCancel, kTemplatesLoadLoad, kTemplatesLoadOpen},
                                                   kTemplatesLoadRefresh, 1);
        float summary = 0;
        if (const u32 sum = Child(kTemplatesLoadSummary)) {
            // The summary is measured for the full client width, because its height also enters
            // the layout height below.
            summary = FrameMeasure(sum, {s->clientWidth, 0}).h;
            MarginsGetContentRect(sum, 0x130, &r, nullptr);
        }
        MarginsInsetRect(MARGINS_TOP, &r, 3);
        if (const u32 list = Child(kTemplatesLoadList)) MarginsGetContentRect(list, 0x60, &r, nullptr);
        // The height is summed from the parts above and the cast drops the fraction: with buttons
        // 24 high and a summary of 50.5, 24 + 120 + 1 + 50.5 + 3 = 198.5 becomes 198.
        FrameSetLayoutPair(frameId, {0, s16(tallest + kListMin + 1 + summary + 3)});
    }

private:
    bool attached = false;

    u32 Child(u32 id) const { return FrameGetChild(frameId, id); }
    void Close() { TemplatesClose(frameId); }
    TemplatesListSelection Selection() const { return TemplatesListGetSelection(Child(kTemplatesLoadList)); }
    // Shows either Load or Open, never both, and decides whether Load can be pressed. It starts
    // from "does not fit" and only a successful read and check changes that, so a stale id or an
    // unreadable template leaves Load disabled.
    void RefreshButtons() {
        const TemplatesListSelection s = Selection();
        const u32 load = Child(kTemplatesLoadLoad), open = Child(kTemplatesLoadOpen);
        bool fits = false, showLoad = true;
        const u16* tip = nullptr;
        u32 k = kTemplateNone;
        // Selections read as {id, isTemplate}: {7, 0} is a folder and shows Open with its usual
        // text, {0, 0} is the entry that leads up, and {0, 1} is no selection, which shows Load
        // but disabled.
        if (!s.isTemplate) {
            showLoad = false;
            TemplatesButtonText(open, s.id ? kTextOpenFolder : kTextUp);
        } else if (s.id && agent && TemplatesIdLive(s.id, &k)) {
            u32 reasons = 0, result = kAcctTemplateOk;
            if (k == kTemplateEquipment) {
                AcctEquipmentTemplate t;
                u32 required = kTemplateProfessionNone;
                if (AcctCliTemplateGetEquipment(s.id, &t, &result)) {
                    // The check fills reasons and required, which the tooltip text is then built
                    // from.
                    fits = TemplatesCheckEquip(agent, &t, &reasons, &required) != 0;
                    if (!fits) tip = TemplatesFitText(agent, reasons, required, 0);
                }
            } else if (k == kTemplateSkills) {
                AcctSkillTemplate t;
                if (AcctCliTemplateGetSkill(s.id, &t, &result)) {
                    fits = TemplatesCheckSkill(agent, &t, &reasons) != 0;
                    // The reason is worded only when both profession numbers are at most 10. With
                    // primary 3 and secondary 12 the button is disabled without a tooltip.
                    if (!fits && t.primary <= 10 && t.secondary <= 10)
                        tip = TemplatesFitText(agent, reasons, t.primary, t.secondary);
                }
                // A party that is busy keeps its members' skills as they are.
                if (PyCliIsActive()) fits = false;
            } else {
                LogPrintA(2, "TemplatesLoad: template %u is of kind %u", s.id, k);
            }
            // A template of the other kind never loads here.
            if (k != kind) fits = false;
        }
        if (load) {
            FrameShow(load, showLoad);
            FrameEnable(load, showLoad && fits);
            if (tip) {
                // The size is in bytes and includes the terminator: a text of 12 units gives 13 *
                // 2 = 26.
                const u32 units = u32(std::u16string(TextChars(tip)).size());
                FrameSetTooltip(load, 0, UiTipProc, tip, (units + 1) * sizeof(u16));
            } else {
                // Clears the tooltip of the previous selection, which would otherwise stay on the
                // button.
                FrameSetTooltip(load, 0, nullptr, nullptr, 0);
            }
        }
        if (open) FrameShow(open, !showLoad);
        FrameQueueLayout(frameId);
    }
    // Asks for the selection and the template's kind afresh instead of relying on what
    // RefreshButtons saw, as the store may have changed since. Fit is not tested again here.
    void Load() {
        const TemplatesListSelection s = Selection();
        u32 k = kTemplateNone;
        if (!s.isTemplate || !s.id || !agent || !TemplatesIdLive(s.id, &k) || k != kind) return;
        const std::u16string templateName = AcctCliTemplateGetName(s.id);
        u32 result = kAcctTemplateOk, read = 0;
        if (kind == kTemplateEquipment) {
            AcctEquipmentTemplate t;
            read = AcctCliTemplateGetEquipment(s.id, &t, &result);
            if (read) TemplatesApplyEquip(agent, &t);
        } else {
            AcctSkillTemplate t;
            read = AcctCliTemplateGetSkill(s.id, &t, &result);
            if (read) TemplatesApplySkill(agent, &t);
        }
        // The message depends on whether the template could be read; result only tells the kinds
        // of read failure apart.
        const u32 text = read ? kTextLoaded
                         : result == kAcctTemplateInvalid ? kTextBadContents
                         : result == kAcctTemplateFileError ? kTextNotRead
                                                            : kTextOtherError;
        TemplatesReport(TextFormat(text, {TextCoded(10, reinterpret_cast<const u16*>(name.c_str())),
                                          TextCoded(11, TemplatesKindName(0, kind)), TextStr(9, templateName.c_str())}));
    }
};

}  // namespace ITemplatesLoad

using namespace ITemplatesLoad;

u32 TemplatesLoadProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CLoad>::Proc(info, w, l);
}
