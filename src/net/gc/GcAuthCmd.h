#pragma once
// The authentication protocol: channel kind 3, the link that exists while a
// connection to the authentication server is up, what the client sends
// unasked (identification, keepalive, the checksum of archive file 10, the
// system record) and the handlers of the server's messages. Game thread only.
//
// Kept because the servers speak it: logins may send the password text
// (message 0x12, when the server asks for the new form), inside RC4 only; the
// password hash is an unsalted SHA-1 that works in place of the password.

#include "base/rtl/Types.h"
#include "net/gc/GcAuthAddress.h"

struct ExeIoSocket;

constexpr u32 kGcBuildNumber = 36659;
constexpr u32 kGcFile10Id = 10;
constexpr u32 kGcFile10MaxSize = 32768;
constexpr u32 kGcMachineIdBytes = 16;

// Events of the protocol itself.
constexpr u32 kGcEventMotd = 10;
constexpr u32 kGcEventFile10 = 51;

void GcAuthRegister();
void GcAuthUnregister();
// The protocol procedure of kind 3.
int GcAuthOnSocket(u32 notification, ExeIoSocket* socket, u32 length, const void* data, uintptr_t* state);
// 0 and the current link's key; else key 0 and -1 while a link is being made,
// else the connection manager's status.
s32 GcAuthGetConnection(u32* key);
bool GcAuthIsLoggedIn();
// Sends on the current link (the caller made sure there is one).
void GcAuthSend(const uintptr_t* words, u32 count);
u32 GcAuthGetChallenge();
// Non-zero: logins use message 0x12.
u32 GcAuthUsesNewForm();
void GcAuthSetLanguage(u32 code);
void GcAuthSetClientTag(u32 value);
u32 GcAuthGetLanguage();
// Without a link: -1 and the connection status. Otherwise the value and its status.
s32 GcAuthGetMotd(s32* value);
s32 GcAuthGetFile10Status();
// Logout notice 0x0D {0}; silent without a link.
void GcAuthLogoutNotice();
// Direct one-field sends (code, value) -> the connection status, 0 when sent.
s32 GcAuthSendDirect(u32 code, uintptr_t value);
// The machine id, computed once per run.
void GcAuthGetMachineId(u8 out[kGcMachineIdBytes]);
// A server address of family 2 with a non-zero IPv4 address.
bool GcAddressIsUsable(const u8* address);
// Called by the login when its reply arrived: the once-per-link messages.
void GcAuthOnLoginReply();
// Harnesses without an event context: no keepalive timer (on by default).
void GcAuthSetKeepaliveTimer(u32 on);
// Tests: forget the per-run state (machine id, file 10 checksum, link start).
void GcAuthResetForTests();
