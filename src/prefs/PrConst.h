#pragma once
// The preference definitions: every flag, number, choice, string and window
// record with the id its scope's record stores it under, its scope and, for
// local preferences, its key in the local file.

#include "base/rtl/Types.h"
#include "prefs/UiPrefMap.h"

enum PrScope : u32 {
    kPrScopeAccount = 0,    // kept by the authentication server
    kPrScopeCharacter = 1,  // kept by the game server
    kPrScopeLocal = 2,      // the local file in the data archive
    kPrScopeCount = 3,
};

constexpr u32 kPrFlagCount = 83;
constexpr u32 kPrNumberCount = 36;
constexpr u32 kPrChoiceCount = 7;
constexpr u32 kPrStringCount = 3;
constexpr u32 kPrWindowCount = 101;
constexpr u32 kPrKeyCount = 117;
constexpr u32 kPrStringChars = 256;  // with the terminator

// Defaults of flags and numbers besides plain values.
constexpr s32 kPrNoDefault = -1;        // never set by the defaults
constexpr s32 kPrDefaultGraphics = -2;  // from the graphics recommendation
constexpr s32 kPrDefaultMapFirst = -3;  // the first value of the number's map
constexpr s32 kPrDefaultSystemLanguage = -4;

struct PrFlagDef {
    const char16_t* name;  // null for account and character flags
    u32 id;
    u32 scope;
    s32 defaultValue;
};

enum PrRangeKind : u32 {
    kPrRangeNone,      // no check
    kPrRangeBounds,    // min..max; above the maximum gives the minimum
    kPrRangeLanguage,  // the text language rule
    kPrRangeAudio,     // the audio language rule
};

using PrValueMapProc = void (*)(u32 index, const UiPrefPair** pairs, u32* count);

constexpr u32 kPrNumberClientInRange = 0x1;  // a client's value must already be in range

struct PrNumberDef {
    const char16_t* name;
    u32 flags;
    u32 id;
    u32 scope;
    PrRangeKind range;
    u32 min, max;
    PrValueMapProc valueMap;  // null for numbers stored as their value
    s32 defaultValue;
};

struct PrChoiceDef {
    const char16_t* name;
    u32 count;
    const s32* values;
    u32 id;
    u32 scope;
    s32 defaultValue;  // an allowed value, or kPrNoDefault / kPrDefaultGraphics
};

constexpr u32 kPrStringCaseSensitive = 0x1;

struct PrStringDef {
    const char16_t* name;
    u32 flags;
    u32 id;
    u32 scope;
};

constexpr u32 kPrWindowStartsSet = 0x1;

struct PrWindowDef {
    u32 id;
    u32 scope;
    u32 flags;
};

extern const PrFlagDef kPrFlags[kPrFlagCount];
extern const PrNumberDef kPrNumbers[kPrNumberCount];
extern const PrChoiceDef kPrChoices[kPrChoiceCount];
extern const PrStringDef kPrStrings[kPrStringCount];
extern const PrWindowDef kPrWindows[kPrWindowCount];

// Indices the store itself reads.
constexpr u32 kPrFlagChatFilterHigh = 2;
constexpr u32 kPrFlagChatFilterOff = 3;
constexpr u32 kPrFlagLanguageAudioMatchText = 19;
constexpr u32 kPrFlagPostProcess = 44;
constexpr u32 kPrNumberLanguage = 10;
constexpr u32 kPrNumberLanguageAudio = 11;
constexpr u32 kPrNumberTextureLod = 22;
constexpr u32 kPrChoiceReflections = 2;
constexpr u32 kPrChoiceShadowQuality = 4;
constexpr u32 kPrChoiceTerrainQuality = 5;
constexpr u32 kPrStringSlotOrder = 1;
constexpr u32 kPrStringSecurityCharacterName = 2;  // the character last played
