/*
 * Connects the mission channel's messages to the client. HandlerFor picks a handler by message id;
 * the handler reads its record's fields in order, updates the mission context or calls the module
 * concerned, and in many cases broadcasts a UI message. Longer texts arrive in pieces through
 * message 433 and gather in the context until 385 or 386 takes them. Entering a map takes either
 * 412, which leads to the hello, with 408 naming the map file, or 422, which carries entry and
 * load together. The send functions at the end each build one outgoing record and pass it to
 * CliSend.
 */
#include "client/MsCliMsg.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "base/rtl/Mem.h"
#include "base/rtl/Prop.h"
#include "client/ChCliViews.h"
#include "client/CliNotify.h"
#include "client/CliUiMsg.h"
#include "client/ItCli.h"
#include "client/MsCliClock.h"
#include "client/MsCliContext.h"
#include "client/MsCliFeat.h"
#include "client/MsCliMan.h"
#include "client/MsCliMsgTables.h"
#include "client/MsCliObserve.h"
#include "client/MsCliProgress.h"
#include "client/MsCliTourn.h"
#include "client/MsnScore.h"
#include "client/MsnTeam.h"
#include "engine/agent/AgApi.h"
#include "engine/map/MapEnv.h"
#include "engine/map/MapPath.h"
#include "platform/storage/File.h"

#include <string>

using namespace IMsCli;

using namespace IChCliViews;

