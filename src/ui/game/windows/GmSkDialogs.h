#pragma once
// The three windows that let the player choose a skill in answer to the
// game: the skill tome (learn one skill of a profession, using the tome),
// the skill placement (put a newly acquired skill on a bar slot, or decline)
// and the skill capture (take one skill from defeated agents, or decline).
// Game thread only.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

// The tome's creation record (the payload of UI_MSG_SKILL_TOME_OPEN).
struct GmSkTomeRecord {
    u32 item;
    u32 profession;  // 0..10
    u32 elite;
};
enum : u32 {
    kGmSkTomeLearn = 0,
    kGmSkTomeCancel = 1,
    kGmSkTomeList = 2,
    kGmSkTomeText = 3,
};

// The placement's creation record, in the offer's order: {agent, skill,
// flag}.
enum : u32 {
    kGmSkPlaceTitle = 0,
    kGmSkPlaceLearned = 1,
    kGmSkPlaceInfo = 2,
    kGmSkPlaceNoRoom = 3,
    kGmSkPlaceLater = 4,
    kGmSkPlaceEquip = 5,
    kGmSkPlaceCancel = 6,
    kGmSkPlaceBorder = 7,
    kGmSkPlaceChosen = 8,
    kGmSkPlaceIcon0 = 9,  // to 16
};
constexpr u32 kGmSkPlaceSlots = 8;

// The capture window reads the offer record (ChCliSkillOffer).
enum : u32 {
    kGmSkCaptureTake = 0,
    kGmSkCaptureCancel = 1,
    kGmSkCaptureAgents = 2,
    kGmSkCaptureList = 3,
    kGmSkCaptureHeading = 4,
    kGmSkCaptureStatus = 5,
};

// What the tome, placement and capture windows show, for their callers'
// checks: the placement's chosen slot (~0u none) and the status text.
constexpr u32 GM_SKDLG_MSG_GET_STATE = 64;  // wparam GmSkDialogState* out
struct GmSkDialogState {
    u32 chosen;
    u32 status;
};

u32 GmSkTomeProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 GmSkPlaceProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 GmSkPlaceIconProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 GmSkCaptureProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
