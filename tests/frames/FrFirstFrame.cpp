/*
 * Builds and runs a small scene on a real graphics device: a top-level window that paints a
 * textured panel, a coloured quad and a line of text. Build writes the panel image, sets up the
 * device, starts the toolkit and creates the window; Frame advances the loop, and Tear releases
 * everything. The material and texture name are file-level variables that Build sets and the
 * window procedure reads, so only one scene can be up at a time.
 */
#include "FrFirstFrame.h"

#include "base/rtl/Heap.h"
#include "base/rtl/Mem.h"
#include "events/EvtApi.h"
#include "events/EvtQueue.h"
#include "frames/FrApi.h"
#include "frames/FrFont.h"
#include "frames/FrGraphics.h"
#include "frames/FrModel.h"
#include "frames/FrText.h"
#include "graphics/core/GrDev.h"
#include "graphics/texture/GrImage.h"
#include "graphics/material/GrMaterial.h"
#include "image/ImgMem.h"

namespace kvtest {
namespace {

HHandle s_colour = nullptr;
// Points into s_textureName, so that string must not change while the window can still paint.
const char16_t* s_texture = nullptr;

std::u16string U16(const std::string& s) { return std::u16string(s.begin(), s.end()); }
std::u16string s_textureName;

// The window: a nine-slice panel over its whole rectangle, a quad of one
// colour and a line of text inside.
u32 WindowProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    if (info->code == FrMsgPaint) {
        const auto* paint = reinterpret_cast<const FrPaintInfo*>(w);
        if (paint->layers & 1) {
            // Sizes in pixels of the window.
            const float u = FrameGetPixelUnit();
            const FrRectF r = paint->outer;
            // Corners of 12 texels, drawn one texel to a unit.
            FrameAddTextureEx(info->frameId, r, {12, 12, 12, 12}, s_texture, {32, 32}, 1, 0, 0, nullptr);
            // The y axis points up and y1 is the top edge: this 120 by 80 pixel quad starts 24
            // pixels below the window's top, while the text sits 20 to 60 pixels above its bottom.
            const FrRectF quad{r.x0 + 24 * u, r.y1 - 104 * u, r.x0 + 144 * u, r.y1 - 24 * u};
            FrameAddModel(info->frameId, quad, s_colour, {1, 1}, {0, 0}, 1, nullptr);
            const char16_t text[] = u"Korvane";
            FrameAddText(info->frameId, text, 7, {r.x0 + 24 * u, r.y0 + 20 * u, r.x1 - 24 * u, r.y0 + 60 * u}, 0, -1,
                         0, 0xFFFFFFFF, nullptr, 2);
        }
    }
    return FrameDefProc(info, w, l);
}

// A 32 x 32 panel: a light frame of 4 pixels, a dark blue inside.
void WritePanel(const std::u16string& path) {
    u8** image = ImgMemCreate(A8R8G8B8, {32, 32}, 1, nullptr);
    u32* p = reinterpret_cast<u32*>(image[0]);
    for (u32 y = 0; y < 32; ++y)
        for (u32 x = 0; x < 32; ++x) {
            const bool edge = x < 4 || y < 4 || x >= 28 || y >= 28;
            p[y * 32 + x] = edge ? 0xFFD0C090u : 0xFF203050u;
        }
    GrImageSaveFile(path.c_str(), image, nullptr, A8R8G8B8, {32, 32}, 1);
    MemFree(image);
}

}  // namespace

void FirstFrameScene::Build(const std::string& folder, u32 api) {
    s_textureName = U16(folder + "/panel.tga");
    s_texture = s_textureName.c_str();
    WritePanel(s_textureName);
    FrSetGraphicsHooksForTest(nullptr);
    HGrDevice d = GrDeviceCreate(api ? api : u32(GR_API_D3D9), 0, nullptr);
    ASSERT_NE(d, nullptr);
    device = d;
    GrDeviceSetSetting(d, 2, 10, kWidth);
    GrDeviceSetSetting(d, 2, 11, kHeight);
    GrDeviceSetModeCurrent(d, 2);
    GrDeviceApplySettings(d);
    const u8 colour[4] = {230, 60, 40, 255};
    s_colour = GrMaterialCreateColor(colour, 0, 0);
    Start();
    Enter();
    FrFontResetTable();
    FrFontSetStep(0);
    const u32 fontSize[2] = {18, 42};
    // With no faces given, the entry takes the default font at its second size, 42.
    FrFontDefine(0, 0, 0, 0, fontSize, 0, nullptr, nullptr);
    FrInit(d);
    const u32 size[2] = {kWidth, kHeight};
    EvtQueueAppend(IEvtApi::Queue(created), EVT_WINDOW_SIZE, sizeof size, size);
    StepAfter(16);
    Enter();
    window = FrameCreate(0, FR_STYLE_TOPLEVEL, 0, WindowProc, 0, u"first");
    const float u = FrameGetPixelUnit();
    FrameSetRect(window, {100 * u, 150 * u}, {600 * u, 300 * u});
}

void FirstFrameScene::Frame() {
    StepAfter(16);
    Enter();
}

void FirstFrameScene::Tear() {
    // The device is cleared at the end, so a second call, or one after Build failed to create a
    // device, stops here.
    if (!device) return;
    Enter();
    FrameDestroy(window);
    FrShutdown();
    FrFontResetTable();
    // The window's paint uses this material, so it is freed only after the window and toolkit are
    // gone, and before its device.
    HandleFree(s_colour);
    s_colour = nullptr;
    HandleFree(static_cast<HGrDevice>(device));
    device = nullptr;
}

u32 FirstFrameScene::DeviceIndex() const { return GrDeviceDefaultId(); }

}  // namespace kvtest
