/*
 * Runs a party search window: three pages of selectable entries, a row of action buttons, a status
 * line, and a description control that reports edits to it. Each page passes its selection up
 * through the page control; the window keeps one selection per page and works out from it, and
 * from the client's party state, which buttons show and which are enabled. A press works that
 * state out again before it sends a command. The handlers in OnControl then refresh buttons,
 * status and listing controls when the client broadcasts a change, so those controls follow the
 * client and not the press.
 */
#include "ui/game/party/PtSearch.h"

#include <algorithm>
#include <string>

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "client/ChCliApi.h"
#include "client/ChCliCmd.h"
#include "client/ChCliHero.h"
#include "client/CliUiMsg.h"
#include "client/MsCliApi.h"
#include "client/PyCliCmd.h"
#include "client/PyCliParty.h"
#include "client/PyCliSearch.h"
#include "const/ConstMission.h"
#include "engine/controls/CtlBtn.h"
#include "engine/controls/CtlDropList.h"
#include "engine/controls/CtlEdit.h"
#include "engine/controls/CtlPage.h"
#include "engine/controls/CtlText.h"
#include "frames/FrApi.h"
#include "frames/FrMsg.h"
#include "frames/FrText.h"
#include "prefs/PrApi.h"
#include "text/TextApi.h"
#include "ui/UiCtlInstance.h"
#include "ui/UiMsg.h"
#include "ui/controls/UiCtlBtn.h"
#include "ui/controls/UiCtlSmall.h"
#include "ui/game/party/PtSearchHeroList.h"
#include "ui/game/party/PtSearchPartyList.h"
#include "ui/game/party/PtUtil.h"
#include "ui/world/GmContext.h"

// The map id is checked against the table's count before the lookup, so an id past the end gives
// 0, as a missing row does. All three columns must pass: a row with 4 in column 3 gives 0 whatever
// the others hold.
u32 PtMapAllowsPartySearch() {
    const u32 map = MsCliGetMapId();
    const u32* row = map < kConstMissionCount ? ConstMissionGet(map) : nullptr;
    if (!row) return 0;
    return row[3] != 4 && row[7] != 1 && row[9] != 1;
}

namespace IPtSearch {

constexpr u32 kPrefAllRegions = 43;
constexpr u32 kMapNoHeroes = 1u << 26;
// The first is a lower bound for a button's width, the second an upper bound for the
// description's, which shrinks with a narrower window.
constexpr float kButtonMin = 100, kDescWidth = 400;
// Page ids serve as indexes into the selections and the default buttons, and Choose wraps by this
// count, so they must run from 0 to 2.
constexpr u32 kPageCount = 3;

// Stops at the first null or after n units, so a field filled to its last unit without a
// terminator is still read within bounds. The caller must pass the array's real size as n.
std::u16string Field(const char16_t* units, size_t n) {
    return std::u16string(units, std::find(units, units + n, u'\0'));
}

// ---- The description ----

class CDescription : public UiCtlInstance {
public:
    // Set while the code itself changes the children; notifications that arrive meanwhile are
    // dropped, so a reload is not taken for a user's choice and sent out as a new listing.
    bool quiet = false;

