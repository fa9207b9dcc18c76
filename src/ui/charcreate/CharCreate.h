#pragma once
// The character-creation wizard: a frame over the pregame scene that leads
// through six states (chapter, profession, sex, appearance, body, name),
// shows each state's children, sends the creation request, asks to use the
// new character and tells its parent the outcome. Game thread only.

#include <string>
#include <vector>

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"
#include "net/gc/GcApi.h"

// The creation record the game frame passes.
struct CharCreateParams {
    u32 variant;  // the second set of chapter access rules
    u32 scene;    // the pregame frame
};

enum : u32 {
    kCharCreateAppearance = 0,
    kCharCreateBodyScale = 1,
    kCharCreateCameraHelp = 2,
    kCharCreateChapter = 3,
    kCharCreateDoll = 4,
    kCharCreateItemColor = 5,
    kCharCreateName = 6,
    kCharCreateProfession = 7,
    kCharCreateSex = 8,
    kCharCreateState = 9,
    kCharCreateStateCancel = 10,
    kCharCreateStateCreate = 11,
    kCharCreateStateNext = 12,
    kCharCreateStatePrev = 13,
    kCharCreateStateTitle = 14,
    kCharCreateChildCount = 15,
    kCharCreateWait = 16,
    kCharCreateError = 17,
    kCharCreateUseError = 18,
};

// Notifications to the parent.
enum : u32 {
    kCharCreateNotifyBack = 6,       // leave character creation
    kCharCreateNotifyCancelled = 7,
    kCharCreateNotifyCreated = 8,    // wparam: const CharCreateCreated*
};

// The wizard's flags word. It answers the game frame's queries by ORing into
// the out word bit 0 (cancelled) for UI_MSG_CREATION_OPEN_QUERY and bit 1
// (created, waiting for the use-character reply) for UI_MSG_LEAVE_QUERY.
enum : u32 {
    kCharCreateFlagCancelled = 0x1,
    kCharCreateFlagCreated = 0x2,  // waiting for the use-character reply
};

// The name step's message: wparam the buffer length in units (terminator
// included), lparam char16_t* the buffer.
constexpr u32 kCrNameGetText = FrMsgFirstControl;

constexpr u32 kCharCreateDataBytes = 64;

// The created character as notification 8 carries it.
struct CharCreateCreated {
    u32 key[4];
    u32 extra;
    u32 dataLength;
    char16_t name[kGcNameUnits];
    u8 data[kCharCreateDataBytes];
};

u32 CharCreateProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
// The progress bar of states and one of its steps.
u32 CrStateProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 CrStateStepProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 CrCameraHelpProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);

// The character order string after a new character: `sortedNames` are the
// account's playable characters sorted by name, `order` the stored string
// (one unit per character), `slot` the scene's pedestal index (negative:
// none, and the string is returned unchanged).
std::u16string CharCreateOrderInsert(const std::vector<std::u16string>& sortedNames, const char16_t* name,
                                     const char16_t* order, s32 slot);
