/*
 * Keeps one template, of skills or of equipment, in step with a code box, a name box, a summary
 * and four buttons. The template comes either from an agent, and is then encoded into the code
 * box, or from the code box, and is then decoded. An agent's equipment arrives later, with an
 * inventory message, while skills are captured at once. RefreshButtons decides what the player may
 * do, and Load, Save and Link work from the stored template, not from the code's text.
 */
#include "ui/game/templates/TemplatesCode.h"

#include <cstring>

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "client/AcctTemplate.h"
#include "client/ChCliApi.h"
#include "client/CliUiMsg.h"
#include "client/PyCliParty.h"
#include "engine/controls/CtlBtn.h"
#include "engine/controls/CtlEdit.h"
#include "engine/controls/CtlText.h"
#include "frames/FrApi.h"
#include "frames/FrFrame.h"
#include "frames/FrMargins.h"
#include "frames/FrMsg.h"
#include "frames/FrRect.h"
#include "frames/FrText.h"
#include "text/TextApi.h"
#include "ui/UiCtlInstance.h"
#include "ui/UiMsg.h"
#include "ui/controls/UiCtlBtn.h"
#include "ui/controls/UiCtlSmall.h"
#include "ui/game/templates/TemplatesHelpers.h"
#include "ui/game/templates/TemplatesSummary.h"
#include "ui/hud/GmChat.h"
#include "ui/hud/GmChatLog.h"

namespace ITemplatesCode {

constexpr u32 kTextCancel = 24, kTextLoad = 50491, kTextSave = 50492, kTextLink = 59954;
constexpr u32 kTextCodeLabel = 59956, kTextNameLabel = 50801;
constexpr u32 kTextDefaultSkill = 44160, kTextDefaultEquip = 59955;
constexpr u32 kTextCaptionSkill = 58904, kTextCaptionEquip = 58903;
// Ties the request that ShowCode makes with FrTextSetString to the answer that OnText receives.
constexpr u32 kNameSlot = 5;
constexpr u32 kNameUnits = 260;
// Room for a pasted code: more than any valid one, so a long paste is refused, not cut into a valid one.
constexpr u32 kCodeUnits = 256;
constexpr float kButtonWidth = 100, kBoxWidth = 300;

class CCode final : public UiCtlInstance {
public:
    // The kind decides which of the two is in use. RefreshButtons zeroes both when it is told that
    // the template is not valid.
    AcctEquipmentTemplate equip{};
    AcctSkillTemplate skill{};
    // Filled only when the window opens on an agent. It is copied, since the captions and the
    // default name are formatted from it after creation too.
    std::u16string name;  // coded
    u32 agent = 0;
    // False until a template was captured or a code was decoded. Until then Valid is false, and
    // OnControl still takes an equipment block for the agent.
    bool recordSet = false;
    u32 kind = kTemplateNone;

