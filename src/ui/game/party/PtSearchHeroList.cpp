/*
 * Shows companions as rows in a scrolled list and keeps a mark on those that are in the own party.
 * On attach a list creates its view, fills it from the client's store, registers for the store's
 * messages and then sets the marks; later messages add, remove or mark single rows by key, which
 * is a hero id or an agent id. A press travels from the row to the frame list, which reports the
 * selection, and the page passes that on to its parent. A row holds just its key and two flag
 * bits, and its name line is built once, on attach. Rows must exist before they can be marked, so
 * filling comes before marking.
 */
#include "ui/game/party/PtSearchHeroList.h"

#include <algorithm>

#include "base/rtl/Log.h"
#include "client/ChCliApi.h"
#include "client/ChCliHero.h"
#include "client/CliUiMsg.h"
#include "client/PyCliParty.h"
#include "const/ConstHero.h"
#include "engine/controls/CtlFrameList.h"
#include "engine/controls/CtlText.h"
#include "engine/controls/CtlView.h"
#include "frames/FrApi.h"
#include "frames/FrMouse.h"
#include "frames/FrTooltip.h"
#include "text/TextApi.h"
#include "ui/UiCtlInstance.h"
#include "ui/controls/UiCtlDlg.h"
#include "ui/game/controls/GmCtlSelection.h"
#include "ui/game/party/PtUtil.h"
#include "ui/game/controls/GmAgentNameLabel.h"

namespace IPtSearchHeroList {

// The text that joins a profession tag and a name. Argument 10 is the tag; the name goes in as
// argument 8 when it is plain characters and as 11 when it is itself a coded text.
constexpr u32 kLine = 1222;
// The highlight stands kInset from the row's top and bottom, the texts twice that, so a 24 high
// row leaves 16 for the text.
constexpr float kRowHeight = 24, kInset = 2, kSide = 4;
// Independent bits: a row can be both at once, and Colour() has a line colour for each of the four
// combinations.
enum : u32 { kInParty = 1, kSelected = 2 };

// ---- Rows ----

class CPtSearchRow : public UiCtlInstance {
public:
    u32 rowFlags = 0;
    // The hero id or agent id the row was created with; it is also the row's item id in the list,
    // so notifications can carry it.
    u32 key = 0;

    u32 Child(u32 id) const { return FrameGetChild(frameId, id); }
    // Called from OnAttach once key is set. A null answer leaves the line without text, but the
    // row stays.
    virtual const u16* Line() const = 0;

