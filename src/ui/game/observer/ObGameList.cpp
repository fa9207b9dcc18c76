/*
 * Shows the games that can be observed, grouped in categories that open and close, with a card of
 * details for the chosen one. A client record is copied into an ObGameCopy, given a category key
 * from its type and event kind, and added there as an entry. Clicks climb from entry to category
 * to list as notifications nested in one another, while commands go down as messages. The list
 * holds the chosen game id and hands it to the card, which looks the record up again. Selection
 * lives on two levels, the entry within its category and the category within the list, and Select
 * keeps them together. Id 0 means no game.
 */
#include "ui/game/observer/ObGameList.h"

#include <algorithm>
#include <cstring>

#include "base/rtl/Handle.h"
#include "base/rtl/Log.h"
#include "base/rtl/Time.h"
#include "client/MsCliObserve.h"
#include "const/ConstColor.h"
#include "const/ConstMission.h"
#include "const/ConstObserve.h"
#include "const/ConstTime.h"
#include "engine/controls/CtlFrameList.h"
#include "engine/controls/CtlImageList.h"
#include "engine/controls/CtlText.h"
#include "engine/controls/CtlView.h"
#include "frames/FrApi.h"
#include "frames/FrForm.h"
#include "frames/FrLayout.h"
#include "frames/FrLayoutPass.h"
#include "frames/FrMargins.h"
#include "frames/FrModel.h"
#include "frames/FrMouse.h"
#include "frames/FrMsg.h"
#include "frames/FrRelation.h"
#include "frames/FrText.h"
#include "frames/FrTimer.h"
#include "platform/storage/File.h"
#include "prefs/PrApi.h"
#include "text/TextApi.h"
#include "text/TextEncode.h"
#include "ui/UiCtlInstance.h"
#include "ui/UiReauth.h"
#include "ui/UiTabard.h"
#include "ui/controls/UiCtlBorder.h"
#include "ui/controls/UiCtlDlg.h"
#include "ui/controls/UiCtlMenu.h"
#include "ui/game/controls/GmCtlSelection.h"

namespace IObGameList {

constexpr u32 kNormal = 0xFFF0F0F0, kSelected = 0xFFFFEAB8;
constexpr u32 kTextVersus = 833, kTextNoTeam = 834, kTextTitle = 835, kTextUnknown = 3, kTextTime = 829;
constexpr u32 kTextFirstEvents = 2663, kTextEventNumber = 2670, kTextLiteral = 8;
constexpr u32 kMissionName = 29, kMissionType = 3, kMissionIconRule = 28;
constexpr u32 kCardTimer = 0;
constexpr float kCardSeconds = 30;
constexpr u32 kNoTabardColour = 7;

// One icon strip shared by the entries: loaded when the entry class is set up, closed by
// ObGameIconStripRelease.
HFrameImageList s_icons = nullptr;

// Passes a plain string as an argument of a text, so a team name can be used where coded text is
// expected.
const u16* Literal(const std::u16string& s) { return TextFormat(kTextLiteral, {TextStr(kTextTagStrFirst, s.c_str())}); }

// The copy starts zeroed, so a null entry gives a game with id 0 and 0 minutes.
ObGameCopy Game(u32 entry) {
    ObGameCopy g{};
    if (entry) FrameSendMessage(entry, OB_ENTRY_MSG_GAME, 0, uintptr_t(&g));
    return g;
}

// Nonzero when a ranks above b: 12 minutes against 5 gives 1. Equal minutes fall back to the id,
// which settles every tie because a category refuses a second entry with the same id.
u32 CompareEntries(u32 a, u32 b) {
    const ObGameCopy ga = Game(a), gb = Game(b);
    if (ga.minutes != gb.minutes) return ga.minutes > gb.minutes;
    return ga.id > gb.id;
}

std::u16string CategoryTitle(u32 category) {
    TArray<char16_t> t;
    FrameSendMessage(category, OB_CAT_MSG_TITLE, 0, uintptr_t(&t));
    // The array may end in terminators. They are cut off so that the comparison sees text alone.
    std::u16string s(t.Ptr(), t.Count());
    while (!s.empty() && s.back() == 0) s.pop_back();
    return s;
}

u32 CompareCategories(u32 a, u32 b) {
    const u32 ka = FrameGetChildId(a), kb = FrameGetChildId(b);
    if (ka != kb) return ka > kb;
    return CategoryTitle(a).compare(CategoryTitle(b)) > 0;
}

// ---- Entry ----

class CEntry : public UiCtlInstance {
public:
    static void OnClassInit() {
        // The check keeps a strip that is already loaded from being loaded over and its handle
        // lost.
        if (!s_icons) {
            char16_t name[8] = {};
            FileIdToName(kObIconStripFile, name);
            s_icons = FrameImageListLoad(0, 7, 0, {24, 24}, {256, 128}, name, 31);
        }
    }
    static void OnClassExit() { ObGameIconStripRelease(); }
    ObGameCopy game{};

