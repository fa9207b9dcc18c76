#pragma once
// The frame toolkit started in a game context stepped on the test thread, with
// a recording fake in place of the graphics core, and recording frame
// procedures.

#include <gtest/gtest.h>

#include "base/rtl/Handle.h"
#include "events/EvtApi.h"
#include "events/EvtQueue.h"
#include "events/EvtTestUtil.h"
#include "frames/FrApi.h"
#include "frames/FrFrame.h"
#include "frames/FrGraphics.h"
#include "graphics/core/GrDev.h"

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace kvtest {

// --- The graphics fake ---

struct FakeGr {
    struct Object : CRefObject {
        explicit Object(u32* live, u32 a = 0, u32 b = 0) : live(live), a(a), b(b) { ++*live; }
        ~Object() override { --*live; }
        u32* live;
        u32 a, b;  // a font's size pair
    };

    std::vector<std::string> calls;
    HHandle device = nullptr;  // what FrInit gets
    HHandle bound = nullptr;
    float screenZ = 2;  // z of the screen-to-world point
    u32 modeSettings[3][24] = {};
    u32 liveFonts = 0;
    u32 liveDevices = 0;

    // Models, geosets, materials and textures of the drawing calls.
    struct Model : CRefObject {
        Model();
        ~Model() override;
        std::vector<float> vertices;  // x, y, z, u, v per vertex
        std::vector<u16> indices;
        HHandle material = nullptr;  // a duplicate the model holds
        u32 alpha = 255, visible = 1, layer = 0, userValue = 0, transforms = 0;
        u32 cacheCount = 0, views = 0;
        u32 serial = 0;  // creation order
        float origin[2] = {0, 0};  // the view's translation when attached
        // Text models.
        std::u16string text;
        float height = 0;
        float position[2] = {0, 0};
        FrRectF clip{};
        u32 color = 0, flags = 0;
    };
    struct Texture : CRefObject {
        Texture();
        ~Texture() override;
        std::string name;
        u32 format = 0, width = 0, height = 0, flags = 0;
        std::vector<u32> pixels;
    };
    struct Material : CRefObject {
        Material();
        ~Material() override;
        std::vector<HHandle> textures;  // duplicates
        std::vector<u32> ops, layerFlags;
        u32 flags = 0, sort = 0;
    };
    struct Render {
        GrViewportRect viewport;
        std::vector<Model*> models;
        std::vector<u32> alphas;  // at the time of the call
    };
    struct Decode {
        const u16* coded;
        FrDecodeDoneProc done;
        void* context;
    };

    u32 liveModels = 0, liveGeosets = 0, liveMaterials = 0, liveTextures = 0;
    std::set<const Model*> models;  // live
    u32 modelSerial = 0;
    GrViewportRect viewport{0, 0, 1, 1};
    float viewOrigin[2] = {0, 0};  // the last translation of transform stack 1
    std::vector<Render> renders;
    std::vector<Decode> decodes;
    // Cursors the device was given (a null texture hides it); whether the
    // capability query reports a hardware cursor.
    struct Cursor {
        Texture* texture = nullptr;
        s32 hotX = 0, hotY = 0;
    };
    std::vector<Cursor> cursors;
    bool hardwareCursor = true;
    // The fixed-advance font: a unit advances advance x height, an ideograph twice that.
    float advance = 0.5f;

    void Add(const std::string& call) { calls.push_back(call); }
    // The calls whose text starts with prefix.
    std::vector<std::string> Calls(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const std::string& c : calls)
            if (c.rfind(prefix, 0) == 0) out.push_back(c);
        return out;
    }
};

FakeGr& Gr();
FakeGr::Model* FakeModel(HHandle model);
FakeGr::Material* FakeMaterial(HHandle material);
FakeGr::Texture* FakeTexture(HHandle texture);
// Completes pending decode request i with the text.
void CompleteDecode(u32 i, const char16_t* text);
const FrGraphicsServices& FakeGrServices();
// A font handle of the fake that must still be open.
FakeGr::Object* FakeFont(HHandle font);
std::string Num(float v);

