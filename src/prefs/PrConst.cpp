/*
 * Holds the constant tables that give each preference its stored id, scope, default and limits. A
 * row's position is the index the store's functions take, while the id in the row is what its
 * scope's record uses, so the two must not be mixed up: flag 44 has id 1. Each table numbers its
 * ids for itself, so number 13 also has id 1. Defaults of flags, numbers and choices can be
 * negative markers, which stand for a rule and not a value. The tables are built from constants
 * alone, so they are ready before any start-up code runs.
 */
#include "prefs/PrConst.h"

namespace {

// Rows of this scope go back to their defaults at each login through PrReset, except that
// kPrNoDefault rows have no default to set. Moving a row to kLoc would end that, as local
// preferences keep their values.
constexpr u32 kAcc = kPrScopeAccount;
// Only flags use this scope: 11 to 16, 48 and 49. All eight have a plain default of 0 or 1, so
// each login has a definite value to start from.
constexpr u32 kChr = kPrScopeCharacter;
// For a local flag, number, choice or string the name is the key in the local file, so it must be
// present and unique, and renaming it loses touch with values already saved. Account rows are
// found by id instead, which is why two numbers can both be called DistrictLastVisitedLanguage,
// with ids 29 and 30.
constexpr u32 kLoc = kPrScopeLocal;
// Carried by window records 0 to 49 and by none from 50 on. It belongs to the definition and is
// separate from kPrWindowSet in a PrWindowPos, although both are 0x1.
constexpr u32 kSet = kPrWindowStartsSet;
// Decides what an out-of-range value does in PrSetNumber. VolMusic has the flag, so 101 ends in a
// fatal assertion; StorageBagPage lacks it, so 8, above its maximum of 7, stores the minimum 0.
constexpr u32 kIn = kPrNumberClientInRange;
// The largest u32, so no value lies above it and only the minimum can matter, as with 640 for
// ScreenSizeX. WindowPosX and WindowPosY stop at 2147483647 instead: a coordinate of -1 arrives as
// 4294967295, is above that maximum and becomes 0.
constexpr u32 kAny = 0xFFFFFFFF;

// A choice row holds only a pointer to its values, so the count beside it must match the array's
// length by hand. In the three lists that start at 0, position and value are the same number.
constexpr s32 kValues3[] = {0, 1, 2};
constexpr s32 kValues4[] = {0, 1, 2, 3};
constexpr s32 kValues5[] = {0, 1, 2, 3, 4};
// Here position and value differ by one: the default 0 sits at position 1, so PrGetChoice gives 0
// where PrGetChoiceIndex gives 1. A value that is not listed, such as 3, stores position 0, which
// reads back as -1. The value -1 cannot serve as the default, since that column reads it as
// kPrNoDefault.
constexpr s32 kUiScales[] = {-1, 0, 1, 2};

}  // namespace

