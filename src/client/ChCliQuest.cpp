/*
 * Holds the player's quests, completed-quest bits, log entries, map markers, map state bits and
 * explored grid, all in the shared character context. Server messages change a store and then
 * broadcast, so handlers already read the new state. Quests and log entries are vectors sorted by
 * id and markers are indexed by key, while the bit sets are 32-bit words with the lowest bit
 * first. The explored grid arrives in pieces: ChCliExploreBegin opens a transfer, ChCliExploreData
 * fills it, and the last byte triggers decoding. The functions near the end carry the player's own
 * quest choices to the server.
 */
#include "client/ChCliQuest.h"

#include "base/rtl/Log.h"
#include "client/ChCliContext.h"
#include "client/ChCliEventMsg.h"
#include "client/CliNotify.h"
#include "text/TextApi.h"

#include <cmath>

#include <algorithm>

using namespace IChCli;

namespace {

constexpr u32 kNoQuest = ~0u;
// Stands in activeQuest after the player cleared it; ChCliGetActiveQuest reports it as no quest,
// just like 0.
constexpr u32 kClearedQuest = ~0u;

// Keeps only text that passes as a coded string. Null, empty or other text becomes an empty
// string, so the getters' text pointers are never null.
std::u16string Coded(const char16_t* text) {
    if (!text || !*text) return {};
    return TextIsCodedString(text) ? std::u16string(text) : std::u16string();
}

// Folds every id from kChCliNoMap upwards into that one value, so callers need a single
// comparison.
u32 Map(u32 map) {
    return map < kChCliNoMap ? map : kChCliNoMap;
}

// Gives the quest's place or, when it is missing, the place where inserting it keeps the ids
// ascending. Callers must compare the id themselves.
auto QuestAt(Context* c, u32 quest) {
    return std::lower_bound(c->quests.begin(), c->quests.end(), quest,
                            [](const Quest& q, u32 id) { return q.id < id; });
}

Quest* FindQuest(u32 quest) {
    Context* c = Ctx();
    auto it = QuestAt(c, quest);
    return it != c->quests.end() && it->id == quest ? &*it : nullptr;
}

// The quest's record, inserted when new; null (logged) past the limits.
Quest* FindOrInsert(const char* op, u32 quest, bool* inserted) {
    Context* c = Ctx();
    auto it = QuestAt(c, quest);
    *inserted = false;
    if (it != c->quests.end() && it->id == quest) return &*it;
    // Checked only for new quests, so a known one can still be updated when the list is full.
    if (quest >= kChCliQuestIdLimit || c->quests.size() >= kChCliQuestLimit) {
        LogPrintA(2, "%s (quest %u): no room for another quest", op, quest);
        return nullptr;
    }
    *inserted = true;
    // The insertion may move the whole vector, so the iterator is taken anew, and Quest pointers
    // from earlier lookups are no longer valid.
    it = c->quests.insert(it, Quest{});
    it->id = quest;
    it->marker = NoPosition();
    it->map = kChCliNoMap;
    return &*it;
}

Quest* Known(const char* op, u32 quest) {
    Quest* q = FindQuest(quest);
    if (!q) LogPrintA(2, "%s (quest %u): quest is not known", op, quest);
    return q;
}

// The notice lives on the stack, so a handler must copy what it wants to keep.
void Notify(u32 code, const Quest& q) {
    const ChCliQuestNotice n{q.id, q.marker, q.map, q.flags};
    CliBroadcast(code, uintptr_t(&n), 0);
}

void NotifyWord(u32 code, u32 word) {
    const u32 payload[1] = {word};
    CliBroadcast(code, uintptr_t(payload), 0);
}

// Bit 70 is bit 6 of word 2; the set grows to three words if it was shorter.
void SetBit(std::vector<u32>& set, u32 bit) {
    if (bit / 32 >= set.size()) set.resize(bit / 32 + 1);
    set[bit / 32] |= 1u << (bit % 32);
}

// A bit past the end is already clear. Otherwise trailing zero words are dropped, so the set ends
// at its last word with a bit set.
void ClearBit(std::vector<u32>& set, u32 bit) {
    if (bit / 32 >= set.size()) return;
    set[bit / 32] &= ~(1u << (bit % 32));
    while (!set.empty() && set.back() == 0) set.pop_back();
}

u32 Bit(const std::vector<u32>& set, u32 bit) {
    return bit / 32 < set.size() ? (set[bit / 32] >> (bit % 32)) & 1 : 0;
}

auto EntryAt(Context* c, u32 entry) {
    return std::lower_bound(c->logEntries.begin(), c->logEntries.end(), entry,
                            [](const LogEntry& e, u32 id) { return e.id < id; });
}

LogEntry* FindEntry(u32 entry) {
    Context* c = Ctx();
    auto it = EntryAt(c, entry);
    return it != c->logEntries.end() && it->id == entry ? &*it : nullptr;
}

// A slot is in use when it holds its own index as key. Key 0 is never found.
Marker* FindMarker(u32 key) {
    Context* c = Ctx();
    return key && key < c->markers.size() && c->markers[key].key == key ? &c->markers[key] : nullptr;
}

// Decodes the transfer buffer into a fresh grid: a block of runs per band of
// 16 rows, each a 16-bit length and then runs that alternate cleared and set
// cells, each coded as bytes up to the first that is not 255.
void Decode(Explored& e) {
    e.width = e.transferWidth;
    e.height = e.transferHeight;
    // One bit per cell, all clear at first, so whatever a short transfer does not cover stays
    // unexplored. The width is a multiple of 32, so each row starts on a word.
    e.words.assign(size_t(e.width) * e.height / 32, 0);
    const std::vector<u8>& b = e.transfer;
    const size_t size = b.size();
    const u32 bandWords = e.width / 2;  // 16 rows of width / 32 words
    size_t pos = 0;
    for (u32 band = 0; band < e.height / 16; ++band) {
        // No room for another length field: the remaining bands stay clear.
        if (pos + 2 > size) break;
        const size_t length = b[pos] | size_t(b[pos + 1]) << 8;
        // Cuts the block at the end of the buffer when its stated length runs past it.
        const size_t end = std::min(size, pos + 2 + length);
        size_t at = pos + 2;
        u32* words = e.words.data() + size_t(band) * bandWords;
        u32 word = 0, wordBits = 0, stored = 0;
        // The first run counts cleared cells.
        bool set = false, first = true;
        while (at < end && stored < bandWords) {
            u64 run = 0;
            bool closed = false;
            while (at < end) {
                const u8 v = b[at++];
                // The bytes add up until one is below 255: 255, 255, 10 make 520, and 255, 0 make
                // exactly 255.
                run += v;
                if (v != 255) {
                    closed = true;
                    break;
                }
            }
            // The data ended inside a run, so its length is unknown and the run is dropped.
            if (!closed) break;
            // Only the first run can be empty, for a band that begins with a set cell. Later runs
            // are stored one short: a byte of 4 means 5 cells.
            if (!first) ++run;
            first = false;
            while (run && stored < bandWords) {
                const u32 take = u32(std::min<u64>(run, 32 - wordBits));
                // A shift by 32 is undefined, so a full word is handled apart. A take of 3 at bit
                // 4 sets 0x70.
                if (set) word |= (take == 32 ? ~0u : ((1u << take) - 1)) << wordBits;
                wordBits += take;
                run -= take;
                // Only complete words are written; bits left in an unfinished word when the data
                // ends are discarded.
                if (wordBits == 32) {
                    words[stored++] = word;
                    word = 0;
                    wordBits = 0;
                }
            }
            set = !set;
        }
        // Steps by the stated length, not by the bytes used, so the next band is found even when
        // this one filled up early.
        pos += 2 + length;
    }
    e.transfer.clear();
    // clear() alone would keep the transfer's memory allocated.
    e.transfer.shrink_to_fit();
    e.fill = 0;
    e.open = false;
}

}  // namespace

