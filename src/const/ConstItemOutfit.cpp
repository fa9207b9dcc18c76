/*
 * Looks up one part of an outfit in a table that is filled from the generated rows on the first
 * call. Entries start at zero and the rows overwrite them, so a part without a row reads as item 0
 * and value 0.
 */
#include "const/ConstItemOutfit.h"

#include "base/rtl/EdAssert.h"

namespace {

constexpr u32 kSets = 5, kProfessions = 11, kParts = 6;

struct Outfit {
    u32 item, value;
};

struct Outfits {
    Outfit parts[kSets][kProfessions][kParts] = {};
    Outfits() {
        [[maybe_unused]] auto outfit = [this](u32 set, u32 profession, u32 part, u32 item, u32 value) {
            KV_ASSERTM(set >= 1 && set <= kSets && profession < kProfessions && part < kParts, "ConstItemOutfit");
            parts[set - 1][profession][part] = {item, value};
        };
#define KV_OUTFIT(set, profession, part, item, value) outfit(set, profession, part, item, value);
#include "gen/const/Outfits.inc"
#undef KV_OUTFIT
    }
};

}  // namespace

u32 ConstItemGetOutfitItem(u32 set, u32 profession, u32 part, u32* value) {
    static const Outfits outfits;
    // The set is a character's chapter word, which comes from a server.
    const bool known = set >= 1 && set <= kSets && profession < kProfessions && part < kParts;
    // Tested instead of asserted: arguments out of range read as an empty outfit, and value is
    // still written.
    const Outfit o = known ? outfits.parts[set - 1][profession][part] : Outfit{};
    if (value) *value = o.value;
    return o.item;
}
