// A small frame tree drawn through the graphics core's own models, views and
// device rendering into the recording back end (materials are the graphics
// tests' fakes until materials exist).
#include "events/EvtTestUtil.h"
#include "frames/FrApi.h"
#include "frames/FrContent.h"
#include "frames/FrFrame.h"
#include "frames/FrGraphics.h"
#include "frames/FrModel.h"
#include "graphics/FakeServices.h"
#include "graphics/core/GrDev.h"
#include "graphics/RecordingBackEnd.h"
#include "events/EvtApi.h"
#include "events/EvtQueue.h"

#include <cstring>
#include <map>
#include <string>

namespace kvtest {
namespace {

std::map<u32, HHandle>* s_materials;

u32 Painting(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    if (info->code == FrMsgPaint) {
        const auto* paint = reinterpret_cast<const FrPaintInfo*>(w);
        auto it = s_materials->find(info->frameId);
        if (it != s_materials->end() && (paint->layers & 1))
            FrameAddImageModel(info->frameId, paint->outer, it->second, {0, 0}, {1, 1}, 0,
                               nullptr);
    }
    return FrameDefProc(info, w, l);
}

class CoreSceneTest : public GameContextTest {
protected:
    void SetUp() override {
        GameContextTest::SetUp();
        s_materials = &materials;
        FrSetGraphicsHooksForTest(nullptr);
        device = GrDeviceCreate(GR_API_D3D9, 0, nullptr);
        ASSERT_NE(device, nullptr);
        Start();
        Enter();
        FrFontResetTable();
        FrFontSetStep(0);
        FrInit(device);
        const u32 size[2] = {1024, 768};
        EvtQueueAppend(IEvtApi::Queue(created), EVT_WINDOW_SIZE, sizeof size, size);
        Step();
    }
    void TearDown() override {
        Enter();
        FrShutdown();
        FrFontResetTable();
        HandleFree(device);
        GameContextTest::TearDown();
    }
    void Step() {
        StepAfter(16);
        Enter();
    }
    // A frame whose paint adds a quad with a material of its own data id.
    u32 Panel(u32 parent, float x, float y, float w, float h, u32 dataId, u32 style = 0) {
        const u32 f = FrameCreate(parent, style, 0, Painting, 0, nullptr);
        materials[f] = fakes.Material(1, 0, dataId, 5);
        FrameSetRect(f, {x, y}, {w, h});
        return f;
    }
    // "V" per viewport change, the data ids of each draw batch.
    std::string Drawn() {
        back.Clear();
        Step();
        std::string out;
        for (const RecordedCommand& c : back.commands) {
            if (c.opcode == DDI_SET_VIEWPORT) {
                out += out.empty() ? "V" : " V";
            } else if (c.opcode == DDI_DRAW_BATCH) {
                const GrDdiDrawBatch header = c.As<GrDdiDrawBatch>();
                for (u32 at = sizeof(GrDdiDrawBatch); at < header.batchSize;) {
                    GrDdiCommand cmd;
                    std::memcpy(&cmd, c.bytes.data() + at, sizeof cmd);
                    if (cmd.opcode == DDI_BATCH_SET_DATA)
                        out += " " +
                               std::to_string(GrDdiRead<GrDdiBatchSetData>(c.bytes.data() + at)
                                                  .dataId);
                    at += cmd.size;
                }
            }
        }
        return out;
    }

    RecordingBackEnd back;
    FakeServices fakes;
    HGrDevice device = nullptr;
    std::map<u32, HHandle> materials;
};

TEST_F(CoreSceneTest, PanelsChildrenAndATopLevelWindowReachTheBackEndInDrawOrder) {
    const u32 a = Panel(0, 0, 0, 300, 300, 1);
    const u32 b = Panel(0, 400, 0, 300, 300, 2);
    Panel(a, 10, 10, 50, 50, 3);
    Panel(b, 10, 10, 50, 50, 4);
    Panel(0, 100, 400, 200, 200, 5, FR_STYLE_TOPLEVEL);
    const u32 hidden = Panel(0, 600, 400, 100, 100, 6);
    FrameShow(hidden, 0);
    Step();
    // The root's viewport first (it draws nothing), the full viewport last.
    EXPECT_EQ(Drawn(), "V V 1 V 2 V 3 V 4 V 5 V");
    // Replayed from the command list; destroying a panel frees its models only
    // after the cache let go of them (the core asserts that).
    EXPECT_EQ(Drawn(), "V V 1 V 2 V 3 V 4 V 5 V");
    FrameDestroy(b);
    EXPECT_EQ(Drawn(), "V V 1 V 3 V 5 V");
}

}  // namespace
}  // namespace kvtest