void ChCliQuestSet(u32 quest, const MapPos* position, u32 map, u32 flags, const char16_t* text1,
                   const char16_t* text2, const char16_t* text3, u32 value) {
    bool inserted;
    Quest* q = FindOrInsert("ChCliQuestSet", quest, &inserted);
    if (!q) return;
    // Flags are taken only for a new quest; a known one keeps its own, including the bits set by
    // ChCliQuestSetTexts and ChCliQuestSetMarker.
    if (inserted) q->flags = flags;
    q->text[0] = Coded(text1);
    q->text[1] = Coded(text2);
    q->text[2] = Coded(text3);
    q->marker = *position;
    q->marker.reserved = 0;
    q->map = Map(map);
    q->value = value;
    Ctx()->activeQuest = quest;
    Notify(UI_MSG_QUEST_SET, *q);
}

void ChCliQuestAdd(u32 quest, u32 flags, const char16_t* text1, const char16_t* text2, const char16_t* text3,
                   u32 value) {
    // Descriptions arrive only through ChCliQuestSetTexts, so a quest added with this flag would
    // claim texts it does not have.
    if (flags & kChCliQuestHasTexts) {
        LogPrintA(2, "ChCliQuestAdd (quest %u): flags 0x%x claim descriptions", quest, flags);
        return;
    }
    bool inserted;
    Quest* q = FindOrInsert("ChCliQuestAdd", quest, &inserted);
    if (!q) return;
    // Unlike ChCliQuestSet this replaces the flags of a known quest, so ChCliGetQuestDetails
    // answers 0 until the descriptions are sent again. The active quest does not change.
    q->flags = flags;
    q->text[0] = Coded(text1);
    q->text[1] = Coded(text2);
    q->text[2] = Coded(text3);
    q->value = value;
    q->marker = NoPosition();
    q->map = kChCliNoMap;
    Notify(UI_MSG_QUEST_SET, *q);
}

