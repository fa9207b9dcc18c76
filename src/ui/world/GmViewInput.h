#pragma once
// The world view's input side: mouse buttons, moves, drags, the wheel,
// dragged objects and key actions become camera moves, walking, selections,
// interactions with agents, window toggles and server requests. Runs inside
// the world view's frame procedure. Game thread only.

#include <string>

#include "base/rtl/Types.h"
#include "frames/FrApi.h"
#include "ui/UiMsg.h"
#include "ui/hud/GmWeaponBar.h"

// View flag bits the input keeps.
enum : u32 {
    kGmViewExamine = 0x8,
    kGmViewActionHeld = 0x10000,
    kGmViewQuickToggle = 0x20000,
};

constexpr u32 kGmChildConfirm = 90;
constexpr u32 kGmChildGoldSplit = 104;
constexpr u32 kGmChildItemSplit = 105;
constexpr u32 kGmChildMoveSplit = 106;
constexpr u32 kGmChildItemDialog = 79;
constexpr u32 kGmChildTrade = 70;
constexpr u32 kGmChildWeaponBar = 112;
// The weapon bar's control messages: a weapon set (0..3); the next (1
// forward, 0 back).
constexpr u32 kGmWeaponBarMsgUse = GM_WEAPONBAR_MSG_SELECT;
constexpr u32 kGmWeaponBarMsgCycle = GM_WEAPONBAR_MSG_CYCLE;

u32 GmViewOnMouseDown(u32 view, const FrMouseMsg* m);
u32 GmViewOnMouseUp(u32 view, const FrMouseMsg* m);
u32 GmViewOnMouseMove(u32 view, const FrMouseMsg* m);
u32 GmViewOnCameraDrag(u32 view, const FrMouseMsg* m);
u32 GmViewOnWheel(u32 view, const FrMouseMsg* m);
u32 GmViewOnDragOver(u32 view, const FrDragMsg* m);
u32 GmViewOnDrop(u32 view, const FrDragMsg* m);
u32 GmViewOnKeyDown(u32 view, const FrKeyMsg* k);
u32 GmViewOnKeyUp(u32 view, const FrKeyMsg* k);
// The answers of the view's own prompts: the drop confirmation (90), the
// gold and stack prompts (104 to 106) and "BtnTrade" (111).
void GmViewInputChildNotify(u32 view, const FrNotifyInfo* n);

void GmViewClickWorld(u32 view, const FrMouseMsg* m);
void GmViewInteract(u32 agent, u32 run, u32 flags);
void GmViewSelectAgentRequest(u32 flags, u32 agent);
void GmViewSelectPlayerRequest(u32 flags, u32 player);
void GmViewDropItem(u32 view, u32 item);
void GmViewPartyMemberSelect(u32 n);
void GmViewPartyMemberCycle(u32 forward);
void GmViewPartySelect();

// What a hero skill key asks of the hero's slot: nothing for an empty slot;
// with action 208 held the slot's toggle; in a team game a cancel of an
// active slot, else its use on the target.
enum class GmHeroSkillCommand : u32 { None, Toggle, Cancel, Use };
GmHeroSkillCommand GmViewHeroSkillCommand(u32 slotSkill, u32 actionHeld, u32 instanceType, u32 slotActive);

// Developer key 42's log line for a prop probe: no hit, or the hit prop's
// model by its archive file id or else by its name.
std::string GmViewPropProbeText(u32 hit, const char16_t* modelName);
// Probes the props under a screen point and logs the line.
void GmViewProbeProps(float x, float y);

void GmViewRegisterKeys(u32 view);
void GmViewRegisterDevKeys(u32 view);
// The view goes: the model detail that developer key 34 forced is let go.
void GmViewDevKeysRelease();
u32 GmViewDevKeyDown(u32 view, const FrKeyMsg* k);
u32 GmViewDevKeyUp(u32 view, const FrKeyMsg* k);
