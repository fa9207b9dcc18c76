/*
 * Keeps one card per character slot and, on each draw message while the strip is displayed,
 * renders a new portrait for the cards the carousel reports as visible. The carousel child handles
 * what is on screen, while m_cards holds the character data, and the two are matched by index
 * alone. Each portrait goes into the next of eight shared picture targets, whose material is then
 * handed to the card. A pick in the carousel comes back as a notification and goes on to the
 * parent with the character's name.
 */
#include "ui/UiCtlDefInstance.h"
#include "ui/pregame/UiChSelector.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "base/rtl/ByteLe.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Str.h"
#include "const/ConstMission.h"
#include "engine/controls/CtlDef.h"
#include "frames/FrApi.h"
#include "frames/FrContent.h"
#include "frames/FrMsg.h"
#include "frames/FrRelation.h"
#include "graphics/core/GrDev.h"
#include "graphics/core/GrGeoset.h"
#include "graphics/core/GrModel.h"
#include "graphics/core/GrTrans.h"
#include "graphics/material/GrMaterial.h"
#include "graphics/mesh/GrBuild.h"
#include "graphics/texture/GrTexture.h"
#include "models/ModelApi.h"
#include "net/gc/GcApi.h"
#include "platform/storage/File.h"
#include "text/TextApi.h"
#include "ui/pregame/UiChSelectList.h"
#include "ui/pregame/UiChSummary.h"
#include "ui/UiCtlInstance.h"
#include "ui/pregame/UiCardSelect.h"
#include "ui/pregame/UiChModel.h"

namespace IUiChSelector {
constexpr u32 kCarousel = kUiChSelectorCarousel;
constexpr u32 kRing = 8;
constexpr u32 kPortraitSize = 128;
constexpr u32 kTextureDefault = 164398;
constexpr u32 kTextureBand = 200570;
constexpr u32 kPortraitPointKey = 39456;
constexpr u32 kRenderTargetCap = 0x10000;
constexpr u32 kLastMappedMap = 876;
// The index into kBackgrounds for an entry that gives no usable kind; it picks file 164404.
constexpr u32 kKindNone = 7;
// Text 8 shows its first text parameter as it is.
constexpr u32 kTextLiteral = 8;
// Sent by UiChSelectorGetState, which first checks that the frame runs this handler, so the number
// needs no place among the public control messages.
constexpr u32 kInspect = 0x0FFF0011;

constexpr u32 kBackgrounds[27] = {164400, 164406, 164414, 164418, 164410, 164402, 164422, 164404, 164420,
                                  164408, 164416, 164412, 256676, 256674, 256670, 256672, 256678, 283980,
                                  283986, 283982, 283984, 293931, 256674, 283984, 164412, 164400, 164400};

// The loader takes a name, so the file id is turned into one first. The caller owns the returned
// handle and closes it.
HHandle LoadTexture(u32 fileId, u32 flags) {
    char16_t name[32];
    FileIdToName(fileId, name);
    return GrTextureLoad(name, flags);
}

HHandle CreateMaterial(HHandle texture, u32 op, u32 layer, u32 flags, u32 sort) {
    return GrMaterialCreate(1, &texture, &op, &layer, nullptr, nullptr, flags, sort);
}

// Owns its background model and one reference on the character model, both given up in
// DestroyCard. The entry is a copy, so the caller's list may change after the card is made.
struct Card {
    HHandle background = nullptr;
    UiChModel* model = nullptr;
    u8 entry[kGcCharacterBytes] = {};
    u32 backgroundFile = 0;
    ModelRenderList renderList;
    std::vector<Vec3> anchors;

