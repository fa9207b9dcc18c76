#pragma once
// Two small frames: the prompt to sign in again that panels of signed-in
// services show (a line of text and a button that opens the login), and
// the square picture of a mission with its caption and border.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

// UiReauth children.
enum : u32 { UI_REAUTH_BUTTON, UI_REAUTH_TEXT, UI_REAUTH_LOGIN };
// The login host is the error boxes' re-authentication box. It raises 6 when
// the player gives up (the button works again) and 7 when signed in (the
// panel that shows the prompt then replaces it).
constexpr u32 UI_REAUTH_LOGIN_CANCELLED = 6, UI_REAUTH_LOGIN_SIGNED_IN = 7;

u32 UiReauthProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);

// UiMissionImage: creation parameter the mission (map) id, 877 none.
constexpr u32 UI_MISSION_IMAGE_NO_BORDER = 0x400;   // style
constexpr u32 UI_MISSION_IMAGE_NO_CAPTION = 0x800;  // style
constexpr u32 UI_MISSION_IMAGE_MSG_SET = 64;        // wparam: mission id
enum : u32 { UI_MISSION_IMAGE_PICTURE, UI_MISSION_IMAGE_CAPTION };
u32 UiMissionImageProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
// The picture file of a mission (0: none).
u32 UiMissionImageFileId(u32 mission);
