/*
 * Keeps the preferences in memory, tells the rest of the program about changes, and decides when
 * each scope is saved. The public functions check that PrInit has run and go through the setters
 * in IPrApi, which return early when nothing changes; otherwise they store the value, schedule a
 * save if asked, and in some cases broadcast. PrScheduleSave runs one timer for each scope, and
 * PrSaveTimer or PrSavePending does the writing. PrInit must come first; PrReset then prepares for
 * a login, and the load functions put the records over the defaults. Calls to the outside go
 * mostly through s_services, which tests can replace.
 */
#include "prefs/PrApi.h"

#include "base/rtl/Array.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "base/rtl/Mem.h"
#include "base/rtl/RtlMath.h"
#include "base/rtl/Str.h"
#include "base/rtl/Time.h"
#include "events/EvtApi.h"
#include "frames/FrKey.h"
#include "frames/FrMsg.h"
#include "graphics/core/GrDev.h"
#include "net/gc/GcApi.h"
#include "prefs/PrData.h"
#include "platform/system/OsUrl.h"
#include "const/ConstKey.h"
#include "text/LangApi.h"

// The key tables are copied and passed on as whole arrays, so a different count in one of the
// three modules would read or write past an end.
static_assert(kPrKeyCount == kFrKeyCount && kPrKeyCount == kConstKeyCount);