    // The word at w holds the creation parameter, which Add() sets to the key. It has to be read
    // first, because Line() looks the companion up by it.
    void OnAttach(uintptr_t w) override {
        key = u32(w ? *reinterpret_cast<const uintptr_t*>(w) : 0);
        const u32 line = FrameCreate(frameId, 0x20000, kPtSearchRowLine, CtlTextProc, 0, nullptr);
        const u32 mark = FrameCreate(frameId, 0x20000, kPtSearchRowInParty, CtlTextProc, 0, nullptr);
        // Layer -1 puts the highlight behind the two texts.
        if (const u32 h = FrameCreate(frameId, 0, kPtSearchRowHighlight, GmCtlSelectionProc, 0, nullptr))
            FrameSetLayer(h, -1);
        if (line)
            if (const u16* text = Line()) CtlTextSetText(line, TextChars(text));
        // The mark starts hidden to agree with rowFlags being 0; PT_SEARCH_ROW_MSG_IN_PARTY shows
        // it later.
        if (mark) {
            CtlTextSetText(mark, TextChars(TextGet(kPtSearchInPartyText)));
            FrameShow(mark, 0);
        }
        Colour();
    }
    // Turns rowFlags into colours and the highlight's state. Companions in the party are greyer:
    // an unselected line is 0xFFF0F0F0 outside the party and 0xFFA0A0A0 in it. Run it after any
    // change of the flags.
    void Colour() {
        const bool in = rowFlags & kInParty, selected = rowFlags & kSelected;
        const u32 line = selected ? (in ? 0xFFB4B4B4 : 0xFFFFEAB8) : (in ? 0xFFA0A0A0 : 0xFFF0F0F0);
        const u32 mark = selected ? 0xFFB4B4B4 : 0xFFA0A0A0;
        if (const u32 c = Child(kPtSearchRowLine)) CtlTextSetColor(c, &line);
        if (const u32 c = Child(kPtSearchRowInParty)) CtlTextSetColor(c, &mark);
        if (const u32 h = Child(kPtSearchRowHighlight)) FrameSendMessage(h, GM_SELECTION_MSG_SELECT, selected ? 1 : 0, 0);
    }
    // Reacts to button 0 alone. A double click is sent as its own code in place of a press, so the
    // receiver must tell the two apart.
    void OnMouseDown(uintptr_t w) override {
        const auto* m = reinterpret_cast<const FrMouseMsg*>(w);
        if (!m || m->button != 0) return;
        FrameNotifyParent(frameId, m->doubleClick ? kPtSearchRowDoublePress : kPtSearchRowPressed, key, 0);
    }
    void OnMouseHover(uintptr_t w) override {
        if (const u32 h = Child(kPtSearchRowHighlight)) FrameSendMessage(h, GM_SELECTION_MSG_HOVER, w, 0);
    }
    // Lays the row out from the right: the mark takes its measured width, the line gets the rest.
    // With a client of 200 by 24 and a mark 50 wide, right goes from 196 to 146, and the line
    // starts at 4 and is 142 wide.
    void OnSize(uintptr_t w) override {
        const auto* s = reinterpret_cast<const FrSizeMsg*>(w);
        if (!s) return;
        if (const u32 h = Child(kPtSearchRowHighlight))
            FrameSetRect(h, {0, kInset}, {s->clientWidth, std::max(0.0f, s->clientHeight - 2 * kInset)});
        const float y = 2 * kInset, h = std::max(0.0f, s->clientHeight - 4 * kInset);
        float right = s->clientWidth - kSide;
        // A hidden mark takes no width, so the line can then use the whole row.
        if (const u32 mark = Child(kPtSearchRowInParty); mark && FrameIsVisible(mark)) {
            const float mw = FrameMeasure(mark, {0, 0}).w;
            right -= mw;
            FrameSetRect(mark, {right, y}, {mw, h});
        }
        if (const u32 line = Child(kPtSearchRowLine)) FrameSetRect(line, {kSide, y}, {std::max(0.0f, right - kSide), h});
    }
    void OnMeasure(uintptr_t w) override {
        const auto* m = reinterpret_cast<const FrMeasureMsg*>(w);
        if (m && m->out) *m->out = {m->availableWidth, kRowHeight};
    }
    // The cases that change a flag break out to the Colour() call at the end; the flag query and
    // unknown messages return before it.
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case PT_SEARCH_ROW_MSG_DESELECT: rowFlags &= ~kSelected; break;
            case PT_SEARCH_ROW_MSG_SELECT: rowFlags |= kSelected; break;
            case PT_SEARCH_ROW_MSG_IN_PARTY: {
                const bool was = rowFlags & kInParty;
                rowFlags = w ? rowFlags | kInParty : rowFlags & ~kInParty;
                // The line's width depends on whether the mark is visible, so a real change needs
                // a new layout; a repeated message does not.
                if (was != bool(w)) {
                    if (const u32 mark = Child(kPtSearchRowInParty)) FrameShow(mark, w ? 1 : 0);
                    FrameQueueLayout(frameId);
                }
                break;
            }
            case PT_SEARCH_ROW_MSG_FLAGS: return rowFlags;
            default: return FrameDefProc(info, w, l);
        }
        Colour();
        return 0;
    }
};

