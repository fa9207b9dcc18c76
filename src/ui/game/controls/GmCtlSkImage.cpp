/*
 * Draws a skill's icon as a quad masked by a frame shape and keeps overlay child frames on it.
 * Control messages change the stored state or create and destroy overlays, and Priority then
 * settles which of the competing ones show. Material and model are built late, when painting or
 * when a drag image is asked for, so a new skill or dimming only has to drop them. SetSkill takes
 * a texture cache reference for the icon file, and gives it back at the next change unless
 * detaching does so first. ClassInit must have run before a model is built, because shapes, sheet
 * and fallback materials are shared by the class.
 */
#include "ui/game/controls/GmCtlSkImage.h"

#include <cmath>

#include "avatars/AvApi.h"
#include "avatars/AvApiEvent.h"
#include "avatars/AvChar.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "client/ChCliApi.h"
#include "client/ItCliApi.h"
#include "client/MsCliApi.h"
#include "const/ConstSkill.h"
#include "frames/FrApi.h"
#include "frames/FrContent.h"
#include "frames/FrGraphics.h"
#include "frames/FrTimer.h"
#include "graphics/core/GrDev.h"
#include "graphics/core/GrModel.h"
#include "graphics/core/GrTrans.h"
#include "graphics/texture/GrTexture.h"
#include "platform/storage/File.h"
#include "ui/UiApi.h"
#include "ui/UiCtlInstance.h"
#include "ui/game/controls/GmCtlTextureCache.h"

