#pragma once
// Map travel: the game-server request, the connection to the game server, the
// hello, map loading, redirects, and the reconnect record that lets a client
// that lost its connection return to the same game server within ten minutes.
// Game thread only.

#include "base/rtl/Types.h"
#include "events/EvtTypes.h"

constexpr u32 kMsCliAddressBytes = 24;
constexpr u32 kMsCliRecordBytes = 73;
constexpr u32 kMsCliRecordFileId = 11;
constexpr u32 kMsCliRecordVersion = 1;
constexpr u32 kMsCliRecordMinutes = 10;

// Connection flags.
constexpr u32 kMsCliConnPlainHello = 0x1;
constexpr u32 kMsCliConnCancelConnect = 0x2;
constexpr u32 kMsCliConnCancelRequest = 0x4;
constexpr u32 kMsCliConnRefreshing = 0x8;
constexpr u32 kMsCliConnRedirectWaits = 0x10;
constexpr u32 kMsCliConnConnecting = 0x20;
constexpr u32 kMsCliConnAttemptDone = 0x40;
constexpr u32 kMsCliConnMapKnown = 0x80;
constexpr u32 kMsCliConnRequestPending = 0x200;
constexpr u32 kMsCliConnMapLoadFailed = 0x400;  // message 146 went out on this connection

// The close reason the interface is given when the connection ends after the
// client told the server its map could not be loaded (whatever reason the
// close itself had): the box then names the map, not a lost connection. A
// code of this client's own, outside the servers' codes.
constexpr u32 kMsCliResultMapNotLoaded = 902;

// Where a game server is, as the account server names it.
struct MsCliTarget {
    u32 token;
    u32 mapId;
    u32 reconnectable;
    u8 address[kMsCliAddressBytes];
    u32 value;
    u32 guildValue;
    u32 playFlag;
};

// The reconnect record's fields.
struct MsCliSavedServer {
    u32 build;
    u32 token;
    u32 mapId;
    u32 reconnectable;
    u8 address[kMsCliAddressBytes];
    u32 value;
    u32 playFlag;
    u8 accessKey[16];
    u32 minutes;
};

// Requests.
// The account name the UI logged in with (64 units kept).
constexpr u32 kMsCliAccountNameUnits = 64;
void MsCliSetAccountName(const char16_t* name);
const char16_t* MsCliGetAccountName();
void MsCliPlay(u32 flag);
void MsCliTravel(u32 serverKind, const u8 target[16]);
void MsCliRedirect(u32 serverKind, u32 mapId, s32 districtLanguage, u32 value, s32 extra);
void MsCliRetryRequest();
u32 MsCliReconnect();
u32 MsCliHasSavedAccess(const u8 key[16]);
void MsCliGetServerAddress(u8 out[kMsCliAddressBytes]);
u32 MsCliGetSavedServerAddress(u8 out[kMsCliAddressBytes]);
void MsCliDeleteSavedServer();
void MsCliCancelConnect();
// Drops the game-server connection; its close arrives as posted event 31.
void MsCliDisconnect();
void MsCliCancelRequests();

u32 MsCliGetConnFlags();
// A posted event of the game thread: the answers of the game-server request
// (29), the connection attempt (30) and the connection's close (31); other
// codes are not the mission client's. A payload shorter than its code's is
// logged and ignored.
void MsCliHandlePosted(u32 code, const void* payload, u32 length);
// Loads a map file the server names; confirm 1 answers with the loaded message.
void MsCliLoadMap(u32 fileId, float x, float y, u32 plane, u32 angleByte, u32 value, u32 confirm);
// The agent channel refused an agent's position: when it is the own
// character, the map's load fails (message 146) with one log line.
void MsCliOnPlaceRefused(u32 agentId);
// Map ready: the record is kept fresh from now on.
void MsCliMapReady();
// Redirect to another game server (taken at once, or after the attempt under way).
void MsCliOnRedirect(const MsCliTarget* target, s32 districtLanguage);
// Error redirect for a map.
void MsCliOnErrorRedirect(u32 mapId);
// The hello, once the attempt has finished and the map is known.
void MsCliHello();
// 1 when the map's type makes it reconnectable; 0 for no map row.
u32 MsCliIsReconnectableMap(u32 mapId);

// The record's bytes. Build -> 73 bytes with its CRC; parse -> 1 when the bytes
// are a record of this build, dated from minutes - 10 to minutes.
void MsCliRecordBuild(const MsCliSavedServer* record, u8 out[kMsCliRecordBytes]);
u32 MsCliRecordParse(const u8* bytes, u32 size, u32 build, u32 minutes, MsCliSavedServer* out);
// The valid record on disk, or 0.
u32 MsCliRecordLoad(MsCliSavedServer* out);
void MsCliRecordSave();

// The server-connection operations and the preference map travel calls; each
// member starts as the real one. Tests replace them (null: the real ones again).
struct MsCliServices {
    void (*EnterDefaultMap)();
    void (*EnterMap)(s32 kind, u32 mapId, u32 value, s32 language, const char16_t* character, const u8 key[16],
                     const u8 target[16], u32 extra);
    void (*ConnectGame)(u32 token, u32 mapId, const u8 address[24], u32 value, u32 guildValue, u32 playFlag);
    void (*CancelRequests)(u32 operation);
    void (*CloseGame)();
    void (*SetDistrictLanguage)(s32 code);
    u32 (*PrefNumber)(u32 index);
    u64 (*AccountAccess)(u32 flag);
    u64 (*AccountAccess2)(u32 flag);
    void (*SetTimer)(EvtHandlerProc callback, u32 parameter, float seconds);
    void (*KillTimer)(EvtHandlerProc callback, u32 parameter);
};
const MsCliServices& MsCliGetServices();
// The preference store sits above the game modules: the start-up installs its
// number reader for the hello's two languages.
void MsCliSetPrefReader(u32 (*read)(u32 index));
void MsCliSetHooksForTest(const MsCliServices* services);
// Tests: the instance type a map entry would set, for windows pictured
// without a world.
void MsCliSetInstanceTypeForTest(u32 type);
