#pragma once
// A text button that opens a web page about one game concept: a page of the
// product's site by page id, or the wiki page of a quest, guild, map, skill
// or profession. Its tooltip shows the host the link leads to.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

#include <string>

// Control messages.
constexpr u32 UI_WEBLINK_MSG_SET_PAGE = 64;        // wparam: page id 1..51
constexpr u32 UI_WEBLINK_MSG_SET_QUEST = 65;       // wparam: quest id
constexpr u32 UI_WEBLINK_MSG_SET_GUILD = 66;       // wparam: const char16_t* guild name
constexpr u32 UI_WEBLINK_MSG_SET_MAP = 67;         // wparam: map id, lparam: explorable flag 0/1
constexpr u32 UI_WEBLINK_MSG_SET_SKILL = 68;       // wparam: skill id
constexpr u32 UI_WEBLINK_MSG_SET_PROFESSION = 69;  // wparam: profession
constexpr u32 UI_WEBLINK_MSG_GET_LABEL = 70;       // wparam: std::u16string* out
constexpr u32 UI_WEBLINK_MSG_IS_SET = 71;          // wparam: u32* out
constexpr u32 UI_WEBLINK_MSG_SET_LABEL = 72;       // wparam: const char16_t* label
constexpr u32 UI_WEBLINK_TALL = 0x400;             // style: 8 units taller than the button

// Notification to the owner: the button's decoded label arrived (wparam: the request tag).
constexpr u32 UI_WEBLINK_NOTIFY_DECODED = 7;

enum UiWebLinkKind : u32 {
    UI_WEBLINK_PAGE,
    UI_WEBLINK_QUEST,
    UI_WEBLINK_GUILD,
    UI_WEBLINK_MAP,
    UI_WEBLINK_SKILL,
    UI_WEBLINK_PROFESSION,
    UI_WEBLINK_NONE,
};

struct UiWebLink {
    u32 kind = UI_WEBLINK_NONE;
    std::u16string guild;
    s32 id = 0;
    u32 explorable = 0;
};

// Setting a link: values that come from server data and are out of range
// are logged and leave the link as it was (result 0).
u32 UiWebLinkSet(UiWebLink* link, u32 kind, uintptr_t value, uintptr_t flag);
// The address (never empty for a set link) into out[size].
void UiWebLinkBuildUrl(const UiWebLink& link, char* out, u32 size);
// What the tooltip shows: the address without "http://", cut to the host for a wiki address.
std::string UiWebLinkTipText(const char* url);

u32 UiCtlWebLinkProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
