/*
 * Runs a carousel of 3D cards that slide along a curved path, rise into view one after another and
 * report hover and selection to the parent frame. Messages add, change and select cards; each draw
 * runs Step, which eases the values, sets each visible card's transforms through Place and tests
 * the mouse against it, and OnCacheDraw then renders what Step marked as drawn. PathParam turns a
 * card's index and the shared scroll into its place on the path, where 0 to 1 is visible.
 * Notifications to the parent can destroy the frame, so members are not touched afterwards until
 * that is checked.
 */
#include "ui/UiCtlSceneInstance.h"
#include "ui/UiCtlDefInstance.h"
#include "ui/pregame/UiCardSelect.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "base/rtl/EdAssert.h"
#include "engine/controls/CtlDef.h"
#include "frames/FrApi.h"
#include "frames/FrFrame.h"
#include "frames/FrKey.h"
#include "frames/FrMouse.h"
#include "frames/FrMsg.h"
#include "frames/FrRelation.h"
#include "frames/FrText.h"
#include "graphics/core/GrDev.h"
#include "graphics/core/GrGeoset.h"
#include "graphics/core/GrModel.h"
#include "graphics/core/GrTrans.h"
#include "graphics/material/GrMaterial.h"
#include "graphics/mesh/GrBuild.h"
#include "graphics/texture/GrTexture.h"
#include "platform/storage/File.h"
#include "ui/UiApi.h"
#include "ui/UiCtlInstance.h"
#include "ui/UiLanguage.h"
#include "ui/UiSmooth.h"

