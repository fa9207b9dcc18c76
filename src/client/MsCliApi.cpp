/*
 * Keeps the client's state for the current map in one Context, held in a property slot and made on
 * first use. Plain getters read its fields, while map queries go through the current map's
 * ConstMission row and so need a valid map id. Four chapter masks are worked out from account
 * access when first asked for, then cached until they are explicitly reset. Leaving a map clears
 * the per-map fields and resets the neighbouring client modules, but account-level fields live on.
 */
#include "client/MsCliApi.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "base/rtl/Mem.h"
#include "base/rtl/Prop.h"
#include "base/rtl/Str.h"
#include "client/AcctCli.h"
#include "client/ChCliApi.h"
#include "client/CiCliApi.h"
#include "client/CommCli.h"
#include "client/GuCliApi.h"
#include "client/ItCli.h"
#include "client/MsCliContext.h"
#include "client/MsCliMan.h"
#include "client/MsCliMsg.h"
#include "client/PyCli.h"
#include "client/TrdCli.h"
#include "const/ConstMission.h"
#include "events/EvtApi.h"
#include "net/gc/GcApi.h"

using namespace IMsCli;

namespace IMsCli {

// Cannot clash with a derived mask, since those only use bits 0 to 5; a mask of 0 therefore means
// "derived, no access".
constexpr u32 kUnset = 0xFFFFFFFFu;

// The slot is still empty while MsCliContextCreate runs, so nothing called from there may use
// Ctx(), or it would recurse. That is why Reset takes the context as a parameter.
Context* Ctx() {
    auto* c = static_cast<Context*>(PropGet(kPropSlotMission));
    if (!c) {
        c = static_cast<Context*>(MsCliContextCreate());
        PropSet(kPropSlotMission, c);
        // Made before the channels registered: the table must still free it.
        PropRegisterDestroy(kPropSlotMission, MsCliContextDestroy);
    }
    return c;
}

// Fields left out here survive a map change: the player id, access key, account name, startup
// text, return map and the four masks. A new per-map field must be added here or it leaks into the
// next map.
void Reset(Context* c) {
    c->mapId = kMsCliNoMap;
    c->characterName[0] = 0;
    c->connFlags = 0;
    c->district = -1;
    c->districtRegion = 18;
    c->instanceType = kMsCliInstanceNone;
    c->entryFlags = 0;
    c->serverValue = 0;
    c->text.Destroy();
    c->textCut = 0;
    c->clock.reset();
    c->bars.clear();
    c->observePending.clear();
    c->observed.clear();
    c->observedByKey.clear();
    c->observeAsked = 0;
    c->featured.clear();
    for (TournBank& b : c->banks) b = TournBank{};
    c->frontBank = c->backBank = 0;
    c->registrations.clear();
    c->pendingRows.clear();
    c->teams.clear();
    c->teamOrder.clear();
    c->scoreBoxes.clear();
}

}  // namespace IMsCli

