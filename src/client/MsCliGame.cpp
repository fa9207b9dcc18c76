/*
 * Takes the player from a request for a map to a game connection, a loaded map and the close.
 * Play, travel and redirect record their request and send it; the posted answer starts a
 * connection, and the posted result of that attempt leads to the hello. The connection flags in
 * the mission context tie these steps together, marking what is pending, cancelled or waiting.
 * Once the map is ready, a timer keeps a small archive record of the server fresh, from which a
 * later run can reconnect without a new request. Outside calls go through a replaceable table of
 * services.
 */
#include "client/MsCliGame.h"

#include "base/rtl/ByteLe.h"
#include "base/rtl/Crc.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "base/rtl/Mem.h"
#include "base/rtl/Time.h"
#include "client/AcctCli.h"
#include "client/ChCliApi.h"
#include "client/CliNotify.h"
#include "client/CliUiMsg.h"
#include "client/GuCliApi.h"
#include "client/MsCliContext.h"
#include "client/MsCliMan.h"
#include "client/MsCliMsg.h"
#include "client/MsCliObserve.h"
#include "const/ConstMission.h"
#include "engine/agent/AgStore.h"
#include "engine/map/MapSight.h"
#include "events/EvtApi.h"
#include "events/EvtTypes.h"
#include "net/gc/GcApi.h"
#include "net/gc/GcGameCmd.h"
#include "net/gc/GcReq.h"
#include "platform/storage/File.h"
#include "platform/system/Build.h"
#include "text/LangApi.h"

#include <cmath>

using namespace IMsCli;

