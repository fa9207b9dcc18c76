/*
 * Runs a name entry form: a script list, an edit box, a hint, a summary and a row for each rule
 * the name must meet. Attaching the creator builds the children and fills the list; after that a
 * change of script or text comes in through Heard, which refreshes the form and then notifies the
 * parent. Validate has the name checked, marks the failing characters and sends each rule row its
 * result by message. The rows are frames of their own class, keep their script and met state, and
 * share one icon list that lives as long as that class.
 */
#include "ui/UiNameCreator.h"

#include <iterator>

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "engine/controls/CtlDef.h"
#include "engine/controls/CtlDropList.h"
#include "engine/controls/CtlEdit.h"
#include "engine/controls/CtlImageList.h"
#include "engine/controls/CtlText.h"
#include "engine/controls/CtlTextMl.h"
#include "frames/FrApi.h"
#include "frames/FrKey.h"
#include "frames/FrLayoutPass.h"
#include "frames/FrModel.h"
#include "frames/FrMsg.h"
#include "frames/FrRect.h"
#include "frames/FrRelation.h"
#include "frames/FrText.h"
#include "net/gc/GcApi.h"
#include "net/gc/GmName.h"
#include "platform/storage/File.h"
#include "text/TextApi.h"
#include "ui/UiCtlInstance.h"
#include "ui/controls/UiCtlSmall.h"