namespace {

// The largest u32, so that any real delay compares as smaller and replaces it in PrScheduleSave.
constexpr u32 kNoDelay = 0xFFFFFFFF;
// The flags that a placement can express. PrWindowPosFromPlacement replaces just these and leaves
// the others, such as kPrWindowSet, as they are.
constexpr u32 kPlacementBits = kPrWindowFromForm | kPrWindowLeft | kPrWindowTop | kPrWindowRight | kPrWindowBottom;

struct SaveState {
    u32 firstChange;  // ms of the first unsaved change
    u32 delay;        // ms from firstChange to the save; kNoDelay when none is armed
};

// A number with a value map whose stored code differs from its value.
struct CodeEntry {
    u32 id;
    u32 code;
};

struct Store {
    bool initialised = false;
    u32 flags[kPrFlagCount] = {};
    u32 numbers[kPrNumberCount] = {};
    u32 choices[kPrChoiceCount] = {};
    char16_t strings[kPrStringCount][kPrStringChars] = {};
    PrWindowPos windows[kPrWindowCount] = {};
    u32 keys[kPrKeyCount] = {};
    // Holds entries only for numbers whose code differs from the value; a missing entry means that
    // the two are equal. The order by id is what the binary search in FindCode depends on.
    TArray<CodeEntry> codes{8};  // sorted by id
    SaveState saves[kPrScopeCount] = {};
    u32 pending = 0;  // bit per scope: a change waits
    u32 armed = 0;    // bit per scope: its timer runs
};

PrServices s_services = PrRealServices();
Store s_store;

Store& St() {
    return s_store;
}

void RequireInit() {
    KV_ASSERTM(St().initialised, "PrApi: the preferences are not loaded");
}

// Compares coordinates after rounding, so two positions that round to the same whole numbers count
// as equal. Such a move triggers neither a save nor a broadcast.
bool SameWindowPos(const PrWindowPos& a, const PrWindowPos& b) {
    if (a.flags != b.flags) return false;
    for (u32 i = 0; i < 4; ++i)
        if (IPrApi::RoundCoord(a.c[i]) != IPrApi::RoundCoord(b.c[i])) return false;
    return true;
}

// The number must have a valueMap function; callers check that or know it from the table. At least
// one pair is required, because MapFirstValue and NumberFromCode read pairs[0] without a test.
void ValueMap(u32 index, const UiPrefPair** pairs, u32* count) {
    kPrNumbers[index].valueMap(index, pairs, count);
    KV_ASSERTM(*pairs && *count, "PrApi: a value map without pairs");
}

u32 MapFirstValue(u32 index) {
    const UiPrefPair* pairs;
    u32 count;
    ValueMap(index, &pairs, &count);
    return pairs[0].value;
}

// A binary search for the first entry whose id is not below the one sought. If the id is missing,
// the result is the place to insert it. With ids 3, 7 and 9, looking for 7 returns 1 with found
// set, and looking for 8 returns 2 without it.
u32 FindCode(u32 id, bool* found) {
    const TArray<CodeEntry>& codes = St().codes;
    u32 low = 0, high = codes.Count();
    while (low < high) {
        const u32 mid = (low + high) / 2;
        if (codes[mid].id < id) low = mid + 1;
        else high = mid;
    }
    *found = low < codes.Count() && codes[low].id == id;
    return low;
}

void SetCode(u32 id, u32 value, u32 code) {
    TArray<CodeEntry>& codes = St().codes;
    bool found;
    const u32 at = FindCode(id, &found);
    if (code == value) {
        if (found) {
            // Closes the gap by moving the later entries down one place, which keeps the order by
            // id.
            for (u32 i = at; i + 1 < codes.Count(); ++i) codes[i] = codes[i + 1];
            codes.SetCount(codes.Count() - 1);
        }
        return;
    }
    if (!found) {
        // New adds an entry at the end. The loop then moves the entries from the insertion point
        // up one place, starting at the end so that none is overwritten before it has been moved.
        codes.New();
        for (u32 i = codes.Count() - 1; i > at; --i) codes[i] = codes[i - 1];
        codes[at].id = id;
    }
    codes[at].code = code;
}

// Resets only the bookkeeping of a scope. It neither saves nor kills a timer, so a caller with a
// running timer must kill it first, as StopSave does.
void ClearSave(u32 scope) {
    Store& st = St();
    st.saves[scope].delay = kNoDelay;
    st.saves[scope].firstChange = s_services.TimeGetMs();
    st.pending &= ~(1u << scope);
    st.armed &= ~(1u << scope);
}

// Drops a waiting save without writing it. The changes stay in memory but no longer count as
// unsaved.
void StopSave(u32 scope) {
    if (St().armed & (1u << scope)) s_services.KillTimer(PrSaveTimer, scope);
    ClearSave(scope);
}

void Save(u32 scope) {
    if (scope == kPrScopeLocal) PrSaveLocal();
    else PrSaveRecord(scope);
}

// Writes the records directly and not through SetWindowPos, so this causes no broadcast and
// schedules no save.
void ResetWindows() {
    for (u32 i = 0; i < kPrWindowCount; ++i) IPrApi::DefaultWindowPos(i, &St().windows[i]);
}

// The account and character defaults, as at start-up and at each login.
void SetRemoteDefaults() {
    Store& st = St();
    IPrApi::SetString(kPrStringSlotOrder, u"", false);
    for (u32 i = 0; i < kPrFlagCount; ++i) {
        const PrFlagDef& d = kPrFlags[i];
        // A negative default means that this flag is left as it is. All setters here get false for
        // save, because defaults are not changes made by the user and must not be written back.
        if (d.scope != kPrScopeLocal && d.defaultValue >= 0) IPrApi::SetFlag(i, u32(d.defaultValue), false);
    }
    for (u32 i = 0; i < kPrNumberCount; ++i)
        if (kPrNumbers[i].defaultValue == kPrDefaultMapFirst) IPrApi::SetNumber(i, MapFirstValue(i), false);
    MemCopy(st.keys, ConstKeyGetDefaultMap(), sizeof st.keys);
    // Sent even if the table has not changed, whereas SetKeyBindings skips an identical one.
    s_services.SetKeyMap(kPrKeyCount, st.keys);
}

// Translates a value into its position in the choice's list, which is what the store keeps. A
// value that is not in the list gives position 0.
u32 ChoicePosition(u32 index, s32 value) {
    const PrChoiceDef& d = kPrChoices[index];
    for (u32 i = 0; i < d.count; ++i)
        if (d.values[i] == value) return i;
    return 0;
}

void SetLocalDefaults() {
    const u32 system = OsGetLanguageFromLocale();
    IPrApi::SetNumber(kPrNumberLanguage, system, false);
    IPrApi::SetNumber(kPrNumberLanguageAudio, system, false);
    IPrApi::SetFlag(kPrFlagLanguageAudioMatchText, 1, false);

    PrGraphicsRecommendation g;
    // Passes false so that the recommendation comes from QueryApi and does not ask the device for
    // its settings.
    PrGetRecommendedGraphics(false, &g);
    IPrApi::SetChoicePosition(kPrChoiceReflections, ChoicePosition(kPrChoiceReflections, s32(g.reflections)), false);
    IPrApi::SetChoicePosition(kPrChoiceTerrainQuality, ChoicePosition(kPrChoiceTerrainQuality, s32(g.terrainQuality)),
                              false);
    IPrApi::SetChoicePosition(kPrChoiceShadowQuality, ChoicePosition(kPrChoiceShadowQuality, s32(g.shadowQuality)),
                              false);
    IPrApi::SetFlag(kPrFlagPostProcess, g.postProcessing, false);
    IPrApi::SetNumber(kPrNumberTextureLod, g.textureDetail, false);

    // Runs after the recommendation, so a local flag with a default of 0 or more replaces what was
    // set above. Only the audio match flag is exempted by name; the post process flag keeps its
    // recommended value only if its table default is negative.
    for (u32 i = 0; i < kPrFlagCount; ++i) {
        const PrFlagDef& d = kPrFlags[i];
        if (d.scope == kPrScopeLocal && d.defaultValue >= 0 && i != kPrFlagLanguageAudioMatchText)
            IPrApi::SetFlag(i, u32(d.defaultValue), false);
    }
    for (u32 i = 0; i < kPrChoiceCount; ++i) {
        const PrChoiceDef& d = kPrChoices[i];
        // Choices marked kPrDefaultGraphics are skipped because their positions come from the
        // recommendation above.
        if (d.defaultValue != kPrNoDefault && d.defaultValue != kPrDefaultGraphics)
            IPrApi::SetChoicePosition(i, ChoicePosition(i, d.defaultValue), false);
    }
    // The local numbers and the account's district languages (3 to 6).
    for (u32 i = 0; i < kPrNumberCount; ++i) {
        const PrNumberDef& d = kPrNumbers[i];
        if (d.defaultValue >= 0 && (d.scope == kPrScopeLocal || (i >= 3 && i <= 6)))
            IPrApi::SetNumber(i, u32(d.defaultValue), false);
    }
    for (u32 i = 0; i < kPrStringCount; ++i)
        if (kPrStrings[i].scope == kPrScopeLocal) IPrApi::SetString(i, u"", false);
}

u32 RealDeviceSetting(u32 setting) {
    return GrDeviceGetSetting(nullptr, setting);
}

u32 RealQueryApi(u32* caps, u32* videoMemory) {
    return GrDeviceQueryApi(0, 0, 0, nullptr, caps, videoMemory);
}

}  // namespace