    char16_t* Name() { return reinterpret_cast<char16_t*>(entry + kUiChEntryName); }
};

void NameOf(const u8* entry, char16_t out[kGcNameUnits + 1]) {
    UiChEntryName(entry, out);
}

Card* CreateCard(const u8* entry, UiChModel* model) {
    Card* c = new Card;
    std::memcpy(c->entry, entry, kGcCharacterBytes);
    c->model = model;
    if (model) model->AddRef();
    c->backgroundFile = UiChSelectorBackgroundFile(entry);
    HHandle texture = LoadTexture(c->backgroundFile, 0);
    HHandle material = CreateMaterial(texture, 0, 384, 448, 1);
    const float rect[4] = {-1, -1, 1, 1};
    c->background = GrModelCreateQuad(rect, 1, 0, material);
    // The picture fills the portrait whatever camera the character gets.
    GrTransPush(GR_TRANS_MODEL);
    GrTransIdentity(GR_TRANS_MODEL);
    GrModelSetTransform(c->background, 0);
    GrTransPop(GR_TRANS_MODEL, 1);
    GrTransPush(GR_TRANS_PROJECTION);
    GrTransIdentity(GR_TRANS_PROJECTION);
    GrTransMultOrthographic(GR_TRANS_PROJECTION, rect, 1);
    // The background gets its own identity view and a projection of exactly the quad's size, from
    // -1 to 1, while these are on the stacks. RenderPortrait must not set a view on it again, or
    // the picture would follow the character's camera.
    GrTransPush(GR_TRANS_VIEW);
    GrTransIdentity(GR_TRANS_VIEW);
    GrModelsSetView(1, &c->background);
    GrTransPop(GR_TRANS_VIEW, 1);
    GrTransPop(GR_TRANS_PROJECTION, 1);
    HandleClose(material);
    HandleClose(texture);
    return c;
}

void DestroyCard(Card* c) {
    if (!c) return;
    if (c->model) c->model->Release();
    HandleClose(c->background);
    delete c;
}

// Card i of m_cards is card i of the carousel. To keep that true, Add appends to both, Clear
// empties both, and a removed character leaves a null entry instead of closing the gap. Code that
// erased from m_cards would shift the later portraits, labels and picks onto the wrong cards.
class CCharSelectorFrame : public UiCtlDefInstance {
public:
    ~CCharSelectorFrame() override {
        for (Card* c : m_cards) DestroyCard(c);
        for (u32 i = 0; i < kRing; ++i) {
            HandleClose(m_materials[i]);
            HandleClose(m_targets[i]);
        }
        HandleClose(m_default);
    }

    void OnAttach(uintptr_t) override {
        HHandle texture = LoadTexture(kTextureDefault, 32);
        m_default = CreateMaterial(texture, 0, 384, 384, 0);
        HandleClose(texture);
        CreateRing();
        static const UiCardSelectParams kParams{0.4f, 0.4f, 0.0f, 1.0f, 1.0f, 8};
        FrameCreate(frameId, 128, kCarousel, UiCardSelectProc, uintptr_t(&kParams), nullptr);
        // Asks for the draw message, which is what drives OnDraw and so the portraits.
        FrameRegisterNotify(frameId, FrMsgDraw);
    }

    void OnPaint(uintptr_t w) override {
        const auto* p = reinterpret_cast<const FrPaintInfo*>(w);
        if (!p || !(p->layers & 1)) return;
        PaintBand(p->clientWidth, p->clientHeight);
    }

    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (!n || n->childId != kCarousel || n->code != kUiCardSelectNotifySelect || !n->wparam) return;
        const auto* r = reinterpret_cast<const u32*>(n->wparam);
        KV_ASSERTM(r[1] < m_cards.size(), "UiChSelector: card index");
        Card* c = m_cards[r[1]];
        char16_t name[kGcNameUnits + 1] = {};
        if (c) NameOf(c->entry, name);
        // The pick and its name live on this stack frame, so the parent has to copy what it wants
        // to keep before the notification returns.
        const UiChSelectorPick pick{c ? name : nullptr, r[0], r[1]};
        FrameNotifyParent(frameId, kUiChSelectorNotifyPick, uintptr_t(&pick), 0);
    }

    void OnDraw(uintptr_t) override {
        if (!m_portraits || !FrameIsDisplayed(frameId)) return;
        const u32 carousel = Carousel();
        for (u32 i = 0; i < m_cards.size(); ++i) {
            Card* c = m_cards[i];
            if (!c) continue;
            // Starts at 0, so a card the carousel gives no answer for counts as hidden and costs
            // no rendering.
            u32 visible = 0;
            FrameSendMessage(carousel, UiCardSelectIsCardVisible, i, uintptr_t(&visible));
            if (!visible) continue;
            // Steps through the ring and wraps from 7 to 0. A target is drawn over again after
            // eight more portraits, so eight visible cards can each have a picture of their own.
            m_cursor = m_cursor == kRing - 1 ? 0 : m_cursor + 1;
            RenderPortrait(*c, m_cursor);
            const UiCardSelectMaterial m{i, m_materials[m_cursor]};
            FrameSendMessage(carousel, UiCardSelectSetCardMaterial, uintptr_t(&m), 0);
        }
    }