namespace IUiNameCreator {

// One past the largest script, 4: the state of a row before its first kRuleMsgScript.
constexpr u32 kNoScript = 5;
// Room for 32 units and the terminating zero.
constexpr u32 kCheckUnits = 33;
constexpr u32 kIconTexture = 157942;
constexpr u32 kIconMet = 1, kIconUnmet = 3;
// Control messages of a rule row: the script shown; whether the rule is met.
constexpr u32 kRuleMsgScript = 64, kRuleMsgMet = 65;

// Failed-rule bits and their rows, in the order the rows are shown.
struct RuleRow {
    // An entry may cover several bits. 0x30 is one row for two bits, and it counts as met only
    // when neither has failed.
    u32 bits, row;
};
// The row number fixes the child id and the texts, the table position the display order: a mask of
// 0x37 shows rows 0, 1, 3 and then 2.
constexpr RuleRow kRules[] = {{0x1, 0}, {0x2, 1}, {0x4, 3}, {0x8, 4}, {0x40, 5}, {0x30, 2}};

// Kind 3 stands for not built yet, as Build accepts 0 to 2 only. The valid flag holds the outcome
// of the last Validate.
struct Creator : UiCtlInstance {
    u32 kind = 3;
    u32 valid = 0;
};

struct Rule : UiCtlInstance {
    u32 nameKind = 0;
    u32 row = 0;
    u32 met = 0;
    u32 script = kNoScript;
};
struct RuleParam {
    u32 row, nameKind;
};

// Shared by all rule rows; CRule loads it at class init and closes it at class exit.
HFrameImageList s_icons = nullptr;
u32 s_rows = 0;

// An account code outside 0 to 6 counts as region 0.
u32 Region() {
    const s32 r = s32(GcGetAccountCode());
    return r >= 0 && r <= 6 ? u32(r) : 0;
}

void Limits(u32 kind, u32 script, u32* shortest, u32* longest) {
    if (kind == kUiNameGuild) GmGetLongNameLimits(script, shortest, longest);
    else if (kind == kUiNameGuildTag) GmGetShortNameLimits(script, shortest, longest);
    else GmGetNameLimits(script, shortest, longest);
}

u32 RuleMask(u32 kind, u32 script) {
    return kind == kUiNameGuildTag ? GmGetShortNameRules() : GmGetNameRules(script);
}

// Reads the script from the selected entry's item data, since list positions need not equal script
// numbers. No list or no selection gives 0.
u32 Script(u32 f) {
    const u32 list = FrameGetChild(f, kUiNameCreatorScripts);
    const s32 index = list ? CtlDropListGetSelection(list) : -1;
    const u32 script = index < 0 ? 0 : CtlDropListGetItemData(list, index);
    KV_ASSERTM(script <= 4, "UiNameCreator: script out of range");
    return script;
}

void ShowRuleText(u32 f, const Rule* r) {
    const u32 text = FrameGetChild(f, 1);
    if (!text) return;
    if (r->script == kNoScript) {
        CtlTextSetText(text, TextChars(TextGet(3)));
        return;
    }
    u32 param = 0;
    const u32 id = UiNameCreatorRowText(r->row, r->nameKind, r->script, r->met != 0, &param);
    u32 shortest = 0, longest = 0;
    Limits(r->nameKind, r->script, &shortest, &longest);
    // Param 1 puts the longest length into the text and 2 the shortest; 0 means the text takes no
    // number.
    if (param) CtlTextSetText(text, TextChars(TextFormat(id, {TextNum(1, param == 1 ? longest : shortest)})));
    else CtlTextSetText(text, TextChars(TextGet(id)));
}

void SetIcon(u32 f, u32 met) {
    const u32 icon = FrameGetChild(f, 0);
    if (!icon || !s_icons) return;
    const CtlImageListRecord record{s_icons, met ? kIconMet : kIconUnmet};
    CtlImageListSetList(icon, &record);
}

// Hides the six possible rows, then shows those the current script's rules ask for. Rows are made
// on first need and afterwards reused.
void RebuildRows(u32 f, Creator* c) {
    for (u32 id = kUiNameCreatorFirstRule; id <= kUiNameCreatorFirstRule + 5; ++id)
        if (const u32 row = FrameGetChild(f, id)) FrameShow(row, 0);
    const u32 script = Script(f);
    u32 bits = RuleMask(c->kind, script);
    while (bits) {
        const RuleRow* entry = nullptr;
        // Takes the first table entry sharing a bit with what is left, and the whole entry is
        // cleared below, so each round removes at least one bit. A mask of 0x13 gives rows 0, 1
        // and 2, the last through bit 0x10 alone.
        for (const RuleRow& r : kRules)
            if (r.bits & bits) {
                entry = &r;
                break;
            }
        if (!entry) break;  // bits no row shows
        const u32 id = kUiNameCreatorFirstRule + entry->row;
        u32 row = FrameGetChild(f, id);
        if (row) {
            FrameShow(row, 1);
            // A reused row is linked again at the last sibling, because Stack places rows in
            // sibling order and an earlier script may have left another order.
            FrameSetRelation(row, 0, FrameGetRelative(f, FR_REL_LAST_SIBLING, 0));
        } else {
            RuleParam p{entry->row, c->kind};
            row = FrameCreate(f, 0x300, id, UiNameCreatorRuleProc, uintptr_t(&p), nullptr);
        }
        // A new row still holds kNoScript, so this message gives it its first real text.
        FrameSendMessage(row, kRuleMsgScript, script, 0);
        bits &= ~entry->bits;
    }
    FrameQueueLayout(f);
}

// Scripts 1 to 4 have hints, texts 1175 to 1178; script 0 and guild tags have none. A layout is
// queued only when the hint appears or goes.
void ShowHint(u32 f, Creator* c) {
    const u32 hint = FrameGetChild(f, kUiNameCreatorHint);
    if (!hint) return;
    const u32 script = Script(f);
    const bool shown = c->kind != kUiNameGuildTag && script != 0;
    if (shown) CtlTextSetText(hint, TextChars(TextGet(1174 + script)));
    if ((FrameIsVisible(hint) != 0) != shown) {
        FrameShow(hint, shown ? 1 : 0);
        FrameQueueLayout(f);
    }
}

// Needs the rows RebuildRows made for the same kind and script, since it only messages rows and
// does not create them.
void Validate(u32 f, Creator* c) {
    const u32 edit = FrameGetChild(f, kUiNameCreatorEdit);
    if (!edit) return;
    char16_t name[kCheckUnits] = {};
    CtlEditGetText(edit, kCheckUnits, name);
    const u32 script = Script(f);
    char16_t copy[kCheckUnits] = {};
    u32 failed = 0, remaining = 0;
    if (c->kind == kUiNameGuild) GmCheckLongName(copy, name, kCheckUnits, script, &failed, &remaining);
    else if (c->kind == kUiNameGuildTag) GmCheckShortName(copy, name, kCheckUnits, script, &failed, &remaining);
    else GmCheckName(copy, name, kCheckUnits, script, &failed, &remaining);
    copy[kCheckUnits - 1] = 0;
    // One mark per character of the edit text, past the checked copy too.
    const u32 length = CtlEditGetTextLength(edit);
    u32 copyLength = 0;
    while (copyLength < kCheckUnits && copy[copyLength]) ++copyLength;
    TArray<u32> marks;
    marks.SetCount(length);
    // A '#' in the checked copy marks its character. With five characters in the edit box and a
    // copy of "ab#", the marks are 0, 0, 1, 1, 1.
    for (u32 i = 0; i < length; ++i) marks[i] = i >= copyLength || copy[i] == u'#' ? 1 : 0;
    CtlEditSetValueList(edit, length, length ? marks.Ptr() : nullptr);
    if (const u32 summary = FrameGetChild(f, kUiNameCreatorSummary)) {
        // A failure of bit 0x1, the rule whose row quotes the longest length, takes precedence
        // over the count of remaining characters.
        if (failed & 0x1) CtlTextMlSetText(summary, TextChars(TextGet(1173)));
        else if (remaining) CtlTextMlSetText(summary, TextChars(TextFormat(1171, {TextNum(1, remaining)})));
        else CtlTextMlSetText(summary, TextChars(TextGet(1172)));
    }
    const u32 mask = RuleMask(c->kind, script);
    for (const RuleRow& r : kRules) {
        if (!(mask & r.bits)) continue;
        const u32 row = FrameGetChild(f, kUiNameCreatorFirstRule + r.row);
        if (!row) {
            LogPrintA(2, "UiNameCreator: no row for rule 0x%x", r.bits);
            continue;
        }
        FrameSendMessage(row, kRuleMsgMet, (failed & r.bits) ? 0 : 1, 0);
    }
    // Looks at every failed bit, including one outside the mask that has no row to show it.
    c->valid = failed == 0;
}

// Order matters: the list must be filled and its first entry selected before RebuildRows reads the
// script, and the rows must exist before Validate reports to them.
void Build(u32 f, Creator* c, u32 kind) {
    KV_ASSERTM(kind <= 2, "UiNameCreator: name kind out of range");
    c->kind = kind;
    const u32 list = FrameCreate(f, 0x300, kUiNameCreatorScripts, UiCtlDropListProc, 0, nullptr);
    FrameCreate(f, kind == kUiNameGuildTag ? 0x248b00 : 0x24bb00, kUiNameCreatorEdit, UiCtlEditProc, 0, nullptr);
    FrameCreate(f, 0x300, kUiNameCreatorHint, CtlTextProc, 0, nullptr);
    const u32 label = FrameCreate(f, 0x300, kUiNameCreatorLabel, CtlTextProc, 0, nullptr);
    CtlTextSetText(label, TextChars(TextGet(1165)));
    FrameCreate(f, 0x300, kUiNameCreatorSummary, CtlTextMlProc, 0, nullptr);
    u32 count = 0;
    const u32 region = Region();
    u32 tagScript = 0;
    const u32* scripts = nullptr;
    if (kind == kUiNameGuildTag) {
        tagScript = GmGetDefaultNameType(region, &count);
        // Points at a single local value, so the loop below relies on a count of at most 1 for
        // guild tags.
        scripts = &tagScript;
    } else {
        scripts = GmGetNameTypes(region, &count);
    }
    for (u32 i = 0; i < count; ++i) {
        KV_ASSERTM(scripts[i] <= 4, "UiNameCreator: script out of range");
        CtlDropListAddItem(list, TextChars(TextGet(1166 + scripts[i])), scripts[i]);
    }
    FrameSendMessage(list, CTL_DROP_MSG_SET_SELECTION, 0, 0);
    // With no choice to offer, the list is hidden but not destroyed: Script still reads the
    // selection from it.
    if (count <= 1) {
        FrameShow(list, 0);
        FrameShow(label, 0);
    }
    RebuildRows(f, c);
    ShowHint(f, c);
    Validate(f, c);
}

// Stacks the visible children from the top; returns the height used.
float Stack(u32 f, float width, float top, bool place) {
    const float h = FrameGetTextHeight(f);
    // Y falls from the top edge towards 0, and a rect starts at its lower edge: from a top of 300,
    // a child 20 high is placed at 280.
    float y = top;
    // A missing or hidden child takes no space and returns false, which lets the caller leave out
    // the gap that goes with it.
    auto put = [&](u32 id, float fixedWidth) {
        const u32 c = FrameGetChild(f, id);
        if (!c || !FrameIsVisible(c)) return false;
        FrSizeF s = FrameMeasure(c, {fixedWidth > 0 ? fixedWidth : width, 1e6f});
        if (fixedWidth > 0) s.w = fixedWidth;
        if (place) FrameSetRect(c, {0, y - s.h}, s);
        y -= s.h;
        return true;
    };
    // Build hides the label and the script list together, so the label's presence decides for
    // both.
    if (put(kUiNameCreatorLabel, 0)) {
        put(kUiNameCreatorScripts, 0);
        y -= h / 4;
    }
    put(kUiNameCreatorEdit, 250);
    y -= h / 2;
    put(kUiNameCreatorSummary, 0);
    const u32 hint = FrameGetChild(f, kUiNameCreatorHint);
    // Checked ahead of put, because the gap must come off before the hint is placed.
    if (hint && FrameIsVisible(hint)) {
        y -= h;
        put(kUiNameCreatorHint, 0);
    }
    // Walks siblings and not ids, so the rows come out in the order RebuildRows linked them.
    for (u32 row = FrameGetRelative(f, FR_REL_FIRST_SIBLING, 0); row; row = FrameGetRelative(f, FR_REL_NEXT_SIBLING, row)) {
        const u32 id = FrameGetChildId(row);
        if (id < kUiNameCreatorFirstRule || id > kUiNameCreatorFirstRule + 5 || !FrameIsVisible(row)) continue;
        y -= h / 2;
        const FrSizeF s = FrameMeasure(row, {width, 1e6f});
        if (place) FrameSetRect(row, {0, y - s.h}, s);
        y -= s.h;
    }
    return top - y;
}

// Binds the form to its frame's messages. OnAnswer sees notifications, measuring and focus first,
// and returning true ends their handling there.
class CCreator : public Creator {
public:
    static void OnClassQuery(FrClassQuery* q) { FrameAnswerBase(uintptr_t(q), CtlDefControlProc); }
    // The creator's own notifications and its size stop here: the control
    // under it never sees them. The focus goes on to its edit box.
    bool OnAnswer(const FrMsgInfo* info, uintptr_t w, uintptr_t) {
        switch (info->code) {
            case FrMsgChildNotify: return Heard(reinterpret_cast<const FrNotifyInfo*>(w));
            case FrMsgMeasure:
                if (const auto* m = reinterpret_cast<const FrMeasureMsg*>(w); m && m->out) {
                    // Measures from a top of 0 with placing off, so the children keep their rects
                    // while the height is worked out.
                    const float h = Stack(frameId, m->availableWidth, 0, false);
                    // Never narrower than 250, the fixed width Stack gives the edit box.
                    FrameAnswerMeasure(w, {m->availableWidth < 250 ? 250 : m->availableWidth, h});
                    return true;
                }
                return false;
            case FrMsgFocus:
                if (w)
                    if (const u32 edit = Child(kUiNameCreatorEdit)) FrameSetFocus(edit);
                return false;
            default: return false;
        }
    }
    // The creation parameter is the name kind itself, not a pointer to a record.
    void OnAttach(uintptr_t w) override { Build(frameId, this, u32(*reinterpret_cast<const uintptr_t*>(w))); }
    void OnEnable(uintptr_t w) override {
        for (u32 child = FrameGetRelative(frameId, FR_REL_FIRST_SIBLING, 0); child;
             child = FrameGetRelative(frameId, FR_REL_NEXT_SIBLING, child))
            FrameEnable(child, w ? 1 : 0);
    }
    void OnSize(uintptr_t w) override {
        if (const auto* s = reinterpret_cast<const FrSizeMsg*>(w))
            Stack(frameId, s->clientWidth, s->clientHeight, true);
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            // W is the buffer's size in units and l the buffer. Without an edit box the caller
            // gets an empty string.
            case UiNameCreatorGetName:
                if (l && w) {
                    if (const u32 edit = Child(kUiNameCreatorEdit))
                        CtlEditGetText(edit, u32(w), reinterpret_cast<char16_t*>(l));
                    else
                        reinterpret_cast<char16_t*>(l)[0] = 0;
                }
                return 0;
            case UiNameCreatorGetNameLength: {
                const u32 edit = Child(kUiNameCreatorEdit);
                const u32 n = edit ? CtlEditGetTextLength(edit) : 0;
                if (l) *reinterpret_cast<u32*>(l) = n;
                return n;
            }
            // Answers with the stored result; nothing is checked again here.
            case UiNameCreatorIsValid:
                if (l) *reinterpret_cast<u32*>(l) = valid;
                return valid;
            default: return FrameDefProc(info, w, l);
        }
    }
    // True when the notification is the creator's own: the control under
    // it never hears it.
    bool Heard(const FrNotifyInfo* n) {
        // The script list's choice and the edit's change share one code.
        static_assert(u32(CTL_DROP_NOTIFY_SELECTED) == u32(CTL_EDIT_NOTIFY_CHANGED));
        if (!n || n->code != CTL_EDIT_NOTIFY_CHANGED) return false;
        if (n->childId == kUiNameCreatorScripts) {
            // Another script can bring other rules, so the rows are rebuilt before Validate sends
            // them results. A change of text leaves the rules alone and needs only Validate.
            RebuildRows(frameId, this);
            ShowHint(frameId, this);
            Validate(frameId, this);
        } else if (n->childId == kUiNameCreatorEdit) {
            Validate(frameId, this);
        } else {
            return false;
        }
        // Sent last, so that a parent asking for validity in response gets the new result.
        FrameNotifyParent(frameId, kUiNameCreatorNotifyChanged, 0, 0);
        return true;
    }
};

