/*
 * Builds the window in which a party member's professions, attributes and skills are edited, and
 * keeps its parts on the same agent. The roster's selection drives it: Show stores the agent,
 * passes it to the attribute panel, the skill pane and the templates menu, refills the profession
 * list and sets the title. A choice in the profession list goes out as a command, and the list is
 * refilled when a profession message for that agent comes in. The attribute panel is a class of
 * its own whose open state lives in a preference, so its header and list meet through the
 * preference message and not directly. Both classes skip children that were not created.
 */
#include "ui/game/windows/GmDeckBuilder.h"

#include <algorithm>
#include <string>

#include "base/rtl/Log.h"
#include "client/ChCliApi.h"
#include "client/ChCliAttrib.h"
#include "client/ChCliCmd.h"
#include "client/ChCliHero.h"
#include "client/ChCliProfession.h"
#include "client/CliUiMsg.h"
#include "client/MsCliApi.h"
#include "const/ConstChar.h"
#include "engine/controls/CtlDropList.h"
#include "engine/controls/CtlText.h"
#include "frames/FrApi.h"
#include "frames/FrLayoutPass.h"
#include "frames/FrMargins.h"
#include "frames/FrMouse.h"
#include "frames/FrMsg.h"
#include "frames/FrNonclient.h"
#include "frames/FrRelation.h"
#include "frames/FrText.h"
#include "prefs/PrApi.h"
#include "text/TextApi.h"
#include "text/TextEncode.h"
#include "ui/UiCtlInstance.h"
#include "ui/UiMsg.h"
#include "ui/controls/UiCtlBorder.h"
#include "ui/controls/UiCtlMenu.h"
#include "ui/controls/UiCtlSmall.h"
#include "ui/game/templates/TemplatesStorageMenu.h"
#include "ui/game/windows/GmDeckPane.h"
#include "ui/hud/GmPosseRoster.h"
#include "ui/game/controls/GmSkHelpers.h"
#include "ui/hud/GmSkBar.h"
#include "ui/game/attributes/AttribList.h"

namespace IGmDeckBuilder {

constexpr u32 kTextNone = 3, kTextHeroDisabled = 10, kTextHeroEnabled = 11, kTextTitle = 35886;
constexpr u32 kTextLabel = 44161, kTextPair = 44162, kTextNamed = 51772, kTextPoints = 57737, kTextTitleKind5 = 78942;
constexpr u32 kLabelColour = 0xFFFFEAB8, kLabelFont = 8, kLabelStyle = 16;
// 2047 is 2^11 - 1, one bit for each of the numbers 0 to 10, so a hero is offered all professions.
constexpr u32 kProfessions = 11, kHeroMask = 2047;
constexpr u32 kPrefAttributesShown = 49;
constexpr u32 kDropEffectRemove = 5;

// The map id is tested first, so the class is not asked for while there is no map.
bool Kind5() { return MsCliGetMapId() != kMsCliNoMap && MsCliIsMapClass5(); }
bool Outpost() { return MsCliGetInstanceType() == 0; }
// The professions as the list numbers them: 0 for none.
u32 Profession(u32 p) { return p < kProfessions ? p : 0; }
// Number 0 has no name of its own and shows the general text for none.
const u16* ProfessionName(u32 p) { return p ? TextGet(ConstCharGetProfessionName(p)) : TextGet(kTextNone); }

// False for a missing child too, which lets Layout use Child(id) unchecked once this has returned
// true.
bool Visible(u32 parent, u32 id) {
    const u32 c = FrameGetChild(parent, id);
    return c && FrameIsVisible(c);
}

class CBuilder final : public UiCtlInstance {
public:
    // 0 means that nobody is selected; the profession list is then empty and disabled.
    u32 agent = 0;
    // Lets the first Show through even for agent 0, which would otherwise equal the initial agent
    // and leave the title unset.
    bool shown = false;
    u32 warned = 0;  // the agent whose equal professions were logged