    u32 Child(u32 id) const { return FrameGetChild(frameId, id); }
    void OnAttach(uintptr_t) override {
        if (const u32 edit = FrameCreate(frameId, 0x8000, kPtSearchDescEdit, UiCtlEditProc, 0, nullptr)) {
            // Advertise sizes its buffer from the same limit plus one for the terminator, so the
            // two must change together.
            CtlEditSetMaxLength(edit, kPtSearchDescMax);
            CtlEditSetHint(edit, TextChars(TextGet(57316)));
        }
        if (const u32 drop = FrameCreate(frameId, 0xB00, kPtSearchDescType, UiCtlDropListProc, 0, nullptr))
            for (u32 i = 0; i < 5; ++i) {
                // The type is stored as the item's data because rows follow PtSearchTypeOrder. A
                // row number is therefore not a type, and selection goes through the data both
                // ways.
                const u32 type = PtSearchTypeOrder(i);
                CtlDropListAddItem(drop, TextChars(TextGet(PtSearchTypeText(type))), type);
            }
    }
    // Finds the row by its data. A type that no row carries leaves the selection as it was.
    void SelectType(u32 type) {
        const u32 drop = Child(kPtSearchDescType);
        if (!drop) return;
        for (u32 i = 0, n = CtlDropListGetCount(drop); i < n; ++i)
            if (CtlDropListGetItemData(drop, s32(i)) == type) {
                quiet = true;
                FrameSendMessage(drop, CTL_DROP_MSG_SET_SELECTION, i, 0);
                // This ends the quiet state for a caller too, which is why Reload sets the text
                // first and selects the type last.
                quiet = false;
                return;
            }
    }
    // Falls back to type 1 when the list is missing or nothing is selected, the same default that
    // Reload selects.
    u32 Type() const {
        const u32 drop = Child(kPtSearchDescType);
        if (!drop) return 1;
        const s32 i = CtlDropListGetSelection(drop);
        return i < 0 ? 1 : CtlDropListGetItemData(drop, i);
    }
    // With an own entry, its type is selected and its text shown, or blank text on reset. Without
    // one, the typed text survives unless reset is set, and type 1 is selected only on reset or
    // when nothing is chosen yet. A plain refresh thus keeps a draft that has not been listed.
    void Reload(bool reset) {
        const u32 edit = Child(kPtSearchDescEdit), drop = Child(kPtSearchDescType);
        const PartySearchEntry* own = PyCliGetSearchEntry(PyCliSearchGetOwnEntryId());
        quiet = true;
        if (own && PyCliSearchGetOwnEntryId()) {
            if (edit) CtlEditSetText(edit, reset ? u"" : Field(own->name, 32).c_str());
            SelectType(own->sixthValue);
        } else {
            if (reset && edit) CtlEditSetText(edit, u"");
            if (reset || !drop || CtlDropListGetSelection(drop) < 0) SelectType(1);
        }
        quiet = false;
    }
    // Only reports what happened; the window decides whether to advertise. The type travels with
    // its notification, while the text has to be asked for with a message.
    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (!n || quiet) return;
        if (n->childId == kPtSearchDescEdit && n->code == CTL_EDIT_NOTIFY_ENTER)
            FrameNotifyParent(frameId, kPtSearchDescConfirmed, 0, 0);
        else if (n->childId == kPtSearchDescType && n->code == CTL_DROP_NOTIFY_SELECTED)
            FrameNotifyParent(frameId, kPtSearchDescTypeChosen, Type(), 0);
    }
    void OnSize(uintptr_t w) override {
        const auto* s = reinterpret_cast<const FrSizeMsg*>(w);
        if (!s) return;
        float x = 0;
        if (const u32 drop = Child(kPtSearchDescType)) {
            const FrSizeF m = FrameMeasure(drop, {s->clientWidth, 0});
            // The list takes its natural width and the edit the rest: in a client width of 400 a
            // list of 120 leaves the edit 280, starting at 120. A list wider than the client is
            // cut, and the edit gets width 0.
            const float dw = std::min(m.w, s->clientWidth);
            FrameSetRect(drop, {0, 0}, {dw, s->clientHeight});
            x = dw;
        }
        if (const u32 edit = Child(kPtSearchDescEdit))
            FrameSetRect(edit, {x, 0}, {std::max(0.0f, s->clientWidth - x), s->clientHeight});
    }
    // Claims all the width on offer and the height of the taller child, or height 0 when neither
    // exists.
    void OnMeasure(uintptr_t w) override {
        const auto* m = reinterpret_cast<const FrMeasureMsg*>(w);
        if (!m || !m->out) return;
        float h = 0;
        for (u32 id : {kPtSearchDescEdit, kPtSearchDescType})
            if (const u32 c = Child(id)) h = std::max(h, FrameMeasure(c, {m->availableWidth, 0}).h);
        *m->out = {m->availableWidth, h};
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        const u32 edit = Child(kPtSearchDescEdit);
        switch (info->code) {
            case PT_SEARCH_DESC_MSG_TEXT:
                // wparam is the buffer's capacity in units. The buffer is emptied first, so a
                // missing edit yields an empty string and not stale text.
                if (l && w) {
                    auto* out = reinterpret_cast<char16_t*>(l);
                    out[0] = 0;
                    if (edit) CtlEditGetText(edit, u32(w), out);
                }
                return 0;
            case PT_SEARCH_DESC_MSG_LENGTH:
                if (l) *reinterpret_cast<u32*>(l) = edit ? CtlEditGetTextLength(edit) : 0;
                return 0;
            case PT_SEARCH_DESC_MSG_TYPE:
                if (l) *reinterpret_cast<u32*>(l) = Type();
                return 0;
            case PT_SEARCH_DESC_MSG_RELOAD: Reload(w != 0); return 0;
            default: return FrameDefProc(info, w, l);
        }
    }
};

// ---- The window ----

// Bits over child ids.
constexpr u32 Bit(u32 child) {
    // Works only for child ids below 32, since the masks are 32 bits wide.
    return 1u << child;
}
// The buttons that depend on the selection. The close button is left out, so Buttons never hides
// or disables it.
constexpr u32 kActionButtons[] = {kPtSearchAccept,   kPtSearchAddHero, kPtSearchAddHenchman, kPtSearchDecline,
                                  kPtSearchJoin,     kPtSearchRemove,  kPtSearchWithdraw,    kPtSearchWhisper};