    u32 Child(u32 id) const { return FrameGetChild(frameId, id); }
    // Kinds 1 to 24 get an extra line with the event title and a layout of their own. A kind such
    // as 25 is nonzero but still shown as a plain entry.
    bool Special() const { return game.eventKind >= 1 && game.eventKind <= 24; }

    void OnAttach(uintptr_t w) override {
        // The entry keeps its own copy of the game. This has to come first, since the icon, the
        // styles, the title and the layout below are all chosen from it.
        if (const auto* c = w ? *reinterpret_cast<const ObGameCopy* const*>(w) : nullptr) game = *c;
        const u32 icon = ObGameEntryIcon(game.eventKind, game.mapId);
        // Without a fitting icon, or if the strip did not load, no icon child is created and the
        // entry works without it.
        if (icon != kObIconNone && s_icons) {
            const CtlImageListRecord cell{s_icons, icon};
            FrameCreate(frameId, 0, kObEntryIcon, CtlImageListProc, uintptr_t(&cell), u"Icon");
        }
        if (const u32 sel = FrameCreate(frameId, 0, kObEntrySelect, GmCtlSelectionProc, 0, u"Select")) FrameSetLayer(sel, -2);
        if (Special())
            if (const u32 t = FrameCreate(frameId, 0x28000, kObEntryEvent, CtlTextProc, 0, u"TxtEvent")) {
                FrameSetFont(t, 7);
                CtlTextSetText(t, TextChars(TextGet(ConstObserveGetEventTitle(game.eventKind))));
            }
        if (const u32 t = FrameCreate(frameId, Special() ? 0x28000 : 0x8000, kObEntryTitle, CtlTextProc, 0, u"TxtTitle")) {
            CtlTextSetStyleFlags(t, 64);
            CtlTextSetColor(t, &kNormal);
            CtlTextSetText(t, TextChars(ObGameEntryTitle(game)));
        }
        FrameApplyLayout(frameId, Special() ? u"ObGameEntry-SpecialEvent" : u"ObGameEntry");
    }
    // Changes the title colour and the selection child together, so the two can't disagree about
    // whether the entry is selected.
    void Mark(u32 on) {
        if (const u32 t = Child(kObEntryTitle)) CtlTextSetColor(t, on ? &kSelected : &kNormal);
        if (const u32 s = Child(kObEntrySelect)) FrameSendMessage(s, GM_SELECTION_MSG_SELECT, on, 0);
    }
    void OnMouseDown(uintptr_t w) override {
        const auto* m = reinterpret_cast<const FrMouseMsg*>(w);
        if (!m || m->button != 0) return;
        // Button 0 alone counts. A double click is reported in place of a click, not after it, and
        // both carry the game id.
        FrameNotifyParent(frameId, m->doubleClick ? OB_ENTRY_NOTIFY_DOUBLE : OB_ENTRY_NOTIFY_CLICKED, game.id, 0);
    }
    void OnMouseHover(uintptr_t w) override {
        if (const u32 s = Child(kObEntrySelect)) FrameSendMessage(s, GM_SELECTION_MSG_HOVER, w ? 1 : 0, 0);
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case OB_ENTRY_MSG_DESELECT: Mark(0); return 0;
            case OB_ENTRY_MSG_SELECT: Mark(1); return 0;
            case OB_ENTRY_MSG_GAME:
                // The answer is written through lparam; callers pass a zeroed copy and so can tell
                // an unanswered message by id 0.
                if (l) *reinterpret_cast<ObGameCopy*>(l) = game;
                return 0;
            default: return FrameDefProc(info, w, l);
        }
    }
};

// ---- Category ----

class CCategory : public UiCtlInstance {
public:
    // Serves as the category's item id in the outer list and as its first sort criterion. Below
    // kObFlagCategories it also picks the preference flag that remembers whether the category is
    // closed.
    u32 key = 0;
    std::u16string title;

    u32 Header() const { return FrameGetChild(frameId, kObCategoryHeader); }
    u32 Entries() const { return FrameGetChild(frameId, kObCategoryEntries); }
    bool HasFlag() const { return key < kObFlagCategories; }

