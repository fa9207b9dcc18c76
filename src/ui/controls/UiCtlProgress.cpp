/*
 * Draws four looks of a progress bar over the engine's progress control, which holds the value,
 * the maximum and the label. Messages reach CLook, which hands drawing and invalidation to the
 * look and offers it the remaining control messages before passing them on. Setters store state
 * and clear content layers; Draw rebuilds the layers named in its mask, and ticks fade or recolour
 * models already kept. The Effect look instead keeps two lasting models and only moves and
 * repaints them. Skins, arrow images and the effect quad are shared from OnClassInit to
 * OnClassExit, while each instance closes its own models in OnDetach.
 */
#include "ui/controls/UiCtlProgress.h"

#include <algorithm>
#include <cmath>

#include "base/rtl/Array.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "const/ConstColor.h"
#include "engine/controls/CtlProgress.h"
#include "frames/FrApi.h"
#include "frames/FrCache.h"
#include "frames/FrContent.h"
#include "frames/FrGraphics.h"
#include "frames/FrModel.h"
#include "frames/FrMsg.h"
#include "frames/FrRect.h"
#include "frames/FrText.h"
#include "graphics/core/GrModel.h"
#include "graphics/core/GrTrans.h"
#include "graphics/texture/GrTexture.h"
#include "platform/storage/File.h"
#include "ui/UiCtlInstance.h"
#include "ui/UiSmooth.h"

namespace IUiCtlProgress {

constexpr u32 kBlend = 7;
// Layer n is bit 1 << n in the paint and clear masks, so 0x30 means layers 4 and 5 and 0x200 means
// layer 9.
constexpr u32 kLayers = 10;
constexpr u32 kLabelColor = 0xFFF0F0F0;

// Fade weight: rises from 0 to 1 as t counts down from T.
float Fade(float t, float T) {
    // A smoothstep over b = 1 - t / T: with T 0.3, a t of 0.3 gives 0, 0.15 gives 0.5 and 0 gives
    // 1. A T of zero counts as a finished fade. Callers keep t between 0 and T, because for a
    // negative b the curve rises again.
    if (!(T > 0)) return 1;
    const float b = 1 - t / T;
    return std::clamp(3 * b * b - 2 * b * b * b, 0.0f, 1.0f);
}

u32 AlphaByte(float a) {
    // Clamped before rounding, so that a weight outside 0 to 1 cannot spill out of the byte; 0.5
    // gives 128.
    return u32(std::lround(std::clamp(a, 0.0f, 1.0f) * 255));
}

void FileName(u32 file, char16_t name[16]) {
    FileIdToName(file, name);
}

// The caller owns the returned handle and closes it, or hands it to a skin that ReleaseSkin
// closes.
HHandle LoadTexture(u32 file) {
    char16_t name[16];
    FileName(file, name);
    return FrGr().GrTextureLoad(name, 48);
}

// Clamped at the cell's edges: a stretched first or last texel column must
// not pick up the opposite edge.
HHandle TextureMaterial(HHandle texture) {
    u32 blend = kBlend, flags = 0x12 | 0x180;
    return FrGr().GrMaterialCreate(1, &texture, &blend, &flags, nullptr, nullptr, 0x3E0, 0);
}

// The skin is reset as well as closed, so that filling it again passes the "filled twice"
// assertions and Bar falls back to the plain bar meanwhile.
void ReleaseSkin(UiProgressSkin* s) {
    HandleClose(s->material);
    HandleClose(s->texture);
    *s = UiProgressSkin{};
}

// A quarter turn back, for bars built in the turned rectangle.
void TurnBack(HHandle model) {
    // The rows send (x, y) to (-y, x), the inverse of Turned: the turned corner (0, -20) comes
    // back to (20, 0).
    const float row0[4] = {0, -1, 0, 0}, row1[4] = {1, 0, 0, 0}, row2[4] = {0, 0, 1, 0};
    GrTransIdentity(2);
    GrTransMultRows(2, row0, row1, row2);
    GrModelSetTransform(model, 0);
}

// A square counts as horizontal.
bool Vertical(const FrRectF& r) {
    return (r.x1 - r.x0) < (r.y1 - r.y0);
}

// Lays a vertical bar on its side so that the builders need to work along x only. The rectangle
// {10, 0, 20, 100} becomes {0, -20, 100, -10}, 100 long and 10 high, and y0 becomes the end the
// bar fills from. TurnBack must be applied to the model built from it.
FrRectF Turned(const FrRectF& r) {
    return Vertical(r) ? FrRectF{r.y0, -r.x1, r.y1, -r.x0} : r;
}

FrRectF Grown(const FrRectF& r, float left, float bottom, float right, float top) {
    return {r.x0 - left, r.y0 - bottom, r.x1 + right, r.y1 + top};
}

// The models a style keeps per content layer; a layer's list is released
// before the layer is drawn again.
struct Lists {
    // Owns its handles: whatever is pushed here is closed by Release and must not be closed
    // elsewhere.
    std::vector<HHandle> layer[kLayers];
    void Release(u32 i) {
        for (HHandle m : layer[i]) HandleClose(m);
        layer[i].clear();
    }
    void ReleaseAll() {
        for (u32 i = 0; i < kLayers; ++i) Release(i);
    }
    // Reaches the listed models only. Models that need an alpha or colour of their own, such as a
    // fading old bar, are therefore kept in separate members.
    void SetAlpha(u32 alpha) const {
        for (const auto& l : layer)
            for (HHandle m : l) FrGr().GrModelSetAlpha(m, alpha);
    }
};

// Adds a model the caller keeps to a layer being rebuilt.
void Show(u32 frame, HHandle model, u32 layer) {
    // A null model, as the builders return for an empty rectangle, adds nothing.
    if (model) FrameAddContent(frame, 1, &model, layer);
}

// A bar of a skin (or the plain bar without one) in the paint rectangle,
// turned for a vertical bar.
HHandle Bar(const FrRectF& client, const UiProgressSkin* skin, u32 value, u32 maximum) {
    const FrRectF r = Turned(client);
    // A missing skin, a kind or slot of none, or a texture that failed to load all end in the
    // plain bar. The caller owns the result, which may be null.
    HHandle m = skin && skin->texture ? UiProgressBuildBar(r, *skin, value, maximum)
                                      : UiProgressBuildPlainBar(r, value, maximum);
    if (m && Vertical(client)) TurnBack(m);
    return m;
}

// A label's models, kept in the list; returns the width laid out.
float AddLabel(u32 frame, const char16_t* text, FrRectF rect, u32 extraFlags, std::vector<HHandle>* list, u32 layer) {
    TArray<HHandle> models;
    FrRectF bounds{};
    FrTextLayoutOut out{FR_TEXT_WANT_BOUNDS, &bounds, nullptr, nullptr, nullptr};
    FrameDrawText(frame, {text, ~0u, &rect, 21, -1, extraFlags, kLabelColor, &out, &models});
    if (models.Count()) FrameAddContent(frame, models.Count(), models.Ptr(), layer);
    // The list now owns the text models, and Release closes them before the layer is drawn again.
    for (u32 i = 0; i < models.Count(); ++i) list->push_back(models[i]);
    // Bounds that are empty count as width 0, which UiProgressAddArrows takes as no label.
    return bounds.x1 > bounds.x0 ? bounds.x1 - bounds.x0 : 0;
}

bool LabelFits(u32 frame, const FrRectF& r) {
    // The text may be a little taller than the bar: a line height of 20 still fits a bar 17 high.
    // Vertical bars get no label by this test.
    return !Vertical(r) && FrameGetTextHeight(frame) * 0.85f <= r.y1 - r.y0;
}

void NineSlice(u32 frame, u32 file, FrSizeF size, FrRectF rect, float inset, u32 layer, HHandle* out) {
    // An empty rectangle returns without writing to out, so callers set the handle to null
    // beforehand.
    if (!(rect.x1 > rect.x0 && rect.y1 > rect.y0)) return;
    char16_t name[16];
    FileName(file, name);
    const FrRectF insets{inset, inset, inset, inset};
    FrameAddTextureEx(frame, rect, insets, name, size, kBlend, 0, layer, out);
}

void Thirds(u32 frame, u32 file, FrSizeF size, FrRectF rect, u32 layer, HHandle* out) {
    // As in NineSlice, out stays as it was for an empty rectangle.
    if (!(rect.x1 > rect.x0 && rect.y1 > rect.y0)) return;
    char16_t name[16];
    FileName(file, name);
    FrameAddTextureThirds(frame, rect, name, size, kBlend, 0, layer, out);
}

void RegisterTick(u32 frame, bool* registered) {
    // Ticks are asked for at the first animation only; the flag belongs to the instance and is not
    // cleared again, so repeated fades do not register twice.
    if (*registered) return;
    *registered = true;
    FrameRegisterNotify(frame, FrMsgTick);
}

float TickSeconds(uintptr_t wparam) {
    // The comparison also turns a NaN into 0, so a bad step cannot run the fade timers backwards.
    const float dt = reinterpret_cast<const FrTickMsg*>(wparam)->smoothed;
    return dt > 0 ? dt : 0;
}

// A setting that, when it changes, redraws the layers of the mask.
template <class T>
void Change(u32 frame, T* field, T value, u32 mask) {
    // An unchanged value keeps the layers, which spares rebuilding models when a caller sends the
    // same setting again and again.
    if (*field == value) return;
    *field = value;
    FrameClearContentLayer(frame, mask);
}

// What every look shares: the engine's bar below it, which keeps the value
// and the label, and the messages each look answers in its own way.
class CLook : public UiCtlInstance {
public:
    // Names the engine's progress bar as the class below, the one that receives what a look does
    // not answer.
    static void OnClassQuery(FrClassQuery* q) { *q->outBase = CtlProgressProc; }
    // The margins, the size and the opacity are the look's alone; the bar
    // below would answer them too.
    bool OnAnswer(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case FrMsgGetMargins: {
                FrRectF m{};
                if (!Margins(&m)) return false;
                // The rectangle pointer may be null; the message still counts as answered.
                if (auto* out = reinterpret_cast<FrRectF*>(l)) *out = m;
                return true;
            }
            case FrMsgAlpha: return SetOpacity(*reinterpret_cast<const float*>(w));
            case FrMsgMeasure:
                // Takes the full width on offer and only sets the height.
                if (const auto* m = reinterpret_cast<const FrMeasureMsg*>(w))
                    FrameAnswerMeasure(w, {m->availableWidth, Height()});
                return true;
            default: return false;
        }
    }
    u32 OnControl(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
        switch (info->code) {
            case CTL_PROGRESS_MSG_DRAW_BAR: Draw(reinterpret_cast<const CtlProgressBarDraw*>(w)); return 0;
            case CTL_PROGRESS_MSG_INVALIDATE: Invalidate(u32(w)); return 0;
            // What the look does not know goes on to the bar below, which is how messages about
            // the value, maximum and label get there.
            default: return Own(info->code, w) ? 0 : FrameDefProc(info, w, l);
        }
    }

protected:
    // False leaves the margins to the bar below.
    virtual bool Margins(FrRectF* out) const = 0;
    // False leaves the opacity to the bar below.
    virtual bool SetOpacity(float) { return false; }
    // A line of the label's font with a pixel above and below.
    virtual float Height() const { return FrameGetTextHeight(frameId) + 2; }
    // Must rebuild just the layers set in d->paint.layers and leave the models of the other layers
    // alone, since those are still shown.
    virtual void Draw(const CtlProgressBarDraw* d) = 0;
    // parts: 1 the value, 2 the maximum, 4 the label.
    virtual void Invalidate(u32 parts) = 0;
    // The look's own control messages; false passes the message on.
    virtual bool Own(u32 code, uintptr_t w) = 0;
};