namespace IUiCardSelect {
constexpr float kPi = 3.14159265358979f;
constexpr float kCameraDistance = 1.3032253f;
// The angle that sees a width of 2 at the camera distance: 2 * atan(1 / 1.3032253).
constexpr float kWideFieldOfView = 1.3089969f;
constexpr float kCornerInset = 0.18036f;
constexpr u32 kTextureBorder = 164307;
constexpr u32 kTextureShine = 164397;
constexpr u32 kSoundRise = 175326;
constexpr u32 kSoundHover = 175324;
constexpr u32 kSoundSelect = 175330;
// The language whose vertical labels stack one character under the other.
constexpr s32 kLanguageStacked = 7;
// Our own messages for the inspection calls.
constexpr u32 kInspectCard = 0x0FFF0001;
constexpr u32 kInspectScroll = 0x0FFF0002;
constexpr u32 kInspectStep = 0x0FFF0003;
constexpr u32 kInspectParams = 0x0FFF0004;

// A card owns its model and glyph handles, which DestroyCard closes. The border model is shared
// and only cloned here.
struct Card {
    HHandle frameModel = nullptr;
    u32 flags = 0;
    HHandle body = nullptr;
    float rect[4] = {};
    SmoothedFloat scale{0.1f, 1, 1, 0};
    float shineOffset = 0;
    HHandle shine = nullptr;
    std::vector<char16_t> label;  // as set, then the processed text after the mark
    std::vector<FrRectF> glyphRects;
    std::vector<HHandle> glyphs;
    // Index in label where the processed text starts, or -1 while there is none. The text as set
    // always stays in front of it, so it can be processed again.
    s32 mark = -1;
    // In text units, since CardTransform applies it after the label scale.
    Vec3 labelOffset{};
    // Where the last draw step put it.
    Vec3 position{};
    Vec3 axes[3] = {};
};

// The border model all cards clone, alive while any card is.
u32 s_liveCards = 0;
HHandle s_border = nullptr;

HHandle LoadTexture(u32 fileId, u32 flags) {
    char16_t name[32];
    FileIdToName(fileId, name);
    return GrTextureLoad(name, flags);
}

void PlaySound(u32 fileId) {
    char16_t name[32];
    FileIdToName(fileId, name);
    UiSoundPlay(name, 0);
}

// A soft round spot: the light the border reflects.
HHandle CreateGlowTexture() {
    u32 pixels[32 * 32];
    for (u32 i = 0; i < 32; ++i)
        for (u32 j = 0; j < 32; ++j) {
            const float a = 2 * (float(i) / 32 - 0.5f), b = 2 * (float(j) / 32 - 0.5f);
            // Brightness falls with the square of the distance to the rim: the centre texel (16,
            // 16) gets 200, one halfway out (16, 8) gets 0.25 * 200 = 50, and the rim gets 0,
            // which is opaque black.
            const float c = std::max(0.0f, 1 - std::sqrt(a * a + b * b));
            const u32 v = u32(std::floor(c * c * 200));
            pixels[i * 32 + j] = 0xFF000000u | v << 16 | v << 8 | v;
        }
    // Stored as the bytes blue, green, red, alpha.
    u8 bytes[sizeof pixels];
    for (u32 k = 0; k < 32 * 32; ++k)
        for (u32 b = 0; b < 4; ++b) bytes[4 * k + b] = u8(pixels[k] >> (8 * b));
    u8* const levels[1] = {bytes};
    const u32 size[2] = {32, 32};
    return GrTextureCreate(levels, A8R8G8B8, size, 1, 16);
}

// Four corner brackets, each an L of two bars around its corner point
// (+-kCornerInset, +-kCornerInset), bound to transform slots 0 to 3: upper
// left, upper right, lower left, lower right.
struct BorderVertex {
    float x, y, z;
    // Chooses the transform slot, so CardTransform can move each bracket by itself and a card of
    // another size does not stretch them.
    u32 corner;
    float nx, ny, nz;
    float u, v;
};
// The vertices are handed over as raw memory, so the fields must stay packed: nine values of 4
// bytes each.
static_assert(sizeof(BorderVertex) == 36);

HHandle CreateBorderModel() {
    constexpr float kNear = 0.091f, kInner = 0.166f, kOuter = 0.195f, kZ = -0.01f;
    // Bars in the upper right quadrant: {x0, y0, x1, y1}.
    constexpr float kBars[2][4] = {{kNear, kInner, kOuter, kOuter}, {kInner, kNear, kOuter, kInner}};
    constexpr float kSigns[4][2] = {{-1, 1}, {1, 1}, {-1, -1}, {1, -1}};
    static const u32 kSlotCounts[4] = {1, 1, 1, 1}, kSlots[4] = {0, 1, 2, 3};
    std::vector<BorderVertex> vertices;
    std::vector<u16> indices;
    for (u32 corner = 0; corner < 4; ++corner)
        for (const auto& bar : kBars) {
            const float sx = kSigns[corner][0], sy = kSigns[corner][1];
            // Mirroring swaps a bar's ends, for example 0.091 and 0.195 become -0.091 and -0.195.
            // Sorting them again keeps the corner order, and so the winding of the triangles, the
            // same for all four brackets.
            const float xa = std::min(sx * bar[0], sx * bar[2]), xb = std::max(sx * bar[0], sx * bar[2]);
            const float ya = std::min(sy * bar[1], sy * bar[3]), yb = std::max(sy * bar[1], sy * bar[3]);
            const u16 base = u16(vertices.size());
            const float corners[4][2] = {{xa, ya}, {xa, yb}, {xb, ya}, {xb, yb}};
            for (const auto& c : corners)
                vertices.push_back({c[0], c[1], kZ, corner, 0, 0, -1, 0.5f + c[0] / 0.4f, 0.5f - c[1] / 0.4f});
            for (u16 k : {0, 1, 2, 2, 1, 3}) indices.push_back(u16(base + k));
        }
    HHandle geoset = GrGeosetCreateEx(u32(vertices.size()), 263, vertices.data(), u32(indices.size()),
                                      indices.data(), 4, kSlotCounts, 4, kSlots, 0);
    HHandle textures[2] = {LoadTexture(kTextureBorder, 0), CreateGlowTexture()};
    const u32 ops[2] = {0, 3}, layers[2] = {100, 3584};
    const s32 coords[2] = {0, -3}, transforms[2] = {-1, 0};
    HHandle material = GrMaterialCreate(2, textures, ops, layers, coords, transforms, 384, 1);
    HHandle model = GrModelCreate(1, &geoset, &material, nullptr, nullptr);
    // The local handles are given up once the model is built; the caller gets the model's handle
    // and has to close it.
    HandleClose(material);
    HandleClose(textures[0]);
    HandleClose(textures[1]);
    HandleClose(geoset);
    return model;
}

// The running light: two rings of 10 vertices around the picture.
HHandle CreateShineModel(const float r[4]) {
    struct Vertex {
        float x, y, z, u, v;
    };
    // The picture lies at z -0.005, the border at -0.01 and this light at -0.015. The eye is on
    // the negative side, so the layers stay apart in that order on an upright card.
    constexpr float kWidth = 0.0234375f, kZ = -0.015f;
    // The fifth point repeats the first, so that u can run on from 0.75 to 1 along the last side
    // instead of jumping back to 0.
    const float outer[5][2] = {{r[0], r[3]}, {r[2], r[3]}, {r[2], r[1]}, {r[0], r[1]}, {r[0], r[3]}};
    const float inner[5][2] = {{r[0] + kWidth, r[3] - kWidth},
                               {r[2] - kWidth, r[3] - kWidth},
                               {r[2] - kWidth, r[1] + kWidth},
                               {r[0] + kWidth, r[1] + kWidth},
                               {r[0] + kWidth, r[3] - kWidth}};
    static const u16 kIndices[24] = {0, 1, 6, 0, 6, 5, 6, 1, 2, 6, 2, 7, 8, 7, 2, 8, 2, 3, 4, 9, 8, 4, 8, 3};
    HHandle geosets[2];
    for (u32 ring = 0; ring < 2; ++ring) {
        // The first ring takes v from 0.5 to 1 and the second from 0 to 0.5, so each shows its own
        // half of the texture on the same shape.
        const float vOuter = ring == 0 ? 0.5f : 0.0f, vInner = ring == 0 ? 1.0f : 0.5f;
        Vertex v[10];
        for (u32 k = 0; k < 5; ++k) {
            v[k] = {outer[k][0], outer[k][1], kZ, 0.25f * float(k), vOuter};
            v[5 + k] = {inner[k][0], inner[k][1], kZ, 0.25f * float(k), vInner};
        }
        geosets[ring] = GrGeosetCreate(10, 257, v, 24, kIndices, 0);
    }
    HHandle texture = LoadTexture(kTextureShine, 32);
    const u32 op = 3, first = 768, second = 768 | 0x800;
    const s32 coord = 0;
    HHandle materials[2] = {GrMaterialCreate(1, &texture, &op, &first, nullptr, nullptr, 384, 15),
                            GrMaterialCreate(1, &texture, &op, &second, &coord, nullptr, 384, 15)};
    HHandle model = GrModelCreate(2, geosets, materials, nullptr, nullptr);
    for (HHandle h : {materials[0], materials[1], geosets[0], geosets[1], texture}) HandleClose(h);
    return model;
}

// The picture: one quad with the caller's material and v reversed.
HHandle CreateBodyModel(const float r[4], HHandle material, const float uv[4]) {
    struct Vertex {
        float x, y, z, u, v;
    };
    constexpr float kZ = -0.005f;
    // The rectangle is {left, bottom, right, top} and uv is {u0, v0, u1, v1}: the bottom corners
    // take v1 and the top ones v0, so a whole picture has v = 0 at its top.
    const Vertex v[4] = {{r[0], r[1], kZ, uv[0], uv[3]},
                         {r[0], r[3], kZ, uv[0], uv[1]},
                         {r[2], r[1], kZ, uv[2], uv[3]},
                         {r[2], r[3], kZ, uv[2], uv[1]}};
    static const u16 kIndices[6] = {0, 1, 2, 2, 1, 3};
    HHandle geoset = GrGeosetCreate(4, 257, v, 6, kIndices, 0);
    // Stays null when the caller brings a material, so only a material made here is closed below
    // and the caller keeps its own handle.
    HHandle own = nullptr;
    if (!material) {
        // A card added without a picture shows white until it gets one.
        const u8 white[4] = {255, 255, 255, 255};
        material = own = GrMaterialCreateColor(white, 256, 0);
    }
    HHandle model = GrModelCreate(1, &geoset, &material, nullptr, nullptr);
    HandleClose(own);
    HandleClose(geoset);
    return model;
}

// Glyphs and their rectangles are paired by index, so both lists are emptied together.
void CloseGlyphs(Card& c) {
    for (HHandle g : c.glyphs) HandleClose(g);
    c.glyphs.clear();
    c.glyphRects.clear();
}

Card* CreateCard(const float inner[4], u32 selectable, HHandle material, const float uv[4]) {
    // The first living card builds the shared border, counted across all carousels, and
    // DestroyCard closes it with the last one.
    if (s_liveCards++ == 0) s_border = CreateBorderModel();
    Card* c = new Card;
    c->frameModel = GrModelClone(s_border);
    c->flags = selectable ? u32(kUiCardSelectable) : 0u;
    std::memcpy(c->rect, inner, sizeof c->rect);
    c->body = CreateBodyModel(c->rect, material, uv);
    c->shine = CreateShineModel(c->rect);
    return c;
}

void DestroyCard(Card* c) {
    KV_ASSERTM(s_liveCards != 0, "UiCardSelect: card count");
    CloseGlyphs(*c);
    HandleClose(c->frameModel);
    HandleClose(c->body);
    HandleClose(c->shine);
    delete c;
    if (--s_liveCards == 0) {
        HandleClose(s_border);
        s_border = nullptr;
    }
}

Vec3 Sub(Vec3 a, Vec3 b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
Vec3 Add(Vec3 a, Vec3 b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
Vec3 Mul(Vec3 a, float s) {
    return {a.x * s, a.y * s, a.z * s};
}

class CUiCardSelect : public UiCtlInstance {
public:
    // On the control default, in a scene of its own.
    static void OnClassQuery(FrClassQuery* q) {
        UiCtlDefInstance::OnClassQuery(q);
        UiCtlSceneInstance::OnClassQuery(q);
    }
    ~CUiCardSelect() override { ClearCards(); }

    void OnAttach(uintptr_t w) override {
        // The attach word points to a word that holds the address of the parameters. They are
        // copied, so the caller's block is not needed later.
        const auto* p = reinterpret_cast<const UiCardSelectParams*>(w ? *reinterpret_cast<const uintptr_t*>(w) : 0);
        KV_ASSERTM(p, "UiCardSelect: no parameters");
        m_params = *p;
        // Fewer than 2 would make PathParam divide by zero, and 17 is the largest count that
        // UiCardSelectLayoutPath lays out, giving 16 points.
        KV_ASSERTM(m_params.visibleCount >= 2 && m_params.visibleCount <= 17, "UiCardSelect: visible count");
        const float hw = m_params.cardWidth / 2, hh = m_params.cardHeight / 2;
        // The picture takes 0.875 of the card in each direction, centred on the origin: a card 1
        // wide gets -0.4375 to 0.4375.
        m_inner[0] = -hw * 0.875f, m_inner[1] = -hh * 0.875f, m_inner[2] = hw * 0.875f, m_inner[3] = hh * 0.875f;
        UiCardSelectLayoutPath(m_params, 1, 1, &m_path);
        FrameRegisterNotify(frameId, FrMsgFontsChanged);
        FrameRegisterNotify(frameId, FrMsgDraw);
        for (u32 key : {28u, 29u, 30u, 31u}) FrameRegisterKey(frameId, key, 4);
    }

    void OnSize(uintptr_t w) override {
        const auto* size = reinterpret_cast<const FrSizeMsg*>(w);
        if (!size) return;
        m_width = size->clientWidth, m_height = size->clientHeight;
        UiCardSelectLayoutPath(m_params, m_width, m_height, &m_path);
        // The inner rectangle at the reference depth, in device coordinates.
        const float depth = m_params.referenceDepth + kCameraDistance;
        const float tx = std::tan(m_path.fieldOfView / 2);
        const float ty = tx / Aspect();
        if (depth <= 0 || m_params.labelScale <= 0) return;
        const float nx0 = m_inner[0] / (tx * depth), nx1 = m_inner[2] / (tx * depth);
        const float ny0 = m_inner[1] / (ty * depth), ny1 = m_inner[3] / (ty * depth);
        // The picture's size in pixels at the reference depth, divided by the label scale, is the
        // box that text is laid out in. With an inner width of 0.8, tx * depth = 2, a client width
        // of 1000 and a label scale of 2, the device width is 0.4, the pixels are 200 and the box
        // is 100.
        m_boxWidth = (nx1 - nx0) * m_width * 0.5f / m_params.labelScale;
        m_boxHeight = (ny1 - ny0) * m_height * 0.5f / m_params.labelScale;
        // The way back from text units to card units: 0.8 / 100 = 0.008 in the same example.
        m_labelScale = {m_boxWidth > 0 ? (m_inner[2] - m_inner[0]) / m_boxWidth : 0,
                        m_boxHeight > 0 ? (m_inner[3] - m_inner[1]) / m_boxHeight : 0, 1};
        // The box has changed, so each label with processed text is laid out again.
        for (u32 i = 0; i < m_cards.size(); ++i) BuildLabel(i);
    }

    void OnMouseMove(uintptr_t w) override {
        // Only kept here. Step does the hover test and the edge scrolling, because cards can also
        // move under a mouse that rests.
        if (const auto* m = reinterpret_cast<const FrMouseMsg*>(w)) m_mouse[0] = m->x, m_mouse[1] = m->y;
    }

    void OnMouseDown(uintptr_t w) override {
        const auto* m = reinterpret_cast<const FrMouseMsg*>(w);
        if (!m) return;
        // The ray must be taken with the camera that draws the cards, and the stacks restored
        // before the parent is notified.
        PushCamera();
        float origin[3], direction[3];
        GrTransScreenToWorld(origin, 0, m->x, m->y);
        GrTransScreenToRay(direction, m->x, m->y);
        PopCamera();
        // The first drawn card in index order that the ray meets takes the click. A disabled one
        // takes it too, but only tells the parent.
        for (u32 i = 0; i < m_cards.size(); ++i) {
            const float u = PathParam(i);
            if (u < 0 || u > 1 || !(m_cards[i]->flags & kUiCardDrawn)) continue;
            float distance = 1e30f;
            if (!GrModelIntersectRay(m_cards[i]->body, origin, direction, 0, &distance, 0)) continue;
            if (m_cards[i]->flags & kUiCardSelectable) Select(i, m->doubleClick & 1);
            else FrameNotifyParent(frameId, kUiCardSelectNotifyDisabled, i, 0);
            return;
        }
    }

    void OnKey24(uintptr_t w) override {
        const auto* k = reinterpret_cast<const FrKeyMsg*>(w);
        const u32 n = u32(m_cards.size());
        if (!k || !n || k->key < 28 || k->key > 31) return;
        const bool forward = k->key == 30 || k->key == 31;
        s32 at = m_selected;
        // Without a valid selection the search starts just outside the list, so the first step
        // lands on card 0 going forward or on the last card going back.
        if (at < 0 || u32(at) >= n) at = forward ? -1 : s32(n);
        for (u32 tried = 0; tried < n; ++tried) {
            // Adding n before the remainder keeps it from going negative: with 5 cards, going back
            // from 0 gives (0 - 1 + 5) % 5 = 4. At most n steps are tried, so the search ends when
            // no card is selectable.
            at = forward ? (at + 1) % s32(n) : (at - 1 + s32(n)) % s32(n);
            if (m_cards[u32(at)]->flags & kUiCardSelectable) {
                Select(u32(at), 0);
                return;
            }
        }
    }

    void OnFontsChanged(uintptr_t) override {
        for (u32 i = 0; i < m_cards.size(); ++i) {
            Card& c = *m_cards[i];
            // No processed text means there is nothing made with the old fonts. The others drop
            // theirs and ask again, and OnText receives the answer.
            if (c.mark < 0) continue;
            c.label.resize(size_t(c.mark));
            c.mark = -1;
            RequestText(i);
        }
    }

    void OnText(uintptr_t w) override {
        const auto* t = reinterpret_cast<const FrTextReadyMsg*>(w);
        if (!t || t->index >= m_cards.size()) return;
        Card& c = *m_cards[t->index];
        // A later answer replaces the earlier one. For the label "Ab" the text and its ending zero
        // take 3 places, so mark becomes 3 and the processed text follows from there.
        if (c.mark >= 0) c.label.resize(size_t(c.mark));
        c.mark = s32(c.label.size());
        for (const char16_t* p = t->text; p && *p; ++p) c.label.push_back(*p);
        c.label.push_back(0);
        BuildLabel(t->index);
    }

    void OnDraw(uintptr_t w) override {
        const auto* d = reinterpret_cast<const FrDrawMsg*>(w);
        Step(d ? d->seconds : 0);
    }

    void OnCacheDraw(uintptr_t) override {
        m_drawList.clear();
        for (u32 i = 0; i < m_cards.size(); ++i) {
            const Card& c = *m_cards[i];
            if (!(c.flags & kUiCardDrawn)) continue;
            // Each card's models go in from the picture outwards: body, label, running light for
            // the selected card, then border.
            m_drawList.push_back(c.body);
            for (HHandle g : c.glyphs) m_drawList.push_back(g);
            if (s32(i) == m_selected) m_drawList.push_back(c.shine);
            m_drawList.push_back(c.frameModel);
        }
        PushCamera();
        if (!m_drawList.empty()) GrModelsSetView(u32(m_drawList.size()), m_drawList.data());
        const u32 black = 0;
        GrDeviceClear(nullptr, 2, &black);
        if (!m_drawList.empty()) GrDeviceRender(nullptr, u32(m_drawList.size()), m_drawList.data(), 0);
        PopCamera();
    }

    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case UiCardSelectAddCard: {
                // Without a payload the card is selectable, has no picture and uses the whole
                // texture range.
                const auto* c = reinterpret_cast<const UiCardSelectCard*>(w);
                static const float kWhole[4] = {0, 0, 1, 1};
                m_cards.push_back(CreateCard(m_inner, c ? c->selectable : 1, c ? c->material : nullptr,
                                             c ? c->uv : kWhole));
                // One rise value per card at the same index; the two lists must grow and clear
                // together. It starts at 0, so a new card stays undrawn until its turn comes.
                m_rise.push_back({0.2f, 0, 1, 0});
                return 0;
            }
            case UiCardSelectClear: ClearCards(); return 0;
            case UiCardSelectDisableCard: SetSelectable(u32(w), false); return 0;
            case UiCardSelectEnableCard: SetSelectable(u32(w), true); return 0;
            case UiCardSelectGetSelected:
                if (l) *reinterpret_cast<s32*>(l) = m_selected;
                return u32(m_selected);
            case UiCardSelectIsCardVisible: {
                // Goes by the path position alone, so a card that has not risen yet still counts
                // as visible.
                const float u = PathParam(u32(w));
                const u32 visible = u >= 0 && u <= 1 ? 1 : 0;
                if (l) *reinterpret_cast<u32*>(l) = visible;
                return visible;
            }
            case UiCardSelectRestartIntro:
                KV_ASSERTM(m_cards.size() == m_rise.size(), "UiCardSelect: rise count");
                // Puts the intro back to its first state, so the cards rise again in turn, each
                // with its sound.
                m_intro = 0, m_introClock = 0;
                for (SmoothedFloat& r : m_rise) r.value = 0, r.target = 1;
                for (Card* c : m_cards) c->flags &= ~kUiCardRiseSounded;
                return 0;
            case UiCardSelectSetSelected:
                // Takes the index as given, with -1 for none, and scrolls without a sound or a
                // notice to the parent.
                m_selected = s32(w);
                ScrollToSelection();
                return 0;
            case UiCardSelectSetCardMaterial: {
                const auto* m = reinterpret_cast<const UiCardSelectMaterial*>(w);
                KV_ASSERTM(m && m->index < m_cards.size(), "UiCardSelect: card index");
                // A null material leaves the present picture in place.
                if (m->material) GrModelSetMaterial(m_cards[m->index]->body, 0, m->material);
                return 0;
            }
            case UiCardSelectSetCardText: {
                const auto* t = reinterpret_cast<const UiCardSelectText*>(w);
                KV_ASSERTM(t && t->index < m_cards.size(), "UiCardSelect: card index");
                Card& c = *m_cards[t->index];
                c.label.clear();
                for (const char16_t* p = t->text; p && *p; ++p) c.label.push_back(*p);
                c.label.push_back(0);
                c.mark = -1;
                c.flags = (c.flags & ~kUiCardVertical) | (t->flags & 1 ? u32(kUiCardVertical) : 0u);
                // Only the ending zero is left, so the text is empty. RequestText asks for nothing
                // then, and the old glyphs have to be closed here.
                if (c.label.size() == 1) CloseGlyphs(c);
                RequestText(t->index);
                return 0;
            }
            case kInspectCard: {
                const auto* r = reinterpret_cast<const uintptr_t*>(w);
                return GetState(u32(r[0]), reinterpret_cast<UiCardSelectCardState*>(r[1]));
            }
            case kInspectScroll: *reinterpret_cast<float*>(w) = m_scroll.value; return 1;
            case kInspectStep: Step(*reinterpret_cast<const float*>(w)); return 1;
            case kInspectParams: *reinterpret_cast<UiCardSelectParams*>(w) = m_params; return 1;
            default: return FrameDefProc(info, w, l);
        }
    }

    // Test view.
    u32 GetState(u32 index, UiCardSelectCardState* out) const {
        if (index >= m_cards.size()) return 0;
        const Card& c = *m_cards[index];
        // Projects the card's centre as the camera does, to device coordinates. A point level with
        // the eye or behind it gives 0 instead of a division by zero.
        const float depth = c.position.z + kCameraDistance, tx = std::tan(m_path.fieldOfView / 2);
        const float sx = depth > 0 ? c.position.x / (tx * depth) : 0;
        const float sy = depth > 0 ? c.position.y * Aspect() / (tx * depth) : 0;
        *out = {c.flags, PathParam(index), m_rise[index].value, c.scale.value, c.position,
                {c.axes[0], c.axes[1], c.axes[2]}, c.body, u32(c.glyphs.size()), {sx, sy},
                GrModelFromHandle(c.body)->parts[0].materialObject};
        return 1;
    }

private:
    float Aspect() const { return m_width > 0 && m_height > 0 ? m_width / m_height : 1; }

    // Neighbours are 1 / (v - 1) apart and the whole row is centred on 0.5 when the scroll is 0.
    // With v = 5, five cards run from 0 to 1; seven run from -0.25 to 1.25, leaving one off each
    // end.
    float PathParam(u32 i) const {
        const float n = float(m_cards.size()), v = float(m_params.visibleCount);
        return 0.5f - (n - 1) * 0.5f / (v - 1) + float(i) / (v - 1) + m_scroll.value;
    }

    void PushCamera() {
        GrTransPush(GR_TRANS_PROJECTION);
        GrTransIdentity(GR_TRANS_PROJECTION);
        // The half width over the distance of 100 is the tangent of the half angle, and the half
        // height follows from the aspect. Each call needs a PopCamera, which takes the two stacks
        // off in reverse.
        const float hx = std::tan(m_path.fieldOfView / 2) * 100, hy = hx / Aspect();
        const float rect[4] = {-hx, -hy, hx, hy};
        GrTransMultFrustum(GR_TRANS_PROJECTION, rect, 100);
        GrTransPush(GR_TRANS_VIEW);
        GrTransIdentity(GR_TRANS_VIEW);
        const float eye[3] = {0, 0, -kCameraDistance}, target[3] = {0, 0, 0}, up[3] = {0, 1, 0};
        GrTransLookAt(GR_TRANS_VIEW, eye, target, up);
    }
    void PopCamera() {
        GrTransPop(GR_TRANS_VIEW, 1);
        GrTransPop(GR_TRANS_PROJECTION, 1);
    }

    void RequestText(u32 index) {
        const Card& c = *m_cards[index];
        // A size of 1 is just the ending zero. The card's index goes along with the request, and
        // OnText uses it to find the card.
        if (c.label.size() > 1) FrTextSetString(FrApiFrame(frameId), reinterpret_cast<const u16*>(c.label.data()), index);
    }

    void SetSelectable(u32 index, bool on) {
        KV_ASSERTM(index < m_cards.size(), "UiCardSelect: card index");
        Card& c = *m_cards[index];
        c.flags = on ? c.flags | kUiCardSelectable : c.flags & ~kUiCardSelectable;
        // The label's colour depends on the flag, so it is built again.
        BuildLabel(index);
        if (on || m_selected != s32(index)) return;
        const u32 n = u32(m_cards.size());
        // When the selected card is disabled, the next selectable one after it takes over,
        // wrapping round: with 4 cards and index 3 the order is 0, 1, 2. If there is none, the
        // selection stays where it is.
        for (u32 step = 1; step < n; ++step) {
            const u32 i = (index + step) % n;
            if (m_cards[i]->flags & kUiCardSelectable) {
                m_selected = s32(i);
                for (Card* other : m_cards) other->flags &= ~kUiCardSelected;
                m_cards[i]->flags |= kUiCardSelected;
                return;
            }
        }
    }

    // Empties the cards and their rise values only; the selected index and the scroll are kept.
    void ClearCards() {
        for (Card* c : m_cards) DestroyCard(c);
        m_cards.clear();
        m_rise.clear();
    }

    void Select(u32 index, u32 flag) {
        PlaySound(kSoundSelect);
        // Set before the notice, so a parent that asks for the selection in its answer gets the
        // new index.
        m_selected = s32(index);
        u32 record[2] = {flag, index};
        // Copied because the instance may be gone after the notice, while the check still needs
        // the frame.
        const u32 frame = frameId;
        FrameNotifyParent(frame, kUiCardSelectNotifySelect, uintptr_t(record), 0);
        // The parent may have closed the carousel in its answer.
        if (!FrameIsValid(frame) || FrameIsDestroying(frame) || record[0]) return;
        // Reached only if record[0] is 0 after the notice: a parent that writes a nonzero value
        // there, or a double click it leaves at 1, skips the highlight and the scroll.
        for (Card* c : m_cards) c->flags &= ~kUiCardSelected;
        if (index < m_cards.size()) m_cards[index]->flags |= kUiCardSelected;
        ScrollToSelection();
    }

    // Scrolls only if the selected card is near an end of the path, moving it to where an inner
    // card stands now. With 9 cards, 5 visible and scroll 0, the first visible is 2; selecting
    // card 6, at 1, picks anchor 2 + 5 - 3 = 4, at 0.5, so the target becomes -0.5.
    void ScrollToSelection() {
        if (m_selected < 0) return;
        s32 first = -1;
        for (u32 i = 0; i < m_cards.size() && first < 0; ++i)
            if (const float u = PathParam(i); u >= 0 && u <= 1) first = s32(i);
        const float s = PathParam(u32(m_selected));
        s32 anchor;
        if (s > 0.9f) anchor = first + s32(m_params.visibleCount) - 3;
        else if (s < 0.1f) anchor = first + 1;
        else return;
        // The formula holds for an anchor index past the cards too.
        const float n = float(m_cards.size()), v = float(m_params.visibleCount);
        const float ua = 0.5f - (n - 1) * 0.5f / (v - 1) + float(anchor) / (v - 1) + m_scroll.value;
        m_scroll.target = m_scroll.value - (s - ua);
    }

    void Step(float dt) {
        const u32 n = u32(m_cards.size());
        const float v = float(m_params.visibleCount);
        // The first two steps only advance the state, so their times do not count towards the
        // intro clock.
        if (m_intro == 0) m_intro = 1;
        else if (m_intro == 1) m_intro = 2;
        else m_introClock += dt;
        for (u32 i = 0; i < n && i < m_rise.size(); ++i) {
            // Starts are spread over half a second: five cards begin after 0, 0.125, 0.25, 0.375
            // and 0.5 seconds. A lone card starts at once, which also avoids dividing by n - 1 =
            // 0.
            const bool started = n == 1 || m_introClock - 0.5f * float(i) / float(n - 1) > 0;
            if (!started) continue;
            SmoothedFloatStep(m_rise[i], dt);
            // The flag keeps the sound to once per card until the intro is restarted.
            if (!(m_cards[i]->flags & kUiCardRiseSounded)) {
                m_cards[i]->flags |= kUiCardRiseSounded;
                PlaySound(kSoundRise);
            }
        }
        PushCamera();
        float origin[3], direction[3];
        GrTransScreenToWorld(origin, 0, m_mouse[0], m_mouse[1]);
        GrTransScreenToRay(direction, m_mouse[0], m_mouse[1]);
        PopCamera();
        SmoothedFloatStep(m_scroll, dt);
        const bool over = FrameIsMouseOver(frameId) != 0;
        // Edge scrolling waits until the eased scroll has settled, so it does not fight a move to
        // the selection.
        if (over && std::fabs(m_scroll.value - m_scroll.target) < 0.001f) {
            const float x = m_mouse[0];
            float delta = 0;
            if (x < -0.75f) {
                // t grows from 0 at -0.75 to 1 at -1 and is squared, so the speed builds up
                // softly. With 5 visible the edge gives 8 / 5 = 1.6 path lengths per second, and
                // halfway there a quarter of that.
                const float t = (-0.75f - x) * 4;
                delta = (8 / v) * dt * t * t;
            } else if (x > 0.75f) {
                const float t = (x - 0.75f) * 4;
                delta = -(8 / v) * dt * t * t;
            }
            // Moving value and target together keeps the scroll settled, so the next step can go
            // on.
            m_scroll.value += delta, m_scroll.target += delta;
        }
        // At the limit the end card stands 1.5 spacings inside its end of the path. With 9 cards
        // and 5 visible the limit is (4 - 0.5) / 4 = 0.875, which puts card 0 at -0.5 + 0.875 =
        // 0.375.
        const float limit = ((float(n) - 1) * 0.5f - (v * 0.5f - 2)) / (v - 1);
        // A row at least two short of the visible count fits without scrolling and stays centred.
        if (limit < 0 || float(n) <= v - 2) {
            m_scroll.value = m_scroll.target = 0;
        } else if (m_scroll.value > limit || m_scroll.value < -limit) {
            m_scroll.value = m_scroll.target = m_scroll.value > limit ? limit : -limit;
        }
        const u32 frame = frameId;
        // The card count is read again on each pass, because the parent can clear the cards while
        // it answers a hover notice.
        for (u32 i = 0; i < n && i < m_cards.size(); ++i) {
            Card& c = *m_cards[i];
            const float u = PathParam(i);
            if (u < 0 || u > 1) {
                c.flags &= ~kUiCardDrawn;
                continue;
            }
            c.flags = m_rise[i].value > 0 ? c.flags | kUiCardDrawn : c.flags & ~kUiCardDrawn;
            // Being selected outranks being hovered. The size eases towards the target instead of
            // jumping.
            c.scale.target = c.flags & kUiCardSelected ? 1.2f : c.flags & kUiCardHovered ? 1.1f : 1.0f;
            SmoothedFloatStep(c.scale, dt);
            // A lap round the picture is one unit of u, so the light needs two seconds for it.
            // Each side has a quarter of the lap, whatever its length.
            c.shineOffset = std::fmod(c.shineOffset + 0.5f * dt, 1.0f);
            GrTransPush(GR_TRANS_TEXTURE);
            GrTransIdentity(GR_TRANS_TEXTURE);
            const float shift[3] = {-c.shineOffset, 0, 0};
            GrTransTranslate(GR_TRANS_TEXTURE, shift);
            GrModelSetTextureTransform(c.shine, 0);
            GrTransPop(GR_TRANS_TEXTURE, 1);
            // Must come before the ray test, which meets the body where its transform now puts it.
            Place(c, u, m_rise[i].value);
            float distance = 1e30f;
            const u32 hovered = over && GrModelIntersectRay(c.body, origin, direction, 0, &distance, 0) ? 1 : 0;
            // The selected card stays lit without the mouse. Only a change of the lit state is
            // reported, so the mouse entering or leaving a card that is selected throughout sends
            // nothing.
            const u32 shown = hovered || s32(i) == m_selected ? u32(kUiCardHovered) : 0u;
            if ((c.flags & kUiCardHovered) == shown) continue;
            c.flags = (c.flags & ~kUiCardHovered) | shown;
            const u32 record[2] = {hovered, i};
            FrameNotifyParent(frame, kUiCardSelectNotifyHover, uintptr_t(record), 0);
            // The parent may have closed the frame in its answer, so this check has to come before
            // the next use of a member.
            if (!FrameIsValid(frame) || FrameIsDestroying(frame)) return;
            if (m_intro != 1) PlaySound(kSoundHover);
        }
    }

    // The card's place on the path, then its pieces under it.
    void Place(Card& c, float u, float rise) {
        Vec3 p, t;
        UiCardSelectPathPoint(m_path.points, m_path.count, u, &p, &t);
        // A path of a single point has no direction; the card then faces the camera squarely.
        if (Vec3LengthSq(t) < 1e-8f) t = {1, 0, 0};
        else Vec3NormalizeInPlace(t);
        // The normal is the tangent turned in the horizontal plane, and the cross product gives
        // the up axis. A tangent of (1, 0, 0) gives the normal (0, 0, 1) and up (0, 1, 0).
        Vec3 nrm{-t.z, 0, t.x};
        Vec3NormalizeInPlace(nrm);
        Vec3 b;
        Vec3Cross(b, nrm, t);
        c.position = p, c.axes[0] = t, c.axes[1] = b, c.axes[2] = nrm;
        GrTransPush(GR_TRANS_MODEL);
        GrTransIdentity(GR_TRANS_MODEL);
        const float r0[4] = {t.x, b.x, nrm.x, p.x}, r1[4] = {t.y, b.y, nrm.y, p.y}, r2[4] = {t.z, b.z, nrm.z, p.z};
        GrTransMultRows(GR_TRANS_MODEL, r0, r1, r2);
        const float xAxis[3] = {1, 0, 0};
        // At rise 0 the card is turned -90 degrees about its own x axis and lies flat, at 0.5 it
        // is at -45, and at 1 it stands upright.
        GrTransRotate(GR_TRANS_MODEL, xAxis, (rise - 1) * kPi / 2);
        CardTransform(c);
        GrTransPop(GR_TRANS_MODEL, 1);
    }

    void CardTransform(Card& c) {
        GrTransPush(GR_TRANS_TEXTURE);
        GrTransIdentity(GR_TRANS_TEXTURE);
        // Maps -1 to 1 onto 0 to 1 with the vertical direction turned over: x = -1 goes to 0, y =
        // 1 goes to 0.
        const float half[3] = {0.5f, 0.5f, 0}, flip[3] = {0.5f, -0.5f, 1};
        GrTransTranslate(GR_TRANS_TEXTURE, half);
        GrTransScale3(GR_TRANS_TEXTURE, flip);
        GrModelSetTextureTransform(c.frameModel, 0);
        GrTransPop(GR_TRANS_TEXTURE, 1);
        GrTransPush(GR_TRANS_MODEL);
        GrTransScale(GR_TRANS_MODEL, c.scale.value);
        const float* r = c.rect;
        // Each bracket is centred one inset inside its corner. Its bars run from 0.166 to 0.195
        // there, so they straddle the picture's edge, about 0.014 to the inside and 0.015 to the
        // outside.
        const float corners[4][3] = {{r[0] + kCornerInset, r[3] - kCornerInset, 0},
                                     {r[2] - kCornerInset, r[3] - kCornerInset, 0},
                                     {r[0] + kCornerInset, r[1] + kCornerInset, 0},
                                     {r[2] - kCornerInset, r[1] + kCornerInset, 0}};
        for (u32 k = 0; k < 4; ++k) {
            GrTransPush(GR_TRANS_MODEL);
            GrTransTranslate(GR_TRANS_MODEL, corners[k]);
            GrModelSetTransform(c.frameModel, k);
            GrTransPop(GR_TRANS_MODEL, 1);
        }
        GrTransPop(GR_TRANS_MODEL, 1);
        // Applied again for the body, light and label, as the border's own scale was popped. It
        // stays on the stack until Place pops the matrix it pushed.
        GrTransScale(GR_TRANS_MODEL, c.scale.value);
        GrModelSetTransform(c.body, 0);
        GrModelSetTransform(c.shine, 0);
        if (c.glyphs.empty()) return;
        const float factors[3] = {m_labelScale.x, m_labelScale.y, m_labelScale.z};
        if (factors[0] <= 0 || factors[1] <= 0) return;
        GrTransScale3(GR_TRANS_MODEL, factors);
        const float offset[3] = {c.labelOffset.x, c.labelOffset.y, c.labelOffset.z};
        if ((c.flags & kUiCardVertical) && UiLanguageGet(0) == kLanguageStacked) {
            GrTransTranslate(GR_TRANS_MODEL, offset);
            const FrRectF& g0 = c.glyphRects[0];
            const float centre[3] = {(g0.x1 - g0.x0) / 2, 0, 0};
            GrTransTranslate(GR_TRANS_MODEL, centre);
            for (u32 k = 0; k < c.glyphs.size() && k < c.glyphRects.size(); ++k) {
                const float down[3] = {0, -(c.glyphRects[k].y1 - c.glyphRects[k].y0), 0};
                // The move adds up from glyph to glyph, so each one stands below the one before it
                // by its own height.
                GrTransTranslate(GR_TRANS_MODEL, down);
                GrModelSetTransform(c.glyphs[k], 0);
            }
            return;
        }
        if (c.flags & kUiCardVertical) {
            const float zAxis[3] = {0, 0, 1};
            // Turns the line a quarter clockwise, so it reads downwards. The offset that follows
            // is therefore in turned axes: its x runs down the card and its y across it.
            GrTransRotate(GR_TRANS_MODEL, zAxis, -kPi / 2);
        }
        GrTransTranslate(GR_TRANS_MODEL, offset);
        for (HHandle g : c.glyphs) GrModelSetTransform(g, 0);
    }

    void BuildLabel(u32 index) {
        if (index >= m_cards.size()) return;
        Card& c = *m_cards[index];
        // Needs both a size and a processed text. Size and text messages each call here, so
        // whichever arrives last builds the label.
        if (m_width <= 0 || m_height <= 0 || c.mark < 0 || m_boxWidth <= 0 || m_boxHeight <= 0) return;
        const char16_t* text = c.label.data() + c.mark;
        u32 length = 0;
        while (text[length]) ++length;
        // White for a selectable card, grey for a disabled one.
        const u32 colour = c.flags & kUiCardSelectable ? 0xFFFFFFFF : 0xFFA0A0A0;
        TArray<HHandle> models;
        std::vector<FrRectF> rects;
        Vec3 offset{};
        const bool vertical = c.flags & kUiCardVertical;
        if (vertical && UiLanguageGet(0) == kLanguageStacked) {
            const FrRectF box{0, 0, m_boxHeight, m_boxWidth};
            float sum = 0, x0 = 0, x1 = 0, y0 = 0;
            for (u32 k = 0; k < length; ++k) {
                FrRectF bounds{};
                FrTextLayoutOut out{FR_TEXT_WANT_BOUNDS, &bounds, nullptr, nullptr, nullptr};
                const u32 before = models.Count();
                FrameDrawText(frameId, {text + k, 1, &box, 1, -1, 64, colour, &out, &models});
                // A character that adds no model gets no rectangle either, so that the rectangles
                // keep step with the glyphs.
                if (models.Count() == before) continue;
                if (rects.empty()) x0 = bounds.x0, x1 = bounds.x1, y0 = bounds.y0;
                rects.push_back(bounds);
                sum += bounds.y1 - bounds.y0;
            }
            // The column starts its full height above the bottom margin, and CardTransform takes
            // the heights off again. Three glyphs of 20 end up 40, 20 and 0 above that margin.
            offset = {-(x0 + x1) / 2, sum - y0 - 0.46875f * m_boxHeight, 0};
        } else {
            // Vertical text is laid out as a level line and turned later, so its box has width and
            // height swapped.
            const FrRectF box = vertical ? FrRectF{0, 0, m_boxHeight, m_boxWidth} : FrRectF{0, 0, m_boxWidth, m_boxHeight};
            FrRectF bounds{};
            FrTextLayoutOut out{FR_TEXT_WANT_BOUNDS, &bounds, nullptr, nullptr, nullptr};
            FrameDrawText(frameId, {text, length, &box, 1, -1, 64, colour, &out, &models});
            for (u32 k = 0; k < models.Count(); ++k) rects.push_back(bounds);
            // 0.46875 of the box from its middle leaves a margin of 1/32 to the edge: in a box 200
            // high the text starts at -93.75, with the edge at -100.
            offset = vertical ? Vec3{-bounds.x0 - 0.46875f * m_boxHeight, -bounds.y0 - 0.46875f * m_boxWidth, 0}
                              : Vec3{-(bounds.x0 + bounds.x1) / 2, -bounds.y0 - 0.46875f * m_boxHeight, 0};
        }
        // The old glyphs are closed only after the new ones are made; the card then owns the new
        // handles.
        CloseGlyphs(c);
        for (HHandle m : models) c.glyphs.push_back(m);
        c.glyphRects = rects;
        c.labelOffset = offset;
    }

    UiCardSelectParams m_params{};
    float m_inner[4] = {};
    std::vector<Card*> m_cards;
    float m_width = 0, m_height = 0;
    std::vector<SmoothedFloat> m_rise;
    float m_mouse[2] = {};
    std::vector<HHandle> m_drawList;
    s32 m_selected = -1;
    // In path units: adding 0.25 moves each card a quarter of the path.
    SmoothedFloat m_scroll{0.5f, 0, 0, 0};
    UiCardSelectPath m_path{};
    // 0 before the first step, 1 after it, and 2 once the clock may run. The hover sound is held
    // back while it is 1.
    u32 m_intro = 0;
    float m_boxWidth = 0, m_boxHeight = 0;
    Vec3 m_labelScale{0, 0, 1};
    float m_introClock = 0;
};

}  // namespace IUiCardSelect