static PrCharacterRecordHook s_characterHook = nullptr;

// The service table holds this function and not the hook itself. A hook set after the table was
// filled therefore still takes effect, and without a hook the call does nothing.
static void HookedCharacterRecord(u32 size, const void* record) {
    if (s_characterHook) s_characterHook(size, record);
}

PrServices PrRealServices() {
    PrServices s{};
    s.TimeGetMs = TimeGetMs;
    s.SetTimer = EvtSetTimer;
    s.KillTimer = EvtKillTimer;
    s.Broadcast = FrameBroadcast;
    s.SetKeyMap = FrameSetKeyMap;
    s.UploadAccount = GcUploadData;
    s.GetAccountRecord = GcGetServerData;
    s.GetAccountLanguage = GcGetAccountLanguage;
    s.SetCharacterRecord = HookedCharacterRecord;
    s.DeviceGetSetting = RealDeviceSetting;
    s.QueryApi = RealQueryApi;
    return s;
}

void PrSetCharacterRecordServices(PrCharacterRecordHook hook) {
    s_characterHook = hook;
}

// Returns the store to its state before PrInit, so a test has to call PrInit again. A null
// argument brings back the real services.
void PrSetHooksForTest(const PrServices* services) {
    s_services = services ? *services : PrRealServices();
    Store& st = St();
    st.initialised = false;
    MemZero(st.flags, sizeof st.flags);
    MemZero(st.numbers, sizeof st.numbers);
    MemZero(st.choices, sizeof st.choices);
    MemZero(st.strings, sizeof st.strings);
    MemZero(st.windows, sizeof st.windows);
    MemZero(st.keys, sizeof st.keys);
    // The fields are cleared one by one because codes is an array object, whose own members must
    // not be overwritten with zeros.
    st.codes.SetCount(0);
    MemZero(st.saves, sizeof st.saves);
    st.pending = st.armed = 0;
}