namespace IGmCtlSkImage {

constexpr const char* kWho = "GmCtlSkImage";
constexpr u32 kShapeSheet = 265556, kDefaultIcon = 265559;
// Also serves as the value of SkImage::shape while no model is built, so valid shapes are 0 to 11.
constexpr u32 kShapes = 12;
constexpr u32 kMaterialFlags = 994;
constexpr u32 kVertexFormat = 0x301;

// Handles shared by the icons of the class. The default values are the state before ClassInit, and
// ClassExit restores them.
struct Class {
    bool ready = false;
    HHandle tint = nullptr;
    HHandle sheet = nullptr;
    HHandle defaultIcon = nullptr;
    // Index 0 is the plain material, 1 the dimmed one. Both stay null when the default icon or the
    // sheet did not load.
    HHandle defaultMaterials[2] = {};
    HHandle shapes[kShapes] = {};
};
Class s_class;

// State of one icon. It owns the material and model handles, which stay null until BuildModel
// fills them and are closed by DropModel.
struct SkImage : UiCtlInstance {
    u32 dimmed = 0;
    HHandle material = nullptr;
    HHandle model = nullptr;
    u32 shape = kShapes;
    // The size the current model was built for; it means nothing while model is null.
    FrSizeF modelSize{};
    u32 skill = 0;
    u32 iconFile = 0;
    u32 highlight = 0;
    // While this is 0, no target or weapon requirement is evaluated.
    u32 owner = 0;
};

u32 FlagByte(u32 agent) { return AvGetCharFlagByte(agent); }
u32 Allegiance(u32 agent) { return AvGetCharAllegiance(agent); }
// Without a device the result is 0, which makes ClassInit set the cache's texture format.
u32 DeviceSetting18() { return GrDeviceExists() ? GrDeviceGetSetting(nullptr, 18) : 0; }
u32 (*s_setting18)() = DeviceSetting18;
constexpr GmCtlSkAgentQueries kAgentQueries{AvGetHoverOrSelected, Allegiance, FlagByte, AvGetStateFlags};
GmCtlSkAgentQueries s_queries = kAgentQueries;

// Gives null for skill 0 and for ids past the table, so callers treat both as no skill.
const ConstSkillRow* Row(u32 skill) { return skill && skill < kConstSkillCount ? ConstSkillGet(skill) : nullptr; }

// The icon masked by the shape cell; dimmed, also darkened by the tint.
HHandle MakeMaterial(HHandle icon, u32 dimmed) {
    // The four arrays run in parallel, one entry per stage. The tint has to stay last, because the
    // undimmed material leaves it out just by passing a count of 2.
    const HHandle textures[3] = {icon, s_class.sheet, s_class.tint};
    // Replace by the icon, modulate by the shape cell (second coordinate
    // set), blend the tint by its alpha.
    const u32 ops[3] = {0, 13, 7};
    const u32 flags[3] = {0, 0, 0};
    const s32 coords[3] = {0, 1, 0};
    return FrGr().GrMaterialCreate(dimmed ? 3 : 2, textures, ops, flags, coords, nullptr, kMaterialFlags, 0);
}

HHandle SolidTexture(u32 argb) {
    u32 pixels[16];
    for (u32& p : pixels) p = argb;
    u8* levels[1] = {reinterpret_cast<u8*>(pixels)};
    const u32 size[2] = {4, 4};
    return GrTextureCreate(levels, A8R8G8B8, size, 1, 0);
}

// Builds a w by h quad with its origin at the lower left. Each vertex holds a position, then the
// icon's coordinates, then the sheet's.
HHandle ShapeGeoset(u32 shape, float w = 1, float h = 1) {
    float r[4];
    GmCtlSkImageShapeCellRect(GmCtlSkImageShapeCell(shape), r);
    const float left = r[0], top = r[1], right = r[2], bottom = r[3];
    // The icon coordinates trim a sixteenth from each edge, 4 texels of a 64 texel icon. The
    // texture's bottom edge goes to y = 0, since y grows upward here.
    const float v[4][7] = {{0, 0, 0, 0.0625f, 0.9375f, left, bottom},
                           {w, 0, 0, 0.9375f, 0.9375f, right, bottom},
                           {0, h, 0, 0.0625f, 0.0625f, left, top},
                           {w, h, 0, 0.9375f, 0.0625f, right, top}};
    // Both triangles share the edge from 1 to 2 and wind the same way; a new order must keep that.
    static const u16 kIndices[6] = {0, 2, 1, 1, 2, 3};
    return FrGr().GrGeosetCreate(4, kVertexFormat, v, 6, kIndices, 0);
}

// The order matters: the cache reference comes before the default icon is acquired through it, and
// sheet, tint and icon come before the materials that combine them.
void ClassInit() {
    GmCtlTextureCache* cache = GmCtlSkImageCacheAddRef();
    const u32 setting = s_setting18();
    // The format is left alone only when bit 0x1000 is set and bit 0x80 is clear. So 0x1000 skips
    // this block, while 0 and 0x1080 enter it.
    if (!(setting & 0x1000) || (setting & 0x80)) {
        const GmCtlTextureFormat dxt1{15, 64, 64};
        GmCtlTextureCacheSetFormat(cache, &dxt1);
    }
    // Alpha 0xC0 is about 75 percent, so dimming leaves a quarter of the icon's colour: a channel
    // of 255 becomes about 0.75 * 64 + 0.25 * 255 = 111.
    s_class.tint = SolidTexture(0xC0404040);
    char16_t name[8] = {};
    FileIdToName(kShapeSheet, name);
    s_class.sheet = FrGr().GrTextureLoad(name, 16);
    GmCtlTextureCacheAcquire(cache, kDefaultIcon, &s_class.defaultIcon);
    // Without both textures no fallback material exists, and an icon whose own material also fails
    // draws nothing.
    if (s_class.defaultIcon && s_class.sheet)
        for (u32 d = 0; d < 2; ++d) s_class.defaultMaterials[d] = MakeMaterial(s_class.defaultIcon, d);
    for (u32 i = 0; i < kShapes; ++i) s_class.shapes[i] = ShapeGeoset(i);
    s_class.ready = true;
}

// Undoes ClassInit. Shared handles are closed first, then the default icon's entry is released,
// and the reference on the cache itself goes last because that entry lives in it.
void ClassExit() {
    if (!s_class.ready) return;
    for (HHandle& g : s_class.shapes) HandleClose(g);
    for (HHandle& m : s_class.defaultMaterials) HandleClose(m);
    HandleClose(s_class.defaultIcon);
    HandleClose(s_class.sheet);
    HandleClose(s_class.tint);
    if (GmCtlTextureCache* cache = GmCtlSkImageCacheGet()) GmCtlTextureCacheRelease(cache, kDefaultIcon);
    // Clears ready as well, so a second call returns at once.
    s_class = Class{};
    GmCtlSkImageCacheRelease();
}

// Drops material and model together, so the next BuildModel starts from the current skill and
// dimming. It does not touch the frame's content: callers that stay alive also clear content layer
// 32, the bit Paint tests.
void DropModel(SkImage* s) {
    HandleClose(s->model);
    HandleClose(s->material);
    s->model = s->material = nullptr;
    s->shape = kShapes;
}

u32 CreateChild(SkImage* s, u32 id, FrProc proc, s32 layer, u32 style = 128, uintptr_t param = 0, bool transparent = true) {
    const u32 c = FrameCreate(s->frameId, style, id, proc, param, nullptr);
    if (!c) return 0;
    FrameSetLayer(c, layer);
    // Made after the icon's layout, the child owes its first size.
    FrameQueueLayout(c);
    // The capture child is the one overlay made with transparent false, so it keeps the mouse
    // flags it was created with.
    if (transparent) FrameSetMouseFlags(c, 0, ~0u);
    return c;
}

void DestroyChild(SkImage* s, u32 id) {
    if (const u32 c = s->Child(id)) FrameDestroy(c);
}

// Creates the child on a nonzero flag when missing, destroys it on zero.
bool Flag(SkImage* s, u32 id, FrProc proc, s32 layer, uintptr_t on) {
    // False means there was nothing to change, so a caller can skip Priority when a flag is
    // repeated.
    const u32 c = s->Child(id);
    if (on && !c) return CreateChild(s, id, proc, layer), true;
    if (!on && c) return FrameDestroy(c), true;
    return false;
}

// Decides which competing overlays show, in the order of the checks below. A bit in mark records
// an overlay that is showing or, for 16, an unmet requirement. With an unavailable child and a
// clock, mark becomes 2 and the clock is hidden. Call it after any of these children comes or
// goes, or after highlight changes.
void Priority(SkImage* s) {
    u32 mark = 0;
    if (const u32 c = s->Child(GM_SKIMAGE_CHILD_UNAVAILABLE)) {
        FrameShow(c, 1);
        mark |= 2;
    }
    if (const u32 c = s->Child(GM_SKIMAGE_CHILD_CLOCK)) {
        FrameShow(c, mark ? 0 : 1);
        if (!mark) mark |= 8;
    }
    if (const u32 c = s->Child(GM_SKIMAGE_CHILD_ANIM_MARKER)) {
        FrameShow(c, mark ? 0 : 1);
        if (!mark) mark |= 4;
    }
    if (const u32 c = s->Child(GM_SKIMAGE_CHILD_ADRENALINE)) {
        // Only the unavailable child (2) and the anim marker (4) hide adrenaline. A running clock
        // (8) does not, so those two can show together and mark becomes 9.
        const bool hide = mark & (2 | 4);
        FrameShow(c, hide ? 0 : 1);
        if (!hide) mark |= 1;
    }
    // The status child is not hidden here. It is only asked whether a requirement is unmet, which
    // then holds back the highlight.
    if (const u32 c = s->Child(GM_SKIMAGE_CHILD_STATUS)) {
        if (FrameSendMessage(c, GM_SKEFFECT_MSG_STATUS_UNMET, 0, 0)) mark |= 16;
    }
    // The highlight needs an empty mark. Its child is created and destroyed rather than hidden,
    // while s->highlight keeps the owner's wish.
    if (s->highlight && !mark) {
        if (!s->Child(GM_SKIMAGE_CHILD_HIGHLIGHT)) CreateChild(s, GM_SKIMAGE_CHILD_HIGHLIGHT, GmCtlSkImageHighlightProc, 7);
    } else {
        DestroyChild(s, GM_SKIMAGE_CHILD_HIGHLIGHT);
    }
}

// The weapon type's requirement bit.
u32 WeaponBit(u32 type) {
    // Types 22 and 26 share a bit. Unlisted types give 0, which satisfies no weapon requirement.
    switch (type) {
        case 2: return 0x01;
        case 5: return 0x02;
        case 22:
        case 26: return 0x04;
        case 32: return 0x08;
        case 15: return 0x10;
        case 35: return 0x20;
        case 36: return 0x40;
        case 27: return 0x80;
        default: return 0;
    }
}

// Picks one badge for a set of accepted weapon bits. The two group badges need all their bits and
// must be tested before the single ones. For example, 0x18 completes neither group and lacks 0x01
// and 0x02, so 0x08 decides and the badge is 2.
u32 WeaponBadge(u32 b) {
    if ((b & 0xB9) == 0xB9) return 4;
    if ((b & 0x46) == 0x46) return 5;
    if (b & 0x01) return 0;
    if (b & 0x02) return 1;
    if (b & 0x08) return 2;
    if (b & 0x10) return 3;
    if (b & 0x20) return 6;
    if (b & 0x40) return 7;
    if (b & 0x80) return 8;
    return kGmSkNoWeapon;
}

// Brings the status child in line with the current badges: no badge at all removes it, otherwise
// it is created when missing and sent the new set.
void EvaluateStatus(SkImage* s, u32 style) {
    const GmCtlSkStatus st = GmCtlSkImageEvaluateStatus(style, s->skill, s->owner);
    u32 c = s->Child(GM_SKIMAGE_CHILD_STATUS);
    if (st.cls == kGmSkNoClass && st.target == kGmSkNoTarget && st.weapon == kGmSkNoWeapon) {
        if (c) {
            FrameDestroy(c);
            Priority(s);
        }
        return;
    }
    if (!c) c = CreateChild(s, GM_SKIMAGE_CHILD_STATUS, GmCtlSkImageStatusProc, 1);
    u32 changed = 0;
    FrameSendMessage(c, GM_SKEFFECT_MSG_STATUS_SET, uintptr_t(&st), uintptr_t(&changed));
    // The child reports through changed whether the set differs from what it had. Only then can
    // its answer to Priority differ.
    if (changed) Priority(s);
}

void SetSkill(SkImage* s, u32 style, u32 skill) {
    if (skill >= kConstSkillCount) {
        // A skill id from the server past the table: show no skill.
        LogPrintA(2, "GmCtlSkImage: skill %u is past the skill table; showing none", skill);
        skill = 0;
    }
    // The id was clamped first, so an id past the table also ends here when no skill is shown.
    if (skill == s->skill) return;
    s->skill = skill;
    DropModel(s);
    FrameClearContentLayer(s->frameId, 32);
    // This child was created with the old icon file as its parameter, so it cannot serve the new
    // skill. Paint makes another if one is needed.
    DestroyChild(s, GM_SKIMAGE_CHILD_DOWNLOAD);
    GmCtlTextureCache* cache = GmCtlSkImageCacheGet();
    // Must run before iconFile is overwritten, since the old file id is the key of the reference
    // being returned.
    if (s->iconFile && cache) GmCtlTextureCacheRelease(cache, s->iconFile);
    s->iconFile = 0;
    if (skill) {
        s->iconFile = UiSkillIconFile(skill);
        // Null takes the reference without asking for the texture; BuildModel fetches the handle
        // later.
        if (s->iconFile && cache) GmCtlTextureCacheAcquire(cache, s->iconFile, nullptr);
    }
    // The duration bar survives a change of skill, so it has to be told the new skill's colour.
    if (const u32 bar = s->Child(GM_SKIMAGE_CHILD_DURATION)) {
        const u32 color = GmCtlSkImageSkillColor(style, skill);
        FrameSendMessage(bar, GM_SKEFFECT_MSG_BAR_COLOR, uintptr_t(&color), 0);
    }
    EvaluateStatus(s, style);
}

// Fills in whatever is missing of material and model, and keeps what still fits. Both can stay
// null if the textures or the creation fail, so callers test model afterwards.
void BuildModel(SkImage* s, u32 style, FrSizeF size = {1, 1}) {
    KV_ASSERTM(s_class.ready, kWho);
    if (!s->material) {
        if (s->skill && s->iconFile) {
            HHandle icon = nullptr;
            GmCtlTextureCacheGet(GmCtlSkImageCacheGet(), s->iconFile, &icon);
            if (icon && s_class.sheet) s->material = MakeMaterial(icon, s->dimmed);
            HandleClose(icon);
        }
        // The duplicate lets DropModel close the material like one of its own while the class
        // keeps the shared handle.
        if (!s->material && s_class.defaultMaterials[s->dimmed ? 1 : 0])
            s->material = HandleDuplicate(s_class.defaultMaterials[s->dimmed ? 1 : 0]);
    }
    // Only the quad depends on the size, so the material is kept. A drag image asks for 1 x 1 and
    // the next Paint for the client size, so the model may be rebuilt each way.
    if (s->model && (s->modelSize.w != size.w || s->modelSize.h != size.h)) {
        HandleClose(s->model);
        s->model = nullptr;
    }
    if (!s->model && s->material) {
        // The shared unit quad of the shape, at the frame's size.
        s->shape = GmCtlSkImageShapeIndex(style, s->skill);
        // Either branch yields a handle owned here, which is why it can be closed below without
        // harm to the shared shapes.
        HHandle geoset = size.w == 1 && size.h == 1 ? HandleDuplicate(s_class.shapes[s->shape])
                                                     : ShapeGeoset(s->shape, size.w, size.h);
        s->model = FrGr().GrModelCreate(1, &geoset, &s->material, nullptr, nullptr);
        HandleClose(geoset);
        s->modelSize = size;
        if (s->model) {
            GrModelSetLayer(s->model, 6);
            GrModelSetUserValue(s->model, kFrModelUserValue);
            GrTransIdentity(2);
            FrGr().GrModelSetTransform(s->model, 0);
        }
    }
}

// Rebuilds content only when layer bit 0x20 is requested, the same layer 32 that SetSkill and the
// dimmed message clear.
void Paint(SkImage* s, u32 style, const FrPaintInfo* p) {
    if (!(p->layers & 0x20)) return;
    BuildModel(s, style, {p->clientWidth, p->clientHeight});
    if (s->model) FrameAddContent(s->frameId, 1, &s->model, 5);
    // An icon file absent from the archive gets one download child, which receives the file id as
    // its creation parameter.
    if (s->iconFile && !ArchiveStreamExists(nullptr, s->iconFile, 0) && !s->Child(GM_SKIMAGE_CHILD_DOWNLOAD))
        CreateChild(s, GM_SKIMAGE_CHILD_DOWNLOAD, GmCtlSkImageDownloadProc, 0, 128, s->iconFile);
}

// Aligns the label with the icon's right edge at its measured size: a label 12 wide on an icon 56
// wide starts at x = 44. It runs when the label is created and at each resize.
void PlaceKeyLabel(SkImage* s) {
    const u32 c = s->Child(GM_SKIMAGE_CHILD_KEY_LABEL);
    if (!c) return;
    FrSizeF size{};
    FrameGetGeometry(s->frameId, nullptr, &size, nullptr, nullptr);
    const FrSizeF preferred = FrameMeasure(c, size);
    FrameSetRect(c, {size.w - preferred.w, 0}, preferred);
}

// A pair that is not a number counts as none.
float Remaining(const GmCtlSkTimePair* t) { return t && !std::isnan(t->remaining) ? t->remaining : 0; }

// Depending on code, w is a flag, an id or a pointer. Overlays that Priority weighs against each
// other call it when they change; markers A to E, the key label and the duration bar take no part
// in it.
u32 Control(SkImage* s, u32 style, u32 code, uintptr_t w) {
    switch (code) {
        case GM_SKIMAGE_MSG_CAPTURE: CreateChild(s, GM_SKIMAGE_CHILD_CAPTURE, GmCtlSkCaptureProc, 14, 128, 0, false); return 0;
        case GM_SKIMAGE_MSG_DRAG_IMAGE: {
            auto* out = reinterpret_cast<GmCtlSkDragImage*>(w);
            KV_ASSERTM(out, kWho);
            // Built at the default 1 x 1 to match the unit rectangle returned with it. Without a
            // model the handle in the result is null.
            BuildModel(s, style);
            *out = {s->model ? GrModelClone(s->model) : nullptr, 0, 0, 1, 1};
            return 0;
        }
        case GM_SKIMAGE_MSG_OWNER:
            if (u32(w) != s->owner) {
                s->owner = u32(w);
                EvaluateStatus(s, style);
            }
            return 0;
        case GM_SKIMAGE_MSG_ADRENALINE: {
            const auto* c = reinterpret_cast<const GmCtlSkCharge*>(w);
            const u32 value = c ? c->value : 0, maximum = c ? c->maximum : 0;
            u32 child = s->Child(GM_SKIMAGE_CHILD_ADRENALINE);
            // Null counts as 0 of 0 and removes the child, as does a full charge. The strict
            // comparison also guarantees a nonzero maximum for the division: 3 of 4 sends 0.75, 4
            // of 4 removes the overlay.
            if (value < maximum) {
                if (!child) {
                    child = CreateChild(s, GM_SKIMAGE_CHILD_ADRENALINE, GmCtlSkImageAdrenalineProc, 3);
                    Priority(s);
                }
                const float f = float(value) / float(maximum);
                FrameSendMessage(child, GM_SKEFFECT_MSG_FRACTION, uintptr_t(&f), 0);
            } else if (child) {
                FrameDestroy(child);
                Priority(s);
            }
            return 0;
        }
        case GM_SKIMAGE_MSG_ADRENALINE_TIME:
            KV_ASSERTM(w, "GmCtlSkImage: the adrenaline timer cannot be cleared");
            // The time goes only to an existing child, so the charge has to be sent first.
            if (const u32 c = s->Child(GM_SKIMAGE_CHILD_ADRENALINE)) FrameSendMessage(c, GM_SKEFFECT_MSG_COUNTDOWN, w, 0);
            return 0;
        case GM_SKIMAGE_MSG_MARKER_A: Flag(s, GM_SKIMAGE_CHILD_MARKER_A, GmCtlSkImageMarkerAProc, 8, w); return 0;
        case GM_SKIMAGE_MSG_DIMMED:
            // Compares truth values, so going from 1 to another nonzero flag does not rebuild the
            // model.
            if ((w != 0) != (s->dimmed != 0)) {
                s->dimmed = w ? 1 : 0;
                DropModel(s);
                FrameClearContentLayer(s->frameId, 32);
            }
            return 0;
        case GM_SKIMAGE_MSG_DURATION: {
            const auto* t = reinterpret_cast<const GmCtlSkTimePair*>(w);
            // Null, NaN, zero and negative times all remove the bar.
            if (Remaining(t) > 0) {
                u32 c = s->Child(GM_SKIMAGE_CHILD_DURATION);
                if (!c) {
                    c = CreateChild(s, GM_SKIMAGE_CHILD_DURATION, GmCtlSkImageDurationProc, 2);
                    // A new bar needs its colour once here; later changes reach it from SetSkill.
                    const u32 color = GmCtlSkImageSkillColor(style, s->skill);
                    FrameSendMessage(c, GM_SKEFFECT_MSG_BAR_COLOR, uintptr_t(&color), 0);
                }
                FrameSendMessage(c, GM_SKEFFECT_MSG_BAR_TIME, w, 0);
            } else {
                DestroyChild(s, GM_SKIMAGE_CHILD_DURATION);
            }
            return 0;
        }
        case GM_SKIMAGE_MSG_UNAVAILABLE:
            if (Flag(s, GM_SKIMAGE_CHILD_UNAVAILABLE, GmCtlSkImageUnavailableProc, 11, w)) Priority(s);
            return 0;
        case GM_SKIMAGE_MSG_MARKER_B: Flag(s, GM_SKIMAGE_CHILD_MARKER_B, GmCtlSkImageMarkerBProc, 12, w); return 0;
        case GM_SKIMAGE_MSG_KEY: {
            KV_ASSERTM(w <= kGmSkNoKey, "GmCtlSkImage: key index above 117");
            if (w == kGmSkNoKey) {
                DestroyChild(s, GM_SKIMAGE_CHILD_KEY_LABEL);
                return 0;
            }
            u32 c = s->Child(GM_SKIMAGE_CHILD_KEY_LABEL);
            if (!c) {
                c = CreateChild(s, GM_SKIMAGE_CHILD_KEY_LABEL, GmCtlSkImageKeyLabelProc, 10, 256);
                PlaceKeyLabel(s);
            }
            FrameSendMessage(c, GM_SKEFFECT_MSG_KEY, w, 0);
            return 0;
        }
        case GM_SKIMAGE_MSG_MARKER_C: Flag(s, GM_SKIMAGE_CHILD_MARKER_C, GmCtlSkImageMarkerCProc, 13, w); return 0;
        case GM_SKIMAGE_MSG_ANIM_MARKER:
            if (Flag(s, GM_SKIMAGE_CHILD_ANIM_MARKER, GmCtlSkImageAnimMarkerProc, 6, w)) Priority(s);
            return 0;
        case GM_SKIMAGE_MSG_MARKER_D: Flag(s, GM_SKIMAGE_CHILD_MARKER_D, GmCtlSkImageMarkerDProc, 9, w); return 0;
        case GM_SKIMAGE_MSG_RECHARGE: {
            const auto* t = reinterpret_cast<const GmCtlSkTimePair*>(w);
            // No time left removes the clock at once. A clock that runs out by itself is removed
            // in OnChildNotify instead.
            if (Remaining(t) > 0) {
                u32 c = s->Child(GM_SKIMAGE_CHILD_CLOCK);
                if (!c) c = CreateChild(s, GM_SKIMAGE_CHILD_CLOCK, GmCtlSkImageClockProc, 4);
                Priority(s);
                FrameSendMessage(c, GM_SKEFFECT_MSG_CLOCK_START, w, 0);
            } else {
                DestroyChild(s, GM_SKIMAGE_CHILD_CLOCK);
                Priority(s);
            }
            return 0;
        }
        case GM_SKIMAGE_MSG_MARKER_E: Flag(s, GM_SKIMAGE_CHILD_MARKER_E, GmCtlSkImageMarkerEProc, 5, w); return 0;
        case GM_SKIMAGE_MSG_HIGHLIGHT:
            if ((w != 0) != (s->highlight != 0)) {
                // Only the wish is stored. Priority may hold the highlight back now and create it
                // later, when the overlay in its way is gone.
                s->highlight = w ? 1 : 0;
                Priority(s);
            }
            return 0;
        case GM_SKIMAGE_MSG_SKILL: SetSkill(s, style, u32(w)); return 0;
        default: return 0;
    }
}

// Registered only by icons with the live status style, which Notification asserts. A code added
// here also needs a case there.
constexpr u32 kNotifications[5] = {UI_MSG_AGENT_STATE_CHANGED, UI_MSG_AGENT_MARKER, UI_MSG_TARGET_CHANGED,
                                   UI_MSG_ITEM_EQUIPPED, UI_MSG_ITEM_UNEQUIPPED};

void Notification(SkImage* s, u32 style, u32 code, uintptr_t w) {
    KV_ASSERTM(style & GM_SKIMAGE_STYLE_STATUS, "GmCtlSkImage: a notification without live status");
    const auto* rec = reinterpret_cast<const u32*>(w);
    switch (code) {
        case UI_MSG_AGENT_STATE_CHANGED:
            // Only the marked agent's state enters the target badge, so changes of other agents
            // are ignored.
            if (rec && rec[0] == s_queries.marked()) EvaluateStatus(s, style);
            break;
        case UI_MSG_AGENT_MARKER:
        case UI_MSG_TARGET_CHANGED: EvaluateStatus(s, style); break;
        case UI_MSG_ITEM_EQUIPPED:
        case UI_MSG_ITEM_UNEQUIPPED:
            // The inventory is the agent's own: its first word.
            if (rec && s->owner && rec[0] == s->owner && rec[2] == 0) EvaluateStatus(s, style);
            break;
        default: break;
    }
}

}  // namespace IGmCtlSkImage