    void OnAttach(uintptr_t w) override {
        const auto* open = w ? *reinterpret_cast<const GmChatTemplateOpen* const*>(w) : nullptr;
        KV_ASSERTM(open && open->templateKind <= kTemplateEquipment, "TemplatesCode: no request");
        const u32 f = frameId;
        // The request's field zero is used as an agent id. With 0 the window starts from the
        // request's own name and code instead.
        agent = open->zero;
        kind = open->templateKind;
        if (agent) {
            const u16* n = ChCliGetAgentName(agent);
            if (!n) LogPrintA(2, "TemplatesCode: agent %u has no name", agent);
            for (const u16* p = n; p && *p; ++p) name.push_back(char16_t(*p));
        }
        Button(kTemplatesCodeCancel, kTextCancel, u"BtnCancel");
        Button(kTemplatesCodeLoad, kTextLoad, u"BtnLoad");
        Button(kTemplatesCodeSave, kTextSave, u"BtnSave");
        Button(kTemplatesCodeLink, kTextLink, u"BtnLink");
        Label(kTemplatesCodeLabel, kTextCodeLabel);
        Label(kTemplatesCodeNameLabel, kTextNameLabel);
        // 255 units and the terminator fill the 256 units that Decode reads.
        if (const u32 e = FrameCreate(f, 0x300, kTemplatesCodeEdit, UiCtlEditProc, 0, u"EditCode"))
            FrameSendMessage(e, CTL_EDIT_MSG_SET_MAX_LENGTH, kCodeUnits - 1, 0);
        if (const u32 e = FrameCreate(f, 0x8300, kTemplatesCodeName, UiCtlEditProc, 0, u"EditName"))
            FrameSendMessage(e, CTL_EDIT_MSG_SET_MAX_LENGTH, kNameUnits - 1, 0);
        if (const u32 s = FrameCreate(f, 0x300, kTemplatesCodeSummary, TemplatesSummaryProc, 0, u"Summary"))
            FrameSendMessage(s, TEMPLATES_SUMMARY_MSG_AGENT, agent, 0);
        // Set once the children have been made and before the boxes are filled, so OnChildNotify
        // does not run against a half-built window.
        attached = true;
        if (agent) {
            // For equipment this just sends the request, so ShowCode finds no record and disables
            // the buttons; the code appears when the block message comes.
            Capture();
            ShowCode();
        } else {
            const char16_t* plainName = open->name ? open->name : u"";
            if (const u32 s = Child(kTemplatesCodeSummary))
                FrameSendMessage(s, TEMPLATES_SUMMARY_MSG_TITLE, uintptr_t(plainName), 0);
            Set(kTemplatesCodeName, plainName);
            Set(kTemplatesCodeEdit, open->code ? open->code : u"");
            // Set keeps its own changes from being handled as typing, so the code from the request
            // has to be decoded by hand here.
            Decode();
        }
        RefreshSummary();
        FrameRegisterNotify(f, UI_MSG_INVENTORY_BLOCK);
        FrameRegisterNotify(f, UI_MSG_PARTY_ACTIVE);
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        if (info->code == UI_MSG_PARTY_ACTIVE) {
            // Whether the party is busy decides if a skill template may be loaded, so the buttons
            // are worked out again.
            RefreshButtons(Valid());
            return 0;
        }
        if (info->code == UI_MSG_INVENTORY_BLOCK) {
            const u32* p = reinterpret_cast<const u32*>(w);
            // A block is taken once: a later one would overwrite a code that the player has typed
            // since. The take stands last because it writes to equip. If it fails, recordSet stays
            // false and the next block message for this agent tries again.
            if (p && !recordSet && kind == kTemplateEquipment && agent && p[0] == agent && TemplatesEquipTake(agent, &equip)) {
                recordSet = true;
                ShowCode();
                RefreshSummary();
            }
            return 0;
        }
        return FrameDefProc(info, w, l);
    }
    // The default name from ShowCode comes back here as plain text. Set then refreshes the
    // buttons, because Link needs a name.
    void OnText(uintptr_t w) override {
        const auto* t = reinterpret_cast<const FrTextReadyMsg*>(w);
        if (t && t->index == kNameSlot) Set(kTemplatesCodeName, t->text ? t->text : u"");
    }
    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (!n || !attached) return;
        switch (n->childId) {
            case kTemplatesCodeCancel:
                if (n->code == CTL_BTN_NOTIFY_ACTIVATED) Close();
                return;
            case kTemplatesCodeLoad:
                if (n->code == CTL_BTN_NOTIFY_ACTIVATED) Load();
                return;
            case kTemplatesCodeSave:
                if (n->code == CTL_BTN_NOTIFY_ACTIVATED) Save();
                return;
            case kTemplatesCodeLink:
                if (n->code == CTL_BTN_NOTIFY_ACTIVATED) Link();
                return;
            case kTemplatesCodeEdit:
            case kTemplatesCodeName:
                // A change of the name also decodes the code again, which gives RefreshButtons a
                // fresh answer for Link. The setting flag keeps out changes made by Set; without
                // it a captured template would be decoded from its own code.
                if (n->code == CTL_EDIT_NOTIFY_CHANGED && !setting) {
                    Decode();
                    RefreshSummary();
                }
                return;
            default: return;
        }
    }
    // Upward from the bottom: the summary, the name row, the code row, the buttons.
    void OnSize(uintptr_t w) override {
        const auto* s = reinterpret_cast<const FrSizeMsg*>(w);
        if (!s) return;
        FrRectF r{0, 0, s->clientWidth, s->clientHeight};
        const float half = FrameGetTextHeight(frameId) / 2;
        // The rectangle r shrinks as parts are placed, so the order of these calls is the order on
        // the screen, with gaps of half a text height.
        if (const u32 c = Child(kTemplatesCodeSummary)) MarginsGetContentRect(c, 0x103, &r, nullptr);
        MarginsInsetRect(MARGINS_BOTTOM, &r, half);
        Row(&r, kTemplatesCodeNameLabel, kTemplatesCodeName);
        MarginsInsetRect(MARGINS_BOTTOM, &r, half);
        Row(&r, kTemplatesCodeLabel, kTemplatesCodeEdit);
        MarginsInsetRect(MARGINS_BOTTOM, &r, half);
        MarginsSpec spec{MARGINS_WIDTH_MIN, kButtonWidth, 0, 0, 0, 0, 0};
        // The buttons share a copy of what is left. Half a text height is cut from its right side
        // after each id, Cancel first and Link last.
        FrRectF row = r;
        for (u32 id : {kTemplatesCodeCancel, kTemplatesCodeSave, kTemplatesCodeLoad, kTemplatesCodeLink}) {
            if (const u32 b = Child(id)) MarginsGetContentRect(b, 0x89, &row, &spec);
            MarginsInsetRect(MARGINS_RIGHT, &row, half);
        }
    }
    // Width is the widest part, height the sum. With a half height of 8, a label 60 wide and 14
    // high beside a box 22 high asks for 60 + 8 + 300 = 368 by 22 + 8 = 30. Four buttons of at
    // most 100 ask for 4 * 108 = 432, so they set the width there.
    void OnMeasure(uintptr_t w) override {
        const auto* m = reinterpret_cast<const FrMeasureMsg*>(w);
        if (!m || !m->out) return;
        const float half = FrameGetTextHeight(frameId) / 2;
        const FrSizeF avail{m->availableWidth, m->availableHeight};
        FrSizeF out{0, 0};
        auto grow = [&](float width, float height) {
            if (width > out.w) out.w = width;
            out.h += height;
        };
        if (const u32 c = Child(kTemplatesCodeSummary)) {
            // A skill summary is measured in at most 300 units: 500 available become 300, while
            // 250 stay 250. An equipment summary gets the full width.
            const FrSizeF s = FrameMeasure(c, {kind == kTemplateSkills && avail.w > kBoxWidth ? kBoxWidth : avail.w,
                                               avail.h});
            grow(s.w, s.h + half);
        }
        for (auto [label, box] : {std::pair{kTemplatesCodeNameLabel, kTemplatesCodeName},
                                  std::pair{kTemplatesCodeLabel, kTemplatesCodeEdit}}) {
            const FrSizeF l = Child(label) ? FrameMeasure(Child(label), avail) : FrSizeF{};
            const FrSizeF b = Child(box) ? FrameMeasure(Child(box), avail) : FrSizeF{};
            grow(l.w + half + kBoxWidth, (l.h > b.h ? l.h : b.h) + half);
        }
        float buttons = 0, tallest = 0;
        for (u32 id : {kTemplatesCodeCancel, kTemplatesCodeSave, kTemplatesCodeLoad, kTemplatesCodeLink}) {
            if (!Child(id)) continue;
            const FrSizeF b = FrameMeasure(Child(id), avail);
            buttons += (b.w > kButtonWidth ? b.w : kButtonWidth) + half;
            if (b.h > tallest) tallest = b.h;
        }
        grow(buttons, tallest);
        *m->out = out;
    }

private:
    bool attached = false;  // children notify while they are made
    // True while Set writes into a box, so that OnChildNotify can tell the window's own changes
    // from typing.
    bool setting = false;