// --- Arrows, shared by the Mission and Attrib looks, counted ---

constexpr u32 kArrowFile = 31522;
HFrameImageList s_arrows = nullptr;
// Counts classes, not instances: the Mission and Attrib looks each take one use in OnClassInit and
// give it back in OnClassExit.
u32 s_arrowUsers = 0;

void ArrowsAcquire() {
    // The first user loads the list and later ones share it.
    if (s_arrowUsers++ == 0) {
        char16_t name[16];
        FileName(kArrowFile, name);
        s_arrows = FrameImageListLoad(0, kBlend, 0, {10, 16}, {32, 16}, name, 2);
    }
}

void ArrowsRelease() {
    KV_ASSERTM(s_arrowUsers > 0, "UiCtlProgress: arrows released once too often");
    // The last user closes the list. The null then makes UiProgressAddArrows do nothing and lets a
    // later acquire load afresh.
    if (--s_arrowUsers == 0) {
        HandleClose(s_arrows);
        s_arrows = nullptr;
    }
}

// --- Load ---

constexpr u32 kLoadKinds = 4;
// Indexed by kind; Skin gives null for a kind past the end.
constexpr u32 kLoadFiles[kLoadKinds] = {205419, 205420, 205421, 205422};
constexpr u32 kLoadBorder = 205423, kLoadFlash0 = 205424, kLoadFlash1 = 205425;
constexpr float kLoadFade = 0.3f, kFlashRise = 0.2f, kFlashFall = 1.0f;
UiProgressSkin s_loadSkins[kLoadKinds];

