/*
 * Reads the font rows from tab-separated text and sums up what they ask of each face. FontsParse
 * checks a row completely before appending it, and stops at the first bad one with its line in the
 * failure; rows accepted before that stay in *out. FontsFaceUses then folds the rows into one
 * entry per face, relying on two rules the parser enforces: a face keeps to one range, and A and B
 * are not 0.
 */
#include "KcFonts.h"

#include <algorithm>

namespace kvcontent {

// Range k is the pair at 2k and 2k + 1. The starts do not rise throughout: range 9 begins at
// 0xAC00 (44032), range 10 at 19968, so a binary search over the table would fail.
const u32 kFontRangeBounds[2 * kFontRanges] = {33,     127,   161,    255,    256,   384,   913,   1120,  8208,
                                               9835,   0x3000, 12320, 12353,  0x3100, 12549, 12586, 12593, 12687,
                                               0xAC00, 55204, 19968, 40870,  0xF900, 64107, 65281, 65511};

namespace {
bool Fail(Failure* f, const std::string& file, u32 line, const std::string& text) {
    if (f) *f = {file, line, text};
    return false;
}
}  // namespace

bool FontsParse(const std::string& path, const std::string& text, const Manifest* manifest,
                std::vector<FontRow>* out, Failure* failure) {
    out->clear();
    std::map<std::string, std::pair<u32, u32>> column;  // face -> range, line
    const std::vector<std::string> lines = Split(text, '\n');
    for (size_t i = 0; i < lines.size(); ++i) {
        const u32 line = u32(i + 1);
        std::string l = lines[i];
        if (!l.empty() && l.back() == '\r') l.pop_back();
        if (Trim(l).empty() || l[0] == '#' || (i == 0 && l.rfind("group", 0) == 0)) continue;
        std::vector<std::string> cols = Split(l, '\t');
        // Trailing face columns may be left out; their ranges then have no face.
        if (cols.size() > 6 + kFontRanges || cols.size() < 6)
            return Fail(failure, path, line, "expected 6 to 19 tab-separated columns");
        FontRow r;
        r.line = line;
        u32* nums[6] = {&r.group, &r.uiSize, &r.font, &r.flags, &r.a, &r.b};
        for (u32 k = 0; k < 6; ++k)
            if (!ParseU32(Trim(cols[k]), nums[k])) return Fail(failure, path, line, "bad number '" + cols[k] + "'");
        if (r.uiSize > 2 || r.font > 7) return Fail(failure, path, line, "interface size 0-2, font 0-7");
        // A 0 would win every minimum taken in FontsFaceUses.
        if (!r.a || !r.b) return Fail(failure, path, line, "A and B are not 0");
        for (size_t k = 6; k < cols.size(); ++k) {
            const std::string face = Trim(cols[k]);
            if (face.empty() || face == "-") continue;
            const u32 range = u32(k - 6);
            // Without a manifest the face names are taken unchecked.
            if (manifest) {
                auto it = manifest->bySymbol.find(face);
                if (it == manifest->bySymbol.end() || manifest->rows[it->second].kind != Kind::Glyphs)
                    return Fail(failure, path, line, "face " + face + " is no glyphs row of the manifest");
            }
            // Many rows may name a face, but always in the same column. A face first seen in
            // cols[6] has range 0; finding it later in cols[8], range 2, is an error.
            auto c = column.find(face);
            if (c != column.end() && c->second.first != range)
                return Fail(failure, path, line,
                            "face " + face + " stands for another range on line " + std::to_string(c->second.second));
            column[face] = {range, line};
            r.faces[range] = face;
        }
        out->push_back(std::move(r));
    }
    return true;
}

std::map<std::string, FaceUse> FontsFaceUses(const std::vector<FontRow>& rows) {
    std::map<std::string, FaceUse> out;
    for (const FontRow& r : rows)
        for (u32 k = 0; k < kFontRanges; ++k) {
            if (r.faces[k].empty()) continue;
            FaceUse& u = out[r.faces[k]];
            u.range = k;
            // Both start at 0xFFFFFFFF, so the first row always sets them; rows with A 12 and then
            // 10 leave 10.
            u.a = std::min(u.a, r.a);
            u.b = std::min(u.b, r.b);
        }
    return out;
}

}  // namespace kvcontent