namespace {

// The last field read is the 4-byte value at offset 80, so the event needs 84 bytes.
constexpr u32 kEventEnterMapBytes = 84;
constexpr u32 kRefreshSeconds = 60;
constexpr u32 kPrefTextLanguage = 10;
constexpr u32 kPrefSecondLanguage = 11;
constexpr u32 kCancelRequest = 15;
constexpr u32 kCancelConnect = 16;

u32 (*s_prefReader)(u32) = nullptr;

// Until the start-up installs the preference store's reader, the hello says
// language 0.
u32 ReadPref(u32 index) {
    return s_prefReader ? s_prefReader(index) : 0;
}

// The order must match the fields of MsCliServices. ReadPref stands in for the preference reader
// and looks it up on each call, so the reader may be installed after this table is built.
MsCliServices Real() {
    return {GcEnterDefaultMap,     GcEnterMap,  GcConnectGame,      GcCancelRequests,
            GcGameClose,           GcSetDistrictLanguage, ReadPref,    GcGetAccountAccess,
            GcGetAccountAccess2,   EvtSetTimer, EvtKillTimer};
}

MsCliServices& Gc() {
    static MsCliServices s = Real();
    return s;
}

void Connect(const MsCliTarget& t, u32 notify) {
    Context* c = Ctx();
    // Has to be worked out before listeners run and the target changes: it tells them whether the
    // map now loaded is the very one being connected to, which holds only for a reconnectable map
    // in an own instance.
    const u32 same = MapExists() && t.mapId == c->mapId && c->instanceType == kMsCliInstanceOwn && t.reconnectable == 1;
    const u32 connecting[3] = {t.mapId, same, notify};
    CliBroadcast(UI_MSG_GAME_CONNECTING, uintptr_t(connecting), 0);
    c->target = t;
    c->connFlags |= kMsCliConnConnecting;
    // A load failure on the previous connection must not be reported as the reason when this one
    // closes.
    c->connFlags &= ~kMsCliConnMapLoadFailed;
    // Set after the copy, since the callers' targets do not carry the guild value.
    c->target.guildValue = GuCliGetConnectionValue();
    Gc().ConnectGame(t.token, t.mapId, t.address, t.value, c->target.guildValue, t.playFlag);
}

// Tells the server, and remembers for the close that follows, that the map
// could not be loaded.
void MapLoadFails() {
    Ctx()->connFlags |= kMsCliConnMapLoadFailed;
    MsCliSendMapLoadFailed();
}

// Saving again renews the record's minute stamp, without which MsCliRecordParse would in time
// refuse it as too old; the timer then arms itself for another 60 seconds.
void RefreshTimer(const EvtInfo*, const void*) {
    MsCliRecordSave();
    Gc().SetTimer(RefreshTimer, 0, float(kRefreshSeconds));
}

void BroadcastResult(u32 result, const u8* address, u32 extra) {
    MsCliConnectResult r{};
    r.result = result;
    MemCopy(r.address, address, kMsCliAddressBytes);
    r.extra = extra;
    CliBroadcast(UI_MSG_GAME_CONNECT_RESULT, uintptr_t(&r), 0);
}

void OnRequestAnswered(const u8* p) {
    Context* c = Ctx();
    // Cleared first, because the fallback below sends a new request that sets the pending flag
    // again.
    c->connFlags &= ~(kMsCliConnRequestPending | kMsCliConnCancelRequest);
    const u32 result = LeGet32(p);
    if (result == 0) {
        MsCliTarget t{};
        t.token = LeGet32(p + 4);
        t.mapId = LeGet32(p + 8);
        // The answer does not carry this; it is derived from the map's row.
        t.reconnectable = MsCliIsReconnectableMap(t.mapId);
        MemCopy(t.address, p + 56, kMsCliAddressBytes);
        t.value = LeGet32(p + 80);
        // Only a play request has a play flag; travel and redirect connect with 0.
        t.playFlag = c->last.kind == 1 ? c->last.playFlag : 0;
        Connect(t, 1);
        return;
    }
    // Falls back to a redirect without a map. That redirect becomes the last request with kind 3
    // and map 0, so a second result 20 fails this test and is reported instead of looping.
    if (result == 20 && (c->last.kind == 2 || (c->last.kind == 3 && c->last.mapId != 0))) {
        MsCliRedirect(1, 0, -3, 0, -1);
        return;
    }
    // Result 1 ends the request without telling the listeners.
    if (result == 1) return;
    BroadcastResult(result, p + 56, LeGet32(p + 12));
}

void OnAttemptFinished(const u8* p) {
    Context* c = Ctx();
    c->connFlags &= ~(kMsCliConnConnecting | kMsCliConnCancelConnect);
    const u32 result = LeGet32(p);
    if (result == 0) {
        if (c->entryFlags & kMsCliEntryInGame) LogPrintA(2, "MsCliGame: connected while already in game");
        c->entryFlags |= kMsCliEntryInGame;
        AcctCliEnterGame();
        GuCliDropOwnGuild();
        MsCliManBuildSkillFiles();
    }
    BroadcastResult(result, p + 12, 0);
    // A redirect that came during the attempt starts now that the connecting flag is clear.
    // Returning here keeps the attempt-done flag unset and the hello unsent until the redirected
    // attempt finishes.
    if (c->connFlags & kMsCliConnRedirectWaits) {
        c->connFlags &= ~kMsCliConnRedirectWaits;
        Connect(c->pending, 1);
        return;
    }
    c->connFlags |= kMsCliConnAttemptDone;
    MsCliHello();
}

void OnClosed(const u8* p) {
    Context* c = Ctx();
    u32 reason = LeGet32(p);
    // The close that follows a failed load would carry the connection's own reason; listeners get
    // the map failure instead, and the log keeps the original.
    if (c->connFlags & kMsCliConnMapLoadFailed) {
        c->connFlags &= ~kMsCliConnMapLoadFailed;
        LogPrintA(2, "MsCliGame: the connection ended (reason %u) after the map failed to load", reason);
        reason = kMsCliResultMapNotLoaded;
    }
    c->connFlags |= kMsCliConnAttemptDone;
    // Only reason 7 during refreshing keeps the record, with a new stamp, for a later reconnect.
    // The refreshing flag is tested here, so it may be cleared only afterwards.
    if (reason == 7 && (c->connFlags & kMsCliConnRefreshing))
        MsCliRecordSave();
    else
        MsCliDeleteSavedServer();
    if (c->connFlags & kMsCliConnRefreshing) {
        c->connFlags &= ~kMsCliConnRefreshing;
        Gc().KillTimer(RefreshTimer, 0);
    }
    const u32 payload[1] = {reason};
    CliBroadcast(UI_MSG_GAME_CONNECTION_CLOSED, uintptr_t(payload), 0);
    // Comes last because it resets the context, which the save above reads and the listeners may
    // still ask about.
    MsCliLeaveMap();
}

void OnPosted(const EvtInfo* info, const void* payload) {
    if (info->size < sizeof(EvtPostHeader)) return;
    EvtPostHeader h;
    MemCopy(&h, payload, sizeof h);
    // The header's length is cut to the bytes that really follow it: a header claiming 200 with 84
    // behind it passes on 84.
    const u32 room = info->size - u32(sizeof h);
    MsCliHandlePosted(h.code, static_cast<const u8*>(payload) + sizeof h, h.length < room ? h.length : room);
}

bool SameKey(const u8* a, const u8* b) {
    return MemCompare(a, b, 16) == 0;
}

}  // namespace