// --- Recording procedures ---

struct Msg {
    u32 frame;
    u32 code;
    uintptr_t wparam;
    uintptr_t lparam;
    u32 proc;  // which recording procedure
    u32 flags;
    u32 index;
};

struct FrameWorld {
    std::vector<Msg> log;
    // Called by every recording procedure before FrameDefProc; a nonzero
    // result from it is returned without passing the message on.
    std::function<u32(u32 proc, const FrMsgInfo* info, uintptr_t w, uintptr_t l)> react;
    // Class chains: base of procedure n (-1 none), the options and parameter
    // it gives its base.
    int base[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    u32 baseFlags[8] = {};
    // Message 46 answer per frame id.
    std::vector<std::pair<u32, FrSizeF>> measure;
};

FrameWorld& Frames();

// The solved outer rectangle of a frame.
inline FrRectF Outer(u32 frame) {
    return FrFrameFromId(frame)->rect.outer;
}

#define EXPECT_RECT(r, ex0, ey0, ex1, ey1) \
    do {                                  \
        const FrRectF rr = (r);           \
        EXPECT_NEAR(rr.x0, (ex0), 1e-3);  \
        EXPECT_NEAR(rr.y0, (ey0), 1e-3);  \
        EXPECT_NEAR(rr.x1, (ex1), 1e-3);  \
        EXPECT_NEAR(rr.y1, (ey1), 1e-3);  \
    } while (0)
// Recording procedure number n (0 to 7).
FrProc RecProc(u32 n);

// The messages of one frame (or of all with frame 0) with these codes.
std::vector<Msg> Logged(u32 frame, std::initializer_list<u32> codes);

class FrameTest : public GameContextTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // A frame with recording procedure 0 under the parent (0: the root).
    u32 Create(u32 parent = 0, u32 style = 0, u32 childId = 0, const char16_t* name = nullptr,
               u32 proc = 0) {
        return FrameCreate(parent, style, childId, RecProc(proc), 0, name);
    }
    // Steps the game context by ms, as one frame.
    void Step(u32 ms = 16) {
        StepAfter(ms);
        Enter();
    }
    // Appends an event to the context's queue for its next step.
    void Queue(u32 code, u32 size, const void* payload) {
        EvtQueueAppend(IEvtApi::Queue(created), code, size, payload);
    }
    void WindowSize(u32 width, u32 height) {
        const u32 size[2] = {width, height};
        Queue(EVT_WINDOW_SIZE, sizeof size, size);
    }
    // A window of 1024 x 768 pixels: drawing on, the root laid out.
    void Show() {
        WindowSize(1024, 768);
        Step();
    }
    // A frame at (x, y) of size (w, h) under the parent, laid out.
    u32 Placed(u32 parent, float x, float y, float w, float h, u32 style = 0) {
        const u32 f = Create(parent, style);
        FrameSetRect(f, {x, y}, {w, h});
        Step();
        return f;
    }
    // A mouse event at (x, y) in root units, with the held-button mask after it.
    void Mouse(u32 code, u32 button, float x, float y, u32 held, u32 modifiers = 0,
               u32 flags = 0) {
        const FrSizeF root = FrRootGetSize();
        const EvtMousePayload e{button, flags, x / root.w, y / root.h, held, modifiers};
        Queue(code, sizeof e, &e);
    }
    void MoveTo(float x, float y, u32 held = 0) { Mouse(EVT_MOUSE_MOVE, 5, x, y, held); }
    void Press(u32 button, float x, float y, u32 held) { Mouse(EVT_MOUSE_DOWN, button, x, y, held); }
    void Release(u32 button, float x, float y, u32 held) { Mouse(EVT_MOUSE_UP, button, x, y, held); }
    void Key(u32 code, u32 key, u32 modifiers = 0, u32 flags = 0) {
        const EvtKeyPayload e{key, flags, modifiers};
        Queue(code, sizeof e, &e);
    }
    // The answer of the frame's procedure to message 46.
    void Measures(u32 frame, float w, float h) { Frames().measure.push_back({frame, {w, h}}); }
};

}  // namespace kvtest