// Loads the files into one image list of the cell size and reads each entry
// back as its own texture; recolour, when given, is applied per entry.
void PackSkins(UiProgressSkin* skins, u32 count, const u32* files, FrSizeF cell, s32 fill, s32 edge,
               void (*recolour)(u32 entry, HHandle texture) = nullptr) {
    // The list is only a means to cut the files to cells: it is closed at the end, while the skins
    // keep the textures read from it.
    HFrameImageList list = FrameImageListCreate(21, kBlend, 0, cell);
    for (u32 i = 0; i < count; ++i) {
        KV_ASSERTM(!skins[i].texture, "UiCtlProgress: skin filled twice");
        // The entry is allocated even if its file then fails to load, so entry i and skin i stay
        // in step.
        const u32 entry = FrameImageListAllocEntry(list);
        KV_ASSERTM(entry == i, "UiCtlProgress: skin entry out of order");
        if (HHandle t = LoadTexture(files[i])) {
            const s32 origin[2] = {0, 0};
            FrameImageListSetEntry(list, entry, t, origin, 0, 0);
            HandleClose(t);
        }
    }
    // A second pass, so that each entry has been set before the first one is read back.
    for (u32 i = 0; i < count; ++i) {
        FrUv size{}, half{};
        UiProgressSkin& s = skins[i];
        s.texture = FrameImageListGetEntryRect(list, i, &size, &half);
        KV_ASSERTM(s.texture != nullptr, "UiCtlProgress: skin not filled");
        // Changes the texture of this entry alone, which lets several entries start from the same
        // file and end up in different colours.
        if (recolour) recolour(i, s.texture);
        s.material = TextureMaterial(s.texture);
        // The cell covers size from the offset half within the texture, so u runs from half.u to
        // half.u + size.u, and v likewise.
        s.umin = half.u, s.vmin = half.v, s.umax = half.u + size.u, s.vmax = half.v + size.v;
        s.cellWidth = s32(cell.w), s.cellHeight = s32(cell.h);
        // Columns are counted in texels from the cell's left; UiProgressBuildBar puts the value
        // position between them.
        s.fillColumn = fill, s.edgeColumn = edge;
    }
    HandleClose(list);
}

// Uses layer 4 for the current bar, 5 for the bar fading out, 6 for the label, 8 for the border
// and 9 for the flash.
class CLoad : public CLook {
public:
    Lists lists;
    float opacity = 1;
    // Seconds left of the change of kind, from kLoadFade down to 0; above 0 it implies that
    // previousKind is a real kind.
    float fadeLeft = 0;
    u32 previousKind = kUiProgressKindNone;
    // Held outside the lists because its alpha is the fade times the opacity, not the opacity
    // alone.
    HHandle oldModel = nullptr;
    u32 kind = kUiProgressKindNone;
    float flashElapsed = 0;
    HHandle flashModel = nullptr;
    float flashIntensity = 0;
    // 0 or 1 is a running flash and picks its texture; 2 is idle.
    u32 flashPhase = 2;
    u32 requestedKind = kUiProgressKindNone;
    bool ticking = false;

    void ApplyAlphas() {
        const auto& gr = FrGr();
        // With 0.15 s left of 0.3 and full opacity the old bar gets alpha 128. The new bar stands
        // at the plain opacity from the start, so only the old one fades.
        if (oldModel) gr.GrModelSetAlpha(oldModel, AlphaByte((1 - Fade(fadeLeft, kLoadFade)) * opacity));
        if (flashModel) gr.GrModelSetAlpha(flashModel, AlphaByte(flashIntensity * opacity));
        lists.SetAlpha(AlphaByte(opacity));
    }

    void SetKind(u32 k) {
        if (k > kUiProgressKindNone) {
            LOG_KEYED(2, "UiCtlProgressLoad: kind %u is none", k);
            k = kUiProgressKindNone;
        }
        requestedKind = k;
        // Tested after the clamp, so an out-of-range kind on a bar that already has none causes no
        // redraw.
        if (k == kind) return;
        previousKind = kind;
        kind = k;
        // A change to or from no kind happens at once, as there is no skinned bar to fade on one
        // of the sides. A change during a fade drops the older bar and starts a full fade from the
        // kind just left.
        if (kind == kUiProgressKindNone || previousKind == kUiProgressKindNone) {
            fadeLeft = 0;
        } else {
            fadeLeft = kLoadFade;
            RegisterTick(frameId, &ticking);
        }
        // Both layers are cleared: 4 gets the new bar, and 5 gets the old one or is emptied.
        FrameClearContentLayer(frameId, 0x30);
    }

    void Flash(u32 phase) {
        // Restarts a flash already running. The intensity stays 0 until the next tick, so the new
        // overlay appears invisible and rises from there.
        flashPhase = phase;
        flashElapsed = 0;
        flashIntensity = 0;
        RegisterTick(frameId, &ticking);
        FrameClearContentLayer(frameId, 1u << 9);
    }

    void Tick(float dt) {
        bool changed = false;
        if (fadeLeft > 0) {
            fadeLeft = std::max(0.0f, fadeLeft - dt);
            // At the end of the fade a redraw of layer 5 closes the old bar, since Draw builds one
            // only while fadeLeft is above 0.
            if (fadeLeft == 0) FrameClearContentLayer(frameId, 0x30);
            changed = true;
        }
        if (flashPhase != 2) {
            flashElapsed += dt;
            // The flash rises for 0.2 s and falls for 1 s. Fade is used in both directions: at 0.1
            // s it gets t 0.1 of 0.2 and gives 0.5, at 0.7 s it gets t 0.5 of 1 and gives 0.5 on
            // the way down.
            if (flashElapsed < kFlashRise) {
                flashIntensity = Fade(kFlashRise - flashElapsed, kFlashRise);
            } else if (flashElapsed >= kFlashRise + kFlashFall) {
                // Reached at 1.2 s, or at once if a single long step jumps over the rise and the
                // fall. The redraw then removes the overlay.
                flashPhase = 2;
                flashIntensity = 0;
                FrameClearContentLayer(frameId, 1u << 9);
            } else {
                flashIntensity = Fade(flashElapsed - kFlashRise, kFlashFall);
            }
            changed = true;
        }
        if (changed) ApplyAlphas();
    }

    const UiProgressSkin* Skin(u32 k) const { return k < kLoadKinds ? &s_loadSkins[k] : nullptr; }