namespace {

// Returns 1 just as the normal path does, so a handler can log and leave in one statement.
int Drop(u32 id, const char* why) {
    LogPrintA(2, "Mission message %u dropped: %s", id, why);
    return 1;
}

// A row of the receive table that no case of HandlerFor names (none does
// today): noted once per id and dropped.
int Unhandled(const void* record, void*) {
    const u32 id = CliRecord(record).Id();
    if (Ctx()->unbuiltLogged.insert(id).second) LogPrintA(2, "Mission message %u: no handler", id);
    return 1;
}

int OnEntryBits(const void* record, void*) {
    CliRecord r(record);
    const u32 bits = r.U32();
    Context* c = Ctx();
    // Only the three flags this message carries are cleared first, so the other entry flags, such
    // as the observing one, survive. A message word of 5 sets kMsCliEntryBit0 and
    // kMsCliEntryFlag8.
    c->entryFlags &= ~(kMsCliEntryBit0 | kMsCliEntryFlag4 | kMsCliEntryFlag8);
    if (bits & 1) c->entryFlags |= kMsCliEntryBit0;
    if (bits & 2) c->entryFlags |= kMsCliEntryFlag4;
    if (bits & 4) c->entryFlags |= kMsCliEntryFlag8;
    if (!MapPathDataMatches()) {
        LogPrintA(2, "Client pathing data out of sync with server.  You may observe your character 'warping' "
                     "during movement.");
        AgApiSuppressSyncLog();
    }
    CliBroadcast(UI_MSG_ENTRY_FLAGS_CHANGED, 0, 0);
    return 1;
}

// Ends the accumulated text: -> it, with its terminator.
std::u16string TakeText() {
    Context* c = Ctx();
    // Ptr() may be null when no piece came before the end message, and the text is then empty.
    std::u16string t(c->text.Ptr() ? c->text.Ptr() : u"", c->text.Count());
    // The buffer and the cut mark are reset together, so the next text starts empty and can log
    // its own overflow.
    c->text.Destroy();
    c->textCut = 0;
    return t;
}

int OnNoticeEnd(const void* record, void*) {
    CliRecord r(record);
    const u32 green = r.U32();
    // The broadcast carries a pointer into t, so t has to outlive the call. Listeners that want
    // the text later need their own copy.
    const std::u16string t = TakeText();
    MsCliNoticeText n{t.c_str(), nullptr, 0, -1.0f, green ? 0xFF00FF00u : 0xFFFF0000u};
    CliBroadcast(UI_MSG_NOTICE_TEXT, uintptr_t(&n), 0);
    return 1;
}

int OnServerTextEnd(const void*, void*) {
    const std::u16string t = TakeText();
    CliBroadcast(UI_MSG_SERVER_TEXT, uintptr_t(t.c_str()), 0);
    return 1;
}

int OnChapterMasks(const void* record, void*) {
    CliRecord r(record);
    Context* c = Ctx();
    // The record's order is C, D, A, B, not alphabetical; sorting these lines would swap the
    // masks.
    c->maskC = r.U32();
    c->maskD = r.U32();
    c->maskA = r.U32();
    c->maskB = r.U32();
    CliBroadcast(UI_MSG_CHAPTER_ACCESS_CHANGED, 0, 0);
    return 1;
}

int OnCharacterName(const void* record, void*) {
    CliRecord r(record);
    MsCliSetCharacterName(r.Text(kMsNameUnits).c_str());
    return 1;
}

int OnCharacterCreated(const void* record, void*) {
    CliRecord r(record);
    MsCliCharacterCreated m{};
    r.Bytes(m.key, 16);
    // m.name points into this local string and m.data into the record itself, so both are good
    // only until the handler returns.
    const std::u16string name = r.Text(kMsNameUnits);
    m.name = name.c_str();
    m.value = r.U32();
    m.dataCount = r.U32();
    m.data = r.Here();
    CliBroadcast(UI_MSG_CHARACTER_CREATED, uintptr_t(&m), 0);
    return 1;
}

int OnPlainHello(const void*, void*) {
    // Both flags are set before MsCliHello runs, since the hello waits for the map to be known.
    // This path sets that flag without any map id, where OnMapEntry stores one first.
    Ctx()->connFlags |= kMsCliConnMapKnown | kMsCliConnPlainHello;
    MsCliHello();
    return 1;
}

int OnCharacterCreate(const void*, void*) {
    MsCliSendCharacterCreateAck();
    CliBroadcast(UI_MSG_CHARACTER_CREATE, 0, 0);
    return 1;
}

// Serves 398 and 399, which have the same one-word record and differ only in the UI message sent.
// The payload is two words, the second of them 0.
int OnWord(const void* record, void*) {
    CliRecord r(record);
    const u32 id = r.Id();
    const u32 value[2] = {r.U32(), 0};
    CliBroadcast(id == 398 ? UI_MSG_CHARACTER_CREATE_FAILED : UI_MSG_MISSION_BYTE, uintptr_t(value), 0);
    return 1;
}

int OnIgnored(const void*, void*) {
    return 1;
}

int OnMapReady(const void*, void*) {
    MsCliMapReady();
    return 1;
}

int OnFade(const void* record, void*) {
    CliRecord r(record);
    // The record has from before to, while MapEnvFade takes to first. Reading both into locals
    // fixes the order, which C++ does not promise for reads made inside an argument list. The
    // third word is in thousandths: 1500 becomes 1.5.
    const u32 from = r.U32();
    const u32 to = r.U32();
    MapEnvFade(to, from, float(r.U32()) / 1000.0f);
    return 1;
}

int OnErrorRedirect(const void* record, void*) {
    CliRecord r(record);
    const u32 map = r.U32();
    if (!IsMap(map)) return Drop(404, "a map id past the map table");
    MsCliOnErrorRedirect(map);
    return 1;
}

int OnMissionState(const void* record, void*) {
    CliRecord r(record);
    // Only a state of 2 gives 1 in the second word; every other value gives 0.
    const u32 payload[2] = {0, r.U32() == 2 ? 1u : 0u};
    CliBroadcast(UI_MSG_MISSION_STATE, uintptr_t(payload), 0);
    return 1;
}

struct Entry {
    u32 player, map, instance, district, region, observer;
};

// Shared by 412 and 422, whose records hold these six words in the same order. A change here
// affects both messages.
Entry ReadEntry(CliRecord& r) {
    Entry e;
    e.player = r.U32();
    e.map = r.U32();
    e.instance = r.U32();
    e.district = r.U32();
    e.region = r.U32();
    e.observer = r.U32();
    return e;
}

void ApplyEntry(const Entry& e) {
    Context* c = Ctx();
    c->district = s32(e.district);
    c->districtRegion = e.region;
    c->playerId = e.player;
    c->mapId = e.map;
    c->instanceType = e.instance;
    // An observer's entry leaves the return map and instance type alone, so they keep naming the
    // last place entered as a non-observer.
    if (e.observer) {
        c->entryFlags |= kMsCliEntryObserving;
    } else {
        c->returnMapId = e.map;
        c->returnInstanceType = e.instance;
    }
}

int OnMapEntry(const void* record, void*) {
    CliRecord r(record);
    const Entry e = ReadEntry(r);
    // Checked before ApplyEntry, so a dropped message leaves the context as it was.
    if (!IsMap(e.map)) return Drop(412, "a map id past the map table");
    ApplyEntry(e);
    Ctx()->connFlags |= kMsCliConnMapKnown;
    MsCliHello();
    return 1;
}

struct Load {
    u32 file;
    float x, y;
    u32 plane, angle, value;
};

Load ReadLoad(CliRecord& r) {
    Load l;
    l.file = r.U32();
    l.x = r.F32();
    l.y = r.F32();
    l.plane = r.U32();
    l.angle = r.U32();
    l.value = r.U32();
    return l;
}

int OnMapLoad(const void* record, void*) {
    CliRecord r(record);
    const Load l = ReadLoad(r);
    if (!l.file) return Drop(408, "a map file id of 0");
    // The last argument asks for the loaded message as an answer; OnLoaderEntry passes 0 and gets
    // none.
    MsCliLoadMap(l.file, l.x, l.y, l.plane, l.angle, l.value, 1);
    return 1;
}

int OnLoaderEntry(const void* record, void*) {
    CliRecord r(record);
    const Entry e = ReadEntry(r);
    const Load l = ReadLoad(r);
    const std::u16string name = r.Text(kMsNameUnits);
    // The whole record is read before either check, because the name comes after the load fields.
    // Both checks precede ApplyEntry, so a bad map or file id changes nothing.
    if (!IsMap(e.map)) return Drop(422, "a map id past the map table");
    if (!l.file) return Drop(422, "a map file id of 0");
    ApplyEntry(e);
    MsCliSetCharacterName(name.c_str());
    MsCliLoadMap(l.file, l.x, l.y, l.plane, l.angle, l.value, 0);
    return 1;
}

int OnSound(const void* record, void*) {
    CliRecord r(record);
    const u32 sound = r.U32();
    // Numbers from 23 up are ignored without a log line.
    if (sound < 23) AvPlayInterfaceSound(sound);
    return 1;
}

int OnPartyText(const void* record, void*) {
    CliRecord r(record);
    // Coded, for the game frame's message box, which checks it.
    const std::u16string t = r.RawText(kMsTextUnits);
    CliBroadcast(UI_MSG_PARTY_SERVER_TEXT, uintptr_t(t.c_str()), 0);
    return 1;
}

int OnRedirect(const void* record, void*) {
    CliRecord r(record);
    // The record has no guildValue or playFlag, so both stay 0 from this initialization.
    MsCliTarget t{};
    r.Bytes(t.address, kMsCliAddressBytes);
    t.token = r.U32();
    // The language is a signed byte, and the cast through s8 restores its sign: 0xFF becomes -1
    // rather than 255.
    const s32 language = s32(s8(r.U32()));
    t.mapId = r.U32();
    t.reconnectable = r.U32();
    t.value = r.U32();
    MsCliOnRedirect(&t, language);
    return 1;
}

int OnEnvironment(const void* record, void*) {
    CliRecord r(record);
    const u32 mode = r.U32();
    // Mode 2 ends the show, modes 0 and 1 begin it, and anything higher is ignored.
    if (mode == 2) {
        MapFireworksEnd();
    } else if (mode <= 1) {
        static constexpr u32 kFiles[6] = {158346, 277110, 33265, 277110, 277110, 158358};
        char16_t names[6][4] = {};
        const char16_t* pointers[6];
        for (u32 i = 0; i < 6; ++i) {
            FileIdToName(kFiles[i], names[i]);
            // The pointers refer to the local names array, so they hold only until this handler
            // returns.
            pointers[i] = names[i];
        }
        // Four particle textures, the sky texture and the show's sound; the
        // mode picks the palette.
        MapFireworksBegin(pointers, pointers[4], pointers[5], mode);
    }
    return 1;
}

int OnServerValue(const void* record, void*) {
    CliRecord r(record);
    ItCliMarkRefresh();
    Ctx()->serverValue = r.U32();
    return 1;
}

int OnTextPiece(const void* record, void*) {
    CliRecord r(record);
    // A piece of a coded string: its structure words lie below 32.
    const std::u16string piece = r.RawText(kMsTextUnits);
    Context* c = Ctx();
    // A piece that would pass the limit is dropped whole, and the text gathered so far is kept.
    // textCut limits the log to one line per text.
    if (c->text.Count() + piece.size() > kMsCliTextLimit) {
        if (!c->textCut) LogPrintA(2, "Mission message 433: text past %u units dropped", kMsCliTextLimit);
        c->textCut = 1;
        return 1;
    }
    for (char16_t u : piece) c->text.Add(u);
    return 1;
}

int OnDistrict(const void* record, void*) {
    CliRecord r(record);
    const u32 district = r.U32();
    Ctx()->district = s32(district);
    // The district itself travels in the payload argument here, not a pointer to it. The context
    // is updated first, so a listener that reads it sees the new value.
    CliBroadcast(UI_MSG_DISTRICT_CHANGED, district, 0);
    return 1;
}

int OnSummaryUpdate(const void* record, void*) {
    CliRecord r(record);
    u32 payload[3];
    for (u32& v : payload) v = r.U32();
    CliBroadcast(UI_MSG_SUMMARY_UPDATE, uintptr_t(payload), 0);
    return 1;
}

// Ids 373 to 435 all have a case. Where several share a handler, it tells them apart by the
// record's id. MsCliOnManifestMsg reads any id other than 409 to 411 as a 417, so a new id must
// not be routed there without a case of its own.
MsgHandlerProc HandlerFor(u32 id) {
    switch (id) {
        case 373: return OnEntryBits;
        case 374:
        case 375:
        case 376:
        case 377:
        case 378:
        case 379:
        case 380:
        case 381:
        case 382:
        case 383:
        case 384: return MsCliOnTournMsg;
        case 385: return OnNoticeEnd;
        case 386: return OnServerTextEnd;
        case 387: return OnChapterMasks;
        case 388: return OnCharacterName;
        case 389:
        case 390:
        case 391:
        case 392:
        case 393: return MsCliOnClockMsg;
        case 394:
        case 403:
        case 430:
        case 431:
        case 432: return MsCliOnTeamMsg;
        case 395: return OnCharacterCreated;
        case 396: return OnPlainHello;
        case 397: return OnCharacterCreate;
        case 398:
        case 399: return OnWord;
        case 400: return OnIgnored;
        case 401: return OnMapReady;
        case 402: return OnFade;
        case 404: return OnErrorRedirect;
        case 405:
        case 406: return MsCliOnFeatMsg;
        case 407: return OnMissionState;
        case 408: return OnMapLoad;
        case 409:
        case 410:
        case 411:
        case 417: return MsCliOnManifestMsg;
        case 412: return OnMapEntry;
        case 413: return OnSound;
        case 414: return OnPartyText;
        case 415:
        case 416: return MsCliOnObserveMsg;
        case 418:
        case 419:
        case 420:
        case 421: return MsCliOnProgressMsg;
        case 424:
        case 425:
        case 426:
        case 427: return MsCliOnScoreMsg;
        case 422: return OnLoaderEntry;
        case 423: return OnRedirect;
        case 428: return OnEnvironment;
        case 429: return OnServerValue;
        case 433: return OnTextPiece;
        case 434: return OnDistrict;
        case 435: return OnSummaryUpdate;
        default: return Unhandled;
    }
}

void SendBare(u32 id) {
    // The template argument is the record's size in bytes: 4 for the id plus the fields. A message
    // with two words therefore needs 12, and adding a field means raising it.
    CliOutRecord<4> r(id);
    CliSend(r);
}

}  // namespace