void MsCliInit() {
    EvtRegisterHandler(EVT_POSTED, OnPosted, 0);
}

// The handler goes first so that no posted event reaches a context being reset. Deleting the
// record means an orderly exit leaves nothing to reconnect to.
void MsCliShutdown() {
    EvtUnregisterHandler(EVT_POSTED, OnPosted);
    MsCliLeaveMap();
    MsCliDeleteSavedServer();
}

u32 MsCliIsReconnectableMap(u32 mapId) {
    if (!IsMap(mapId)) return 0;
    // Word 3 of the row is the map's type. Ids of 877 and above were turned away before the table
    // is read.
    const u32 type = ConstMissionGet(mapId)[3];
    return type == 2 || type == 14 || type == 18 ? 1 : 0;
}

void MsCliHandlePosted(u32 code, const void* payload, u32 length) {
    if (code != kGcEventEnterMap && code != kGcEventGameConnect && code != kGcEventGameClosed) return;
    // The handlers read fixed offsets without checks of their own, so the length must be proved
    // here; a close needs just its 4-byte reason.
    const u32 need = code == kGcEventEnterMap ? kEventEnterMapBytes : code == kGcEventGameConnect ? kGcGameConnectBytes : 4;
    if (length < need || !payload) {
        LogPrintA(2, "MsCliGame: posted event %u of %u bytes ignored (%u expected)", code, length, need);
        return;
    }
    const u8* p = static_cast<const u8*>(payload);
    if (code == kGcEventEnterMap)
        OnRequestAnswered(p);
    else if (code == kGcEventGameConnect)
        OnAttemptFinished(p);
    else
        OnClosed(p);
}

u32 MsCliGetConnFlags() {
    return Ctx()->connFlags;
}

void MsCliPlay(u32 flag) {
    Context* c = Ctx();
    c->connFlags |= kMsCliConnRequestPending;
    c->last = {};
    c->last.kind = 1;
    // EnterDefaultMap does not take the flag; it waits here until the answer arrives and is passed
    // on when connecting.
    c->last.playFlag = flag ? 1 : 0;
    Gc().EnterDefaultMap();
}

void MsCliTravel(u32 serverKind, const u8 target[16]) {
    Context* c = Ctx();
    c->connFlags |= kMsCliConnRequestPending;
    c->last = {};
    c->last.kind = 2;
    c->last.serverKind = serverKind;
    MemCopy(c->last.target, target, 16);
    Gc().EnterMap(s32(serverKind), 0, 0, -3, c->characterName, c->accessKey, target, u32(-1));
}

void MsCliRedirect(u32 serverKind, u32 mapId, s32 districtLanguage, u32 value, s32 extra) {
    // The low five bits must be 0 to 16: 0x21 counts as 1 and passes, while kMsCliNoServerKind,
    // 17, does not.
    if ((serverKind & 0x1F) > 16) {
        LogPrintA(2, "RedirectMission: %d %08x", mapId, serverKind);
        KV_ASSERTM(false, "MsCliGame: server kind");
    }
    Context* c = Ctx();
    c->connFlags |= kMsCliConnRequestPending;
    c->last = {};
    c->last.kind = 3;
    c->last.serverKind = serverKind;
    c->last.mapId = mapId;
    c->last.districtLanguage = districtLanguage;
    c->last.value = value;
    c->last.extra = extra;
    const u8 zero[16] = {};
    Gc().EnterMap(s32(serverKind), mapId, value, districtLanguage, c->characterName, c->accessKey, zero, u32(extra));
}

void MsCliRetryRequest() {
    // A copy is needed because the functions below clear the stored request before they fill it; a
    // reference would lose the travel target.
    const Request r = Ctx()->last;
    if (r.kind == 1)
        MsCliPlay(r.playFlag);
    else if (r.kind == 2)
        MsCliTravel(r.serverKind, r.target);
    else if (r.kind == 3)
        MsCliRedirect(r.serverKind, r.mapId, r.districtLanguage, r.value, r.extra);
}

