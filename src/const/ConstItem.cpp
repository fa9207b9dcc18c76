/*
 * Keeps the item tables in one object that is filled on first use from the generated content and
 * read through index-checked getters. Dyes, models and books exist twice: a built copy that stays
 * as the content made it, and a live copy that the getters return pointers into. The test setters
 * for these three write the live copy, and take the built row back when given null. The colour
 * functions work apart from the tables: they turn a five-byte record into floats and, through an
 * image matrix, into a sample colour.
 */
#include "const/ConstItem.h"

#include "image/ImgAdj.h"

#include "base/rtl/EdAssert.h"
#include "text/TextEncode.h"

#include <initializer_list>
#include <numbers>
#include <vector>

namespace {

constexpr u32 kDyeNames[kConstItemDyeCount] = {2156, 2157, 2158, 2159, 2160, 2161, 2162,
                                                2163, 2164, 2165, 2166, 53231, 53649, 92318};

struct Tables {
    ConstColorRecord dyes[kConstItemMaterialCount][kConstItemDyeCount];
    ConstColorRecord builtDyes[kConstItemMaterialCount][kConstItemDyeCount];
    u32 tableA[kConstItemTableACount];
    u32 tableB[kConstItemTableBCount];
    ConstItemModelRow models[kConstItemModelRowCount];
    ConstItemModelRow builtModels[kConstItemModelRowCount];
    // Backing store for the materials of the crafting rows, four per row; built and live model
    // rows both point here.
    ConstItemMaterial craftMaterials[kConstItemModelRowCount][4];
    ConstItemKindRow kinds[kConstItemKindCount];
    ConstItemBookRow books[kConstItemBookCount];
    ConstItemBookRow builtBooks[kConstItemBookCount];
    std::vector<ConstItemBookEntry> pages[kConstItemBookCount];
    // Indexed [table][a - 1][b][c]; table 1 holds what ConstItemGetUpgradeValue returns through
    // its second argument.
    u32 upgrade[2][5][11][6];

    Tables() {
        // A neutral colour: no shift, unit scales, half lightness; then the
        // dyes of the content tables.
        for (auto& m : builtDyes)
            for (auto& d : m) d = {{128, 64, 0, 64, 128}};
        for (u32 i = 0; i < kConstItemBookCount; ++i)
            builtBooks[i] = {kConstItemNoBook, 4, 0, kTextNone, 0, nullptr, nullptr};
        [[maybe_unused]] auto dye = [this](u32 d, u32 material, u32 b0, u32 b1, u32 b2, u32 b3, u32 b4) {
            builtDyes[material][d] = {{u8(b0), u8(b1), u8(b2), u8(b3), u8(b4)}};
        };
        // A row without a recipe still counts one material, an all-zero one, so materials[0] can
        // be read on it.
        for (auto& r : builtModels) r = {0, 0, 0, 1, &kNoMaterial};
        // A crafting row of the content tables: its {kind, amount} pairs.
        [[maybe_unused]] auto craft = [this](u32 row, u32 cost, u32 points, u32 words, std::initializer_list<u32> pairs) {
            ConstItemMaterial* m = craftMaterials[row - 1];
            u32 i = 0;
            // words counts single values, not pairs: with words 6, three {kind, amount} pairs are
            // taken and the last two of the eight values are left out. The limit of 4 is the room
            // in craftMaterials.
            for (auto it = pairs.begin(); i < words / 2 && i < 4; ++i, it += 2) m[i] = {it[0], it[1], 0, 0};
            builtModels[row - 1] = {0, cost, points, i, m};
        };
#define KV_DYE(d, material, b0, b1, b2, b3, b4) dye(d, material, b0, b1, b2, b3, b4);
#define KV_CRAFT(row, cost, points, n, m0, a0, m1, a1, m2, a2, m3, a3) craft(row, cost, points, n, {m0, a0, m1, a1, m2, a2, m3, a3});
// The page pointers are null here and are set once all pages are in.
#define KV_BOOK(book, value1, value2, text, fileId) builtBooks[book] = {book, value1, value2, text, fileId, nullptr, nullptr};
#define KV_BOOK_PAGE(book, page, number, value, fileId) pages[book].push_back({number, page, value, fileId});
#include "gen/const/Items.inc"
#undef KV_DYE
#undef KV_CRAFT
#undef KV_BOOK
#undef KV_BOOK_PAGE
        // A book's pages stay with its row even where the row holds no book.
        for (u32 i = 0; i < kConstItemBookCount; ++i)
            if (!pages[i].empty()) {
                // Taken only after the include, because a later push_back could move the vector's
                // storage and leave these pointers dangling.
                builtBooks[i].first = pages[i].data();
                builtBooks[i].end = pages[i].data() + pages[i].size();
            }
        for (u32& t : tableA) t = kTextNone;
        for (u32& t : tableB) t = kTextNone;
        for (u32 i = 0; i < kConstItemModelRowCount; ++i) models[i] = builtModels[i];
        for (auto& k : kinds) k = {kTextNone, 0, 0};
        for (auto& t : upgrade)
            for (auto& a : t)
                for (auto& b : a)
                    for (u32& c : b) c = 0;
        Restore();
    }
    // Copies dyes and books only; the constructor copies the models itself.
    void Restore() {
        for (u32 m = 0; m < kConstItemMaterialCount; ++m)
            for (u32 d = 0; d < kConstItemDyeCount; ++d) dyes[m][d] = builtDyes[m][d];
        for (u32 i = 0; i < kConstItemBookCount; ++i) books[i] = builtBooks[i];
    }
    static constexpr ConstItemMaterial kNoMaterial{0, 0, 0, 0};
};

// One mutable instance shared by getters and setters, so a row pointer handed out earlier shows a
// later test change.
Tables& T() {
    static Tables t;
    return t;
}

}  // namespace