// ---- The store's own setters ----

namespace IPrApi {

const PrServices& Services() {
    return s_services;
}

bool Initialised() {
    return St().initialised;
}

void SetFlag(u32 index, u32 value, bool save) {
    KV_ASSERT(index < kPrFlagCount);
    u32& stored = St().flags[index];
    // Flags are compared as on or off, not by number: with 1 stored, setting 2 changes nothing and
    // 1 stays.
    if ((value != 0) == (stored != 0)) return;
    stored = value;
    if (save) PrScheduleSave(kPrFlags[index].scope, false);
    // Sent after the value is stored, so a receiver that asks for the flag gets the new one. It is
    // also sent when save is false, as it is for defaults.
    s_services.Broadcast(UI_MSG_PREF_CHANGED, index, value);
}

void SetNumber(u32 index, u32 value, bool save) {
    KV_ASSERT(index < kPrNumberCount);
    const PrNumberDef& d = kPrNumbers[index];
    // The range check comes before the comparison, so a value that is corrected to the stored one
    // counts as no change.
    value = PrCheckNumberRange(index, value);
    u32& stored = St().numbers[index];
    if (value == stored) return;
    stored = value;
    if (d.valueMap) {
        const UiPrefPair* pairs;
        u32 count;
        ValueMap(index, &pairs, &count);
        u32 i = 0;
        while (i < count && pairs[i].value != value) ++i;
        KV_ASSERTM(i < count, "PrApi: a value the number's map does not hold");
        // Keeps the code beside the value, so that NumberCode can return it without searching the
        // map. The value must occur in the map, which the assert above requires.
        SetCode(d.id, value, pairs[i].code);
    }
    if (save) PrScheduleSave(d.scope, false);
}

// Takes a position in the choice's list, not the value at that position. PrSetChoice does the
// translation.
void SetChoicePosition(u32 index, u32 position, bool save) {
    KV_ASSERT(index < kPrChoiceCount && position < kPrChoices[index].count);
    u32& stored = St().choices[index];
    if (position == stored) return;
    stored = position;
    if (save) PrScheduleSave(kPrChoices[index].scope, false);
}

void SetString(u32 index, const char16_t* text, bool save) {
    KV_ASSERT(index < kPrStringCount && text);
    const PrStringDef& d = kPrStrings[index];
    char16_t cut[kPrStringChars];
    // Cut before the comparison, because the store holds the cut form. Otherwise an overlong text
    // would look like a change every time it is set.
    StrCopyW(cut, text, kPrStringChars);
    char16_t* stored = St().strings[index];
    // For a string that ignores case, a text that differs only in case is no change: with "Bob"
    // stored, setting "BOB" keeps "Bob".
    const bool same = d.flags & kPrStringCaseSensitive ? StrCmpW(cut, stored) == 0 : StrCmpIW(cut, stored) == 0;
    if (same) return;
    MemCopy(stored, cut, sizeof cut);
    if (save) PrScheduleSave(d.scope, false);
}

void SetWindowPos(u32 index, const PrWindowPos& record, bool save) {
    KV_ASSERT(index < kPrWindowCount);
    PrWindowPos& stored = St().windows[index];
    if (SameWindowPos(stored, record)) return;
    stored = record;
    // Window records ask for the delay kPrSaveDelayWindowMs, the other setters for kPrSaveDelayMs.
    if (save) PrScheduleSave(kPrWindows[index].scope, true);
    // The broadcast carries a pointer to the stored record and not a copy, so a receiver that
    // keeps the pointer will see later changes through it.
    s_services.Broadcast(UI_MSG_PREF_RECORD_CHANGED, index, reinterpret_cast<uintptr_t>(&stored));
}

void SetKeyBindings(const u32* table, bool save) {
    KV_ASSERT(table);
    u32* keys = St().keys;
    if (MemCompare(keys, table, sizeof St().keys) == 0) return;
    MemCopy(keys, table, sizeof St().keys);
    if (save) PrScheduleSave(kPrScopeAccount, false);
    s_services.SetKeyMap(kPrKeyCount, keys);
}

// The default is placed by the form, with all coordinates 0 and, where the table says so, marked
// as set. PrIsWindowPosDefault and PrResetWindowPos use it too, so both agree on what the default
// is.
void DefaultWindowPos(u32 index, PrWindowPos* out) {
    KV_ASSERT(index < kPrWindowCount && out);
    MemZero(out, sizeof *out);
    out->flags = kPrWindowFromForm | (kPrWindows[index].flags & kPrWindowStartsSet ? kPrWindowSet : 0);
}

// Odd values from a caller round without reaching the rounding's own limits.
s32 RoundCoord(float v) {
    // NaN is the one value that is not equal to itself. It fails every comparison, so the clamp
    // below would let it through to the rounding.
    if (v != v) return 0;
    constexpr float kLimit = 2097151.0f;
    return MathRound(v < -kLimit ? -kLimit : v > kLimit ? kLimit : v);
}

// The counterpart of SetCode: without an entry the code equals the value, so the number itself is
// returned. That also covers numbers without a map.
u32 NumberCode(u32 index) {
    KV_ASSERT(index < kPrNumberCount);
    bool found;
    const u32 at = FindCode(kPrNumbers[index].id, &found);
    return found ? St().codes[at].code : St().numbers[index];
}

// Goes from a code back to the value by searching the map. A code that the map does not hold gives
// the first pair's value, the same one that MapFirstValue supplies as a default.
u32 NumberFromCode(u32 index, u32 code) {
    KV_ASSERT(index < kPrNumberCount && kPrNumbers[index].valueMap);
    const UiPrefPair* pairs;
    u32 count;
    ValueMap(index, &pairs, &count);
    for (u32 i = 0; i < count; ++i)
        if (pairs[i].code == code) return pairs[i].value;
    return pairs[0].value;
}

}  // namespace IPrApi