// Skips the request step and connects straight to the saved server, with notify 0. Returns 0 and
// changes nothing when there is no usable record.
u32 MsCliReconnect() {
    MsCliSavedServer s;
    if (!MsCliRecordLoad(&s)) return 0;
    // Done before Connect, which asks the guild client for its connection value.
    GuCliClearOwnGuild();
    MsCliTarget t{};
    t.token = s.token;
    t.mapId = s.mapId;
    t.reconnectable = s.reconnectable;
    MemCopy(t.address, s.address, kMsCliAddressBytes);
    t.value = s.value;
    t.playFlag = s.playFlag;
    Connect(t, 0);
    return 1;
}

// The record must also pass the checks of MsCliRecordParse, so a matching key in an expired record
// gives 0.
u32 MsCliHasSavedAccess(const u8 key[16]) {
    MsCliSavedServer s;
    return MsCliRecordLoad(&s) && SameKey(s.accessKey, key) ? 1 : 0;
}

void MsCliGetServerAddress(u8 out[kMsCliAddressBytes]) {
    MemCopy(out, Ctx()->target.address, kMsCliAddressBytes);
}

u32 MsCliGetSavedServerAddress(u8 out[kMsCliAddressBytes]) {
    MsCliSavedServer s;
    if (!MsCliRecordLoad(&s)) {
        MemZero(out, kMsCliAddressBytes);
        return 0;
    }
    MemCopy(out, s.address, kMsCliAddressBytes);
    return 1;
}

void MsCliDeleteSavedServer() {
    if (ArchiveHasDefault()) ArchiveFileDelete(nullptr, kMsCliRecordFileId);
}

void MsCliCancelConnect() {
    Context* c = Ctx();
    // The cancel flag keeps a repeated call from cancelling twice; OnAttemptFinished clears it.
    // The close below is asked for whether or not an attempt was running.
    if ((c->connFlags & kMsCliConnConnecting) && !(c->connFlags & kMsCliConnCancelConnect)) {
        c->connFlags |= kMsCliConnCancelConnect;
        Gc().CancelRequests(kCancelConnect);
    }
    Gc().CloseGame();
}

void MsCliDisconnect() {
    Gc().CloseGame();
}

// Cancels a pending request and a pending attempt independently, each at most once, and unlike
// MsCliCancelConnect leaves the game connection open.
void MsCliCancelRequests() {
    Context* c = Ctx();
    if ((c->connFlags & kMsCliConnRequestPending) && !(c->connFlags & kMsCliConnCancelRequest)) {
        c->connFlags |= kMsCliConnCancelRequest;
        Gc().CancelRequests(kCancelRequest);
    }
    if ((c->connFlags & kMsCliConnConnecting) && !(c->connFlags & kMsCliConnCancelConnect)) {
        c->connFlags |= kMsCliConnCancelConnect;
        Gc().CancelRequests(kCancelConnect);
    }
}

void MsCliHello() {
    Context* c = Ctx();
    const u32 both = kMsCliConnAttemptDone | kMsCliConnMapKnown;
    // The hello needs both a finished attempt and a known map, so an early call does nothing and a
    // call made once both hold sends it.
    if ((c->connFlags & both) != both) return;
    if (c->connFlags & kMsCliConnPlainHello) {
        MsCliSendHelloPlain();
        return;
    }
    u32 a = Gc().PrefNumber(kPrefTextLanguage);
    u32 b = Gc().PrefNumber(kPrefSecondLanguage);
    // A preference that is out of range or not accepted is sent as 0: 11 becomes 0 in either
    // place. The two languages pass different tests.
    if (!(a <= 10 && LangIsNotSeven(a))) a = 0;
    if (!(b <= 10 && LangIsSupported(b))) b = 0;
    MsCliSendHello(a, b);
}

void MsCliMapReady() {
    Context* c = Ctx();
    if (c->instanceType == kMsCliInstanceOwn && !(c->entryFlags & kMsCliEntryObserving)) MsCliManUpdate();
    // Read before the flag is set, or a first call would look like a repeated one.
    const bool running = (c->connFlags & kMsCliConnRefreshing) != 0;
    c->connFlags |= kMsCliConnRefreshing;
    MsCliRecordSave();
    // A second 401 re-arms the one timer rather than starting another.
    if (running) Gc().KillTimer(RefreshTimer, 0);
    Gc().SetTimer(RefreshTimer, 0, float(kRefreshSeconds));
}

