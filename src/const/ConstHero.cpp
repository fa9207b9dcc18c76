/*
 * Fills a fixed table of heroes on first use and returns pointers into it. Every row first gets
 * placeholder values, then the generated entries overwrite them, and three prices are set last.
 */
#include "const/ConstHero.h"

#include "base/rtl/EdAssert.h"
#include "text/TextEncode.h"

namespace {

constexpr u32 kHeroValue = 157942;

struct Heroes {
    ConstHeroRow rows[kConstHeroCount];
    Heroes() {
        for (u32 i = 0; i < kConstHeroCount; ++i) rows[i] = {i, 0, kHeroValue, kTextNone, kTextNone, kTextNone, 0, 0};
        [[maybe_unused]] auto hero = [this](u32 number, u32 price, u32 name, u32 text, u32 description) {
            KV_ASSERTM(number >= 1 && number < kConstHeroCount, "ConstHero");
            // This writes the whole row and clears model and geometry, so a hero's model entry has
            // to come after its hero entry.
            rows[number] = {number, price, kHeroValue, name, text, description, 0, 0};
        };
        [[maybe_unused]] auto model = [this](u32 number, u32 file, u32 geometry) {
            KV_ASSERTM(number >= 1 && number < kConstHeroCount, "ConstHero");
            rows[number].model = file;
            rows[number].geometry = geometry;
        };
#define KV_HERO(number, price, name, text, description) hero(number, price, name, text, description);
#define KV_HERO_MODEL(number, file, geometry) model(number, file, geometry);
#include "gen/const/Heroes.inc"
#undef KV_HERO
#undef KV_HERO_MODEL
        // Set after the include so that they win over the table's prices.
        rows[16].price = 999999;
        rows[17].price = 7777;
        rows[37].price = 10000;
    }
};

}  // namespace

const ConstHeroRow* ConstHeroGet(u32 hero) {
    static const Heroes heroes;
    KV_ASSERTM(hero < kConstHeroCount, "ConstHero");
    return &heroes.rows[hero];
}
