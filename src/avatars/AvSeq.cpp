/*
 * Answers which sequence an agent should play and which ones may replace it, and adds camera and
 * log helpers for the views. A compile-time hash index over AgentSequenceTable serves AvSeqLookup,
 * whose ids AvSeqFindIndex turns into an index in a particular model; length and event time are
 * then read by that index. AvSeqRegisterVariants derives ids for lettered variants from the same
 * table and hands them to the models. The camera helpers read one shared record that is written
 * through the pointer AvCamera returns.
 */
#include "avatars/AvSeq.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "base/rtl/Random.h"
#include "base/rtl/Str.h"
#include "base/rtl/StrHashBytes.h"
#include "models/MdlSeq.h"
#include "text/TextApi.h"

#include <atomic>
#include <cmath>
#include <cstdarg>
#include <mutex>

// Fills an unused alternative or target in a row and also marks an empty hash slot, so a row must
// not have it as its id.
constexpr u32 N = kAvSeqNone;
constexpr u32 V = 0x9F04883F;

// A new row needs kAvSeqRows raised as well: too many rows do not compile, while too few would
// leave zeroed rows that enter the index. The extern declaration in the header gives the constexpr
// table external linkage.
constexpr AgentSequenceRow AgentSequenceTable[kAvSeqRows] = {
    {0x337C96C1, 0x3712868A, N, V},          {0x34D2901F, 0x337C96C1, 0x3712868A, V},
    {0x30213BC4, 0x3001EFF5, N, V},          {0x3001DCFE, 0x337C96C1, 0x3712868A, V},
    {0x33E47BF0, N, N, N},                   {0x3001EFF5, 0x338019B5, N, V},
    {0x37128598, 0x3712868A, 0x33E46F23, N}, {0x33E46E31, 0x33E46F23, N, N},
    {0x370D234D, 0x33E48D3C, N, N},          {0x372F7BDC, 0x33E48DF5, N, N},
    {0x30022D0D, 0x3001CE8E, N, N},          {0x3001CE8E, 0x3001EFF5, N, V},
    {0x3011E7B1, 0x337C96C1, N, V},          {0x35B1C59C, 0x33E46F23, N, N},
    {0x365BD0E4, 0x365BEA51, 0x365BE353, V}, {0x37136D6F, 0x371386DC, 0x365BEA51, V},
    {0x372D0C35, 0x372D25A2, 0x365BEA51, V}, {0x35A3BF31, 0x365BE353, 0x365BEA51, V},
    {0x365BEA51, 0x37316AC3, 0x365BE353, V}, {0x371386DC, 0x365BEA51, 0x365BE353, V},
    {0x372D25A2, 0x365BEA51, 0x365BE353, V}, {0x304ED229, 0x365BEA51, 0x365BE353, V},
    {0x304FEF53, 0x365BEA51, 0x365BE353, V}, {0x37316AC3, 0x365BEA51, 0x365BE353, V},
    {0x300025FB, 0x33E46F23, N, N},          {0x33E48D3C, 0x33E46F23, N, N},
    {0x305EA15B, 0x30321B82, 0x3158BD67, V}, {0x34249693, 0x35731EB7, 0x305009BE, V},
    {0x30398267, 0x305009BE, 0x337C96C1, V}, {0x3160244C, 0x30398267, 0x305009BE, V},
    {0x305009BE, 0x3176ABA3, 0x337C96C1, V}, {0x3176ABA3, 0x305009BE, 0x337C96C1, V},
    {0x3869A0D8, 0x3712868A, N, N},          {0x37306E37, 0x305009BE, 0x337C96C1, V},
    {0x30500FF1, 0x37306E37, 0x337C96C1, V}, {0x35621277, 0x35731EB7, 0x305009BE, V},
    {0x30321B82, 0x3158BD67, 0x3712868A, V}, {0x3158BD67, 0x30321B82, 0x3712868A, V},
    {0x36557AF2, 0x30321B82, 0x3158BD67, V}, {0x3719E6E0, 0x30321B82, 0x33E46F23, V},
    {0x300F0B66, 0x3712868A, N, N},          {0x3712868A, 0x33E46F23, N, N},
    {0x33D7112B, 0x300F0B66, 0x3712868A, N}, {0x33E46F23, 0x3712868A, N, N},
    {0x370D243F, 0x33D7112B, N, N},          {0x372F7CCE, 0x370D243F, N, N},
    {0x338019B5, N, N, N},                   {0x36FF1A97, 0x304FEF10, 0x33E46F23, V},
    {0x304FEF10, 0x36FF1A97, 0x33E46F23, V}, {0x33E48DF5, 0x33E48D3C, 0x33E46F23, N},
    {0x36738A6D, 0x338019B5, N, N},          {0x31B7057B, 0x300025FB, 0x33E46F23, N},
    {0x33BBD495, 0x300F0B66, 0x305009BE, V}, {0x337428C9, 0x365BE353, N, V},
    {0x3712C1C2, 0x365BE353, N, V},          {0x372C6088, 0x365BE353, N, V},
    {0x365BE353, 0x365BEA51, 0x337428C9, V},
};

