#pragma once
// The chat window of the heads-up display: channel tabs, channel filter
// toggles, the message and whisper-name edits, the chat log and the button
// that opens and closes the input. It composes the outgoing line (channel
// prefix, whisper name, text), checks it against the district language's
// characters, runs a few client commands and hands the rest to the comm
// client. Game thread only.

#include "frames/FrTypes.h"
#include "ui/UiMsg.h"

// Children of the chat frame.
enum : u32 {
    kGmChatChildBtn = 0,
    kGmChatChildMessage = 1,
    kGmChatChildName = 2,
    kGmChatChildFilters = 3,
    kGmChatChildLog = 4,
    kGmChatChildTabs = 5,
    kGmChatChildBubble = 0x1000000,  // the warning beside an edit
};

// Messages of the chat frame.
enum : u32 {
    GM_CHAT_MSG_CLOSE = 64,
    GM_CHAT_MSG_FOCUS = 65,
    GM_CHAT_MSG_IS_CLOSED = 66,  // wparam u32* out
    GM_CHAT_MSG_OPEN_FILTERS = 67,
    GM_CHAT_MSG_OPEN = 68,
    GM_CHAT_MSG_WHISPER = 69,  // wparam const char16_t* name, or null
};
// Messages of the edits' chat procedure.
enum : u32 {
    GM_CHAT_EDIT_MSG_REDRAW = 78,
    GM_CHAT_EDIT_MSG_WARNING = 79,  // wparam the warning's text id
    GM_CHAT_EDIT_NOTIFY_TEXT_COLOR = 12,  // lparam u32* out: the text's colour
    GM_CHAT_EDIT_NOTIFY_KEY = 13,         // wparam const FrKeyMsg*
};

constexpr u32 kGmChatPrefState = 1, kGmChatPrefTab = 2, kGmChatFlagFirstHint = 47;
constexpr u32 kGmChatLineUnits = 122;   // with the terminator
constexpr u32 kGmChatInsertLimit = 120;  // message and insertion together
constexpr u32 kGmChatNoWarning = 100267;

u32 GmChatProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 GmChatEditProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 GmChatFiltersProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 GmChatClosedProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);

// The line sent for a message on a tab (0..5) with a whisper name: a text
// that starts with a prefix character goes as written.
void GmChatComposeLine(u32 tab, const char16_t* text, const char16_t* name, char16_t* out, u32 size);
// The web reference search for words, in at most size bytes, cut at a
// character boundary; false when nothing fits.
bool GmChatWikiSearchUrl(const char16_t* words, char* out, u32 size);