class CSearch : public UiCtlInstance {
public:
    // The selected id for each page, 0 for none: a search entry, a hero, or a henchman's agent. An
    // id may outlive what it names, so States looks it up again each time.
    u32 selection[kPageCount] = {};
    // Stays below kPageCount because Adopt, its only writer, refuses anything else; it is used as
    // an index without further checks.
    u32 page = 0;
    // The count last sent to the pages. States counts afresh and does not read this.
    u32 ownSize = 0;

    u32 Child(u32 id) const { return FrameGetChild(frameId, id); }
    u32 Pages() const { return Child(kPtSearchPages); }
    u32 Page(u32 p) const {
        const u32 pages = Pages();
        return pages ? CtlPageGetPage(pages, s32(p)) : 0;
    }
    static bool Leader() { return PyCliIsLeader() != 0; }
    static u32 Own() { return PyCliSearchGetOwnEntryId(); }
    // Null both when there is no own id and when the id has no entry, so Listed is true only with
    // an entry at hand.
    static const PartySearchEntry* OwnEntry() { return Own() ? PyCliGetSearchEntry(Own()) : nullptr; }
    static bool Listed() { return OwnEntry() != nullptr; }

    u32 Button(u32 id, u32 style, u32 text) {
        const u32 b = FrameCreate(frameId, style, id, UiCtlBtnProc, 0, nullptr);
        if (b) CtlBtnSetText(b, TextChars(TextGet(text)));
        return b;
    }
    void OnAttach(uintptr_t) override {
        static constexpr u32 kTexts[9] = {1219, 57768, 57765, 1220, 40, 1210, 1209, 1211, 39926};
        // The child id doubles as the index into the texts, so the order of the nine button ids
        // and of this table must agree.
        for (u32 id = 0; id < 9; ++id) Button(id, 0x8100, kTexts[id]);
        Button(kPtSearchAllRegions, 0x2100, 57829);
        Button(kPtSearchListed, 0x2100, 53637);
        FrameCreate(frameId, 0x100, kPtSearchDescription, PtSearchDescriptionProc, 0, nullptr);
        if (const u32 pages = FrameCreate(frameId, 0, kPtSearchPages, UiCtlPageProc, 0, nullptr)) {
            const bool search = PtMapAllowsPartySearch();
            // Where search is not allowed the page is still added, with the default proc and a
            // disabled tab, so the other pages keep their places.
            CtlPageAddPage(pages, TextChars(TextGet(52140)), 0, kPtSearchPageParties,
                           search ? PtSearchPartyListProc : FrameDefProc, 0);
            if (!search) FrameSendMessage(pages, CTL_PAGE_MSG_DISABLE_TAB, kPtSearchPageParties, 0);
            CtlPageAddPage(pages, TextChars(TextGet(52139)), 0, kPtSearchPageHeroes, PtSearchHeroListProc, 0);
            CtlPageAddPage(pages, TextChars(TextGet(52138)), 0, kPtSearchPageHenchmen, PtSearchHenchmanListProc, 0);
            // The tabs are enabled or disabled before Choose runs below, because it asks the page
            // control which of them can be shown.
            HeroPage();
            HenchmanPage();
        }
        if (const u32 status = FrameCreate(frameId, 0x100, kPtSearchStatus, CtlTextProc, 0, nullptr))
            CtlTextSetText(status, TextChars(TextGet(52135)));
        for (u32 id : kActionButtons)
            if (const u32 b = Child(id)) FrameShow(b, 0);
        // Hidden at first so that Listing, when it first shows the description, sees it as newly
        // shown and reloads it with a reset.
        if (const u32 d = Child(kPtSearchDescription)) FrameShow(d, 0);
        if (const u32 t = Child(kPtSearchListed)) FrameShow(t, 0);

        // Adopt writes the current page back to the context, so a reopened window starts on the
        // page last used if its tab is enabled. Without a context it starts from page 0.
        u32 remembered = GmContextExists() ? GmContextGet()->partySearchTab : 0;
        KV_ASSERTM(remembered < kPageCount, "PtSearch: the remembered page is past the last");
        Choose(remembered);
        OwnSize();
        AllRegions();
        for (u32 code : {UI_MSG_AGENT_SET_ADDED, UI_MSG_AGENT_LEFT_SET, UI_MSG_HERO_ADDED, UI_MSG_PARTY_OWN_SET,
                         UI_MSG_PARTY_ERROR, UI_MSG_PARTY_LEADER_CHANGED, UI_MSG_PARTY_SEARCH_OWN_ENTRY,
                         UI_MSG_PARTY_SEARCH_CHANGED, UI_MSG_PARTY_SEARCH_REQUEST_IN, UI_MSG_PARTY_SEARCH_REQUEST_GONE,
                         UI_MSG_PARTY_SEARCH_REQUEST_OUT, UI_MSG_PREF_CHANGED, UI_MSG_PARTY_SEARCH_OPEN_QUERY})
            FrameRegisterNotify(frameId, code);
        PtRegisterMemberNotifications(frameId);
        // Sent last, once the children and the starting page are in place; OnDetach sends the
        // counterpart.
        FrameBroadcast(UI_MSG_PARTY_SEARCH_OPENED, 0, 0);
    }
    void OnDetach() override { FrameBroadcast(UI_MSG_PARTY_SEARCH_CLOSED, 0, 0); }

