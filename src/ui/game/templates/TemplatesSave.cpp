/*
 * Runs the dialog that writes one skill or equipment template to the store. OnAttach copies the
 * request, builds the children and gets or asks for the record; captured tells whether equip or
 * skill holds it yet. The name box and the list drive each other: typing selects the matching row
 * through NameTyped, and a picked row fills the box through Picked. Both end in RefreshButtons and
 * RefreshSummary, which read the box, the list and the record afresh. Save joins the list's folder
 * with the typed name, writes the record and reports the result, after which the window closes.
 */
#include "ui/game/templates/TemplatesSave.h"

#include <cstring>
#include <string>

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "client/AcctCliTemplate.h"
#include "client/CliUiMsg.h"
#include "engine/controls/CtlBtn.h"
#include "engine/controls/CtlEdit.h"
#include "engine/controls/CtlText.h"
#include "frames/FrApi.h"
#include "frames/FrMargins.h"
#include "frames/FrMsg.h"
#include "frames/FrRect.h"
#include "frames/FrText.h"
#include "text/TextApi.h"
#include "ui/UiCtlInstance.h"
#include "ui/controls/UiCtlSmall.h"
#include "ui/game/templates/TemplatesHelpers.h"
#include "ui/game/templates/TemplatesList.h"
#include "ui/game/templates/TemplatesSummary.h"

namespace ITemplatesSave {

constexpr u32 kTextCancel = 24, kTextUp = 27, kTextOpenFolder = 59775, kTextSave = 50492, kTextRefresh = 59046;
constexpr u32 kTextNameLabel = 50801, kTextGone = 55528, kTextNone = 3, kTextPlain = 8;
constexpr u32 kTextCaptionSkill = 58904, kTextCaptionEquip = 58903;
constexpr u32 kTextSaved = 50529, kTextNotWritten = 54103, kTextBadName = 54104;
constexpr u32 kLabelColor = 0xFFFFEAB8;
constexpr float kLabelInset = 2, kBoxGap = 5, kListMin = 120;

// Folds just the letters a to z, by subtracting 32: 'h' (104) becomes 'H' (72), so "hEAL" equals
// "Heal". Accented letters have to match exactly, and strings of different length are unequal at
// once.
bool SameNoCase(const std::u16string& a, const std::u16string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char16_t x = a[i], y = b[i];
        if (x >= u'a' && x <= u'z') x = char16_t(x - 32);
        if (y >= u'a' && y <= u'z') y = char16_t(y - 32);
        if (x != y) return false;
    }
    return true;
}

class CSave final : public UiCtlInstance {
public:
    // Zero when the record came with the request, and also once the source character has left the
    // party; from then on inventory messages are ignored.
    u32 agent = 0;
    std::u16string name;  // coded
    u32 kind = kTemplateNone;
    // True once the record for kind is filled. Until then Save stays disabled and the summary
    // shows no body.
    bool captured = false;
    AcctEquipmentTemplate equip{};
    AcctSkillTemplate skill{};

