/*
 * Shows the profession and name of one agent or player in two text children and keeps them
 * current. A control message stores the subject in agent and player, then Refresh looks up the
 * texts and hands them to the children. Later notifications are matched against the stored agent
 * and rerun just the half that changed, unless the label is frozen. The two functions at the end
 * turn professions and a level into a coded text; the label uses them too, so the wording is the
 * same everywhere it is built through them.
 */
#include "ui/game/controls/GmAgentNameLabel.h"

#include "avatars/AvApi.h"
#include "avatars/AvChar.h"
#include "avatars/AvApiEvent.h"
#include "avatars/AvItem.h"
#include "base/rtl/Log.h"
#include "client/ChCliApi.h"
#include "client/GdCliApi.h"
#include "client/ItCliApi.h"
#include "const/ConstChar.h"
#include "engine/controls/CtlTextMl.h"
#include "frames/FrApi.h"
#include "frames/FrContent.h"
#include "frames/FrFrame.h"
#include "frames/FrLayoutPass.h"
#include "frames/FrMouse.h"
#include "frames/FrRect.h"
#include "text/TextApi.h"
#include "ui/UiCtlInstance.h"

namespace {

constexpr u32 kViewCharacter = 219;
constexpr u32 kViewGadget = 512, kViewItem = 1024;
constexpr u32 kNoLevel = 255;

// A profession beyond the table reads as none.
u32 Word(u32 profession) {
    return ConstCharGetProfessionText2(profession < kConstProfessionCount ? profession : 0);
}

class Label : public UiCtlInstance {
public:
    void OnAttach(uintptr_t) override {
        const u32 f = frameId;
        const u32 style = Style();
        for (u32 id : {kGmNameLabelProfession, kGmNameLabelName}) {
            // Without the name child, FrameGetChild finds nothing for that id later on, which is
            // why the code below tests the child before using it.
            if (id == kGmNameLabelName && (style & GM_NAME_LABEL_NO_NAME)) continue;
            const u32 text = FrameCreate(f, 0xB00, id, CtlTextMlProc, 0, nullptr);
            CtlTextMlSetFlags(text, 16);
            FrameSetMouseFlags(text, 0, ~0u);
        }
        if (style & GM_NAME_LABEL_HALF_ALPHA) FrameSetAlpha(f, 0.5f);
        for (u32 code : {UI_MSG_AGENT_VIEW_ADDED, UI_MSG_AGENT_INFO_CHANGED, UI_MSG_AGENT_PROFESSIONS_CHANGED})
            FrameRegisterNotify(f, code);
        // A label without a name child has nothing to update on a name change, so it does not
        // listen for one.
        if (!(style & GM_NAME_LABEL_NO_NAME)) FrameRegisterNotify(f, UI_MSG_AGENT_NAME_CHANGED);
        FrameSetMouseFlags(f, 0, ~0u);
    }

    // Adds up the visible texts: the profession, a gap of 6, then the name measured in the width
    // that is left. With 200 available, a profession of 40 by 12 and a name of 60 by 14, the name
    // is offered 154 and the label answers 106 by 14.
    void OnMeasure(uintptr_t w) override {
        const auto* m = reinterpret_cast<const FrMeasureMsg*>(w);
        if (!m || !m->out) return;
        float width = 0, height = 0, left = 0;
        if (const u32 p = Visible(kGmNameLabelProfession)) {
            const FrSizeF s = FrameMeasure(p, {m->availableWidth - left, m->availableHeight});
            width += s.w + 6;
            left += s.w + 6;
            height = s.h;
        }
        if (const u32 n = Visible(kGmNameLabelName)) {
            const FrSizeF s = FrameMeasure(n, {m->availableWidth - left, m->availableHeight});
            width += s.w;
            if (s.h > height) height = s.h;
        }
        *m->out = {width, height};
    }