    // ---- Pages ----

    u32 Usable(u32 p) const {
        const u32 pages = Pages();
        if (!pages) return 0;
        // Starts at 0, so a control that gives no answer counts as a disabled tab.
        u32 on = 0;
        FrameSendMessage(pages, CTL_PAGE_MSG_IS_TAB_ENABLED, p, uintptr_t(&on));
        return on;
    }
    void EnablePage(u32 p, bool on) {
        if (const u32 pages = Pages())
            FrameSendMessage(pages, on ? CTL_PAGE_MSG_ENABLE_TAB : CTL_PAGE_MSG_DISABLE_TAB, p, 0);
        // The tab is disabled before this call, so Choose passes over it and moves to another
        // page. In the other order it would settle on the same page again. Enabling a tab never
        // switches pages.
        if (!on && p == page) Choose(page);
    }
    static bool HasHero() {
        u32 cursor = 0;
        return ChCliNextHero(&cursor) != nullptr;
    }
    static bool HasHenchman() {
        u32 cursor = 0;
        return ChCliNextAvailableHenchman(&cursor) != 0;
    }
    // Both are needed: a map with the flag set turns the page off even for a player who has
    // heroes.
    void HeroPage() { EnablePage(kPtSearchPageHeroes, !(MsCliGetMapFlags() & kMapNoHeroes) && HasHero()); }
    void HenchmanPage() { EnablePage(kPtSearchPageHenchmen, HasHenchman()); }
    // The wanted page when it can be chosen, else the next one that can,
    // round the pages; the wanted one when none can.
    void Choose(u32 wanted) {
        u32 p = wanted;
        for (u32 i = 0; i < kPageCount; ++i) {
            // From wanted 2 the order tried is 2, 0, 1, so each page is asked once.
            const u32 candidate = (wanted + i) % kPageCount;
            if (Usable(candidate)) {
                p = candidate;
                break;
            }
        }
        if (const u32 pages = Pages()) FrameSendMessage(pages, CTL_PAGE_MSG_SHOW, p, 0);
        // Called directly, without waiting for the page control's own notification. A second run
        // through that notification does no harm, since Adopt reads everything afresh.
        Adopt(p);
    }
    // Asks the page for its selection, because the stored one may be out of date; no answer means
    // 0. The page index must be set before Buttons and Status, which both read it.
    void Adopt(u32 p) {
        if (p >= kPageCount) return;
        if (const u32 pg = Page(p)) {
            u32 selected = 0;
            FrameSendMessage(pg, PT_SEARCH_LIST_MSG_SELECTED, 0, uintptr_t(&selected));
            selection[p] = selected;
        }
        if (GmContextExists()) GmContextGet()->partySearchTab = p;
        page = p;
        Buttons();
        Status();
    }
    // Henchmen are left out of the count here, as in the size check in States. The count goes to
    // every page, not just the one on show.
    void OwnSize() {
        ownSize = PtPartySizeNoHenchmen(0);
        for (u32 p = 0; p < kPageCount; ++p)
            if (const u32 pg = Page(p)) FrameSendMessage(pg, PT_SEARCH_PAGE_MSG_OWN_SIZE, ownSize, 0);
    }
    void AllRegions() {
        if (const u32 t = Child(kPtSearchAllRegions)) {
            // The check mark is kept right even while the button is hidden. Layout gives a hidden
            // button no room, hence the queued layout below.
            FrameShow(t, PtDistrictIsLanguage2() ? 1 : 0);
            CtlBtnSetChecked(t, PrGetFlag(kPrefAllRegions));
        }
        FrameQueueLayout(frameId);
    }

    // ---- Buttons ----

