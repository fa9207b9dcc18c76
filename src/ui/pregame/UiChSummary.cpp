/*
 * Converts a character's summary between the CharSummary struct and its stored bytes, and answers
 * questions about it. CharSummaryUnpack goes from bytes to a flat record of words and on to the
 * struct, and CharSummaryPack takes the same way back. CharSummaryUpdate changes a summary from
 * live values and reports whether it had to store anything. The remaining functions read items,
 * professions and guild hall state, or build the professions' display text.
 */
#include "ui/pregame/UiChSummary.h"

#include <cstring>

#include "base/rtl/EdAssert.h"
#include "client/CharData.h"
#include "client/MsCliSummary.h"
#include "const/ConstChar.h"
#include "const/ConstMission.h"
#include "text/TextApi.h"

namespace IUiChSummary {
// A map whose row carries this flag keeps the stored location.
constexpr u32 kMissionKeepLocation = 0x400;

// The word positions must match CharSummaryPack. The key takes words 2 to 5 and the item count
// word 6; ids start at 7, variants at 12 and dyes at 17, which leaves room for five of each before
// word 22. The stored count is capped, so a larger one cannot run into the next group.
void FromWords(CharSummary* s, const MsCliSummary& r) {
    const u32* w = r.words;
    s->appearance = w[0];
    s->chapter = w[1];
    std::memcpy(s->guildKey, w + 2, sizeof s->guildKey);
    s->items.Truncate(0);
    const u32 n = w[6] < kCharSummaryMaxItems ? w[6] : kCharSummaryMaxItems;
    for (u32 i = 0; i < n; ++i) s->items.Add(CharSummaryItem{w[7 + i], w[12 + i], w[17 + i]});
    s->displayNumber = w[22];
    s->mapId = w[23];
    s->tag = w[24];
    s->kindFlag = w[25];
    s->secondary = w[26];
    s->extraFlag = w[27];
}

u32 ProfessionName(u32 p, u32 shortForm) {
    return shortForm ? ConstCharGetProfessionText2(p) : ConstCharGetProfessionName(p);
}
}  // namespace IUiChSummary

using namespace IUiChSummary;

void CharSummaryInit(CharSummary* s) {
    s->items.Truncate(0);
    CharSummaryReset(s, 0);
}

// Leaves the item list alone, which is why CharSummaryInit empties it before calling this.
void CharSummaryReset(CharSummary* s, u32 mapId) {
    s->appearance = 0;
    s->chapter = 1;
    std::memset(s->guildKey, 0, sizeof s->guildKey);
    s->displayNumber = 0;
    s->mapId = mapId;
    s->tag = kCharSummaryTag;
    s->secondary = 0;
}

u32 CharSummaryUnpack(CharSummary* s, u32 length, const u8* bytes, u32* outdated) {
    if (outdated) *outdated = 0;
    // A null pointer is treated as no bytes, whatever length was claimed, so the reads below
    // cannot touch it.
    if (length > 0 && !bytes) length = 0;
    // In the eight-byte form only the first four bytes are used, as a little-endian appearance: 01
    // 02 00 00 gives 0x201. The other fields get the reset values, with map 0.
    if (length == 8) {
        const u32 appearance = u32(bytes[0]) | u32(bytes[1]) << 8 | u32(bytes[2]) << 16 | u32(bytes[3]) << 24;
        CharSummaryReset(s, 0);
        s->appearance = appearance;
        return 1;
    }
    // A single zero byte is a valid summary without content and returns 1, unlike the failed read
    // below.
    if (length == 1 && bytes[0] == 0) {
        CharSummaryReset(s, 0);
        return 1;
    }
    MsCliSummary record{};
    u32 flag = 0;
    // On failure the caller gets reset values and 0, and outdated stays 0, so the return value has
    // to be checked as well as the flag.
    if (!MsCliReadCharacterSummary(length, bytes, &record, &flag)) {
        CharSummaryReset(s, 0);
        return 0;
    }
    FromWords(s, record);
    if (outdated) *outdated = flag;
    return 1;
}

