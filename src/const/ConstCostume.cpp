/*
 * Holds two costume tables, filled from the data include when TheCostumes() is first called. Table
 * 1 has a base value and four variants for each part; table 2 has a base value and a single value
 * for each part. Getters index directly by costume, while the find functions scan upward from
 * costume 1 and use 0 for no match. The test functions edit the same object the getters read.
 */
#include "const/ConstCostume.h"

#include "base/rtl/EdAssert.h"

namespace {

// Costumes count from 1, so each array has one extra row and row 0 stays zero. Entries the include
// does not set are zero as well.
struct Costumes {
    u32 base[kConstCostumeCount + 1] = {};
    u32 parts[kConstCostumeCount + 1][kConstCostumeParts][kConstCostumeVariants] = {};
    u32 base2[kConstCostume2Count + 1] = {};
    u32 parts2[kConstCostume2Count + 1][kConstCostumeParts] = {};

    Costumes() {
        [[maybe_unused]] auto setBase = [this](u32 c, u32 v) {
            KV_ASSERTM(c >= 1 && c <= kConstCostumeCount, "ConstCostume");
            base[c] = v;
        };
        [[maybe_unused]] auto setPart = [this](u32 c, u32 part, u32 v0, u32 v1, u32 v2, u32 v3) {
            KV_ASSERTM(c >= 1 && c <= kConstCostumeCount && part < kConstCostumeParts, "ConstCostume");
            u32* p = parts[c][part];
            p[0] = v0, p[1] = v1, p[2] = v2, p[3] = v3;
        };
        // The array reference takes the braced list of KV_COSTUME2: with fewer than ten values the
        // rest become 0, and more than ten do not compile.
        [[maybe_unused]] auto set2 = [this](u32 c, u32 v, const u32 (&p)[kConstCostumeParts]) {
            KV_ASSERTM(c >= 1 && c <= kConstCostume2Count, "ConstCostume");
            base2[c] = v;
            for (u32 i = 0; i < kConstCostumeParts; ++i) parts2[c][i] = p[i];
        };
#define KV_COSTUME_BASE(c, v) setBase(c, v);
#define KV_COSTUME_PART(c, part, v0, v1, v2, v3) setPart(c, part, v0, v1, v2, v3);
#define KV_COSTUME2(c, v, ...) set2(c, v, {__VA_ARGS__});
#include "const/data/Costumes.inc"
#undef KV_COSTUME_BASE
#undef KV_COSTUME_PART
#undef KV_COSTUME2
    }
};

Costumes& TheCostumes() {
    static Costumes costumes;
    return costumes;
}

void Check1(u32 costume) {
    KV_ASSERTM(costume >= 1 && costume <= kConstCostumeCount, "ConstCostume");
}

void Check2(u32 costume) {
    KV_ASSERTM(costume >= 1 && costume <= kConstCostume2Count, "ConstCostume");
}

}  // namespace

u32 ConstCostumeGetBase(u32 costume) {
    Check1(costume);
    return TheCostumes().base[costume];
}

// The arguments come as variant then part, but the table is indexed by part first.
u32 ConstCostumeGet(u32 costume, u32 variant, u32 part) {
    Check1(costume);
    KV_ASSERTM(variant < kConstCostumeVariants && part < kConstCostumeParts, "ConstCostume");
    return TheCostumes().parts[costume][part][variant];
}

// Only variant 3 is compared, so a value found just in variants 0 to 2 gives 0. Unset entries are
// 0 too, so a search for 0 stops at the first costume whose entry is unset.
u32 ConstCostumeFind(u32 value, u32 part) {
    KV_ASSERTM(part < kConstCostumeParts, "ConstCostume");
    for (u32 c = 1; c <= kConstCostumeCount; ++c)
        if (TheCostumes().parts[c][part][3] == value) return c;
    return 0;
}

u32 ConstCostumeGet2(u32 costume) {
    Check2(costume);
    return TheCostumes().base2[costume];
}

u32 ConstCostumeGetPart(u32 costume, u32 part) {
    Check2(costume);
    KV_ASSERTM(part < kConstCostumeParts, "ConstCostume");
    return TheCostumes().parts2[costume][part];
}

u32 ConstCostumeFindPart(u32 value, u32 part) {
    KV_ASSERTM(part < kConstCostumeParts, "ConstCostume");
    for (u32 c = 1; c <= kConstCostume2Count; ++c)
        if (TheCostumes().parts2[c][part] == value) return c;
    return 0;
}

void ConstCostumeSetPartForTest(u32 costume, u32 part, u32 v0, u32 v1, u32 v2, u32 v3) {
    Check1(costume);
    KV_ASSERTM(part < kConstCostumeParts, "ConstCostume");
    u32* p = TheCostumes().parts[costume][part];
    p[0] = v0, p[1] = v1, p[2] = v2, p[3] = v3;
}

void ConstCostumeRestoreForTest() {
    // Builds a fresh table from the include and copies it over the shared one, which drops the
    // edits of earlier test calls together.
    TheCostumes() = Costumes();
}