// Rows must keep their places, because constants such as kPrFlagPostProcess and callers hold plain
// indices; a row put in the middle shifts all that follow. The compiler rejects too many rows but
// fills missing ones with zeros, giving a nameless account flag with id 0. No id occurs twice
// here, and a new flag needs an unused one, or two flags would share one place in a record.
const PrFlagDef kPrFlags[kPrFlagCount] = {
    {nullptr, 72, kAcc, 0},  // 0
    {nullptr, 73, kAcc, 0},  // 1
    {nullptr, 17, kAcc, 0},  // 2
    {nullptr, 16, kAcc, 0},  // 3
    {nullptr, 31, kAcc, 0},  // 4
    {nullptr, 35, kAcc, 0},  // 5
    {nullptr, 18, kAcc, 0},  // 6
    {nullptr, 19, kAcc, 0},  // 7
    {nullptr, 20, kAcc, 0},  // 8
    {nullptr, 21, kAcc, 0},  // 9
    {nullptr, 22, kAcc, 0},  // 10
    {nullptr, 36, kChr, 1},  // 11
    {nullptr, 58, kChr, 1},  // 12
    {nullptr, 10, kChr, 1},  // 13
    {nullptr, 11, kChr, 1},  // 14
    {nullptr, 12, kChr, 1},  // 15
    {nullptr, 13, kChr, 1},  // 16
    {nullptr, 48, kAcc, kPrNoDefault},  // 17
    {nullptr, 76, kAcc, 1},  // 18
    {u"LanguageAudioMatchText", 49, kLoc, 1},  // 19
    {u"AutoHideUi", 40, kLoc, kPrNoDefault},  // 20
    {nullptr, 9, kAcc, 1},  // 21
    {nullptr, 5, kAcc, 0},  // 22
    {nullptr, 3, kAcc, 1},  // 23
    {nullptr, 47, kAcc, 1},  // 24
    {nullptr, 38, kAcc, kPrNoDefault},  // 25
    {nullptr, 37, kAcc, kPrNoDefault},  // 26
    {nullptr, 63, kAcc, kPrNoDefault},  // 27
    {nullptr, 64, kAcc, kPrNoDefault},  // 28
    {nullptr, 65, kAcc, kPrNoDefault},  // 29
    {nullptr, 66, kAcc, kPrNoDefault},  // 30
    {nullptr, 67, kAcc, kPrNoDefault},  // 31
    {nullptr, 68, kAcc, kPrNoDefault},  // 32
    {nullptr, 69, kAcc, kPrNoDefault},  // 33
    {nullptr, 70, kAcc, kPrNoDefault},  // 34
    {nullptr, 71, kAcc, kPrNoDefault},  // 35
    {nullptr, 30, kAcc, 0},  // 36
    {nullptr, 79, kAcc, 0},  // 37
    {nullptr, 53, kAcc, 0},  // 38
    {nullptr, 54, kAcc, 0},  // 39
    {nullptr, 55, kAcc, 0},  // 40
    {nullptr, 56, kAcc, 0},  // 41
    {nullptr, 57, kAcc, 0},  // 42
    {nullptr, 52, kAcc, 0},  // 43
    {u"PostProcess", 1, kLoc, kPrDefaultGraphics},  // 44
    {u"EmailAddress", 15, kLoc, 1},  // 45
    {u"Windowed", 2, kLoc, kPrNoDefault},  // 46
    {nullptr, 4, kAcc, 1},  // 47
    {nullptr, 6, kChr, 1},  // 48
    {nullptr, 7, kChr, 0},  // 49
    {nullptr, 77, kAcc, 1},  // 50
    {nullptr, 43, kAcc, 0},  // 51
    {nullptr, 42, kAcc, 0},  // 52
    {nullptr, 50, kAcc, 0},  // 53
    {u"SoundEax", 34, kLoc, 0},  // 54
    {u"SoundGlobalFocus", 39, kLoc, 0},  // 55
    {u"SoundHardware3d", 33, kLoc, 0},  // 56
    {nullptr, 60, kAcc, 1},  // 57
    {nullptr, 75, kAcc, 1},  // 58
    {nullptr, 14, kAcc, 1},  // 59
    {nullptr, 78, kAcc, 0},  // 60
    {nullptr, 25, kAcc, 1},  // 61
    {nullptr, 26, kAcc, 1},  // 62
    {nullptr, 27, kAcc, 1},  // 63
    {nullptr, 28, kAcc, 1},  // 64
    {u"VerticalSync", 29, kLoc, 1},  // 65
    {nullptr, 8, kAcc, 0},  // 66
    {u"WarnOnUrlLaunchGeneric", 61, kLoc, 1},  // 67
    {u"WarnOnUrlLaunchWiki", 62, kLoc, 1},  // 68
    {nullptr, 41, kAcc, kPrNoDefault},  // 69
    {nullptr, 74, kAcc, 1},  // 70
    {u"MarketplaceDelistWarning", 80, kLoc, 1},  // 71
    {u"MarketplaceOverdraftWarning", 81, kLoc, 1},  // 72
    {u"SealedC0", 82, kLoc, 1},  // 73
    {u"SealedC1", 83, kLoc, 1},  // 74
    {u"SealedC2", 84, kLoc, 1},  // 75
    {u"SealedC3", 85, kLoc, 1},  // 76
    {u"SealedC4", 86, kLoc, 1},  // 77
    {u"SoundOptimizeStereo", 87, kLoc, 0},  // 78
    {nullptr, 88, kAcc, 1},  // 79
    {u"PortalAuth", 89, kLoc, kPrNoDefault},  // 80
    {u"DisablePortal", 90, kLoc, kPrNoDefault},  // 81
    {u"PlayerResolution", 91, kLoc, 0},  // 82
};