namespace IAvSeq {

// Must stay a power of two for kMask and larger than the row count: 57 of 128 slots are filled, so
// a probe for an unknown id reaches an empty slot and ends.
constexpr u32 kSlots = 128;
constexpr u32 kMask = kSlots - 1;

// The bytes are split off by shifts, which makes the hash the same on any byte order and usable at
// compile time.
constexpr u32 Slot(u32 id) {
    const u8 bytes[4] = {u8(id), u8(id >> 8), u8(id >> 16), u8(id >> 24)};
    return HashKeyFromBytesConst(bytes, 4) & kMask;
}

struct Index {
    AgentSequenceRow slots[kSlots];
};

// Linear probing: a row whose slot is taken moves to the next one, wrapping from 127 to 0. Find
// has to walk in the same way. Of two rows with one id, the earlier would be found.
constexpr Index MakeIndex() {
    Index index{};
    for (auto& s : index.slots) s = {N, N, N, N};
    for (const auto& row : AgentSequenceTable) {
        u32 k = Slot(row.id);
        while (index.slots[k].id != N) k = (k + 1) & kMask;
        index.slots[k] = row;
    }
    return index;
}

constexpr Index kIndex = MakeIndex();

// Asked for N itself it returns an empty slot, whose fields are N too, so AvSeqLookup still
// answers N.
const AgentSequenceRow* Find(u32 id) {
    for (u32 k = Slot(id);; k = (k + 1) & kMask) {
        const AgentSequenceRow& s = kIndex.slots[k];
        if (s.id == id) return &s;
        if (s.id == N) return nullptr;
    }
}

constexpr char16_t kLetters[] = u"bhwsutpd";  // with its terminator: nine

AvCameraRecord s_camera = {};

// The log level travels inside the context pointer, so nothing has to be allocated or freed for
// the callback.
void LogDecoded(void* context, const char16_t* text) {
    LogPrintW(u32(reinterpret_cast<uintptr_t>(context)), u"%s", text);
}

}  // namespace IAvSeq

using namespace IAvSeq;

u32 AvSeqLookup(u32 id, u32 which) {
    KV_ASSERTM(which <= 2, "AvSeq");
    if (which == 0) return id;
    const AgentSequenceRow* row = Find(id);
    if (!row) return N;
    return which == 1 ? row->first : row->second;
}

// Sequences of one id lie next to each other from first on. With first 10 and count 3, variant 5
// gives 10 + (5 - 1) % 3 = 11. A random number is drawn just for variant 0 with several sequences.
s32 AvSeqFindIndex(HModel model, u32 id, u32 variant) {
    u32 count = 0, first = 0;
    ModelFindSequence(model, id, &count, &first);
    if (count == 0) return -1;
    if (count == 1) return s32(first);
    const u32 pick = variant >= 1 ? (variant - 1) % count : RandomNext() % count;
    return s32(first + pick);
}

