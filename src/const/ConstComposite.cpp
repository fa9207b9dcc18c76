/*
 * Serves constant tables for composite textures and a four-way grid of rectangle runs. The grid is
 * filled from the generated include when TheRegions() is first called, and lookups then return a
 * pointer and a count into it. The grid is kept twice, so that a run replaced by a test can be put
 * back.
 */
#include "const/ConstComposite.h"

#include "base/rtl/EdAssert.h"

#include <vector>

namespace {

constexpr u32 kKinds = 11, kSexes = 2, kParts = 6, kColumns = 8;

constexpr u32 kSlots[20] = {8, 8, 8, 3, 6, 4, 5, 7, 7, 7, 0, 0, 2, 2, 6, 3, 4, 2, 5, 1};
constexpr ConstCompositeSize kSizes[6] = {{512, 256}, {512, 512}, {256, 128}, {0, 0}, {0, 0}, {0, 0}};
constexpr u32 kFormats[6] = {15, 19, 19, 23, 23, 23};

// Lookups read runs, which tests may replace; built keeps the included rectangles and is not
// changed after construction.
struct Regions {
    std::vector<ConstCompositeRect> runs[kKinds][kSexes][kParts][kColumns];
    std::vector<ConstCompositeRect> built[kKinds][kSexes][kParts][kColumns];

    Regions() {
        [[maybe_unused]] auto rect = [this](u32 kind, u32 sex, u32 part, u32 column, u32 l, u32 t, u32 r, u32 b) {
            KV_ASSERTM(kind < kKinds && sex < kSexes && part < kParts && column < kColumns, "ConstComposite");
            // Rectangles are appended, so a run keeps the order in which the include lists them.
            built[kind][sex][part][column].push_back({l, t, r, b});
        };
#define KV_COMPOSITE_RECT(kind, sex, part, column, l, t, r, b) rect(kind, sex, part, column, l, t, r, b);
#include "gen/const/Composite.inc"
#undef KV_COMPOSITE_RECT
        for (u32 k = 0; k < kKinds; ++k)
            for (u32 s = 0; s < kSexes; ++s)
                for (u32 p = 0; p < kParts; ++p)
                    for (u32 c = 0; c < kColumns; ++c) runs[k][s][p][c] = built[k][s][p][c];
    }
};

Regions& TheRegions() {
    static Regions regions;
    return regions;
}

}  // namespace

u32 ConstCompositeGetValue(u32 index) {
    KV_ASSERTM(index < 20, "ConstComposite");
    return kSlots[index];
}

const ConstCompositeSize* ConstCompositeGetSize(u32 index) {
    KV_ASSERTM(index < 6, "ConstComposite");
    return &kSizes[index];
}

u32 ConstCompositeGetValue2(u32 index) {
    KV_ASSERTM(index < 6, "ConstComposite");
    return kFormats[index];
}

// The pointer belongs to the stored vector and holds until that run is next replaced. For an empty
// run the count is 0 and the pointer may be null, so it must not be read.
const ConstCompositeRect* ConstCompositeGetRegions(u32 kind, u32 sex, u32 part, u32 column, u32* count) {
    KV_ASSERTM(count, "ConstComposite");
    KV_ASSERTM(kind < kKinds && sex < kSexes && part < kParts && column < kColumns, "ConstComposite");
    const std::vector<ConstCompositeRect>& run = TheRegions().runs[kind][sex][part][column];
    *count = u32(run.size());
    return run.data();
}

void ConstCompositeSetRegionsForTest(u32 kind, u32 sex, u32 part, u32 column, const ConstCompositeRect* rects,
                                     u32 count) {
    KV_ASSERTM(kind < kKinds && sex < kSexes && part < kParts && column < kColumns, "ConstComposite");
    Regions& r = TheRegions();
    // A non-null rects with count 0 installs an empty run; only null brings back the built one.
    r.runs[kind][sex][part][column] = rects ? std::vector<ConstCompositeRect>(rects, rects + count)
                                            : r.built[kind][sex][part][column];
}
