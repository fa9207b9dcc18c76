/*
 * Stands in for the graphics core and the frame procedures while the frame tests run. SetUp
 * installs a table of lambdas through which the toolkit draws; they write text lines to Gr().calls
 * or build counted objects behind handles, which tests then inspect. The recording procedures log
 * each message to Frames().log before answering it. Both stores are process-wide and reset in
 * SetUp, and TearDown compares the live counters with zero once the toolkit has shut down.
 */
#include "frames/FrTestUtil.h"

#include "frames/FrFont.h"
#include "frames/FrText.h"

#include <cstdio>

namespace kvtest {

namespace {

// Each kind of handle carries its own key, so passing a texture where a model is expected fails
// the check in LiveOf or Live instead of being cast to the wrong type.
constexpr u32 kFontKey = 0x6F667267;    // "grfo"
constexpr u32 kModelKey = 0x646D7267;   // "grmd"
constexpr u32 kGeosetKey = 0x73677267;  // "grgs"
constexpr u32 kMaterialKey = 0x746D7267;  // "grmt"
constexpr u32 kTextureKey = 0x78747267;   // "grtx"

// Counted so that TearDown can report a geoset whose handle was left open.
struct Geoset : CRefObject {
    Geoset() { ++Gr().liveGeosets; }
    ~Geoset() override { --Gr().liveGeosets; }
    std::vector<float> vertices;
    std::vector<u16> indices;
};

// pixels points into storage, so storage must not be resized once the pointer is taken.
struct Image {
    u32* pixels;
    std::vector<u32> storage;
};

// The key is compared before the cast because it is the only evidence that the object is a T. A
// mismatch records a test failure without stopping the test, so callers must cope with null.
template <class T>
T* LiveOf(HHandle h, u32 key, const char* what) {
    if (!h || !h->object || h->accessKey != key) {
        ADD_FAILURE() << what << ": not a live handle of the fake";
        return nullptr;
    }
    return static_cast<T*>(h->object);
}

// Serials start at 1 and rise with each model, so comparing two of them tells which was created
// first.
HHandle NewModel(FakeGr::Model* m) {
    m->serial = ++Gr().modelSerial;
    return HandleCreate(m, "HGrModel", kModelKey);
}

// Works on single UTF-16 units. Surrogates fall outside the ranges, so each half of a pair counts
// as one narrow unit, and the pair comes out as wide as one ideograph.
bool Ideograph(char16_t c) {
    return (c >= 0x3000 && c <= 0x9FAF) || (c >= 0xAC00 && c <= 0xD7A3) ||
           (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF00 && c <= 0xFFDC);
}
constexpr u32 kDeviceKey = 0x76647267;  // "grdv"

// The same check as LiveOf, for the plain counted objects behind fonts and the device.
FakeGr::Object* Live(HHandle h, u32 key, const char* what) {
    if (!h || !h->object || h->accessKey != key) {
        ADD_FAILURE() << what << ": not a live handle of the fake";
        return nullptr;
    }
    return static_cast<FakeGr::Object*>(h->object);
}

// a and b are the size pair that the metrics entry later hands back.
HHandle NewFont(u32 a, u32 b) {
    return HandleCreate(new FakeGr::Object(&Gr().liveFonts, a, b), "HGrFont", kFontKey);
}

// Filled by position, so the lambdas must stay in the order in which FrGraphicsServices declares
// its members; two neighbours with the same signature could be swapped without a compile error.
// They capture nothing and keep their state in Gr().
const FrGraphicsServices kFake = {
    [](HHandle device) {
        Live(device, kDeviceKey, "EvtGrBindDevice");
        // bound is cleared only when SetUp rebuilds the fake, so one test may bind once.
        if (Gr().bound) ADD_FAILURE() << "a second device bound";
        Gr().bound = device;
        Gr().Add("bind");
    },
    [](HHandle) -> u32 {
        Gr().Add("apply");
        return 1;
    },
    [](HHandle, u32 flags, const u32* rgba) {
        Gr().Add("clear " + std::to_string(flags) + " " + std::to_string(*rgba));
    },
    [](HHandle, u32 mode, u32 setting) -> u32 { return Gr().modeSettings[mode][setting]; },
    [](HHandle, u32 mode, u32 setting, u32 value) {
        // The getter above reads this value back, and an unset entry reads 0. The table limits
        // mode to 0 to 2 and setting to 0 to 23.
        Gr().modeSettings[mode][setting] = value;
        Gr().Add("set " + std::to_string(mode) + " " + std::to_string(setting) + " " +
                 std::to_string(value));
    },
    [](HHandle) { Gr().Add("present"); },
    [](u32 kind) { Gr().Add("identity " + std::to_string(kind)); },
    [](u32 kind, const float* s, const float* t) {
        Gr().Add("scaletranslate " + std::to_string(kind) + " " + Num(s[0]) + " " + Num(s[1]) +
                 " " + Num(s[2]) + " " + Num(t[0]) + " " + Num(t[1]) + " " + Num(t[2]));
    },
    [](u32 kind, const float* t) {
        Gr().Add("translate " + std::to_string(kind) + " " + Num(t[0]) + " " + Num(t[1]) + " " +
                 Num(t[2]));
        // Remembered because models attached to a view later copy it as their origin, which lets a
        // test see where each model was placed.
        if (kind == 1) {
            Gr().viewOrigin[0] = t[0];
            Gr().viewOrigin[1] = t[1];
        }
    },
    [](float* out, u32 farPlane, float x, float y) {
        Gr().Add("screentoworld " + std::to_string(farPlane) + " " + Num(x) + " " + Num(y));
        // The answer ignores x and y and is a fixed point on the z axis, whose height a test
        // chooses through screenZ.
        out[0] = out[1] = 0;
        out[2] = Gr().screenZ;
    },
    [](u32 kind, const float* r, float depth) {
        Gr().Add("frustum " + std::to_string(kind) + " " + Num(r[0]) + " " + Num(r[1]) + " " +
                 Num(r[2]) + " " + Num(r[3]) + " " + Num(depth));
    },
    [](u32 autoLevels, const u32* metrics) -> HHandle {
        Gr().Add("fontcreate " + std::to_string(autoLevels) + " " + std::to_string(metrics[0]) +
                 " " + std::to_string(metrics[1]));
        return NewFont(metrics[0], metrics[1]);
    },
    []() -> HHandle {
        Gr().Add("fontdefault");
        return NewFont(18, 21);
    },
    [](HHandle font, u32 first, u32 end, const char16_t*) {
        Live(font, kFontKey, "GrFontAddRange");
        Gr().Add("fontrange " + std::to_string(first) + " " + std::to_string(end));
    },
    [](u32* out, HHandle font) {
        FakeGr::Object* f = Live(font, kFontKey, "GrFontGetMetrics");
        // A bad handle has already been reported by Live, and zeros keep the caller running.
        out[0] = f ? f->a : 0;
        out[1] = f ? f->b : 0;
    },
    // GrFontMeasureText: fixed advances.
    [](HHandle font, const char16_t* text, u32 length, float maxWidth, float height, u32,
       u32* outCount, float* outWidth) {
        Live(font, kFontKey, "GrFontMeasureText");
        EXPECT_TRUE(text != nullptr && height > 0 && (outCount || outWidth));
        float w = 0;
        u32 n = 0;
        for (; n < length; ++n) {
            const float step = Gr().advance * height * (Ideograph(text[n]) ? 2 : 1);
            // Units are taken greedily, and one that exactly fills the width still fits. With
            // advance 0.5 and height 20 a narrow unit takes 10, so a width of 25 holds two of
            // "abc" and reports 20.
            if (w + step > maxWidth) break;
            w += step;
        }
        if (outCount) *outCount = n;
        if (outWidth) *outWidth = w;
    },
    // GrFontBuildModel
    [](HHandle font, const char16_t* text, u32 length, float height, const float* position,
       const float* clip, u32 color, u32 flags) -> HHandle {
        Live(font, kFontKey, "GrFontBuildModel");
        auto* m = new FakeGr::Model;
        // Copies exactly length units, so the caller's text need not be terminated or outlive the
        // call.
        m->text.assign(text, length);
        m->height = height;
        m->position[0] = position[0];
        m->position[1] = position[1];
        m->clip = {clip[0], clip[1], clip[2], clip[3]};
        m->color = color;
        m->flags = flags;
        return NewModel(m);
    },
    // GrDeviceRender
    [](HHandle, u32 count, const HHandle* models, u32 flags) {
        EXPECT_EQ(flags, 1u);
        // Viewport and alphas are copied now because later calls may change them. The models are
        // kept as plain pointers without a reference, so follow one only while it is still in
        // Gr().models.
        FakeGr::Render r{Gr().viewport, {}, {}};
        for (u32 i = 0; i < count; ++i) {
            FakeGr::Model* m = FakeModel(models[i]);
            r.models.push_back(m);
            // A bad handle still adds a null model and alpha 0, which keeps the two lists the same
            // length.
            r.alphas.push_back(m ? m->alpha : 0);
        }
        Gr().renders.push_back(r);
    },
    [](HHandle, const GrViewportRect* rect) { Gr().viewport = *rect; },
    // GrModelCreate
    [](u32 count, const HHandle* geosets, const HHandle* materials, const u32*,
       const u32*) -> HHandle {
        EXPECT_EQ(count, 1u);
        auto* g = LiveOf<Geoset>(geosets[0], kGeosetKey, "GrModelCreate geoset");
        auto* m = new FakeGr::Model;
        if (g) {
            // The geometry is copied, so the caller may close the geoset straight after this call.
            m->vertices = g->vertices;
            m->indices = g->indices;
        }
        // The model owns this duplicate and closes it in its destructor or when the material is
        // replaced.
        if (materials[0]) m->material = HandleDuplicate(materials[0]);
        return NewModel(m);
    },
    [](HHandle model, u32 alpha) {
        if (FakeGr::Model* m = FakeModel(model)) m->alpha = alpha;
    },
    [](HHandle model, u32 visible) -> u32 {
        if (FakeGr::Model* m = FakeModel(model)) m->visible = visible;
        return 0;
    },
    [](HHandle model, u32) {
        if (FakeGr::Model* m = FakeModel(model)) ++m->transforms;
    },
    [](HHandle model, u32 value) {
        if (FakeGr::Model* m = FakeModel(model)) m->userValue = value;
    },
    [](HHandle model, u32 layer) {
        if (FakeGr::Model* m = FakeModel(model)) m->layer = layer;
    },
    [](u32 count, const HHandle* models) -> GrView* {
        for (u32 i = 0; i < count; ++i)
            if (FakeGr::Model* m = FakeModel(models[i])) {
                // Attaching counts the view and stamps the model with the current translation; a
                // later translation leaves the stamp as it is until the model is attached again.
                ++m->views;
                m->origin[0] = Gr().viewOrigin[0];
                m->origin[1] = Gr().viewOrigin[1];
            }
        return nullptr;
    },
    [](HHandle model) -> u32 {
        if (FakeGr::Model* m = FakeModel(model)) {
            ++m->views;
            m->origin[0] = Gr().viewOrigin[0];
            m->origin[1] = Gr().viewOrigin[1];
        }
        return 1;
    },
    [](u32 count, const HHandle* models) {
        for (u32 i = 0; i < count; ++i)
            if (FakeGr::Model* m = FakeModel(models[i])) ++m->cacheCount;
    },
    [](u32 count, const HHandle* models) {
        for (u32 i = 0; i < count; ++i)
            if (FakeGr::Model* m = FakeModel(models[i])) {
                // Adds and removals must balance: a removal too many fails here, and one too few
                // fails when the model is destroyed.
                if (m->cacheCount == 0) ADD_FAILURE() << "cache count below 0";
                else --m->cacheCount;
            }
    },
    // GrGeosetCreate
    [](u32 vertexCount, u32 format, const void* vertices, u32 indexCount, const u16* indices,
       u32) -> HHandle {
        EXPECT_EQ(format, 257u);
        auto* g = new Geoset;
        const float* v = static_cast<const float*>(vertices);
        // Format 257 is taken as five floats per vertex, so four vertices copy 20 floats.
        g->vertices.assign(v, v + vertexCount * 5);
        g->indices.assign(indices, indices + indexCount);
        return HandleCreate(g, "HGrGeoset", kGeosetKey);
    },
    // GrImageAlloc, GrImageFree
    [](u32 format, const u32* size, u32 levels, void*) -> void* {
        EXPECT_TRUE(format == 0u || format == 15u) << "A8R8G8B8, or DXT1 for the arrow";
        EXPECT_EQ(levels, 1u);
        auto* image = new Image;
        // One u32 per pixel for either format, so 4 by 2 gives eight. The filler value makes
        // pixels that the caller never wrote stand out in the texture.
        image->storage.assign(size[0] * size[1], 0xDEADBEEF);
        image->pixels = image->storage.data();
        return image;
    },
    [](void* image) { delete static_cast<Image*>(image); },
    // GrMaterialCreate
    [](u32 count, const HHandle* textures, const u32* ops, const u32* layerFlags, const s32*,
       const s32*, u32 flags, u32 sort) -> HHandle {
        auto* m = new FakeGr::Material;
        for (u32 i = 0; i < count; ++i) {
            // A null texture still takes a place, so index i means the same layer in textures, ops
            // and layerFlags.
            m->textures.push_back(textures[i] ? HandleDuplicate(textures[i]) : nullptr);
            m->ops.push_back(ops ? ops[i] : 0);
            m->layerFlags.push_back(layerFlags ? layerFlags[i] : 0);
        }
        m->flags = flags;
        m->sort = sort;
        return HandleCreate(m, "HGrMaterial", kMaterialKey);
    },
    // GrMaterialCreateColor
    [](const u8*, u32 flags, u32) -> HHandle {
        // The colour itself is not kept; a test can see just the flags and the empty texture list.
        auto* m = new FakeGr::Material;
        m->flags = flags;
        return HandleCreate(m, "HGrMaterial", kMaterialKey);
    },
    // GrTextureCreate
    [](const void* image, u32 format, const u32* size, u32, u32 flags) -> HHandle {
        auto* t = new FakeGr::Texture;
        t->format = format;
        t->width = size[0];
        t->height = size[1];
        t->flags = flags;
        const Image* i = static_cast<const Image*>(image);
        // The pixels are copied, so the image may be freed afterwards. The size must not exceed
        // the one the image was allocated with.
        t->pixels.assign(i->pixels, i->pixels + size[0] * size[1]);
        return HandleCreate(t, "HGrTexture", kTextureKey);
    },
    // GrTextureCreateColorEx
    [](const u8* rgba, u32 flags) -> HHandle {
        auto* t = new FakeGr::Texture;
        // The colour goes into the name, for example "colour 255 0 0 255", so tests can recognise
        // the texture without pixels.
        t->name = "colour " + std::to_string(rgba[0]) + " " + std::to_string(rgba[1]) + " " +
                  std::to_string(rgba[2]) + " " + std::to_string(rgba[3]);
        t->flags = flags;
        return HandleCreate(t, "HGrTexture", kTextureKey);
    },
    // GrTextureLoad
    [](const char16_t* name, u32 flags) -> HHandle {
        auto* t = new FakeGr::Texture;
        // Keeps the low byte of each character, which is enough for ASCII names.
        for (const char16_t* c = name; *c; ++c) t->name += char(*c);
        t->flags = flags;
        Gr().Add("load " + t->name + " " + std::to_string(flags));
        return HandleCreate(t, "HGrTexture", kTextureKey);
    },
    // GrTextureCreateBlank
    [](u32 format, const u32* size, u32, u32 flags) -> HHandle {
        auto* t = new FakeGr::Texture;
        t->format = format;
        t->width = size[0];
        t->height = size[1];
        t->flags = flags;
        Gr().Add("blank " + std::to_string(size[0]) + "x" + std::to_string(size[1]) + " " +
                 std::to_string(flags));
        return HandleCreate(t, "HGrTexture", kTextureKey);
    },
    // GrTextureBlt
    [](HHandle dst, const s32* point, HHandle src, const s32* rect, u32 level, u32 flags) {
        // Called just for the handle check. The blit is logged and no pixels move.
        FakeTexture(dst);
        FakeTexture(src);
        Gr().Add("blt " + std::to_string(point[0]) + "," + std::to_string(point[1]) + " " +
                 std::to_string(rect[0]) + "," + std::to_string(rect[1]) + "," +
                 std::to_string(rect[2]) + "," + std::to_string(rect[3]) + " " +
                 std::to_string(level) + " " + std::to_string(flags));
    },
    // TextDecodeStart, TextDecodeCancel
    [](const u16* coded, FrDecodeDoneProc done, void* context) -> TextRequest* {
        // The request waits here until CompleteDecode is called. No request object is returned, so
        // cancelling goes by the done and context pair.
        Gr().decodes.push_back({coded, done, context});
        return nullptr;
    },
    [](FrDecodeDoneProc done, void* context) {
        auto& d = Gr().decodes;
        // Runs from the back so that an erase does not shift entries still to be visited, and
        // removes every match.
        for (size_t i = d.size(); i-- > 0;)
            if (d[i].done == done && d[i].context == context) d.erase(d.begin() + long(i));
    },
    // GrDeviceQueryApi
    [](u32, u32, u32, char16_t*, u32* caps, u32*) -> u32 {
        // Clearing hardwareCursor lets a test take the path for devices without one.
        if (caps) *caps = Gr().hardwareCursor ? 0x10 : 0;
        return 1;
    },
    // GrDeviceSetCursor
    [](HHandle, HHandle texture, const s32* hot) {
        FakeGr::Cursor c;
        // Without a texture the entry keeps its null default and hot is not read, so it may be
        // null then.
        if (texture) {
            c.texture = FakeTexture(texture);
            c.hotX = hot[0];
            c.hotY = hot[1];
        }
        Gr().cursors.push_back(c);
    },
    // GrModelSetMaterial
    [](HHandle model, u32 part, HHandle material) {
        EXPECT_EQ(part, 0u);
        FakeGr::Model* m = FakeModel(model);
        if (!m) return;
        HandleClose(m->material);
        m->material = material ? HandleDuplicate(material) : nullptr;
    },
    // GrTextureCloneHandle
    // A dynamic texture (0x40) gets a handle of its own, here a copy.
    [](HHandle texture) -> HHandle {
        FakeGr::Texture* t = FakeTexture(texture);
        // Other textures share one object through the duplicate. A copy counts as a live texture
        // of its own, and later blits into the original do not show in it.
        if (!t || !(t->flags & 0x40)) return HandleDuplicate(texture);
        auto* copy = new FakeGr::Texture;
        copy->name = t->name;
        copy->format = t->format;
        copy->width = t->width;
        copy->height = t->height;
        copy->flags = t->flags;
        copy->pixels = t->pixels;
        return HandleCreate(copy, "HGrTexture", kTextureKey);
    },
    // GrTextureBltAll
    [](HHandle dst, const s32* point, HHandle src, u32) {
        FakeGr::Texture* d = FakeTexture(dst);
        FakeGr::Texture* s = FakeTexture(src);
        EXPECT_EQ(point[0], 0);
        EXPECT_EQ(point[1], 0);
        if (d && s) {
            // The name travels with the pixels, so a test can tell from the destination which
            // source was blitted last.
            d->name = s->name;
            d->pixels = s->pixels;
        }
    },
};

// Logs first, so a message is recorded even when react swallows it. The class and measure answers
// are written next, which lets react overwrite them, and FrameDefProc runs last unless react
// returned nonzero.
u32 Recording(u32 n, const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    FrameWorld& fw = Frames();
    fw.log.push_back({info->frameId, info->code, w, l, n, info->flags, info->index});
    // The base receives the query's param plus 1, so 5 arrives as 6 and can be told apart from the
    // derived procedure's own.
    if (info->code == FrMsgClassQuery && fw.base[n] >= 0) {
        auto* q = reinterpret_cast<FrClassQuery*>(w);
        *q->outBase = RecProc(u32(fw.base[n]));
        *q->outFlags = fw.baseFlags[n];
        *q->outParam = q->param + 1;
    }
    // There is no early exit, so with several entries for one frame the last one wins.
    if (info->code == FrMsgMeasure) {
        for (const auto& m : fw.measure)
            if (m.first == info->frameId) *reinterpret_cast<FrMeasureMsg*>(w)->out = m.second;
    }
    if (fw.react) {
        if (const u32 r = fw.react(n, info, w, l)) return r;
    }
    return FrameDefProc(info, w, l);
}

// A procedure's signature has no room for a number, so each N is compiled into a function of its
// own.
template <u32 N>
u32 Proc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return Recording(N, info, w, l);
}

}  // namespace