// Falls back to 1 second when there is no index or the query leaves the -1 in place; a length of 0
// is returned as it is.
float AvSeqLength(HModel model, s32 index) {
    if (index == -1) return 1.0f;
    // The query answers the sequence's value word, not whether it found one:
    // a model without sequences leaves the record as it was.
    ModelSequenceInfo info = {0, -1.0f, 0};
    ModelQuerySequence(model, u32(index), &info);
    return info.length < 0.0f ? 1.0f : info.length;
}

// The first event with the key wins. Infinity lets a caller compare times without a special case,
// since no finite time reaches it.
float AvSeqEventTime(HModel model, s32 index, u32 key) {
    if (index == -1) return __builtin_inff();
    u32 count = 0;
    const ModelSeqEvent* events = ModelGetSequenceEvents(model, u32(index), &count);
    for (u32 k = 0; events && k < count; ++k)
        if (events[k].value == key) return events[k].seconds;
    return __builtin_inff();
}

// Each true comparison subtracts 1: 'w' is 119, so 119 - 97 - 1 - 1 = 20. The steps make some
// letters share a code, such as 'j' and 'k' with 9.
s32 AvSeqLetterCode(char16_t letter) {
    const s32 c = s32(letter);
    return c - 97 - (c >= 107) - (c >= 118) - 4 * (c == 118) - (c >= 122) - (c == 122);
}

// Unsigned arithmetic wraps on purpose of the formula, also for a negative letter code: id 1 with
// 'b' gives 23 + 1 - 0x20000000 = 0xE0000018.
u32 AvSeqVariantId(u32 id, char16_t letter) {
    return id * 23u + u32(AvSeqLetterCode(letter)) - 0x20000000u;
}

// Returns the full number of pairs even when out is null or room is too small. The loop over
// kLetters includes the terminator, so the 37 rows with a target give 37 x 9 = 333 pairs.
u32 AvSeqVariantPairs(u32 (*out)[2], u32 room) {
    u32 n = 0;
    for (const auto& row : AgentSequenceTable) {
        if (row.variantTarget == N) continue;
        for (char16_t letter : kLetters) {
            if (out && n < room) {
                out[n][0] = AvSeqVariantId(row.id, letter);
                out[n][1] = row.variantTarget;
            }
            ++n;
        }
    }
    return n;
}

void AvSeqRegisterVariants() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Sized for the case that every row has a target; being static, the array stays valid
        // after the call.
        static u32 pairs[kAvSeqRows * 9][2];
        const u32 n = AvSeqVariantPairs(pairs, kAvSeqRows * 9);
        ModelSequenceFallbacksCreate(n, pairs);
    });
}

AvCameraRecord* AvCamera() {
    return &s_camera;
}

Vec3 AvGetCameraEye() {
    return s_camera.eye;
}

void AvGetCameraGroundDirection(float out[2]) {
    out[0] = s_camera.ground[0];
    out[1] = s_camera.ground[1];
}

float AvDistanceToCameraEye(const Vec3& point) {
    // An exact root: the fade's steps of 0.004 x 255 per unit need it.
    const float dx = point.x - s_camera.eye.x, dy = point.y - s_camera.eye.y, dz = point.z - s_camera.eye.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

void AvLog(u32 level, const char16_t* format, ...) {
    char16_t line[256];
    va_list args;
    va_start(args, format);
    StrVPrintfW(line, 256, format, args);
    va_end(args);
    // The finished line goes through "%s" so that a percent sign in it is not read as a format.
    LogPrintW(level, u"%s", line);
}

void AvLogText(u32 level, const char16_t* coded, const char16_t* format, ...) {
    char16_t line[256];
    va_list args;
    va_start(args, format);
    StrVPrintfW(line, 256, format, args);
    va_end(args);
    const u16* text = TextFormat(1864, {TextCoded(10, reinterpret_cast<const u16*>(coded)), TextStr(8, line)});
    // A null from TextFormat logs nothing; otherwise the decoded text reaches the log through
    // LogDecoded.
    if (text) TextDecodeStart(text, LogDecoded, reinterpret_cast<void*>(uintptr_t(level)));
}