using namespace IUiCardSelect;

void UiCardSelectLayoutPath(const UiCardSelectParams& params, float w, float h, UiCardSelectPath* out) {
    const float a = w > 0 && h > 0 ? w / h : 1;
    const float b = params.cardHeight * 1.2f;
    // A view 2 wide is 2 / a high. If that is not more than 1.2 card heights, the view is widened
    // until it is that high. For a card height of 1, an aspect of 1.6 gives 1.25 and keeps the
    // width 2; an aspect of 2 gives 1, so the width becomes 2.4.
    if (2 / a <= b) {
        out->width = a * b;
        out->fieldOfView = 2 * std::atan(a * b * 0.3836635f);
    } else {
        out->width = 2;
        out->fieldOfView = kWideFieldOfView;
    }
    const u32 v = std::min(params.visibleCount, 17u);
    out->count = v >= 2 ? v - 1 : 1;
    // The ends of the path lie half a card beyond half the view width, so cards enter and leave at
    // the sides.
    const float r = (params.cardWidth + out->width) / 2;
    // Points follow a half circle from left to right. Five visible cards give four points at 0,
    // 60, 120 and 180 degrees, with x at -r, -r/2, r/2 and r; both ends lie at endDepth.
    for (u32 k = 0; k < out->count; ++k) {
        // Two positions leave one point: every card stands on it, in the middle.
        const float angle = v > 2 ? kPi * float(k) / float(v - 2) : kPi / 2;
        out->points[k] = {-r * std::cos(angle), 0,
                          params.endDepth + (params.referenceDepth - params.endDepth) * r * std::sin(angle)};
    }
}