namespace {

const u32* Row() {
    const Context* c = Ctx();
    KV_ASSERTM(IsMap(c->mapId), "MsCliApi: no map");
    return ConstMissionGet(c->mapId);
}

// Fills all four masks at once, with chapters 1 to 3 from the first access word and bits 4 and 5
// from the second. With only bit 0 set in the first word, maskC and maskD both become 3 and the
// others 0; with only bit 3 set, just maskD becomes 3.
void DeriveMasks(Context* c) {
    const u64 s1 = MsCliGetServices().AccountAccess(1);
    const u64 s2 = MsCliGetServices().AccountAccess2(1);
    const u32 lo1 = u32(s1) & 0x70003F, hi1 = u32(s1 >> 32) & 0x700;
    const u32 lo2 = u32(s2) & 0x60000, hi2 = u32(s2 >> 32) & 3;
    // Bit numbers count across the whole 64-bit word: 40 reads bit 8 of the high half, which the
    // 0x700 filter keeps.
    auto bit1 = [&](u32 b) { return b < 32 ? (lo1 >> b) & 1 : (hi1 >> (b - 32)) & 1; };
    auto bit2 = [&](u32 b) { return b < 32 ? (lo2 >> b) & 1 : (hi2 >> (b - 32)) & 1; };
    u32 a = 0, bm = 0, cm = 0, d = 0;
    for (u32 ch = 1; ch <= 3; ++ch) {
        const u32 i = ch - 1;
        if (bit1(i)) cm |= 1u << ch;
        if (bit1(i) || bit1(i + 3)) d |= 1u << ch;
        if (bit1(20 + i)) a |= 1u << ch;
        if (bit1(40 + i)) bm |= 1u << ch;
    }
    if (bit2(17)) cm |= 1u << 4;
    if (bit2(17) || bit2(32)) d |= 1u << 4;
    if (bit2(18)) a |= 1u << 4, bm |= 1u << 4;
    if (bit2(33)) cm |= 1u << 5, d |= 1u << 5;
    // Bit 0 goes along with any other bit, so a mask is either 0 or odd.
    for (u32* m : {&a, &bm, &cm, &d})
        if (*m) *m |= 1;
    c->maskA = a;
    c->maskB = bm;
    c->maskC = cm;
    c->maskD = d;
}

struct KindRow {
    u32 kind, flag, mapType;
};

// The first matching row wins, so order matters: map type 13 with row flag 1 gives kind 0, not 3.
constexpr KindRow kKinds[] = {
    {5, 1, 1},  {5, 1, 0},  {5, 1, 6},  {5, 1, 7},  {5, 1, 15}, {15, 1, 19}, {0, 1, 13}, {3, 1, 5},
    {3, 1, 8},  {3, 1, 9},  {3, 1, 10}, {3, 1, 11}, {3, 1, 13}, {2, 1, 4},   {7, 1, 12}, {16, 0, 20},
    {6, 0, 16}, {6, 0, 1},  {6, 0, 0},  {6, 0, 6},  {6, 0, 7},  {4, 0, 5},   {4, 0, 8},  {4, 0, 9},
    {4, 0, 11}, {1, 0, 2},  {1, 0, 14}, {1, 0, 18}, {10, 0, 3}, {8, 0, 12},
};

// The size counts the terminator and must be at least 1: with 4 units, "abcdef" becomes "abc".
// Null text gives an empty string.
void CopyText(char16_t* out, u32 units, const char16_t* text) {
    u32 i = 0;
    if (text)
        for (; i + 1 < units && text[i]; ++i) out[i] = text[i];
    out[i] = 0;
}

}  // namespace

void* MsCliContextCreate() {
    auto* c = new Context{};
    // Set here rather than in Reset, so leaving a map does not discard masks already derived.
    c->maskA = c->maskB = c->maskC = c->maskD = kUnset;
    c->returnMapId = kMsCliNoMap;
    c->returnInstanceType = kMsCliInstanceNone;
    Reset(c);
    return c;
}

void MsCliContextDestroy(void* context) {
    delete static_cast<Context*>(context);
}

// Does nothing unless in game, so a repeated call is harmless. Stop and save come before Reset,
// while the context still holds this map's values.
void MsCliLeaveMap() {
    Context* c = Ctx();
    if (!(c->entryFlags & kMsCliEntryInGame)) return;
    MsCliManStop();
    MsCliManSave();
    Reset(c);
    AcctCliReset();
    CiCliReset();
    CommCliResetHistory();
    PyCliReset();
    ChCliReset();
    ItCliReset();
    GuCliReset();
    TrdCliReset();
    c->entryFlags &= ~kMsCliEntryInGame;
}

u32 MsCliGetMapId() {
    return Ctx()->mapId;
}

u32 MsCliGetReturnMapId() {
    return Ctx()->returnMapId;
}

u32 MsCliGetInstanceType() {
    return Ctx()->instanceType;
}

s32 MsCliGetDistrict() {
    return Ctx()->district;
}

u32 MsCliGetDistrictRegion() {
    return Ctx()->districtRegion;
}

u32 MsCliGetPlayerId() {
    return Ctx()->playerId;
}

u32 MsCliIsObserving() {
    return (Ctx()->entryFlags & kMsCliEntryObserving) ? 1 : 0;
}

u32 MsCliIsInGame() {
    return (Ctx()->entryFlags & kMsCliEntryInGame) ? 1 : 0;
}

u32 MsCliHasEntryFlag4() {
    return (Ctx()->entryFlags & kMsCliEntryFlag4) ? 1 : 0;
}