    void OnSize(uintptr_t w) override {
        const auto* s = reinterpret_cast<const FrSizeMsg*>(w);
        if (!s) return;
        float left = 0;
        // The texts get the full client height, moved by one unit: at a height of 20 they run from
        // -1 to 19.
        const float top = s->clientHeight - 1, bottom = -1;
        if (const u32 p = FrameGetChild(frameId, kGmNameLabelProfession)) {
            const FrSizeF m = FrameMeasure(p, {s->clientWidth, s->clientHeight});
            FrameSetRect(p, {left, bottom}, {m.w, top - bottom});
            left += m.w + 6;
        }
        if (const u32 n = FrameGetChild(frameId, kGmNameLabelName)) {
            const float width = s->clientWidth - left;
            // A long profession text can use up the whole width; the name then gets a width of 0,
            // not a negative one.
            FrameSetRect(n, {left, bottom}, {width > 0 ? width : 0, top - bottom});
        }
    }

    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case GM_NAME_LABEL_SET_AGENT:
                // Clearing first matters: a player id left from an earlier subject would win over
                // the new agent in RefreshName, and a frozen label would ignore the Refresh.
                Clear();
                if (w) {
                    agent = u32(w);
                    Refresh();
                }
                return 0;
            case GM_NAME_LABEL_SET_COLOR:
                if (w)
                    for (u32 id : {kGmNameLabelProfession, kGmNameLabelName})
                        if (const u32 t = FrameGetChild(frameId, id)) CtlTextMlSetTextColor(t, reinterpret_cast<const u32*>(w));
                return 0;
            case GM_NAME_LABEL_SET_PRESENT:
                if (!w) {
                    // While frozen, both refresh functions return at once, so changes announced in
                    // the meantime are dropped. The Refresh on release catches up with them.
                    frozen = true;
                } else {
                    frozen = false;
                    Refresh();
                }
                return 0;
            case GM_NAME_LABEL_SET_FLAGS:
                for (u32 id : {kGmNameLabelProfession, kGmNameLabelName})
                    if (const u32 t = FrameGetChild(frameId, id)) CtlTextMlSetFlags(t, u32(w));
                return 0;
            case GM_NAME_LABEL_SET_PLAYER:
                Clear();
                if (w) {
                    player = u32(w);
                    // The agent is looked up once, here. It lets the agent notifications find a
                    // label that was set by player; with an agent of 0 they are ignored, while the
                    // name still comes from the player id.
                    agent = ChCliGetPlayerAgentId(player);
                    Refresh();
                }
                return 0;
            // Writes straight to the child, even while frozen, and stores nothing: the next
            // RefreshName that finds a name replaces this text.
            case GM_NAME_LABEL_SET_NAME:
                if (const u32 n = FrameGetChild(frameId, kGmNameLabelName); n && w)
                    CtlTextMlSetText(n, reinterpret_cast<const char16_t*>(w));
                return 0;
            case GM_NAME_LABEL_SET_PROFESSION:
                if (const auto* p = reinterpret_cast<const GmProfessionTriple*>(w))
                    SetProfession(GmAgentProfessionTextOf(*p));
                return 0;
            case UI_MSG_AGENT_VIEW_ADDED:
                // This notification carries the agent id in wparam itself; the ones below carry a
                // pointer to it.
                if (agent && u32(w) == agent) Refresh();
                return 0;
            case UI_MSG_AGENT_INFO_CHANGED:
            case UI_MSG_AGENT_PROFESSIONS_CHANGED:
                if (agent && w && *reinterpret_cast<const u32*>(w) == agent) RefreshProfession();
                return 0;
            case UI_MSG_AGENT_NAME_CHANGED:
                if (agent && w && *reinterpret_cast<const u32*>(w) == agent) RefreshName();
                return 0;
            default: return FrameDefProc(info, w, l);
        }
    }

