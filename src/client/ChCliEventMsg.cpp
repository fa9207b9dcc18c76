/*
 * Unpacks received game messages about quests, map markers, map state, agent events and sounds,
 * and passes their fields to the client's stores. Registration hands over the format tables
 * together with HandlerFor, which finds the handler for a message id. A handler reads its record
 * through a CliRecord cursor, so its reads must follow the field order of that message's row in
 * the tables. Where a handler checks an id or a slot, it does so after reading and before a store
 * is touched. The senders at the end build a record that starts with the message id and pass it to
 * CliSend.
 */
#include "client/ChCliEventMsg.h"

#include "base/rtl/Log.h"
#include "client/ChCliEvent.h"
#include "client/ChCliEventMsgTables.h"
#include "client/CliNotify.h"
#include "client/ChCliQuest.h"
#include "engine/agent/AgApi.h"

namespace {

// Returns 1 just as a handler that did its work, so the return value doesn't tell a dropped
// message from a handled one.
int Drop(u32 id, const char* why) {
    LogPrintA(2, "Game message %u dropped: %s", id, why);
    return 1;
}

// Id 0 is refused as well as ids past the limit; kAgMaxAgentId itself still passes.
bool BadAgent(u32 agent) {
    return agent == 0 || agent > kAgMaxAgentId;
}

// Takes three words off the cursor, so a caller must first read everything that stands before the
// position. The message has no word for `reserved`; it is set to 0 here so that it is not left
// undefined.
MapPos Position(CliRecord& r) {
    MapPos p;
    p.x = r.F32();
    p.y = r.F32();
    p.plane = r.U32();
    p.reserved = 0;
    return p;
}

// An array of at most `room` words: its count, then its words.
u32 Words(CliRecord& r, u32 room, u32* out) {
    // The record keeps space for the whole array whatever the count, so all `room` words are read;
    // taking only `count` would leave the cursor inside the array and shift every later field. The
    // returned count is clamped for the callers: with room 64, a count of 70 gives 64, and a count
    // of 3 gives 3.
    const u32 count = r.U32();
    r.Bytes(out, 4 * room);
    return count <= room ? count : room;
}

int OnQuestSet(const void* record, void*) {
    CliRecord r(record);
    const u32 quest = r.U32();
    const MapPos p = Position(r);
    const u32 map = r.U32();
    const u32 flags = r.U32();
    std::u16string t[3];
    for (auto& s : t) s = r.RawText(kEvQuestTextUnits);
    const u32 value = r.U32();
    if (quest >= kChCliQuestIdLimit) return Drop(74, "a quest id past the limit");
    // The text pointers belong to the strings in t, which end with this handler.
    ChCliQuestSet(quest, &p, map, flags, t[0].c_str(), t[1].c_str(), t[2].c_str(), value);
    return 1;
}

int OnQuestComplete(const void* record, void*) {
    CliRecord r(record);
    ChCliQuestComplete(r.U32());
    return 1;
}

int OnQuestCompletedSet(const void* record, void*) {
    CliRecord r(record);
    u32 words[kEvWords64];
    const u32 n = Words(r, kEvWords64, words);
    ChCliQuestSetCompleted(n, words);
    return 1;
}

int OnQuestTexts(const void* record, void*) {
    CliRecord r(record);
    const u32 quest = r.U32();
    const std::u16string a = r.RawText(kEvLongTextUnits);
    const std::u16string b = r.RawText(kEvLongTextUnits);
    ChCliQuestSetTexts(quest, a.c_str(), b.c_str());
    return 1;
}

// Op is a template argument, so each instance is a plain function that HandlerFor can return.
// Messages 78, 82 and 84 share this layout and differ only in the function called.
template <void (*Op)(u32, const MapPos*, u32)>
int OnQuestPlace(const void* record, void*) {
    CliRecord r(record);
    const u32 quest = r.U32();
    const MapPos p = Position(r);
    // The last field may be read inside the call because it is the only read there. C++ leaves the
    // order of argument evaluation open, so two reads in one argument list could swap their
    // fields; the earlier ones go into locals first.
    Op(quest, &p, r.U32());
    return 1;
}

int OnQuestAdd(const void* record, void*) {
    CliRecord r(record);
    const u32 quest = r.U32();
    const u32 flags = r.U32();
    std::u16string t[3];
    for (auto& s : t) s = r.RawText(kEvQuestTextUnits);
    const u32 value = r.U32();
    if (quest >= kChCliQuestIdLimit) return Drop(81, "a quest id past the limit");
    ChCliQuestAdd(quest, flags, t[0].c_str(), t[1].c_str(), t[2].c_str(), value);
    return 1;
}

int OnQuestRemove(const void* record, void*) {
    CliRecord r(record);
    ChCliQuestRemove(r.U32());
    return 1;
}

int OnQuestText3(const void* record, void*) {
    CliRecord r(record);
    const u32 quest = r.U32();
    // The temporary string lives until the call returns, so its pointer is good for that long and
    // no longer.
    ChCliQuestSetText3(quest, r.RawText(kEvLongTextUnits).c_str());
    return 1;
}

int OnVisibleItems(const void* record, void*) {
    CliRecord r(record);
    const u32 agent = r.U32();
    // The array has room for the nine items of message 111. After message 110 only items[0] and
    // items[1] are set, so the count must travel with the array.
    const u32 count = r.Id() == 110 ? 2 : 9;
    u32 items[kChCliEquipSlots];
    for (u32 i = 0; i < count; ++i) items[i] = r.U32();
    if (BadAgent(agent)) return Drop(r.Id(), "an agent id outside the store's range");
    ChCliSetVisibleItems(agent, count, items);
    return 1;
}

int OnSlotItem(const void* record, void*) {
    CliRecord r(record);
    const u32 agent = r.U32();
    const u32 slot = r.U32();
    const u32 item = r.U32();
    if (BadAgent(agent)) return Drop(112, "an agent id outside the store's range");
    if (slot >= kChCliEquipSlots) return Drop(112, "an equipment slot above 8");
    ChCliSetAgentSlotItem(agent, slot, item);
    return 1;
}

int OnExploreData(const void* record, void*) {
    CliRecord r(record);
    u32 words[kEvWords64];
    const u32 n = Words(r, kEvWords64, words);
    ChCliExploreData(n, words);
    return 1;
}

int OnExploreBegin(const void* record, void*) {
    CliRecord r(record);
    const u32 width = r.U32();
    const u32 height = r.U32();
    ChCliExploreBegin(width, height, r.U32());
    return 1;
}

int OnExploreMark(const void* record, void*) {
    CliRecord r(record);
    const u32 x = r.U32();
    ChCliExploreMark(x, r.U32());
    return 1;
}

int OnMarkerSet(const void* record, void*) {
    CliRecord r(record);
    const u32 key = r.U32();
    const MapPos p = Position(r);
    const u32 kind = r.U32();
    const u32 v1 = r.U32();
    const u32 v2 = r.U32();
    const std::u16string name = r.RawText(kEvQuestTextUnits);
    if (key >= kChCliMarkerKeyLimit) return Drop(142, "a marker key past the limit");
    ChCliMarkerSet(key, &p, kind, v1, v2, name.c_str());
    return 1;
}

int OnMarkerRemove(const void* record, void*) {
    CliRecord r(record);
    ChCliMarkerRemove(r.U32());
    return 1;
}

int OnMarkerKind(const void* record, void*) {
    CliRecord r(record);
    const u32 key = r.U32();
    ChCliMarkerSetKind(key, r.U32());
    return 1;
}

int OnMarkerValue(const void* record, void*) {
    CliRecord r(record);
    const u32 key = r.U32();
    ChCliMarkerSetValue(key, r.U32());
    return 1;
}

int OnMapStateAll(const void* record, void*) {
    CliRecord r(record);
    // Five arrays follow one another, each with its own count. `sets` points at the rows of
    // `words`, and all of it lives in this stack frame, so the pointers end with the handler.
    u32 words[5][kEvWords32];
    u32 counts[5];
    const u32* sets[5];
    for (u32 i = 0; i < 5; ++i) {
        counts[i] = Words(r, kEvWords32, words[i]);
        sets[i] = words[i];
    }
    ChCliMapStateSetAll(counts, sets);
    return 1;
}

int OnMapStateSet(const void* record, void*) {
    CliRecord r(record);
    const u32 bit = r.U32();
    ChCliMapStateSet(bit, r.U32());
    return 1;
}

int OnMapStateMark(const void* record, void*) {
    CliRecord r(record);
    const u32 bit = r.U32();
    ChCliMapStateMark(bit, r.U32());
    return 1;
}

// 161, 162, 164, 165: kind, agent, sub (only in 162 and 165), value.
int OnAgentEvent(const void* record, void*) {
    CliRecord r(record);
    const u32 id = r.Id();
    const u32 kind = r.U32();
    const u32 agent = r.U32();
    // The sub-index stands between agent and value. If the words after the agent are 3 and 30 in
    // message 162, sub is 3 and value 30; message 161 has just the 30 there, and reading a
    // sub-index would swallow it.
    const u32 sub = id == 162 || id == 165 ? r.U32() : 0;
    const u32 value = r.U32();
    // ChCliAgentEvent and ChCliAgentValueEvent leave this check to their caller.
    if (BadAgent(agent)) return Drop(id, "an agent id outside the store's range");
    // One comparison is enough because HandlerFor gives this handler for 161, 162, 164 and 165
    // only: the first two go to ChCliAgentEvent, the last two to ChCliAgentValueEvent.
    if (id <= 162) ChCliAgentEvent(kind, agent, sub, value);
    else ChCliAgentValueEvent(kind, agent, sub, value);
    return 1;
}

int OnAgentPlace(const void* record, void*) {
    CliRecord r(record);
    const u32 agent = r.U32();
    const MapPos p = Position(r);
    const u32 v1 = r.U32();
    const u32 v2 = r.U32();
    const u32 v3 = r.U32();
    if (BadAgent(agent)) return Drop(166, "an agent id outside the store's range");
    ChCliAgentPlace(agent, &p, v1, v2, v3);
    return 1;
}

int OnAgentPair(const void* record, void*) {
    CliRecord r(record);
    const u32 agent = r.U32();
    const u32 v1 = r.U32();
    const u32 v2 = r.U32();
    if (BadAgent(agent)) return Drop(169, "an agent id outside the store's range");
    ChCliAgentPair169(agent, v1, v2);
    return 1;
}

int OnSoundAt(const void* record, void*) {
    CliRecord r(record);
    const MapPos p = Position(r);
    ChCliPlaySoundAt(&p, r.U32());
    return 1;
}

int OnLogEntryAdd(const void* record, void*) {
    CliRecord r(record);
    const u32 entry = r.U32();
    const u32 value = r.U32();
    ChCliLogEntryAdd(entry, value, r.RawText(kEvLongTextUnits).c_str());
    return 1;
}

int OnLogEntryMark(const void* record, void*) {
    CliRecord r(record);
    ChCliLogEntryMark(r.U32());
    return 1;
}

int OnLogEntryText(const void* record, void*) {
    CliRecord r(record);
    const u32 entry = r.U32();
    ChCliLogEntrySetText(entry, r.RawText(kEvLongTextUnits).c_str());
    return 1;
}

// The cases cover the ids in kEvRecvFormats, so a new message needs a row there as well as a case
// here. Ids that share a handler, such as 110 and 111, are told apart inside it by the record's
// Id(). An id without a case gives null.
MsgHandlerProc HandlerFor(u32 id) {
    switch (id) {
        case 74: return OnQuestSet;
        case 75: return OnQuestComplete;
        case 76: return OnQuestCompletedSet;
        case 77: return OnQuestTexts;
        case 78: return OnQuestPlace<ChCliQuestSetMarker>;
        case 81: return OnQuestAdd;
        case 82: return OnQuestPlace<ChCliQuestMove>;
        case 83: return OnQuestRemove;
        case 84: return OnQuestPlace<ChCliQuestActivate>;
        case 85: return OnQuestText3;
        case 110:
        case 111: return OnVisibleItems;
        case 112: return OnSlotItem;
        case 139: return OnExploreData;
        case 140: return OnExploreBegin;
        case 141: return OnExploreMark;
        case 142: return OnMarkerSet;
        case 144: return OnMarkerRemove;
        case 145: return OnMarkerKind;
        case 146: return OnMarkerValue;
        case 150: return OnMapStateAll;
        case 151: return OnMapStateSet;
        case 155: return OnMapStateMark;
        case 161:
        case 162:
        case 164:
        case 165: return OnAgentEvent;
        case 166: return OnAgentPlace;
        case 169: return OnAgentPair;
        case 170: return OnSoundAt;
        case 189: return OnLogEntryAdd;
        case 190: return OnLogEntryMark;
        case 191: return OnLogEntryText;
        default: return nullptr;
    }
}

}  // namespace

void ChCliEventMsgRegister() {
    CliChannelRegister(kEvSendFormats, kEvRecvFormats, HandlerFor);
}

// The template argument is the record's size in bytes, four for the id and four for each word put:
// 8 here, 4 for message 21, which has no fields, and 12 for message 23 with its two.
void CharMsgSend19(u32 quest) {
    CliOutRecord<8> r(19);
    r.Put(quest);
    CliSend(r);
}

void CharMsgSend20(u32 quest) {
    CliOutRecord<8> r(20);
    r.Put(quest);
    CliSend(r);
}

void CharMsgSend21() {
    CliOutRecord<4> r(21);
    CliSend(r);
}

// `unplaced` is put as a full word although the row of message 23 makes it a byte field, so its
// value has to fit in 0 to 255.
void CharMsgSend23(u32 quest, u32 unplaced) {
    CliOutRecord<12> r(23);
    r.Put(quest);
    r.Put(unplaced);
    CliSend(r);
}
