/*
 * Fills and arranges the lower pane of the deck builder and writes the text beside each bar slot.
 * CPane keeps the shown agent and passes a new one to the descriptions, the bar and the list,
 * after which Fill rebuilds the list from the source that suits the agent and the map. The list
 * mode preference is shared state: the toggle and the description texts write it, and the change
 * message makes ApplyMode show the matching children and queue a layout. The last selection lives
 * in the game context, outside the pane, so that Fill can select it again.
 */
#include "ui/game/windows/GmDeckPane.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/rtl/Handle.h"
#include "base/rtl/Log.h"
#include "client/AcctCliApi.h"
#include "client/ChCliApi.h"
#include "client/ChCliHero.h"
#include "client/ChCliProfession.h"
#include "client/ChCliSkill.h"
#include "client/CliUiMsg.h"
#include "client/CommCli.h"
#include "client/MsCliApi.h"
#include "const/ConstSealedDeck.h"
#include "const/ConstSkill.h"
#include "engine/controls/CtlBtn.h"
#include "engine/controls/CtlText.h"
#include "engine/controls/CtlTextMl.h"
#include "engine/controls/CtlView.h"
#include "frames/FrApi.h"
#include "frames/FrContent.h"
#include "frames/FrLayoutPass.h"
#include "frames/FrMargins.h"
#include "frames/FrModel.h"
#include "frames/FrMsg.h"
#include "frames/FrRelation.h"
#include "frames/FrText.h"
#include "platform/storage/File.h"
#include "prefs/PrApi.h"
#include "text/TextApi.h"
#include "text/TextEncode.h"
#include "ui/UiCtlInstance.h"
#include "ui/UiMsg.h"
#include "ui/controls/UiCtlBtn.h"
#include "ui/controls/UiCtlDlg.h"
#include "ui/controls/UiCtlMenu.h"
#include "ui/controls/UiCtlTip.h"
#include "ui/game/controls/GmCtlSkImage.h"
#include "ui/game/controls/GmCtlSkList.h"
#include "ui/hud/GmSkBar.h"
#include "ui/game/controls/GmSkHelpers.h"
#include "ui/world/GmContext.h"

namespace IGmDeckPane {

constexpr u32 kTextNone = 3, kTextLiteral = 8, kTextCaption = 44160, kTextEmpty = 43670;
constexpr u32 kTextNote = 43669, kTextNoteKind5 = 78941, kTextSealed = 82871;
constexpr u32 kTextSlot = 58889, kTextSlotEmpty = 58888, kTextSlotEmptyKind5 = 78940;
constexpr u32 kPrefSeed = 34, kPrefCount = 35, kPrefSwitchFirst = 73, kPrefDescriptions = 50;
constexpr u32 kSwitches = 5, kSealedCount = 20;
constexpr u32 kMapVersus = 0x40000, kMapTypeVersus = 4;
// The filters below read these aliases: FillHero drops a skill with the two-per-bar flag or a
// title, and FillSealed drops a one-per-bar skill of the secondary profession.
constexpr u32 kHeroTitleNone = kSkillNoTitle, kHeroRefused = kSkillFlagTwoPerBar, kElite = kSkillFlagOnePerBar;
constexpr u32 kShowAllLimit = 1000;
constexpr u32 kListViewSealedDeck = 1;
constexpr u32 kToggleArt = 16700;
// The number of hero words DeckWord may index in the game context.
constexpr u32 kHeroDecks = 7;

bool MapKnown() { return MsCliGetMapId() != kMsCliNoMap; }
// Answers false while no map is known, so callers need no check of their own before the map class
// is asked for.
bool Kind5() { return MapKnown() && MsCliIsMapClass5(); }
bool Outpost() { return MsCliGetInstanceType() == 0; }
bool Hero(u32 agent) { return agent && ChCliGetHeroEntry(agent) != nullptr; }
// Wraps plain text, such as a colour tag, as coded text, so that TextConcat can join it with texts
// from TextGet.
const u16* Literal(const char16_t* text) { return TextFormat(kTextLiteral, {TextStr(7, text)}); }

// The deck's word of the list position in the in-game context: the own
// character's, or that of the hero found i-th among the heroes of the map.
u32* DeckWord(u32 agent) {
    // Callers must expect null: it means that there is no agent, no game context, or no word for
    // this agent, and then no selection is kept or restored.
    if (!agent || !GmContextExists()) return nullptr;
    GmContext* c = GmContextGet();
    if (agent == ChCliGetOwnAgentId()) return &c->deckPlayer;
    u32 cursor = 0, i = 0;
    while (const ChCliHeroEntry* e = ChCliNextHeroEntry(&cursor)) {
        // The index follows the order of the enumeration, not the agent id: the third entry uses
        // deckHeroes[2]. An eighth entry would index past the seven words, so the search ends
        // there and that hero gets null.
        if (i >= kHeroDecks) break;
        if (e->agent == agent) return &c->deckHeroes[i];
        ++i;
    }
    return nullptr;
}

void SetText(u32 frame, const u16* coded) {
    if (frame) CtlTextSetText(frame, TextChars(coded));
}

// The pane itself. A change of the list's source ends in Fill, while a single skill gained or lost
// goes through AddOne or RemoveOne. With a list present, all three finish with UpdateEmpty and
// through it ApplyMode.
class CPane final : public UiCtlInstance {
public:
    // Whose skills are shown; with 0 the list stays empty.
    u32 agent = 0;
    // A seed of 0 means that no sealed deck is in play, and the own character's known skills are
    // listed instead. showAll lifts the profession filter in FillSealed.
    u32 seed = 0, count = 0, switches[kSwitches] = {}, showAll = 0;
    // Brackets the refill in Fill. It has to be false again afterwards, or later choices of the
    // player would not be stored.
    bool filling = false;

