#pragma once
// The chat client: sends typed lines to the game server on the comm channel,
// keeps the last 16 sent lines for the server's forward requests, and turns
// every chat text the game shows into one UI_MSG_CHAT_LINE. Game thread only.

#include "base/rtl/Types.h"
#include "client/CliUiMsg.h"

// Chat kinds the client itself uses.
constexpr u32 kCommKindNotice = 10;
constexpr u32 kCommKindPrivate = 14;
constexpr u32 kCommHistorySlots = 16;

struct CommCliChatLine {
    u32 kind;
    const u16* text;
};

// Registers the comm channel's tables (from CliRegisterAll).
void CommCliMsgRegister();

// Sends one line (at most its first 137 characters go out; the history keeps
// it whole). agent: the agent a command line names, else 0.
void CommCliSendText(const char16_t* text, u32 agent);
// Shows a coded string as a chat line of the kind, with player numbers made
// names. A text that is not a coded string is logged and dropped.
void CommCliShowText(u32 kind, const u16* coded);
// The server asked for the sent line at index to go to the account server.
void CommCliForwardLine(u32 index);
// Frees every stored line; the reset also starts the slots again at 0.
void CommCliResetHistory();
void CommCliFreeHistory();
// The text of a server result code, 0 for none.
u32 CommText(u32 code);

// The account-server calls the chat makes; each starts as the real one.
// Tests replace them (null: the real ones again).
struct CommCliServices {
    s32 (*ForwardLine)(const char16_t* text);
    void (*Login)(u32 portal);
};
void CommCliSetHooksForTest(const CommCliServices* services);
const CommCliServices& CommCliGetServices();