    u32 Child(u32 id) const { return FrameGetChild(frameId, id); }
    void Button(u32 id, u32 text, const char16_t* name) {
        if (const u32 b = FrameCreate(frameId, 0x8300, id, UiCtlBtnProc, 0, name)) CtlBtnSetText(b, TextChars(TextGet(text)));
    }
    void Label(u32 id, u32 text) {
        if (const u32 t = FrameCreate(frameId, 0x8300, id, CtlTextProc, 0, nullptr)) CtlTextSetText(t, TextChars(TextGet(text)));
    }
    // A new name refreshes the buttons here, because Link depends on it. A new code does not:
    // ShowCode and OnAttach follow it with their own refresh.
    void Set(u32 id, const char16_t* text) {
        const u32 e = Child(id);
        if (!e) return;
        setting = true;
        CtlEditSetText(e, text);
        setting = false;
        if (id == kTemplatesCodeName) RefreshButtons(Valid());
    }
    // The count of units includes the terminator. The result ends at the first zero unit, and a
    // missing box gives an empty string.
    std::u16string Get(u32 id, u32 units) const {
        std::u16string out(units, u'\0');
        if (const u32 e = Child(id)) CtlEditGetText(e, units, out.data());
        out.resize(std::char_traits<char16_t>::length(out.c_str()));
        return out;
    }
    // Places a label and its box in one strip as high as the taller of them, then takes that strip
    // off the rectangle. With y from 0 to 100 and a height of 22, the row gets 0 to 22 and the
    // caller goes on with 22 to 100.
    void Row(FrRectF* r, u32 label, u32 box) {
        FrRectF row = *r;
        float height = 0;
        if (const u32 l = Child(label)) height = FrameMeasure(l, {row.x1 - row.x0, row.y1 - row.y0}).h;
        if (const u32 b = Child(box)) {
            const float h = FrameMeasure(b, {kBoxWidth, row.y1 - row.y0}).h;
            if (h > height) height = h;
        }
        if (row.y1 - row.y0 > height) row.y1 = row.y0 + height;
        MarginsSpec spec{MARGINS_HEIGHT, 0, height, 0, 0, 0, 0};
        if (const u32 l = Child(label)) MarginsGetContentRect(l, 0x85, &row, &spec);
        MarginsInsetRect(MARGINS_LEFT, &row, FrameGetTextHeight(frameId) / 2);
        MarginsSpec box300{MARGINS_WIDTH | MARGINS_HEIGHT, kBoxWidth, height, 0, 0, 0, 0};
        if (const u32 b = Child(box)) MarginsGetContentRect(b, 0x5, &row, &box300);
        MarginsInsetRect(MARGINS_BOTTOM, r, height);
    }
    void Close() { TemplatesClose(frameId); }