class CPtSearchHero final : public CPtSearchRow {
public:
    // Prefers the name in the hero's record, but uses it only when appearanceFlag is set and the
    // name is not empty. Otherwise the name comes from the constant hero table, and text 1 stands
    // in when the table has no row.
    const u16* Line() const override {
        const ChCliHeroRecord* r = ChCliGetHero(key);
        if (!r) {
            LogPrintA(2, "PtSearchHero: hero %u has no record", key);
            return nullptr;
        }
        const GmProfessionTriple p{r->values[0], r->values[1], s32(r->level)};
        const u16* tag = GmAgentProfessionTextOf(p);
        if (r->appearanceFlag && r->name[0]) return TextFormat(kLine, {TextCoded(10, tag), TextStr(8, r->name)});
        const ConstHeroRow* row = ConstHeroGet(r->hero);
        return TextFormat(kLine, {TextCoded(10, tag), TextCoded(11, row ? TextGet(row->name) : TextGet(1))});
    }
    void OnMsg42(uintptr_t) override { PtTooltipByScreenHalf(frameId); }
};

class CPtSearchHenchman final : public CPtSearchRow {
public:
    // The key is an agent id here, so both the tag and the name are asked for by agent.
    const u16* Line() const override {
        return TextFormat(kLine, {TextCoded(10, GmAgentProfessionText(key, 1)), TextCoded(11, ChCliGetAgentName(key))});
    }
};

// ---- Lists ----

class CPtSearchList : public UiCtlInstance {
public:
    // The list is the content of the view, not a direct child, so it is asked for on every use.
    // The answer is 0 while the view or its content is missing, and callers test for that.
    u32 List() const {
        const u32 view = FrameGetChild(frameId, kPtSearchListView);
        u32 content = 0;
        if (view) FrameSendMessage(view, CTL_VIEW_MSG_GET_CONTENT, 0, uintptr_t(&content));
        return content;
    }
    virtual FrProc RowProc() const = 0;
    // Adds the rows and also registers for the messages that the class's OnControl handles.
    virtual void Fill() = 0;
    // Sets the marks afresh from the party's present state.
    virtual void Mark() = 0;