    void OnAttach(uintptr_t w) override {
        const auto* c = w ? *reinterpret_cast<const ObCategoryCreate* const*>(w) : nullptr;
        if (c) {
            key = c->key;
            // The title is copied into the member, so the pointer given to the header below
            // belongs to this object and not to whoever created the category.
            if (c->title) title.assign(TextChars(c->title), size_t(TextEnd(c->title) - c->title));
        }
        FrameSetMouseFlags(frameId, 0, ~0u);
        FrameCreate(frameId, 0x300, kObCategoryHeader, UiCtlGroupHeaderProc, uintptr_t(title.c_str()), nullptr);
        const u32 list = FrameCreate(frameId, 0x300, kObCategoryEntries, CtlFrameListGroupProc, 0, nullptr);
        if (list) {
            CtlFrameListSetSortProc(list, CompareEntries);
            FrameSetMouseFlags(list, 0, ~0u);
        }
        // The flag is stored inverted: 1 means closed, so a flag of 0 opens the category.
        // Categories without a flag start open.
        const u32 open = HasFlag() ? !PrGetFlag(kObFlagFirstCategory + key) : 1;
        if (const u32 header = Header()) FrameSendMessage(header, UI_GROUP_MSG_SET_OPEN, open, 0);
        if (list) FrameShow(list, open);
    }
    // Saves the new state, then applies it to the header and the entry list. The height of the
    // category changes with it, so its layout is invalidated and queued before the parent is told.
    void Toggle(u32 open) {
        if (HasFlag()) PrSetFlag(kObFlagFirstCategory + key, open ? 0 : 1);
        if (const u32 header = Header()) FrameSendMessage(header, UI_GROUP_MSG_SET_OPEN, open, 0);
        if (const u32 list = Entries()) FrameShow(list, open);
        FrameInvalidateLayout(frameId);
        FrameQueueLayout(frameId);
        FrameNotifyParent(frameId, OB_CAT_NOTIFY_TOGGLED, open, 0);
    }
    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (!n) return;
        if (n->childId == kObCategoryHeader) {
            // CompareCategories reads the title from the header, so once the header reports its
            // name decoded the outer list is asked to place this category again.
            if (n->code == UI_GROUP_NOTIFY_OPEN) Toggle(n->wparam != 0);
            else if (n->code == UI_GROUP_NOTIFY_DECODED && n->wparam == 0) FrameNotifyParent(frameId, OB_CAT_NOTIFY_RESORT, 0, 0);
            return;
        }
        // While quiet is set the selection comes from the owner, and reporting it would send it
        // back to where it came from.
        if (n->childId != kObCategoryEntries || quiet) return;
        if (n->code == CTL_FLIST_NOTIFY_SELECTED) {
            // The frame id and game are copied to locals because the parent may destroy this
            // category while handling the first notification. After that, only the locals are
            // used, and the second notification is sent only if the frame still exists.
            const u32 frame = frameId, game = u32(n->wparam);
            FrameNotifyParent(frame, OB_CAT_NOTIFY_CLICKED, game, 0);
            if (FrameIsValid(frame)) FrameNotifyParent(frame, OB_CAT_NOTIFY_SELECTED, game, 0);
        } else if (n->code == CTL_FLIST_NOTIFY_ITEM) {
            // The entry's own notification is wrapped in the list's, so wparam points to a second
            // FrNotifyInfo whose wparam is the game id.
            const auto* e = reinterpret_cast<const FrNotifyInfo*>(n->wparam);
            if (e && e->code == OB_ENTRY_NOTIFY_DOUBLE) FrameNotifyParent(frameId, OB_CAT_NOTIFY_ACTIVATED, e->wparam, 0);
        }
    }
    void OnSize(uintptr_t w) override {
        const auto* s = reinterpret_cast<const FrSizeMsg*>(w);
        if (!s) return;
        FrRectF r{0, 0, s->clientWidth, s->clientHeight};
        // The header is placed first and the same rectangle then goes on to the list, so swapping
        // the two calls would change the layout. A closed list is hidden and gets no place.
        if (const u32 header = Header()) MarginsGetContentRect(header, 0x130, &r, nullptr);
        const u32 list = Entries();
        if (list && FrameIsVisible(list)) MarginsGetContentRect(list, 0x60, &r, nullptr);
    }
    void OnMeasure(uintptr_t w) override {
        const auto* m = reinterpret_cast<const FrMeasureMsg*>(w);
        if (!m || !m->out) return;
        FrSizeF out{m->availableWidth, 0};
        // Must agree with OnSize about which children count. A header 20 high and an open list 100
        // high measure 120; closed, the category measures 20.
        if (const u32 header = Header()) out.h += FrameMeasure(header, {m->availableWidth, m->availableHeight}).h;
        const u32 list = Entries();
        if (list && FrameIsVisible(list)) out.h += FrameMeasure(list, {m->availableWidth, m->availableHeight}).h;
        *m->out = out;
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        const u32 list = Entries();
        switch (info->code) {
            case OB_CAT_MSG_DESELECT:  // also the outer list's deselect
                if (list) CtlFrameListGroupReset(list);
                return 0;
            case OB_CAT_MSG_ADD: {
                const auto* g = reinterpret_cast<const ObGameCopy*>(w);
                // A game already listed is left as it is: the existing entry keeps the copy it was
                // created with.
                if (!g || !list || CtlFrameListGetItem(list, g->id)) return 0;
                CtlFrameListAddItem(list, 0, g->id, ObGameEntryProc, uintptr_t(g));
                return 0;
            }
            case OB_CAT_MSG_COLLECT: {
                const auto* c = reinterpret_cast<const ObCollect*>(w);
                if (!c || !c->ids || !list) return 0;
                // Whether the entry list is visible stands for open or closed. A request for open
                // categories skips a hidden list and one for closed categories skips a shown list;
                // another kind takes both.
                const bool shown = FrameIsVisible(list);
                if ((c->kind == kObCollectOpen && !shown) || (c->kind == kObCollectClosed && shown)) return 0;
                u32 frame = 0, id = 0;
                CtlFrameListGetNextItem(list, CTL_FLIST_FIRST, 0, &frame, &id);
                while (frame) {
                    // Ids are appended and the array is not cleared, so one array can gather the
                    // games of several categories in turn.
                    c->ids->Add(id);
                    CtlFrameListGetNextItem(list, CTL_FLIST_AFTER, id, &frame, &id);
                }
                return 0;
            }
            case OB_CAT_MSG_IS_EMPTY: return !list || CtlFrameListIsEmpty(list);
            case OB_CAT_MSG_TITLE:
                if (auto* out = reinterpret_cast<TArray<char16_t>*>(l)) {
                    // Emptied first, so a category without a header answers with an empty title.
                    out->SetCount(0);
                    if (const u32 header = Header()) FrameSendMessage(header, UI_GROUP_MSG_GET_NAME, 0, l);
                }
                return 0;
            case OB_CAT_MSG_SELECTED: {
                u32 id = 0;
                return list && CtlFrameListGroupGet(list, &id) ? id : 0;
            }
            case OB_CAT_MSG_REMOVE:
                // The message reaches categories that don't hold the game, so its presence is
                // checked before removal.
                if (list && w && CtlFrameListGetItem(list, u32(w))) FrameSendMessage(list, CTL_FLIST_MSG_REMOVE, w, 0);
                return 0;
            case OB_CAT_MSG_FIRST: {
                u32 frame = 0, id = 0;
                // Walks visible entries alone; 0 is the answer when there is none.
                if (list) CtlFrameListGetNextVisibleItem(list, CTL_FLIST_FIRST, 0, &frame, &id);
                return frame ? id : 0;
            }
            case OB_CAT_MSG_SELECT:
                if (list && w && CtlFrameListGetItem(list, u32(w))) {
                    u32 now = 0;
                    // A game that is already the selected one is not set again.
                    if (!CtlFrameListGroupGet(list, &now) || now != u32(w)) {
                        // The owner chose it: nothing to report upward.
                        quiet = true;
                        CtlFrameListGroupSet(list, u32(w));
                        quiet = false;
                    }
                }
                return 0;
            default: return FrameDefProc(info, w, l);
        }
    }
    // True just for the duration of the CtlFrameListGroupSet call above, whose selection
    // notification would otherwise be passed up as if the player had clicked.
    bool quiet = false;
};

