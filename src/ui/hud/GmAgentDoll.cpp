/*
 * Keeps a doll child dressed as one agent. Setting the agent empties the doll's slots, then
 * chooses the model, emblem, display flags and equipped items in that order; later client
 * notifications repeat only the step they touch. The stored agent and the optional tabard copy are
 * the state these steps share, and messages to the doll pass through one helper that does nothing
 * without a doll. Drags are judged against the same agent, and a separate overlay child paints the
 * highlights.
 */
#include "ui/hud/GmAgentDoll.h"

#include <vector>

#include "avatars/AvApi.h"
#include "avatars/AvChar.h"
#include "avatars/CpsApi.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "client/ChCliApi.h"
#include "client/ChCliHero.h"
#include "client/ChCliPet.h"
#include "client/ChCliValues.h"
#include "client/CliUiMsg.h"
#include "client/GuCliApi.h"
#include "client/ItCliApi.h"
#include "client/MsCliApi.h"
#include "const/ConstHero.h"
#include "frames/FrApi.h"
#include "frames/FrContent.h"
#include "frames/FrModel.h"
#include "frames/FrMouse.h"
#include "frames/FrMsg.h"
#include "frames/FrRelation.h"
#include "frames/FrTooltip.h"
#include "platform/storage/File.h"
#include "ui/UiAgentName.h"
#include "ui/UiCtlInstance.h"
#include "ui/UiMsg.h"
#include "ui/UiTip.h"
#include "ui/controls/UiCtlBorder.h"
#include "ui/game/controls/GmDoll.h"
#include "ui/game/controls/GmItemHelpers.h"
#include "ui/game/merchant/VnGuildTabardPickers.h"