    // The agent is still 0 here, so the Fill below only clears the list and puts up the empty
    // text. The skills come once GM_DECK_PANE_MSG_AGENT names an agent.
    void OnAttach(uintptr_t) override {
        const u32 f = frameId;
        if (const u32 t = FrameCreate(f, 0x100, kGmDeckPaneToggle, GmDeckToggleProc, 0, u"Toggle")) {
            FrameSetLayer(t, 1);
            // Checked stands for the descriptions, so the box is the inverse of the list mode
            // flag.
            CtlBtnSetChecked(t, PrGetFlag(kGmDeckPrefListMode) ? 0 : 1);
        }
        // The descriptions are the content of a view, not a direct child of the pane, which is why
        // SetAgent reaches them through CtlViewGetContent.
        if (const u32 v = FrameCreate(f, 0x8000, kGmDeckPaneDescriptions, UiCtlViewProc, 0, u"Descriptions"))
            CtlViewCreateContent(v, 0, GmDeckDescriptionsProc, 0);
        FrameCreate(f, 0x4500, kGmDeckPaneBar, GmSkBarProc, 0, u"SkillBar");
        if (const u32 l = FrameCreate(f, 0x500, kGmDeckPaneList, GmCtlSkListProc, 0, u"SkillList"))
            FrameSendMessage(l, GM_SKLIST_MSG_VIEW, kListViewSealedDeck, 0);
        // A special map starts from the stored seed, count and five switches. On other maps the
        // seed stays 0 until a sealed deck message or a deck option message brings one.
        if (MapKnown() && ConstSealedDeckIsSpecialMap(MsCliGetMapId())) {
            SetDeck(PrGetNumber(kPrefSeed), PrGetNumber(kPrefCount));
            for (u32 i = 0; i < kSwitches; ++i) switches[i] = PrGetFlag(kPrefSwitchFirst + i);
        }
        if (seed) CommCliShowText(10, TextGet(kTextSealed));
        Fill();
        if (!Outpost()) {
            if (const u32 n = FrameCreate(f, 0x9100, kGmDeckPaneNote, UiCtlTextShyProc, 0, u"Note")) {
                FramePushHandler(n, UiCtlTipProc, 0);
                FrameSetLayer(n, 1);
                SetText(n, TextGet(Kind5() ? kTextNoteKind5 : kTextNote));
                FrameSendMessage(n, UI_SHY_MSG_WATCH, kGmDeckPaneBar, 0);
            }
        }
        // Fill has already applied the mode, but the note was created after that and has to be
        // shown or hidden as well.
        ApplyMode();
        // Registering comes last, so that the handlers find the children in place.
        for (u32 code : {UI_MSG_PROFESSION_CHANGED, UI_MSG_SKILL_LEARNED, UI_MSG_SKILLBAR_CHANGED, UI_MSG_SKILLS_RESET,
                         UI_MSG_SKILL_LOST, UI_MSG_ACCT_SKILL_ADDED, UI_MSG_ACCT_SKILLS_REPLACED, UI_MSG_PREF_CHANGED,
                         UI_MSG_SEALED_DECK, UI_MSG_SKLIST_DECK_OPTION_CHANGED})
            FrameRegisterNotify(f, code);
    }

    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        // p has a meaning only for codes whose wparam points to a record. For the agent,
        // preference and sealed deck messages wparam is a plain number and must not be
        // dereferenced.
        const u32* p = reinterpret_cast<const u32*>(w);
        switch (info->code) {
            case GM_DECK_PANE_MSG_AGENT: SetAgent(u32(w)); return 0;
            case UI_MSG_PROFESSION_CHANGED:
                // FillHero selects by the hero's two professions, so a change of either alters the
                // whole list.
                if (p && agent && p[0] == agent && Hero(agent)) Fill();
                return 0;
            case UI_MSG_SKILL_LEARNED:
                if (p && Own()) AddOne(p[0]);
                return 0;
            case UI_MSG_SKILLBAR_CHANGED:
                // On these maps the list is a copy of the bar, so a changed bar means a changed
                // list. Elsewhere the list has other sources and the message is ignored.
                if (p && agent && p[0] == agent && Kind5()) Fill();
                return 0;
            case UI_MSG_SKILLS_RESET:
                if (Own()) Fill();
                return 0;
            case UI_MSG_SKILL_LOST:
                if (p && Own()) RemoveOne(p[0]);
                return 0;
            // Heroes draw on the account's unlocks and the own character on its learned skills.
            // The account messages therefore act for heroes, and the learned, lost and reset
            // messages for the own character.
            case UI_MSG_ACCT_SKILL_ADDED:
                if (p && Hero(agent)) AddOne(p[0]);
                return 0;
            case UI_MSG_ACCT_SKILLS_REPLACED:
                if (Hero(agent)) Fill();
                return 0;
            case UI_MSG_PREF_CHANGED:
                // wparam is the number of the changed flag and lparam its new value; a set flag
                // means list mode, hence the unchecked toggle.
                if (u32(w) != kGmDeckPrefListMode) return 0;
                if (const u32 t = Child(kGmDeckPaneToggle)) CtlBtnSetChecked(t, l ? 0 : 1);
                ApplyMode();
                return 0;
            case UI_MSG_SEALED_DECK:
                // The message carries the seed alone. The size is the fixed 20, and all switches
                // are turned on.
                SetDeck(u32(w), kSealedCount);
                for (u32& s : switches) s = 1;
                Fill();
                return 0;
            case UI_MSG_SKLIST_DECK_OPTION_CHANGED:
                if (!p) return 0;
                // The record holds eight words: the seed, the count, the five switches in words 2
                // to 6, and showAll in word 7.
                SetDeck(p[0], p[1]);
                for (u32 i = 0; i < kSwitches; ++i) switches[i] = p[2 + i];
                showAll = p[7];
                Fill();
                return 0;
            default: return FrameDefProc(info, w, l);
        }
    }

    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (!n) return;
        if (n->childId == kGmDeckPaneToggle) {
            // Only the preference is written here. The view follows when UI_MSG_PREF_CHANGED
            // arrives, so a flag set from another place, such as the descriptions, takes the same
            // path.
            if (n->code == CTL_BTN_NOTIFY_ACTIVATED) PrSetFlag(kGmDeckPrefListMode, PrGetFlag(kGmDeckPrefListMode) ? 0 : 1);
            return;
        }
        if (n->childId != kGmDeckPaneList) return;
        switch (n->code) {
            case GM_SKLIST_NOTIFY_SELECTED:
                // Clearing the list for a refill reports no selection; the
                // deck keeps what the player chose.
                if (filling) return;
                // An empty selection is not stored either, so the word keeps the last chosen skill
                // until another one replaces it.
                if (u32* word = DeckWord(agent); word && n->wparam)
                    *word = reinterpret_cast<const SkListItem*>(n->wparam)->skill;
                return;
            case GM_SKLIST_NOTIFY_DRAG_SIZE:
                // The drag cursor takes the size of a bar slot.
                if (const u32 bar = Child(kGmDeckPaneBar); bar && n->lparam)
                    FrameSendMessage(bar, GM_SKBAR_MSG_SLOT_SIZE, n->lparam, 0);
                return;
            case GM_SKLIST_NOTIFY_DRAG_ALLOWED:
                // The answer is written only in outposts; elsewhere the value stays as the sender
                // left it.
                if (n->lparam && Outpost()) *reinterpret_cast<u32*>(n->lparam) = 1;
                return;
            default: return;
        }
    }

    void OnSize(uintptr_t w) override {
        const auto* s = reinterpret_cast<const FrSizeMsg*>(w);
        if (s) Layout(s->clientWidth, s->clientHeight);
    }

