/*
 * Decides what interacting with another agent does, carries it out and offers the same choices in
 * a drop menu. RealDefault serves both the plain default and the menu, which puts the default kind
 * first when the agent offers it. A picked menu value is turned back into a kind and goes through
 * GmCoreActionPerform, like a click. The control keeps just an agent id and fills the list when
 * the menu reports that it opened, so the entries match the agent's state at that moment. While
 * the test state is on, defaults are fixed and performs are recorded.
 */
#include "ui/hud/GmCoreAction.h"

#include "avatars/AvApi.h"
#include "avatars/AvChar.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "client/ChCliApi.h"
#include "client/ChCliCmd.h"
#include "client/ChCliValues.h"
#include "client/ItCliApi.h"
#include "client/MsCliApi.h"
#include "engine/agent/AgApi.h"
#include "engine/map/MapPath.h"
#include "frames/FrApi.h"
#include "frames/FrLayoutPass.h"
#include "frames/FrMsg.h"
#include "frames/FrRelation.h"
#include "graphics/material/GrMaterial.h"
#include "base/rtl/Handle.h"
#include "frames/FrModel.h"
#include "text/TextApi.h"
#include "ui/UiCtlInstance.h"
#include "ui/controls/UiCtlMenu.h"
#include "ui/game/controls/GmAgentQuery.h"
#include "ui/world/GmWalk.h"

namespace {

constexpr u32 kDead = 0x10;
constexpr u32 kValueRequest = 3;
// Carried by the disabled placeholder entry. It lies outside 24..29 and is not 3, so Choose would
// log it instead of acting.
constexpr u32 kValueNone = 31;
// Kinds 0..5 travel through the menu as 24..29, which keeps them apart from the request value 3.
constexpr u32 kValueFirstKind = 24;

// While set, GmCoreActionDefault and GmCoreActionPerform answer before they check the agent, so
// tests need no real one.
bool s_seam = false;
u32 s_seamDefault = kGmCoreActionNone;
std::vector<GmCoreActionCall> s_performed;

bool IsChar(u32 agent) {
    return AvGetType(agent) == kAvKindChar;
}

bool Dead(u32 agent) {
    return (AvGetStateFlags(agent) & kDead) != 0;
}

// The own main-hand item allows the equipment-bound kind 0.
bool EquipmentTest() {
    const u32 own = ChCliGetOwnAgentId();
    // A missing own agent, a nonzero mode value or no inventory means no, and RealDefault then
    // falls back from kind 0 to kind 1.
    if (!own || ChCliGetAgentModeValue(own)) return false;
    if (!ItCliHasInventory(own)) return false;
    u32 shown = 0;
    const u32 item = ItCliGetEquippedItem(own, 0, &shown);
    const ItemInfo* info = item ? ItCliGetItemInfo(item) : nullptr;
    return info && (info->flags & 0x2000000);
}

bool TalkAllowed(u32 agent) {
    return MsCliGetInstanceType() == 0 && GmAgentIsCharFlag4(agent);
}

// Expects a valid agent; both callers check that first.
u32 RealDefault(u32 agent) {
    const u32 type = AvGetType(agent);
    if (type == 512) return 5;
    if (type == 1024) return 3;
    if (type != kAvKindChar) return kGmCoreActionNone;
    // Tested before allegiance, so a dead character of allegiance 6 answers 1 and not 2.
    if (Dead(agent)) return 1;
    const u32 a = AvGetCharAllegiance(agent);
    if (a == 0 || a > 6) return kGmCoreActionNone;
    if (a == 2 || a == 3) return EquipmentTest() ? 0 : 1;
    if (a == 6) return 2;
    return TalkAllowed(agent) ? 2 : 1;
}

// A nonzero clickStyle wins over the key: the call goes out only for style 0 with the key held.
bool CallFlag(u32 clickStyle) {
    return !clickStyle && GmCallKeyHeld();
}

u32 RequestKind(u32 agent) {
    // The conditional covers the whole condition: 0 needs a character both active and dead,
    // anything else gives 10.
    return GmAgentIsCharActive(agent) && Dead(agent) ? 0 : 10;
}

// The value must be 3 or 24..29, as GmCoreActionMenu makes them; others would index outside the
// table. Example: 27 reads entry 3, text 38893. Value 25 has a second text for agents that are
// dead or not characters.
u32 TextOf(u32 value, bool fallen) {
    static constexpr u32 kTexts[6] = {38887, 38890, 38892, 38893, 38894, 38895};
    if (value == kValueRequest) return 38888;
    if (value == kValueFirstKind + 1 && fallen) return 38891;
    return kTexts[value - kValueFirstKind];
}

// Holds the state apart from the control class so that the free helpers below can use it.
struct Ctl : UiCtlInstance {
    u32 agent = 0;
};

void BuildMenu(const Ctl* c, u32 menu) {
    const std::vector<u32> values = GmCoreActionMenu(c->agent);
    if (values.empty()) {
        // An agent that offers nothing still gets one entry, disabled, in place of an empty list.
        const UiDropMenuEntry e{kValueNone, UiCtlDropMenuDefaultItemProc, nullptr, 0,
                                TextChars(TextGet(38889))};
        FrameSendMessage(menu, UI_DROP_MENU_MSG_ADD_DISABLED, uintptr_t(&e), 0);
        return;
    }
    const bool fallen = !IsChar(c->agent) || Dead(c->agent);
    for (u32 v : values) {
        const UiDropMenuEntry e{v, UiCtlDropMenuEntryProc, nullptr, 0,
                                TextChars(TextGet(TextOf(v, fallen)))};
        FrameSendMessage(menu, UI_DROP_MENU_MSG_ADD, uintptr_t(&e), 0);
    }
}

void Choose(const Ctl* c, u32 value) {
    // The agent may have gone while the list stood open: then nothing happens.
    if (!AvIsAgentValid(c->agent)) return;
    // Undoes the menu offset: 27 performs kind 3. Click style 0 lets a held call key count.
    if (value >= kValueFirstKind && value <= kValueFirstKind + 5)
        GmCoreActionPerform(value - kValueFirstKind, c->agent, 0);
    else if (value == kValueRequest)
        ChCliCallTarget(RequestKind(c->agent), c->agent);
    else
        LogPrintA(2, "GmCoreAction: menu value %u is not an action", value);
}

// An id without a view is stored as 0. The menu is asked to refill only when a new agent is set.
void SetAgent(Ctl* c, u32 agent) {
    if (agent == c->agent) return;
    if (agent && !AvIsAgentValid(agent)) {
        LogPrintA(2, "GmCoreAction: agent %u has no view", agent);
        agent = 0;
    }
    c->agent = agent;
    if (agent)
        if (const u32 menu = FrameGetChild(c->frameId, 0)) FrameSendMessage(menu, UI_DROP_MENU_MSG_REFILL, 0, 0);
}

void DrawPart(u32 frame, const FrUpdateMsg* u) {
    static constexpr u8 kColours[5][4] = {
        {64, 64, 64, 255}, {128, 128, 128, 255}, {255, 255, 255, 128}, {255, 128, 128, 128}, {128, 255, 128, 128}};
    // The state number is 1-based while the table starts at 0; other states draw nothing.
    if (u->a < 1 || u->a > 5) return;
    HHandle m = GrMaterialCreateColor(kColours[u->a - 1], 0x3E0, 0);
    FrameAddModel(frame, u->rect, m, {1, 1}, {0, 0}, 0, nullptr);
    HandleClose(m);
}

}  // namespace