void ChCliQuestComplete(u32 quest) {
    // Keeps a large id from growing the bit set without bound.
    if (quest >= kChCliQuestIdLimit) {
        LogPrintA(2, "ChCliQuestComplete (quest %u): quest id past the limit", quest);
        return;
    }
    // Set before the removal, so handlers of the removal broadcast already find the quest
    // completed.
    SetBit(Ctx()->questBits, quest);
    ChCliQuestRemove(quest);
}

void ChCliQuestSetCompleted(u32 wordCount, const u32* words) {
    Ctx()->questBits.assign(words, words + wordCount);
}

void ChCliQuestSetTexts(u32 quest, const char16_t* description1, const char16_t* description2) {
    Quest* q = Known("ChCliQuestSetTexts", quest);
    if (!q) return;
    q->flags |= kChCliQuestHasTexts;
    q->description[0] = Coded(description1);
    q->description[1] = Coded(description2);
    const ChCliQuestNotice n{q->id, q->marker, 0, q->flags};
    CliBroadcast(UI_MSG_QUEST_TEXTS, uintptr_t(&n), 0);
}

void ChCliQuestSetText3(u32 quest, const char16_t* description) {
    Quest* q = Known("ChCliQuestSetText3", quest);
    // Replaces only the second description, and is ignored without a log line until
    // ChCliQuestSetTexts has run.
    if (!q || !(q->flags & kChCliQuestHasTexts)) return;
    q->description[1] = Coded(description);
    const ChCliQuestNotice n{q->id, q->marker, 0, q->flags};
    CliBroadcast(UI_MSG_QUEST_TEXTS, uintptr_t(&n), 0);
}

