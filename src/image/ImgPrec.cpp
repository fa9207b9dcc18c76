/*
 * Builds at compile time the lookup tables that convert channel values between 4, 5, 6 and 8 bits,
 * and compares them at program start with separately written formulas. Widening repeats bits,
 * narrowing rounds. The tables are constant-initialised, so they are ready before the check or
 * other start-up code reads them.
 */
#include "image/ImgChannel.h"

#include "base/rtl/EdAssert.h"

namespace {

// Bit replication: the s bits of v written from the top until d bits are full.
constexpr u8 Widen(u32 v, u32 s, u32 d) {
    // 22 (10110) from 5 to 8 bits: 10110 fills the top, then its upper three bits 101 fill the
    // rest, giving 181. Full scale thus maps to full scale.
    u32 r = 0;
    for (u32 have = 0; have < d;) {
        const u32 take = s < d - have ? s : d - have;
        r |= (v >> (s - take)) << (d - have - take);
        have += take;
    }
    return u8(r);
}

// A rounded shift. Subtracting x >> d first keeps the top value in range: 255 to 5 bits is (255 -
// 7 + 4) >> 3 = 31, where 259 >> 3 would give 32. Widened values come back unchanged: 181 returns
// to 22.
constexpr u8 Narrow(u32 x, u32 s, u32 d) {
    return u8((x - (x >> d) + (1u << (s - d - 1))) >> (s - d));
}

template <u32 N>
constexpr void FillWiden(u8 (&t)[N], u32 s, u32 d) {
    for (u32 v = 0; v < N; ++v) t[v] = Widen(v, s, d);
}

template <u32 N>
constexpr void FillNarrow(u8 (&t)[N], u32 s, u32 d) {
    for (u32 v = 0; v < N; ++v) t[v] = Narrow(v, s, d);
}

constexpr ImgChannelWidenTables MakeWiden() {
    ImgChannelWidenTables t{};
    FillWiden(t.from4to5, 4, 5);
    FillWiden(t.from4to6, 4, 6);
    FillWiden(t.from4to8, 4, 8);
    FillWiden(t.from5to6, 5, 6);
    FillWiden(t.from5to8, 5, 8);
    FillWiden(t.from6to8, 6, 8);
    return t;
}

constexpr ImgChannelNarrowTables MakeNarrow() {
    ImgChannelNarrowTables t{};
    FillNarrow(t.from5to4, 5, 4);
    FillNarrow(t.from6to4, 6, 4);
    FillNarrow(t.from6to5, 6, 5);
    FillNarrow(t.from8to4, 8, 4);
    FillNarrow(t.from8to5, 8, 5);
    FillNarrow(t.from8to6, 8, 6);
    return t;
}

// Each table against its own written-out rule, independent of how it was made.
template <u32 N, typename Rule>
void CheckTable(const u8 (&t)[N], Rule rule) {
    for (u32 v = 0; v < N; ++v) KV_ASSERT(t[v] == rule(v));
}

}  // namespace

constinit const ImgChannelWidenTables ImgChannelWiden = MakeWiden();
constinit const ImgChannelNarrowTables ImgChannelNarrow = MakeNarrow();

void ImgPrecCheckTables(const ImgChannelWidenTables& w, const ImgChannelNarrowTables& n) {
    // These are the loops solved for fixed widths: 8 * v + v / 4 is v moved up three bits plus its
    // own top three.
    CheckTable(w.from4to5, [](u32 v) { return 2 * v + v / 8; });
    CheckTable(w.from4to6, [](u32 v) { return 4 * v + v / 4; });
    CheckTable(w.from4to8, [](u32 v) { return 17 * v; });
    CheckTable(n.from5to4, [](u32 v) { return (v - v / 16 + 1) >> 1; });
    CheckTable(w.from5to6, [](u32 v) { return 2 * v + v / 16; });
    CheckTable(w.from5to8, [](u32 v) { return 8 * v + v / 4; });
    CheckTable(n.from6to4, [](u32 v) { return (v - v / 16 + 2) >> 2; });
    CheckTable(n.from6to5, [](u32 v) { return (v - v / 32 + 1) >> 1; });
    CheckTable(w.from6to8, [](u32 v) { return 4 * v + v / 16; });
    CheckTable(n.from8to4, [](u32 v) { return (v - v / 16 + 8) >> 4; });
    CheckTable(n.from8to5, [](u32 v) { return (v - v / 32 + 4) >> 3; });
    CheckTable(n.from8to6, [](u32 v) { return (v - v / 64 + 2) >> 2; });
}

void ImgPrecCheck() {
    ImgPrecCheckTables(ImgChannelWiden, ImgChannelNarrow);
}

namespace {
// Initialising this constant is what runs the check; its value is not used.
[[maybe_unused]] const bool s_precChecked = (ImgPrecCheck(), true);
}