    static bool HeroInParty(u32 hero) {
        // Walks the hero entries, not the list of heroes that HasHero looks at: owning a hero does
        // not make it a member.
        u32 cursor = 0;
        while (const ChCliHeroEntry* e = ChCliNextHeroEntry(&cursor))
            if (e->hero == hero) return true;
        return false;
    }
    static bool HenchmanAvailable(u32 agent) {
        u32 cursor = 0;
        while (const u32 a = ChCliNextAvailableHenchman(&cursor))
            if (a == agent) return true;
        return false;
    }
    // Shown and enabled buttons of the current page. A selection the client
    // no longer has counts as none.
    void States(u32* shown, u32* enabled) const {
        *shown = *enabled = 0;
        // No selection leaves both masks empty, which hides all the action buttons.
        const u32 s = selection[page];
        if (!s) return;
        const bool L = Leader();
        switch (page) {
            case kPtSearchPageParties: {
                const PartySearchEntry* e = PyCliGetSearchEntry(s);
                if (!e) return;
                const bool out = PyCliSearchHasRequestTo(s), in = PyCliSearchHasRequestFrom(s);
                // Added in 64 bits so a large value in the entry cannot wrap and seem to fit. With
                // a maximum of 8 and an own size of 3, an entry of 5 fits exactly and one of 6
                // does not.
                const bool fits = u64(PtMapMaxPartySize()) >= u64(PtPartySizeNoHenchmen(0)) + e->fourthValue;
                // The order of the tests matters. The own entry comes first, then those without
                // the lead and pairs with requests both ways, who get only the whisper button.
                // After that, an incoming request offers accept and decline, no request offers
                // join, and an outgoing one offers withdraw. A party too large still shows accept
                // or join, but disabled.
                if (s == Own()) {
                    *shown = Bit(kPtSearchWhisper);
                    *enabled = L ? 0 : Bit(kPtSearchWhisper);
                } else if (!L || (out && in)) {
                    *shown = *enabled = Bit(kPtSearchWhisper);
                } else if (in) {
                    *shown = Bit(kPtSearchAccept) | Bit(kPtSearchDecline) | Bit(kPtSearchWhisper);
                    *enabled = Bit(kPtSearchDecline) | Bit(kPtSearchWhisper) | (fits ? Bit(kPtSearchAccept) : 0);
                } else if (!out) {
                    *shown = Bit(kPtSearchJoin) | Bit(kPtSearchWhisper);
                    *enabled = Bit(kPtSearchWhisper) | (fits ? Bit(kPtSearchJoin) : 0);
                } else {
                    *shown = *enabled = Bit(kPtSearchWithdraw) | Bit(kPtSearchWhisper);
                }
                return;
            }
            case kPtSearchPageHeroes:
                // Unlike the henchmen page, this one does not ask for the lead. A hero in the
                // party can only be removed, another only added.
                if (!ChCliGetHero(s)) return;
                *shown = Bit(kPtSearchAddHero) | Bit(kPtSearchRemove);
                *enabled = HeroInParty(s) ? Bit(kPtSearchRemove) : Bit(kPtSearchAddHero);
                return;
            default: {
                // Membership is tested apart from availability, so a henchman in the party can
                // still be removed when the available list does not hold it.
                const bool member = PyCliPartyFindHenchman(0, s, nullptr) != 0;
                if (!L || (!member && !HenchmanAvailable(s))) return;
                *shown = Bit(kPtSearchAddHenchman) | Bit(kPtSearchRemove);
                *enabled = member ? Bit(kPtSearchRemove) : Bit(kPtSearchAddHenchman);
                return;
            }
        }
    }
    void Buttons() {
        u32 shown = 0, enabled = 0;
        States(&shown, &enabled);
        for (u32 id : kActionButtons)
            if (const u32 b = Child(id)) {
                FrameShow(b, shown & Bit(id) ? 1 : 0);
                FrameEnable(b, enabled & Bit(id) ? 1 : 0);
            }
        // Shown buttons are packed side by side, so a change in visibility moves the others.
        FrameQueueLayout(frameId);
    }
    // Whether a press may act: recomputed first, so that a selection that
    // went away sends nothing.
    bool Pressable(u32 id) {
        Buttons();
        u32 shown = 0, enabled = 0;
        States(&shown, &enabled);
        return (shown & enabled & Bit(id)) != 0;
    }
    void Press(u32 id) {
        // Goes through the button itself, so activating a list entry takes the same road as a
        // click and meets the check in Act.
        if (const u32 b = Child(id)) CtlBtnClick(b);
    }
    void DefaultButton() {
        // The first button both shown and enabled is pressed, and no state in States enables both
        // of a pair. Activating a hero already in the party thus removes it. Withdraw is not
        // listed, so activating an entry already asked does nothing.
        static constexpr u32 kDefaults[kPageCount][2] = {
            {kPtSearchJoin, kPtSearchAccept}, {kPtSearchAddHero, kPtSearchRemove}, {kPtSearchAddHenchman, kPtSearchRemove}};
        u32 shown = 0, enabled = 0;
        States(&shown, &enabled);
        for (u32 id : kDefaults[page])
            if (shown & enabled & Bit(id)) {
                Press(id);
                return;
            }
    }

