#pragma once
// fonts.tsv: the font rows. Columns, tab-separated: language group, interface
// size, font, flags, A, B, then 13 faces (a glyphs symbol of the manifest, or
// "-"), one per range of the bounds table.

#include "KcManifest.h"

namespace kvcontent {

constexpr u32 kFontRanges = 13;
// First and end (exclusive) character of each range.
extern const u32 kFontRangeBounds[2 * kFontRanges];
constexpr u32 kFontRows = 120;

struct FontRow {
    u32 line = 0;
    u32 group = 0, uiSize = 0, font = 0, flags = 0, a = 0, b = 0;
    std::string faces[kFontRanges];  // empty: none
};

// Checks each named face against the manifest: a glyphs row, named in one
// range column only.
bool FontsParse(const std::string& path, const std::string& text, const Manifest* manifest,
                std::vector<FontRow>* out, Failure* failure);

// What the glyph step needs of a face: its range and the tightest A and B of
// the rows that name it.
struct FaceUse {
    u32 range = 0;
    u32 a = 0xFFFFFFFF, b = 0xFFFFFFFF;
};
std::map<std::string, FaceUse> FontsFaceUses(const std::vector<FontRow>& rows);

}  // namespace kvcontent