// A Catmull-Rom curve through the points. The tangent is the derivative within the segment and is
// not normalised; with a single point it is zero, which Place handles.
void UiCardSelectPathPoint(const Vec3* P, u32 count, float u, Vec3* position, Vec3* tangent) {
    KV_ASSERTM(count >= 1 && u >= 0 && u <= 1, "UiCardSelect: path parameter");
    // Splits u into a segment and a fraction: with 4 points and u = 0.5, d is 1.5, so the curve is
    // halfway between points 1 and 2, with 0 and 3 as neighbours. At the ends a missing neighbour
    // is replaced by the end point.
    const float d = u * float(count - 1);
    const u32 i0 = u32(std::floor(d)), i1 = std::min(u32(std::ceil(d)), count - 1);
    const float f = d - float(i0);
    const Vec3 pm = P[i0 == 0 ? 0 : i0 - 1], p0 = P[i0], p1 = P[i1], p2 = P[std::min(i1 + 1, count - 1)];
    const Vec3 A = Mul(Add(Sub(Mul(p0, 3), Mul(p1, 3)), Sub(p2, pm)), 0.5f);
    const Vec3 B = Sub(Add(Sub(pm, Mul(p0, 2.5f)), Mul(p1, 2)), Mul(p2, 0.5f));
    const Vec3 C = Mul(Sub(p1, pm), 0.5f);
    *position = Add(p0, Mul(Add(C, Mul(Add(B, Mul(A, f)), f)), f));
    *tangent = Add(C, Mul(Add(Mul(B, 2), Mul(A, 3 * f)), f));
}