    // ---- Status line and listing controls ----

    // A party without players has no leader to name: an empty coded string
    // is no parameter, so an empty plain one stands in.
    static TextParam LeaderName() {
        const u16* name = PtPartyLeaderName(0);
        return name && name[0] ? TextCoded(10, name) : TextStr(7, u"");
    }

    void Status() {
        const bool L = Leader();
        const u16* text = nullptr;
        if (page == kPtSearchPageHeroes) {
            text = TextGet(57769);
        } else if (page == kPtSearchPageHenchmen) {
            text = L ? TextGet(57766) : TextFormat(57767, {LeaderName()});
        } else if (L) {
            text = TextGet(52135);
        } else if (const PartySearchEntry* own = OwnEntry()) {
            // The entry's text field supplies the leader's name and its name field the
            // description. An empty description picks a different text below.
            const std::u16string leader = Field(own->text, 20), desc = Field(own->name, 32);
            text = TextFormat(desc.empty() ? 57764 : 57317, {TextStr(7, leader.c_str()), TextStr(8, desc.c_str())});
        } else {
            text = TextFormat(57318, {LeaderName()});
        }
        if (const u32 c = Child(kPtSearchStatus)) CtlTextSetText(c, TextChars(text));
        // Every caller of Status thereby refreshes the listing controls as well, whichever page is
        // shown.
        Listing();
    }
    void Listing() {
        const bool show = PtMapAllowsPartySearch() && Leader();
        if (const u32 t = Child(kPtSearchListed)) {
            CtlBtnSetChecked(t, Listed() ? 1 : 0);
            FrameShow(t, show ? 1 : 0);
        }
        if (const u32 d = Child(kPtSearchDescription)) {
            // Must be read before FrameShow below. Only the step from hidden to shown resets the
            // description; a later refresh leaves an unlisted draft alone.
            const bool wasHidden = !FrameIsVisible(d);
            FrameSendMessage(d, PT_SEARCH_DESC_MSG_RELOAD, wasHidden && show ? 1 : 0, 0);
            FrameShow(d, show ? 1 : 0);
        }
        FrameQueueLayout(frameId);
    }

    // ---- Actions ----