// ---- Card ----

class CCard : public UiCtlInstance {
public:
    // The running time shown on the card. It starts from the record and is counted on locally by
    // OnTimer, without asking for the record again.
    u32 minutes = 0;
    // The TimeGetMs value up to which minutes has been counted. The two must be moved together.
    u32 lastMinuteTime = 0;
    u32 game = 0;

    u32 Child(u32 id) const { return FrameGetChild(frameId, id); }

    void OnAttach(uintptr_t) override {
        struct Part {
            u32 id, style;
            FrProc proc;
            const char16_t* name;
        };
        const Part parts[] = {
            {kObCardTeam1, 0x28000, CtlTextProc, u"TxtTeam1"},     {kObCardTeam2, 0x28000, CtlTextProc, u"TxtTeam2"},
            {kObCardVersus, 0x29000, CtlTextProc, u"TxtVersus"},   {kObCardMission, 0x28000, CtlTextProc, u"TxtMission"},
            {kObCardTime, 0x28000, CtlTextProc, u"TxtTime"},       {kObCardTabard1, 0, UiTabardProc, u"TabardTeam1"},
            {kObCardTabard2, 0, UiTabardProc, u"TabardTeam2"},     {kObCardImage, 0, UiMissionImageProc, u"ImgMission"},
        };
        for (const Part& p : parts) {
            // kConstMissionCount is one past the last mission and stands for "no mission" until
            // Show sends a real one.
            const u32 mission = kConstMissionCount;
            const u32 f = FrameCreate(frameId, p.style, p.id, p.proc, p.id == kObCardImage ? uintptr_t(&mission) : 0, p.name);
            if (!f) continue;
            // The parts stay hidden until Show finds a game to fill them with.
            FrameShow(f, 0);
            if (p.id == kObCardTeam1 || p.id == kObCardTeam2) FrameSetFont(f, 8);
            if (p.id == kObCardMission) FrameSetFont(f, 7);
            if (p.id == kObCardTabard1) FrameSetLayer(f, -2);
            if (p.id == kObCardTabard2) FrameSetLayer(f, -1);
            if (p.id == kObCardVersus) {
                CtlTextSetStyleFlags(f, 64);
                CtlTextSetText(f, TextChars(TextGet(kTextVersus)));
            }
        }
        FrameApplyLayout(frameId, u"ObGameCard");
    }
    void Time() {
        if (const u32 t = Child(kObCardTime))
            CtlTextSetText(t, TextChars(TextFormat(kTextTime, {TextCoded(kTextTagCodedFirst, ConstTimeFormatLargestUnit(minutes * 60))})));
    }
    // A null team means there is none: the "no team" text in the normal colour. The name takes the
    // team's colour only if that is nonzero.
    void Team(u32 text, u32 tabard, const ObTeamCopy* team) {
        if (const u32 t = Child(text)) {
            u32 colour = kNormal;
            if (team && team->colour) ConstColorGetTeamAlt(&colour, team->colour);
            CtlTextSetColor(t, &colour);
            CtlTextSetText(t, TextChars(team ? Literal(team->name) : TextGet(kTextNoTeam)));
        }
        if (const u32 f = Child(tabard)) {
            // Three cases: a team with a tabard gets its colour and design, one with just a colour
            // gets a plain tabard in it, and otherwise kNoTabardColour is used with no design.
            UiTabardDesign d{kNoTabardColour, nullptr};
            if (team && team->hasTabard) d = {team->colour, team->tabard};
            else if (team && team->colour) d = {team->colour, nullptr};
            FrameSendMessage(f, UI_TABARD_MSG_SET_DESIGN, uintptr_t(&d), 0);
        }
    }
    void Show(u32 id) {
        // The record is looked up by id each time, so a game that is gone is treated like id 0:
        // the parts are hidden and the timer is stopped.
        const MsCliObservedGame* record = id ? MsCliFindObservedGame(id) : nullptr;
        game = record ? id : 0;
        // Relies on the card's child ids running without a gap from kObCardTeam1 to kObCardImage.
        for (u32 c = kObCardTeam1; c <= kObCardImage; ++c)
            if (const u32 f = Child(c)) FrameShow(f, record != nullptr);
        if (!record) {
            FrameKillTimer(frameId, kCardTimer);
            return;
        }
        const ObGameCopy g = ObGameCopyOf(*record);
        minutes = g.minutes;
        lastMinuteTime = TimeGetMs();
        Time();
        // One timer: a second would run beside the first, not replace it.
        FrameKillTimer(frameId, kCardTimer);
        FrameSetTimer(frameId, kCardTimer, kCardSeconds);
        // Mode 1 fills the first side and leaves the second as "no team", mode 2 fills both, and
        // any other mode fills neither.
        const bool teams = g.teamMode == 1 || g.teamMode == 2;
        Team(kObCardTeam1, kObCardTabard1, teams ? &g.teams[0] : nullptr);
        Team(kObCardTeam2, kObCardTabard2, g.teamMode == 2 ? &g.teams[1] : nullptr);
        // A map id past the mission table gives no row; the card then shows the unknown text and
        // the "no mission" image.
        const u32* row = g.mapId < kConstMissionCount ? ConstMissionGet(g.mapId) : nullptr;
        if (const u32 t = Child(kObCardMission))
            CtlTextSetText(t, TextChars(TextGet(row ? row[kMissionName] : kTextUnknown)));
        if (const u32 f = Child(kObCardImage)) FrameSendMessage(f, UI_MISSION_IMAGE_MSG_SET, row ? g.mapId : kConstMissionCount, 0);
    }
    void OnTimer(uintptr_t w) override {
        const auto* t = reinterpret_cast<const FrTimerMsg*>(w);
        if (!t || t->id != kCardTimer) return;
        // Whole minutes since the last count: 90000 ms gives 1, and 30000 ms stay over for the
        // next firing. The unsigned difference stays right when the millisecond clock wraps past
        // zero.
        const u32 now = TimeGetMs(), whole = (now - lastMinuteTime) / 60000;
        if (whole >= 1) {
            minutes += whole;
            // Keep the part of a minute already run: a timer set again in its
            // own step fires a frame short of 30 s, so counting from now
            // would add a minute only every third firing.
            lastMinuteTime += whole * 60000;
            Time();
        }
        FrameSetTimer(frameId, kCardTimer, kCardSeconds);
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        if (info->code == OB_CARD_MSG_SHOW) {
            Show(u32(w));
            return 0;
        }
        return FrameDefProc(info, w, l);
    }
};