    void OnAttach(uintptr_t w) override {
        const auto* open = w ? *reinterpret_cast<const GmDeckBuilderOpen* const*>(w) : nullptr;
        const u32 f = frameId;
        // The builder is itself a drop target, see DragOver.
        FrameSetMouseFlags(f, FR_MOUSE_DROP, 0);
        if (const u32 a = FrameCreate(f, 0x100, kGmDeckBuilderAttributes, GmDeckAttribPanelProc, 0, u"Attributes"))
            FramePushHandler(a, UiCtlBorderProc, 0);
        FrameCreate(f, 0x100, kGmDeckBuilderProfessions, UiCtlDropListProc, 0, u"Professions");
        if (const u32 m = FrameCreate(f, 0x100, kGmDeckBuilderTemplates, TemplatesStorageMenuProc, 0, u"Templates"))
            FrameSendMessage(m, TEMPLATES_MENU_MSG_KIND, 0, 0);
        FrameCreate(f, 0x300, kGmDeckBuilderSeparator, UiCtlTextShyProc, 0, u"Separator");
        if (const u32 t = FrameCreate(f, 0x100, kGmDeckBuilderLabel, CtlTextProc, 0, u"Label")) {
            CtlTextSetText(t, TextChars(TextGet(kTextLabel)));
            CtlTextSetColor(t, &kLabelColour);
            CtlTextSetStyleFlags(t, kLabelStyle);
            FrameSetFont(t, kLabelFont);
        }
        FrameCreate(f, 0x100, kGmDeckBuilderRoster, GmPosseRosterProc, 0, u"Roster");
        FrameCreate(f, 0x100, kGmDeckBuilderPane, GmDeckPaneProc, 0, u"DeckPane");
        // Leaves the skill pane as the one visible part. Layout and the title need no case for
        // this, since they ask for visibility.
        if (Kind5()) {
            for (u32 id : {kGmDeckBuilderAttributes, kGmDeckBuilderProfessions, kGmDeckBuilderSeparator,
                           kGmDeckBuilderLabel, kGmDeckBuilderRoster, kGmDeckBuilderTemplates})
                if (const u32 c = Child(id)) FrameShow(c, 0);
        }
        u32 chosen = 0;
        if (const u32 roster = Child(kGmDeckBuilderRoster)) {
            // The roster is asked for its selection afterwards instead of taking the wanted agent
            // as given, so the window follows what the roster really selected. Without a roster
            // the agent stays 0.
            if (open && open->agent) FrameSendMessage(roster, GM_POSSE_MSG_SELECT, open->agent, 0);
            FrameSendMessage(roster, GM_POSSE_MSG_GET_SELECTED, uintptr_t(&chosen), 0);
        }
        // Comes after the children exist, because it sends them the agent. If the selection above
        // already led here through OnChildNotify, the second call returns at once.
        Show(chosen);
        // Skipped when the attributes were hidden above, so the flag stays as it was in that case.
        if (Visible(f, kGmDeckBuilderAttributes)) PrSetFlag(kPrefAttributesShown, 0);
        for (u32 code : {UI_MSG_PROFESSION_SECONDARY_BITS, UI_MSG_PROFESSION_CHANGED, UI_MSG_SKILLBAR_HIGHLIGHT_QUERY})
            FrameRegisterNotify(f, code);
    }

    // Withdraws the highlight that Show announced; 0 stands for no agent.
    void OnDetach() override { FrameBroadcast(UI_MSG_SKILLBAR_HIGHLIGHT, 0, 0); }

    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case UI_MSG_PROFESSION_SECONDARY_BITS:
            case UI_MSG_PROFESSION_CHANGED:
                // The first word of the message is the agent it concerns; changes of other agents
                // leave the list alone.
                if (const u32* p = reinterpret_cast<const u32*>(w); p && agent && p[0] == agent) FillProfessions();
                return 0;
            case UI_MSG_SKILLBAR_HIGHLIGHT_QUERY:
                // Answers through the caller's pointer. A builder being destroyed stays silent, so
                // that its old agent does not come back after the highlight was withdrawn.
                if (w && !FrameIsDestroying(frameId)) *reinterpret_cast<u32*>(w) = agent;
                return 0;
            default: return FrameDefProc(info, w, l);
        }
    }

    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (!n) return;
        if (n->childId == kGmDeckBuilderProfessions && n->code == CTL_DROP_NOTIFY_SELECTED) {
            const u32 drop = Child(kGmDeckBuilderProfessions);
            const s32 index = s32(n->wparam);
            // The sign is tested before the cast, as -1 would turn into a huge unsigned index. The
            // item's data is the profession number, which differs from its row because the list
            // leaves numbers out.
            if (agent && drop && index >= 0 && u32(index) < CtlDropListGetCount(drop))
                ChCliSendMsg72(agent, CtlDropListGetItemData(drop, index));
        } else if (n->childId == kGmDeckBuilderRoster && n->code == GM_POSSE_NOTIFY_SELECTED) {
            // The notification carries the agent itself, not a row.
            Show(u32(n->wparam));
        }
    }

    void OnSize(uintptr_t w) override {
        if (const auto* s = reinterpret_cast<const FrSizeMsg*>(w)) Layout(s->clientWidth, s->clientHeight);
    }

    // A skill dragged off a bar is dropped here to take it off, in outposts.
    void DragOver(const FrDragMsg* m) const {
        // The accepted member is a pointer to the answer. Returning early leaves the answer as the
        // sender set it.
        if (!m || !m->accepted || m->kind != kGmSkDragKind || !m->data || !Outpost()) return;
        // A skill that does not come from a bar slot cannot be taken off one.
        if (reinterpret_cast<const GmSkDragData*>(m->data)->slot == kGmSkDragOutside) return;
        *reinterpret_cast<u32*>(m->accepted) = kDropEffectRemove;
    }
    // Drags over the builder are its alone.
    bool OnAnswer(const FrMsgInfo* info, uintptr_t w, uintptr_t) {
        // Claims the message even if DragOver gave no answer.
        if (info->code != FrMsgDragOver) return false;
        DragOver(reinterpret_cast<const FrDragMsg*>(w));
        return true;
    }