    // The view comes first because List() goes through it, and Fill() precedes Mark() because
    // MarkRow() skips keys that have no row.
    void OnAttach(uintptr_t) override {
        const CtlViewCreate content{0x7000, CtlFrameListGroupProc, 0};
        FrameCreate(frameId, 0x8000, kPtSearchListView, UiCtlViewProc, uintptr_t(&content), nullptr);
        Fill();
        Mark();
    }
    // Key 0 and keys already listed are refused with 0, so a repeated message cannot make a second
    // row. The key is passed twice: as the item id and as the parameter the row reads in OnAttach.
    u32 Add(u32 key) {
        const u32 l = List();
        if (!l || !key || CtlFrameListGetItem(l, key)) return 0;
        return CtlFrameListAddItem(l, 0, key, RowProc(), key);
    }
    void Remove(u32 key) {
        const u32 l = List();
        if (l && CtlFrameListGetItem(l, key)) FrameSendMessage(l, CTL_FLIST_MSG_REMOVE, key, 0);
    }
    void MarkRow(u32 key, u32 on) {
        const u32 l = List();
        if (const u32 row = l ? CtlFrameListGetItem(l, key) : 0) FrameSendMessage(row, PT_SEARCH_ROW_MSG_IN_PARTY, on, 0);
    }
    // Walks from the first item, then from the one after the last key seen, until no frame comes
    // back. Rows that were not marked ignore the message apart from recolouring.
    void ClearMarks() {
        const u32 l = List();
        if (!l) return;
        u32 frame = 0, key = 0;
        for (CtlFrameListGetNextItem(l, CTL_FLIST_FIRST, 0, &frame, &key); frame;
             CtlFrameListGetNextItem(l, CTL_FLIST_AFTER, key, &frame, &key))
            FrameSendMessage(frame, PT_SEARCH_ROW_MSG_IN_PARTY, 0, 0);
    }
    u32 Selected() const {
        u32 key = 0;
        const u32 l = List();
        return l && CtlFrameListGroupGet(l, &key) ? key : 0;
    }
    // Turns the list's reports into the page's own. A deselection is sent as selection 0. A double
    // press arrives wrapped: the item notification's wparam points to the row's own notification.
    // The activation carries no key; PT_SEARCH_LIST_MSG_SELECTED gives it.
    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (!n || n->childId != kPtSearchListView) return;
        if (n->code == CTL_FLIST_NOTIFY_SELECTED)
            FrameNotifyParent(frameId, kPtNotifySelection, n->wparam, 0);
        else if (n->code == CTL_FLIST_NOTIFY_DESELECTED)
            FrameNotifyParent(frameId, kPtNotifySelection, 0, 0);
        else if (n->code == CTL_FLIST_NOTIFY_ITEM && n->wparam &&
                 reinterpret_cast<const FrNotifyInfo*>(n->wparam)->code == kPtSearchRowDoublePress)
            FrameNotifyParent(frameId, kPtNotifyActivated, 0, 0);
    }
    void OnSize(uintptr_t w) override {
        const auto* s = reinterpret_cast<const FrSizeMsg*>(w);
        if (s)
            if (const u32 view = FrameGetChild(frameId, kPtSearchListView))
                FrameSetRect(view, {0, 0}, {s->clientWidth, s->clientHeight});
    }
    void OnMeasure(uintptr_t w) override {
        const auto* m = reinterpret_cast<const FrMeasureMsg*>(w);
        if (!m || !m->out) return;
        const u32 view = FrameGetChild(frameId, kPtSearchListView);
        FrSizeF size{};
        if (view) FrameGetGeometry(view, nullptr, &size, nullptr, nullptr);
        *m->out = size;
    }
    // The messages both lists treat alike; each OnControl ends here. When the own party is
    // replaced, the old marks mean nothing, so they are cleared and set again.
    u32 Common(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case PT_SEARCH_LIST_MSG_SELECTED:
                if (l) *reinterpret_cast<u32*>(l) = Selected();
                return 0;
            case UI_MSG_PARTY_OWN_SET:
                ClearMarks();
                Mark();
                return 0;
            default: return FrameDefProc(info, w, l);
        }
    }
};

class CPtSearchHeroList final : public CPtSearchList {
public:
    FrProc RowProc() const override { return PtSearchHeroProc; }
    // The same range of primary professions that Fill() walks, so a hero added later meets the
    // same condition as one present at the start.
    static bool Listed(const ChCliHeroRecord& r) { return r.values[0] >= 1 && r.values[0] <= 10; }
    // Goes through the store once per profession, from 1 to 10, which adds the heroes grouped by
    // primary profession and in store order within a group. Professions outside that range match
    // no pass and get no row.
    void Fill() override {
        for (u32 primary = 1; primary <= 10; ++primary) {
            u32 cursor = 0;
            while (const ChCliHeroRecord* r = ChCliNextHero(&cursor))
                if (r->values[0] == primary) Add(r->hero);
        }
        for (u32 code : {UI_MSG_HERO_ADDED, UI_MSG_HERO_ACTIVATED, UI_MSG_HERO_DEACTIVATED, UI_MSG_HERO_DISABLED,
                         UI_MSG_HERO_ENABLED, UI_MSG_PARTY_OWN_SET})
            FrameRegisterNotify(frameId, code);
    }
    // Active heroes come from a different sequence than the hero records, so an entry may lack a
    // row; that is logged and skipped, and the rest are still marked.
    void Mark() override {
        ClearMarks();
        u32 cursor = 0;
        while (const ChCliHeroEntry* e = ChCliNextHeroEntry(&cursor)) {
            const u32 l = List();
            if (!l || !CtlFrameListGetItem(l, e->hero)) {
                LogPrintA(2, "PtSearchHeroList: active hero %u has no row", e->hero);
                continue;
            }
            MarkRow(e->hero, 1);
        }
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case UI_MSG_HERO_ADDED: {
                const auto* r = reinterpret_cast<const ChCliHeroRecord*>(w);
                if (!r) return 0;
                if (!Listed(*r)) {
                    LogPrintA(2, "PtSearchHeroList: hero %u of profession %u is not listed", r->hero, r->values[0]);
                    return 0;
                }
                Add(r->hero);
                return 0;
            }
            // Both messages carry the hero's entry; the comparison gives 1 for activated and 0 for
            // deactivated.
            case UI_MSG_HERO_ACTIVATED:
            case UI_MSG_HERO_DEACTIVATED:
                if (const auto* e = reinterpret_cast<const ChCliHeroEntry*>(w))
                    MarkRow(e->hero, info->code == UI_MSG_HERO_ACTIVATED);
                return 0;
            // Nothing to redraw: a row shows party membership and selection, and neither changes
            // here.
            case UI_MSG_HERO_DISABLED:
            case UI_MSG_HERO_ENABLED: return 0;
            default: return Common(info, w, l);
        }
    }
};