u32 MsCliHasEntryFlag8() {
    return (Ctx()->entryFlags & kMsCliEntryFlag8) ? 1 : 0;
}

u32 MsCliGetStateBit0() {
    return Ctx()->connFlags & kMsCliConnPlainHello;
}

u32 MsCliIsBusy() {
    return (Ctx()->connFlags & (kMsCliConnRequestPending | kMsCliConnConnecting)) ? 1 : 0;
}

u32 MsCliGetMapRegion() {
    return Row()[1];
}

u32 MsCliGetMapType() {
    return Row()[3];
}

u32 MsCliGetMapFlags() {
    return Row()[4];
}

u32 MsCliIsMapClass5() {
    return Row()[0] == 5 ? 1 : 0;
}

// Map type 4 or district language -2 is enough alone; otherwise a teams instance is required, plus
// map flag 0x40000 or type 6.
u32 MsCliIsOpenChatMap() {
    const u32 type = MsCliGetMapType();
    if (type == 4 || s32(GcGetDistrictLanguage()) == -2) return 1;
    return MsCliGetInstanceType() == kMsCliInstanceTeams && ((MsCliGetMapFlags() & 0x40000) || type == 6) ? 1 : 0;
}

u32 MsCliIsState5Or6() {
    const u32 language = GcGetAccountLanguage();
    return language == 5 || language == 6 ? 1 : 0;
}

const char16_t* MsCliGetCharacterName() {
    return Ctx()->characterName;
}

const u8* MsCliGetAccessKey() {
    return Ctx()->accessKey;
}

const char16_t* MsCliGetStartupText() {
    return Ctx()->startupText;
}

u32 MsCliGetServerValue() {
    return Ctx()->serverValue;
}

u32 MsCliGetChapterAccess() {
    Context* c = Ctx();
    // Testing one mask is enough, because all four are set and unset together.
    if (c->maskC == kUnset) DeriveMasks(c);
    return c->maskA | c->maskC;
}

u32 MsCliGetChapterMaskC() {
    Context* c = Ctx();
    if (c->maskC == kUnset) DeriveMasks(c);
    return c->maskC;
}

u32 MsCliGetChapterAccessAlt() {
    Context* c = Ctx();
    if (c->maskD == kUnset) DeriveMasks(c);
    return c->maskD;
}

// The caller's flag is the inverse of the row's: map type 5 gives kind 3 for flag 0 and kind 4 for
// any other flag. An invalid map id returns the no-kind value instead of asserting.
u32 MsCliGetServerKind(u32 mapId, u32 flag) {
    if (!IsMap(mapId)) return kMsCliNoServerKind;
    const u32 type = ConstMissionGet(mapId)[3];
    for (const KindRow& r : kKinds)
        if (r.flag == (flag ? 0u : 1u) && r.mapType == type) return r.kind;
    return kMsCliNoServerKind;
}

void MsCliSetAccessKey(const u8 key[16]) {
    MemCopy(Ctx()->accessKey, key, 16);
}

void MsCliSetCharacterName(const char16_t* name) {
    CopyText(Ctx()->characterName, kMsCliNameUnits, name);
}

void MsCliSetAccountName(const char16_t* name) {
    CopyText(Ctx()->accountName, kMsCliAccountNameUnits, name);
}

const char16_t* MsCliGetAccountName() {
    return Ctx()->accountName;
}

void MsCliSetStartupText(const char16_t* text) {
    CopyText(Ctx()->startupText, kMsCliStartupTextUnits, text);
}

// Call this when account access changes; the next chapter query derives the masks afresh.
void MsCliResetChapterAccess() {
    Context* c = Ctx();
    c->maskA = c->maskB = c->maskC = c->maskD = kUnset;
}

// Ids outside 0 to 10 are ignored. The message is sent only in game, but the map bits are reset in
// either case, and before the save.
void MsCliSetTextLanguage(s32 id) {
    if (id < 0 || id > 10) return;
    if (MsCliIsInGame()) MsCliSendTextLanguage(u32(id));
    MsCliManResetMapBits();
    MsCliManSave();
}

void MsCliSetSecondLanguage(s32 id) {
    if (id < 0 || id > 10) return;
    if (MsCliIsInGame()) MsCliSendSecondLanguage(u32(id));
    MsCliManResetMapBits();
    MsCliManSave();
}