// ---- Start-up and login ----

void PrInit() {
    Store& st = St();
    if (st.initialised) return;
    st.initialised = true;
    for (u32 scope = 0; scope < kPrScopeCount; ++scope) ClearSave(scope);
    ResetWindows();
    SetRemoteDefaults();
    SetLocalDefaults();
    // Loading comes last, so that what was saved lies over the defaults and anything not saved
    // keeps its default. A second call of PrInit returns at the top and does not disturb values in
    // use.
    PrLoadLocal();
}

void PrReset() {
    RequireInit();
    // The saves are stopped before the values are reset. A timer left running would otherwise
    // write the defaults as if they were the user's changes. Unsaved changes of these two scopes
    // are lost here, so PrSavePending has to run first if they are to be kept. The local scope's
    // save goes on.
    StopSave(kPrScopeAccount);
    StopSave(kPrScopeCharacter);
    ResetWindows();
    SetRemoteDefaults();
}

// With a null record the account's record is fetched through the services, and a length of 0
// leaves the present values as they are. The size must be 0 exactly when the record is null.
void PrLoadAccount(u32 size, const void* record) {
    RequireInit();
    KV_ASSERTM(record ? size != 0 : size == 0, "PrApi: a record without bytes");
    if (record) {
        PrLoadRecord(kPrScopeAccount, size, record);
    } else {
        u8 bytes[kGcServerDataMax];
        u32 length = 0;
        s_services.GetAccountRecord(bytes, sizeof bytes, &length);
        if (length) PrLoadRecord(kPrScopeAccount, length, bytes);
    }
    // Sent whether or not a record was loaded, so the key map in use matches the store after each
    // call.
    s_services.SetKeyMap(kPrKeyCount, St().keys);
}

void PrLoadCharacter(u32 size, const void* record) {
    RequireInit();
    KV_ASSERTM(record ? size != 0 : size == 0, "PrApi: a record without bytes");
    // Unlike the account, a null record is not fetched from anywhere, and the present values stay.
    if (record) PrLoadRecord(kPrScopeCharacter, size, record);
}

// ---- Getters and setters ----