// One rule row: a 32 x 32 icon with its text to the right. It starts unmet and without a script,
// and changes only through the two kRuleMsg messages.
class CRule : public Rule {
public:
    static void OnClassInit() {
        char16_t name[64];
        FileIdToName(kIconTexture, name);
        s_icons = FrameImageListLoad(0, 7, 26, {32, 32}, {64, 64}, name, 4);
    }
    static void OnClassExit() {
        HandleClose(s_icons);
        s_icons = nullptr;
    }
    void OnAttach(uintptr_t w) override {
        // The record is a local of RebuildRows that is gone soon after FrameCreate returns, so its
        // values are copied here.
        if (const auto* p = reinterpret_cast<const RuleParam*>(*reinterpret_cast<const uintptr_t*>(w))) {
            row = p->row;
            nameKind = p->nameKind;
        }
        ++s_rows;
        FrameCreate(frameId, 0x300, 0, CtlImageListProc, 0, nullptr);
        FrameCreate(frameId, 0x8300, 1, CtlTextProc, 0, nullptr);
        SetIcon(frameId, 0);
        ShowRuleText(frameId, this);
    }
    void OnDetach() override { --s_rows; }
    void OnSize(uintptr_t w) override {
        const auto* s = reinterpret_cast<const FrSizeMsg*>(w);
        const u32 icon = Child(0), text = Child(1);
        if (s && icon && text) {
            // Centres the icon vertically: in a row 40 high it starts at 4. The text begins at 36,
            // the icon's 32 plus a gap of 4.
            FrameSetRect(icon, {0, (s->clientHeight - 32) * 0.5f}, {32, 32});
            const FrSizeF t = FrameMeasure(text, {s->clientWidth - 36, s->clientHeight});
            FrameSetRect(text, {36, (s->clientHeight - t.h) * 0.5f}, t);
        }
    }
    void OnMeasure(uintptr_t w) override {
        const auto* m = reinterpret_cast<const FrMeasureMsg*>(w);
        const u32 text = Child(1);
        if (m && m->out && text) {
            // Takes off the same 36 as OnSize, so the text is measured for the width it will be
            // given. The row is at least as high as the icon.
            const FrSizeF t = FrameMeasure(text, {m->availableWidth - 36, m->availableHeight});
            FrameAnswerMeasure(w, {36 + t.w, t.h > 32 ? t.h : 32});
        }
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case kRuleMsgScript:
                // A script above kNoScript is ignored, and an unchanged one does not set the text
                // again.
                if (w <= kNoScript && script != u32(w)) {
                    script = u32(w);
                    ShowRuleText(frameId, this);
                }
                return 0;
            case kRuleMsgMet:
                if (met != (w ? 1u : 0u)) {
                    met = w ? 1 : 0;
                    SetIcon(frameId, met);
                    // The text changes along with the icon, because a met rule has a text id of
                    // its own.
                    ShowRuleText(frameId, this);
                }
                return 0;
            default: return FrameDefProc(info, w, l);
        }
    }
};

}  // namespace IUiNameCreator