namespace {

constexpr u32 kTabardWords = 7;
constexpr u32 kDragGoldStored = 4, kDragItem = 5;
// The hero number whose composite is sent with the doll's narrow attach message.
constexpr u32 kHeroNarrow = 16;
constexpr u32 kHighlightBack = 257163, kHighlightFront = 265544;
// The second flag cancels the first, see GmAgentDollDisplayFlags.
constexpr u32 kMapNoHelm = 0x40000, kMapNoHelmExempt = 0x40000000;

struct State : UiCtlInstance {
    u32 agent = 0;
    // While set, it takes precedence over the own guild's design.
    std::vector<u32> tabard;  // a private copy of the design; empty: none
};

u32 Doll(const State& s) {
    return FrameGetChild(s.frameId, kGmAgentDollDoll);
}
// Does nothing when the doll child does not exist, so callers need no check of their own.
void ToDoll(const State& s, u32 message, uintptr_t w) {
    if (const u32 d = Doll(s)) FrameSendMessage(d, message, w, 0);
}

bool Own(u32 agent) {
    return agent && agent == ChCliGetOwnAgentId();
}

// The inventory the agent wears from (0: none, or not received yet).
u32 Inventory(u32 agent) {
    // The own agent counts as having no inventory until the item client has received it; callers
    // treat 0 as nothing to wear and refuse item drags.
    if (!agent || (Own(agent) && !ItCliHasOwnInventory())) return 0;
    return GmItemInventoryOfAgent(agent);
}

// Item 0 empties the slot.
void SetSlot(const State& s, u32 item, u32 slot) {
    const GmDollSlotMsg m{item, slot, 0};
    ToDoll(s, GmDollSetSlot, uintptr_t(&m));
}

// Sends a composite the caller owns; the doll keeps its own duplicate.
void SendComposite(const State& s, u32 message, HComposite composite) {
    // The handle is closed even if no doll took the message, so callers must not use or close it
    // afterwards.
    if (!composite) return;
    ToDoll(s, message, uintptr_t(&composite));
    HandleClose(composite);
}

// Tries the sources in a fixed order: the own character's item list, an appearance with equipment,
// a pet's model file, a hero's table row, and last the display copy of the agent's view. Each
// source that applies ends the search. It touches neither inventory slots nor emblem, which
// SetAgent fills separately.
void RefreshModel(const State& s) {
    const u32 a = s.agent;
    if (!a) return;
    if (Own(a)) {
        ToDoll(s, GmDollAttachComposite, 0);
        CpsItemList list{};
        CpsGetItemList(nullptr, &list);
        ToDoll(s, GmDollSetAppearance, list.appearance);
        return;
    }
    if (const u32 appearance = ChCliGetAgentAppearance(a)) {
        ToDoll(s, GmDollAttachComposite, 0);
        ToDoll(s, GmDollSetAppearance, appearance);
        for (u32 slot = 0; slot < 5; ++slot) {
            const u32 v = ChCliGetAgentEquipSlot(a, slot);
            const u32 d = ChCliGetAgentEquipSlotData(a, slot);
            // The low half names the item model and the high half goes along as a second value:
            // 0x00020015 is sent as 0x15 and 2. A low half of 0 means nothing is worn there.
            if (!(v & 0xFFFF)) continue;
            const GmDollItemModelMsg m{v & 0xFFFF, v >> 16, &d};
            ToDoll(s, GmDollPutItemModel, uintptr_t(&m));
        }
        return;
    }
    const float origin[3] = {0, 0, 0};
    ChCliPetRecord pet{};
    // An agent with a hero entry is never treated as a pet, even if a pet record exists for it.
    if (!ChCliGetHeroEntry(a) && ChCliGetPet(a, &pet)) {
        // The model file comes from the server: none shows no figure.
        if (!pet.value1) return void(LogPrintA(2, "GmAgentDoll: pet %u has no model file", a));
        SendComposite(s, GmDollAttachComposite, CpsCreate(pet.value1, pet.value2, origin, nullptr, nullptr));
        return;
    }
    const ChCliHeroEntry* hero = ChCliGetHeroEntry(a);
    const u32 message = hero && hero->hero == kHeroNarrow ? GmDollAttachCompositeNarrow : GmDollAttachComposite;
    // The hero number is checked against the table size before it is used as an index.
    const ConstHeroRow* row = hero && hero->hero < kConstHeroCount ? ConstHeroGet(hero->hero) : nullptr;
    if (row && row->model) return SendComposite(s, message, CpsCreate(row->model, row->geometry, origin, nullptr, nullptr));
    // A hero whose row names no figure, or any other agent: its view's display copy.
    HModel model = nullptr;
    HHandle composite = nullptr;
    AvGetCharModels(a, &model, &composite);
    // Only the composite is needed, but the call hands out both handles, so the model is closed
    // here. A null composite is ignored by SendComposite.
    HandleClose(model);
    SendComposite(s, message, composite);
}

// A stored tabard comes first, then the own guild's design. Other agents without a stored tabard
// get null, which also replaces an emblem left from the agent before.
void UpdateEmblem(const State& s) {
    const u32* design = s.tabard.empty() ? nullptr : s.tabard.data();
    if (!design && Own(s.agent)) {
        const u32 guild = GuCliGetOwnGuildIndex();
        design = guild ? GuCliGetGuildTabard(guild) : nullptr;
        // The guild's words come from the server: the cape reads them as indices.
        if (design && !VnTabardIsValid(design)) {
            LogPrintA(2, "GmAgentDoll: the guild's tabard lies outside the designer's ranges; no emblem");
            design = nullptr;
        }
    }
    ToDoll(s, GmDollSetEmblem, uintptr_t(design));
}

void UpdateDisplayFlags(const State& s) {
    const bool own = Own(s.agent);
    const GmDollDisplayFlagsMsg m{
        0xFFFFFFFF, GmAgentDollDisplayFlags(own, own ? ChCliGetVisibilityFlags() : 0, MsCliGetInstanceType(),
                                            MsCliGetMapFlags(), !s.tabard.empty())};
    ToDoll(s, GmDollSetDisplayFlags, uintptr_t(&m));
}

// Setting the same agent again returns early and refreshes nothing; later changes arrive through
// Notification. Agent 0 hides the doll and removes its tooltip placement but leaves its clothes,
// which are cleared when the next agent is set.
void SetAgent(State& s, u32 a) {
    if (a == s.agent) return;
    s.agent = a;
    const u32 doll = Doll(s);
    if (doll) FrameShow(doll, a ? 1 : 0);
    if (!a) {
        if (doll) FrameClearTooltipPlacement(doll);
        return;
    }
    // Empties every slot before the new model arrives, so that nothing of the previous agent stays
    // on the figure.
    for (u32 slot = 0; slot < kGmDollSlots; ++slot) SetSlot(s, 0, slot);
    RefreshModel(s);
    UpdateEmblem(s);
    UpdateDisplayFlags(s);
    const bool dressed = ChCliGetAgentAppearance(a) != 0;
    const u32 inventory = Inventory(a);
    for (u32 slot = 0; slot < kGmDollSlots; ++slot) {
        // An agent with an appearance already got its item models in RefreshModel, so only slots 0
        // and 1 come from the inventory; the others stay empty from the loop above.
        if (dressed && slot >= 2) continue;
        u32 shown = 0;
        SetSlot(s, inventory ? ItCliGetEquippedItem(inventory, slot, &shown) : 0, slot);
    }
    if (doll && FrameTestStyle(s.frameId, GM_AGENTDOLL_TOOLTIP)) {
        if (const u16* name = UiAgentName(a, "GmAgentDoll")) {
            u32 units = 0;
            while (name[units]) ++units;
            // The size is in bytes and includes the terminator: a name of 3 units gives (3 + 1) *
            // 2 = 8.
            FrameSetTooltip(doll, 0, UiTipProc, name, (units + 1) * sizeof(u16));
            FrameSetTooltipPlacement(doll, 4, 2, {0, 0});
        }
    }
}

// What a drag over the figure may do: 5 gold from storage, 6 an item to wear.
u32 DragAnswer(const State& s, const FrDragMsg* m) {
    if (!m || !s.agent) return 0;
    if (m->kind == kDragGoldStored) {
        if (!Own(s.agent) || !ItCliHasOwnInventory()) return 0;
        const u32 carried = ItCliGetGoldCharacter();
        // Testing first keeps the unsigned subtraction from wrapping. With 99200 carried the room
        // is 800, so 5000 stored still leaves something to take; with 100000 carried the room is 0
        // and the drag is refused.
        const u32 room = carried > 99999 ? 0 : 100000 - carried;
        const u32 stored = ItCliGetGoldStorage();
        return (stored < room ? stored : room) ? kGmAgentDollTakesGold : 0;
    }
    if (m->kind == kDragItem) {
        const u32 item = u32(m->data);
        if (!item || !ItCliItemExists(item) || !Inventory(s.agent) || !ItCliItemIsEquippable(item))
            return 0;
        // Heroes are refused items whose slot mask passes this test, though other agents may take
        // them.
        if (ChCliGetHeroEntry(s.agent) && GmItemSlotMaskTest(ItCliGetItemSlotMask(item))) return 0;
        return kGmAgentDollTakesItem;
    }
    return 0;
}

// The meaning of `w` depends on the code: for an added view it is the agent itself, for hero
// values and equipment a pointer to a record.
void Notification(State& s, u32 code, uintptr_t w) {
    const u32* r = reinterpret_cast<const u32*>(w);
    switch (code) {
        case UI_MSG_AGENT_VIEW_ADDED:
            // RefreshModel may fall back on the agent's view, so the model is fetched again once
            // that view exists.
            if (s.agent && u32(w) == s.agent) RefreshModel(s);
            break;
        case UI_MSG_HERO_VALUE: {
            const auto* hero = reinterpret_cast<const ChCliHeroRecord*>(w);
            if (hero && s.agent && hero->agent == s.agent) RefreshModel(s);
            break;
        }
        case UI_MSG_VISIBILITY_FLAGS:
            if (Own(s.agent)) UpdateDisplayFlags(s);
            break;
        case UI_MSG_GUILD_UPDATED:
        case UI_MSG_GUILD_CLEARED:
        case UI_MSG_GUILD_SERVER_NOTICE: UpdateEmblem(s); break;
        case UI_MSG_ITEM_EQUIPPED:
        case UI_MSG_ITEM_UNEQUIPPED: {
            if (!r || !s.agent) break;
            const u32 inventory = Inventory(s.agent);
            // The record holds inventory, item, slot and a flag that the item shows. Changes in
            // other agents' inventories are dropped here.
            if (!inventory || r[0] != inventory) break;
            if (r[2] >= kGmDollSlots) {
                LogPrintA(2, "GmAgentDoll: equipment slot %u", r[2]);
                break;
            }
            // An item equipped with the flag 0 is treated like one taken off: the slot is emptied.
            SetSlot(s, code == UI_MSG_ITEM_EQUIPPED && r[3] ? r[1] : 0, r[2]);
            break;
        }
        default: break;
    }
}

// Build registers exactly these codes, so a new case in Notification needs its code here as well.
constexpr u32 kNotifications[] = {UI_MSG_AGENT_VIEW_ADDED, UI_MSG_HERO_VALUE,        UI_MSG_VISIBILITY_FLAGS,
                                  UI_MSG_GUILD_UPDATED,    UI_MSG_GUILD_CLEARED,      UI_MSG_GUILD_SERVER_NOTICE,
                                  UI_MSG_ITEM_EQUIPPED,    UI_MSG_ITEM_UNEQUIPPED};

// The layers put the doll at 0, the border at 1 and the overlay, once created, at 2. The border
// gives up all its mouse flags so that it does not catch clicks meant for the figure.
void Build(State& s, u32 style) {
    if (style & GM_AGENTDOLL_BORDER) {
        if (const u32 border = FrameCreate(s.frameId, 0x80, kGmAgentDollBorder, UiCtlBorderProc, 0, nullptr)) {
            FrameSetHandlerFlags(border, UiCtlBorderProc, 1, 0);
            FrameSetMouseFlags(border, 0, ~0u);
            FrameSetLayer(border, 1);
        }
    }
    if (const u32 doll = FrameCreate(s.frameId, (style & GM_AGENTDOLL_FLOOR) ? 0x1480 : 0x1080, kGmAgentDollDoll,
                                     GmDollProc, 0, nullptr))
        FrameSetLayer(doll, 0);
    // Makes the frame a drop target; OnAnswer handles the drags that follow.
    FrameSetMouseFlags(s.frameId, FR_MOUSE_DROP, 0);
    for (u32 code : kNotifications) FrameRegisterNotify(s.frameId, code);
}

// The overlay child is created by the first highlight message, and later messages reuse it.
void Overlay(State& s, u32 message, uintptr_t on) {
    u32 overlay = FrameGetChild(s.frameId, kGmAgentDollOverlay);
    if (!overlay) {
        overlay = FrameCreate(s.frameId, 0x80, kGmAgentDollOverlay, GmAgentDollOverlayProc, 0, nullptr);
        if (overlay) FrameSetLayer(overlay, 2);
    }
    if (overlay) FrameSendMessage(overlay, message, on, 0);
}

struct OverlayState : UiCtlInstance {
    u32 flags = 0;  // 1 front, 2 back
};

void Texture(u32 frame, FrRectF r, u32 file, u32 blend, u32 flags, u32 layer) {
    char16_t name[8] = {};
    FileIdToName(file, name);
    FrameAddTextureThirds(frame, r, name, {32, 32}, blend, flags, layer, nullptr);
}

class CDoll : public State {
public:
    void OnAttach(uintptr_t) override { Build(*this, FrameTestStyle(frameId, ~0u)); }
    // Drags have no slot of the binding.
    // Drags over the doll and drops on it are its alone.
    bool OnAnswer(const FrMsgInfo* info, uintptr_t w, uintptr_t) {
        // Returning true ends the handling even when the drag was refused, so a refusal goes no
        // further either.
        if (info->code != FrMsgDragOver && info->code != FrMsgDrop) return false;
        OnDrag(info->code, reinterpret_cast<const FrDragMsg*>(w));
        return true;
    }
    void OnDrag(u32 code, const FrDragMsg* m) {
        if (code == FrMsgDragOver) {
            const u32 answer = DragAnswer(*this, m);
            if (m && m->accepted && answer) *reinterpret_cast<u32*>(m->accepted) = answer;
        } else if (m && m->kind == kDragItem && DragAnswer(*this, m) == kGmAgentDollTakesItem) {
            const u32 record[2] = {u32(m->data), agent};
            FrameBroadcast(UI_MSG_ITEM_DROP_ON_AGENT, uintptr_t(record), 0);
        }
    }
    // Relays the figure's clicks and hovers under this control's own codes, with the payload
    // unchanged; notifications from the border or overlay are ignored.
    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (!n || n->childId != kGmAgentDollDoll) return;
        if (n->code == GmDollNotifyMouseDown)
            FrameNotifyParent(frameId, GM_AGENTDOLL_NOTIFY_MOUSE_DOWN, n->wparam, n->lparam);
        else if (n->code == GmDollNotifyMouseHover)
            FrameNotifyParent(frameId, GM_AGENTDOLL_NOTIFY_HOVER, n->wparam, n->lparam);
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        KV_ASSERTM(info->code >= GmAgentDollSetAgent, "GmAgentDoll: a doll message sent to the agent doll");
        switch (info->code) {
            case GmAgentDollSetAgent: SetAgent(*this, u32(w)); return 0;
            case GmAgentDollSetFloorColor:
                KV_ASSERTM(FrameTestStyle(frameId, GM_AGENTDOLL_FLOOR), "GmAgentDoll: a floor colour without a floor");
                ToDoll(*this, GmDollSetFloorColor, w);
                // Without an agent the doll gets a plain appearance with every part hidden,
                // leaving the floor with no visible figure.
                if (!agent) {
                    ToDoll(*this, GmDollSetAppearance, 1);
                    ToDoll(*this, GmDollSetHiddenParts, 0xFFFFFFFF);
                }
                return 0;
            case GmAgentDollSetFrontHighlight: Overlay(*this, GM_AGENTDOLL_OVERLAY_MSG_FRONT, w); return 0;
            case GmAgentDollSetBackHighlight: Overlay(*this, GM_AGENTDOLL_OVERLAY_MSG_BACK, w); return 0;
            case GmAgentDollSetMouseMode: ToDoll(*this, GmDollSetMouseMode, w); return 0;
            case GmAgentDollSetTabard:
                tabard.clear();
                // Copies seven words, so the sender's array need not outlive the message. Null
                // returns to the guild's design. Emblem and display flags both depend on the copy
                // and are therefore both updated.
                if (w) tabard.assign(reinterpret_cast<const u32*>(w), reinterpret_cast<const u32*>(w) + kTabardWords);
                UpdateEmblem(*this);
                UpdateDisplayFlags(*this);
                return 0;
            case GmAgentDollFrame: {
                const auto* m = reinterpret_cast<const GmDollFrameMsg*>(w);
                if (!m) return 0;
                ToDoll(*this, GmDollFrame, w);
                // An immediate framing with preset 3 leaves only the bits 0x8F unhidden (0 to 3
                // and 7); any other framing shows all parts again.
                ToDoll(*this, GmDollSetHiddenParts, m->immediate && m->preset == 3 ? 0xFFFFFF70 : 0);
                return 0;
            }
            default:
                // Broadcasts reach this handler along with the control messages; codes from
                // FrMsgUiBase up are notifications, and the rest goes to the default handler.
                if (info->code >= FrMsgUiBase) {
                    Notification(*this, info->code, w);
                    return 0;
                }
                return FrameDefProc(info, w, l);
        }
    }
};

