/*
 * Maps tournament numbers and states to texts, and serves two side tables built together on first
 * use. Lookups in the side tables answer null beyond the last entry, while ConstTournamentGet
 * asserts its range.
 */
#include "const/ConstTournament.h"

#include "base/rtl/EdAssert.h"
#include "text/TextApi.h"

namespace {

struct Side {
    u32 texts[kConstTournamentSideCount];
    const char* names[kConstTournamentSideCount];

    Side() {
        for (u32 i = 0; i < kConstTournamentSideCount; ++i) {
            // Entries the included list leaves out keep no text and an empty name, so a name
            // within range is not null.
            texts[i] = kTextNone;
            names[i] = "";
        }
        [[maybe_unused]] auto text = [this](u32 index, u32 id) {
            KV_ASSERTM(index < kConstTournamentSideCount, "ConstTournament");
            texts[index] = id;
        };
        [[maybe_unused]] auto name = [this](u32 index, const char* n) {
            KV_ASSERTM(index < kConstTournamentSideCount, "ConstTournament");
            names[index] = n;
        };
#define KV_TOURNAMENT_TEXT(index, id) text(index, id);
#define KV_TOURNAMENT_NAME(index, n) name(index, n);
#include "const/data/Tournaments.inc"
#undef KV_TOURNAMENT_TEXT
#undef KV_TOURNAMENT_NAME
    }
};

const Side& TheSide() {
    static const Side side;
    return side;
}

}  // namespace

u32 ConstTournamentGet(u32 index) {
    KV_ASSERTM(index < kConstTournamentCount, "ConstTournament");
    if (index == 0) return 59135;
    if (index == 1) return 75506;
    // From index 2 the ids run on without gaps: 2 gives 81892 and 31 gives 81921.
    return 81892 + index - 2;
}

const u16* ConstTournamentGetStateText(u32 state, u32 count1, u32 count2) {
    static constexpr u32 kTexts[5] = {73504, 73499, 73500, 73501, 73497};
    // A state of 5 or more shares one text, so an unknown value still yields a message.
    u32 text = state < 5 ? kTexts[state] : 73496;
    return TextFormat(text, {TextNum(1, count1), TextNum(2, count2)});
}

const u16* ConstTournamentGetText(u32 index) {
    return index < kConstTournamentSideCount ? TextGet(TheSide().texts[index]) : nullptr;
}

const char* ConstTournamentGetName(u32 index) {
    return index < kConstTournamentSideCount ? TheSide().names[index] : nullptr;
}