FakeGr::Model::Model() {
    ++Gr().liveModels;
    Gr().models.insert(this);
}
// Closing the material may release its last reference, which in turn closes the textures that it
// holds.
FakeGr::Model::~Model() {
    if (cacheCount) ADD_FAILURE() << "a model freed while the render cache holds it";
    HandleClose(material);
    --Gr().liveModels;
    Gr().models.erase(this);
}
FakeGr::Material::Material() {
    ++Gr().liveMaterials;
}
FakeGr::Material::~Material() {
    for (HHandle t : textures) HandleClose(t);
    --Gr().liveMaterials;
}
FakeGr::Texture::Texture() {
    ++Gr().liveTextures;
}
FakeGr::Texture::~Texture() {
    --Gr().liveTextures;
}

FakeGr::Model* FakeModel(HHandle model) {
    return LiveOf<FakeGr::Model>(model, kModelKey, "model");
}
FakeGr::Material* FakeMaterial(HHandle material) {
    return LiveOf<FakeGr::Material>(material, kMaterialKey, "material");
}
FakeGr::Texture* FakeTexture(HHandle texture) {
    return LiveOf<FakeGr::Texture>(texture, kTextureKey, "texture");
}

// The request is copied and erased before the callback, because done may start or cancel other
// decodes and so change the vector. Later requests move down: after completing 0, the former 1 is
// the new 0.
void CompleteDecode(u32 i, const char16_t* text) {
    auto& d = Gr().decodes;
    ASSERT_LT(i, d.size());
    const FakeGr::Decode r = d[i];
    d.erase(d.begin() + i);
    r.done(r.context, text);
}

