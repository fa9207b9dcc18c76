// The draw batches of the Direct3D 9 tests' scenes drawn on the Direct3D 8
// back end, compared with the Direct3D 9 pictures.

#include <functional>

#include "graphics/DrawKit.h"
#include "graphics/d3d8/DxDraw.h"
#include "graphics/d3d8/DxKit.h"

using namespace dx8kit;

namespace {

class DxCrossTest : public DxKit {
protected:
    // The scene's callbacks go into the table after the kit has filled it, and the copy to
    // gCallbacks comes last so that the back end sees them. The matrix source is global state,
    // which TearDown has to take back.
    void SetUp() override {
        DxKit::SetUp();
        drawkit::InstallFakeCore(table);
        IDx8::gCallbacks = table;
        DxDrawSetModelMatrices(drawkit::ModelMatrices);
    }
    void TearDown() override {
        DxDrawSetModelMatrices(nullptr);
        DxKit::TearDown();
    }
    // Sends the setup, the clear, the batch and the read-back in that order. It uses EXPECT
    // throughout because gtest's ASSERT macros cannot be used in a function that returns a value.
    std::vector<u32> Draw(const drawkit::SceneRun& r) {
        for (const auto& c : r.setup) EXPECT_EQ(DxDdiExecute(kDev, u32(c.size()), c.data()), u32(DDI_OK));
        EXPECT_EQ(Send8(ClearCmd(r.clear, DDI_CLEAR_TARGET | DDI_CLEAR_DEPTH)), u32(DDI_OK));
        const std::vector<u8> bytes = r.batch.Bytes();
        EXPECT_EQ(DxDdiExecute(kDev, u32(bytes.size()), bytes.data()), u32(DDI_OK));
        ReadBack rb;
        EXPECT_EQ(Send8(ReadPixelsCommand(&rb)), u32(DDI_OK));
        EXPECT_TRUE(rb.gotPixels);
        EXPECT_EQ(rb.width, drawkit::kW);
        EXPECT_EQ(rb.height, drawkit::kH);
        return rb.pixels;
    }
};

// Two cases may name the same golden picture: the lit model has to match it both with and without
// vertex programs.
struct Case {
    const char* name;
    std::function<drawkit::SceneRun()> scene;
    const char* golden;
    bool programs;  // drawn through a generated vertex program
};

TEST_F(DxCrossTest, ScenesDrawAsOnDirect3D9) {
    const Case cases[] = {
        {"dx8_textured_quad", drawkit::TexturedQuadScene, "dx9_textured_quad", false},
        {"dx8_lit_model_fixed", [] { return drawkit::LitModelScene(0x80000); }, "dx9_lit_model", false},
        {"dx8_lit_model_programs", [] { return drawkit::LitModelScene(0x20000000); }, "dx9_lit_model", true},
        {"dx8_two_pass", drawkit::TwoPassScene, "dx9_two_pass", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // gtest has already called SetUp once and will call TearDown after the loop, so this pair
        // keeps the calls balanced. Each scene gets a new device, and the constants counted below
        // belong to that scene alone.
        TearDown();
        SetUp();
        const std::vector<u32> px = Draw(c.scene());
        EXPECT_EQ(d->device->callLog().count(GpuCall::SetVertexShaderConstant) > 0, c.programs);
        // Draw has already reported a wrong size; the comparison needs a full picture.
        if (px.size() != size_t(drawkit::kW) * drawkit::kH) continue;
        drawkit::ExpectCloseToGolden(c.golden, c.name, px, drawkit::kW, drawkit::kH);
    }
}

}  // namespace
