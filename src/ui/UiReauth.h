#pragma once
// Two small frames: the prompt to sign in again that panels of signed-in
// services show (a line of text and a button that opens the login), and
// the square picture of a mission with its caption and border.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

// UiReauth children.
enum : u32 { UI_REAUTH_BUTTON, UI_REAUTH_TEXT, UI_REAUTH_LOGIN };
// Notifications of the login host: 6 signed in, 7 gave up.
constexpr u32 UI_REAUTH_LOGIN_DONE = 6, UI_REAUTH_LOGIN_CANCELLED = 7;

u32 UiReauthProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
// The login host: it stands in for the account e-mail login page and stays
// empty until that page exists.
u32 UiReauthLoginHostProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);

// UiMissionImage: creation parameter the mission (map) id, 877 none.
constexpr u32 UI_MISSION_IMAGE_NO_BORDER = 0x400;   // style
constexpr u32 UI_MISSION_IMAGE_NO_CAPTION = 0x800;  // style
constexpr u32 UI_MISSION_IMAGE_MSG_SET = 64;        // wparam: mission id
enum : u32 { UI_MISSION_IMAGE_PICTURE, UI_MISSION_IMAGE_CAPTION };
u32 UiMissionImageProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
// The picture file of a mission (0: none).
u32 UiMissionImageFileId(u32 mission);