void MsCliOnRedirect(const MsCliTarget* target, s32 districtLanguage) {
    // The server answers an observe request by sending the client on.
    MsCliObserveEnd();
    Gc().SetDistrictLanguage(districtLanguage);
    Context* c = Ctx();
    MsCliTarget t = *target;
    t.playFlag = 0;
    // Two attempts must not overlap, so the target waits for OnAttemptFinished. There is one
    // waiting place: a later redirect replaces an earlier one.
    if (c->connFlags & kMsCliConnConnecting) {
        c->pending = t;
        c->connFlags |= kMsCliConnRedirectWaits;
        return;
    }
    Connect(t, 1);
}

void MsCliOnErrorRedirect(u32 mapId) {
    MsCliObserveEnd();
    const u32 flag = MsCliIsReconnectableMap(mapId);
    const u32 kind = MsCliGetServerKind(mapId, flag);
    // MsCliRedirect would reject this kind, so a map without a server is logged and dropped here.
    if (kind == kMsCliNoServerKind) {
        LogPrintA(2, "OnErrorRedirect: ms%d mp%d", mapId, flag);
        return;
    }
    MsCliRedirect(kind, mapId, -3, 0, -1);
}

void MsCliLoadMap(u32 fileId, float x, float y, u32 plane, u32 angleByte, u32 value, u32 confirm) {
    KV_ASSERTM(fileId != 0, "MsCliGame: map file id 0");
    Context* c = Ctx();
    // An entry position that is no place can never be reached: the load
    // fails as for a damaged map rather than wait for ever.
    if (!std::isfinite(x) || !std::isfinite(y)) {
        LogNoticeA(2, "MsCliGame: map file %u entered at a position that is not finite; the load fails", fileId);
        MapLoadFails();
        return;
    }
    MapPos position{x, y, plane, 0};
    // A listener reports failure by setting this pointer to null through load.position; if it is
    // still set after the broadcast, the map counts as loaded.
    MapPos* pointer = &position;
    char16_t name[4] = {};
    FileIdToName(fileId, name);
    MsCliMapLoad load{};
    load.fileName = name;
    load.mapId = c->mapId;
    load.instanceType = c->instanceType;
    load.x = x;
    load.y = y;
    // Turns 0 to 255 into radians: 255 gives about 6.2832, a full turn.
    load.angle = 2.0f * float(angleByte) * 0.012319972f;
    load.value = value;
    load.position = &pointer;
    CliBroadcast(UI_MSG_MAP_LOAD, uintptr_t(&load), 0);
    if (pointer) {
        // The bounds can be checked only after the load. Edges count as inside: with x from 0 to
        // 100, 100 passes and 100.5 fails. Without a rectangle the position is accepted.
        const AgContext* agents = AgStore();
        if (agents && agents->hasRect &&
            (x < agents->rect[0] || x > agents->rect[2] || y < agents->rect[1] || y > agents->rect[3])) {
            LogNoticeA(2, "MsCliGame: map file %u entered at (%g, %g), off the map; the load fails", fileId, x, y);
            MapLoadFails();
            return;
        }
        if (confirm == 1) MsCliSendMapLoaded();
        return;
    }
    // The map could not be loaded: its files are damaged; fetch them again.
    u32 a = 0, b = 0;
    if (fileId && ArchiveHasDefault() && ArchiveFileGetIdRange(nullptr, fileId, &a, &b)) {
        LogNoticeA(2, "MsCliGame: map file %u could not be loaded; deleting files %u and %u", fileId, a, b);
        // An id of 0 names no file here, and two equal ids are deleted once.
        if (a) ArchiveFileDelete(nullptr, a);
        if (b && b != a) ArchiveFileDelete(nullptr, b);
    } else {
        LogNoticeA(2, "MsCliGame: map file %u could not be loaded and is not in the archive", fileId);
    }
    MapLoadFails();
}

void MsCliOnPlaceRefused(u32 agentId) {
    // A refusal that concerns another agent, or comes with id 0, does not fail the load.
    if (!agentId || agentId != ChCliGetOwnAgentId()) return;
    // The own character can never appear: the map's load fails rather than wait for ever.
    LogNoticeA(2, "MsCliGame: the own character (agent %u) has no place on the map; the load fails", agentId);
    MapLoadFails();
}