    void OnShow(uintptr_t w) override {
        if (w) FrameSendMessage(Carousel(), UiCardSelectRestartIntro, 0, 0);
    }

    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case kUiChSelectorAdd: Add(reinterpret_cast<const UiChSelectorSlot*>(w)); return 0;
            case kUiChSelectorClear:
                FrameSendMessage(Carousel(), UiCardSelectClear, 0, 0);
                for (Card* c : m_cards) DestroyCard(c);
                m_cards.clear();
                return 0;
            case kUiChSelectorSelect: {
                const auto* name = reinterpret_cast<const char16_t*>(w);
                const s32 index = Find(name);
                // A name that is not in the strip leaves the selection alone, while a null name
                // passes -1 on to the carousel.
                if (name && index < 0) return 0;
                FrameSendMessage(Carousel(), UiCardSelectSetSelected, uintptr_t(index), 0);
                return 0;
            }
            case kUiChSelectorGetSelected: {
                // Stays -1 if the carousel writes nothing; the return value is then 0xFFFFFFFF,
                // and a caller must read it as signed.
                s32 selected = -1;
                FrameSendMessage(Carousel(), UiCardSelectGetSelected, 0, uintptr_t(&selected));
                if (l) *reinterpret_cast<s32*>(l) = selected;
                return u32(selected);
            }
            case kUiChSelectorRemove: {
                const s32 index = Find(reinterpret_cast<const char16_t*>(w));
                if (index < 0) return 0;
                DestroyCard(m_cards[size_t(index)]);
                m_cards[size_t(index)] = nullptr;
                // The card's last portrait would stay on screen, since OnDraw skips null entries,
                // so the default material is put back by hand.
                const UiCardSelectMaterial m{u32(index), m_default};
                FrameSendMessage(Carousel(), UiCardSelectSetCardMaterial, uintptr_t(&m), 0);
                SetLabel(u32(index), nullptr);
                return 0;
            }
            case kUiChSelectorRename: {
                const auto* names = reinterpret_cast<const char16_t*>(w);
                if (!names) return 0;
                // The old name fills the first kGcNameUnits units and may lack a terminator, so it
                // is copied into a zeroed buffer one unit longer before the search.
                char16_t oldName[kGcNameUnits + 1] = {};
                std::memcpy(oldName, names, kGcNameUnits * sizeof(char16_t));
                const s32 index = Find(oldName);
                if (index < 0) return 0;
                Card* c = m_cards[size_t(index)];
                // The new name is written into the card's own entry, so later searches and picks
                // use it. The model and background stay, as neither comes from the name.
                for (u32 k = 0; k < kGcNameUnits; ++k)
                    LePut16(c->entry + kUiChEntryName + 2 * k, u16(names[kGcNameUnits + k]));
                SetLabel(u32(index), c);
                return 0;
            }
            case kInspect: {
                auto* out = reinterpret_cast<UiChSelectorState*>(w);
                *out = {u32(m_cards.size()), m_portraits, m_cursor, {}};
                // The state has room for 16 backgrounds, though its card count may be higher.
                for (u32 i = 0; i < m_cards.size() && i < 16; ++i)
                    out->background[i] = m_cards[i] ? m_cards[i]->backgroundFile : 0;
                return 1;
            }
            default: return FrameDefProc(info, w, l);
        }
    }