private:

    // Repeated calls for the same agent end here, which spares the children a reload. The agent
    // has to be stored before FillProfessions, which reads it from the member.
    void Show(u32 a) {
        if (shown && a == agent) return;
        shown = true;
        agent = a;
        if (const u32 c = Child(kGmDeckBuilderAttributes)) FrameSendMessage(c, GM_DECK_ATTRIB_MSG_AGENT, a, 0);
        if (const u32 c = Child(kGmDeckBuilderPane)) FrameSendMessage(c, GM_DECK_PANE_MSG_AGENT, a, 0);
        if (const u32 c = Child(kGmDeckBuilderTemplates)) FrameSendMessage(c, TEMPLATES_MENU_MSG_AGENT, a, 0);
        FillProfessions();
        const u16* title = TextGet(Kind5() ? kTextTitleKind5 : kTextTitle);
        // Where the roster is hidden there is no choice of agent, and the title stays without a
        // name.
        if (a && Visible(frameId, kGmDeckBuilderRoster)) {
            const u16* name = ChCliGetAgentName(a);
            title = TextFormat(kTextNamed, {TextCoded(10, title), TextCoded(11, name ? name : TextGet(kTextNone))});
        }
        FrameSetTitle(frameId, title);
        // Sent last, when the window's own parts already show the new agent; a later query gets
        // the same agent from OnControl.
        FrameBroadcast(UI_MSG_SKILLBAR_HIGHLIGHT, a, 0);
    }

    void FillProfessions() {
        const u32 drop = Child(kGmDeckBuilderProfessions);
        if (!drop) return;
        // Done before the agent is tested, so that switching to agent 0 leaves an empty list and
        // not the rows of the last agent.
        FrameSendMessage(drop, CTL_DROP_MSG_CLEAR, 0, 0);
        if (agent) {
            // Numbers of 11 and above become 0, which keeps the shifts and name lookups below
            // within the known professions.
            const u32 p = Profession(ProfessionGetPrimary(agent)), s = Profession(ProfessionGetSecondary(agent));
            const ChCliHeroEntry* hero = ChCliGetHeroEntry(agent);
            // Heroes ignore the unlocked bits; for other agents bit i tells whether profession i
            // may be the secondary.
            const u32 mask = hero ? kHeroMask : ProfessionGetSecondaryBits(agent);
            u32 heroText = 0;
            if (hero) {
                // Stays 0 when the record is missing, and Add then appends nothing to the rows.
                if (const ChCliHeroRecord* r = ChCliGetHero(hero->hero)) heroText = r->flags ? kTextHeroDisabled : kTextHeroEnabled;
                else LogPrintA(2, "GmDeckBuilder: hero %u has no record", hero->hero);
            }
            // Also true when both are 0, for instance while neither is known; the list then has
            // the single row for none.
            if (p == s) {
                // The server's professions, not ours: offer the primary alone.
                if (warned != agent) LogPrintA(2, "GmDeckBuilder: agent %u has profession %u twice", agent, p);
                // Holds back repeats, because the list is refilled at each profession message for
                // the agent.
                warned = agent;
                Add(drop, p, p, heroText);
            } else {
                // The current secondary is listed even without its bit, so that there is a row to
                // select; the primary is left out, and 0 appears only as the current secondary.
                // With primary 1, secondary 3 and bits 1, 2, 4 and 5 set, the rows are 2, 3, 4 and
                // 5.
                for (u32 i = 0; i < kProfessions; ++i)
                    if (i == s || (i != 0 && i != p && (mask & (1u << i)))) Add(drop, p, i, heroText);
            }
            // Looks for the secondary by item data, since rows and profession numbers differ. The
            // decrement inside the test lets the unsigned counter end at row 0 without wrapping,
            // and an empty list skips the loop.
            for (u32 k = CtlDropListGetCount(drop); k-- > 0;) {
                if (CtlDropListGetItemData(drop, s32(k)) == s) {
                    FrameSendMessage(drop, CTL_DROP_MSG_SET_SELECTION, k, 0);
                    break;
                }
            }
        }
        // A single row offers no choice, so the list opens only with two or more, and only in an
        // outpost.
        FrameEnable(drop, Outpost() && CtlDropListGetCount(drop) > 1 ? 1 : 0);
    }

    // Profession 0 as secondary shows the primary's name alone instead of a pair. The number i is
    // stored as item data, which OnChildNotify sends and FillProfessions searches for.
    static void Add(u32 drop, u32 p, u32 i, u32 heroText) {
        const u16* text = i ? TextFormat(kTextPair, {TextCoded(10, ProfessionName(p)), TextCoded(11, ProfessionName(i)),})
                            : ProfessionName(p);
        if (heroText) text = TextAppend(text, heroText);
        CtlDropListAddItem(drop, TextChars(text), i);
    }

    // Hands out the space from the top down, with r as what is still free: roster, separator, the
    // row of controls, attributes, and the pane last with the remainder. Hidden parts take no
    // space, and the order of the blocks is the order on screen.
    void Layout(float width, float height) {
        const u32 f = frameId;
        FrRectF r{0, 0, width, height};
        if (Visible(f, kGmDeckBuilderRoster) || Visible(f, kGmDeckBuilderSeparator)) {
            if (Visible(f, kGmDeckBuilderRoster)) MarginsGetContentRect(Child(kGmDeckBuilderRoster), 0x130, &r, nullptr);
            // The max here and below keeps the free area from turning inside out when the window
            // is too low.
            r.y1 = std::max(r.y0, r.y1 - 3);
            if (Visible(f, kGmDeckBuilderSeparator))
                MarginsGetContentRect(Child(kGmDeckBuilderSeparator), 0x130, &r, nullptr);
        }
        if (Visible(f, kGmDeckBuilderProfessions) || Visible(f, kGmDeckBuilderLabel) || Visible(f, kGmDeckBuilderTemplates)) {
            float row = 0;
            FrSizeF size[3] = {};
            const u32 ids[3] = {kGmDeckBuilderTemplates, kGmDeckBuilderLabel, kGmDeckBuilderProfessions};
            for (u32 k = 0; k < 3; ++k) {
                if (!Visible(f, ids[k])) continue;
                size[k] = FrameMeasure(Child(ids[k]), {0, 0});
                // The tallest of the three sets the height of the row.
                row = std::max(row, size[k].h);
            }
            float x = r.x0 + 1;
            for (u32 k = 0; k < 3; ++k) {
                if (!Visible(f, ids[k])) continue;
                // The profession list comes last and stretches to the right edge. The tiny minimum
                // keeps its width positive when templates and label already fill the row.
                const float w = k == 2 ? std::max(1e-6f, r.x1 - x) : size[k].w;
                // Centres each control in the row: at a row height of 24 and a control height of
                // 16 it starts 20 below the top, with 4 free on either side.
                const float y = r.y1 - row + (row - size[k].h) * 0.5f;
                // A copy, so that placing the control does not change r; the row is taken off r by
                // hand after the loop.
                FrRectF cell{x, y, x + w, y + size[k].h};
                MarginsGetContentRect(Child(ids[k]), 0x60, &cell, nullptr);
                // With r.x0 at 0, templates 80 wide and a label 60 wide, the three start at 1, 91
                // and 156.
                x += w + (k == 0 ? 10 : 5);
            }
            r.y1 = std::max(r.y0, r.y1 - row);
        }
        if (Visible(f, kGmDeckBuilderAttributes)) {
            MarginsGetContentRect(Child(kGmDeckBuilderAttributes), 0x130, &r, nullptr);
            r.y1 = std::max(r.y0, r.y1 - 6);
        }
        if (Visible(f, kGmDeckBuilderPane)) MarginsGetContentRect(Child(kGmDeckBuilderPane), 0x60, &r, nullptr);
    }
};