private:
    u32 Child(u32 id) const { return FrameGetChild(frameId, id); }
    bool Own() const { return agent && agent == ChCliGetOwnAgentId(); }
    // Tests existence before visibility, because the empty text is created and destroyed on demand
    // and the note is missing in outposts.
    bool Shown(u32 id) const {
        const u32 c = Child(id);
        return c && FrameIsVisible(c);
    }

    // Keeps count within the generator's limit: 100 is logged and becomes 80, while 20 passes
    // unchanged. The list is not touched, so a caller has to run Fill afterwards.
    void SetDeck(u32 newSeed, u32 newCount) {
        seed = newSeed;
        if (newCount > kGmDeckSealedMax) {
            LogPrintA(2, "GmDeckPane: a sealed deck of %u skills is dealt as %u", newCount, kGmDeckSealedMax);
            newCount = kGmDeckSealedMax;
        }
        count = newCount;
    }

    // The children learn the agent before the refill at the end, so the list receives its new
    // items under the right owner. Naming the same agent again returns early and spares the
    // refill.
    void SetAgent(u32 a) {
        if (a == agent) return;
        agent = a;
        if (const u32 d = Child(kGmDeckPaneDescriptions); d && CtlViewGetContent(d))
            FrameSendMessage(CtlViewGetContent(d), GM_DECK_DESC_MSG_AGENT, a, 0);
        if (const u32 bar = Child(kGmDeckPaneBar)) FrameSendMessage(bar, GM_SKBAR_MSG_AGENT, a, 0);
        if (const u32 list = Child(kGmDeckPaneList)) {
            FrameSendMessage(list, GM_SKLIST_MSG_AGENT, a, 0);
            const u16* name = a ? ChCliGetAgentName(a) : nullptr;
            // With no agent, or an agent without a name, the placeholder text stands in, so the
            // caption is never built from null.
            const u16* caption = TextFormat(kTextCaption, {TextCoded(10, name ? name : TextGet(kTextNone))});
            FrameSendMessage(list, GM_SKLIST_MSG_CAPTION, uintptr_t(caption), 0);
        }
        Fill();
    }

    // Ids outside 1 to kConstSkillCount - 1 are dropped, which lets Fill hand over empty bar slots
    // as 0. The rest are turned into the id shown on this map before they reach the list.
    void Add(u32 list, u32 skill) {
        if (!skill || skill >= kConstSkillCount) return;
        const SkListItem item{GmDeckShownSkill(skill), 0};
        FrameSendMessage(list, GM_SKLIST_MSG_ADD, uintptr_t(&item), 0);
    }
    // Adds in place instead of refilling; the check afterwards is needed because a first entry has
    // to replace the empty text.
    void AddOne(u32 skill) {
        const u32 list = Child(kGmDeckPaneList);
        if (!list) return;
        Add(list, skill);
        UpdateEmpty();
    }
    void RemoveOne(u32 skill) {
        const u32 list = Child(kGmDeckPaneList);
        if (!list || !skill || skill >= kConstSkillCount) return;
        // The list was given shown ids, so the same mapping as in Add is needed here. With the
        // plain id, an entry listed as its versus variant would not match.
        const SkListItem item{GmDeckShownSkill(skill), 0};
        FrameSendMessage(list, GM_SKLIST_MSG_REMOVE, uintptr_t(&item), 0);
        UpdateEmpty();
    }

    // Deals the deck from the seed and adds the skills that pass the filter in the order they were
    // dealt; a skill dealt twice is added twice.
    void FillSealed(u32 list) {
        std::vector<u32> deck;
        ConstSealedDeckGenerate(seed, 11, count, 0, &deck);
        const u32 primary = ProfessionGetPrimary(agent), secondary = ProfessionGetSecondary(agent);
        const bool all = showAll && deck.size() <= kShowAllLimit;
        for (u32 skill : deck) {
            if (!skill || skill >= kConstSkillCount) continue;
            const ConstSkillRow* row = ConstSkillGet(skill);
            const u32 pr = row->profession;
            // Common skills (profession 0) and those of the primary profession pass; a skill of
            // the secondary profession passes unless it is one-per-bar. With professions 1 and 5,
            // a skill of 5 is kept without that flag and skipped with it, and a skill of 3 is
            // skipped. showAll bypasses the whole test.
            if (!all && pr != 0 && pr != primary && (pr != secondary || (row->flags & kElite))) continue;
            Add(list, skill);
        }
    }
    void FillKnown(u32 list) {
        u32 cursor = 0, skill = 0, copies = 0;
        // Adds one entry for each copy: a skill with three copies is added three times, one with
        // none not at all.
        while (ChCliNextKnownSkill(&cursor, &skill, &copies))
            for (u32 i = 0; i < copies; ++i) Add(list, skill);
    }
    void FillHero(u32 list) {
        const u32 primary = ProfessionGetPrimary(agent), secondary = ProfessionGetSecondary(agent);
        std::vector<u32> bits;
        AcctCliGetSkillUnlockBits(&bits);
        for (u32 skill = 1; skill < kConstSkillCount; ++skill) {
            // Each word covers 32 skills, so skill 70 is bit 6 of word 2. A skill past the end of
            // the array counts as locked, which makes a short or empty array harmless.
            if (skill / 32 >= bits.size() || !(bits[skill / 32] & (1u << (skill % 32)))) continue;
            const ConstSkillRow* row = ConstSkillGet(skill);
            const u32 pr = row->profession;
            if ((pr == 0 || pr == primary || pr == secondary) && row->title == kHeroTitleNone && !(row->flags & kHeroRefused))
                Add(list, skill);
        }
    }

    // Rebuilds the list from nothing. The bar is the source on maps of class 5, whoever the agent
    // is. Otherwise the own character gets the sealed deck if there is a seed and its known skills
    // if not, and a hero gets the account's unlocks.
    void Fill() {
        const u32 list = Child(kGmDeckPaneList);
        if (!list) return;
        filling = true;
        FrameSendMessage(list, GM_SKLIST_MSG_CLEAR, 0, 0);
        if (agent) {
            if (Kind5()) {
                // Slots are added from the last to the first; an empty one yields skill 0, which
                // Add drops.
                for (u32 slot = kConstSkillBarSlots; slot-- > 0;) {
                    u32 skill = 0, copy = 0;
                    ChCliGetSkillbarSlot(agent, slot, &skill, &copy);
                    Add(list, skill);
                }
            } else if (Own()) {
                if (seed) FillSealed(list);
                else FillKnown(list);
            } else if (Hero(agent)) {
                FillHero(list);
            } else {
                LogPrintA(2, "GmDeckPane: agent %u is neither the own character nor a hero", agent);
            }
        }
        filling = false;
        UpdateEmpty();
        // Selecting has to wait until the list is full again, as the clearing has removed the
        // earlier entries. The word was taken from a list item and therefore goes back without
        // another mapping.
        if (const u32* word = DeckWord(agent); word && *word && FrameIsValid(list)) {
            const SkListItem item{*word, 0};
            FrameSendMessage(list, GM_SKLIST_MSG_SELECT, uintptr_t(&item), 0);
        }
    }

    // Brings the empty text in line with the list: it is created when the list has no entries and
    // destroyed when it has some. ApplyMode runs in any case, because the text's existence decides
    // whether the list is shown.
    void UpdateEmpty() {
        const u32 list = Child(kGmDeckPaneList);
        // Starts at 1, so a missing list counts as empty.
        u32 empty = 1;
        if (list) FrameSendMessage(list, GM_SKLIST_MSG_IS_EMPTY, 0, uintptr_t(&empty));
        const u32 note = Child(kGmDeckPaneEmpty);
        if (empty && !note) {
            if (const u32 n = FrameCreate(frameId, 0x9100, kGmDeckPaneEmpty, CtlTextProc, 0, u"Empty")) {
                FramePushHandler(n, UiCtlTipProc, 0);
                FrameSetLayer(n, 1);
                SetText(n, TextGet(kTextEmpty));
            }
        } else if (!empty && note) {
            FrameDestroy(note);
        }
        ApplyMode();
    }

    // List mode shows the bar, the note and either the list or the empty text; the other mode
    // shows the descriptions. The toggle is left alone, since it has to be reachable in both.
    // Children that do not exist are skipped.
    void ApplyMode() {
        const bool list = PrGetFlag(kGmDeckPrefListMode) != 0;
        const bool empty = Child(kGmDeckPaneEmpty) != 0;
        auto show = [&](u32 id, bool on) {
            if (const u32 c = Child(id)) FrameShow(c, on ? 1 : 0);
        };
        show(kGmDeckPaneDescriptions, !list);
        show(kGmDeckPaneBar, list);
        show(kGmDeckPaneList, list && !empty);
        show(kGmDeckPaneEmpty, list);
        show(kGmDeckPaneNote, list);
        // Layout places children by their visibility, so it has to run again after each change
        // made above.
        FrameQueueLayout(frameId);
    }

    // y grows upwards: y0 is the bottom edge and y1 the top. In list mode the bar is placed within
    // the lower half, the toggle on top of it and the list above both. In the other mode the
    // toggle and the descriptions share the whole pane.
    void Layout(float width, float height) {
        const FrRectF whole{0, 0, width, height};
        const u32 toggle = Child(kGmDeckPaneToggle);
        float listBottom = 0;
        if (Shown(kGmDeckPaneBar)) {
            FrRectF r = whole;
            r.y1 = (r.y0 + r.y1) * 0.5f;
            MarginsSpec bar{};
            // The call fills bar with the place the skill bar was given; the note and the toggle
            // are positioned from that.
            MarginsGetContentRect(Child(kGmDeckPaneBar), 0x103, &r, &bar);
            const FrRectF barRect{bar.x, bar.y, bar.x + bar.outWidth, bar.y + bar.outHeight};
            if (const u32 n = Child(kGmDeckPaneNote)) {
                FrRectF on = barRect;
                MarginsGetContentRect(n, 0x60, &on, nullptr);
            }
            listBottom = barRect.y1;
            if (toggle) {
                const FrSizeF m = FrameMeasure(toggle, {0, 0});
                const float cx = (barRect.x0 + barRect.x1) * 0.5f;
                // Centres the toggle over the bar and sets it on the bar's top edge. A bar from x
                // 100 to 300 with its top at 60 and a toggle of 64 by 12 give x 168 to 232 and y
                // 60 to 72.
                FrRectF above{cx - m.w * 0.5f, barRect.y1, cx + m.w * 0.5f, barRect.y1 + m.h};
                MarginsGetContentRect(toggle, 0x60, &above, nullptr);
                listBottom = above.y1;
            }
        }
        if (Shown(kGmDeckPaneList) || Shown(kGmDeckPaneEmpty)) {
            // Above the bar and its toggle, so that neither hides the list.
            FrRectF r{whole.x0, std::min(whole.y1, listBottom + 2), whole.x1, whole.y1};
            for (u32 id : {kGmDeckPaneList, kGmDeckPaneEmpty}) {
                // Each child starts from its own copy, because the call takes the rectangle
                // through a pointer it could write to.
                FrRectF copy = r;
                if (Shown(id)) MarginsGetContentRect(Child(id), 0x60, &copy, nullptr);
            }
        }
        if (Shown(kGmDeckPaneDescriptions)) {
            FrRectF r = whole;
            // Both subtractions stop at y0, so a very low pane gives an empty rectangle and not an
            // inverted one. r passes through the toggle's placement first, and the descriptions
            // get what that leaves, less 4.
            r.y1 = std::max(r.y0, r.y1 - 2);
            if (toggle) MarginsGetContentRect(toggle, 0x112, &r, nullptr);
            r.y1 = std::max(r.y0, r.y1 - 4);
            MarginsGetContentRect(Child(kGmDeckPaneDescriptions), 0x60, &r, nullptr);
        }
    }
};