using namespace IUiNameCreator;

// Returns the row of the first table entry sharing a bit, or 6 for none. 0x10 gives row 2, while
// 0x18 gives row 4 because 0x8 stands earlier in the table.
u32 UiNameCreatorRowKind(u32 bits) {
    for (const RuleRow& r : kRules)
        if (r.bits & bits) return r.row;
    return 6;
}

// Texts come in pairs, the unmet one at base and the met one right after it. Param tells the
// caller which length limit to fill in: 1 the longest, 2 the shortest, 0 none.
u32 UiNameCreatorRowText(u32 row, u32 nameKind, u32 script, bool met, u32* param) {
    *param = 0;
    u32 base = 0;
    switch (row) {
        case 0: base = 1179, *param = 1; break;
        case 1: base = 1181, *param = 2; break;
        case 2: {
            constexpr u32 kTexts[5] = {1193, 1195, 1197, 1199, 1201};
            base = script < 5 ? kTexts[script] : 1205;
            // Guild tags have their own text for script 4: 1203 unmet and 1204 met, in place of
            // 1201 and 1202.
            if (script == 4 && nameKind == kUiNameGuildTag) base = 1203;
            break;
        }
        case 3: {
            constexpr u32 kTexts[5] = {18430, 1185, 1191, 1187, 1189};
            // Script 1 gives 1185 when unmet and 1186 when met; a script past the table falls back
            // to 1191, the text of row 4.
            base = script < 5 ? kTexts[script] : 1191;
            break;
        }
        case 4: base = 1191; break;
        case 5: base = 1205; break;
        default: KV_ASSERTM(false, "UiNameCreator: no such rule row"); break;
    }
    return met ? base + 1 : base;
}

u32 UiNameCreatorProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CCreator>::Proc(info, w, l);
}

u32 UiNameCreatorRuleProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CRule>::Proc(info, w, l);
}