// Ranges are unsigned; "at least" limits run to the largest value.
const PrNumberDef kPrNumbers[kPrNumberCount] = {
    {u"AutoTournPartySort", 0, 27, kAcc, kPrRangeNone, 0, 0, UiPrefValueMap, kPrDefaultMapFirst},
    {u"ChatState", 0, 16, kLoc, kPrRangeBounds, 0, kAny, nullptr, 0},
    {u"ChatTab", 0, 14, kLoc, kPrRangeBounds, 0, kAny, nullptr, 0},
    {u"DistrictLastVisitedLanguage", 0, 29, kAcc, kPrRangeNone, 0, 0, nullptr, 18},
    {u"DistrictLastVisitedLanguage", 0, 30, kAcc, kPrRangeNone, 0, 0, nullptr, 7},
    {u"DistrictLastVisitedNonInternationalLanguage", 0, 31, kAcc, kPrRangeNone, 0, 0, nullptr, 18},
    {u"DistrictLastVisitedNonInternationalLanguage", 0, 32, kAcc, kPrRangeNone, 0, 0, nullptr, 7},
    {u"FloaterScale", kIn, 21, kLoc, kPrRangeBounds, 0, 100, nullptr, 50},
    {u"FullscreenGamma", 0, 15, kLoc, kPrRangeBounds, 0, 229376, nullptr, 0},
    {u"InventoryBag", kIn, 12, kLoc, kPrRangeBounds, 0, 5, nullptr, 1},
    {u"Language", kIn, 0, kLoc, kPrRangeLanguage, 0, 0, nullptr, kPrDefaultSystemLanguage},
    {u"LanguageAudio", kIn, 20, kLoc, kPrRangeAudio, 0, 0, nullptr, kPrDefaultSystemLanguage},
    {u"LastDevice", kIn, 13, kLoc, kPrRangeBounds, 0, 65535, nullptr, 0},
    {u"Refresh", 0, 1, kLoc, kPrRangeBounds, 0, kAny, nullptr, 0},
    {u"ScreenSizeX", 0, 2, kLoc, kPrRangeBounds, 640, kAny, nullptr, 1024},
    {u"ScreenSizeY", 0, 3, kLoc, kPrRangeBounds, 480, kAny, nullptr, 768},
    {u"SkillListFilterRarity", 0, 24, kAcc, kPrRangeNone, 0, 0, UiPrefValueMap, kPrDefaultMapFirst},
    {u"SkillListSortMethod", 0, 25, kAcc, kPrRangeNone, 0, 0, UiPrefValueMap, kPrDefaultMapFirst},
    {u"SkillListViewMode", 0, 26, kAcc, kPrRangeNone, 0, 0, UiPrefValueMap, kPrDefaultMapFirst},
    {u"SoundQuality", kIn, 17, kLoc, kPrRangeBounds, 0, 4, nullptr, 2},
    {u"StorageBagPage", 0, 23, kLoc, kPrRangeBounds, 0, 7, nullptr, 0},
    {u"Territory", 0, 22, kLoc, kPrRangeBounds, 0, 6, nullptr, 0},
    {u"TextureLod", 0, 4, kLoc, kPrRangeBounds, 0, 2, nullptr, kPrDefaultGraphics},
    {u"TexFilterMode", 0, 28, kLoc, kPrRangeBounds, 0, kAny, nullptr, 0},
    {u"VolBackground", kIn, 9, kLoc, kPrRangeBounds, 0, 100, nullptr, 75},
    {u"VolDialog", kIn, 18, kLoc, kPrRangeBounds, 0, 100, nullptr, 75},
    {u"VolEffect", kIn, 10, kLoc, kPrRangeBounds, 0, 100, nullptr, 75},
    {u"VolMusic", kIn, 11, kLoc, kPrRangeBounds, 0, 100, nullptr, 75},
    {u"VolUi", kIn, 19, kLoc, kPrRangeBounds, 0, 100, nullptr, 75},
    {u"Vote", 0, 33, kAcc, kPrRangeBounds, 0, kAny, nullptr, kPrNoDefault},
    {u"WindowPosX", 0, 5, kLoc, kPrRangeBounds, 0, 2147483647, nullptr, 0},
    {u"WindowPosY", 0, 6, kLoc, kPrRangeBounds, 0, 2147483647, nullptr, 0},
    {u"WindowSizeX", 0, 7, kLoc, kPrRangeBounds, 20, kAny, nullptr, 1024},
    {u"WindowSizeY", 0, 8, kLoc, kPrRangeBounds, 20, kAny, nullptr, 768},
    {u"SealedSeed", 0, 34, kLoc, kPrRangeBounds, 0, kAny, nullptr, 0},
    {u"SealedCount", 0, 35, kLoc, kPrRangeBounds, 0, kAny, nullptr, 0},
};