// Packs 73 bytes without padding: version at 0, address in 17 to 40, key in 49 to 64. The checksum
// at 69 covers bytes 0 to 68, so it must be written last. MsCliRecordParse reads the same offsets.
void MsCliRecordBuild(const MsCliSavedServer* r, u8 out[kMsCliRecordBytes]) {
    out[0] = u8(kMsCliRecordVersion);
    LePut32(out + 1, r->build);
    LePut32(out + 5, r->token);
    LePut32(out + 9, r->mapId);
    LePut32(out + 13, r->reconnectable);
    MemCopy(out + 17, r->address, kMsCliAddressBytes);
    LePut32(out + 41, r->value);
    LePut32(out + 45, r->playFlag);
    MemCopy(out + 49, r->accessKey, 16);
    LePut32(out + 65, r->minutes);
    LePut32(out + 69, CrcCompute(0, out, 69));
}

u32 MsCliRecordParse(const u8* bytes, u32 size, u32 build, u32 minutes, MsCliSavedServer* out) {
    static_assert(kMsCliRecordBytes == 1 + 4 * 4 + kMsCliAddressBytes + 4 + 4 + 16 + 4 + 4);
    if (!bytes || size != kMsCliRecordBytes) return 0;
    if (bytes[0] != kMsCliRecordVersion) return 0;
    if (LeGet32(bytes + 69) != CrcCompute(0, bytes, 69)) return 0;
    MsCliSavedServer r{};
    r.build = LeGet32(bytes + 1);
    r.token = LeGet32(bytes + 5);
    r.mapId = LeGet32(bytes + 9);
    r.reconnectable = LeGet32(bytes + 13);
    MemCopy(r.address, bytes + 17, kMsCliAddressBytes);
    r.value = LeGet32(bytes + 41);
    r.playFlag = LeGet32(bytes + 45);
    MemCopy(r.accessKey, bytes + 49, 16);
    r.minutes = LeGet32(bytes + 65);
    if (r.build != build) return 0;
    // A record stamped later than now is refused, as after the system clock was set back. An age
    // of exactly kMsCliRecordMinutes is still accepted.
    if (minutes < r.minutes || minutes - r.minutes > kMsCliRecordMinutes) return 0;
    *out = r;
    return 1;
}

u32 MsCliRecordLoad(MsCliSavedServer* out) {
    if (!ArchiveHasDefault() || !ArchiveStreamExists(nullptr, kMsCliRecordFileId, 0)) return 0;
    HFile file = FileOpenId(kMsCliRecordFileId, kFileRead, nullptr);
    if (!file) return 0;
    u32 size = 0;
    const u8* data = static_cast<const u8*>(FileRead(file, &size));
    // Parsing copies the fields out, so the file's data can be freed right after. A failed read
    // passes null and is refused there.
    const u32 ok = MsCliRecordParse(data, data ? size : 0, BuildGetNumber(), TimeGetMinutes2001(), out);
    if (data) FileFreeData(file, data);
    HandleClose(file);
    return ok;
}

void MsCliRecordSave() {
    Context* c = Ctx();
    // Deletes rather than just skips, so that an older record cannot lead a reconnect to a server
    // the player has left.
    if (!c->target.reconnectable || (c->connFlags & kMsCliConnPlainHello)) {
        MsCliDeleteSavedServer();
        return;
    }
    if (!ArchiveHasDefault()) return;
    HFile file = FileOpenId(kMsCliRecordFileId, kFileWrite, nullptr);
    if (!file) return;
    MsCliSavedServer r{};
    r.build = BuildGetNumber();
    r.token = c->target.token;
    r.mapId = c->target.mapId;
    r.reconnectable = c->target.reconnectable;
    MemCopy(r.address, c->target.address, kMsCliAddressBytes);
    r.value = c->target.value;
    r.playFlag = c->target.playFlag;
    // Stored so that MsCliHasSavedAccess can tell whether the record belongs to a given key.
    MemCopy(r.accessKey, c->accessKey, 16);
    r.minutes = TimeGetMinutes2001();
    u8 bytes[kMsCliRecordBytes];
    MsCliRecordBuild(&r, bytes);
    FileWrite(file, bytes, kMsCliRecordBytes);
    HandleClose(file);
}

// Replaces the whole table at once; null brings the real services back.
void MsCliSetHooksForTest(const MsCliServices* services) {
    Gc() = services ? *services : Real();
}

void MsCliSetInstanceTypeForTest(u32 type) {
    Ctx()->instanceType = type;
}

const MsCliServices& MsCliGetServices() {
    return Gc();
}

void MsCliSetPrefReader(u32 (*read)(u32 index)) {
    s_prefReader = read;
}
