/*
 * Builds the attribute table once, on first use, and answers lookups by attribute id and walks by
 * profession. The rows come from a generated list, which the primary table and a short list of
 * exceptions then override. A second array holds the row indexes sorted by profession, and
 * ConstAttribNext() searches it. The table exists twice so that tests can change the working copy
 * and restore it.
 */
#include "const/ConstAttrib.h"

#include "base/rtl/EdAssert.h"
#include "text/TextEncode.h"

#include <algorithm>

namespace {

struct AttribRow {
    u32 profession;
    u32 id;
    u32 name;
    u32 description;
    u32 primary;
};

// The primary attribute of each profession.
constexpr u32 kPrimary[][2] = {{0, 5}, {6, 4}, {12, 6}, {16, 3}, {17, 1}, {23, 2}, {35, 7}, {36, 8}, {40, 9}, {44, 10}};

struct Attribs {
    AttribRow built[kConstAttribCount];
    // The working copy that the getters read; built stays as the constructor left it.
    AttribRow rows[kConstAttribCount];
    u32 byProfession[kConstAttribCount];  // row indexes sorted by profession

    Attribs() {
        // Each row starts valid but without a profession, so an id the generated list leaves out
        // still has an answer.
        for (u32 i = 0; i < kConstAttribCount; ++i)
            built[i] = {kConstAttribNoProfession, i, kTextNone, kTextNone, 0};
        [[maybe_unused]] auto attribute = [this](u32 id, u32 profession, u32 name, u32 description) {
            KV_ASSERTM(id < kConstAttribCount && profession >= 1 && profession <= 11, "ConstAttrib");
            built[id].profession = profession;
            built[id].name = name;
            built[id].description = description;
        };
#define KV_ATTRIBUTE(id, profession, name, description) attribute(id, profession, name, description);
#include "gen/const/Attributes.inc"
#undef KV_ATTRIBUTE
        // Runs after the generated list, so its profession wins: {12, 6} makes attribute 12 the
        // primary one of profession 6.
        for (const auto& p : kPrimary) {
            built[p[0]].profession = p[1];
            built[p[0]].primary = 1;
        }
        // Last, so these ids end up without a profession whatever was set before; their texts are
        // kept.
        for (u32 i : {26u, 27u, 28u, 45u, 46u, 47u, 48u, 49u, 50u}) built[i].profession = kConstAttribNoProfession;
        Restore();
    }
    void Restore() {
        std::copy(built, built + kConstAttribCount, rows);
        Sort();
    }
    // Must follow every change of a profession in rows, because the binary search in
    // ConstAttribNext() relies on this order. The stable sort keeps attributes of one profession
    // in rising id order.
    void Sort() {
        for (u32 i = 0; i < kConstAttribCount; ++i) byProfession[i] = i;
        std::stable_sort(byProfession, byProfession + kConstAttribCount,
                         [this](u32 a, u32 b) { return rows[a].profession < rows[b].profession; });
    }
};

Attribs& TheAttribs() {
    static Attribs a;
    return a;
}

const AttribRow& Row(u32 attribute) {
    KV_ASSERTM(attribute < kConstAttribCount, "ConstAttrib");
    return TheAttribs().rows[attribute];
}

}  // namespace

u32 ConstAttribGetProfession(u32 attribute) { return Row(attribute).profession; }
u32 ConstAttribGetName(u32 attribute) { return Row(attribute).name; }
u32 ConstAttribGetDescription(u32 attribute) { return Row(attribute).description; }
u32 ConstAttribIsPrimary(u32 attribute) { return Row(attribute).primary; }

// The cursor holds the sorted position after the attribute last given.
u32 ConstAttribNext(u32 profession, u32* cursor) {
    KV_ASSERTM(cursor, "ConstAttrib");
    Attribs& a = TheAttribs();
    u32 at = *cursor;
    // Zero means a new walk, which starts at the first row of the profession. Later calls hold the
    // last position plus one, so a walk under way never looks new.
    if (at == 0) {
        const u32* first = std::lower_bound(a.byProfession, a.byProfession + kConstAttribCount, profession,
                                            [&a](u32 row, u32 p) { return a.rows[row].profession < p; });
        at = u32(first - a.byProfession);
    }
    // The walk ends at the table's end or at the first row of another profession. The cursor is
    // left alone, so asking again gives 51 again.
    if (at >= kConstAttribCount || a.rows[a.byProfession[at]].profession != profession) return kConstAttribCount;
    *cursor = at + 1;
    return a.rows[a.byProfession[at]].id;
}

void ConstAttribSetProfessionForTest(u32 attribute, u32 profession) {
    KV_ASSERTM(attribute < kConstAttribCount, "ConstAttrib");
    Attribs& a = TheAttribs();
    a.rows[attribute].profession = profession;
    a.Sort();
}

void ConstAttribRestoreForTest() {
    TheAttribs().Restore();
}