u32 GmCoreActionDefault(u32 agent) {
    if (s_seam) return s_seamDefault;
    if (!AvIsAgentValid(agent)) {
        LogPrintA(2, "GmCoreAction: no default for agent %u without a view", agent);
        return kGmCoreActionNone;
    }
    return RealDefault(agent);
}

void GmCoreActionPerform(u32 kind, u32 agent, u32 clickStyle) {
    // Recorded ahead of the checks, so tests also see kinds and agents that the real path would
    // refuse.
    if (s_seam) {
        s_performed.push_back({kind, agent, clickStyle});
        return;
    }
    if (kind > 5 || !AvIsAgentValid(agent)) {
        LogPrintA(2, "GmCoreAction: kind %u on agent %u can't be performed", kind, agent);
        return;
    }
    const u32 call = CallFlag(clickStyle) ? 1 : 0;
    switch (kind) {
        case 0:
            ChCliActOnAgent45(agent, call);
            if (agent == AvGetSelected()) AvSetHover(agent);
            break;
        case 1:
            // A live character is acted on directly; for a dead one, or an agent of another type,
            // the player walks to its position.
            if (IsChar(agent) && !Dead(agent)) {
                ChCliActOnAgent58(agent);
            } else {
                MapPos p{};
                AgGetAgentPosition(&p, agent);
                GmWalkMoveToPoint(p);
            }
            // ChCliActOnAgent58 and the walk take no call argument, so the call is sent on its own
            // here.
            if (call) ChCliCallTarget(3, agent);
            break;
        case 2: ChCliActOnAgent64(agent, call); break;
        case 3: ChCliActOnAgent70(agent, call); break;
        case 4: FrameBroadcast(UI_MSG_TRADE_REQUEST, agent, 0); break;
        case 5: ChCliActOnAgent88(agent, call); break;
        default: break;
    }
}