// ---- List ----

class CList : public UiCtlInstance {
public:
    // The chosen game id, 0 for none. It is set before the card and the parent are told, and
    // OnSize reads it to decide whether the card is shown.
    u32 selected = 0;

    u32 View() const { return FrameGetChild(frameId, kObListView); }
    // The category list is the content of the scrolling view and not a direct child of this frame,
    // so it has to be reached through the view.
    u32 Groups() const { return View() ? CtlViewGetContent(View()) : 0; }
    u32 Card() const { return FrameGetChild(frameId, kObListCard); }

    void OnAttach(uintptr_t) override {
        const CtlViewCreate content{0, CtlFrameListGroupProc, 0};
        if (const u32 view = FrameCreate(frameId, 0x8000, kObListView, UiCtlViewProc, uintptr_t(&content), nullptr))
            FramePushHandler(view, UiCtlBorderProc, 0);
        if (const u32 groups = Groups()) CtlFrameListSetSortProc(groups, CompareCategories);
        FrameCreate(frameId, 0x300, kObListCard, ObGameCardProc, 0, nullptr);
    }

    template <class F>
    void EachCategory(F f) {
        const u32 groups = Groups();
        if (!groups) return;
        u32 frame = 0, key = 0;
        CtlFrameListGetNextItem(groups, CTL_FLIST_FIRST, 0, &frame, &key);
        while (frame) {
            // The next category is fetched before f runs, because f may remove the current one, as
            // Remove does, and its key could then no longer be used to go on.
            u32 next = 0, nextKey = 0;
            CtlFrameListGetNextItem(groups, CTL_FLIST_AFTER, key, &next, &nextKey);
            f(frame, key);
            frame = next;
            key = nextKey;
        }
    }