void ChCliQuestSetMarker(u32 quest, const MapPos* position, u32 map) {
    Quest* q = Known("ChCliQuestSetMarker", quest);
    if (!q) return;
    // Only this call sets the marker flag. ChCliQuestMove and ChCliQuestActivate change the
    // position and leave the flags alone.
    q->flags |= kChCliQuestHasMarker;
    q->marker = {position->x, position->y, position->plane, 0};
    q->map = Map(map);
    Notify(UI_MSG_QUEST_MARKER, *q);
}

void ChCliQuestMove(u32 quest, const MapPos* position, u32 map) {
    Quest* q = Known("ChCliQuestMove", quest);
    if (!q) return;
    q->marker = {position->x, position->y, position->plane, 0};
    q->map = Map(map);
    // The move is stored for any known quest but announced only for the active one.
    if (Ctx()->activeQuest == quest) Notify(UI_MSG_QUEST_MOVED, *q);
}

void ChCliQuestActivate(u32 quest, const MapPos* position, u32 map) {
    Quest* q = Known("ChCliQuestActivate", quest);
    if (!q) return;
    Ctx()->activeQuest = quest;
    q->marker = {position->x, position->y, position->plane, 0};
    q->map = Map(map);
    Notify(UI_MSG_QUEST_ACTIVATED, *q);
}

void ChCliQuestRemove(u32 quest) {
    Context* c = Ctx();
    auto it = QuestAt(c, quest);
    if (it != c->quests.end() && it->id == quest) {
        c->quests.erase(it);
        if (c->activeQuest == quest) c->activeQuest = 0;
    }
    // Sent even when the quest was not in the list, as can happen through ChCliQuestComplete.
    NotifyWord(UI_MSG_QUEST_REMOVED, quest);
}

void ChCliLogEntryAdd(u32 entry, u32 value, const char16_t* text) {
    Context* c = Ctx();
    auto it = EntryAt(c, entry);
    // The first entry with an id wins; a repeat changes nothing, not even the text.
    if (it != c->logEntries.end() && it->id == entry) return;
    if (c->logEntries.size() >= kChCliQuestLimit) {
        LogPrintA(2, "ChCliLogEntryAdd (entry %u): no room for another log entry", entry);
        return;
    }
    it = c->logEntries.insert(it, LogEntry{entry, Coded(text), value});
    // The text pointer refers to the stored entry and stays good only until the entries change.
    const ChCliLogEntryNotice n{entry, it->text.c_str(), value};
    CliBroadcast(UI_MSG_LOG_ENTRY_ADDED, uintptr_t(&n), 0);
}

void ChCliLogEntryMark(u32 entry) {
    LogEntry* e = FindEntry(entry);
    if (!e) return;
    e->value |= 2;
    NotifyWord(UI_MSG_LOG_ENTRY_MARKED, entry);
}

void ChCliLogEntrySetText(u32 entry, const char16_t* text) {
    LogEntry* e = FindEntry(entry);
    if (!e) return;
    e->text = Coded(text);
    NotifyWord(UI_MSG_LOG_ENTRY_TEXT, entry);
}

void ChCliQuestLogClear() {
    Ctx()->logEntries.clear();
}

void ChCliMarkerSet(u32 key, const MapPos* position, u32 kind, u32 value1, u32 value2, const char16_t* name) {
    // The key is the vector index, so the limit also bounds how far the vector can grow.
    if (key >= kChCliMarkerKeyLimit) {
        LogPrintA(2, "ChCliMarkerSet (marker %u): marker key past the limit", key);
        return;
    }
    Context* c = Ctx();
    if (key >= c->markers.size()) c->markers.resize(key + 1);
    Marker& m = c->markers[key];
    m = Marker{key, {position->x, position->y, position->plane, 0}, kind, value1, value2, Coded(name)};
    CliBroadcast(UI_MSG_MARKER_CHANGED, key, 0);
}