private:
    u32 Style() const { return FrApiFrame(frameId)->style; }
    // Gives 0 for a child that is hidden as well as for one that does not exist, so neither takes
    // room in OnMeasure.
    u32 Visible(u32 id) const {
        const u32 c = FrameGetChild(frameId, id);
        return c && FrameIsVisible(c) ? c : 0;
    }
    // A player id or the style bit settles the answer before the view's type is asked for, so such
    // a label counts as a character even when the view reports another type.
    bool IsCharacter() const {
        return player || (Style() & GM_NAME_LABEL_CHARACTER) || AvGetType(agent) == kViewCharacter;
    }
    // Returns the label to no subject, with text 1 in both children. Colours and layout flags set
    // earlier are not touched.
    void Clear() {
        agent = player = 0;
        frozen = false;
        SetProfession(TextGet(1));
        if (const u32 n = FrameGetChild(frameId, kGmNameLabelName)) CtlTextMlSetText(n, TextChars(TextGet(1)));
    }
    void SetProfession(const u16* text) {
        if (const u32 p = FrameGetChild(frameId, kGmNameLabelProfession)) CtlTextMlSetText(p, TextChars(text));
    }
    void Refresh() {
        RefreshName();
        RefreshProfession();
    }
    // Picks the source of the name in a fixed order: the player, then a character, a gadget or an
    // item by the agent's view.
    void RefreshName() {
        const u32 n = FrameGetChild(frameId, kGmNameLabelName);
        if (frozen || !n) return;
        const u16* name = nullptr;
        if (player) {
            name = ChCliGetPlayerName(player);
        } else if (agent) {
            const u32 type = AvGetType(agent);
            if (IsCharacter()) {
                name = ChCliGetAgentName(agent);
            } else if (type == kViewGadget) {
                if (const char16_t* g = GdCliGetGadgetName(agent)) name = TextFormat(8, {TextStr(7, g)});
            } else if (type == kViewItem) {
                if (const CItemView* v = AvItemView(agent)) name = ItCliGetItemName(v->itemId, 255, 0);
            }
        }
        // With no name to be had, the text stays as it is: text 1 right after Clear, otherwise the
        // last name shown.
        if (!name || !*name) return;
        // An entry's own name is plain text: it goes in as a literal.
        if (!TextIsCodedString(TextChars(name))) name = TextFormat(8, {TextStr(7, TextChars(name))});
        CtlTextMlSetText(n, TextChars(name));
    }
    void RefreshProfession() {
        if (frozen) return;
        SetProfession(IsCharacter() ? GmAgentProfessionText(agent, !(Style() & GM_NAME_LABEL_NO_LEVEL))
                                    : TextGet(1));
    }

    // 0 stands for none in both. A label set by player holds both ids; one set by agent has player
    // at 0.
    u32 agent = 0, player = 0;
    bool frozen = false;
};

}  // namespace

// The format follows from what is there: 705 for a level alone, 825 for one profession, 826 for
// two. Professions 0 and 0 with level 20 give 705 with the number 20; 3 and 5 with level -1 give
// 826 with two words and no number. A level of 0 still counts as a level.
const u16* GmAgentProfessionTextOf(GmProfessionTriple p) {
    const bool level = p.level >= 0;
    if (!p.secondary && !p.primary) return level ? TextFormat(705, {TextNum(1, u32(p.level))}) : TextGet(1);
    const u16* first = TextGet(Word(p.primary));
    if (!p.secondary) {
        return level ? TextFormat(825, {TextCoded(10, first), TextNum(1, u32(p.level))})
                     : TextFormat(825, {TextCoded(10, first)});
    }
    const u16* second = TextGet(Word(p.secondary));
    return level ? TextFormat(826, {TextCoded(10, first), TextCoded(11, second), TextNum(1, u32(p.level))})
                 : TextFormat(826, {TextCoded(10, first), TextCoded(11, second)});
}

const u16* GmAgentProfessionText(u32 agent, u32 withLevel) {
    // The level starts at -1 and stays there unless it is asked for, which selects the texts
    // without a number.
    GmProfessionTriple p{0, 0, -1};
    AvGetCharPair(agent, &p.primary, &p.secondary);
    if (p.primary >= kConstProfessionCount || p.secondary >= kConstProfessionCount) {
        // Logged before the values are replaced, so that the message shows what the view really
        // held.
        LogPrintA(2, "GmAgentNameLabel: agent %u has the professions %u and %u", agent, p.primary, p.secondary);
        if (p.primary >= kConstProfessionCount) p.primary = 0;
        if (p.secondary >= kConstProfessionCount) p.secondary = 0;
    }
    if (withLevel) {
        const u8 slot = AvGetCharSlot(agent);
        // The slot byte is the level, with 255 for none: 12 becomes level 12, 255 becomes -1.
        p.level = slot == kNoLevel ? -1 : s32(slot);
    }
    return GmAgentProfessionTextOf(p);
}

u32 GmAgentNameLabelProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<Label>::Proc(info, w, l);
}
