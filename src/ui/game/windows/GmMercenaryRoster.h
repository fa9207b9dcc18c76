#pragma once
// The mercenary roster: turns the current character into a mercenary hero
// held in one of up to eight roster slots, with a chosen voice, or dismisses
// one once the player has typed its name. Game thread only.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

// Children.
enum : u32 {
    kGmMercApply = 0,
    kGmMercCancel = 1,
    kGmMercRandom = 2,
    kGmMercPreview = 3,
    kGmMercSpinner = 4,
    kGmMercCost = 5,
    kGmMercInfo = 6,
    kGmMercPicker = 7,
    kGmMercPrompt = 8,
};
// Children of the dismiss prompt.
enum : u32 {
    kGmMercPromptText = 0,
    kGmMercPromptEdit = 1,
    kGmMercPromptOk = 2,
    kGmMercPromptCancel = 3,
};
// The prompt's notifications to the roster.
enum : u32 {
    GM_MERC_PROMPT_NOTIFY_OK = 6,
    GM_MERC_PROMPT_NOTIFY_CANCEL = 7,
};
constexpr u32 kGmMercVoices = 14;

constexpr u32 GM_MERC_MSG_GET_STATE = 64;  // wparam GmMercenaryState* out
struct GmMercenaryState {
    u32 slot;  // ~0u before the first selection
    u32 voice;
    u32 slots;
};

// The name text of voice 0..13.
u32 GmMercenaryVoiceText(u32 voice);
// Whether a typed name, normalised as a character name, is the name.
bool GmMercenaryNameMatches(const char16_t* typed, const char16_t* name);

u32 GmMercenaryRosterProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
// Creation parameter: the mercenary's name (copied).
u32 GmMercenaryPromptProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