using namespace IGmCtlSkImage;

// An even shape and the odd one after it form a pair, and flag bit 4 picks the odd one. Without
// the kind style only 8 and 9 occur. For type 6, profession 10 with the flag set, the sum is 2 + 1
// + 8 = 11, the highest shape.
u32 GmCtlSkImageShapeIndex(u32 style, u32 skill) {
    const ConstSkillRow* row = Row(skill);
    if (!row) return 8;
    const bool alt = row->flags & 4;
    if (!(style & GM_SKIMAGE_STYLE_KIND)) return alt ? 9 : 8;
    switch (row->type) {
        case 4: return alt ? 5 : 4;
        case 6: return 2 + (alt ? 1 : 0) + (row->profession == 10 ? 8 : 0);
        case 8: return alt ? 1 : 0;
        default: return alt ? 7 : 6;
    }
}

u32 GmCtlSkImageShapeCell(u32 shape) {
    static const u32 kCells[kShapes] = {4, 5, 6, 7, 8, 9, 2, 3, 0, 1, 10, 11};
    KV_ASSERTM(shape < kShapes, "GmCtlSkImage: a shape outside the sheet");
    return kCells[shape];
}

// The sheet is 256 texels wide with four cells of 56 per row. Half a texel is taken off each side
// so that filtering does not reach into the neighbouring cell. Cell 6 starts at (112, 56), which
// gives left 112.5 / 256 = 0.439 and right 167.5 / 256 = 0.654.
void GmCtlSkImageShapeCellRect(u32 cell, float out[4]) {
    KV_ASSERTM(cell < 16, "GmCtlSkImage: a shape cell outside the sheet");
    const float x = 56.0f * float(cell % 4), y = 56.0f * float(cell / 4);
    out[0] = (x + 0.5f) / 256;
    out[1] = (y + 0.5f) / 256;
    out[2] = (x + 56 - 0.5f) / 256;
    out[3] = (y + 56 - 0.5f) / 256;
}

