#pragma once
// The chat log: the last 256 chat lines since the UI root was built, saved on
// request to dump files in the user folder; the private senders of the last
// three minutes (the alert sound plays for a new one); the chat kinds' channel
// switches; and the handler of the account server's chat events. Game thread
// only; made with the UI root and destroyed with it.

#include "base/rtl/Types.h"

class TextBuffer;

constexpr u32 kCtChatLogLines = 256;
constexpr u32 kCtChatLogSenderMs = 180000;
constexpr u32 kCtChatLogAlertFile = 152357;
constexpr u32 kCtChatLogNoChannel = 83;
constexpr u32 kCtChatLogEndKind = 15;

void CtChatLogCreate();
void CtChatLogDestroy();
// Stores a line (nothing without a chat log; kind 7 is never stored).
void CtChatLogAddLine(const u16* coded, u32 kind);
// The next stored line from the oldest on (cursor starts at 0), or null at
// the end with kind 15.
const u16* CtChatLogNextLine(u32* cursor, u32* kind);
// The flag preference that hides the kind's channel, or 83 for none.
u32 CtChatLogGetChannel(u32 kind);
u32 CtChatLogIsKindHidden(u32 kind);
void CtChatLogNoteSender(const char16_t* sender);
// Writes the stored lines to a new dump file once their text is decoded.
void CtChatLogDump();
// The coded text of a dump: every stored line of a shown channel, each
// followed by two line breaks -> the number of lines.
u32 CtChatLogBuildDump(TextBuffer* out);

// A posted event of the server connections: private messages (45), chat
// results (46), stored records (48) and record counts (50). Payloads are
// read within length; a payload too short is logged and dropped.
void CtChatLogHandlePosted(u32 code, const void* payload, u32 length);

// The dump file for the next dump under folder (a path of the program's
// spelling): 0 with its path, 1 when the folder cannot be made or the path
// would not fit in 260 characters, 2 when every number 1 to 999 is used.
u32 CtChatLogChooseDumpFile(const char16_t* folder, char16_t path[260]);
// Writes decoded text as a dump file: UTF-16 little-endian, each line feed as
// carriage return and line feed, then one zero character. 1 when written.
u32 CtChatLogWriteDump(const char16_t* path, const char16_t* text);

// The preference store sits above the game modules: the start-up installs its
// flag reader (null: no channel is hidden).
void CtChatLogSetFlagReader(u32 (*read)(u32 index));
// Seams for tests: the clock (null: TimeGetMs), the alert sound (null:
// SndPlay) and the user folder of the dumps (null: InGetUserDir).
void CtChatLogSetClockForTest(u32 (*clock)());
void CtChatLogSetSoundForTest(void (*play)(const char16_t* name, u32 flags));
void CtChatLogSetUserDirForTest(const char16_t* dir);
