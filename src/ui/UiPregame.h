#pragma once
// The pregame frame: the scene the player sees from the end of start-up
// until a character enters a map, behind whichever pregame screen is open.
// It hosts the login screen, character select and the first page of
// character creation as its children, keeps one slot per character of the
// account with the character's scene model, and passes the screens'
// requests on to the game frame. At most one exists. Game thread only.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"
#include "net/gc/GcApi.h"

class UiChModel;
struct UiPregameScene;

// Children.
constexpr u32 kUiPregameLogin = 0;
constexpr u32 kUiPregameCharSelect = 1;
constexpr u32 kUiPregameCreationPage = 2;
constexpr u32 kUiPregameStatus = 3;  // "DnStat"

// Control messages (wparam; an "out" value is written through lparam and
// also returned where it is one word).
enum : u32 {
    kUiPregameEndCreation = 64,
    kUiPregameBeginCreation = 65,
    kUiPregameGetNewCharHeight = 66,      // lparam float* out
    kUiPregameGetNewCharScreenSpan = 67,  // lparam float[2] out
    kUiPregameSetNewCharLook = 68,        // wparam the packed appearance word
    kUiPregameSetNewCharEquipment = 69,   // wparam const UiPregameEquipment*
    kUiPregameShowNewCharSelected = 70,   // wparam 1 / 0
    kUiPregameGetNewCharSlot = 71,        // returns (and lparam s32* out) the creation slot
    kUiPregameGetScreen = 72,             // returns (and lparam u32* out) the kUiScreen… code
    kUiPregameAutoLogin = 73,             // wparam const UiAutoLogin*
    kUiPregameLoginDone = 74,             // wparam the login result block
    kUiPregameSetCameraMode = 75,         // wparam 0..3
    kUiPregameForwardToCharSelect = 76,
    kUiPregameShowScreen = 77,  // wparam 1 show, 0 hide
};

// Notifications the pregame raises to the game frame (wparam passed on).
enum : u32 {
    kUiPregameNotifyCreateAccount = 6,
    kUiPregameNotifyEditAccount = 7,
    kUiPregameNotifyAccountPage = 9,
    kUiPregameNotifyStore = 10,
    kUiPregameNotifyLoggedIn = 11,  // wparam the login result block, lparam its length
    kUiPregameNotifyEnter = 12,     // wparam const UiChPlayRecord*
    kUiPregameNotifyAccountName = 13,
    kUiPregameNotifyCreationChoice = 14,  // wparam the PvP/PvE choice
};

// Notifications character select (child 1) raises to the pregame.
enum : u32 {
    kUiChSelectNotifyEditAccount = 6,
    kUiChSelectNotifyAddSlot = 7,        // wparam const UiPregameAddSlot*
    kUiChSelectNotifyCreate = 8,         // wparam the slot index
    kUiChSelectNotifyClearSlots = 9,
    kUiChSelectNotifyRemoveSlot = 10,    // wparam the name (20 units)
    kUiChSelectNotifyLogout = 11,
    kUiChSelectNotifyStore = 12,         // passed on as kUiPregameNotifyStore
    kUiChSelectNotifyRenameSlot = 13,    // wparam const UiPregameRename*
    kUiChSelectNotifyEnter = 14,         // wparam const UiChPlayRecord*
    kUiChSelectNotifySelect = 15,        // wparam the name, or null for none
    kUiChSelectNotifyAccountName = 16,   // passed on as kUiPregameNotifyAccountName
};

// Control message the pregame sends character select: its selected slot.
constexpr u32 kUiChSelectGetSelected = 64;  // lparam s32* out (-1 preset)

// The PvP/PvE page's notifications to the pregame.
constexpr u32 kUiPvpPvmNotifyBack = 6;
constexpr u32 kUiPvpPvmNotifyChoice = 7;  // wparam the choice

// A slot added by character select: a character-list entry of
// kGcCharacterBytes bytes and its model; both null for an empty slot.
struct UiPregameAddSlot {
    const u8* info;
    UiChModel* model;
};

struct UiPregameRename {
    char16_t oldName[kGcNameUnits];
    char16_t newName[kGcNameUnits];
};

struct UiPregameEquipment {
    u32 itemId;
    u32 slot;  // 0..8
};

struct UiAutoLogin {
    const char16_t* account;
    const char16_t* password;
    const char16_t* character;
};

// What character select hands on when a character enters the game.
struct UiChPlayRecord {
    u32 key[4];
    char16_t name[kGcNameUnits];
    u32 summaryLength;
    u8 summary[64];
    u32 status;  // online status 0..3
};

// The broadcasts it sends and handles are UiRoot.h's UI_MSG_RATING_START
// (character select shown), UI_MSG_RATING_STOP (back at the login screen),
// UI_MSG_LEAVE_WORLD ({flag, word}: a nonzero flag logs out) and
// UI_MSG_OWN_AGENT_IN_WORLD.

// Creation parameter: the account name shown on the login screen, or 0 to go
// straight to character select.
u32 UiPregameProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);

// The slots, for the screens' tests: their count, and a slot's name and
// model (null for an empty slot); -1 when there is no pregame frame.
s32 UiPregameGetSlotCount();
const char16_t* UiPregameGetSlotName(u32 slot);
UiChModel* UiPregameGetSlotModel(u32 slot);
s32 UiPregameGetSelectedSlot();
s32 UiPregameGetCreationSlot();
// The live pregame window's 3-D set (UiPregameScene.h); null without one.
UiPregameScene* UiPregameGetScene();