    // The parameter is the address of a pointer to the request, hence the double indirection.
    // Agent, kind and record are copied out here, so the window keeps no pointer to the request.
    void OnAttach(uintptr_t w) override {
        const auto* p = w ? *reinterpret_cast<const TemplatesOpenRecord* const*>(w) : nullptr;
        KV_ASSERTM(p && p->kind <= kTemplateEquipment, "TemplatesSave: no request");
        const u32 f = frameId;
        agent = p->agent;
        kind = p->kind;
        name = TemplatesAgentName(agent);
        // A character's equipment has to be asked for and arrives later with
        // UI_MSG_INVENTORY_BLOCK, so captured stays false on that path. Skills, and a record
        // handed over with agent 0, are taken at once.
        if (kind == kTemplateEquipment) {
            if (agent) TemplatesEquipAsk(agent);
            else std::memcpy(&equip, p->record, sizeof equip), captured = true;
        } else {
            if (agent) TemplatesCaptureSkill(agent, &skill);
            else std::memcpy(&skill, p->record, sizeof skill);
            captured = true;
        }
        TemplatesButton(f, kTemplatesSaveCancel, 0x8100, kTextCancel, u"BtnCancel");
        TemplatesButton(f, kTemplatesSaveSave, 0x8100, kTextSave, u"BtnSave");
        TemplatesButton(f, kTemplatesSaveOpen, 0x8100, kTextOpenFolder, u"BtnOpen");
        if (const u32 e = FrameCreate(f, 0x8100, kTemplatesSaveName, UiCtlEditProc, 0, u"EditName"))
            FrameSendMessage(e, CTL_EDIT_MSG_SET_MAX_LENGTH, kTemplatesPathUnits, 0);
        if (const u32 l = FrameCreate(f, 0, kTemplatesSaveList, TemplatesListProc, 0, u"List"))
            FrameSendMessage(l, TEMPLATES_LIST_MSG_KIND, kind, 0);
        FrameCreate(f, 0x500, kTemplatesSaveSummary, TemplatesSummaryProc, 0, u"Summary");
        TemplatesButton(f, kTemplatesSaveRefresh, 0x8100, kTextRefresh, u"BtnRefresh");
        if (const u32 t = FrameCreate(f, 0x100, kTemplatesSaveLabel, CtlTextProc, 0, nullptr)) {
            CtlTextSetText(t, TextChars(TextGet(kTextNameLabel)));
            CtlTextSetColor(t, &kLabelColor);
        }
        // OnChildNotify drops notifications until this flag is set, because its handlers read
        // sibling children that may not exist yet. The two refreshes that follow bring the
        // finished window up to date.
        attached = true;
        RefreshButtons();
        RefreshSummary();
        FrameRegisterNotify(f, UI_MSG_PARTY_HERO_REMOVED);
        FrameRegisterNotify(f, UI_MSG_INVENTORY_BLOCK);
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case UI_MSG_INVENTORY_BLOCK: {
                const u32* p = reinterpret_cast<const u32*>(w);
                // The first word of the message is the character's id. Once captured, later blocks
                // are ignored, so the record to be saved does not change while the window is open.
                if (!p || captured || kind != kTemplateEquipment || !agent || p[0] != agent) return 0;
                // A failed take leaves captured false, so a later block for the same character
                // tries again.
                if (!TemplatesEquipTake(agent, &equip)) return 0;
                captured = true;
                RefreshButtons();
                RefreshSummary();
                return 0;
            }
            case UI_MSG_PARTY_HERO_REMOVED: {
                const u32* p = reinterpret_cast<const u32*>(w);
                if (!p || !agent || p[1] != agent) return 0;
                agent = 0;
                // A record already captured outlives its character and can still be saved. Without
                // one the overlay goes up, using the name remembered at attach.
                if (!captured) TemplatesGoneOverlay(frameId, kTemplatesSaveGone, kTextGone, name.c_str());
                if (const u32 list = Child(kTemplatesSaveList)) FrameSendMessage(list, TEMPLATES_LIST_MSG_AGENT, 0, 0);
                RefreshButtons();
                return 0;
            }
            default: return FrameDefProc(info, w, l);
        }
    }
    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (!n || !attached) return;
        const u32 list = Child(kTemplatesSaveList);
        switch (n->childId) {
            case kTemplatesSaveCancel:
                if (n->code == CTL_BTN_NOTIFY_ACTIVATED) Close();
                return;
            case kTemplatesSaveOpen:
                if (n->code != CTL_BTN_NOTIFY_ACTIVATED) return;
                if (list) FrameSendMessage(list, TEMPLATES_LIST_MSG_OPEN, 0, 0);
                RefreshButtons();
                return;
            case kTemplatesSaveSave:
                if (n->code != CTL_BTN_NOTIFY_ACTIVATED) return;
                // Save reads the name box and the list, so it has to run before Close. The window
                // closes on failure too, which leaves the report as the player's only sign of it.
                Save();
                Close();
                return;
            case kTemplatesSaveRefresh:
                if (n->code == CTL_BTN_NOTIFY_ACTIVATED && list) FrameSendMessage(list, TEMPLATES_LIST_MSG_RELOAD, 0, 0);
                return;
            case kTemplatesSaveName:
                // The setting flag keeps text put in by SetTyped from being taken for typing,
                // which would search the list and change the selection again.
                if (n->code == CTL_EDIT_NOTIFY_CHANGED && !setting) {
                    NameTyped();
                } else if (n->code == CTL_EDIT_NOTIFY_ENTER) {
                    // Enter presses whichever of Save and Open is showing, since RefreshButtons
                    // shows one of them at a time; a disabled button is left alone.
                    const u32 save = Child(kTemplatesSaveSave);
                    const u32 b = save && FrameIsVisible(save) ? save : Child(kTemplatesSaveOpen);
                    if (b && FrameIsEnabled(b) && FrameIsVisible(b)) CtlBtnClick(b);
                } else if (n->code == CTL_EDIT_NOTIFY_ESCAPE) {
                    FrameSetFocus(0);
                }
                return;
            case kTemplatesSaveList:
                if (n->code == TEMPLATES_LIST_NOTIFY_CHANGED) {
                    RefreshButtons();
                    RefreshSummary();
                } else if (n->code == TEMPLATES_LIST_NOTIFY_ACTIVATED) {
                    if (const u32 b = Child(kTemplatesSaveSave); b && FrameIsVisible(b) && FrameIsEnabled(b)) CtlBtnClick(b);
                } else if (n->code == TEMPLATES_LIST_NOTIFY_SELECTED && n->wparam) {
                    Picked(*reinterpret_cast<const TemplatesListSelection*>(n->wparam));
                }
                return;
            default: return;
        }
    }
    // Buttons on top; the name row below; the summary at the bottom; the list between.
    void OnSize(uintptr_t w) override {
        const auto* s = reinterpret_cast<const FrSizeMsg*>(w);
        if (!s) return;
        FrRectF r{0, 0, s->clientWidth, s->clientHeight};
        const float tallest = TemplatesPlaceButtons(frameId, &r, {kTemplatesSaveCancel, kTemplatesSaveSave, kTemplatesSaveOpen}, kTemplatesSaveRefresh);
        const u32 label = Child(kTemplatesSaveLabel), box = Child(kTemplatesSaveName);
        const float lh = label ? FrameMeasure(label, {s->clientWidth, 0}).h : 0;
        const float bh = box ? FrameMeasure(box, {s->clientWidth, 0}).h : 0;
        // The row is as tall as the taller of its two parts. With a label of 14 and a box of 20 it
        // is 20, so an area 300 high is inset by 280; the test before the inset avoids a negative
        // amount when the area is shorter than the row.
        const float nameRow = lh > bh ? lh : bh;
        FrRectF nr = r;
        MarginsInsetRect(MARGINS_LEFT, &nr, kLabelInset);
        if (nr.y1 - nr.y0 > nameRow) MarginsInsetRect(MARGINS_BOTTOM, &nr, nr.y1 - nr.y0 - nameRow);
        if (label) MarginsGetContentRect(label, 0x86, &nr, nullptr);
        MarginsInsetRect(MARGINS_LEFT, &nr, kBoxGap);
        if (box) MarginsGetContentRect(box, 0x22, &nr, nullptr);
        MarginsInsetRect(MARGINS_TOP, &r, nameRow + 3);
        if (const u32 sum = Child(kTemplatesSaveSummary)) MarginsGetContentRect(sum, 0x121, &r, nullptr);
        MarginsInsetRect(MARGINS_BOTTOM, &r, 4);
        if (const u32 list = Child(kTemplatesSaveList)) MarginsGetContentRect(list, 0x60, &r, nullptr);
        const float summary = Child(kTemplatesSaveSummary) ? FrameMeasure(Child(kTemplatesSaveSummary), {s->clientWidth, 0}).h : 0;
        // Adds up the height the contents need: buttons of 24, a name row of 20 and a summary of
        // 100 give 24 + 120 + 2 + 20 + 100 + 7 = 273. The 7 equals the 3 left under the name row
        // plus the 4 above the summary, so change them together. The cast drops fractions.
        FrameSetLayoutPair(frameId, {0, s16(tallest + kListMin + 2 + nameRow + summary + 7)});
    }

