#pragma once
// The dialog with a non-player character or a gadget: the speaker's name, the
// dialog text, the choices its markup declares and the answers the server
// offers. The chosen answer goes to the character client once; the server
// then replaces or closes the dialog. Game thread only.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

// Creation record (the world view's dialog payload, CharMsgDialog): {kind 0
// gadget / 1 character / other: no name, never answers; agent; coded text}.
// Answer record (the dialog-text payload, GdCliDialogText): {icon kind, coded
// text, value, extra}; icon kind 12 is a real button, 27 a skill (extra),
// 28 a web page (extra, 0 none); value 128 closes the window.

// Window children.
enum : u32 { kGmNpcName = 0, kGmNpcButton = 1, kGmNpcView = 2 };
// Body children.
enum : u32 { kGmNpcText = 0, kGmNpcAnswer = 1, kGmNpcChoice = 2 };
// Entry children.
enum : u32 { kGmNpcEntryText = 0, kGmNpcEntryIcon = 1, kGmNpcEntrySkill = 2 };

constexpr u32 kGmNpcIconButton = 12, kGmNpcIconSkill = 27, kGmNpcIconPage = 28;
constexpr u32 kGmNpcValueClose = 128;

// The body's answer message (wparam the value) and its notifications to the
// view, which the window hears from its child 2.
constexpr u32 GM_NPC_MSG_ANSWER = 64;
constexpr u32 GM_NPC_NOTIFY_CLOSE = 6;
constexpr u32 GM_NPC_NOTIFY_ADD_BUTTON = 7;  // wparam the answer record
// An entry's click (wparam const GmNpcEntryValue*).
constexpr u32 GM_NPC_NOTIFY_CLICKED = 6;

struct GmNpcEntryValue {
    u32 icon, value, extra;
};

// Icon kind -> {list 0 (32-unit cells) or 1 (16-unit cells), even cell};
// false: no icon.
bool GmNpcIconCell(u32 icon, u32* list, u32* cell);

u32 GmNpcProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 GmNpcBodyProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 GmNpcEntryProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