    // Skills are ready on return. Equipment is only asked for, so recordSet stays false until
    // OnControl has taken the block.
    void Capture() {
        if (kind == kTemplateEquipment) {
            TemplatesEquipAsk(agent);
            return;
        }
        TemplatesCaptureSkill(agent, &skill);
        recordSet = true;
    }
    // The gate before the encoders: ShowCode, Save and Link stop when it is false. A captured
    // template can fail it, for example with 12 attributes, where TemplatesSkillEncodable accepts
    // 11.
    bool Valid() const {
        return recordSet &&
               (kind == kTemplateSkills ? TemplatesSkillEncodable(&skill) : TemplatesEquipEncodable(&equip));
    }
    void ShowCode() {
        if (!recordSet) return RefreshButtons(false);
        char16_t code[kAcctTemplateCodeUnits] = {};
        if (!Valid()) {
            LogPrintA(2, "TemplatesCode: the captured template cannot be written as a code");
            return RefreshButtons(false);
        }
        if (kind == kTemplateSkills) AcctTemplateEncodeSkill(&skill, code);
        else AcctTemplateEncodeEquipment(&equip, code);
        Set(kTemplatesCodeEdit, code);
        // A default name is offered only for the player's own character. It is formatted from the
        // coded name and reaches the name box through OnText.
        if (agent && agent == ChCliGetOwnAgentId()) {
            const u16* text = TextFormat(kind == kTemplateSkills ? kTextDefaultSkill : kTextDefaultEquip,
                                         {TextCoded(10, reinterpret_cast<const u16*>(name.c_str()))});
            FrTextSetString(FrFrameFromId(frameId), text, kNameSlot);
        }
        RefreshButtons(true);
    }
    // Decodes straight into the stored template, so a captured one is replaced as soon as the
    // player edits a box. When the decoder refuses the code, RefreshButtons clears whatever it
    // wrote.
    void Decode() {
        const std::u16string code = Get(kTemplatesCodeEdit, kCodeUnits);
        u32 result = kAcctTemplateOk, valid;
        if (kind == kTemplateSkills) valid = AcctTemplateDecodeSkill(code.c_str(), &skill, &result);
        else valid = AcctTemplateDecodeEquipment(code.c_str(), &equip, &result);
        recordSet = true;
        RefreshButtons(valid != 0);
    }
    // Does more than enable buttons: with valid false it also wipes both templates, so a caller
    // that still needs one must read it before. The fit is tested against the player's own
    // character, even when the template came from another agent.
    void RefreshButtons(bool valid) {
        const u32 own = ChCliGetOwnAgentId();
        bool fits = false;
        if (valid && own) {
            fits = kind == kTemplateSkills ? TemplatesCheckSkill(own, &skill, nullptr) != 0
                                           : TemplatesCheckEquip(own, &equip, nullptr, nullptr) != 0;
            // A party that is busy keeps its members' skills as they are.
            if (kind == kTemplateSkills && PyCliIsActive()) fits = false;
        }
        if (!valid) {
            std::memset(&skill, 0, sizeof skill);
            std::memset(&equip, 0, sizeof equip);
        }
        // Two units hold one character and the terminator, enough to tell whether there is a name.
        const bool named = !Get(kTemplatesCodeName, 2).empty();
        // Load needs a template that fits the character, Save a valid one, and Link a valid one
        // with a name.
        if (const u32 b = Child(kTemplatesCodeLoad)) FrameEnable(b, valid && fits);
        if (const u32 b = Child(kTemplatesCodeSave)) FrameEnable(b, valid);
        if (const u32 b = Child(kTemplatesCodeLink)) FrameEnable(b, valid && named);
    }
    void RefreshSummary() {
        const u32 s = Child(kTemplatesCodeSummary);
        if (!s) return;
        // The caption is built from the agent's coded name. A window opened on a code got its
        // title in OnAttach instead.
        if (agent) {
            const u16* caption = TextFormat(kind == kTemplateSkills ? kTextCaptionSkill : kTextCaptionEquip,
                                            {TextCoded(10, reinterpret_cast<const u16*>(name.c_str()))});
            FrameSendMessage(s, TEMPLATES_SUMMARY_MSG_CAPTION, uintptr_t(TextChars(caption)), 0);
        }
        if (recordSet && Valid()) {
            FrameSendMessage(s, kind == kTemplateSkills ? TEMPLATES_SUMMARY_MSG_SKILL : TEMPLATES_SUMMARY_MSG_EQUIP,
                             kind == kTemplateSkills ? uintptr_t(&skill) : uintptr_t(&equip), 0);
        } else {
            FrameSendMessage(s, TEMPLATES_SUMMARY_MSG_STORED, 0, 0);
        }
        FrameClearContent(frameId);
    }