    void Advertise(u32 target) {
        // Lists the own party or updates its entry. The target is the entry to ask at the same
        // time, or 0 for a plain listing.
        const u32 d = Child(kPtSearchDescription);
        if (!d) return;
        char16_t text[kPtSearchDescMax + 1] = {};
        FrameSendMessage(d, PT_SEARCH_DESC_MSG_TEXT, kPtSearchDescMax + 1, uintptr_t(text));
        u32 type = 1;
        FrameSendMessage(d, PT_SEARCH_DESC_MSG_TYPE, 0, uintptr_t(&type));
        // With the text unchanged, only a changed type is sent, and nothing when that is the same
        // too. The target is not lost here: Act passes one only when there is no own entry, and
        // then this branch is not taken.
        if (const PartySearchEntry* own = OwnEntry(); own && Field(own->name, 32) == Field(text, kPtSearchDescMax)) {
            if (type != own->sixthValue) PyCliSearchSetValue(type);
            return;
        }
        PyCliSearchAdvertise(type, text, target);
    }
    void Act(u32 id) {
        if (!Pressable(id)) return;
        const u32 s = selection[page];
        switch (id) {
            // Accepting sends the same command as joining: a request back to the party that asked.
            // Declining and withdrawing likewise share one command.
            case kPtSearchAccept: PyCliSearchRequestA(s); break;
            case kPtSearchAddHero: ChCliSendMsg36(s); break;
            case kPtSearchAddHenchman: PyCliInvite(s); break;
            case kPtSearchDecline:
            case kPtSearchWithdraw: PyCliSearchRequestB(s); break;
            case kPtSearchJoin:
                // A request between entries needs an own entry. Without one the party is
                // advertised with the wanted entry as target, which does both in one command.
                if (Listed())
                    PyCliSearchRequestA(s);
                else
                    Advertise(s);
                break;
            case kPtSearchRemove:
                // Both the hero and the henchmen page use this button, so the page decides which
                // command fits the selected id.
                if (page == kPtSearchPageHeroes)
                    ChCliSendMsg37(s);
                else
                    PyCliKickHenchman(s);
                break;
            case kPtSearchWhisper:
                if (const PartySearchEntry* e = PyCliGetSearchEntry(s)) {
                    // The string lives only to the end of this block; a receiver that keeps the
                    // name must copy it.
                    const std::u16string name = Field(e->text, 20);
                    FrameBroadcast(UI_MSG_WHISPER_TO, uintptr_t(name.c_str()), 0);
                }
                break;
            default: break;
        }
    }

    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (!n) return;
        switch (n->childId) {
            case kPtSearchPages:
                if (n->code == CTL_PAGE_NOTIFY_SHOWN) {
                    Adopt(u32(n->wparam));
                } else if (n->code == CTL_PAGE_NOTIFY_PAGE && n->wparam) {
                    const auto* p = reinterpret_cast<const CtlPageNotify*>(n->wparam);
                    // The id indexes the selections, so it is checked on both sides first.
                    if (p->pageId < 0 || u32(p->pageId) >= kPageCount) return;
                    if (p->code == kPtNotifySelection) {
                        selection[p->pageId] = u32(p->wparam);
                        // A page in the background may change its selection too: it is stored, but
                        // the buttons follow only the page on show.
                        if (u32(p->pageId) == page) Buttons();
                    } else if (p->code == kPtNotifyActivated && u32(p->pageId) == page) {
                        DefaultButton();
                    }
                }
                return;
            case kPtSearchClose:
                if (n->code == CTL_BTN_NOTIFY_ACTIVATED) FrameDestroy(frameId);
                return;
            case kPtSearchAllRegions:
                // Only the preference is written here; the button and the party list are brought
                // into line under UI_MSG_PREF_CHANGED.
                if (n->code == CTL_BTN_NOTIFY_CHECKED || n->code == CTL_BTN_NOTIFY_UNCHECKED)
                    PrSetFlag(kPrefAllRegions, n->code == CTL_BTN_NOTIFY_CHECKED ? 1 : 0);
                return;
            case kPtSearchListed:
                if (n->code == CTL_BTN_NOTIFY_CHECKED)
                    Advertise(0);
                else if (n->code == CTL_BTN_NOTIFY_UNCHECKED)
                    PyCliSearchWithdraw();
                return;
            case kPtSearchDescription:
                if (n->code == kPtSearchDescConfirmed) {
                    // Checked ahead of the client's answer. Listing, or the error case in
                    // OnControl, later sets it to whether an entry really exists.
                    if (const u32 t = Child(kPtSearchListed)) CtlBtnSetChecked(t, 1);
                    Advertise(0);
                } else if (n->code == kPtSearchDescTypeChosen) {
                    u32 length = 0;
                    if (const u32 d = Child(kPtSearchDescription))
                        FrameSendMessage(d, PT_SEARCH_DESC_MSG_LENGTH, 0, uintptr_t(&length));
                    // Choosing a type alone does not list a party: with no entry and an empty text
                    // nothing is sent. With either of them the new type goes out at once.
                    if (Listed() || length) Advertise(0);
                }
                return;
            default:
                // The ids up to this one are the nine push buttons, and the close button has its
                // own case above.
                if (n->childId <= kPtSearchWhisper && n->code == CTL_BTN_NOTIFY_ACTIVATED) Act(n->childId);
                return;
        }
    }

    // ---- Layout ----

    void OnSize(uintptr_t w) override {
        const auto* s = reinterpret_cast<const FrSizeMsg*>(w);
        if (!s) return;
        const float W = s->clientWidth, line = FontGetLineHeight(0);
        // The end of the space still free. The strips are taken off it toward 0, while the button
        // row grows from 0 on the other side, and the pages get what lies between. With a height
        // of 600, a status of 20 and a line of 15, it stands at 565 after the first gap.
        float top = s->clientHeight;
        if (const u32 c = Child(kPtSearchStatus)) {
            const float h = FrameMeasure(c, {W, 0}).h;
            FrameSetRect(c, {0, top - h}, {W, h});
            top -= h;
        }
        top -= line;
        const u32 listed = Child(kPtSearchListed), desc = Child(kPtSearchDescription);
        if (listed && FrameIsVisible(listed)) {
            const FrSizeF t = FrameMeasure(listed, {W, 0});
            const float dw = std::min(kDescWidth, W);
            const float dh = desc ? FrameMeasure(desc, {dw, 0}).h : 0, h = std::max(t.h, dh);
            // The toggle and the description share one strip and are centred in it: a toggle 20
            // high beside a description 30 high is shifted by 5.
            FrameSetRect(listed, {0, top - h + (h - t.h) / 2}, {std::min(t.w, W), t.h});
            if (desc) FrameSetRect(desc, {W - dw, top - h + (h - dh) / 2}, {dw, dh});
            top -= h;
        }
        if (const u32 t = Child(kPtSearchAllRegions); t && FrameIsVisible(t)) {
            const FrSizeF m = FrameMeasure(t, {W, 0});
            FrameSetRect(t, {0, top - m.h}, {std::min(m.w, W), m.h});
            top -= m.h;
        }
        top -= line;
        float row = 0, right = W;
        if (const u32 b = Child(kPtSearchWhisper); b && FrameIsVisible(b)) {
            FrSizeF m = FrameMeasure(b, {0, 0});
            m.w = std::max(m.w, kButtonMin);
            FrameSetRect(b, {0, 0}, m);
            row = m.h;
        }
        // Whisper sits at the left edge; these are packed from the right in this order, so close
        // stays outermost and hidden ones leave no gap. At a width of 600, a close button of 100
        // starts at 500 and a next one of 120 at 380.
        for (u32 id : {kPtSearchClose, kPtSearchRemove, kPtSearchAddHenchman, kPtSearchAddHero, kPtSearchJoin,
                       kPtSearchWithdraw, kPtSearchDecline, kPtSearchAccept}) {
            const u32 b = Child(id);
            if (!b || !FrameIsVisible(b)) continue;
            FrSizeF m = FrameMeasure(b, {0, 0});
            m.w = std::max(m.w, kButtonMin);
            right -= m.w;
            FrameSetRect(b, {right, 0}, m);
            row = std::max(row, m.h);
        }
        // In a window too short for all strips the pages get height 0, not a negative one.
        if (const u32 p = Pages()) FrameSetRect(p, {0, row}, {W, std::max(0.0f, top - row)});
    }

    // ---- Notifications ----

    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        // A pointer only for some messages; for UI_MSG_PREF_CHANGED wparam is a plain index, so
        // this is read in the request cases alone.
        const auto* word = reinterpret_cast<const u32*>(w);
        if (PtIsMemberNotification(info->code)) {
            u32 party = 0;
            // Only the own party, index 0, matters: its size decides whether another party still
            // fits, so the buttons follow the new count.
            if (PtNoteParty(info->code, w, &party) && party == 0) {
                OwnSize();
                Buttons();
            }
            return 0;
        }
        switch (info->code) {
            case UI_MSG_AGENT_SET_ADDED:
            case UI_MSG_AGENT_LEFT_SET: HenchmanPage(); return 0;
            case UI_MSG_HERO_ADDED: HeroPage(); return 0;
            // Losing the lead comes only with this one: the leader's
            // controls go with it.
            case UI_MSG_PARTY_OWN_SET:
                Buttons();
                Status();
                return 0;
            case UI_MSG_PARTY_ERROR: {
                const auto* r = reinterpret_cast<const PyCliCodeText*>(w);
                // On these two codes the toggle and the description return to what the client
                // holds. The reload is without reset, so an unlisted draft stays.
                if (r && (r->code == 62 || r->code == 72)) {
                    if (const u32 t = Child(kPtSearchListed)) CtlBtnSetChecked(t, Listed() ? 1 : 0);
                    if (const u32 d = Child(kPtSearchDescription)) FrameSendMessage(d, PT_SEARCH_DESC_MSG_RELOAD, 0, 0);
                }
                return 0;
            }
            case UI_MSG_PARTY_LEADER_CHANGED:
            case UI_MSG_PARTY_SEARCH_OWN_ENTRY:
                Buttons();
                Status();
                return 0;
            case UI_MSG_PARTY_SEARCH_CHANGED: {
                const auto* c = reinterpret_cast<const PyCliSearchChange*>(w);
                if (!c || !c->entry) return 0;
                // A change to the selected entry can alter whether it fits or which buttons apply,
                // so they are worked out again.
                if (page == kPtSearchPageParties && c->entry->index == selection[0]) Buttons();
                // Own gives 0 when there is no entry, so without the first test an index of 0
                // would pass for the own one.
                if (c->entry->index && c->entry->index == Own()) Status();
                return 0;
            }
            case UI_MSG_PARTY_SEARCH_REQUEST_IN:
            case UI_MSG_PARTY_SEARCH_REQUEST_GONE:
            case UI_MSG_PARTY_SEARCH_REQUEST_OUT:
                if (word && page == kPtSearchPageParties && *word == selection[0]) Buttons();
                return 0;
            case UI_MSG_PREF_CHANGED:  // wparam the flag's index
                if (w == kPrefAllRegions) {
                    AllRegions();
                    // The party list is refiltered even when another page is on show, so it is
                    // right when the user turns back to it.
                    if (const u32 pg = Page(kPtSearchPageParties)) FrameSendMessage(pg, PT_SEARCH_PLIST_MSG_REFILTER, 0, 0);
                }
                return 0;
            case UI_MSG_PARTY_SEARCH_OPEN_QUERY:
                // Answers the asker through lparam; with no window open the value stays as the
                // asker set it, unless someone else replies.
                if (l) *reinterpret_cast<u32*>(l) = 1;
                return 0;
            default: return FrameDefProc(info, w, l);
        }
    }
};

}  // namespace IPtSearch

u32 PtSearchProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<IPtSearch::CSearch>::Proc(info, w, l);
}
u32 PtSearchDescriptionProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<IPtSearch::CDescription>::Proc(info, w, l);
}
