// Frames that repeat the last presented one show its picture again without
// drawing; any change of a texel, a constant or a state is drawn, to the same
// picture as a frame that is drawn in full.

#include "GpuTestKit.h"

#include <functional>

namespace host::test {
namespace {

class GpuRepeatTest : public GpuFixture {
protected:
    void SetUp() override {
        params_.swapEffect = swap_;
        GpuFixture::SetUp();
        useQuadProgram();
        u32 texels[16];
        for (u32 i = 0; i < 16; ++i) texels[i] = 0xFF000000u | (i * 0x0F0B07u);
        tex_ = makeTexture(4, 4, GpuFormat::A8R8G8B8, texels, 16, 4);
        dev_->setTexture(0, tex_);
        dev_->setTextureStageState(0, GpuTss::ColorOp, GpuTop::Modulate);
        dev_->setTextureStageState(0, GpuTss::ColorArg1, GpuTa::Texture);
        dev_->setTextureStageState(0, GpuTss::ColorArg2, GpuTa::TFactor);
        dev_->setRenderState(GpuRs::TextureFactor, 0xFFC08040);
        dev_->setRenderState(GpuRs::FogEnable, 1);
        dev_->setRenderState(GpuRs::FogColor, 0x00204080);
        setFog(0.75f);
    }
    void TearDown() override {
        if (tex_) tex_->release();
        GpuFixture::TearDown();
    }

    // One frame: a clear and two quads, the second blended over the first; with
    // drawnInFull the queue is run before the present, so the frame cannot repeat.
    std::vector<u32> frame(bool drawnInFull = false) {
        dev_->clear(0, nullptr, GpuClear::Target | GpuClear::Depth | GpuClear::Stencil, 0xFF102030, 1.0f, 0);
        dev_->setRenderState(GpuRs::AlphaBlendEnable, 0);
        drawQuad(1, 1, 12, 12, 0.5f, 0xFFFFFFFF);
        dev_->setRenderState(GpuRs::AlphaBlendEnable, 1);
        dev_->setRenderState(GpuRs::SrcBlend, GpuBlend::SrcAlpha);
        dev_->setRenderState(GpuRs::DestBlend, destBlend_);
        drawQuad(6, 4, 16, 16, 0.25f, 0x80FFFFFF);
        if (drawnInFull) dev_->pixelsDrawn();
        EXPECT_EQ(dev_->present(), GpuStatus::Ok);
        return sink_.pixels;
    }