    void Draw(const CtlProgressBarDraw* d) override {
        const u32 mask = d->paint.layers;
        const FrRectF& c = d->paint.client;
        for (u32 i = 0; i < kLayers; ++i)
            if (mask >> i & 1) lists.Release(i);
        if (mask & 0x10) {
            HHandle m = Bar(c, Skin(kind), d->value, d->maximum);
            // Shown and then handed to the list, which closes it at the next redraw of layer 4.
            Show(frameId, m, 4);
            if (m) lists.layer[4].push_back(m);
        }
        if (mask & 0x20) {
            // Closed by hand, because the release loop above covers the lists only; the same goes
            // for flashModel.
            HandleClose(oldModel);
            oldModel = nullptr;
            if (fadeLeft > 0) {
                oldModel = Bar(c, Skin(previousKind), d->value, d->maximum);
                Show(frameId, oldModel, 5);
            }
        }
        if ((mask & 0x40) && d->label && LabelFits(frameId, c))
            AddLabel(frameId, d->label, {c.x0, c.y0 - 1, c.x1, c.y1 - 1}, 64, &lists.layer[6], 6);
        // Grows by 3 at the left and bottom, 4 at the right and 2 at the top, so {10, 10, 110, 26}
        // becomes {7, 7, 114, 28}. The border and the flash share this rectangle and so coincide.
        const FrRectF outer = Grown(c, 3, 3, 4, 2);
        if (mask & 0x100) {
            HHandle m = nullptr;
            NineSlice(frameId, kLoadBorder, {32, 32}, outer, 16, 8, &m);
            if (m) lists.layer[8].push_back(m);
        }
        if (mask & 0x200) {
            HandleClose(flashModel);
            flashModel = nullptr;
            if (flashPhase != 2)
                NineSlice(frameId, flashPhase == 0 ? kLoadFlash0 : kLoadFlash1, {32, 32}, outer, 16, 9, &flashModel);
        }
        // Fresh models do not carry the current opacity or fade yet, so the alphas are set again
        // after each rebuild.
        ApplyAlphas();
    }

    void OnDetach() override {
        lists.ReleaseAll();
        HandleClose(oldModel);
        HandleClose(flashModel);
        oldModel = flashModel = nullptr;
    }

    static void OnClassInit() { PackSkins(s_loadSkins, kLoadKinds, kLoadFiles, {256, 16}, 180, 186); }
    static void OnClassExit() {
        for (UiProgressSkin& s : s_loadSkins) ReleaseSkin(&s);
    }
    void OnAttach(uintptr_t) override {
        // Custom alpha goes with SetOpacity, which keeps the opacity and multiplies it into each
        // model's own fade.
        if (FrameIsValid(frameId)) FrameSetCustomAlpha(frameId, 1);
    }
    void OnTick(uintptr_t w) override { Tick(TickSeconds(w)); }
    bool Margins(FrRectF* out) const override {
        *out = {4, 2, 4, 2};
        return true;
    }
    bool SetOpacity(float o) override {
        opacity = o;
        ApplyAlphas();
        return true;
    }
    void Invalidate(u32 parts) override {
        // Both bars are built from the value and the maximum, so a change of either redraws the
        // old one as well.
        if (parts & 3) FrameClearContentLayer(frameId, 0x30);
        if (parts & 4) FrameClearContentLayer(frameId, 0x40);
    }
    bool Own(u32 code, uintptr_t w) override {
        switch (code) {
            case UI_PROGRESS_LOAD_MSG_FLASH0: Flash(0); return true;
            case UI_PROGRESS_LOAD_MSG_FLASH1: Flash(1); return true;
            case UI_PROGRESS_LOAD_MSG_KIND: SetKind(u32(w)); return true;
            default: return false;
        }
    }
};

// --- Mission ---

constexpr u32 kMissionFill = 198581, kMissionOverlay = 198582, kMissionBorder = 198583;
constexpr float kColorTime = 0.5f;
UiProgressSkin s_missionFill, s_missionOverlay;

// Unlike PackSkins this uses the whole texture, from 0 to 1, as the cell. If the file does not
// load, the skin keeps a null texture and Bar builds the plain bar.
void MissionSkin(UiProgressSkin* s, u32 file) {
    KV_ASSERTM(!s->texture, "UiCtlProgress: skin filled twice");
    s->texture = LoadTexture(file);
    if (s->texture) s->material = TextureMaterial(s->texture);
    s->umin = s->vmin = 0, s->umax = s->vmax = 1;
    s->cellWidth = s->cellHeight = 16;
    s->fillColumn = 6, s->edgeColumn = 5;
}

struct ColorAnimator {
    float left = 0;
    u32 from = 0xFFFFFFFF, to = 0xFFFFFFFF;

    // Blends each byte of the colour on its own, so the channel order does not matter. From 0xFF
    // to 0x00 with 0.25 s left the weight is 0.5 and the byte 127; with nothing left the result is
    // exactly the target.
    u32 Now() const {
        const float w = Fade(left, kColorTime);
        u32 out = 0;
        for (u32 shift = 0; shift < 32; shift += 8) {
            const float a = float(from >> shift & 0xFF), b = float(to >> shift & 0xFF);
            out |= (u32(std::floor(a + (b - a) * w)) & 0xFF) << shift;
        }
        return out;
    }
    void Start(u32 color) {
        // Must come before the other two assignments, as Now reads them. Starting from the colour
        // on show avoids a jump when a new colour arrives in the middle of a change.
        from = Now();
        to = color;
        left = kColorTime;
    }
    void Tick(float dt, HHandle model) {
        if (left <= 0) return;
        // The time runs on even without a model. The step that reaches 0 still applies the colour,
        // so the change ends exactly on the target.
        left = std::max(0.0f, left - dt);
        Apply(model);
    }
    void Apply(HHandle model) const {
        if (!model) return;
        const u32 c = Now();
        GrModelSetColor(model, &c);
    }
};

// Uses layer 4 for the fill, 5 for an overlay of the same length, 6 for the arrows and 8 for the
// border. It draws no label.
class CMission : public CLook {
public:
    Lists lists;
    s32 arrows = 0;
    HHandle border = nullptr;
    ColorAnimator borderColor;
    // Kept apart from the lists, like the border, because the ticks recolour it between redraws.
    HHandle fill = nullptr;
    ColorAnimator fillColor;

    void Draw(const CtlProgressBarDraw* d) override {
        const u32 mask = d->paint.layers;
        const FrRectF& c = d->paint.client;
        for (u32 i = 0; i < kLayers; ++i)
            if (mask >> i & 1) lists.Release(i);
        if (mask & 0x10) {
            HandleClose(fill);
            fill = Bar(c, &s_missionFill, d->value, d->maximum);
            // A rebuilt model starts without the animated colour, so it is applied before the fill
            // is shown; the border below is treated the same way.
            fillColor.Apply(fill);
            Show(frameId, fill, 4);
        }
        if (mask & 0x20) {
            HHandle m = Bar(c, &s_missionOverlay, d->value, d->maximum);
            Show(frameId, m, 5);
            if (m) lists.layer[5].push_back(m);
        }
        if ((mask & 0x40) && arrows != 0) {
            const float h = FrameGetTextHeight(frameId);
            // The arrow run requires a count other than 0 and a positive height, hence the two
            // tests. The 0 says that no label stands in the middle.
            if (h > 0) UiProgressAddArrows(frameId, 6, c, arrows, h, 0, &lists.layer[6]);
        }
        if (mask & 0x100) {
            HandleClose(border);
            border = nullptr;
            Thirds(frameId, kMissionBorder, {16, 16}, Grown(c, 3, 3, 3, 3), 8, &border);
            borderColor.Apply(border);
        }
    }