void MsCliMsgRegister() {
    // The handlers use Ctx() without a null check, so the context made through this slot must
    // exist whenever the channel delivers a message.
    PropRegisterCreate(kPropSlotMission, MsCliContextCreate);
    PropRegisterDestroy(kPropSlotMission, MsCliContextDestroy);
    CliChannelRegister(kMsSendFormats, kMsRecvFormats, HandlerFor);
}

// Sent by the manifest code when phase 0 completes. Phase 3 does not use it and goes on to the
// next map request instead.
void MsCliSendManifestDone() {
    SendBare(142);
}

void MsCliSendHelloPlain() {
    SendBare(143);
}

void MsCliSendCharacterCreateAck() {
    SendBare(144);
}

void MsCliSendCharacterRequest(const char16_t* name, const u8 record[8]) {
    // Room for the id, the full name width at two bytes a unit, and the 8 record bytes, which the
    // caller must supply in full.
    CliOutRecord<4 + 2 * kMsNameUnits + 8> r(145);
    r.PutText(name, kMsNameUnits);
    r.PutBytes(record, 8);
    CliSend(r);
}

void MsCliSendMapLoadFailed() {
    SendBare(146);
}

void MsCliSendFeaturedRequest(u32 listKind, u32 listPage) {
    CliOutRecord<12> r(147);
    r.Put(listKind);
    r.Put(listPage);
    CliSend(r);
}

