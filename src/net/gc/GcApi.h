#pragma once
// The server-connection API: start and shutdown, logins (direct with a
// password proof, or through the account portal), the account and character
// state a login fills, and the account, character and map operations of the
// screens. Each operation queues a request or sends one message; every result
// reaches the UI context (the context that called GcApiStart) as a posted
// event. Game thread only.
//
// The password hash and the portal password text are kept in memory only, for
// GcRelogin; they are never logged nor posted, and are wiped at logout and
// shutdown.

#include "base/rtl/Types.h"
#include "platform/io/ExeIo.h"

struct MsgFlushList;

constexpr u32 kGcAccountUnits = 64;
constexpr u32 kGcNameUnits = 20;
constexpr u32 kGcPasswordUnits = 100;
constexpr u32 kGcLoginBlockBytes = 336;
constexpr u32 kGcCharacterBytes = 132;
constexpr u32 kGcMessageEntryBytes = 624;
constexpr u32 kGcServerDataMax = 1024;

// Completion and notice events.
constexpr u32 kGcEventLogin = 14;
constexpr u32 kGcEventAccountState = 15;
constexpr u32 kGcEventAccountUpdate = 26;
constexpr u32 kGcEventEnterMap = 29;
constexpr u32 kGcEventServerMessage = 46;
constexpr u32 kGcEventMessageAdded = 48;
constexpr u32 kGcEventMessageList = 50;

// Offsets in the login result block.
constexpr u32 kGcLoginResult = 0;
constexpr u32 kGcLoginAccount = 4;
constexpr u32 kGcLoginCharacter = 132;
constexpr u32 kGcLoginSecondName = 172;
constexpr u32 kGcLoginAddress = 212;
constexpr u32 kGcLoginTerritory = 236;
constexpr u32 kGcLoginPortalFailed = 240;
constexpr u32 kGcLoginAccountState = 244;
constexpr u32 kGcLoginValueB = 248;
constexpr u32 kGcLoginAccountCode = 252;
constexpr u32 kGcLoginAccountKey = 256;
constexpr u32 kGcLoginPlayKey = 272;
constexpr u32 kGcLoginAccess1 = 288;
constexpr u32 kGcLoginAccess2 = 296;
constexpr u32 kGcLoginValueI = 304;
constexpr u32 kGcLoginUsedCount = 308;
constexpr u32 kGcLoginValues1B = 312;
constexpr u32 kGcLoginHas22 = 320;
constexpr u32 kGcLoginBytes22 = 324;

void GcApiStart(u32 clientPort);
void GcApiShutdown();
// False before GcApiStart and after GcApiShutdown: a request queued then
// would wait for a connection that never comes.
bool GcApiIsStarted();
void GcFlushSends();
MsgFlushList* GcApiGetFlushList();
void GcCancelRequests(u32 operation);

void GcLogin(const char16_t* account, const char16_t* password, const char16_t* character,
             const char16_t* secondName, u32 portal);
void GcRelogin();
void GcLogout();
u32 GcGetLoginFlag();
// The length of the password the player typed; only recorded, nothing is sent.
void GcSetPasswordLength(u32 length);
u32 GcGetPasswordLength();

// Operations that queue a request.
void GcChangeAccountName(const char16_t* newName, const char16_t* password);
void GcRequestAccountNotice();
void GcSendAccountText(const char16_t* text);
void GcChangePassword(const char16_t* oldPassword, const char16_t* newPassword);
u32 GcUploadData(u32 size, const void* bytes);
void GcWriteAddress(const char16_t* const lines[7]);
void GcReadAddress();
void GcReadContentList();
void GcCharacterRequest(const char16_t* name);
void GcRequestDistrictCounts(u32 a, u32 b, u32 c);
void GcEnterMap(s32 a, u32 b, u32 c, s32 language, const char16_t* character, const u8 key[16],
                const u8 key2[16], u32 e);
void GcEnterDefaultMap();
void GcSendNameRequest(const char16_t* name);
void GcCreateCharacter(const char16_t* name, const u8 key[16], u32 size, const void* appearance);
void GcRenameCharacter(const char16_t* oldName, const char16_t* newName);
void GcRenameCharacterPaid(const char16_t* oldName, const char16_t* newName);
void GcFriendRequest(const char16_t* name, u32 value);
void GcFriendRequest2(const char16_t* firstName, const char16_t* name, u32 value);
void GcRequestAccountValue();
void GcSendCode(const char16_t* text);
// Account creation has no message here: it logs that it is not available and
// posts event 13 with result 3 (the server cannot be reached).
constexpr u32 kGcEventAccountCreated = 13;
constexpr u32 kGcCreateNotAvailable = 3;
void GcCreateAccount(const char16_t* email, const char16_t* password);
// The agreement version the player accepted: there is no message for it, so
// it is only kept (and logged as not sent).
void GcAcceptEula(u32 version);
u32 GcGetAcceptedEula();

// Direct operations -> the connection status, 0 when sent.
s32 GcSetStatus(u32 value);
s32 GcSendText(const char16_t* text);
s32 GcSendByteSetting(u32 value);

// Getters.
void GcGetAccountName(char16_t* out, u32 size);
s32 GcGetMotd(s32* value);
s32 GcGetFile10Status();
u32 GcGetCharacterInfo(u32 index, u8 out[kGcCharacterBytes]);
u32 GcFindCharacter(const char16_t* name, u8 out[kGcCharacterBytes]);
u32 GcGetCharacterCount();
u32 GcFindMessageEntry(const u8 id[16], u8 out[kGcMessageEntryBytes]);
u32 GcGetAccountLanguage();
u32 GcGetDistrictLanguage();
void GcSetDistrictLanguage(s32 code);
u32 GcGetAccountCode();
// The login reply carries no account type here: 0 unless a test sets one.
u32 GcGetAccountType();
void GcSetAccountTypeForTest(u32 type);
// Tests: the account region code a login reply would set.
void GcSetAccountCodeForTest(u32 code);
// Tests: the access sets, owned counts (pairs of u16 {id, count}) and the
// district language a login reply would set.
void GcSetAccountStateForTest(u64 access1, u64 access2, const u8* idCounts, u32 idCountBytes, u32 language);
u64 GcGetAccountAccess(u32 flag);
u64 GcGetAccountAccess2(u32 flag);
u32 GcGetAccountIdCount(u32 id);
u32 GcGetUsedCount();
void GcIncUsedCount();
// The server data block; empty with status -1 while none has arrived.
s32 GcGetServerData(u8* out, u32 capacity, u32* size);
void GcGetCurrentCharacter(char16_t out[kGcNameUnits]);
void GcGetPlayKey(u8 out[16]);
void GcGetAccountKey(u8 out[16]);

// Protocol side: the handler of the account and login messages of channel 3.
int GcApiOnAuthMessage(u32 code, const void* record);
// The portal's game token arrived: queue the portal login.
void GcApiPortalLogin(const u8 userId[16], const u8 token[16]);
// Event 14 of a failed portal login.
void GcApiPostPortalFailure(u32 result);
// The portal flow's stored fields.
const char16_t* GcApiPortalGameAccount();
void GcApiSetPortalGameAccount(const char16_t* name);
// The game accounts the portal listed for the portal account (none while the
// portal is not loaded); the portal side sets them.
u32 GcGetGameAccountCount();
const char16_t* GcGetGameAccountName(u32 index);
void GcApiSetGameAccountList(const char16_t* const* names, u32 count);