// Splits skills by type and profession as GmCtlSkImageShapeIndex does, so bar colour and shape
// agree. No skill gives opaque white.
u32 GmCtlSkImageSkillColor(u32 style, u32 skill) {
    const ConstSkillRow* row = Row(skill);
    if (!row) return 0xFFFFFFFF;
    if (!(style & GM_SKIMAGE_STYLE_KIND)) return 0xFFC3C1BB;
    switch (row->type) {
        case 4: return 0xFFE93DB5;
        case 6: return row->profession == 10 ? 0xFFBE9F49 : 0xFFA8D438;
        case 8: return 0xFFDFB13E;
        default: return 0xFF4E9C49;
    }
}

// Works out class, target and weapon badges independently, then filters them by style at the end.
// It changes no control, so it can be called without an icon.
GmCtlSkStatus GmCtlSkImageEvaluateStatus(u32 style, u32 skill, u32 owner) {
    GmCtlSkStatus st;
    const ConstSkillRow* row = Row(skill);
    // Class badge.
    st.cls = kGmSkNoClass;
    if (row) {
        switch (row->frameKind) {
            case 1: st.cls = 1; break;
            case 2: st.cls = 2; break;
            case 3: st.cls = 0; break;
            // Frame kinds 1 to 3 take precedence; the skill type is consulted only for other
            // values.
            default: st.cls = row->type == 4 ? 4 : row->type == 6 ? 3 : row->type == 25 ? 5 : kGmSkNoClass; break;
        }
    }
    // Target badge.
    bool targetUnmet = false;
    st.target = kGmSkNoTarget;
    // Only the low five bits are requirements. If none is set, there is no target badge.
    const u32 r = row ? row->targetType & 0x1F : 0;
    if (row && owner && owner == ChCliGetOwnAgentId() && r) {
        u32 met = 0;
        const u32 target = s_queries.marked();
        // No target or an invalid one leaves allegiance at 0, so met stays 0 and every requirement
        // counts as unmet.
        const u32 allegiance = target && AvIsAgentValid(target) ? s_queries.allegiance(target) : 0;
        if (allegiance == 2 || allegiance == 3) {
            const u32 byte = s_queries.flagByte(target), flags = s_queries.stateFlags(target);
            if (byte == 3) met |= 1;
            if (byte == 1) met |= 2;
            if (byte == 2) met |= 4;
            if (flags & 0x80) met |= 8;
            if (flags & 0x800) met |= 16;
            met &= r;
        }
        // One badge stands for all required bits, chosen in the order 2, 4, 1, 8, 16.
        st.target = (r & 2) ? 1 : (r & 4) ? 2 : (r & 1) ? 0 : (r & 8) ? 3 : 4;
        // Every required bit must be met. With r = 10, flag byte 1 and state bit 0x80 clear, met
        // is 2, so bit 8 remains and the target is unmet.
        targetUnmet = (r & ~met) != 0;
    }
    // Weapon badge.
    bool weaponUnmet = false;
    st.weapon = kGmSkNoWeapon;
    const u32 b = row ? row->itemBits & 0xFF : 0;
    if (row && owner && b) {
        st.weapon = WeaponBadge(b);
        // While observing, the weapon is not checked and so never counts as unmet.
        if (st.weapon != kGmSkNoWeapon && !MsCliIsObserving()) {
            u32 shown = 0;
            const u32 item = ItCliHasInventory(owner) ? ItCliGetEquippedItem(owner, 0, &shown) : 0;
            u32 bit = 0;
            if (item && ItCliItemExists(item))
                if (const ItemInfo* info = ItCliGetItemInfo(item)) bit = WeaponBit(info->type);
            // Unlike the target bits these are alternatives, and one match is enough: 0x18 accepts
            // type 32 (0x08) but not type 2 (0x01). An empty hand or missing inventory leaves bit
            // at 0 and is unmet.
            weaponUnmet = !(b & bit);
        }
    }
    // With live status, target and weapon badges remain only as warnings of something unmet.
    // Without it the target badge stays as plain information, the weapon badge is dropped and
    // unmet is 0. The class badge is kept either way.
    if (style & GM_SKIMAGE_STYLE_STATUS) {
        if (!targetUnmet) st.target = kGmSkNoTarget;
        if (!weaponUnmet) st.weapon = kGmSkNoWeapon;
        st.unmet = targetUnmet || weaponUnmet;
    } else {
        st.weapon = kGmSkNoWeapon;
        st.unmet = 0;
    }
    return st;
}

