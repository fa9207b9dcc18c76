// A distant model drawn through the Direct3D 9 back end on the software
// device: its impostor's picture is rendered into a sheet cell, and the far
// quad shows the model's silhouette, with the rest of the cell see-through.

#include "models/MdlImpostor.h"

#include "MdlPoseKit.h"
#include "graphics/core/GrDev.h"
#include "graphics/d3d9/Dx9Dev.h"
#include "host/gpu/GpuDiag.h"
#include "host/win/HostWin.h"
#include "graphics/texture/GrImage.h"
#include "image/ImgFmt.h"
#include "image/ImgMem.h"

#include <cstring>

using namespace mdltest;

namespace {

constexpr u32 kSide = 64;                       // pixels
constexpr float kHalfW = 100, kHalfH = 100;     // world units the view shows each side of its centre
constexpr float kCentreZ = -80;                 // the view's centre: half the model's height (up is -z)
constexpr u32 kGrey = 0xFF404040u;

// A 4 x 4 white DDS image with its chain.
Bytes WhiteDds() {
    u8** image = ImgMemCreate(A8R8G8B8, {4, 4}, 0, nullptr);
    for (u32 level = 0; level < 3; ++level) {
        u32* p = reinterpret_cast<u32*>(image[level]);
        for (u32 i = 0; i < (16u >> (2 * level)); ++i) p[i] = 0xFFFFFFFF;
    }
    TArray<u8> bytes;
    EXPECT_TRUE(GrImageSaveMemory(bytes, u"w.dds", image, nullptr, A8R8G8B8, {4, 4}, 0));
    MemFree(image);
    return Bytes(bytes.Ptr(), bytes.Ptr() + bytes.Count());
}

// A narrow white post, 12 wide and 160 high, as two crossed quads so that it
// shows from every side; bounds {radius 40, height 180, 0}.
MwModel Post(const std::u16string& texture) {
    MwModel m = InstModel();
    m.textures = {texture, texture};
    m.lights.clear();
    m.skeletonFlags = 0x02;
    MwPart a = Quad(0), b = Quad(0);
    a.positions = {0, -6, 0, 0, 6, 0, 0, -6, -160, 0, 6, -160};
    b.positions = {-6, 0, 0, 6, 0, 0, -6, 0, -160, 6, 0, -160};
    for (MwPart* p : {&a, &b}) p->indices = {0, 1, 2, 2, 1, 3, 0, 2, 1, 2, 3, 1};  // both sides
    m.parts = {a, b};
    m.parts[1].material = 1;
    m.bounds = Bytes(16, 0);
    const float v[3] = {40, 180, 0};
    std::memcpy(&m.bounds[4], v, 12);
    return m;
}

class MdlImpostorPictureTest : public ModelFixture {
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
        ModelImpostorsCreate();
    }
    void TearDown() override {
        ModelImpostorsRelease();
        ModelSkipTextureWait(0);
        GrDeviceSetDefault(nullptr);
        HandleFree(m_device);
        Dx9BindResetForTests();
        host::HostReset();
        ModelFixture::TearDown();
    }
    // Draws the list as seen from the eye on the x axis, looking at the
    // view's centre; the whole picture, row by row.
    std::vector<u32> Draw(ModelRenderList& list, float eyeX) {
        const float rect[4] = {-kHalfW, -kHalfH, kHalfW, kHalfH};
        const float eye[3] = {eyeX, 0, kCentreZ}, target[3] = {0, 0, kCentreZ}, up[3] = {0, 0, -1};
        for (u32 kind : {GR_TRANS_PROJECTION, GR_TRANS_VIEW, GR_TRANS_MODEL}) GrTransIdentity(kind);
        GrTransMultOrthographic(GR_TRANS_PROJECTION, rect, 2 * eyeX);
        GrTransLookAt(GR_TRANS_VIEW, eye, target, up);
        GrModelsSetView(u32(list.size()), list.data());
        GrDeviceClear(m_device, 0x3, &kGrey);
        GrDeviceRender(m_device, u32(list.size()), list.data(), 0);
        std::vector<u32> pixels(kSide * kSide);
        const u32 size[2] = {kSide, kSide};
        GrDeviceCapture(m_device, A8R8G8B8, size, pixels.data());
        return pixels;
    }
    // The pixel at world (y, z) of the picture.
    static u32 At(const std::vector<u32>& pixels, float y, float z) {
        const s32 column = s32((y + kHalfW) * kSide / (2 * kHalfW));
        const s32 row = s32((z - kCentreZ + kHalfH) * kSide / (2 * kHalfH));
        return pixels[u32(row) * kSide + u32(column)] & 0xFFFFFFu;
    }
    HGrDevice m_device = nullptr;
};

TEST_F(MdlImpostorPictureTest, TheFarQuadShowsThePostAndTheFrameBesideIt) {
    const float origin[3] = {0, 0, 0};
    Put(0xD11, 0, WhiteDds());
    HModel h = ModelCreate(Store(0xD10, Post(Name(0xD11))).c_str(), origin, 0, nullptr);
    ModelInstance* inst = ModelFromHandle(h);
    ASSERT_NE(inst->impostorSlot, 0u);
    ModelViewChanged(4000, 0, kCentreZ, -1, 0, 0);
    ModelRenderList list;
    ModelRender(h, &list, 0, 0);
    ASSERT_EQ(list.size(), 1u);
    ASSERT_EQ(list[0], ModelImpostorGetQuad(inst->impostorSlot)) << "far: the quad, not the model";
    const std::vector<u32> pixels = Draw(list, 4000);
    // The post's middle and its foot show (the quad reads its own cell of
    // the sheet); beside it, within the cell's 40 of radius, the grey behind.
    EXPECT_NE(At(pixels, 0, -80), kGrey & 0xFFFFFF);
    EXPECT_NE(At(pixels, 0, -20), kGrey & 0xFFFFFF);
    EXPECT_EQ(At(pixels, 30, -80), kGrey & 0xFFFFFF);
    EXPECT_EQ(At(pixels, -30, -80), kGrey & 0xFFFFFF);
    // Above the post's top the cell is empty too.
    EXPECT_EQ(At(pixels, 0, -175), kGrey & 0xFFFFFF);
    HandleClose(h);
}

}  // namespace
