#include "graphics/core/GrBind.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "graphics/RecordingBackEnd.h"
#include "graphics/core/GrDev.h"
#include "graphics/core/GrTrans.h"

namespace {

void Camera(const float* eye, const float* target, const float* up, float tanHalf, float depth) {
    GrTransIdentity(GR_TRANS_PROJECTION);
    GrTransIdentity(GR_TRANS_VIEW);
    GrTransMultPerspective(GR_TRANS_PROJECTION, 2 * std::atan(tanHalf), depth);
    GrTransLookAt(GR_TRANS_VIEW, eye, target, up);
}

}  // namespace

TEST(GrBind, ADeviceIsBoundOnceAndReleasedByTheQuitHook) {
    RecordingBackEnd back;
    HGrDevice device = GrDeviceCreate(GR_API_D3D9, 0, nullptr);
    ASSERT_NE(device, nullptr);
    EXPECT_EXIT(EvtGrBindDevice(nullptr), testing::ExitedWithCode(1), "GrBind.cpp");
    const u32 handles = HandleGetLiveCount();
    EvtGrBindDevice(device);
    EXPECT_EQ(HandleGetLiveCount(), handles + 1);
    EXPECT_FALSE(back.Find(DDI_RESET).empty());  // the pending settings were applied
    EXPECT_EXIT(EvtGrBindDevice(device), testing::ExitedWithCode(1),
                "A graphics device is already bound");
    EvtGrReleaseDevice();
    EXPECT_EQ(EvtGrBoundDevice(), nullptr);
    EXPECT_EQ(HandleGetLiveCount(), handles);
    EXPECT_EXIT(EvtGrReleaseDevice(), testing::ExitedWithCode(1), "GrBind.cpp");
    // A device whose settings cannot be applied stops the program.
    back.result[DDI_RESET] = DDI_FAILED;
    GrDeviceSetTitle(device, u"dirty");
    EXPECT_EXIT(EvtGrBindDevice(device), testing::ExitedWithCode(1),
                "Failed to validate Gr device");
    HandleFree(device);
}

TEST(GrBind, AGridSeenFromStraightAboveIsCutByTheFarRectangle) {
    // Far rectangle 200 below the eye, half size 200 * 0.5 / sqrt(2) = 70.7.
    const float eye[3] = {0, 0, 100}, target[3] = {0, 0, 0}, up[3] = {0, 1, 0};
    Camera(eye, target, up, 0.5f, 200);
    const GrPlane* planes;
    const Vec3* points;
    GrViewGetFrustum(GrViewGetCurrent(), &planes, &points);
    float lines[5][3];
    // No line for the edges from the eye, nor for far edges along x (rows are
    // cut in x only): the two far edges along y remain.
    ASSERT_EQ(GrCullSilhouette(planes, points, lines), 2u);
    EXPECT_NEAR(std::fabs(lines[0][2] / lines[0][0]), 70.71f, 0.01f);

    const float cell[2] = {10, 10};
    const s32 rows[2] = {-10, 10};
    GrGridSpan spans[20];
    GrGridBounds bounds;
    GrCullGrid(cell, rows, spans, &bounds);
    EXPECT_EQ(bounds.minColumn, -8);
    EXPECT_EQ(bounds.maxColumn, 8);
    EXPECT_EQ(bounds.minRow, -8);
    EXPECT_EQ(bounds.maxRow, 8);
    for (s32 r = -10; r < 10; ++r) {
        const GrGridSpan& s = spans[r + 10];
        if (r < -8 || r >= 8) {
            EXPECT_EQ(s.first, 0) << r;
            EXPECT_EQ(s.last, 0) << r;
        } else {
            EXPECT_EQ(s.first, -8) << r;
            EXPECT_EQ(s.last, 8) << r;
        }
    }
    // Bounds only.
    const s32 none[2] = {3, 3};
    GrGridBounds only;
    GrCullGrid(cell, none, nullptr, &only);
    EXPECT_EQ(only.maxRow, 8);
    EXPECT_EXIT(GrCullGrid(cell, rows, nullptr, &only), testing::ExitedWithCode(1), "GrBind.cpp");
    GrTransIdentity(GR_TRANS_PROJECTION);
    GrTransIdentity(GR_TRANS_VIEW);
}

TEST(GrBind, EdgesOnOneGroundLineGiveOneLine) {
    // Looking level along +y: the two edges of each vertical side plane lie on
    // one ground line.
    const float eye[3] = {0, 0, 10}, target[3] = {0, 100, 10}, up[3] = {0, 0, 1};
    Camera(eye, target, up, 0.5f, 200);
    const GrPlane* planes;
    const Vec3* points;
    GrViewGetFrustum(GrViewGetCurrent(), &planes, &points);
    float lines[5][3];
    const u32 count = GrCullSilhouette(planes, points, lines);
    for (u32 i = 0; i < count; ++i)
        for (u32 j = 0; j < i; ++j)
            EXPECT_FALSE(lines[i][0] == lines[j][0] && lines[i][1] == lines[j][1] &&
                         lines[i][2] == lines[j][2]);
    EXPECT_EQ(count, 2u);
    // Rows ahead of the eye widen with the distance.
    const float cell[2] = {10, 10};
    const s32 rows[2] = {0, 20};
    GrGridSpan spans[20];
    GrCullGrid(cell, rows, spans, nullptr);
    EXPECT_LT(spans[2].last - spans[2].first, spans[15].last - spans[15].first);
    GrTransIdentity(GR_TRANS_PROJECTION);
    GrTransIdentity(GR_TRANS_VIEW);
}