private:
    bool attached = false, setting = false;

    u32 Child(u32 id) const { return FrameGetChild(frameId, id); }
    void Close() { TemplatesClose(frameId); }
    std::u16string Typed() const {
        char16_t buffer[kTemplatesPathUnits + 1] = {};
        if (const u32 e = Child(kTemplatesSaveName)) CtlEditGetText(e, kTemplatesPathUnits + 1, buffer);
        return buffer;
    }
    void SetTyped(const char16_t* text) {
        const u32 e = Child(kTemplatesSaveName);
        if (!e) return;
        setting = true;
        CtlEditSetText(e, text);
        setting = false;
    }
    // The list writes its current folder into the buffer, which stays empty if there is no list.
    // Save appends the typed name with nothing between, so the path has to bring its own closing
    // backslash.
    std::u16string Folder() const {
        char16_t path[kTemplatesPathUnits] = {};
        if (const u32 list = Child(kTemplatesSaveList)) FrameSendMessage(list, TEMPLATES_LIST_MSG_GET_FOLDER, uintptr_t(path), 0);
        return path;
    }
    TemplatesListSelection Selection() const { return TemplatesListGetSelection(Child(kTemplatesSaveList)); }
    // An id of 0 has two meanings: with isTemplate 0 it is the ".." row, with isTemplate 1 it
    // means that no template is selected.
    void Select(u32 id, u32 isTemplate) {
        const TemplatesListSelection s{id, isTemplate};
        if (const u32 list = Child(kTemplatesSaveList)) FrameSendMessage(list, TEMPLATES_LIST_MSG_SELECT, uintptr_t(&s), 0);
    }
    bool Encodable() const {
        return kind == kTemplateSkills ? TemplatesSkillEncodable(&skill) : TemplatesEquipEncodable(&equip);
    }

    // Save and Open take turns. Once captured, a selected folder, or ".." with its id of 0 and the
    // up label, brings Open; a template, or a typed name that matches none, brings Save. Save is
    // enabled only with an encodable record and a name in the box.
    void RefreshButtons() {
        const TemplatesListSelection s = Selection();
        const u32 save = Child(kTemplatesSaveSave), open = Child(kTemplatesSaveOpen);
        bool showSave = true;
        if (captured && !s.isTemplate) {
            TemplatesButtonText(open, s.id ? kTextOpenFolder : kTextUp);
            showSave = false;
        }
        if (save) {
            FrameShow(save, showSave);
            FrameEnable(save, captured && Encodable() && !Typed().empty());
        }
        if (open) FrameShow(open, !showSave);
        FrameQueueLayout(frameId);
    }
    // The caption is the typed name if there is one, else the character's name in a text chosen by
    // kind, else the none text. Before capture, the stored message with id 0 empties the summary's
    // body.
    void RefreshSummary() {
        const u32 s = Child(kTemplatesSaveSummary);
        if (!s) return;
        const std::u16string typed = Typed();
        const u16* caption;
        if (!typed.empty()) caption = TextFormat(kTextPlain, {TextStr(7, typed.c_str())});
        else if (!name.empty())
            caption = TextFormat(kind == kTemplateSkills ? kTextCaptionSkill : kTextCaptionEquip,
                                 {TextCoded(10, reinterpret_cast<const u16*>(name.c_str()))});
        else caption = TextGet(kTextNone);
        FrameSendMessage(s, TEMPLATES_SUMMARY_MSG_CAPTION, uintptr_t(TextChars(caption)), 0);
        if (captured && kind == kTemplateSkills) FrameSendMessage(s, TEMPLATES_SUMMARY_MSG_SKILL, uintptr_t(&skill), 0);
        else if (captured) FrameSendMessage(s, TEMPLATES_SUMMARY_MSG_EQUIP, uintptr_t(&equip), 0);
        else FrameSendMessage(s, TEMPLATES_SUMMARY_MSG_STORED, 0, 0);
    }

    // A name ending in "\" picks a folder (or ".."); any other picks the template of that name.
    void NameTyped() {
        std::u16string typed = Typed();
        const std::u16string folder = Folder();
        const u32 folderId = TemplatesFolderIdOf(kind, folder);
        if (!typed.empty() && typed.back() == u'\\') {
            typed.pop_back();
            u32 cursor = 0, found = 0;
            while (AcctCliTemplateNextFolder(kind, folderId, &cursor)) {
                std::u16string part = AcctCliTemplateGetFolderName(cursor);
                // A folder name may include its parents, so just the last part is compared: typing
                // "Monk\" loses its backslash and then matches a folder named "Builds\Monk".
                const size_t slash = part.rfind(u'\\');
                if (slash != std::u16string::npos) part = part.substr(slash + 1);
                if (SameNoCase(part, typed)) {
                    found = cursor;
                    break;
                }
            }
            // For ".." found stays 0, which Select passes on as the parent row; the length test
            // refuses it when the path is too short to have a parent. The box is emptied because
            // the typed text has done its work as a selection.
            if (found || (typed == u".." && folder.size() > 1)) {
                Select(found, 0);
                SetTyped(u"");
            }
        } else {
            u32 cursor = 0, found = 0;
            while (AcctCliTemplateNextInFolder(kind, folderId, &cursor))
                if (SameNoCase(AcctCliTemplateGetName(cursor), typed)) {
                    found = cursor;
                    break;
                }
            // Without a match found is 0, which clears the template selection and lets
            // RefreshButtons offer Save for a new name.
            Select(found, 1);
        }
        RefreshButtons();
        RefreshSummary();
    }
    void Picked(const TemplatesListSelection& s) {
        // Taking over a picked template's name makes Save write to that same name. A folder clears
        // the box, while the ".." row leaves the typed text alone.
        if (s.isTemplate) {
            u32 k = 0;
            if (TemplatesIdLive(s.id, &k)) SetTyped(AcctCliTemplateGetName(s.id));
        } else if (s.id) {
            SetTyped(u"");
        }
        RefreshButtons();
        RefreshSummary();
    }
    void Save() {
        const std::u16string typed = Typed();
        if (typed.empty() || !captured || !Encodable()) return;
        const std::u16string stored = Folder() + typed;
        u32 result = kAcctTemplateOk;
        if (kind == kTemplateEquipment) AcctCliTemplateSaveEquipment(stored.c_str(), &equip, 1, &result);
        else AcctCliTemplateSaveSkill(stored.c_str(), &skill, 1, &result);
        const u32 text = result == kAcctTemplateOk ? kTextSaved : result == kAcctTemplateFileError ? kTextNotWritten : kTextBadName;
        TemplatesReport(TextFormat(text, {TextCoded(10, TemplatesKindName(0, kind)), TextStr(8, stored.c_str())}));
    }
};

}  // namespace ITemplatesSave

using namespace ITemplatesSave;

u32 TemplatesSaveProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CSave>::Proc(info, w, l);
}