private:
    u32 Carousel() const { return FrameGetChild(frameId, kCarousel); }

    // Eight picture targets, or none: without render targets every card keeps
    // the default picture.
    void CreateRing() {
        if (!(GrDeviceGetSetting(nullptr, GR_SETTING_CAPS) & kRenderTargetCap)) return;
        const u32 size[2] = {kPortraitSize, kPortraitSize};
        u32 made = 0;
        for (; made < kRing; ++made) {
            m_targets[made] = GrTextureCreateTarget(size, 0);
            if (!m_targets[made]) break;
            // A target that was created may still not work, so each one is bound and the device
            // flushed as a trial. If that fails, the target is closed here and the loop ends with
            // made below kRing.
            GrDeviceSetRenderTarget(nullptr, m_targets[made], 0);
            if (!GrDeviceFlush(nullptr)) {
                HandleClose(m_targets[made]);
                m_targets[made] = nullptr;
                break;
            }
            m_materials[made] = CreateMaterial(m_targets[made], 0, 384, 384, 0);
        }
        // Unbinds the last trial target whether or not the loop succeeded, so that later drawing
        // does not land in it.
        GrDeviceSetRenderTarget(nullptr, nullptr, 1);
        // It is all eight or none: if the sixth target fails, made is 5, the first five are closed
        // again and m_portraits stays 0, which turns OnDraw off. OnDraw can therefore use any ring
        // slot without checking it.
        if (made == kRing) {
            m_portraits = 1;
            return;
        }
        for (u32 i = 0; i < kRing; ++i) {
            HandleClose(m_materials[i]);
            HandleClose(m_targets[i]);
            m_materials[i] = m_targets[i] = nullptr;
        }
    }

    s32 Find(const char16_t* name) const {
        if (!name) return -1;
        for (size_t i = 0; i < m_cards.size(); ++i) {
            // Empty slots have no entry to compare, so they can never be found by name.
            if (!m_cards[i]) continue;
            char16_t own[kGcNameUnits + 1];
            NameOf(m_cards[i]->entry, own);
            if (StrCmpW(own, name, kGcNameUnits) == 0) return s32(i);
        }
        return -1;
    }

    // The card's name under its picture; an empty slot has none.
    void SetLabel(u32 index, Card* c) {
        char16_t name[kGcNameUnits + 1] = {};
        if (c) NameOf(c->entry, name);
        const u16* coded = TextFormat(kTextLiteral, {TextStr(7, name)});
        const UiCardSelectText t{index, 0, 0, c ? TextChars(coded) : u""};
        FrameSendMessage(Carousel(), UiCardSelectSetCardText, uintptr_t(&t), 0);
    }

    void Add(const UiChSelectorSlot* slot) {
        Card* c = slot && slot->info ? CreateCard(slot->info, slot->model) : nullptr;
        m_cards.push_back(c);
        // The card starts with the default picture, and a character's portrait replaces it at a
        // later draw. The carousel must have the card before SetLabel can address it by index.
        const UiCardSelectCard card{1, m_default, {0, 0, 1, 1}};
        FrameSendMessage(Carousel(), UiCardSelectAddCard, uintptr_t(&card), 0);
        if (c) SetLabel(u32(m_cards.size() - 1), c);
    }

    void PaintBand(float W, float H) {
        float v[8][5];
        UiChSelectorBandVertices(W, H, v);
        // Two triangles for each of three quads. Even vertices are on the top edge and odd ones on
        // the bottom, so the first quad is 0, 2, 3 and 0, 3, 1, and the next ones add 2 to each
        // index.
        static const u16 kIndices[18] = {0, 2, 3, 0, 3, 1, 2, 4, 5, 2, 5, 3, 4, 6, 7, 4, 7, 5};
        HHandle geoset = GrGeosetCreate(8, 257, v, 18, kIndices, 0);
        HHandle texture = LoadTexture(kTextureBand, 48);
        HHandle material = CreateMaterial(texture, 7, 402, 0x3E0, 0);
        HHandle model = GrModelCreate(1, &geoset, &material, nullptr, nullptr);
        GrTransPush(GR_TRANS_MODEL);
        GrTransIdentity(GR_TRANS_MODEL);
        GrModelSetTransform(model, 0);
        GrTransPop(GR_TRANS_MODEL, 1);
        FrameAddContent(frameId, 1, &model, 0);
        // Everything made for this paint is closed here; the frame's content must hold on to the
        // model by itself.
        for (HHandle h : {model, material, texture, geoset}) HandleClose(h);
    }

    void RenderPortrait(Card& c, u32 slot) {
        c.anchors.clear();
        std::vector<Vec3> points;
        if (c.model) c.model->GetAttachPoints(kPortraitPointKey, &points, nullptr);
        c.anchors = points;
        // Used when there is no model or it has no such attach point. Height grows towards
        // negative z here, as the up vector below shows, so this is 60 units above the origin.
        const Vec3 anchor = points.empty() ? Vec3{0, 0, -60} : points[0];
        GrTransPush(GR_TRANS_VIEW);
        GrTransIdentity(GR_TRANS_VIEW);
        // The eye is about 82 units from the anchor, the root of 77.08 squared plus 27.73 squared.
        // Its larger z puts it below the anchor, so the portrait looks slightly upwards.
        const float eye[3] = {anchor.x, anchor.y + 77.07708f, anchor.z + 27.727728f};
        const float target[3] = {anchor.x, anchor.y, anchor.z}, up[3] = {0, 0, -1};
        GrTransLookAt(GR_TRANS_VIEW, eye, target, up);
        GrTransPush(GR_TRANS_PROJECTION);
        GrTransIdentity(GR_TRANS_PROJECTION);
        // Half the width that an angle of 0.21055 radians spans at distance 1000: 1000 *
        // tan(0.105275), about 105.7. The same 1000 goes into the projection call, so the two must
        // change together.
        const float d = 1000 * std::tan(0.21055f / 2);
        const float rect[4] = {-d, -d, d, d};
        GrTransMultOrthographic(GR_TRANS_PROJECTION, rect, 1000);
        float position[3], direction[3];
        GrTransScreenToWorld(position, 0, 0, 0);
        GrTransScreenToRay(direction, 0, 0);
        // The model code is told of the portrait's camera while that camera is still on the
        // stacks, and before AppendDrawList collects what to draw.
        ModelViewChanged(position[0], position[1], position[2], direction[0], direction[1], direction[2]);
        c.renderList.clear();
        if (c.model) c.model->AppendDrawList(&c.renderList);
        // The camera is given to the character's models only. The background joins the list after
        // this call and so keeps the view set in CreateCard.
        if (!c.renderList.empty()) GrModelsSetView(u32(c.renderList.size()), c.renderList.data());
        c.renderList.push_back(c.background);
        GrDeviceSetRenderTarget(nullptr, m_targets[slot], 1);
        const u32 black = 0;
        GrDeviceClear(nullptr, 2, &black);
        GrDeviceRender(nullptr, u32(c.renderList.size()), c.renderList.data(), 0);
        // Unbinds the target before returning, so the next drawing does not go into this card's
        // picture.
        GrDeviceSetRenderTarget(nullptr, nullptr, 1);
        GrDeviceFlush(nullptr);
        GrTransPop(GR_TRANS_PROJECTION, 1);
        GrTransPop(GR_TRANS_VIEW, 1);
    }

    std::vector<Card*> m_cards;  // null: an empty slot
    HHandle m_default = nullptr;
    // The ring slot used last, not the next free one; the first portrait therefore goes to slot 1.
    u32 m_cursor = 0;
    HHandle m_materials[kRing] = {};
    HHandle m_targets[kRing] = {};
    // Set to 1 only after all of m_targets and m_materials exist.
    u32 m_portraits = 0;
};
}  // namespace IUiChSelector