    void OnDetach() override {
        lists.ReleaseAll();
        HandleClose(border);
        HandleClose(fill);
        border = fill = nullptr;
    }

    static void OnClassInit() {
        MissionSkin(&s_missionFill, kMissionFill);
        MissionSkin(&s_missionOverlay, kMissionOverlay);
        ArrowsAcquire();
    }
    static void OnClassExit() {
        ReleaseSkin(&s_missionFill);
        ReleaseSkin(&s_missionOverlay);
        ArrowsRelease();
    }
    void OnAttach(uintptr_t) override {
        // Start only records the new colour and the ticks carry it to the models, so this look
        // registers for them from the beginning.
        if (FrameIsValid(frameId)) FrameRegisterNotify(frameId, FrMsgTick);
    }
    void OnTick(uintptr_t w) override {
        const float dt = TickSeconds(w);
        borderColor.Tick(dt, border);
        fillColor.Tick(dt, fill);
    }
    bool Margins(FrRectF* out) const override {
        *out = {2, 2, 2, 2};
        return true;
    }
    void Invalidate(u32 parts) override {
        if (parts & 3) FrameClearContentLayer(frameId, 0x30);
    }
    bool Own(u32 code, uintptr_t w) override {
        switch (code) {
            case UI_PROGRESS_MISSION_MSG_BORDER_COLOR:
            case UI_PROGRESS_MISSION_MSG_FILL_COLOR: {
                const auto* c = reinterpret_cast<const u32*>(w);
                KV_ASSERTM(c != nullptr, "UiCtlProgressMission: no colour");
                (code == UI_PROGRESS_MISSION_MSG_BORDER_COLOR ? borderColor : fillColor).Start(*c);
                return true;
            }
            // The sign survives the trip through the parameter: -3 sent as 0xFFFFFFFD is -3 again
            // here.
            case UI_PROGRESS_MISSION_MSG_ARROWS: Change(frameId, &arrows, s32(u32(w)), 0x40); return true;
            default: return false;
        }
    }
};

// --- Effect ---

HHandle s_effectQuad = nullptr;

// Keeps a backdrop and a fill for its whole life. Changes of size or value alter their transforms,
// and changes of colour, flash or opacity alter their paint, so no content layer needs clearing.
class CEffect : public CLook {
public:
    SmoothedFloat flash{0.5f, 0, 0, 0};  // the flash settles back to 0
    float opacity = 1;
    u8 color[4] = {255, 255, 255, 255};  // blue, green, red, alpha
    HHandle backdrop = nullptr, fill = nullptr;
    bool ticking = false;

    void ApplyColors() {
        // The opacity is squared: 0.5 gives alpha 64. It alone sets the alpha; the fourth byte of
        // color is not used here.
        const u32 alpha = AlphaByte(opacity * opacity);
        const u32 black = alpha << 24;
        u32 c = alpha << 24;
        for (u32 i = 0; i < 3; ++i) {
            const float v = float(color[i]);
            // The flash moves each channel toward white: 100 becomes 178 at a flash of 0.5 and 255
            // at 1.
            c |= u32(std::lround(std::clamp(v + (255 - v) * flash.value, 0.0f, 255.0f))) << (8 * i);
        }
        Paint(backdrop, black);
        Paint(fill, c);
    }

    // The colour goes into the model and into its material, which is what
    // the device draws with.
    static void Paint(HHandle model, u32 argb) {
        if (!model) return;
        GrModelSetColor(model, &argb);
        // Reorders the packed colour, with blue in the lowest byte, into the red, green, blue,
        // alpha bytes the material takes.
        const u8 rgba[4] = {u8(argb >> 16), u8(argb >> 8), u8(argb), u8(argb >> 24)};
        HHandle material = FrGr().GrMaterialCreateColor(rgba, 0x3E0, 0);
        FrGr().GrModelSetMaterial(model, 0, material);
        HandleClose(material);
    }

    static void Place(HHandle model, FrRectF r) {
        if (!model) return;
        // The quad spans 0 to 1 on both axes, so the rectangle's size is the scale and its lower
        // left corner the offset. The transform replaces the previous one and does not add to it.
        const float scale[3] = {r.x1 - r.x0, r.y1 - r.y0, 1}, offset[3] = {r.x0, r.y0, 0};
        GrTransIdentity(2);
        GrTransScaleTranslate(2, scale, offset);
        GrModelSetTransform(model, 0);
    }

    void Layout() {
        FrSizeF size{};
        FrameGetGeometry(frameId, nullptr, &size, nullptr, nullptr);
        const float u = FrameGetPixelUnit();
        // Before the first layout the size can be 0, and a pixel unit of 0 would divide by zero
        // below; the models then stay where they are.
        if (size.w == 0 || size.h == 0 || !(u > 0)) return;
        // Snapped to whole pixels, so that the one-pixel rim left around the fill stays even.
        const float W = std::round(size.w / u) * u, H = std::round(size.h / u) * u;
        const FrRectF back{0, 0, W, H};
        const FrRectF inner{u, u, W - u, H - u};
        const u32 value = CtlProgressGetValue(frameId), maximum = CtlProgressGetMax(frameId);
        const float f = maximum ? float(value) / float(maximum) : 0.0f;
        // The fill moves in whole pixels: 1 of 3 on an inner width of 100 pixels gives 33. The
        // floor of 0.001 pixel keeps the scale above 0 for an empty bar.
        const float width = u * std::max(std::round(f * (inner.x1 - inner.x0) / u), 0.001f);
        Place(backdrop, back);
        Place(fill, {inner.x0, inner.y0, inner.x0 + width, inner.y1});
    }

    void Tick(float dt) {
        SmoothedFloatStep(flash, dt);
        ApplyColors();
    }

    void Draw(const CtlProgressBarDraw* d) override {
        // Only adds the lasting models again; their place and colour were set by Layout and
        // ApplyColors.
        if ((d->paint.layers & 1) && backdrop) FrameAddContent(frameId, 1, &backdrop, 0);
        if ((d->paint.layers & 2) && fill) FrameAddContent(frameId, 1, &fill, 1);
    }

    void OnDetach() override {
        HandleClose(backdrop);
        HandleClose(fill);
        backdrop = fill = nullptr;
    }