// Bit k of the set stands for kind k. Example: an agent of type 1024 with an owner has bits 1, 3
// and 4 and default 3, which gives 27, 25, 28 and then 3.
std::vector<u32> GmCoreActionMenu(u32 agent) {
    std::vector<u32> out;
    if (!AvIsAgentValid(agent) || MsCliIsObserving()) return out;
    const u32 own = ChCliGetOwnAgentId();
    // The own agent, and any agent while the own one is dead, offers just the request value 3.
    if (agent != own && !(own && AvIsAgentValid(own) && Dead(own))) {
        u32 set = 0;
        const u32 type = AvGetType(agent);
        // Stays 7 for agents that are not characters, so the test against 3 below lets them
        // through.
        u32 allegiance = 7;
        if (type == kAvKindChar) {
            allegiance = AvGetCharAllegiance(agent);
            if (Dead(agent) || allegiance < 1 || allegiance > 6)
                set = 1u << 1;
            else if (allegiance == 2 || allegiance == 3)
                set = EquipmentTest() ? 0b11 : 0b10;
            else if (allegiance == 6)
                set = 0b110;
            else
                set = TalkAllowed(agent) ? 0b110 : 0b10;
        } else {
            set = type == 512 ? (1u << 1 | 1u << 5) : type == 1024 ? (1u << 1 | 1u << 3) : 1u << 1;
        }
        if (GmAgentOwner(agent) && allegiance != 3) set |= 1u << 4;
        const u32 d = RealDefault(agent);
        static constexpr u32 kOrder[6] = {0, 3, 5, 1, 2, 4};
        // Ends because each pass clears one bit, and kOrder names each of the six bits the set can
        // hold.
        while (set) {
            u32 next = 6;
            if (d < 6 && (set >> d & 1)) {
                next = d;
            } else {
                for (u32 k : kOrder)
                    if (set >> k & 1) {
                        next = k;
                        break;
                    }
            }
            out.push_back(kValueFirstKind + next);
            set &= ~(1u << next);
        }
    }
    out.push_back(kValueRequest);
    return out;
}

namespace IGmCoreAction {

class CCoreAction : public Ctl {
public:
    void OnUpdate(uintptr_t w) override {
        if (w) DrawPart(frameId, reinterpret_cast<const FrUpdateMsg*>(w));
    }
    // The menu becomes child 0, the id that SetAgent, OnChildNotify and OnMeasure look for.
    void OnAttach(uintptr_t) override {
        const UiDropMenuParam p{UiCtlDropMenuButtonProc, 0};
        FrameCreate(frameId, 128, 0, UiCtlDropMenuProc, uintptr_t(&p), nullptr);
    }
    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (!n || n->childId != 0) return;
        if (n->code == UI_DROP_MENU_NOTIFY_OPENED) BuildMenu(this, Child(0));
        else if (n->code == UI_DROP_MENU_NOTIFY_PICKED) Choose(this, u32(n->wparam));
    }
    void OnMeasure(uintptr_t w) override {
        if (const auto* m = reinterpret_cast<const FrMeasureMsg*>(w))
            if (const u32 menu = Child(0)) FrameAnswerMeasure(w, FrameMeasure(menu, {m->availableWidth, m->availableHeight}));
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        if (info->code != GM_CORE_ACTION_MSG_SET_AGENT) return FrameDefProc(info, w, l);
        SetAgent(this, u32(w));
        return 0;
    }
};

}  // namespace IGmCoreAction

u32 GmCoreActionProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<IGmCoreAction::CCoreAction>::Proc(info, w, l);
}

void GmCoreActionSetDefaultForTest(u32 kind) {
    s_seam = true;
    s_seamDefault = kind;
}

std::vector<GmCoreActionCall> GmCoreActionPerformed() {
    return s_performed;
}

// Tests must call this when done, or later defaults and performs still go to the test state.
void GmCoreActionResetForTest() {
    s_seam = false;
    s_seamDefault = kGmCoreActionNone;
    s_performed.clear();
}
