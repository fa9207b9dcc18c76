#pragma once
// Error boxes: a failure record of the account, login, travel and character
// operations mapped to its text, its three-digit code and, for connection
// failures, the server's address. Game thread only.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"
#include "text/TextEncode.h"

// A failure as a completion event gave it. Both byte ranges may be short or
// absent (null with length 0): every read is bounded by its length. These
// records live only in memory.
struct UiErrorRecord {
    u32 kind;
    const u8* record;  // the event's payload: i32 code, then a sub-code or an 8-bit name
    u32 recordLength;
    const u8* data;  // the event's data block
    u32 dataLength;
};

constexpr u32 kUiErrorAddressBytes = 24;

// What a record shows, before it becomes a coded string.
struct UiErrorText {
    u32 text = 0;         // text id
    u32 param = 0;        // nested text id (tag 10), 0: none
    u32 param2 = 0;       // nested text id (tag 11), 0: none
    u32 number = 0;       // number (tag 1) when hasNumber
    bool hasNumber = false;
    char name[64] = {};   // 8-bit name (tag 7), empty: none
    bool addressInText = false;  // the special text shows the address itself
    u32 shownCode = 0;
    u8 addressA[kUiErrorAddressBytes] = {};
    u8 addressB[kUiErrorAddressBytes] = {};
    bool hasA = false, hasB = false;
};

// Texts of this client's own for the faults that have no code of the servers
// (content's text table): the server sent what the client could not read; the
// map could not be loaded.
constexpr u32 kUiErrorTextUnreadable = 100131;
constexpr u32 kUiErrorTextMapNotLoaded = 100130;

// The default text of a code.
u32 UiErrorDefaultText(u32 code);
UiErrorText UiErrorDescribe(const UiErrorRecord& record);
// The coded string of a description: the text with its code and address.
void UiErrorBuildText(const UiErrorText& text, TextBuffer* out);

u32 UiErrorShowFor(u32 parent, u32 childId, const UiErrorRecord& record);
u32 UiErrorShowCode(u32 parent, u32 childId, u32 code);
// The character-creation failure box: the code's text with the name, and
// the code; it raises 7 to try again and 6 to go back, then closes.
u32 UiErrorShowCreateFailure(u32 parent, u32 childId, u32 code, const char16_t* name);
u32 UiErrorOpen(u32 parent, u32 childId, const u16* text, u32 code);
// An error box tells its parent when its OK closed it (the re-authentication
// box: when it was given up), and the re-authentication box when signed in.
constexpr u32 kUiErrorNotifyClosed = 6;
constexpr u32 kUiErrorNotifySignedIn = 7;
// A failure box's second choice: try again.
constexpr u32 kUiErrorNotifyRetry = kUiErrorNotifySignedIn;
// The re-authentication box (code 14): it holds the dialog that asks for the
// password again and raises 7 to its parent when signed in, 6 when given up.
u32 UiErrorAuthBoxProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
// The error box with the text alone (no code); parent 0 is the root.
u32 UiErrorFrameCreate(u32 parent, u32 childId, const u16* text, u32 flags, u32 flags2);
