#pragma once
// The guild window's status page: the message of the day, which officers
// edit, and the guild's history of events. Game thread only.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

// Children of the page.
enum : u32 {
    kGuildStatusMotd = 0,
    kGuildStatusHistory = 1,
};
// Children of the message of the day.
enum : u32 {
    kGuildMotdTitle = 0,
    kGuildMotdAuthor = 1,
    kGuildMotdEdit = 2,
    kGuildMotdBtnEdit = 3,
    kGuildMotdBtnCancel = 4,
    kGuildMotdBtnSubmit = 5,
};
// Children of the history.
enum : u32 {
    kGuildHistoryTitle = 0,
    kGuildHistoryList = 1,
};
constexpr u32 kGuildMotdUnits = 256;

u32 GuildStatusProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 GuildMotdProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 GuildHistoryProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
// Whether the message of the day is being edited.
u32 GuildMotdIsEditing(u32 motd);
// The text of one history event as the list shows it (coded).
const u16* GuildHistoryEventText(u32 date, const char16_t* text);