u32 PrGetFlag(u32 index) {
    RequireInit();
    KV_ASSERT(index < kPrFlagCount);
    return St().flags[index];
}

void PrSetFlag(u32 index, u32 value) {
    RequireInit();
    IPrApi::SetFlag(index, value, true);
}

u32 PrGetNumber(u32 index) {
    RequireInit();
    KV_ASSERT(index < kPrNumberCount);
    return St().numbers[index];
}

void PrSetNumber(u32 index, u32 value) {
    RequireInit();
    KV_ASSERT(index < kPrNumberCount);
    // For numbers with this flag, a value out of range counts as an error in the calling code: it
    // is logged and then fatal. For the others SetNumber corrects the value without a message.
    if (kPrNumbers[index].flags & kPrNumberClientInRange) {
        const u32 checked = PrCheckNumberRange(index, value);
        if (checked != value) {
            LogPrintA(2, "Pref: Client value out of range (pref: %u, value: %u, clamped: %u)", index, value, checked);
            KV_FATAL("PrApi: a client value out of range");
        }
    }
    IPrApi::SetNumber(index, value, true);
    // Sent even when the number has not changed, and with the stored value, which may differ from
    // the argument after the range check.
    s_services.Broadcast(UI_MSG_PREF_NUMBER_CHANGED, index, St().numbers[index]);
}

s32 PrGetChoice(u32 index) {
    RequireInit();
    KV_ASSERT(index < kPrChoiceCount);
    return kPrChoices[index].values[St().choices[index]];
}

u32 PrGetChoiceIndex(u32 index) {
    RequireInit();
    KV_ASSERT(index < kPrChoiceCount);
    return St().choices[index];
}

void PrSetChoice(u32 index, s32 value) {
    RequireInit();
    KV_ASSERT(index < kPrChoiceCount);
    IPrApi::SetChoicePosition(index, ChoicePosition(index, value), true);
}

const char16_t* PrGetString(u32 index) {
    RequireInit();
    KV_ASSERT(index < kPrStringCount);
    return St().strings[index];
}

void PrSetString(u32 index, const char16_t* text) {
    RequireInit();
    KV_ASSERTM(text, "PrApi: null text");
    IPrApi::SetString(index, text, true);
}

void PrGetWindowPos(u32 index, PrWindowPos* out) {
    RequireInit();
    KV_ASSERT(index < kPrWindowCount && out);
    *out = St().windows[index];
}

void PrSetWindowPos(u32 index, const PrWindowPos* record) {
    RequireInit();
    KV_ASSERT(record);
    IPrApi::SetWindowPos(index, *record, true);
}

void PrSetWindowPosFlags(u32 index, u32 on) {
    RequireInit();
    KV_ASSERT(index < kPrWindowCount);
    // Works on a copy, so that SetWindowPos can compare it with the stored record. Changing the
    // record in place would make the two equal, and neither the save nor the broadcast would
    // happen.
    PrWindowPos record = St().windows[index];
    record.flags = on ? record.flags | kPrWindowSet : record.flags & ~kPrWindowSet;
    IPrApi::SetWindowPos(index, record, true);
}

u32 PrIsWindowPosSet(u32 index) {
    RequireInit();
    KV_ASSERT(index < kPrWindowCount);
    return (St().windows[index].flags & kPrWindowSet) != 0;
}

u32 PrIsWindowPosDefault(u32 index) {
    RequireInit();
    PrWindowPos d;
    IPrApi::DefaultWindowPos(index, &d);
    return SameWindowPos(St().windows[index], d);
}

void PrResetWindowPos(u32 index) {
    RequireInit();
    PrWindowPos d;
    IPrApi::DefaultWindowPos(index, &d);
    IPrApi::SetWindowPos(index, d, true);
}

// Record and anchor number the sides differently. The anchor's flags run left 0x2, bottom 0x4,
// right 0x8 and top 0x10, and coordinates 1 and 3 change places while 0 and 2 stay. A record with
// the form, left and top flags gives 0x1 + 0x2 + 0x10 = 0x13.
void PrWindowPosToPlacement(const PrWindowPos* record, FrAnchor* out) {
    KV_ASSERT(record && out);
    const u32 f = record->flags;
    out->flags = (f & kPrWindowFromForm ? 0x1 : 0) | (f & kPrWindowLeft ? 0x2 : 0) | (f & kPrWindowTop ? 0x10 : 0) |
                 (f & kPrWindowRight ? 0x8 : 0) | (f & kPrWindowBottom ? 0x4 : 0);
    out->a[0] = record->c[0];
    out->a[3] = record->c[1];
    out->a[2] = record->c[2];
    out->a[1] = record->c[3];
}