u32 ConstItemGetDyeValue(u32 dye) {
    KV_ASSERTM(dye < kConstItemDyeCount, "ConstItem");
    return kDyeNames[dye];
}

const ConstColorRecord* ConstItemGetDyeRecord(u32 dye, u32 material) {
    KV_ASSERTM(dye < kConstItemDyeCount && material < kConstItemMaterialCount, "ConstItem");
    return &T().dyes[material][dye];
}

u32 ConstItemGetTableA(u32 index) {
    KV_ASSERTM(index < kConstItemTableACount, "ConstItem");
    return T().tableA[index];
}

u32 ConstItemGetTableB(u32 index) {
    KV_ASSERTM(index < kConstItemTableBCount, "ConstItem");
    return T().tableB[index];
}

// Rows count from 1 and the array from 0: row 1 is models[0], row 1512 is models[1511].
const ConstItemModelRow* ConstItemGetModelRow(u32 row) {
    KV_ASSERTM(row >= 1 && row <= kConstItemModelRowCount, "ConstItem");
    return &T().models[row - 1];
}

const ConstItemKindRow* ConstItemGetKindRow(u32 kind) {
    KV_ASSERTM(kind < kConstItemKindCount, "ConstItem");
    return &T().kinds[kind];
}

const ConstItemBookRow* ConstItemGetBookRow(u32 row) {
    KV_ASSERTM(row < kConstItemBookCount, "ConstItem");
    return &T().books[row];
}

u32 ConstItemGetUpgradeValue(u32 a, u32 b, u32 c, u32* second) {
    KV_ASSERTM(a >= 1 && a <= 5 && b <= 10 && c <= 5, "ConstItem");
    if (second) *second = T().upgrade[1][a - 1][b][c];
    return T().upgrade[0][a - 1][b][c];
}

// The neutral record {128, 64, 0, 64, 128} decodes to {0, 1, 0, 1, 1}. The first value is signed,
// from -128/255 to 127/255; the third is an angle that stops just short of a full turn at byte
// 255.
void ConstItemDecodeColor(const ConstColorRecord& r, float out[5]) {
    out[0] = (float(r.b[0]) - 128.0f) / 255.0f;
    out[1] = 4.0f * float(r.b[1]) / 256.0f;
    out[2] = 2.0f * float(r.b[2]) * std::numbers::pi_v<float> / 256.0f;
    out[3] = 4.0f * float(r.b[3]) / 256.0f;
    out[4] = 2.0f * float(r.b[4]) / 256.0f;
}

void ConstItemDyeColorToRgb(const ConstColorRecord& r, u8 out[3]) {
    float values[5];
    ConstItemDecodeColor(r, values);
    ImgAdjMatrix matrix;
    ImgAdjMatrixFromValues(&matrix, values);
    // The grey is adjusted in place, so out serves as both input and output.
    out[0] = out[1] = out[2] = 0x80;
    ImgAdjustRgb(out, &matrix);
}

void ConstItemSetDyeRecordForTest(u32 dye, u32 material, const ConstColorRecord* r) {
    KV_ASSERTM(dye < kConstItemDyeCount && material < kConstItemMaterialCount, "ConstItem");
    T().dyes[material][dye] = r ? *r : T().builtDyes[material][dye];
}

// This table has no built copy: a test that changes a text has to put the old one back itself.
void ConstItemSetTableAForTest(u32 index, u32 text) {
    KV_ASSERTM(index < kConstItemTableACount, "ConstItem");
    T().tableA[index] = text;
}

void ConstItemSetModelRowForTest(u32 row, const ConstItemModelRow* r) {
    KV_ASSERTM(row >= 1 && row <= kConstItemModelRowCount, "ConstItem");
    T().models[row - 1] = r ? *r : T().builtModels[row - 1];
}

void ConstItemSetBookRowForTest(u32 row, const ConstItemBookRow* r) {
    KV_ASSERTM(row < kConstItemBookCount, "ConstItem");
    T().books[row] = r ? *r : T().builtBooks[row];
}