class CPtSearchHenchmanList final : public CPtSearchList {
public:
    FrProc RowProc() const override { return PtSearchHenchmanProc; }
    // The cursor walk ends at agent 0, which is therefore never a row's key.
    void Fill() override {
        u32 cursor = 0;
        while (const u32 agent = ChCliNextAvailableHenchman(&cursor)) Add(agent);
        for (u32 code : {UI_MSG_AGENT_SET_ADDED, UI_MSG_AGENT_LEFT_SET, UI_MSG_PARTY_HENCHMAN_ADDED,
                         UI_MSG_PARTY_HENCHMAN_REMOVED, UI_MSG_PARTY_HENCHMEN_CLEARED, UI_MSG_PARTY_OWN_SET})
            FrameRegisterNotify(frameId, code);
    }
    // Party 0 is the own party here, as in the party == 0 tests of OnControl.
    void Mark() override {
        ClearMarks();
        for (u32 i = 0, n = PyCliGetPartyHenchmanCount(0); i < n; ++i)
            if (const PartyHenchmanEntry* e = PyCliGetPartyHenchman(0, i)) MarkRow(e->agentId, 1);
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        const auto* words = reinterpret_cast<const u32*>(w);
        u32 party = 0;
        switch (info->code) {
            case UI_MSG_AGENT_SET_ADDED:
                if (words) Add(words[0]);
                return 0;
            case UI_MSG_AGENT_LEFT_SET:
                if (words) Remove(words[0]);
                return 0;
            // The henchman messages can concern other parties; PtNoteParty reads which one, and
            // anything but party 0 is ignored.
            case UI_MSG_PARTY_HENCHMAN_ADDED:
                if (PtNoteParty(info->code, w, &party) && party == 0)
                    if (const auto* n = reinterpret_cast<const PyCliHenchmanNote*>(w); n->entry) MarkRow(n->entry->agentId, 1);
                return 0;
            case UI_MSG_PARTY_HENCHMAN_REMOVED:
                // Word 1 of this note is the henchman's agent id, the key of the row.
                if (PtNoteParty(info->code, w, &party) && party == 0) MarkRow(words[1], 0);
                return 0;
            case UI_MSG_PARTY_HENCHMEN_CLEARED:
                if (PtNoteParty(info->code, w, &party) && party == 0) ClearMarks();
                return 0;
            default: return Common(info, w, l);
        }
    }
};

}  // namespace IPtSearchHeroList

// These four procedures bind the classes to frames. The row procedures are the ones RowProc()
// hands to the list for new items.
u32 PtSearchHeroListProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<IPtSearchHeroList::CPtSearchHeroList>::Proc(info, w, l);
}
u32 PtSearchHenchmanListProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<IPtSearchHeroList::CPtSearchHenchmanList>::Proc(info, w, l);
}
u32 PtSearchHeroProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<IPtSearchHeroList::CPtSearchHero>::Proc(info, w, l);
}
u32 PtSearchHenchmanProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<IPtSearchHeroList::CPtSearchHenchman>::Proc(info, w, l);
}