class COverlay : public OverlayState {
public:
    void OnAttach(uintptr_t) override { FrameSetMouseFlags(frameId, 0, ~0u); }
    void OnPaint(uintptr_t w) override {
        const auto* p = reinterpret_cast<const FrPaintInfo*>(w);
        if (!p) return;
        // Reaches 4 beyond the client area on each side: 100 by 200 is painted as 108 by 208.
        const FrRectF r{p->client.x0 - 4, p->client.y0 - 4, p->client.x1 + 4, p->client.y1 + 4};
        // The tested bit matches the layer painted: 0x1 is layer 0 for the back, 0x20 is 1 << 5
        // for the front. The two can be on together.
        if ((p->layers & 0x1) && (flags & 2)) Texture(frameId, r, kHighlightBack, 7, 26, 0);
        if ((p->layers & 0x20) && (flags & 1)) Texture(frameId, r, kHighlightFront, 14, 26, 5);
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t) {
        if (info->code != GM_AGENTDOLL_OVERLAY_MSG_FRONT && info->code != GM_AGENTDOLL_OVERLAY_MSG_BACK) return 0;
        const u32 bit = info->code == GM_AGENTDOLL_OVERLAY_MSG_FRONT ? 1u : 2u;
        const u32 before = flags;
        flags = w ? (flags | bit) : (flags & ~bit);
        // Repaints only when a bit changed, so repeating a highlight message costs nothing.
        if (flags != before) FrameClearContent(frameId);
        return 0;
    }
};

}  // namespace