    GpuTexture* tex_ = nullptr;
    u32 destBlend_ = GpuBlend::InvSrcAlpha;
    u32 swap_ = GpuSwap::Discard;
};

// The back buffer keeps its pixels from one frame to the next.
class GpuRepeatCopyTest : public GpuRepeatTest {
protected:
    GpuRepeatCopyTest() { swap_ = GpuSwap::Copy; }
};

TEST_F(GpuRepeatTest, AnUnchangedFrameShowsThePictureAgainAndItsBackBufferHoldsIt) {
    frame();  // after the first present the back buffer starts each frame black
    const std::vector<u32> first = frame();
    EXPECT_EQ(dev_->presentsRepeated(), 0u);
    const u64 drawn = dev_->pixelsDrawn();
    EXPECT_EQ(frame(), first);
    EXPECT_EQ(frame(), first);
    EXPECT_EQ(dev_->presentsRepeated(), 2u);
    EXPECT_EQ(dev_->pixelsDrawn(), drawn) << "nothing drawn for the repeats";
    EXPECT_EQ(sink_.frames, 4u);
    // The back buffer read between frames is the presented picture.
    EXPECT_EQ(readBack(), first);
}

TEST_F(GpuRepeatTest, AChangedTexelConstantOrStateIsDrawnAsAFullDrawWouldDrawIt) {
    struct Case {
        const char* name;
        std::function<void()> change;
    };
    const Case cases[] = {
        {"texel",
         [&] {
             GpuLockedRect lr;
             ASSERT_EQ(tex_->lockRect(0, lr, nullptr, 0), GpuStatus::Ok);
             static_cast<u32*>(lr.bits)[5] ^= 0x00FF0000;
             tex_->unlockRect(0);
         }},
        {"constant", [&] { setFog(0.5f); }},
        {"state", [&] { dev_->setRenderState(GpuRs::TextureFactor, 0xFF40C080); }},
        {"blend state", [&] { destBlend_ = GpuBlend::One; }},
        {"sampler state", [&] { dev_->setSamplerState(0, GpuSamp::MagFilter, GpuFilter::Linear); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<u32> before = frame();
        frame();
        const u32 repeats = dev_->presentsRepeated();
        c.change();
        const std::vector<u32> changed = frame();
        EXPECT_EQ(dev_->presentsRepeated(), repeats) << "the changed frame was drawn";
        EXPECT_NE(changed, before);
        EXPECT_EQ(frame(true), changed) << "the same picture as a frame drawn in full";
        frame();
        EXPECT_EQ(frame(), changed);
        EXPECT_EQ(dev_->presentsRepeated(), repeats + 1);
    }
}

TEST_F(GpuRepeatCopyTest, AFrameThatReadsWhatTheLastOneLeftIsDrawnWhileThatChanges) {
    // No clear: the blended quad reads the last frame's pixels, which change each frame.
    auto blended = [&] {
        dev_->setRenderState(GpuRs::AlphaBlendEnable, 1);
        dev_->setRenderState(GpuRs::SrcBlend, GpuBlend::SrcAlpha);
        dev_->setRenderState(GpuRs::DestBlend, GpuBlend::InvSrcAlpha);
        drawQuad(0, 0, 16, 16, 0.5f, 0x40FFFFFF);
        EXPECT_EQ(dev_->present(), GpuStatus::Ok);
        return sink_.pixels;
    };
    dev_->setTextureStageState(0, GpuTss::ColorOp, GpuTop::SelectArg1);
    dev_->setTextureStageState(0, GpuTss::ColorArg1, GpuTa::Diffuse);
    dev_->setTextureStageState(0, GpuTss::AlphaOp, GpuTop::SelectArg1);
    dev_->setTextureStageState(0, GpuTss::AlphaArg1, GpuTa::Diffuse);
    dev_->setRenderState(GpuRs::FogEnable, 0);
    dev_->setRenderState(GpuRs::DepthEnable, 0);
    std::vector<u32> last = blended();
    for (int i = 0; i < 3; ++i) {
        const std::vector<u32> next = blended();
        EXPECT_NE(next, last) << i;
        last = next;
    }
    EXPECT_EQ(dev_->presentsRepeated(), 0u);
}

}  // namespace
}  // namespace host::test

namespace host::test {
namespace {

// Two textures drawn into in turn, each reading the other (as blur passes do),
// then the last one drawn to the back buffer: the same picture whether the
// queue runs once at the end or after every draw.
class GpuQueueTest : public GpuFixture {
protected:
    std::vector<u32> pingPong(bool runEachDraw) {
        GpuTexture* tex[2] = {};
        GpuSurface* level[2] = {};
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(dev_->createTexture(kSize, kSize, 1, GpuUsage::RenderTarget, GpuFormat::A8R8G8B8,
                                          GpuPool::Default, &tex[i]),
                      GpuStatus::Ok);
            tex[i]->getSurfaceLevel(0, &level[i]);
        }
        GpuSurface* back = nullptr;
        dev_->getRenderTarget(0, &back);
        dev_->setRenderState(GpuRs::DepthEnable, 0);
        dev_->setTextureStageState(0, GpuTss::ColorOp, GpuTop::Modulate);
        dev_->setTextureStageState(0, GpuTss::ColorArg1, GpuTa::Texture);
        dev_->setTextureStageState(0, GpuTss::ColorArg2, GpuTa::Diffuse);
        dev_->setSamplerState(0, GpuSamp::MagFilter, GpuFilter::Linear);
        dev_->setSamplerState(0, GpuSamp::MinFilter, GpuFilter::Linear);
        dev_->setRenderTarget(0, level[0]);
        dev_->clear(0, nullptr, GpuClear::Target, 0xFF3060C0, 1.0f, 0);
        dev_->setTexture(0, nullptr);
        dev_->setTextureStageState(0, GpuTss::ColorOp, GpuTop::SelectArg1);
        drawQuad(2, 3, 11, 14, 0, 0xFFF0A020);
        dev_->setTextureStageState(0, GpuTss::ColorOp, GpuTop::Modulate);
        for (int pass = 0; pass < 4; ++pass) {
            if (runEachDraw) dev_->pixelsDrawn();
            const int from = pass & 1, to = from ^ 1;
            dev_->setRenderTarget(0, level[to]);
            dev_->setTexture(0, tex[from]);
            // Each pass shifts the picture by half a texel and tints it.
            QuadVertex q[4] = {{-0.5f, -0.5f, 0, 0xFFE0F0FF, 0.03f, 0.02f},
                               {kSize - 0.5f, -0.5f, 0, 0xFFE0F0FF, 1.03f, 0.02f},
                               {-0.5f, kSize - 0.5f, 0, 0xFFE0F0FF, 0.03f, 1.02f},
                               {kSize - 0.5f, kSize - 0.5f, 0, 0xFFE0F0FF, 1.03f, 1.02f}};
            drawStrip(q, 4);
        }
        if (runEachDraw) dev_->pixelsDrawn();
        dev_->setRenderTarget(0, back);
        dev_->setTexture(0, tex[0]);
        drawQuad(0, 0, kSize, kSize, 0, 0xFFFFFFFF);
        dev_->setTexture(0, nullptr);
        std::vector<u32> out = readBack();
        back->release();
        for (int i = 0; i < 2; ++i) {
            level[i]->release();
            tex[i]->release();
        }
        return out;
    }
};

TEST_F(GpuQueueTest, TexturesDrawnInTurnReadTheSameWhetherTheQueueRunsOnceOrAfterEachDraw) {
    useQuadProgram();
    const std::vector<u32> each = pingPong(true);
    const std::vector<u32> once = pingPong(false);
    EXPECT_EQ(once, each);
    EXPECT_NE(each.front(), each[8 * kSize + 8]) << "the picture shows the drawn rectangle";
}

}  // namespace
}  // namespace host::test