u32 UiCardSelectProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CUiCardSelect>::Proc(info, w, l);
}

u32 UiCardSelectGetCardState(u32 frame, u32 index, UiCardSelectCardState* out) {
    // The inspection messages carry raw addresses, so they go only to a frame that this control
    // handles.
    if (!frame || !FrameIsValid(frame) || !FrameHasHandler(frame, UiCardSelectProc) || !out) return 0;
    UiCardSelectCardState s{};
    // The control fills a local copy, so the caller's block is unchanged when the index is out of
    // range.
    const uintptr_t record[3] = {uintptr_t(index), uintptr_t(&s), 0};
    if (!FrameSendMessage(frame, kInspectCard, uintptr_t(record), 0)) return 0;
    *out = s;
    return 1;
}

u32 UiCardSelectGetParams(u32 frame, UiCardSelectParams* out) {
    if (!frame || !FrameIsValid(frame) || !FrameHasHandler(frame, UiCardSelectProc)) return 0;
    return FrameSendMessage(frame, kInspectParams, uintptr_t(out), 0);
}

// Gives 0 for a frame that is not a live carousel, the same as for an unscrolled one.
float UiCardSelectGetScroll(u32 frame) {
    float value = 0;
    if (frame && FrameIsValid(frame) && FrameHasHandler(frame, UiCardSelectProc))
        FrameSendMessage(frame, kInspectScroll, uintptr_t(&value), 0);
    return value;
}

// Advances the carousel by the given seconds through the same Step that a draw uses, so sounds and
// hover notices happen as well.
void UiCardSelectStep(u32 frame, float seconds) {
    if (frame && FrameIsValid(frame) && FrameHasHandler(frame, UiCardSelectProc))
        FrameSendMessage(frame, kInspectStep, uintptr_t(&seconds), 0);
}