// `b` holds two bits for each of four parts, the higher for `t` 0 and the lower for `t` 1; a clear
// bit sets the part's flag. With `t` 1 and `b` 0x41, the bits 0x4 and 0x10 are clear, giving 2 | 4
// = 6. A tabard then makes it 0xE. Any other `t` sets nothing from `b`.
u32 GmAgentDollDisplayFlags(bool own, u32 b, u32 t, u32 mapFlags, bool tabard) {
    u32 f = 0;
    if (own) {
        if (t == 0) {
            if (!(b & 0x2)) f |= 1;
            if (!(b & 0x8)) f |= 2;
            if (!(b & 0x20)) f |= 4;
            if (!(b & 0x80)) f |= 8;
        } else if (t == 1) {
            if (!(b & 0x1)) f |= 1;
            if (!(b & 0x4)) f |= 2;
            if (!(b & 0x10)) f |= 4;
            if (!(b & 0x40)) f |= 8;
            // On such a map the last two flags are forced whatever `b` says, unless the exempting
            // flag is set too. This applies to `t` 1 only.
            if ((mapFlags & kMapNoHelm) && !(mapFlags & kMapNoHelmExempt)) f |= 4 | 8;
        }
    }
    // Applies to every agent, not only the own one, and overrides the bits chosen above.
    if (tabard) f = (f & ~1u) | 0xC;
    return f;
}

// The instance is looked up by this control's procedure, so a frame of another kind gives 0, just
// like a doll with no agent.
u32 GmAgentDollGetAgent(u32 frame) {
    const CDoll* d = UiCtlInstanceOf<CDoll>(frame, GmAgentDollProc);
    return d ? d->agent : 0;
}

u32 GmAgentDollProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CDoll>::Proc(info, w, l);
}

// The overlay needs its own procedure because its messages 64 and 65 fall in the range that
// CDoll's assertion rejects.
u32 GmAgentDollOverlayProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<COverlay>::Proc(info, w, l);
}