    void Add(const MsCliObservedGame& record) {
        const u32 groups = Groups();
        if (!groups) return;
        // Id 0 means "no game" in the selection and in the messages, so a game with that id could
        // not be told from an empty choice.
        if (record.gameKey == 0) {
            LogPrintA(2, "ObGameList: a game with id 0 is not listed");
            return;
        }
        const ObGameCopy g = ObGameCopyOf(record);
        const u32 key = ObGameCategoryKey(g.gameType, g.eventKind);
        // A category is created when its first game arrives and takes its title from that game.
        // Later games with the same key join it.
        u32 category = CtlFrameListGetItem(groups, key);
        if (!category) {
            const ObCategoryCreate c{key, ObGameCategoryTitle(key, g.gameType, g.eventKind)};
            category = CtlFrameListAddItem(groups, 0, key, ObGameCategoryProc, uintptr_t(&c));
        }
        if (category) FrameSendMessage(category, OB_CAT_MSG_ADD, uintptr_t(&g), 0);
    }
    u32 CategoryOf(u32 game) {
        u32 found = ~0u;
        EachCategory([&](u32 frame, u32 key) {
            TArray<u32> ids;
            const ObCollect c{kObCollectAll, &ids};
            FrameSendMessage(frame, OB_CAT_MSG_COLLECT, uintptr_t(&c), 0);
            for (u32 i = 0; i < ids.Count() && found == ~0u; ++i)
                if (ids[i] == game) found = key;
        });
        return found;
    }
    // With a known category and a nonzero game, the entry is selected first and then its category
    // in the outer list. Otherwise every category is deselected and the outer group reset. The
    // card gets the id in both cases, and 0 empties it. The notify argument is false when the
    // caller gets the result directly, as with First.
    void Select(u32 category, u32 game, bool notify) {
        selected = game;
        const u32 groups = Groups();
        if (groups && game && category != ~0u && CtlFrameListGetItem(groups, category)) {
            const u32 item = CtlFrameListGetItem(groups, category);
            FrameSendMessage(item, OB_CAT_MSG_SELECT, game, 0);
            CtlFrameListGroupSet(groups, category);
        } else if (groups) {
            EachCategory([](u32 frame, u32) { FrameSendMessage(frame, OB_CAT_MSG_DESELECT, 0, 0); });
            CtlFrameListGroupReset(groups);
        }
        if (const u32 card = Card()) FrameSendMessage(card, OB_CARD_MSG_SHOW, game, 0);
        // The card appears or goes away with the selection, and OnSize is where that is decided.
        FrameQueueLayout(frameId);
        if (notify) FrameNotifyParent(frameId, OB_LIST_NOTIFY_SELECTED, game, 0);
    }
    void Remove(u32 game) {
        const u32 groups = Groups();
        if (!groups) return;
        // Each category is asked, since the caller gives no key, and those without the game ignore
        // it. A category that is empty afterwards is removed as well.
        EachCategory([&](u32 frame, u32 key) {
            FrameSendMessage(frame, OB_CAT_MSG_REMOVE, game, 0);
            if (FrameSendMessage(frame, OB_CAT_MSG_IS_EMPTY, 0, 0)) FrameSendMessage(groups, CTL_FLIST_MSG_REMOVE, key, 0);
        });
        // The chosen game is gone: the selection and the card are cleared and the parent is told
        // with id 0.
        if (game == selected) Select(~0u, 0, true);
    }
    u32 First() {
        u32 category = ~0u, game = 0;
        const u32 groups = Groups();
        u32 frame = 0, key = 0;
        // Only the first visible category is asked. If it names no game the selection is cleared,
        // even when later categories have some.
        if (groups) CtlFrameListGetNextVisibleItem(groups, CTL_FLIST_FIRST, 0, &frame, &key);
        if (frame) {
            category = key;
            game = FrameSendMessage(frame, OB_CAT_MSG_FIRST, 0, 0);
        }
        // The parent isn't notified, because the one who sent the message gets the id as its
        // answer.
        Select(game ? category : ~0u, game, false);
        return selected;
    }

    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (!n || n->childId != kObListView || n->code != CTL_FLIST_NOTIFY_ITEM) return;
        // Two notifications are nested here: the outer one comes through the view, the inner one
        // from the category, with its key as childId and the game id or open state as wparam.
        const auto* c = reinterpret_cast<const FrNotifyInfo*>(n->wparam);
        if (!c) return;
        switch (c->code) {
            case OB_CAT_NOTIFY_ACTIVATED: FrameNotifyParent(frameId, OB_LIST_NOTIFY_ACTIVATED, c->wparam, 0); return;
            case OB_CAT_NOTIFY_TOGGLED: FrameNotifyParent(frameId, OB_LIST_NOTIFY_TOGGLED, c->wparam, 0); return;
            case OB_CAT_NOTIFY_RESORT:
                if (Groups()) CtlFrameListResortItem(Groups(), c->childId);
                return;
            case OB_CAT_NOTIFY_SELECTED:
                // A report of the game already chosen stops here, so the card isn't filled again
                // and the parent isn't told twice.
                if (u32(c->wparam) != selected) Select(c->childId, u32(c->wparam), true);
                return;
            default: return;
        }
    }
    void OnSize(uintptr_t w) override {
        const auto* s = reinterpret_cast<const FrSizeMsg*>(w);
        if (!s) return;
        FrRectF r{0, 0, s->clientWidth, s->clientHeight};
        if (const u32 card = Card()) {
            const FrSizeF want = FrameMeasure(card, {s->clientWidth, s->clientHeight});
            // The card is shown for a selected game if it takes at most half the height. In a list
            // 400 high a card of 180 is shown, while one of 220 is hidden and leaves the space to
            // the view.
            const bool fits = selected && want.h <= s->clientHeight / 2;
            FrameShow(card, fits);
            if (fits) {
                // The card is placed first with its measured height; the view then gets the
                // rectangle that this call leaves.
                MarginsSpec spec{MARGINS_HEIGHT, 0, want.h, 0, 0, 0, 0};
                MarginsGetContentRect(card, 0x129, &r, &spec);
            }
        }
        if (const u32 view = View()) MarginsGetContentRect(view, 0x60, &r, nullptr);
    }
    void OnMeasure(uintptr_t w) override {
        const auto* m = reinterpret_cast<const FrMeasureMsg*>(w);
        if (m && m->out) *m->out = {m->availableWidth, m->availableHeight};
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case OB_LIST_MSG_ADD:
                if (const auto* g = reinterpret_cast<const MsCliObservedGame*>(w)) Add(*g);
                return 0;
            case OB_LIST_MSG_DESELECT:
                if (Groups()) CtlFrameListGroupReset(Groups());
                return 0;
            case OB_LIST_MSG_COLLECT: {
                const auto* c = reinterpret_cast<const ObCollect*>(w);
                KV_ASSERTM(c && c->ids, "ObGameList: no id array");
                // The same request goes to each category in turn, and they all append to the
                // caller's one array.
                EachCategory([&](u32 frame, u32) { FrameSendMessage(frame, OB_CAT_MSG_COLLECT, w, 0); });
                return 0;
            }
            case OB_LIST_MSG_REMOVE: Remove(u32(w)); return 0;
            case OB_LIST_MSG_FIRST: return First();
            case OB_LIST_MSG_SELECTED: return selected;
            default: return FrameDefProc(info, w, l);
        }
    }
};

}  // namespace IObGameList