// Holds no open flag of its own: the header's state, the list's visibility and the panel's height
// all go back to one preference.
class CAttribPanel final : public UiCtlInstance {
public:
    u32 agent = 0;

    void OnAttach(uintptr_t) override {
        const u32 f = frameId;
        // Both children start from the stored preference, so header and list agree before any
        // change message arrives.
        if (const u32 list = FrameCreate(f, 0x700, kGmDeckAttribList, AttribListProc, 0, u"AttribList"))
            FrameShow(list, PrGetFlag(kGmDeckPrefAttributesOpen) ? 1 : 0);
        if (const u32 h = FrameCreate(f, 0x300, kGmDeckAttribHeader, UiCtlGroupHeaderProc, 0, u"Header"))
            FrameSendMessage(h, UI_GROUP_MSG_SET_OPEN, PrGetFlag(kGmDeckPrefAttributesOpen), 0);
        // The agent is still 0 here, which gives the header the text for none until the builder
        // sends one.
        Header();
        for (u32 code : {UI_MSG_ATTRIB_POINTS, UI_MSG_ATTRIB_SECOND_VALUE, UI_MSG_PREF_CHANGED}) FrameRegisterNotify(f, code);
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case GM_DECK_ATTRIB_MSG_AGENT:
                // The header is refreshed by the panel, while the list gets the agent by the same
                // message and fills itself.
                if (u32(w) != agent) {
                    agent = u32(w);
                    Header();
                    if (const u32 list = Child(kGmDeckAttribList)) FrameSendMessage(list, GM_DECK_ATTRIB_MSG_AGENT, agent, 0);
                }
                return 0;
            case UI_MSG_ATTRIB_POINTS:
            case UI_MSG_ATTRIB_SECOND_VALUE:
                if (const u32* p = reinterpret_cast<const u32*>(w); p && agent && p[0] == agent) Header();
                return 0;
            case UI_MSG_PREF_CHANGED:
                // w is the preference and l its new value. Reacting here and not to the click
                // means the list also follows a change made elsewhere.
                if (u32(w) != kGmDeckPrefAttributesOpen) return 0;
                if (const u32 list = Child(kGmDeckAttribList)) FrameShow(list, l ? 1 : 0);
                // Showing or hiding the list changes the height that OnMeasure reports, so the
                // panel has to be laid out again.
                FrameQueueLayout(frameId);
                FrameInvalidateLayout(frameId);
                return 0;
            default: return FrameDefProc(info, w, l);
        }
    }
    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (n && n->childId == kGmDeckAttribHeader && n->code == UI_GROUP_NOTIFY_OPEN)
            PrSetFlag(kGmDeckPrefAttributesOpen, n->wparam ? 1 : 0);
    }
    void OnSize(uintptr_t w) override {
        const auto* s = reinterpret_cast<const FrSizeMsg*>(w);
        if (!s) return;
        FrRectF r{0, 0, s->clientWidth, s->clientHeight};
        // The header has to come first: it takes its part of r, and the list gets what is left.
        if (const u32 h = Child(kGmDeckAttribHeader)) MarginsGetContentRect(h, 0x130, &r, nullptr);
        if (const u32 list = Child(kGmDeckAttribList); list && FrameIsVisible(list))
            MarginsGetContentRect(list, 0x114, &r, nullptr);
    }
    void OnMeasure(uintptr_t w) override {
        const auto* m = reinterpret_cast<const FrMeasureMsg*>(w);
        if (!m || !m->out) return;
        FrSizeF total{m->availableWidth, 0};
        // Adds the heights of the visible parts: a header of 20 and a list of 150 give 170 when
        // open and 20 when closed.
        for (u32 id : {kGmDeckAttribHeader, kGmDeckAttribList}) {
            const u32 c = Child(id);
            if (c && FrameIsVisible(c)) total.h += FrameMeasure(c, {m->availableWidth, 0}).h;
        }
        *m->out = total;
    }

private:
    // Called at attach, on a new agent and on a points message for the current one, so the text is
    // built from the client's values each time and not stored.
    void Header() {
        const u32 h = Child(kGmDeckAttribHeader);
        if (!h) return;
        // An agent the server reported no attributes of shows no points.
        const u16* text = agent && AttribHas(agent) ? TextFormat(kTextPoints, {TextNum(1, ChCliGetAttribPoints(agent)),
                                                           TextNum(2, ChCliGetAttribSecondValue(agent))})
                                : TextGet(kTextNone);
        FrameSendMessage(h, UI_GROUP_MSG_SET_NAME, uintptr_t(text), 0);
    }
};

}  // namespace IGmDeckBuilder

using namespace IGmDeckBuilder;

u32 GmDeckBuilderProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CBuilder>::Proc(info, w, l);
}

u32 GmDeckAttribPanelProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CAttribPanel>::Proc(info, w, l);
}