    static void OnClassInit() {
        // A white texture, so that the model's colour is what shows.
        static const u8 kWhite[4] = {255, 255, 255, 255};
        // The shared quad is made once, and each instance clones it in OnAttach.
        HHandle texture = FrGr().GrTextureCreateColorEx(kWhite, 0);
        HHandle material = TextureMaterial(texture);
        s_effectQuad = FrModelQuad({0, 0, 1, 1}, {0, 0}, {1, 1}, material);
        HandleClose(material);
        HandleClose(texture);
    }
    static void OnClassExit() {
        HandleClose(s_effectQuad);
        s_effectQuad = nullptr;
    }
    void OnAttach(uintptr_t) override {
        if (!FrameIsValid(frameId)) return;
        // Without the quad both models stay null, and Paint, Place and Draw skip them.
        if (s_effectQuad) {
            backdrop = GrModelClone(s_effectQuad);
            fill = GrModelClone(s_effectQuad);
        }
        FrameSetCustomAlpha(frameId, 1);
        ApplyColors();
        Layout();
    }
    void OnSize(uintptr_t) override { Layout(); }
    void OnTick(uintptr_t w) override { Tick(TickSeconds(w)); }
    bool Margins(FrRectF* out) const override {
        *out = {0, 0, 0, 0};
        return true;
    }
    bool SetOpacity(float o) override {
        opacity = o;
        ApplyColors();
        return true;
    }
    // Three pixels, whatever the font.
    float Height() const override { return 3 * FrameGetPixelUnit(); }
    void Invalidate(u32 parts) override {
        if (parts & 3) Layout();
    }
    bool Own(u32 code, uintptr_t w) override {
        switch (code) {
            case UI_PROGRESS_EFFECT_MSG_FLASH:
                // Jumps to full white at once, and the ticks then let it settle.
                flash.value = 1;
                ApplyColors();
                RegisterTick(frameId, &ticking);
                return true;
            case UI_PROGRESS_EFFECT_MSG_COLOR: {
                const auto* c = reinterpret_cast<const u8*>(w);
                KV_ASSERTM(c != nullptr, "UiCtlProgressEffect: no colour");
                // An unchanged colour is not painted again, which spares creating two materials.
                if (!std::equal(c, c + 4, color)) {
                    std::copy(c, c + 4, color);
                    ApplyColors();
                }
                return true;
            }
            default: return false;
        }
    }
};

// --- Attrib ---

constexpr u32 kAttribSlots = 18;
// Slots 0 to 6 serve types 0 to 6, slot 7 the cap bar, slots 8 and 9 types 7 and 8, and slots 10
// to 17 the teams. The team slots repeat one file because each copy is recoloured separately.
constexpr u32 kAttribFiles[kAttribSlots] = {205426, 205427, 205428, 205429, 205430, 205431, 205432, 205433, 205434,
                                            205436, 205435, 205435, 205435, 205435, 205435, 205435, 205435, 205435};
constexpr u32 kAttribCapSlot = 7;
constexpr u32 kAttribBackdropWide = 205437, kAttribBackdrop = 205438;
constexpr u32 kAttribHighlight[3] = {205439, 205440, 205441};
constexpr float kAttribFade = 0.2f;
constexpr u32 kFaintAlpha = 60;
UiProgressSkin s_attribSkins[kAttribSlots];

// Slot 10 + i in the colours of team i, team 7 for i = 0.
void TeamRecolour(u32 entry, HHandle texture) {
    if (entry < 10) return;
    // Slots 10 and 17 both take row 7, and slot 13 takes row 3.
    const u32 team = entry == 10 ? 7 : entry - 10;
    const float* row = ConstColorGetTeamRow(team);
    GrTextureAdjust(texture, row[0], row[1], row[2], row[3], row[4]);
}

// Uses layer 4 for the bar, 5 for either the cap bar or the bar fading out, 6 for the backdrop, 8
// for the label and arrows, and 9 for the highlight.
class CAttrib : public CLook {
public:
    Lists lists;
    float fadeLeft = 0;
    u32 previousSlot = kUiProgressSlotNone;
    HHandle oldModel = nullptr;
    u32 slot = kUiProgressSlotNone;
    // The default is the largest u32, so it is never below the maximum and means no cap.
    u32 cap = 0xFFFFFFFF;
    s32 arrows = 0;
    u32 type = kUiProgressTypeNone;
    u32 team = kUiProgressTeamNone;
    // The widest label so far. It only grows, so the arrows beside the label do not move in and
    // out as its text gets shorter and longer.
    float widestLabel = 0;
    // Bits 1 and 2, each switched by its own message.
    u32 highlight = 0;
    bool ticking = false;

    bool Faint() const { return FrameTestStyle(frameId, UI_PROGRESS_ATTRIB_FAINT) != 0; }

    // Type 7 skips to slot 8 because slot 7 belongs to the cap bar. With a team set only type 5
    // has a skin, so type 5 and team 3 give slot 13, while type 2 and team 3 give none.
    u32 SlotOf() const {
        if (team == kUiProgressTeamNone) {
            if (type <= 6) return type;
            if (type == 7) return 8;
            if (type == 8) return 9;
            return kUiProgressSlotNone;
        }
        return type == 5 ? 10 + team : kUiProgressSlotNone;
    }

    void ChangeSlot() {
        const u32 s = SlotOf();
        // Type and team arrive in separate messages, and only a change of the resulting slot
        // redraws the bar.
        if (s == slot) return;
        previousSlot = slot;
        slot = s;
        // A faint bar switches at once: its models keep one fixed alpha, which leaves nothing to
        // fade with.
        if (slot == kUiProgressSlotNone || previousSlot == kUiProgressSlotNone || Faint()) {
            fadeLeft = 0;
        } else {
            fadeLeft = kAttribFade;
            RegisterTick(frameId, &ticking);
        }
        FrameClearContentLayer(frameId, 0x30);
    }

    void SetType(u32 t) {
        if (t > kUiProgressTypeNone) {
            LOG_KEYED(2, "UiCtlProgressAttrib: type %u is none", t);
            t = kUiProgressTypeNone;
        }
        type = t;
        ChangeSlot();
    }

    void SetTeam(u32 t) {
        if (t > kUiProgressTeamNone) {
            LOG_KEYED(2, "UiCtlProgressAttrib: team %u is none", t);
            t = kUiProgressTeamNone;
        }
        team = t;
        ChangeSlot();
    }

    void OldAlpha() const {
        if (oldModel) FrGr().GrModelSetAlpha(oldModel, Faint() ? kFaintAlpha : AlphaByte(1 - Fade(fadeLeft, kAttribFade)));
    }

    void Tick(float dt) {
        if (fadeLeft <= 0) return;
        fadeLeft = std::max(0.0f, fadeLeft - dt);
        // While the fade runs only the alpha changes; at its end the redraw closes the old bar.
        if (fadeLeft > 0) OldAlpha();
        else FrameClearContentLayer(frameId, 0x30);
    }

    const UiProgressSkin* Skin(u32 s) const { return s < kAttribSlots ? &s_attribSkins[s] : nullptr; }

    // Takes ownership of the model through the layer's list, and gives it the fixed alpha of the
    // faint style.
    void Keep(HHandle m, u32 layer) {
        if (!m) return;
        Show(frameId, m, layer);
        lists.layer[layer].push_back(m);
        if (Faint()) FrGr().GrModelSetAlpha(m, kFaintAlpha);
    }