ObGameCopy ObGameCopyOf(const MsCliObservedGame& g) {
    // The values are given by position, so their order has to follow the fields of ObGameCopy.
    ObGameCopy c{g.gameKey, g.mapId, g.value, g.a, g.b, g.teamCount, {}};
    for (u32 i = 0; i < 2; ++i) {
        const MsCliObserveTeam& t = g.teams[i];
        ObTeamCopy& o = c.teams[i];
        o.colour = t.t1;
        o.hasTabard = t.flag1;
        // The seven words become 28 bytes, lowest byte first on any machine. With k = 1, a word of
        // 0x04030201 fills bytes 4 to 7 with 1, 2, 3, 4. teamValue goes sixth, before t7, so the
        // order here is part of the layout.
        const u32 design[7] = {t.t2, t.t3, t.t4, t.t5, t.t6, t.teamValue, t.t7};
        for (u32 k = 0; k < 7; ++k)
            for (u32 b = 0; b < 4; ++b) o.tabard[4 * k + b] = u8(design[k] >> (8 * b));
        // A missing name is stored as an empty one, and known keeps the difference between the
        // two.
        o.known = t.name != nullptr;
        o.name = t.name ? t.name : u"";
    }
    return c;
}

// The key decides the order of the categories as well as the grouping. Type 9 gives key 1 and type
// 1 gives key 7. Type 0 is split by event kind: 0 gives 10, 1 to 24 share key 0, and higher kinds
// give 12. Types past the table share 13.
u32 ObGameCategoryKey(u32 gameType, u32 eventKind) {
    static constexpr u32 kByType[10] = {0, 7, 3, 4, 5, 8, 9, 6, 2, 1};
    if (gameType == 0) return eventKind == 0 ? 10 : eventKind <= 24 ? 0 : 12;
    return gameType <= 9 ? kByType[gameType] : 13;
}

