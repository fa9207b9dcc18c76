#pragma once
// What the world view calls before the windows and modules behind those
// calls exist: a placeholder frame procedure for children and registry
// windows, and empty hooks under the names the callers use. Each is replaced
// in place when its module lands. Game thread only.

#include <string>
#include <vector>

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

struct MsCliNoticeText;

// Draws nothing, answers every control message with 0 and keeps the codes of
// the messages it gets (per frame id) for tests.
u32 GmPlaceholderProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
// The message codes the placeholder frame got, oldest first.
std::vector<u32> GmPlaceholderMessages(u32 frame);
void GmPlaceholderForget();

// Tests: every hook call by name, in order (null: none kept).
void GmPlaceholderSetHookRecorder(void (*recorder)(const char* hook));

// Hooks of the in-game contexts.
void GmHelpGuideContextCreate();
void GmHelpGuideContextDestroy();
void GmHelpGuideContextReset();
void GmHelpGuideMapEntered(u32 mapId, u32 instanceType);
void ObContextCreate();
void ObContextDestroy();
void ObContextReset();
void GmPersonCreate();
void GmPersonDestroy();
void GmPersonClear();
void GmPersonTick(float seconds);

// The hero slots of the commander windows: the own heroes of the party again,
// a hero that joined or left it.
void GmHeroCommanderSync();
void GmHeroCommanderAdd(u32 hero);
void GmHeroCommanderRemove(u32 hero);
// A hero's slot record (slot 0..6); none until the hero slots land, unless a
// test sets one (a slot of 7 or more is kept as given).
struct GmHeroRecord {
    s32 partyNumber;
    u32 slot;
    u32 hero;
};
const GmHeroRecord* GmHeroRecordFind(u32 hero);
void GmHeroRecordSetForTest(u32 hero, u32 slot);

// Hooks of the world view.

// The person list's texts for a friend's or guild member's name (kind 0 or 1
// record).
void GmPersonSetGuildText0(const char16_t* name);
void GmPersonSetGuildText1(const char16_t* name);
void GmPersonSetFriendText0(const char16_t* name);
void GmPersonSetFriendText1(const char16_t* name);

// Windows and heads-up items the world view's notifications open, under their
// planned names until they land (each is the placeholder frame).
constexpr FrProc GmAgentDialogueProc = GmPlaceholderProc;
constexpr FrProc CreditsCategoryProc = GmPlaceholderProc;
constexpr FrProc ScoreSummaryProc = GmPlaceholderProc;
// Their control messages.
constexpr u32 GM_CREDITS_MSG_SET = 64;        // wparam the category
constexpr u32 GM_SCORE_SUMMARY_MSG_SET = 64;  // wparam the record
constexpr u32 GM_VENDOR_MSG_SET = 64;         // wparam const ChCliTransaction*
constexpr u32 GM_AGENT_COMMANDER_MSG_SET_AGENT = 64;  // wparam the hero's agent
constexpr u32 GM_PET_COMMANDER_MSG_GET_PET = 64;      // answers the pet agent

void GmPlaceholderSeamsReset();