    void Draw(const CtlProgressBarDraw* d) override {
        const u32 mask = d->paint.layers;
        const FrRectF& c = d->paint.client;
        for (u32 i = 0; i < kLayers; ++i)
            if (mask >> i & 1) lists.Release(i);
        if (mask & 0x10) Keep(Bar(c, Skin(slot), d->value, d->maximum), 4);
        if (mask & 0x20) {
            HandleClose(oldModel);
            oldModel = nullptr;
            // A cap below the maximum takes layer 5, even during a fade. With a cap of 60 and a
            // maximum of 100 a second bar is drawn, filled to 60 percent.
            if (cap < d->maximum) {
                Keep(Bar(c, Skin(kAttribCapSlot), cap, d->maximum), 5);
            } else if (fadeLeft > 0) {
                oldModel = Bar(c, Skin(previousSlot), d->value, d->maximum);
                Show(frameId, oldModel, 5);
                OldAlpha();
            }
        }
        if (mask & 0x40) {
            HHandle m = nullptr;
            if (FrameTestStyle(frameId, UI_PROGRESS_ATTRIB_FRAMED))
                Thirds(frameId, kAttribBackdropWide, {32, 32}, Grown(c, 7, 2, 7, 2), 6, &m);
            else
                Thirds(frameId, kAttribBackdrop, {16, 16}, Grown(c, 2, 2, 2, 2), 6, &m);
            if (m) lists.layer[6].push_back(m);
        }
        if (mask & 0x100) {
            const bool wide = FrameTestStyle(frameId, UI_PROGRESS_ATTRIB_WIDE_LABEL) != 0;
            bool drawn = false;
            if (d->label && (wide || LabelFits(frameId, c))) {
                FrRectF r{c.x0, c.y0 - 1, c.x1, c.y1 - 1};
                // Widening both sides by the same amount lets a long label run past the bar
                // without moving its middle.
                if (wide) r.x0 -= 5000, r.x1 += 5000;
                const u32 before = u32(lists.layer[8].size());
                widestLabel = std::max(widestLabel, AddLabel(frameId, d->label, r, 16, &lists.layer[8], 8));
                if (Faint())
                    for (u32 i = before; i < lists.layer[8].size(); ++i) FrGr().GrModelSetAlpha(lists.layer[8][i], kFaintAlpha);
                drawn = true;
            }
            const float h = FrameGetTextHeight(frameId);
            // The label's width keeps the arrows clear of the text; without a drawn label 0
            // selects the fixed gap. The label must be laid out first, as it may raise
            // widestLabel.
            if (arrows != 0 && h > 0) UiProgressAddArrows(frameId, 8, c, arrows, h, drawn ? widestLabel : 0, &lists.layer[8]);
        }
        if ((mask & 0x200) && highlight) {
            HHandle m = nullptr;
            // Bit 1 alone picks the first file, bit 2 alone the second, and both together the
            // third.
            Thirds(frameId, kAttribHighlight[highlight - 1], {16, 16}, Grown(c, 2, 2, 2, 2), 9, &m);
            if (m) lists.layer[9].push_back(m);
        }
    }

    void OnDetach() override {
        lists.ReleaseAll();
        HandleClose(oldModel);
        oldModel = nullptr;
    }

    static void OnClassInit() {
        PackSkins(s_attribSkins, kAttribSlots, kAttribFiles, {16, 16}, 5, 4, TeamRecolour);
        ArrowsAcquire();
    }
    static void OnClassExit() {
        for (UiProgressSkin& s : s_attribSkins) ReleaseSkin(&s);
        ArrowsRelease();
    }
    void OnTick(uintptr_t w) override { Tick(TickSeconds(w)); }
    // The framed bar leaves its margins to the bar below.
    bool Margins(FrRectF* out) const override {
        if (FrameTestStyle(frameId, UI_PROGRESS_ATTRIB_FRAMED)) return false;
        *out = {2, 2, 2, 2};
        return true;
    }
    void Invalidate(u32 parts) override {
        // The cap bar depends on the cap and the maximum but not on the value, so a change of
        // value redraws layer 4 only.
        if (parts & 1) FrameClearContentLayer(frameId, 0x10);
        if (parts & 2) FrameClearContentLayer(frameId, 0x30);
        if (parts & 4) FrameClearContentLayer(frameId, 0x100);
    }
    bool Own(u32 code, uintptr_t w) override {
        switch (code) {
            case UI_PROGRESS_ATTRIB_MSG_HIGHLIGHT0:
            case UI_PROGRESS_ATTRIB_MSG_HIGHLIGHT1: {
                const u32 bit = code == UI_PROGRESS_ATTRIB_MSG_HIGHLIGHT0 ? 1 : 2;
                // Any parameter other than 0 sets the bit and 0 clears it, leaving the other
                // highlight as it is.
                Change(frameId, &highlight, w ? highlight | bit : highlight & ~bit, 0x200);
                return true;
            }
            case UI_PROGRESS_ATTRIB_MSG_CAP: Change(frameId, &cap, u32(w), 0x20); return true;
            case UI_PROGRESS_ATTRIB_MSG_ARROWS: Change(frameId, &arrows, s32(u32(w)), 0x100); return true;
            case UI_PROGRESS_ATTRIB_MSG_TYPE: SetType(u32(w)); return true;
            case UI_PROGRESS_ATTRIB_MSG_TEAM: SetTeam(u32(w)); return true;
            default: return false;
        }
    }
};

}  // namespace IUiCtlProgress

using namespace IUiCtlProgress;