void ChCliMarkerRemove(u32 key) {
    Marker* m = FindMarker(key);
    if (!m) return;
    *m = Marker{};
    CliBroadcast(UI_MSG_MARKER_CHANGED, key, 0);
}

void ChCliMarkerSetKind(u32 key, u32 kind) {
    Marker* m = FindMarker(key);
    if (!m) return;
    m->kind = kind;
    CliBroadcast(UI_MSG_MARKER_CHANGED, key, 0);
}

void ChCliMarkerSetValue(u32 key, u32 value) {
    Marker* m = FindMarker(key);
    if (!m) return;
    m->value2 = value;
    CliBroadcast(UI_MSG_MARKER_CHANGED, key, 0);
}

void ChCliMapStateSetAll(const u32 counts[5], const u32* const words[5]) {
    Context* c = Ctx();
    for (u32 i = 0; i < 5; ++i) c->mapState[i].assign(words[i], words[i] + counts[i]);
    CliBroadcast(UI_MSG_MAP_STATE_CHANGED, 0, 0);
}

void ChCliMapStateSet(u32 bit, u32 flags) {
    Context* c = Ctx();
    // Bit 2 of flags picks the pair of sets, and bits 0 and 1 give the new state of the pair's
    // first and second set. With flags 5, bit 40 is set in set 2 and cleared in set 3, so
    // ChCliGetMapStateA(40) gives 2.
    std::vector<u32>* pair = flags & 4 ? &c->mapState[2] : &c->mapState[0];
    for (u32 i = 0; i < 2; ++i) {
        if (flags & (1u << i)) SetBit(pair[i], bit);
        else ClearBit(pair[i], bit);
    }
    CliBroadcast(UI_MSG_MAP_STATE_CHANGED, 0, 0);
}

void ChCliMapStateMark(u32 bit, u32 value) {
    SetBit(Ctx()->mapState[4], bit);
    // The value is only passed on to the handlers; the store keeps the bit alone.
    const u32 payload[2] = {bit, value};
    CliBroadcast(UI_MSG_MAP_STATE_MARKED, uintptr_t(payload), 0);
}

void ChCliExploreBegin(u32 width, u32 height, u32 size) {
    // Decode and the cell arithmetic need rows of whole words, hence the multiple of 32. A refused
    // grid leaves the current one and any open transfer as they were.
    if (width % 32 || width > kChCliExploreSideLimit || height > kChCliExploreSideLimit ||
        size > kChCliExploreBytesLimit) {
        LogPrintA(2, "ChCliExploreBegin (%u x %u, %u bytes): grid refused", width, height, size);
        return;
    }
    Explored& e = Ctx()->explored;
    // The size is kept apart from the grid's own until Decode, so the old grid stays readable
    // during the transfer.
    e.transferWidth = width;
    e.transferHeight = height;
    e.transfer.assign(size, 0);
    e.fill = 0;
    e.open = true;
    // No data message will complete an empty transfer, so it is decoded here into a cleared grid.
    if (size == 0) Decode(e);
}

void ChCliExploreData(u32 count, const u32* words) {
    Explored& e = Ctx()->explored;
    if (!e.open || e.fill >= e.transfer.size()) {
        LogPrintA(2, "ChCliExploreData (%u words): no transfer waits for data", count);
        return;
    }
    // Data comes in whole words, so the last message may carry surplus bytes: a transfer of 10
    // bytes takes 3 words and ignores the last 2 bytes.
    const size_t n = std::min<size_t>(size_t(count) * 4, e.transfer.size() - e.fill);
    // The lowest byte of each word comes first: 0x04030201 gives 1, 2, 3, 4.
    for (size_t i = 0; i < n; ++i) e.transfer[e.fill + i] = u8(words[i / 4] >> (8 * (i % 4)));
    e.fill += u32(n);
    if (e.fill == e.transfer.size()) Decode(e);
}

