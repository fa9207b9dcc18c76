/*
 * Loads the feat rows from the data include on first use and sorts an index list beside them. The
 * rows themselves stay in place, so an index means the same feat in both getters.
 */
#include "const/ConstFeat.h"

#include "base/rtl/EdAssert.h"
#include "text/TextEncode.h"

#include <algorithm>

namespace {

struct Feats {
    u32 rows[kConstFeatCount][4];
    u32 sorted[kConstFeatCount];

    Feats() {
        // Rows the include omits get kTextNone as their text and zeros elsewhere.
        for (auto& r : rows) r[0] = r[1] = r[3] = 0, r[2] = kTextNone;
        [[maybe_unused]] auto feat = [this](u32 index, u32 a, u32 b, u32 c, u32 d) {
            KV_ASSERTM(index < kConstFeatCount, "ConstFeat");
            rows[index][0] = a;
            rows[index][1] = b;
            rows[index][2] = c;
            rows[index][3] = d;
        };
#define KV_FEAT(index, a, b, c, d) feat(index, a, b, c, d);
#include "const/data/Feats.inc"
#undef KV_FEAT
        for (u32 i = 0; i < kConstFeatCount; ++i) sorted[i] = i;
        // The stable sort keeps equal rows in index order: second words 5, 2, 5 give 1, 0, 2. It
        // must run after the include has filled the rows.
        std::stable_sort(sorted, sorted + kConstFeatCount, [this](u32 a, u32 b) { return rows[a][1] < rows[b][1]; });
    }
};

const Feats& TheFeats() {
    static const Feats feats;
    return feats;
}

}  // namespace

const u32* ConstFeatGet(u32 index) {
    KV_ASSERTM(index < kConstFeatCount, "ConstFeat");
    return TheFeats().rows[index];
}

const u32* ConstFeatGetSorted() {
    return TheFeats().sorted;
}