FakeGr& Gr() {
    static FakeGr g;
    return g;
}

const FrGraphicsServices& FakeGrServices() {
    return kFake;
}

FakeGr::Object* FakeFont(HHandle font) {
    return Live(font, kFontKey, "font");
}

// Six significant digits without trailing zeros: 2 gives "2" and a third gives "0.333333". This
// hides float noise in the logged lines.
std::string Num(float v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", double(v));
    return text;
}

FrameWorld& Frames() {
    static FrameWorld w;
    return w;
}

// Adding a procedure means growing this table together with base and baseFlags in FrameWorld,
// which are indexed by the same number.
FrProc RecProc(u32 n) {
    static const FrProc procs[8] = {Proc<0>, Proc<1>, Proc<2>, Proc<3>,
                                    Proc<4>, Proc<5>, Proc<6>, Proc<7>};
    return procs[n];
}

// Results keep the order of the log, whatever the order of codes. A code listed twice would return
// its messages twice.
std::vector<Msg> Logged(u32 frame, std::initializer_list<u32> codes) {
    std::vector<Msg> out;
    for (const Msg& m : Frames().log) {
        if (frame && m.frame != frame) continue;
        for (u32 c : codes)
            if (m.code == c) out.push_back(m);
    }
    return out;
}

void FrameTest::SetUp() {
    GameContextTest::SetUp();
    // Rebuilt in place, so every counter, list and setting starts from its default while Gr()
    // keeps returning the same object.
    Gr().~FakeGr();
    new (&Gr()) FakeGr;
    Frames() = FrameWorld{};
    // Must precede FrInit, which receives the fake's device and has to reach it through these
    // entries.
    FrSetGraphicsHooksForTest(&kFake);
    Gr().device = HandleCreate(new FakeGr::Object(&Gr().liveDevices), "HGrDevice", kDeviceKey);
    Start();
    Enter();
    FrFontResetTable();
    FrFontSetStep(0);
    FrInit(Gr().device);
    // Drops what initialisation logged, so a test sees just the calls it caused.
    Gr().calls.clear();
}

void FrameTest::TearDown() {
    Enter();
    // react may capture locals of the test body, which are gone by now, and shutdown can still
    // send messages to frames.
    Frames().react = nullptr;
    FrShutdown();
    FrFontResetTable();
    FrTextResetStyles();
    // Read only after the shutdown and the resets above, since handles that the toolkit still
    // holds before them would count as leaks.
    EXPECT_EQ(Gr().liveFonts, 0u) << "fonts left open";
    EXPECT_EQ(Gr().liveModels, 0u) << "models left open";
    EXPECT_EQ(Gr().liveGeosets, 0u) << "geosets left open";
    EXPECT_EQ(Gr().liveMaterials, 0u) << "materials left open";
    EXPECT_EQ(Gr().liveTextures, 0u) << "textures left open";
    FrSetGraphicsHooksForTest(nullptr);
    HandleClose(Gr().device);
    GameContextTest::TearDown();
}

}  // namespace kvtest
