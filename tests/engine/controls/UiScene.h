#pragma once
// The UI test scene: the frame toolkit started headless on the software
// device through the Direct3D 9 back end, the game context stepped one frame
// at a time on a fixed clock, input injected through the window layer into
// the device window, every presented frame kept for reading back, and a
// recording dialog that keeps the notifications of its children.
//
// The scene answers decode requests itself at the start of each frame, with
// the decoded texts the test chose; in UiTextScene the text system decodes.

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "events/EvtTestUtil.h"
#include "base/rtl/Handle.h"
#include "frames/FrTypes.h"
#include "host/gpu/GpuFrameSink.h"

namespace kvtest {

class UiScene : public GameContextTest {
protected:
    static constexpr u32 kWidth = 800, kHeight = 600;

    void SetUp() override;
    void TearDown() override;

    // One frame of the game context; decodes waiting for the text system are
    // delivered first.
    void Frame();
    void Frames(u32 count) {
        for (u32 i = 0; i < count; ++i) Frame();
    }

    // A top-level recording frame at (x, y) of (w, h) window pixels (from the
    // window's top-left corner); a container (CtlDefProc its base) unless told.
    u32 Dialog(s32 x, s32 y, s32 w, s32 h, bool container = true, u32 style = 0);
    // A child at (x, y) of (w, h) window pixels from the parent's top-left corner.
    u32 Child(u32 parent, FrProc proc, u32 style, s32 x, s32 y, s32 w, s32 h, uintptr_t param = 0,
              u32 childId = 0);
    // Window pixels of a point given as fractions of the frame (0, 0 its top-left).
    void Pixel(u32 frame, float fx, float fy, s32* px, s32* py);

    // Input as the player gives it.
    void MoveTo(u32 frame, float fx = 0.5f, float fy = 0.5f);
    void Press(u32 frame, u32 button = 0, float fx = 0.5f, float fy = 0.5f);
    void Release(u32 frame, u32 button = 0, float fx = 0.5f, float fy = 0.5f);
    void Click(u32 frame, u32 button = 0);
    void MovePixel(s32 x, s32 y);
    void ReleasePixel(s32 x, s32 y, u32 button = 0);
    // A key by US virtual key, with modifiers held around it (virtual keys too).
    void Key(u32 vk, std::vector<u32> modifiers = {});
    void KeyDown(u32 vk);
    void KeyUp(u32 vk);
    // Text typed through the window layer's text input.
    void Type(const std::u16string& text);

public:
    // Notifications the recording dialogs received from their children.
    struct Note {
        u32 frame, code;
        uintptr_t wparam;
    };
    std::vector<Note> notes;

protected:
    std::vector<u32> Codes(u32 frame) const;

    // The text system's side: the decoded text for each coded string (the
    // coded string itself when none is given), and the requests made.
    std::map<std::u16string, std::u16string> decoded;
    u32 decodeRequests = 0;

public:
    // The lines of text the toolkit laid out, in the drawing frame's units,
    // as it handed them to the graphics core to be made into text models.
    struct TextLine {
        std::u16string text;
        FrRectF rect;
        u32 color = 0;  // 0xAARRGGBB
        u32 flags = 0;  // text style flags
    };
    std::vector<TextLine> lines;
    // The frame models (textured quads) built, in the drawing frame's units:
    // the rectangle and the texture coordinates of its top-left and
    // bottom-right corners.
    struct Quad {
        FrRectF rect;
        float u0, v0, u1, v1;
    };
    std::vector<Quad> quads;
    // Every frame-model geoset built: x, y, z, u, v per vertex, and indices.
    struct Mesh {
        std::vector<float> vertices;
        std::vector<u16> indices;
    };
    std::vector<Mesh> meshes;

protected:

    // The last presented frame, 0xRRGGBB per window pixel.
    u32 At(s32 x, s32 y) const { return frames.at(u32(x), u32(y)) & 0xFFFFFF; }
    // Pixels of the colour (each channel within 2: a solid colour texture is a
    // compressed block, exact only to about two steps)
    // inside a window-pixel rectangle [x0, x1) x [y0, y1).
    u32 Count(u32 rgb, s32 x0, s32 y0, s32 x1, s32 y1) const;
    // The brightest pixel of the frame: the colour of text, whose glyph edges
    // are darker blends of it.
    u32 Brightest() const;
    static bool Near(u32 a, u32 b) {
        for (u32 shift = 0; shift < 24; shift += 8)
            if (std::abs(s32((a >> shift) & 0xFF) - s32((b >> shift) & 0xFF)) > 2) return false;
        return true;
    }
    // Bounding box of pixels where pred holds: false when there are none.
    template <class Pred>
    bool Box(Pred pred, s32* x0, s32* y0, s32* x1, s32* y1) const {
        bool any = false;
        for (u32 y = 0; y < frames.height; ++y)
            for (u32 x = 0; x < frames.width; ++x) {
                if (!pred(frames.at(x, y) & 0xFFFFFF)) continue;
                if (!any) *x0 = *x1 = s32(x), *y0 = *y1 = s32(y), any = true;
                *x0 = std::min(*x0, s32(x)), *x1 = std::max(*x1, s32(x));
                *y0 = std::min(*y0, s32(y)), *y1 = std::max(*y1, s32(y));
            }
        return any;
    }

    host::GpuFrameBuffer frames;
    bool textSystem = false;  // the text system decodes: each frame steps it
    void* device = nullptr;
    u64 window = 0;
    std::vector<u32> dialogs;
    std::map<u32, s32> heights;  // window pixels of the frames made here
};

// The scene with the text system decoding: English string file 0, written
// into a temporary default archive, holds `strings` by string id (set them in
// the constructor); TextGet(id) gives their coded strings.
class UiTextScene : public UiScene {
protected:
    static constexpr u32 kStringFile = 20000;
    void SetUp() override;
    void TearDown() override;
    // Forms (profile text) the toolkit lays frames out by, loaded for this
    // test only.
    void LoadForms(const std::u16string& text);

    std::map<u32, std::u16string> strings;
    std::string folder;
    HHandle archive = nullptr;
    HHandle held = nullptr;  // the string file, open so that its data is at hand
    bool formsLoaded = false;
};

// Frame-unit size of one window pixel.
float UiPixel();

}  // namespace kvtest
