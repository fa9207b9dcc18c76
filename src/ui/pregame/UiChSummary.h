#pragma once
// The character summary: the small record the server keeps per character so
// that the character screens can show and draw it without loading it.

#include "base/rtl/Array.h"
#include "base/rtl/Types.h"
#include "text/TextEncode.h"

constexpr u32 kCharSummaryMaxItems = 5;
constexpr u32 kCharSummaryMaxBytes = 64;
constexpr u32 kCharSummaryNoMap = 877;
constexpr u32 kCharSummaryTag = 0x6E657762;
constexpr u32 kCharSummaryNoProfession = 11;

struct CharSummaryItem {
    u32 id, variant, dye;
    bool operator==(const CharSummaryItem&) const = default;
};

struct CharSummary {
    u32 appearance = 0;
    u32 chapter = 1;
    u32 guildKey[4] = {};
    TArray<CharSummaryItem> items{21};
    u32 displayNumber = 0;
    u32 mapId = 0;
    u32 tag = kCharSummaryTag;
    u32 kindFlag = 0;
    u32 secondary = 0;
    u32 extraFlag = 0;
};

void CharSummaryInit(CharSummary* s);
void CharSummaryReset(CharSummary* s, u32 mapId);
// 1 when read (the outdated flag, when given, says whether an older form was
// converted with loss); 0 resets the summary.
u32 CharSummaryUnpack(CharSummary* s, u32 length, const u8* bytes, u32* outdated);
u32 CharSummaryUpdate(CharSummary* s, u32 kindFlag, u32 locationFlag, u32 mapId, u32 tag, const u32 guildKey[4],
                      u32 appearance, u32 chapter, u32 itemCount, const u32* ids, const u32* variants,
                      const u32* dyes, u32 secondary, u32 displayNumber, u32 extraFlag);
void CharSummaryPack(const CharSummary* s, TArray<u8>* out);
u32 CharSummaryGetItem(const CharSummary* s, u32 index, u32* id, u32* variant, u32* dye);
u32 CharSummaryGetProfession(const CharSummary* s);
u32 CharSummaryInGuildHall(const CharSummary* s);
// The professions line: primary p, secondary s, short form f.
void CharSummaryProfessionsText(u32 p, u32 s, u32 shortForm, TextBuffer* out);
// Whether a summary's map id names a map (877 and above are none).
inline bool CharSummaryHasMap(u32 mapId) {
    return mapId != 0 && mapId < kCharSummaryNoMap;
}