// The reverse of PrWindowPosToPlacement. It starts from the stored record to keep the flags that a
// placement cannot express, and it only fills out; the caller has to pass the result to
// PrSetWindowPos to store it.
void PrWindowPosFromPlacement(u32 index, const FrAnchor* placement, PrWindowPos* out) {
    RequireInit();
    KV_ASSERT(index < kPrWindowCount && placement && out);
    *out = St().windows[index];
    const u32 a = placement->flags;
    out->flags = (out->flags & ~kPlacementBits) | (a & 0x1 ? kPrWindowFromForm : 0) | (a & 0x2 ? kPrWindowLeft : 0) |
                 (a & 0x10 ? kPrWindowTop : 0) | (a & 0x8 ? kPrWindowRight : 0) | (a & 0x4 ? kPrWindowBottom : 0);
    out->c[0] = placement->a[0];
    out->c[1] = placement->a[3];
    out->c[2] = placement->a[2];
    out->c[3] = placement->a[1];
}

// Points at the live table, so its contents change with later key settings, loads and resets.
const u32* PrGetKeyBindings() {
    RequireInit();
    return St().keys;
}

void PrSetKeyBindings(u32 count, const u32* table) {
    RequireInit();
    KV_ASSERTM(count == kPrKeyCount && table, "PrApi: the key bindings have 117 entries");
    IPrApi::SetKeyBindings(table, true);
}

u32 PrGetChatFilterLevel() {
    RequireInit();
    const u32 territory = s_services.GetAccountLanguage();
    // These two account values force level 3, whatever the flags say. Otherwise the high flag is
    // tested first, so it wins if both flags are on.
    if (territory == 5 || territory == 6) return 3;
    if (St().flags[kPrFlagChatFilterHigh]) return 2;
    if (St().flags[kPrFlagChatFilterOff]) return 0;
    return 1;
}

void PrSetChatFilterLevel(u32 level) {
    RequireInit();
    // Both flags are set at each call, so that no old one remains. Level 1 clears both, which
    // PrGetChatFilterLevel reads back as 1. Level 3 also clears both, since no flag stands for it.
    IPrApi::SetFlag(kPrFlagChatFilterHigh, level == 2, true);
    IPrApi::SetFlag(kPrFlagChatFilterOff, level == 0, true);
}

// ---- Graphics recommendation ----

void PrGetRecommendedGraphics(bool fromDevice, PrGraphicsRecommendation* out) {
    KV_ASSERT(out);
    // Without a device, s and t keep the value 1. The result then never has extendedEffects, which
    // needs an s of 2 or more.
    u32 caps = 0, memory = 0, s = 1, t = 1;
    if (fromDevice) {
        caps = s_services.DeviceGetSetting(18);
        memory = s_services.DeviceGetSetting(23);
        s = s_services.DeviceGetSetting(19);
        t = s_services.DeviceGetSetting(20);
    } else if (!s_services.QueryApi(&caps, &memory)) {
        caps = memory = 0;  // no description: the lowest settings
    }
    // Rounds bytes to the nearest megabyte: 66584576 bytes, which is 63.5 MB, become 64 and so
    // reach the limit for postProcessing. The sum is made in 64 bits because adding the half
    // megabyte could overflow a u32.
    const u32 m = u32((u64(memory) + (1u << 19)) >> 20);
    const bool shaders = caps & 0x40;
    const bool modern = (caps & 0x1000) && (caps & 0x100000);
    // A query that reports 64 MB and all the tested caps bits, with s and t at 1, gives
    // reflections 2, terrain 3, shadows 2 and post-processing on. A failed query gives 0, 1, 1 and
    // off.
    out->reflections = shaders && m >= 32 ? (t == 0 ? 1 : t == 1 ? 2 : 3) : 0;
    out->terrainQuality = m >= 16 && shaders && (s || t) ? (m > 32 && (caps & 0x1000) ? 3 : 2) : 1;
    out->shadowQuality = m > 32 && t >= 1 ? 2 : 1;
    out->postProcessing = modern && m >= 64 && s >= 1;
    out->extendedEffects = modern && s >= 2;
    // This scale runs the other way: 0 is for more than 16 MB and 2 for 8 MB or less.
    out->textureDetail = m <= 8 ? 2 : m <= 16 ? 1 : 0;
}