// Shows an image and a text for each bar slot of one agent. Fill sets the contents, and Rows holds
// the geometry for measuring and placing alike, so the two cannot drift apart.
class CDescriptions final : public UiCtlInstance {
public:
    u32 agent = 0;

    void OnAttach(uintptr_t) override {
        const u32 f = frameId;
        for (u32 i = 0; i < kConstSkillBarSlots; ++i) {
            FrameCreate(f, 0x300, kGmDeckDescImageFirst + i, GmCtlSkImageProc, 0, nullptr);
            FrameCreate(f, 0x300, kGmDeckDescTextFirst + i, CtlTextMlProc, 0, nullptr);
        }
        // Without an agent this writes the empty-slot text into all rows.
        Fill();
        for (u32 code : {UI_MSG_ATTRIBUTE_CHANGED, UI_MSG_SKILLBAR_CHANGED, UI_MSG_TITLE_CHANGED, UI_MSG_PREF_CHANGED})
            FrameRegisterNotify(f, code);
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        const u32* p = reinterpret_cast<const u32*>(w);
        switch (info->code) {
            case GM_DECK_DESC_MSG_AGENT:
                if (u32(w) != agent) {
                    agent = u32(w);
                    Fill();
                }
                return 0;
            case UI_MSG_ATTRIBUTE_CHANGED:
            case UI_MSG_SKILLBAR_CHANGED:
                // Both records start with the agent.
                if (p && agent && p[0] == agent) Fill();
                return 0;
            // The record is not examined, so a change of any title refills the texts.
            case UI_MSG_TITLE_CHANGED: Fill(); return 0;
            case UI_MSG_PREF_CHANGED:
                if (u32(w) == kPrefDescriptions) Fill();
                return 0;
            default: return FrameDefProc(info, w, l);
        }
    }
    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        // The range covers the text ids 8 to 15 and leaves out the images, ids 0 to 7. Setting the
        // flag is all that happens here; the pane changes over when it hears of the preference.
        if (n && n->childId >= kGmDeckDescTextFirst && n->childId < kGmDeckDescTextFirst + kConstSkillBarSlots &&
            n->code == 7 && n->wparam == 1)
            PrSetFlag(kGmDeckPrefListMode, 1);
    }
    void OnSize(uintptr_t w) override {
        if (const auto* s = reinterpret_cast<const FrSizeMsg*>(w)) Rows(s->clientWidth, s->clientHeight, true);
    }
    void OnMeasure(uintptr_t w) override {
        const auto* m = reinterpret_cast<const FrMeasureMsg*>(w);
        // Takes the offered width whole and answers the height the rows need at that width,
        // without moving a child.
        if (m && m->out) *m->out = {m->availableWidth, Rows(m->availableWidth, 0, false)};
    }

