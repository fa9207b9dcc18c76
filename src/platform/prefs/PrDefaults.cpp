#include "platform/prefs/PrDefaults.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"

namespace {
struct Default {
    PrKind kind;
    u32 index;
    u32 value;
};

// The preferences the start-up reads; the others come with the store.
constexpr Default kDefaults[] = {
    {kPrFlag, 44, 0},   // PostProcess (graphics recommendation)
    {kPrFlag, 54, 0},   // SoundEax
    {kPrFlag, 55, 0},   // SoundGlobalFocus
    {kPrFlag, 56, 0},   // SoundHardware3d
    {kPrFlag, 78, 0},   // SoundOptimizeStereo
    {kPrChoice, 2, 0},  // Reflections (graphics recommendation)
    {kPrChoice, 4, 0},  // ShadowQuality (graphics recommendation)
    {kPrChoice, 5, 0},  // TerrainQuality (graphics recommendation)
    {kPrNumber, 19, 2},   // SoundQuality
    {kPrNumber, 21, 0},   // Territory
    {kPrNumber, 22, 0},   // TextureLod (graphics recommendation)
    {kPrNumber, 24, 75},  // VolBackground
    {kPrNumber, 25, 75},  // VolDialog
    {kPrNumber, 26, 75},  // VolEffect
    {kPrNumber, 27, 75},  // VolMusic
    {kPrNumber, 28, 75},  // VolUi
    {kPrString, 0, 0},    // Email
    {kPrString, 2, 0},    // SecurityCharacterName
};
}  // namespace

u32 PrInit() {
    LogPrintA(2, "Preferences: not available, using defaults");
    return 0;
}

u32 PrGetDefault(PrKind kind, u32 index, const char16_t** text) {
    if (text) *text = nullptr;
    for (const Default& d : kDefaults) {
        if (d.kind != kind || d.index != index) continue;
        if (kind == kPrString) {
            KV_ASSERT(text);
            *text = u"";
        }
        return d.value;
    }
    KV_ASSERTM(false, "PrDefaults");  // a preference the start-up does not read
    return 0;
}
