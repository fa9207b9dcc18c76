// The model view and the drag model: a model file drawn with its own camera
// and light in the cache-draw pass, and a prepared model shown as content.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "UiScene.h"
#include "base/rtl/ByteLe.h"
#include "engine/controls/Ctl3dModel.h"
#include "frames/FrApi.h"
#include "frames/FrGraphics.h"
#include "frames/FrModel.h"
#include "graphics/core/GrTrans.h"
#include "models/MdlBuild.h"
#include "models/MdlTestKit.h"
#include "models/ModelApi.h"
#include "net/LogCapture.h"
#include "platform/storage/File.h"

namespace kvtest {
namespace {

// What each render of the view saw: the parts and where the camera's up
// axis and eye put two world points.
struct RenderSeen {
    u32 count;
    Vec3 below, origin;  // world (0, 0, -1) and (0, 0, 0) in view space
};
std::vector<RenderSeen> g_renders;
u32 g_clears = 0;
FrGraphicsServices g_inner;

void RecordClear(HHandle device, u32 flags, const u32* rgba) {
    if (flags == 2) ++g_clears;
    g_inner.GrDeviceClear(device, flags, rgba);
}

void RecordRender(HHandle device, u32 count, const HHandle* models, u32 flags) {
    // The toolkit's own layers render with flag 1; the view with 0.
    if (flags == 0) {
        const GrMatrix* view = GrTransGetMatrix(GR_TRANS_VIEW);
        g_renders.push_back({count, GrMatrixTransformPoint(view, {0, 0, -1}), GrMatrixTransformPoint(view, {0, 0, 0})});
    }
    g_inner.GrDeviceRender(device, count, models, flags);
}

class ModelViewScene : public UiTextScene {
protected:
    void SetUp() override {
        UiTextScene::SetUp();
        g_inner = FrGr();
        FrGraphicsServices recording = g_inner;
        recording.GrDeviceClear = RecordClear;
        recording.GrDeviceRender = RecordRender;
        FrSetGraphicsHooksForTest(&recording);
        g_renders.clear();
        g_clears = 0;
        MdlDrawSetReadyCall([](ModelInstance*) { return 1u; });
        StoreModel();
    }
    void TearDown() override {
        FrSetGraphicsHooksForTest(nullptr);
        UiTextScene::TearDown();
        EXPECT_EQ(ModelGetInstanceCount(), 0u) << "a destroyed view keeps no model";
        MdlDrawSetReadyCall(nullptr);
        ModelFlushCaches();
    }
    // Two quads, one still bone and one sequence of no length.
    void StoreModel() {
        MwModel m;
        m.parts = {mdltest::Quad(0), mdltest::Quad(5)};
        MwMaterial plain;
        plain.stages = {MwStage{}};
        m.materials = {plain};
        m.textures = {u"a.dds"};
        m.sequences = {{3, 0, 0, 0, 0, 0, 0}};
        m.bounds = mdltest::Bytes(16, 0);
        MwBoneTrack t;
        t.values = {1, 2, 3, 4};
        m.tracks = {t};
        m.trackWord = 2;
        modelName = Store(kModelFile, m);
    }
    // The model written under the id; its name.
    static std::u16string Store(u32 id, const MwModel& m) {
        const mdltest::Bytes bytes = MwWriteModel(m);
        HFile f = FileOpenId(id, kFileWrite, nullptr);
        EXPECT_NE(f, nullptr);
        FileWrite(f, bytes.data(), u32(bytes.size()));
        HandleClose(f);
        char16_t n[8] = {};
        FileIdToName(id, n);
        return n;
    }
    // A scene-style view over the whole dialog, eye 10 units before the origin.
    u32 View() {
        const u32 dialog = Dialog(100, 100, 200, 200);
        const u32 view = Child(dialog, Ctl3dModelProc, FR_STYLE_SCENE, 0, 0, 200, 200);
        const float eye[3] = {0, -10, 0}, target[3] = {0, 0, 0};
        Ctl3dModelSetEye(view, eye);
        Ctl3dModelSetTarget(view, target);
        return view;
    }
    static void Light(u32 view, float main, float second) {
        const float direction[3] = {0, 1, 0};
        const u8 white[4] = {255, 255, 255, 0};
        Ctl3dModelSetLight(view, direction, white, main, white, second);
    }