// Defaults are allowed values; the store keeps their positions.
const PrChoiceDef kPrChoices[kPrChoiceCount] = {
    {u"CharSortOrder", 3, kValues3, 7, kLoc, kPrNoDefault},
    {u"MultiSample", 4, kValues4, 3, kLoc, 0},
    {u"Reflections", 4, kValues4, 0, kLoc, kPrDefaultGraphics},
    {u"ShaderQuality", 4, kValues4, 6, kLoc, 3},
    {u"ShadowQuality", 4, kValues4, 2, kLoc, kPrDefaultGraphics},
    {u"TerrainQuality", 5, kValues5, 1, kLoc, kPrDefaultGraphics},
    {u"UiScale", 4, kUiScales, 5, kLoc, 0},
};

// Strings have no default column and no length of their own: the limit of 255 characters is the
// same for all three. Ids happen to equal positions here, but the constants for strings 1 and 2
// are positions.
const PrStringDef kPrStrings[kPrStringCount] = {
    {u"Email", 0, 0, kLoc},
    {u"SlotOrder", kPrStringCaseSensitive, 1, kAcc},
    {u"SecurityCharacterName", kPrStringCaseSensitive, 2, kLoc},
};

// No window record has a name; record 69 alone is local.
const PrWindowDef kPrWindows[kPrWindowCount] = {
    {49, kAcc, kSet}, {50, kAcc, kSet}, {55, kAcc, kSet}, {44, kAcc, kSet}, {3, kAcc, kSet},  // 0
    {58, kAcc, kSet}, {0, kAcc, kSet}, {77, kAcc, kSet}, {78, kAcc, kSet}, {7, kAcc, kSet},  // 5
    {82, kAcc, kSet}, {5, kAcc, kSet}, {48, kAcc, kSet}, {56, kAcc, kSet}, {76, kAcc, kSet},  // 10
    {54, kAcc, kSet}, {53, kAcc, kSet}, {57, kAcc, kSet}, {59, kAcc, kSet}, {10, kAcc, kSet},  // 15
    {6, kAcc, kSet}, {60, kAcc, kSet}, {4, kAcc, kSet}, {45, kAcc, kSet}, {61, kAcc, kSet},  // 20
    {29, kAcc, kSet}, {62, kAcc, kSet}, {11, kAcc, kSet}, {13, kAcc, kSet}, {12, kAcc, kSet},  // 25
    {8, kAcc, kSet}, {63, kAcc, kSet}, {9, kAcc, kSet}, {1, kAcc, kSet}, {14, kAcc, kSet},  // 30
    {15, kAcc, kSet}, {28, kAcc, kSet}, {18, kAcc, kSet}, {19, kAcc, kSet}, {20, kAcc, kSet},  // 35
    {90, kAcc, kSet}, {21, kAcc, kSet}, {22, kAcc, kSet}, {23, kAcc, kSet}, {47, kAcc, kSet},  // 40
    {24, kAcc, kSet}, {25, kAcc, kSet}, {80, kAcc, kSet}, {26, kAcc, kSet}, {27, kAcc, kSet},  // 45
    {68, kAcc, 0}, {69, kAcc, 0}, {70, kAcc, 0}, {31, kAcc, 0}, {17, kAcc, 0},  // 50
    {39, kAcc, 0}, {81, kAcc, 0}, {32, kAcc, 0}, {33, kAcc, 0}, {93, kAcc, 0},  // 55
    {89, kAcc, 0}, {34, kAcc, 0}, {42, kAcc, 0}, {35, kAcc, 0}, {46, kAcc, 0},  // 60
    {36, kAcc, 0}, {91, kAcc, 0}, {51, kAcc, 0}, {65, kAcc, 0}, {66, kLoc, 0},  // 65
    {85, kAcc, 0}, {30, kAcc, 0}, {16, kAcc, 0}, {84, kAcc, 0}, {86, kAcc, 0},  // 70
    {87, kAcc, 0}, {88, kAcc, 0}, {79, kAcc, 0}, {37, kAcc, 0}, {64, kAcc, 0},  // 75
    {38, kAcc, 0}, {92, kAcc, 0}, {52, kAcc, 0}, {83, kAcc, 0}, {71, kAcc, 0},  // 80
    {72, kAcc, 0}, {73, kAcc, 0}, {74, kAcc, 0}, {75, kAcc, 0}, {40, kAcc, 0},  // 85
    {67, kAcc, 0}, {43, kAcc, 0}, {94, kAcc, 0}, {95, kAcc, 0}, {96, kAcc, 0},  // 90
    {97, kAcc, 0}, {98, kAcc, 0}, {99, kAcc, 0}, {100, kAcc, 0}, {101, kAcc, 0},  // 95
    {102, kAcc, 0},  // 100
};