// Marks the cell and its neighbours, a block of 3 by 3 cells cut off at the grid's edges.
void ChCliExploreMark(u32 x, u32 y) {
    Explored& e = Ctx()->explored;
    if (e.words.empty()) return;
    // 64 bits keep x + 1 from wrapping. In a grid 64 wide, x = 64 still marks column 63, while x =
    // 65 gives an empty range from 64 to 63.
    const u64 x0 = x ? x - 1 : 0, x1 = std::min<u64>(u64(x) + 1, e.width - 1);
    const u64 y0 = y ? y - 1 : 0, y1 = std::min<u64>(u64(y) + 1, e.height - 1);
    for (u64 row = y0; row <= y1; ++row)
        for (u64 col = x0; col <= x1; ++col) {
            // Cells run row by row: with width 64, cell (5, 3) is number 197, which is bit 5 of
            // word 6.
            const u64 cell = row * e.width + col;
            e.words[cell / 32] |= 1u << (cell % 32);
        }
    CliBroadcast(UI_MSG_EXPLORED_CHANGED, 0, 0);
}

u32 ChCliQuestExists(u32 quest) {
    return FindQuest(quest) ? 1 : 0;
}

// The iterator is an index into the sorted list, starting at 0. The end is kNoQuest, not 0.
u32 ChCliQuestIterNext(u32* iterator) {
    Context* c = Ctx();
    if (*iterator >= c->quests.size()) return kNoQuest;
    return c->quests[(*iterator)++].id;
}

u32 ChCliGetQuestInfo(u32 quest, ChCliQuestInfo* out) {
    const Quest* q = FindQuest(quest);
    if (!q) return 0;
    *out = {q->text[0].c_str(), q->text[1].c_str(), q->flags};
    return 1;
}

u32 ChCliGetQuestDetails(u32 quest, ChCliQuestDetails* out) {
    const Quest* q = FindQuest(quest);
    if (!q || !(q->flags & kChCliQuestHasTexts)) return 0;
    *out = {q->description[0].c_str(), q->description[1].c_str(), q->text[2].c_str(), q->value};
    return 1;
}

// Each output may be null. Without an active quest they receive 0, no position and kChCliNoMap.
void ChCliGetActiveQuest(u32* quest, MapPos* position, u32* map) {
    Context* c = Ctx();
    const Quest* q = c->activeQuest && c->activeQuest != kClearedQuest ? FindQuest(c->activeQuest) : nullptr;
    if (quest) *quest = q ? q->id : 0;
    if (position) *position = q ? q->marker : NoPosition();
    if (map) *map = q ? q->map : kChCliNoMap;
}

const std::vector<u32>& ChCliGetMapMarkerArray() {
    // These are the completed-quest bits, one per quest id, as ChCliQuestComplete and
    // ChCliQuestSetCompleted leave them.
    return Ctx()->questBits;
}

u32 ChCliQuestEntryIterNext(u32* iterator) {
    Context* c = Ctx();
    if (*iterator >= c->logEntries.size()) return kNoQuest;
    return c->logEntries[(*iterator)++].id;
}

u32 ChCliGetQuestEntry(u32 entry, ChCliQuestEntry* out) {
    const LogEntry* e = FindEntry(entry);
    if (!e) return 0;
    *out = {e->text.c_str(), e->value};
    return 1;
}

u32 ChCliGetAgentMarker(u32 key, ChCliAgentMarker* out) {
    const Marker* m = FindMarker(key);
    if (!m) {
        *out = {};
        return 0;
    }
    *out = {m->key, m->position, m->kind, m->value1, m->value2, m->name.c_str()};
    return 1;
}

u32 ChCliNextMapMarker(u32* cursor, ChCliAgentMarker* out) {
    const Context* c = Ctx();
    // Starts at key 1, since FindMarker refuses key 0, and passes over unused slots. A found
    // marker leaves the cursor one past its key.
    for (u32 key = std::max(*cursor, 1u); key < c->markers.size(); ++key) {
        if (c->markers[key].key != key) continue;
        *cursor = key + 1;
        return ChCliGetAgentMarker(key, out);
    }
    *cursor = u32(c->markers.size());
    *out = {};
    return 0;
}