private:
    u32 Child(u32 id) const { return FrameGetChild(frameId, id); }

    void Fill() {
        for (u32 slot = kConstSkillBarSlots; slot-- > 0;) {
            u32 skill = 0, copy = 0;
            if (agent) ChCliGetSkillbarSlot(agent, slot, &skill, &copy);
            // An id beyond the table is treated as an empty slot, because ConstSkillGet is asked
            // for each id that is not 0.
            if (skill >= kConstSkillCount) skill = 0;
            if (const u32 image = Child(kGmDeckDescImageFirst + slot)) {
                FrameSendMessage(image, GM_SKIMAGE_MSG_OWNER, agent, 0);
                FrameSendMessage(image, GM_SKIMAGE_MSG_SKILL, skill, 0);
            }
            const u16* inner;
            if (skill) {
                const u16* name = TextConcat(TextConcat(Literal(u"<c=@Label>"), TextGet(ConstSkillGet(skill)->name)),
                                             Literal(u"</c>"));
                const u16* description =
                    agent ? GmSkDescriptionTextAt(skill, GmSkAgentSkillRank(skill, agent)) : GmSkDescriptionText(skill);
                inner = TextFormat(kTextSlot, {TextCoded(10, name), TextCoded(11, description)});
            } else {
                inner = TextGet(Kind5() ? kTextSlotEmptyKind5 : kTextSlotEmpty);
            }
            // The grey encloses the whole slot text while the name keeps its own label colour
            // inside it, so the two closing tags have to stay paired with their opening ones.
            const u16* text = TextConcat(TextConcat(Literal(u"<c=#B0B0B0>"), inner), Literal(u"</c>"));
            if (const u32 t = Child(kGmDeckDescTextFirst + slot)) CtlTextMlSetText(t, TextChars(text));
        }
        // A new text can wrap to another height, and that moves all rows under it.
        FrameQueueLayout(frameId);
    }

    // Rows from the top, one text line apart; answers the height they take.
    float Rows(float width, float height, bool place) {
        const float line = FrameGetTextHeight(frameId);
        // The image is a square of three text lines plus 4. A line height of 12 gives a side of 40
        // and a gap of 3, and eight rows no taller than their image use 8 times 40 plus 7 times
        // 12, which is 404.
        const float side = 3 * line + 4, gap = std::floor(line / 4);
        float y = height, used = 0;
        for (u32 slot = 0; slot < kConstSkillBarSlots; ++slot) {
            const u32 image = Child(kGmDeckDescImageFirst + slot), text = Child(kGmDeckDescTextFirst + slot);
            // Keeps the width above zero when the pane is narrower than the image and the gap
            // together.
            const float textWidth = std::max(1e-6f, width - side - gap);
            const float textHeight = text ? FrameMeasure(text, {textWidth, 0}).h : 0;
            // A long text stretches its row, and the image then stays at the row's top.
            const float row = std::max(side, textHeight);
            if (place) {
                if (image) {
                    FrRectF r{0, y - side, side, y};
                    MarginsGetContentRect(image, 0x60, &r, nullptr);
                }
                if (text) {
                    FrRectF r{std::min(width, side + gap), y - row, width, y};
                    MarginsGetContentRect(text, 0x60, &r, nullptr);
                }
            }
            y -= row + line;
            // The blank line counts between rows but not after the last, so the answer ends at the
            // last row's bottom edge.
            used += row + (slot + 1 < kConstSkillBarSlots ? line : 0);
        }
        return used;
    }
};