// Returns 0 and changes nothing if the compared values already match, otherwise 1. Items are
// compared place by place, so the same items in another order count as a change.
u32 CharSummaryUpdate(CharSummary* s, u32 kindFlag, u32 locationFlag, u32 mapId, u32 tag, const u32 guildKey[4],
                      u32 appearance, u32 chapter, u32 itemCount, const u32* ids, const u32* variants,
                      const u32* dyes, u32 secondary, u32 displayNumber, u32 extraFlag) {
    KV_ASSERTM(itemCount <= kCharSummaryMaxItems, "UiChSummary: too many items");
    bool same = s->appearance == appearance && s->chapter == chapter && s->displayNumber == displayNumber &&
                s->kindFlag == kindFlag && s->secondary == secondary && s->extraFlag == extraFlag &&
                s->items.Count() == itemCount;
    // Without locationFlag the map, tag and guild key arguments are neither compared nor stored.
    if (same && locationFlag)
        same = s->mapId == mapId && s->tag == tag && std::memcmp(s->guildKey, guildKey, sizeof s->guildKey) == 0;
    for (u32 i = 0; same && i < itemCount; ++i)
        same = s->items[i] == CharSummaryItem{ids[i], variants[i], dyes[i]};
    if (same) return 0;
    if (locationFlag) {
        // The range check comes before the lookup. A map without a row is stored like an ordinary
        // one; only a row with the flag keeps the old map, key and tag, and these three stay or
        // change together.
        const u32* row = mapId < kConstMissionCount ? ConstMissionGet(mapId) : nullptr;
        if (!row || !(row[4] & kMissionKeepLocation)) {
            s->mapId = mapId;
            std::memcpy(s->guildKey, guildKey, sizeof s->guildKey);
            s->tag = tag;
        }
    }
    s->appearance = appearance;
    s->displayNumber = displayNumber;
    s->chapter = kindFlag && chapter == 1 ? 0 : chapter;
    s->secondary = secondary;
    s->kindFlag = kindFlag;
    s->extraFlag = extraFlag;
    s->items.Truncate(0);
    for (u32 i = 0; i < itemCount; ++i) s->items.Add(CharSummaryItem{ids[i], variants[i], dyes[i]});
    return 1;
}

void CharSummaryPack(const CharSummary* s, TArray<u8>* out) {
    // Starts as zeros, so the words of unused item places are written as 0.
    MsCliSummary r{};
    u32* w = r.words;
    w[0] = s->appearance;
    w[1] = s->chapter;
    std::memcpy(w + 2, s->guildKey, sizeof s->guildKey);
    const u32 n = s->items.Count() < kCharSummaryMaxItems ? s->items.Count() : kCharSummaryMaxItems;
    w[6] = n;
    for (u32 i = 0; i < n; ++i) {
        w[7 + i] = s->items[i].id;
        w[12 + i] = s->items[i].variant;
        w[17 + i] = s->items[i].dye;
    }
    w[22] = s->displayNumber;
    w[23] = s->mapId;
    w[24] = s->tag;
    w[25] = s->kindFlag;
    w[26] = s->secondary;
    w[27] = s->extraFlag;
    MsCliWriteCharacterSummary(&r, out);
}

u32 CharSummaryGetItem(const CharSummary* s, u32 index, u32* id, u32* variant, u32* dye) {
    KV_ASSERTM(id && variant && dye, "UiChSummary: null out pointer");
    // An index past the end still fills the three results, with zeros, so a caller that ignores
    // the return value reads no stale data.
    if (index >= s->items.Count()) {
        *id = *variant = *dye = 0;
        return 0;
    }
    *id = s->items[index].id;
    *variant = s->items[index].variant;
    *dye = s->items[index].dye;
    return 1;
}

u32 CharSummaryGetProfession(const CharSummary* s) {
    return CharDataUnpackField(kCharFieldProfession, s->appearance);
}

u32 CharSummaryInGuildHall(const CharSummary* s) {
    // One nonzero word of the key is enough; an all-zero key, as CharSummaryReset leaves it, means
    // no guild hall.
    return (s->guildKey[0] | s->guildKey[1] | s->guildKey[2] | s->guildKey[3]) != 0;
}

void CharSummaryProfessionsText(u32 p, u32 s, u32 shortForm, TextBuffer* out) {
    // Professions run from 1 to 10 here. Without a usable second one the result is a single name:
    // p = 12, s = 0 becomes p = 0 and gives text 3, while p = 1, s = 2 goes on to text 767 with
    // both names.
    if (p > 10) p = 0;
    if (s == 0 || s > 10) {
        TextBufferSet(out, p == 0 ? 3 : ProfessionName(p, shortForm));
        return;
    }
    TextBuffer a, b;
    TextBufferSet(&a, ProfessionName(p, shortForm));
    TextBufferSet(&b, ProfessionName(s, shortForm));
    TextBufferSetFormat(out, 767, {TextCoded(10, a.Ptr()), TextCoded(11, b.Ptr())});
}
