// A writer-made model drawn through the Direct3D 9 back end on the software
// device: its triangles land where placement and pose put them.

#include "models/MdlSeq.h"

#include "MdlPoseKit.h"
#include "graphics/core/GrDev.h"
#include "graphics/d3d9/Dx9Dev.h"
#include "host/gpu/GpuDiag.h"
#include "host/win/HostWin.h"
#include "image/ImgFmt.h"

using namespace mdltest;

namespace {

constexpr u32 kSide = 32;  // pixels; the view shows x and y in [-4, 4]

// A 2 x 2 square on bone 0, which moves 4 units along x over its 1 s sequence.
MwModel FrameModel() {
    MwModel m;
    MwPart p = Quad(0);
    for (size_t k = 0; k < p.positions.size(); k += 3) p.positions[k] *= 2, p.positions[k + 1] *= 2;
    p.indices = {0, 2, 1, 2, 3, 1};  // facing this view's camera
    m.parts = {p};
    m.materials = {Plain(0)};
    m.textures = {u"a.dds"};
    MwBoneTrack b;
    b.values = {Bits(0), Bits(0), Bits(0), 0};
    b.positionTimes = {0, 100000};
    b.positions = {0, 0, 0, 4, 0, 0};
    m.tracks = {b};
    m.trackWord = 1;
    m.sequences = {{1, 0, 100000, 0, 0, 0, 0}};
    m.bounds = Bytes(16, 0);
    return m;
}

class MdlFrameTest : public ModelFixture {
protected:
    void SetUp() override {
        ModelFixture::SetUp();
        host::GpuFaults::reset();
        host::HostReset();
        host::ScreenSet({0, 0, 1920, 1080}, {0, 0, 1920, 1040});
        m_device = GrDeviceCreate(GR_API_D3D9, 0, nullptr);
        ASSERT_NE(m_device, nullptr);
        GrDeviceSetDefault(m_device);
        GrDeviceSetSetting(m_device, 2, 10, kSide);
        GrDeviceSetSetting(m_device, 2, 11, kSide);
        GrDeviceSetModeCurrent(m_device, 2);
        GrDeviceApplySettings(m_device);
        ModelSkipTextureWait(1);
    }
    void TearDown() override {
        ModelSkipTextureWait(0);
        GrDeviceSetDefault(nullptr);
        HandleFree(m_device);
        Dx9BindResetForTests();
        host::HostReset();
        ModelFixture::TearDown();
    }
    // Draws the model's list; the pixel row through y = 0, one entry per column.
    std::vector<u32> Frame(HModel h, float seconds) {
        ModelRenderList list;
        ModelRender(h, &list, seconds, 0);
        EXPECT_FALSE(list.empty());
        const float rect[4] = {-4, -4, 4, 4};
        for (u32 kind : {GR_TRANS_PROJECTION, GR_TRANS_VIEW, GR_TRANS_MODEL}) GrTransIdentity(kind);
        GrTransMultOrthographic(GR_TRANS_PROJECTION, rect, 1);
        GrModelsSetView(u32(list.size()), list.data());
        GrTransIdentity(GR_TRANS_PROJECTION);
        const u32 grey = 0xFF404040u;
        GrDeviceClear(m_device, 0x3, &grey);
        GrDeviceRender(m_device, u32(list.size()), list.data(), 0);
        std::vector<u32> pixels(kSide * kSide);
        const u32 size[2] = {kSide, kSide};
        GrDeviceCapture(m_device, A8R8G8B8, size, pixels.data());
        return std::vector<u32>(pixels.begin() + kSide * (kSide / 2), pixels.begin() + kSide * (kSide / 2 + 1));
    }
    static bool Drawn(const std::vector<u32>& row, float x) {
        const u32 column = u32((x + 4) * kSide / 8);
        return (row[column] & 0xFFFFFF) != 0x404040;
    }

    HGrDevice m_device = nullptr;
};

TEST_F(MdlFrameTest, TrianglesStandWherePlacementAndPosePutThem) {
    HModel h = ModelCreateSimple(Store(0x960, FrameModel()).c_str(), nullptr);
    ASSERT_TRUE(ModelIsReady(h));
    ModelPlaySequence(h, 1, MDL_PLAY_NO_FADE);
    const float at[3] = {-3, -1, 0.5f};  // inside the view's depth range
    ModelSetLocation(h, at);
    // At the start the square covers x in [-3, -1].
    std::vector<u32> row = Frame(h, 0);
    EXPECT_TRUE(Drawn(row, -2));
    EXPECT_FALSE(Drawn(row, 0));
    EXPECT_FALSE(Drawn(row, 2));
    // Half a second on, bone 0 has carried it 2 units: x in [-1, 1].
    row = Frame(h, 0.5f);
    EXPECT_FALSE(Drawn(row, -2.5f));
    EXPECT_TRUE(Drawn(row, 0));
    EXPECT_FALSE(Drawn(row, 2));
    HandleClose(h);
}

}  // namespace
