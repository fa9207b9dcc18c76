/*
 * Builds the font table once, on first use, from the generated rows and hands out pointers into
 * it. Face file ids are turned into names at that point and the rows point at those names, so what
 * is returned stays valid until the program exits.
 */
#include "const/ConstFont.h"

#include "base/rtl/EdAssert.h"
#include "platform/storage/File.h"

namespace {

constexpr u32 kRanges[kConstFontRangeBounds] = {
    33,    127,   161,    255,   256,   384,   913,   1120,  8208,  9835,  0x3000, 12320, 12353,
    0x3100, 12549, 12586, 12593, 12687, 0xAC00, 55204, 19968, 40870, 0xF900, 64107, 65281,  65511,
};

struct Fonts {
    ConstFontRow rows[kConstFontRows] = {};
    // The rows' faces point into this array of the same object, so a copied Fonts would still
    // point at the original's names.
    char16_t names[kConstFontRows][kConstFontFaces][4] = {};

    Fonts() {
        u32 n = 0;
        [[maybe_unused]] auto row = [&](u32 group, u32 size, u32 font, u32 flag, u32 a, u32 b, const u32 (&faces)[kConstFontFaces]) {
            KV_ASSERTM(n < kConstFontRows, "ConstFont");
            ConstFontRow& r = rows[n];
            r = {group, size, font, flag, a, b, {}};
            for (u32 i = 0; i < kConstFontFaces; ++i) {
                // Zero means no file: the pointer stays null from the reset above.
                if (!faces[i]) continue;
                FileIdToName(faces[i], names[n][i]);
                r.faces[i] = names[n][i];
            }
            ++n;
        };
#define KV_FONT(group, size, font, flag, a, b, ...) row(group, size, font, flag, a, b, {__VA_ARGS__});
#include "gen/const/Fonts.inc"
#undef KV_FONT
        KV_ASSERTM(n == kConstFontRows, "ConstFont");
    }
};

const Fonts& TheFonts() {
    static const Fonts fonts;
    return fonts;
}

}  // namespace

const ConstFontRow* ConstFontGet(u32 index) {
    KV_ASSERTM(index < kConstFontRows, "ConstFont");
    return &TheFonts().rows[index];
}

const u32* ConstFontGetRanges() {
    return kRanges;
}