u32 ChCliGetMapStateA(u32 bit) {
    Context* c = Ctx();
    // Combines the two sets into 0..3: the first counts 2, the second 1.
    return 2 * Bit(c->mapState[2], bit) + Bit(c->mapState[3], bit);
}

u32 ChCliGetMapStateB(u32 bit) {
    Context* c = Ctx();
    return 2 * Bit(c->mapState[0], bit) + Bit(c->mapState[1], bit);
}

const std::vector<u32>& ChCliGetMapBitsB1() {
    return Ctx()->mapState[0];
}
const std::vector<u32>& ChCliGetMapBitsB2() {
    return Ctx()->mapState[1];
}
const std::vector<u32>& ChCliGetMapBitsA1() {
    return Ctx()->mapState[2];
}
const std::vector<u32>& ChCliGetMapBitsA2() {
    return Ctx()->mapState[3];
}
const std::vector<u32>& ChCliGetMapBitsMarked() {
    return Ctx()->mapState[4];
}

void ChCliGetExploredSize(u32* width, u32* height) {
    const Explored& e = Ctx()->explored;
    *width = e.words.empty() ? 0 : e.width;
    *height = e.words.empty() ? 0 : e.height;
}

const std::vector<u32>& ChCliGetExploreGrid() {
    return Ctx()->explored.words;
}

u32 ChCliIsExplored(u32 x, u32 y) {
    const Explored& e = Ctx()->explored;
    if (e.words.empty() || x >= e.width || y >= e.height) return 0;
    const u64 cell = u64(y) * e.width + x;
    return (e.words[cell / 32] >> (cell % 32)) & 1;
}

namespace {
// Borrowed, not copied: the vector must outlive its use here. Null brings back the set of marked
// bits.
const std::vector<u32>* s_unlockedForTest = nullptr;
}  // namespace

const std::vector<u32>& ChCliGetUnlockedMaps() {
    return s_unlockedForTest ? *s_unlockedForTest : Ctx()->mapState[4];
}

void ChCliSetUnlockedMapsForTest(const std::vector<u32>* bits) {
    s_unlockedForTest = bits;
}

void ChCliQuestLogSend(u32 quest) {
    if (Known("ChCliQuestLogSend", quest)) CharMsgSend19(quest);
}

void ChCliQuestChallengeSend(u32 quest) {
    if (Known("ChCliQuestChallengeSend", quest)) CharMsgSend20(quest);
}

void ChCliQuestClearActive() {
    // Changed here at once, without waiting for the server; the quest itself stays in the list.
    Ctx()->activeQuest = kClearedQuest;
    CliBroadcast(UI_MSG_QUEST_ACTIVE_CLEARED, 0, 0);
    CharMsgSend21();
}

void ChCliQuestSelect(u32 quest) {
    Quest* q = Known("ChCliQuestSelect", quest);
    if (!q) return;
    Ctx()->activeQuest = quest;
    // A quest counts as unplaced only when both coordinates are infinite. It then gets no moved
    // notice, and the server is sent 1 instead of 0.
    const bool placed = !std::isinf(q->marker.x) || !std::isinf(q->marker.y);
    if (placed) Notify(UI_MSG_QUEST_MOVED, *q);
    CharMsgSend23(quest, placed ? 0 : 1);
}

void ChCliQuestReset() {
    Context* c = Ctx();
    c->quests.clear();
    c->activeQuest = 0;
    c->questBits.clear();
    c->logEntries.clear();
    c->markers.clear();
    for (auto& set : c->mapState) set.clear();
    // A fresh record also closes a transfer in progress, so data that still arrives is refused
    // until the next ChCliExploreBegin.
    c->explored = Explored{};
}