// The texture origin goes to the y1 edge, because texture rows run down while y grows upward. The
// material must not be null.
HHandle GmCtlSkImageMakeQuad(const FrRectF& r, HHandle material, FrUv o, FrUv sz) {
    KV_ASSERTM(material, kWho);
    const FrModelVertex v[4] = {{r.x0, r.y0, 0, o.u, o.v + sz.v},
                                {r.x1, r.y0, 0, o.u + sz.u, o.v + sz.v},
                                {r.x0, r.y1, 0, o.u, o.v},
                                {r.x1, r.y1, 0, o.u + sz.u, o.v}};
    static const u16 kIndices[6] = {0, 2, 1, 1, 2, 3};
    return FrModelBuild(v, 4, kIndices, 6, material);
}

void GmCtlSkImageSetAgentQueriesForTest(const GmCtlSkAgentQueries* q) {
    const GmCtlSkAgentQueries& defaults = kAgentQueries;
    s_queries = q ? *q : defaults;
    // A member left null keeps the default.
    if (!s_queries.marked) s_queries.marked = defaults.marked;
    if (!s_queries.allegiance) s_queries.allegiance = defaults.allegiance;
    if (!s_queries.flagByte) s_queries.flagByte = defaults.flagByte;
    if (!s_queries.stateFlags) s_queries.stateFlags = defaults.stateFlags;
}