// Places one skin cell so that its columns follow the value, and fills the rest by stretching the
// cell's outer texels. The caller owns the model; null comes back for an empty rectangle or a skin
// without a material.
HHandle UiProgressBuildBar(FrRectF r, const UiProgressSkin& skin, u32 value, u32 maximum) {
    if (!skin.material || skin.cellWidth <= 0 || !(r.x1 > r.x0) || !(r.y1 > r.y0)) return nullptr;
    const double f = maximum ? double(value) / double(maximum) : 0.0;
    const s32 cap = skin.edgeColumn - skin.fillColumn;
    // With the Load columns 180 and 186 the cap is 6. On a bar from 0 to 306 at half value, p is
    // 150, so the fill column lands on 150 and the edge column on 156. At full value they land on
    // 300 and 306, the bar's right end.
    const double p = std::round(double(r.x0) + f * (double(r.x1) - double(r.x0) - cap));
    // Orders the two positions so that s never exceeds e, whichever column comes first in the
    // skin.
    const double s = cap >= 0 ? p : p + cap, e = cap >= 0 ? p + cap : p;
    // In the half value example the 256 wide cell runs from -30 to 226.
    const double left = s - skin.fillColumn, right = e + (skin.cellWidth - skin.edgeColumn);
    // Kept inside the bar: a value far past the maximum would push the cell,
    // and the stretched first column with it, beyond the right edge.
    const double L = std::clamp(left, double(r.x0), double(r.x1)), R = std::clamp(right, double(r.x0), double(r.x1));
    const double du = double(skin.umax) - skin.umin;
    // A cut side loses the matching share of texels: with 30 of 256 pixels beyond the left end, uL
    // moves in by 30/256 of the cell. An uncut side keeps umin or umax.
    const float uL = float(skin.umin + du * std::max(0.0, L - left) / skin.cellWidth);
    const float uR = float(skin.umax - du * std::max(0.0, right - R) / skin.cellWidth);
    // Room for three quads: the stretched left part, the cell and the stretched right part.
    FrModelVertex v[12];
    u16 idx[18];
    u32 nv = 0, ni = 0;
    auto quad = [&](float x0, float x1, float u0, float u1) {
        const u16 b = u16(nv);
        v[nv++] = {x0, r.y0, 0, u0, skin.vmin};
        v[nv++] = {x1, r.y0, 0, u1, skin.vmin};
        v[nv++] = {x0, r.y1, 0, u0, skin.vmax};
        v[nv++] = {x1, r.y1, 0, u1, skin.vmax};
        for (u16 i : {0, 2, 1, 1, 2, 3}) idx[ni++] = u16(b + i);
    };
    // Where the cell starts inside the bar uL equals umin, so this quad repeats the first column;
    // the last one repeats the final column in the same way.
    if (left > r.x0) quad(r.x0, float(L), skin.umin, uL);
    if (R > L) quad(float(L), float(R), uL, uR);
    if (right < r.x1) quad(float(R), r.x1, uR, skin.umax);
    if (!nv) return nullptr;
    return FrModelBuild(v, nv, idx, ni, skin.material);
}

HHandle UiProgressBuildPlainBar(FrRectF r, u32 value, u32 maximum) {
    if (!(r.x1 > r.x0) || !(r.y1 > r.y0)) return nullptr;
    // Limited to 1, so that the split stays within the rectangle; a maximum of 0 shows an empty
    // bar.
    const float f = maximum ? std::min(1.0f, float(value) / float(maximum)) : 0.0f;
    const float split = r.x0 + f * (r.x1 - r.x0);
    const auto& gr = FrGr();
    // Full magenta for the filled part and a darker one for the rest.
    static const u8 kFilled[4] = {0xFF, 0x00, 0xFF, 0xFF}, kRest[4] = {0x80, 0x00, 0x80, 0xFF};
    HHandle materials[2] = {gr.GrMaterialCreateColor(kFilled, 0x3E0, 0), gr.GrMaterialCreateColor(kRest, 0x3E0, 0)};
    HHandle geosets[2] = {};
    const FrRectF parts[2] = {{r.x0, r.y0, split, r.y1}, {split, r.y0, r.x1, r.y1}};
    static const u16 kIdx[6] = {0, 2, 1, 1, 2, 3};
    // Both parts are built even if one has no width, so the model has two geosets at 0 and at full
    // value too.
    for (u32 i = 0; i < 2; ++i) {
        const FrRectF& q = parts[i];
        const FrModelVertex v[4] = {{q.x0, q.y0, 0, 0, 1}, {q.x1, q.y0, 0, 1, 1}, {q.x0, q.y1, 0, 0, 0}, {q.x1, q.y1, 0, 1, 0}};
        geosets[i] = gr.GrGeosetCreate(4, kFrModelFormat, v, 6, kIdx, 0);
    }
    HHandle model = FrModelCreate(2, geosets, materials, nullptr, nullptr);
    // Our handles are closed whether or not the model was created, which is why the null test
    // comes after this loop.
    for (u32 i = 0; i < 2; ++i) {
        HandleClose(geosets[i]);
        HandleClose(materials[i]);
    }
    if (!model) return nullptr;
    gr.GrModelSetUserValue(model, kFrModelUserValue);
    gr.GrModelSetLayer(model, kFrModelLayer);
    return model;
}

void UiProgressAddArrows(u32 frame, u32 layer, FrRectF r, s32 n, float h, float o, std::vector<HHandle>* list) {
    // The count may be negative but not 0. Callers test the count and the height before they call.
    KV_ASSERTM(n != 0 && h > 0 && o >= 0 && layer <= 9, "UiCtlProgress: arrow run");
    KV_ASSERTM(r.x1 >= r.x0 && r.y1 >= r.y0, "UiCtlProgress: arrow rectangle");
    if (!s_arrows) return;
    const FrSizeF cell = FrameImageListGetImageSize(s_arrows);
    // Scales the cell to the text height: a 10 by 16 cell at height 16 gives arrows 10 wide.
    const float a = h * cell.w / cell.h;
    // Negated as unsigned, because the most negative s32 has no positive counterpart.
    const u32 count = n < 0 ? u32(0) - u32(n) : u32(n);
    // One arrow width more than the arrows need, which keeps that much free at the outer end.
    const float run = float(count + 1) * a;
    // The gap around the middle: the label plus one arrow width on each side, or three arrow
    // widths without a label.
    const float g = o > 0 ? o + 2 * a : 3 * a;
    const float cx = (r.x0 + r.x1) / 2, y0 = (r.y0 + r.y1) / 2 - h / 2, y1 = y0 + h;
    const float eps = 1e-3f;
    for (u32 i = 0; i < count; ++i) {
        FrRectF q;
        if (n < 0) {
            // Negative counts run leftwards from the middle with image 0, mirroring the other
            // branch.
            const float right = std::max(cx - g / 2, r.x0 + run) - float(i) * a;
            q = {right - a, y0, right, y1};
        } else {
            // On a bar from 0 to 200 with arrows 10 wide and no label, 3 arrows start at 115 and
            // end at 145. For 12 arrows the run is 130, so they start at 70 instead and end at
            // 190.
            const float left = std::min(cx + g / 2, r.x1 - run) + float(i) * a;
            q = {left, y0, left + a, y1};
        }
        // Ends at the first arrow that sticks out of the rectangle; eps forgives rounding when a
        // run fits exactly.
        if (q.x0 < r.x0 - eps || q.x1 > r.x1 + eps) break;
        HHandle m = nullptr;
        FrameAddImage(frame, q, s_arrows, n < 0 ? 0 : 1, layer, &m);
        // A caller that gives a list owns the models from here; without one the handle is closed
        // at once.
        if (m && list) list->push_back(m);
        else HandleClose(m);
    }
}

// The four procedures differ only in the look they bind; CLook gives them the same bar below and
// the same message routing.
u32 UiCtlProgressLoadProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam) {
    return UiCtlBind<CLoad>::Proc(info, wparam, lparam);
}

u32 UiCtlProgressMissionProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam) {
    return UiCtlBind<CMission>::Proc(info, wparam, lparam);
}

u32 UiCtlProgressEffectProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam) {
    return UiCtlBind<CEffect>::Proc(info, wparam, lparam);
}

u32 UiCtlProgressAttribProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam) {
    return UiCtlBind<CAttrib>::Proc(info, wparam, lparam);
}