void MsCliSendObserve(u32 gameKey) {
    CliOutRecord<8> r(148);
    r.Put(gameKey);
    CliSend(r);
}

void MsCliSendObserveRefresh() {
    SendBare(150);
}

void MsCliSendMapLoaded() {
    CliOutRecord<20> r(151);
    const u8 reserved[16] = {};
    r.PutBytes(reserved, 16);
    CliSend(r);
}

void MsCliSendHello(u32 textLanguage, u32 secondLanguage) {
    CliOutRecord<12> r(152);
    r.Put(textLanguage);
    r.Put(secondLanguage);
    CliSend(r);
}

void MsCliSendManifestBits(u32 count, const u8* bits) {
    // Guards the copy below, since a larger count would run past room.
    KV_ASSERTM(count <= kMsMapBitsBytes, "MsCliMsg: map bits");
    CliOutRecord<8 + kMsMapBitsBytes> r(153);
    r.Put(count);
    // The record always carries the full width, so a shorter bit set is padded with zeros while
    // count tells its real length.
    u8 room[kMsMapBitsBytes] = {};
    if (count) MemCopy(room, bits, count);
    r.PutBytes(room, kMsMapBitsBytes);
    CliSend(r);
}

void MsCliSendManifestRequest(u32 mapId) {
    CliOutRecord<8> r(154);
    r.Put(mapId);
    CliSend(r);
}

void MsCliSendTextLanguage(u32 language) {
    CliOutRecord<8> r(155);
    r.Put(language);
    CliSend(r);
}

void MsCliSendSecondLanguage(u32 language) {
    CliOutRecord<8> r(156);
    r.Put(language);
    CliSend(r);
}

void MsCliSendTournamentRoundRequest(u32 tournament, u32 round, u32 stale) {
    CliOutRecord<16> r(157);
    r.Put(tournament);
    r.Put(round);
    r.Put(stale);
    CliSend(r);
}