// ClassInit reads the setting once, so a replacement has to be in place before the class starts.
void GmCtlSkImageSetDeviceSettingForTest(u32 (*setting18)()) { s_setting18 = setting18 ? setting18 : DeviceSetting18; }

namespace IGmCtlSkImage {

// Connects the frame events of UiCtlInstance to the functions above, which do the work on the
// SkImage part.
class CSkImage final : public SkImage {
public:
    static void OnClassInit() { ClassInit(); }
    static void OnClassExit() { ClassExit(); }
    void OnAttach(uintptr_t) override {
        EvaluateStatus(this, Style());
        if (Style() & GM_SKIMAGE_STYLE_STATUS)
            for (u32 code : kNotifications) FrameRegisterNotify(frameId, code);
    }
    void OnDetach() override {
        DropModel(this);
        // Returns the reference SetSkill took for the current icon. The cache is looked up again
        // and tested, since the lookup can yield null.
        if (iconFile)
            if (GmCtlTextureCache* cache = GmCtlSkImageCacheGet()) GmCtlTextureCacheRelease(cache, iconFile);
    }
    void OnPaint(uintptr_t w) override { Paint(this, Style(), reinterpret_cast<const FrPaintInfo*>(w)); }
    void OnChildNotify(uintptr_t w) override {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        // When the clock reports its end, removing it lets Priority show an anim marker or
        // highlight it was holding back.
        if (n && n->childId == GM_SKIMAGE_CHILD_CLOCK && n->code == GM_SKEFFECT_NOTIFY_CLOCK_DONE) {
            DestroyChild(this, GM_SKIMAGE_CHILD_CLOCK);
            Priority(this);
        }
    }
    // Only the label is placed here; the model takes the new size at the next Paint.
    void OnSize(uintptr_t) override { PlaceKeyLabel(this); }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t) {
        // Codes from FrMsgUiBase upward are the registered notifications, lower ones are control
        // messages.
        if (info->code >= FrMsgUiBase) return Notification(this, Style(), info->code, w), 0;
        return Control(this, Style(), info->code, w);
    }

private:
    // Read from the frame at each use rather than stored, so there is no copy to keep in step.
    u32 Style() const { return FrameTestStyle(frameId, ~0u); }
};

}  // namespace IGmCtlSkImage

bool GmCtlSkImageGetView(u32 frame, GmCtlSkImageView* out) {
    // A frame that is not a skill icon gives null here; the function then returns false and leaves
    // out untouched.
    const SkImage* s = UiCtlInstanceOf<CSkImage>(frame, GmCtlSkImageProc);
    if (!s) return false;
    *out = {s->skill, s->iconFile, s->highlight, s->dimmed, s->owner, s->shape};
    return true;
}

u32 GmCtlSkImageProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CSkImage>::Proc(info, w, l);
}

HHandle GmCtlSkMaterialFromTexture(HHandle texture) {
    KV_ASSERTM(texture, kWho);
    // Operation 0 is the replace step MakeMaterial uses for the icon, here without a shape mask
    // after it.
    const u32 op = 0, flags = 0;
    const s32 coords = 0;
    return FrGr().GrMaterialCreate(1, &texture, &op, &flags, &coords, nullptr, kMaterialFlags, 0);
}
