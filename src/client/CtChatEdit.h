#pragma once
// What the chat entry remembers between key presses and rebuilds of its
// window: the sent lines for recall, the recent private partners, the saved
// message and recipient fields, and the names offered for completion. Game
// thread only; made with the UI root and destroyed with it.

#include "base/rtl/Array.h"
#include "base/rtl/Types.h"
#include "client/CliUiMsg.h"

struct CtChatNames {
    const u16* data;
    u32 capacity;
    u32 count;  // in units
};

constexpr u32 kCtChatEditLines = 50;
constexpr u32 kCtChatEditRecentNames = 8;
constexpr u32 kCtChatEditNameMatch = 20;  // recent names are one partner when these units agree

void CtChatEditInit();
void CtChatEditShutdown();

// Stores a sent line (not empty); a recalled line sent unchanged is not
// stored again.
void CtChatEditAddSent(const char16_t* text);
// The next older or newer line, or null at either end. Valid until the line
// is dropped.
const char16_t* CtChatEditRecallOlder();
const char16_t* CtChatEditRecallNewer();
void CtChatEditRecallReset();

void CtChatEditAddRecentName(const char16_t* name);
const char16_t* CtChatEditGetRecentName();

void CtChatEditSetMessageField(const char16_t* text, u32 value);
void CtChatEditSetRecipientField(const char16_t* text, u32 value);
// Copies the saved text with its terminator into out -> the saved value.
u32 CtChatEditGetMessageField(TArray<char16_t>* out, u32* value);
u32 CtChatEditGetRecipientField(TArray<char16_t>* out, u32* value);

void CtChatEditRebuildNames();
void CtChatEditGetNames(TArray<u16>* out);
void CtChatEditEnableNames();
void CtChatEditDisableNames();

// A posted event of the account-server connection: friend-list updates
// (38, 44) rebuild the completion names.
void CtChatEditHandlePosted(u32 code);

// Tests name the own character (null: the guild client's name again).
void CtChatEditSetOwnNameForTest(const char16_t* name);