    // Applies to the player's own character, whichever agent the template was taken from. The
    // apply functions check the fit again before they send anything.
    void Load() {
        const u32 own = ChCliGetOwnAgentId();
        if (!own || !Valid()) return;
        if (kind == kTemplateSkills) TemplatesApplySkill(own, &skill);
        else TemplatesApplyEquip(own, &equip);
    }
    void Save() {
        if (!Valid()) return;
        // The record lives on this stack and is passed by address, so a receiver must copy what it
        // wants to keep before the broadcast returns.
        TemplatesOpenRecord r{kind, 0, {}};
        if (kind == kTemplateSkills) std::memcpy(r.record, &skill, sizeof skill);
        else std::memcpy(r.record, &equip, sizeof equip);
        FrameBroadcast(UI_MSG_TEMPLATE_SAVE_OPEN, uintptr_t(&r), 0);
    }
    void Link() {
        if (!Valid()) return;
        char16_t code[kAcctTemplateCodeUnits] = {};
        if (kind == kTemplateSkills) {
            // The skills are turned into their base ids on a copy, so the template shown in the
            // window keeps the ids it has.
            AcctSkillTemplate base = skill;
            for (u32& s : base.skills) s = TemplatesBaseSkill(s);
            AcctTemplateEncodeSkill(&base, code);
        } else {
            AcctTemplateEncodeEquipment(&equip, code);
        }
        const std::u16string link = TemplatesChatLink(Get(kTemplatesCodeName, kNameUnits).c_str(), code);
        if (link.empty()) return void(LogPrintA(2, "TemplatesCode: no room for the chat link"));
        // The pointer is good only during the broadcast, as the string ends with this method.
        FrameBroadcast(UI_MSG_CHAT_INSERT_TEXT, uintptr_t(link.c_str()), 0);
    }
};

}  // namespace ITemplatesCode

using namespace ITemplatesCode;

// The three characters are the link's own delimiters, so "A[1];b" becomes "A1b". Just the name is
// shortened, because a cut code would no longer stand for the same template. An empty result means
// that no name was left or that the code leaves no room for one.
std::u16string TemplatesChatLink(const char16_t* name, const char16_t* code) {
    std::u16string clean;
    for (const char16_t* p = name; p && *p; ++p)
        if (*p != u'[' && *p != u']' && *p != u';') clean.push_back(*p);
    const std::u16string c = code ? code : u"";
    const size_t room = kGmChatInsertLimit;
    if (clean.empty() || c.size() + 3 >= room) return {};
    // The test above leaves at least one unit for the name, so the subtraction cannot wrap. With a
    // limit of 120 and a code of 40 the name is cut to 77, and 77 + 40 + 3 is 120.
    if (clean.size() > room - 3 - c.size()) clean.resize(room - 3 - c.size());
    return u"[" + clean + u";" + c + u"]";
}

u32 TemplatesCodeProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CCode>::Proc(info, w, l);
}