const u16* ObGameCategoryTitle(u32 key, u32 gameType, u32 eventKind) {
    using namespace IObGameList;
    if (key == 0) return TextGet(kTextFirstEvents);
    // These keys come from type 0, so the title is that of the event, or a text with the event's
    // number when it has none.
    if (key >= 10 && key <= 12) {
        const u32 title = ConstObserveGetEventTitle(eventKind);
        return title != kTextNone ? TextGet(title) : TextFormat(kTextEventNumber, {TextNum(1, eventKind)});
    }
    // Must come before the lookup below, which is meant for types 0 to 9.
    if (gameType > 9) {
        LogPrintA(2, "ObGameList: game type %u has no title", gameType);
        return TextGet(kTextUnknown);
    }
    return TextGet(ConstObserveGetTypeTitle(gameType));
}

// The event kind is tried first and the mission second. A kind without an icon of its own, such as
// 15, falls through to the icon of its map.
u32 ObGameEntryIcon(u32 eventKind, u32 mapId) {
    using namespace IObGameList;
    if (eventKind) {
        u32 icon = kObIconNone;
        // Kinds 1 to 3 map to cells 22 to 24, so kind 2 gives 23; kinds 4 to 12 are their own cell
        // number.
        if (eventKind >= 1 && eventKind <= 3) icon = 21 + eventKind;
        else if (eventKind >= 4 && eventKind <= 12) icon = eventKind;
        else if (eventKind == 13) icon = 29;
        else if (eventKind == 14) icon = 28;
        if (icon != kObIconNone) return icon;
    }
    const u32* row = mapId < kConstMissionCount ? ConstMissionGet(mapId) : nullptr;
    if (!row) return kObIconNone;
    // The order matters: the mission type wins over the single map below, and that one over the
    // icon rule.
    if (row[kMissionType] == 3) return 0;
    if (row[kMissionType] == 16) return 30;
    if (mapId == 75) return 3;
    const u32 rule = row[kMissionIconRule];
    // A rule of 7 or more gives cell 2, 1 to 6 give cell 1, and 0 gives no icon.
    return rule >= 7 ? 2 : rule >= 1 ? 1 : kObIconNone;
}

// Mode 1 pairs the first team's name with the "no team" text and mode 2 pairs both names. With any
// other mode the team data is not used and the unknown text is returned.
const u16* ObGameEntryTitle(const ObGameCopy& g) {
    using namespace IObGameList;
    if (g.teamMode == 1)
        return TextFormat(kTextTitle, {TextCoded(kTextTagCodedFirst, Literal(g.teams[0].name)),
                                       TextCoded(kTextTagCodedFirst + 1, TextGet(kTextNoTeam))});
    if (g.teamMode == 2)
        return TextFormat(kTextTitle, {TextCoded(kTextTagCodedFirst, Literal(g.teams[0].name)),
                                       TextCoded(kTextTagCodedFirst + 1, Literal(g.teams[1].name))});
    return TextGet(kTextUnknown);
}

// Clearing the handle makes a second call harmless and lets OnClassInit load the strip again
// later.
void ObGameIconStripRelease() {
    if (IObGameList::s_icons) HandleClose(IObGameList::s_icons);
    IObGameList::s_icons = nullptr;
}

u32 ObGameListProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<IObGameList::CList>::Proc(info, w, l);
}

u32 ObGameCategoryProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<IObGameList::CCategory>::Proc(info, w, l);
}

u32 ObGameEntryProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<IObGameList::CEntry>::Proc(info, w, l);
}

u32 ObGameCardProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<IObGameList::CCard>::Proc(info, w, l);
}