// ---- Ranges ----

u32 PrCheckNumberRange(u32 index, u32 value) {
    KV_ASSERT(index < kPrNumberCount);
    const PrNumberDef& d = kPrNumbers[index];
    switch (d.range) {
    case kPrRangeNone:
        return value;
    case kPrRangeBounds:
        // Above the maximum gives the minimum too.
        return value < d.min || value > d.max ? d.min : value;
    case kPrRangeLanguage:
        // Codes 0 to 10 and 17 are kept, and any other is replaced by the locale's language.
        // LangIsNotSeven then judges the result, so it also applies to a code taken from the
        // locale.
        if (value != 17 && value > 10) value = OsGetLanguageFromLocale();
        return LangIsNotSeven(value) ? value : 0;
    case kPrRangeAudio:
        return LangGetValidOrSystem(value);
    }
    return value;
}

// ---- Saves ----

void PrScheduleSave(u32 scope, bool longDelay) {
    KV_ASSERT(scope < kPrScopeCount);
    Store& st = St();
    SaveState& save = st.saves[scope];
    const u32 now = s_services.TimeGetMs();
    const u32 bit = 1u << scope;
    u32 waited = 0;
    if (!(st.pending & bit)) {
        save.firstChange = now;
        save.delay = kNoDelay;
        st.pending |= bit;
    } else {
        // The unsigned difference stays right when the millisecond counter wraps to 0. A negative
        // result is taken as no time waited.
        const s32 elapsed = s32(now - save.firstChange);
        waited = elapsed > 0 ? u32(elapsed) : 0;
    }
    // The save falls due at the earlier of the time already set and this
    // change's own delay from now.
    const u64 due = u64(waited) + (longDelay ? kPrSaveDelayWindowMs : kPrSaveDelayMs);
    // Suppose that the first change allowed 60000 ms and a second one 10000 ms later allows 5000.
    // It falls due at 15000, which is earlier, so the save moves there and 5000 ms remain. A later
    // due time leaves the earlier one in place.
    if (due < save.delay) save.delay = u32(due);
    const u32 remaining = save.delay > waited ? save.delay - waited : 0;
    s_services.KillTimer(PrSaveTimer, scope);
    // The scope travels as the timer's parameter, by which PrSaveTimer knows what to save. The
    // timer takes seconds, hence the factor 0.001; a save that is already overdue gets 0.
    s_services.SetTimer(PrSaveTimer, scope, float(remaining * 0.001));
    st.armed |= bit;
}

void PrSaveTimer(const EvtInfo*, const void* payload) {
    KV_ASSERT(payload);
    Store& st = St();
    KV_ASSERTM(st.armed, "PrApi: a save timer with no save armed");
    const u32 scope = static_cast<const EvtTimerPayload*>(payload)->parameter;
    KV_ASSERT(scope < kPrScopeCount);
    // A timer event for a scope whose save has been cleared in the meantime does nothing, so a
    // save that was stopped is not written after all.
    if (!(st.armed & (1u << scope))) return;
    Save(scope);
    ClearSave(scope);
}

// Writes the waiting changes of every scope at once, without waiting for the timers. Before PrInit
// it returns without an assert, so it can be called when nothing has been loaded.
void PrSavePending() {
    Store& st = St();
    if (!st.initialised) return;
    for (u32 scope = 0; scope < kPrScopeCount; ++scope) {
        if (!(st.pending & (1u << scope))) continue;
        // The timer is killed first, so that it does not fire later for changes that are written
        // here.
        if (st.armed & (1u << scope)) s_services.KillTimer(PrSaveTimer, scope);
        Save(scope);
        ClearSave(scope);
    }
}