// The toggle's four cells: unchecked, unchecked under the mouse, checked,
// checked under the mouse.
HFrameImageList s_toggle = nullptr;

// The pane's show-or-hide toggle: a check box drawn from its own art, which
// paints, spaces and sizes itself alone.
class CToggle final : public UiCtlInstance {
public:
    static void OnClassQuery(FrClassQuery* q) {
        // The styles are added before the query goes on to the button class, which supplies the
        // checked state that painting reads.
        if (q && q->style) *q->style |= CTL_BTN_CHECK_BOX | CTL_BTN_ON_PRESS;
        FrameAnswerBase(uintptr_t(q), UiCtlBtnProc);
    }
    static void OnClassInit() {
        char16_t name[8] = {};
        FileIdToName(kToggleArt, name);
        // One list serves all toggles: four cells of 64 by 16 fill the 64 by 64 image.
        s_toggle = FrameImageListLoad(19, 7, 26, {64, 16}, {64, 64}, name, 4);
    }
    static void OnClassExit() {
        if (s_toggle) HandleClose(s_toggle);
        // Cleared so that a later paint finds no list instead of a closed handle.
        s_toggle = nullptr;
    }
    bool OnAnswer(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case FrMsgPaint: {
                const auto* p = reinterpret_cast<const FrPaintInfo*>(w);
                if (!p || !s_toggle) return true;
                // Checked adds 2 and the mouse adds 1, so a checked toggle under the mouse uses
                // cell 3.
                const u32 cell = (CtlBtnIsChecked(frameId) ? 2 : 0) + (FrameIsMouseOver(frameId) ? 1 : 0);
                FrRectF r = p->client;
                r.y1 -= 5;
                FrameAddImage(frameId, r, s_toggle, cell, 5, nullptr);
                return true;
            }
            case FrMsgGetMargins:
                if (l) std::fill_n(reinterpret_cast<float*>(l), 4, 0.0f);
                return true;
            case FrMsgMeasure: FrameAnswerMeasure(w, {64, 12}); return true;
            default: return false;
        }
    }
};

}  // namespace IGmDeckPane

using namespace IGmDeckPane;

u32 GmDeckShownSkill(u32 skill) {
    if (!skill || skill >= kConstSkillCount || !MapKnown()) return skill;
    // Either sign is enough to make a versus map; only when both are missing does the skill keep
    // its id.
    if (!(MsCliGetMapFlags() & kMapVersus) && MsCliGetMapType() != kMapTypeVersus) return skill;
    const ConstSkillRow* row = ConstSkillGet(skill);
    // A counterpart id beyond the table means that there is none. A skill already flagged as a
    // variant comes back unchanged and is not swapped for its counterpart.
    if (row->counterpart < kConstSkillCount && !(row->flags & kSkillFlagVariant)) return row->counterpart;
    return skill;
}

u32 GmDeckPaneProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CPane>::Proc(info, w, l);
}

u32 GmDeckDescriptionsProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CDescriptions>::Proc(info, w, l);
}

u32 GmDeckToggleProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CToggle>::Proc(info, w, l);
}
