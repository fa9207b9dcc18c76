/*
 * Checks how a geometry object derives its part and matrix counts and its bounds, then drives the
 * Ddi callbacks by id. A small subclass records the arguments it receives, so the test can tell
 * that a callback reached the right object and passed its palette and transform pointers through.
 * Ids stay valid only while the object lives, so the last check looks one up after release.
 */
#include "graphics/core/GrDyn.h"

#include <gtest/gtest.h>

#include "graphics/core/GrTrans.h"

namespace {

// Geometry that writes one vertex of format 0x0109 and remembers its palettes.
class TestGeometry : public CIGrGeometry {
public:
    using CIGrGeometry::CIGrGeometry;
    GrFvf GetFormat() override { return 0x0109; }
    // The fixed results 7 and 1 exist to be recognised by the caller, which proves that the return
    // value and the out parameter both travel back through the callback.
    u32 OutputVertices(u32, void*, GrFvf format, u32, u16*, const GrMatrix* part,
                       const GrMatrix* transform, u32* outTransformed, u32) override {
        lastFormat = format;
        lastPart = part;
        lastTransform = transform;
        *outTransformed = 1;
        return 7;
    }
    u32 GetVertexCount() override { return 3; }
    GrFvf lastFormat = 0;
    const GrMatrix* lastPart = nullptr;
    const GrMatrix* lastTransform = nullptr;
};

}  // namespace

TEST(GrDyn, PartsSlotsAndBounds) {
    TestGeometry* three = new TestGeometry(3u);
    three->AddRef();
    EXPECT_EQ(three->MatrixCount(), 4u);
    EXPECT_EQ(three->PartCount(), 1u);
    EXPECT_EQ(three->IdType(), u32(GR_ID_GEOMETRY));

    const u32 slots[3] = {2, 0, 5};
    TestGeometry* general = new TestGeometry(0u, nullptr, 3u, slots);
    general->AddRef();
    EXPECT_EQ(general->PartCount(), 1u);  // a part count of 0 makes one part
    EXPECT_EQ(general->MatricesPerPart()[0], 1u);
    // One more than the highest slot listed (5), not the length of the list (3).
    EXPECT_EQ(general->MatrixCount(), 6u);

    general->SetBounds({-2e6f, 0, 0}, {1, 1, 1});
    EXPECT_EQ(general->Bounds().radius, 0);
    // Corners 0 and 4 in y give a centre of 2 and a half extent of 2; the part query below reports
    // the same half extent for the single part.
    general->SetBounds({0, 0, 0}, {2, 4, 2});
    EXPECT_EQ(general->Bounds().y, 2);
    GrBounds parts[1];
    general->PartBounds(parts);
    EXPECT_EQ(parts[0].hy, 2);
    const u32 zero[2] = {1, 0};
    // Exit checks run the statement in a child process, so the parent continues with its objects
    // intact.
    EXPECT_EXIT(new TestGeometry(2u, zero, 0u, nullptr), testing::ExitedWithCode(1), "GrDyn.cpp");

    // The callbacks resolve the ids; the transform palette is the view's {V, P}.
    const u32 id = three->Id();
    EXPECT_EQ(DdiGeometryGetFormat(id), 0x0109u);
    EXPECT_EQ(DdiGeometryGetVertexCount(id), 3u);
    EXPECT_EQ(DdiGeometryGetIndexCount(id), 0u);
    GrView* view = GrViewGetCurrent();
    u32 transformed = 0;
    GrMatrix palette[1];
    EXPECT_EQ(DdiGeometryOutput(3, nullptr, 0x0101, 0, nullptr, id, GrViewGetId(view), palette,
                                &transformed, 0),
              7u);
    EXPECT_EQ(transformed, 1u);
    EXPECT_EQ(three->lastPart, palette);
    EXPECT_EQ(three->lastTransform, GrTransformGetMatrices(view));
    three->Release();
    general->Release();
    GrViewPoolDrain();
    EXPECT_EXIT(DdiGeometryGetFormat(id), testing::ExitedWithCode(1), "GrId.cpp");
}
