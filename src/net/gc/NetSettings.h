#pragma once
// The values that belong to the servers' operator and come with no build: the
// server domain, the key-agreement block and the credential public key. They
// are read once from the host registry, key "Network" under the product's key
// (user store first, then machine store):
//   "Domain"         text, the publisher's domain without the top-level domain
//   "KeyParams"      hexadecimal text of the 136-byte key-agreement block
//   "CredentialKey"  hexadecimal text of the 3-byte exponent and the 256-byte
//                    modulus, both little-endian (259 bytes)
//   "FileServer1" .. "FileServer12"
//                    text "a.b.c.d:port": looked up in place of file-server
//                    host N's built name (deployments without a domain)
//   "DiagWebProbe", "DiagServer", "DiagAuthServer", "DiagTrace"
//                    texts "name" or "name:port": the diagnostic mode's web
//                    probe, its two extra servers and its trace host
//   "PhonePayHost"   text "host" or "host:port": the phone-payment provider's
//                    pages (terms, privacy, support) are opened there over https
//   "SendNames"      number: 0 keeps the user and computer names out of the
//                    identification the authentication server receives (two
//                    empty texts are sent); any other value, or none, sends them
// A missing or malformed value reads as absent (logged once).

#include "base/rtl/Types.h"

constexpr u32 kNetDomainChars = 64;
constexpr u32 kNetCredentialKeyBytes = 3 + 256;

// Empty text when absent.
const char* NetSettingsGetDomain();
// Null (size 0) when absent. The bytes stay valid until the next set.
const u8* NetSettingsGetKeyParams(u32* size);
const u8* NetSettingsGetCredentialKey(u32* size);

constexpr u32 kNetFileServerHosts = 12;
constexpr u32 kNetFileServerChars = 64;
// Host 1..12; the empty text when absent.
const char16_t* NetSettingsGetFileServer(u32 host);

constexpr u32 kNetDiagWebProbe = 0;
constexpr u32 kNetDiagServer = 1;
constexpr u32 kNetDiagAuthServer = 2;
constexpr u32 kNetDiagTrace = 3;
constexpr u32 kNetDiagTargets = 4;
// The empty text when absent.
const char16_t* NetSettingsGetDiagTarget(u32 which);
void NetSettingsSetDiagTarget(u32 which, const char16_t* text);

// The empty text when absent.
const char16_t* NetSettingsGetPhonePayHost();
void NetSettingsSetPhonePayHost(const char16_t* text);
// 1 unless the "SendNames" value is 0.
u32 NetSettingsGetSendNames();

// Tests and tools: replace a value (null or empty: absent) and stop reading
// the registry; NetSettingsReload reads it again on next use.
void NetSettingsSetDomain(const char* domain);
void NetSettingsSetKeyParams(const u8* bytes, u32 size);
void NetSettingsSetCredentialKey(const u8* bytes, u32 size);
void NetSettingsSetFileServer(u32 host, const char16_t* text);
void NetSettingsSetSendNames(u32 on);
void NetSettingsReload();
// Hexadecimal text (blanks allowed between bytes) -> bytes written, or 0 when
// the text is malformed or longer than capacity.
u32 NetSettingsParseHex(const char16_t* text, u8* out, u32 capacity);