    static constexpr u32 kModelFile = 0x7301;
    std::u16string modelName;
};

TEST_F(ModelViewScene, AViewWithoutLightOrModelDrawsNothingAndSaysSoOnce) {
    LogCapture log;
    const u32 view = View();
    Frames(2);
    EXPECT_TRUE(g_renders.empty());
    EXPECT_EQ(log.Count("no model"), 1u);
    Ctl3dModelSetModel(view, modelName.c_str());
    Light(view, 1, 0);
    Frame();
    ASSERT_EQ(g_renders.size(), 1u);
    EXPECT_EQ(g_renders[0].count, 1u) << "one graphics model with both parts";
    EXPECT_EQ(g_clears, 1u);
    // Both intensities 0: the light goes and nothing is drawn until a new one comes.
    Light(view, 0, 0);
    Frames(2);
    EXPECT_EQ(g_renders.size(), 1u);
    EXPECT_EQ(log.Count("no light"), 1u);
    Light(view, 0, 0.5f);
    Frame();
    EXPECT_EQ(g_renders.size(), 2u) << "a second intensity alone is a light";
}

TEST_F(ModelViewScene, TheCameraLooksFromTheEyeWithMinusZUp) {
    const u32 view = View();
    Ctl3dModelSetModel(view, modelName.c_str());
    Light(view, 1, 0.25f);
    Ctl3dModelPlay(view, 3, 0);
    const GrMatrix before = *GrTransGetMatrix(GR_TRANS_VIEW);
    Frame();
    ASSERT_EQ(g_renders.size(), 1u);
    const RenderSeen& r = g_renders[0];
    EXPECT_NEAR(r.below.x, 0, 1e-5);
    EXPECT_NEAR(r.below.y, 1, 1e-5) << "world -z is up on the screen";
    EXPECT_NEAR(r.origin.z, 10, 1e-5) << "the target lies 10 units ahead";
    const GrMatrix after = *GrTransGetMatrix(GR_TRANS_VIEW);
    for (u32 i = 0; i < 12; ++i) EXPECT_EQ(after.m[i], before.m[i]) << "the view stack is restored";
}

TEST_F(ModelViewScene, ADragModelKeepsShowingItsModelAfterTheCallerLetsGo) {
    const u32 dialog = Dialog(100, 100, 200, 200);
    const u8 green[4] = {0, 255, 0, 255};
    HHandle material = FrGr().GrMaterialCreateColor(green, 0x3E0, 0);
    const float side = 200 * UiPixel();
    HHandle quad = FrModelQuad({0, 0, side, side}, {0, 0}, {1, 1}, material);
    HandleClose(material);
    // Once given at creation, once through its message.
    for (const bool atCreation : {true, false}) {
        SCOPED_TRACE(atCreation);
        const u32 drag = Child(dialog, CtlDragModelProc, 0, 0, 0, 200, 200,
                               atCreation ? reinterpret_cast<uintptr_t>(quad) : 0);
        if (!atCreation) CtlDragModelSetModel(drag, quad);
        Frame();
        EXPECT_GT(Count(0x00FF00, 100, 100, 300, 300), 30000u);
        CtlDragModelSetModel(drag, nullptr);
        Frame();
        EXPECT_EQ(Count(0x00FF00, 100, 100, 300, 300), 0u);
        CtlDragModelSetModel(drag, quad);
        if (!atCreation) {
            HandleClose(quad);
            quad = nullptr;
            Frame();
            EXPECT_GT(Count(0x00FF00, 100, 100, 300, 300), 30000u) << "the frame keeps its own reference";
        }
        FrameDestroy(drag);
    }
}

}  // namespace
}  // namespace kvtest