using namespace IUiChSelector;

void UiChSelectorBandVertices(float W, float H, float v[8][5]) {
    constexpr float kTop = 1.0f / 512, kBottom = 511.0f / 512, kEdge = 502.0f / 512, kStart = 1.0f / 1024;
    float xs[4], us[4];
    // From 1004 units up, both ends keep their 502 units and the middle stretches a single column
    // of the picture. For W = 1280 the edges are 0, 502, 778 and 1280. The right end runs back
    // from kEdge to 0, so it mirrors the left one.
    if (W >= 1004) {
        xs[0] = 0, xs[1] = 502, xs[2] = W - 502, xs[3] = W;
        us[0] = kStart, us[1] = kEdge, us[2] = kEdge, us[3] = 0;
    } else {
        // Too narrow for the middle: the two ends meet and show less of the picture.
        xs[0] = 0, xs[1] = W / 2, xs[2] = W / 2, xs[3] = W;
        // For W = 800 both inner edges are at 400 with u = 400 / 502, about 0.8, and the middle
        // quad has no width.
        us[0] = kStart, us[1] = (W / 2) / 502, us[2] = (W / 2) / 502, us[3] = 0;
    }
    // y grows upwards: the band hangs from the top edge at H and is 256 units tall.
    for (u32 k = 0; k < 4; ++k) {
        const float top[5] = {xs[k], H, 0, us[k], kTop}, bottom[5] = {xs[k], H - 256, 0, us[k], kBottom};
        std::memcpy(v[2 * k], top, sizeof top);
        std::memcpy(v[2 * k + 1], bottom, sizeof bottom);
    }
}

u32 UiChSelectorBackgroundFile(const u8* entry) {
    // Stays in force if the summary cannot be read, its map is past kLastMappedMap, or the map has
    // no row. An outdated summary still chooses a picture, unlike in UiChEntrySummary, because no
    // outdated flag is asked for.
    u32 kind = kKindNone;
    const u32 length = LeGet32(entry + kUiChEntrySummaryLength);
    CharSummary summary;
    // The summary comes from the server: a length past its field reads as none.
    if (length <= kCharSummaryMaxBytes && CharSummaryUnpack(&summary, length, entry + kUiChEntrySummary, nullptr) &&
        summary.mapId <= kLastMappedMap)
        if (const u32* row = ConstMissionGet(summary.mapId)) kind = row[2];
    // The kind comes from the map table and is used as an index, so anything past the last of the
    // 27 pictures falls back to kind 7.
    if (kind > 26) kind = kKindNone;
    return kBackgrounds[kind];
}

u32 UiChSelectorProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CCharSelectorFrame>::Proc(info, w, l);
}

u32 UiChSelectorGetState(u32 frame, UiChSelectorState* out) {
    if (!out || !frame || !FrameIsValid(frame) || !FrameHasHandler(frame, UiChSelectorProc)) return 0;
    return FrameSendMessage(frame, kInspect, uintptr_t(out), 0);
}
