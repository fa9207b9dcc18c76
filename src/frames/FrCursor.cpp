/*
 * Shows the mouse pointer through the device's hardware cursor or, where the device has none, as a
 * textured quad. A slot holds a texture and its hot spot; FrCursorApply picks the slot for a frame
 * and records both. In hardware mode a slot's changed mark makes FrCursorStep hand it to the
 * device, while in software mode the quad takes over the slot and FrCursorDraw renders it. The
 * first frame creates the standard slots and the last one released frees them with the texture
 * cache. A drag image is a frame that is moved along with the pointer.
 */
#include "frames/FrCursor.h"

#include "base/rtl/Array.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Heap.h"
#include "base/rtl/Mem.h"
#include "base/rtl/Str.h"
#include "events/EvtTypes.h"
#include "frames/FrApi.h"
#include "frames/FrFrame.h"
#include "frames/FrGraphics.h"
#include "frames/FrModel.h"
#include "frames/FrMouse.h"
#include "image/ImgFmt.h"

#include <new>

namespace {

constexpr u32 kStandardCount = 6;
constexpr u32 kHardwareCursor = 0x10;

struct CachedTexture {
    char16_t* name;
    HHandle texture;
};

struct State {
    FrCursorSlot standard[kStandardCount] = {};
    u32 standardIndex = 0;
    FrFrame* owner = nullptr;
    // Points into standard or at a frame's own slot, so it must be moved or cleared before that
    // slot is freed. Null makes the next FrCursorApply treat its slot as new.
    const FrCursorSlot* applied = nullptr;
    s32 shown = 0;
    u32 software = 0;         // the device has no hardware cursor
    HHandle model = nullptr;  // the software cursor; none while no texture can be made
    u32 frames = 0;
    TArray<CachedTexture> cache{16};
    u32 dragImage = 0;  // frame id
    FrPointF dragOffset{};
    float lastX = 0, lastY = 0;
};

State& S() {
    static State* s = new (MemAlloc(sizeof(State), 0, "FrCursor", __LINE__)) State;
    return *s;
}

// The built-in arrow: 32 x 32 DXT1, black (0), white (1), grey (2) and
// transparent (3) texels; the index words of its 64 blocks, row by row.
const u32 kArrowIndices[64] = {
    0x14C4F0FC, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF,
    0x54545454, 0x15C5F1FC, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF,
    0x54545454, 0x15555555, 0x00C5F1FC, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF,
    0xF0C41454, 0x53531414, 0xFCFCFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF,
    0xFFFFFFFC, 0x3F3F4F4F, 0xC5C5F1F1, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF,
    0xFFFFFFF0, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF,
    0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF,
    0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF,
};

HHandle BuildArrow() {
    const FrGraphicsServices& gr = FrGr();
    const u32 size[2] = {32, 32};
    void* image = gr.GrImageAlloc(DXT1, size, 1, nullptr);
    if (!image) return nullptr;
    u8* blocks = *static_cast<u8**>(image);
    for (u32 i = 0; i < 64; ++i) {
        u8* b = blocks + i * 8;
        // The order of the two colours matters: in DXT1 a first colour not greater than the second
        // selects the mode with three colours and a transparent index 3. Swapped, the area around
        // the arrow would be opaque.
        b[0] = b[1] = 0x00;  // colour 0 black
        b[2] = b[3] = 0xFF;  // colour 1 white
        const u32 w = kArrowIndices[i];
        b[4] = u8(w);
        b[5] = u8(w >> 8);
        b[6] = u8(w >> 16);
        b[7] = u8(w >> 24);
    }
    // Dynamic, so that each slot's handle can take another cursor without
    // changing the others.
    HHandle texture = gr.GrTextureCreate(image, DXT1, size, 1, 0x40);
    gr.GrImageFree(image);
    return texture;
}

// Names are compared without regard to case. Whatever the load returns is cached, null included,
// so a name is loaded once until the cache is emptied. The handle stays the cache's; callers must
// not close it.
HHandle LoadCached(const char16_t* name) {
    KV_ASSERTM(name != nullptr, "FrCursor: null texture name");
    State& s = S();
    for (const CachedTexture& c : s.cache)
        if (StrCmpIW(c.name, name) == 0) return c.texture;
    CachedTexture c{StrDupW(name), FrGr().GrTextureLoad(name, 68)};
    s.cache.Add(c);
    return c.texture;
}

// The slot gets the texture (a handle of its own, or a copy into the one it
// has) and the hot spot.
void CopyInto(FrCursorSlot* slot, HHandle texture, u32 hx, u32 hy) {
    // Null is accepted only while the slot is still empty, as when the arrow couldn't be built.
    KV_ASSERTM(texture != nullptr || !slot->texture, "FrCursor: null texture");
    const FrGraphicsServices& gr = FrGr();
    if (texture) {
        if (!slot->texture) {
            slot->texture = gr.GrTextureCloneHandle(texture);
        } else {
            const s32 origin[2] = {0, 0};
            gr.GrTextureBltAll(slot->texture, origin, texture, 0);
        }
    }
    // In hardware mode this mark is enough for the applied slot: the next FrCursorStep sends it to
    // the device without another FrCursorApply.
    slot->changed = 1;
    slot->hotX = hx;
    slot->hotY = hy;
}

void FreeSlot(FrCursorSlot* slot) {
    HandleClose(slot->model);
    HandleClose(slot->texture);
    *slot = FrCursorSlot{};
}

// The software model shows the slot: its texture as part 0's material, its
// hot spot on the pointer with half a pixel of rounding.
HHandle MaterialOf(const FrCursorSlot* slot) {
    if (!slot->texture) return nullptr;
    const u32 op = 7, layerFlags = 0x400312;
    return FrGr().GrMaterialCreate(1, &slot->texture, &op, &layerFlags, nullptr, nullptr, 0x3E0, 0);
}

void ShowOnModel(const FrCursorSlot* slot) {
    State& s = S();
    const FrGraphicsServices& gr = FrGr();
    if (!s.model) return;
    if (HHandle material = MaterialOf(slot)) {
        gr.GrModelSetMaterial(s.model, 0, material);
        HandleClose(material);
    }
    // hotY counts from the top of the image but the quad's y from its bottom, hence the 1 - in the
    // second term. With a pixel unit of 1, hot spot (0, 0) shifts the quad by -0.5 and -31.5,
    // which puts its top left pixel on the pointer.
    const float u = FrFontGetPixelUnit() * 32;
    const float t[3] = {-(u * (float(slot->hotX) / 32 + 1.0f / 64)),
                        -(u * (1 - float(slot->hotY) / 32 - 1.0f / 64)), 0};
    // The hot spot's offset goes through transform 2 and stays with the model; Place puts the
    // pointer's position in transform 1, so a mouse move needn't repeat this.
    gr.GrTransIdentity(2);
    gr.GrTransTranslate(2, t);
    gr.GrModelSetTransform(s.model, 0);
}

void Place() {
    State& s = S();
    KV_ASSERTM(s.software, "FrCursor: no software cursor to place");
    if (!s.model) return;
    const FrGraphicsServices& gr = FrGr();
    const FrSizeF root = FrRootGetSize();
    const float t[3] = {s.lastX * root.w, s.lastY * root.h, 0};
    gr.GrTransIdentity(1);
    gr.GrTransTranslate(1, t);
    gr.GrModelSetView(s.model);
}

// A model needs a material: without a cursor texture there is none to draw.
void BuildModel(const FrCursorSlot* slot) {
    // The old model goes first, so without a material s.model ends up null, which ShowOnModel,
    // Place and FrCursorDraw take as nothing to show.
    State& s = S();
    HandleClose(s.model);
    s.model = nullptr;
    HHandle material = slot ? MaterialOf(slot) : nullptr;
    if (!material) return;
    const float side = FrFontGetPixelUnit() * 32;
    s.model = FrModelQuad({0, 0, side, side}, {0, 0}, {1, 1}, material);
    HandleClose(material);
}

// A frame without its own slot gets standard cursor 0; standardIndex counts only when there is no
// frame.
const FrCursorSlot* SlotFor(FrFrame* frame) {
    State& s = S();
    if (!frame) return &s.standard[s.standardIndex];
    return frame->cursor.slot ? frame->cursor.slot : &s.standard[0];
}

bool Hardware() {
    return !S().software;
}

void CreateStandard() {
    State& s = S();
    HHandle arrow = BuildArrow();
    for (FrCursorSlot& slot : s.standard) CopyInto(&slot, arrow, 0, 0);
    HandleClose(arrow);
    s.applied = nullptr;
    // software is still 0 here, so this only sets applied and marks the slot. The capability query
    // then decides; for a software cursor the model is built afterwards from applied, which must
    // be set by then.
    FrCursorApply(nullptr);
    u32 caps = 0;
    FrGr().GrDeviceQueryApi(0, 0, 0, nullptr, &caps, nullptr);
    if (caps & kHardwareCursor) return;
    s.software = 1;
    BuildModel(s.applied);
    ShowOnModel(s.applied);
    Place();
}

void DestroyStandard() {
    State& s = S();
    HandleClose(s.model);
    s.model = nullptr;
    s.software = 0;
    for (u32 i = kStandardCount; i-- > 0;) FreeSlot(&s.standard[i]);
    for (CachedTexture& c : s.cache) {
        HandleClose(c.texture);
        MemFree(c.name);
    }
    s.cache.SetCount(0);
    s.applied = nullptr;
    s.owner = nullptr;
}

FrCursorSlot* OwnSlot(FrFrame* frame, bool* hadOne) {
    *hadOne = frame->cursor.slot != nullptr;
    if (!frame->cursor.slot) {
        auto* slot = new (MemAlloc(sizeof(FrCursorSlot), 0, "FrCursor", __LINE__)) FrCursorSlot{};
        frame->cursor.slot = slot;
        // Starting as a copy of standard cursor 0 gives the slot a hot spot even when the caller
        // sets only a texture.
        CopyInto(slot, S().standard[0].texture, S().standard[0].hotX, S().standard[0].hotY);
    }
    return frame->cursor.slot;
}

void ReapplyIfOwner(FrFrame* frame) {
    State& s = S();
    if (s.owner == frame) {
        // The frame's slot may have the address already applied; clearing applied keeps
        // FrCursorApply from skipping it.
        s.applied = nullptr;
        FrCursorApply(frame);
    }
}

}  // namespace

void FrCursorInitFrame(FrFrame* frame) {
    frame->cursor.slot = nullptr;
    if (S().frames++ == 0) CreateStandard();
}

void FrCursorReleaseFrame(FrFrame* frame) {
    State& s = S();
    // Must come before the slot is freed: it moves owner and applied to a standard slot. The test
    // of applied below covers a slot still recorded without its frame being the owner.
    if (s.owner == frame) FrCursorApply(nullptr);
    if (FrCursorSlot* slot = frame->cursor.slot) {
        if (s.applied == slot) s.applied = nullptr;
        FreeSlot(slot);
        MemFree(slot);
        frame->cursor.slot = nullptr;
    }
    if (s.dragImage == FrFrameId(frame)) s.dragImage = 0;
    KV_ASSERTM(s.frames > 0, "FrCursor: more frames released than made");
    if (--s.frames == 0) DestroyStandard();
}

void FrCursorReset() {
    State& s = S();
    // A second start in one process begins with the arrow, shown, at the
    // corner, as the first did.
    s.standardIndex = 0;
    s.shown = 0;
    s.dragImage = 0;
    s.dragOffset = {};
    s.lastX = s.lastY = 0;
}

// Two frames without their own slots share standard cursor 0, so going from one to the other
// changes only the owner. The model is built here if an earlier slot had no texture to build it
// from.
void FrCursorApply(FrFrame* frame) {
    State& s = S();
    const FrCursorSlot* slot = SlotFor(frame);
    if (slot != s.applied) {
        s.applied = slot;
        if (s.software) {
            if (!s.model) BuildModel(slot);
            ShowOnModel(slot);
        } else
            const_cast<FrCursorSlot*>(slot)->changed = 1;
    }
    s.owner = frame;
}

void FrCursorSetStandardIndex(u32 index) {
    KV_ASSERTM(index < kStandardCount, "FrCursor: standard cursor index above 5");
    State& s = S();
    s.standardIndex = index;
    // While a frame owns the cursor the index is only stored; it takes effect when FrCursorApply
    // is next called without a frame.
    if (!s.owner) FrCursorApply(nullptr);
}

void FrCursorStep(float) {
    State& s = S();
    // A change made while the cursor is hidden keeps its mark, so the slot reaches the device at
    // the first step after it is shown again.
    if (!Hardware() || s.shown < 0 || !s.applied) return;
    FrCursorSlot* slot = const_cast<FrCursorSlot*>(s.applied);
    if (!slot->changed) return;
    const s32 hot[2] = {s32(slot->hotX), s32(slot->hotY)};
    FrGr().GrDeviceSetCursor(nullptr, slot->texture, hot);
    slot->changed = 0;
}

void FrCursorDraw(float) {
    State& s = S();
    if (Hardware() || s.shown < 0 || !s.model) return;
    FrRectSetupDraw(FrRelGetRoot(), FrRectRoot());
    Place();
    FrGr().GrDeviceRender(nullptr, 1, &s.model, 1);
}

void FrCursorOnWindowSize(u32, u32) {
    State& s = S();
    if (Hardware() || !s.frames) return;
    // The quad's size comes from the font's pixel unit, so it is made again for the new window
    // size.
    BuildModel(s.applied);
    if (s.applied) ShowOnModel(s.applied);
    Place();
}

void FrOnCursorShow(const EvtInfo* info, const void* payload) {
    if (!FrIsInitialised() || info->size < 4) return;
    u32 show;
    MemCopy(&show, payload, sizeof show);
    FrCursorShow(show);
}

void FrCursorShow(u32 show) {
    State& s = S();
    const bool before = s.shown >= 0;
    // Calls are counted, and 0 or more means visible: two hides from 0 lead to -2, and it takes
    // two shows to bring the cursor back. Only crossing between -1 and 0 touches the hardware
    // cursor.
    s.shown += show ? 1 : -1;
    const bool after = s.shown >= 0;
    if (before == after || !Hardware()) return;
    if (after) {
        if (s.applied) const_cast<FrCursorSlot*>(s.applied)->changed = 1;
    } else {
        FrGr().GrDeviceSetCursor(nullptr, nullptr, nullptr);
    }
}

void FrCursorOnMouseMove(const EvtMousePayload& e) {
    State& s = S();
    s.lastX = e.x;
    s.lastY = e.y;
    if (s.software) Place();
    if (s.dragImage && FrameIdIsLive(s.dragImage)) {
        const FrSizeF root = FrRootGetSize();
        // Pointer coordinates are fractions of the root: 0.5 on a root 800 wide with an offset of
        // 10 puts the image at 390.
        FrameMove(s.dragImage, {e.x * root.w - s.dragOffset.x, e.y * root.h - s.dragOffset.y});
    }
}

void FrCursorCloseDragImage() {
    State& s = S();
    const u32 id = s.dragImage;
    // Cleared before the close, so anything that runs during it no longer finds a drag image.
    s.dragImage = 0;
    // A refused close would leave the frame alive and forgotten: destroy it.
    if (id && FrameIdIsLive(id) && !FrameClose(id) && FrameIdIsLive(id)) FrameDestroy(id);
}

u32 FrCursorIsDragImage(FrFrame* frame) {
    return S().dragImage && FrFrameId(frame) == S().dragImage;
}

// --- Public functions ---

void FrameSetStandardCursor(u32 id, u32 index) {
    FrFrame* frame = FrApiFrame(id);
    KV_ASSERTM(index < kStandardCount, "FrApi: standard cursor index above 5");
    bool had = false;
    FrCursorSlot* slot = OwnSlot(frame, &had);
    const FrCursorSlot& from = S().standard[index];
    // The frame holds its own copy, so a later FrameSetDefaultCursor for this index doesn't alter
    // it.
    CopyInto(slot, from.texture, from.hotX, from.hotY);
    if (!had) ReapplyIfOwner(frame);
}

void FrameSetCursor(u32 id, const char16_t* name, const u32* hotSpot) {
    FrFrame* frame = FrApiFrame(id);
    KV_ASSERTM(name && hotSpot, "FrApi: null cursor texture name");
    bool had = false;
    FrCursorSlot* slot = OwnSlot(frame, &had);
    CopyInto(slot, LoadCached(name), hotSpot[0], hotSpot[1]);
    // Applied at once even if the frame wasn't the owner, and FrCursorApply makes it the owner.
    S().applied = nullptr;
    FrCursorApply(frame);
}

void FrameLoadCursor(u32 id, const char16_t* name) {
    FrFrame* frame = FrApiFrame(id);
    bool had = false;
    FrCursorSlot* slot = OwnSlot(frame, &had);
    // Only the texture changes; a new slot keeps the hot spot it took from standard cursor 0.
    CopyInto(slot, LoadCached(name), slot->hotX, slot->hotY);
    if (!had) ReapplyIfOwner(frame);
}

void FrameSetCursorObject(u32 id, HHandle texture) {
    FrFrame* frame = FrApiFrame(id);
    KV_ASSERTM(texture != nullptr, "FrApi: null cursor texture");
    bool had = false;
    FrCursorSlot* slot = OwnSlot(frame, &had);
    CopyInto(slot, texture, slot->hotX, slot->hotY);
    if (!had) ReapplyIfOwner(frame);
}

void FrameClearCursor(u32 id) {
    FrFrame* frame = FrApiFrame(id);
    FrCursorSlot* slot = frame->cursor.slot;
    if (!slot) return;
    State& s = S();
    // Cleared before the free so that applied never points at a dead slot; the owner then falls
    // back to standard cursor 0.
    if (s.applied == slot) s.applied = nullptr;
    FreeSlot(slot);
    MemFree(slot);
    frame->cursor.slot = nullptr;
    ReapplyIfOwner(frame);
}

void FrameSetDefaultCursor(u32 index, const char16_t* name, const u32* hotSpot) {
    KV_ASSERTM(index < kStandardCount, "FrApi: standard cursor index above 5");
    KV_ASSERTM(name && hotSpot, "FrApi: null cursor texture name");
    // Index 0 also changes the cursor of frames that have no slot of their own.
    CopyInto(&S().standard[index], LoadCached(name), hotSpot[0], hotSpot[1]);
}

u32 FrameCreateDragImage(u32 style, FrProc proc, uintptr_t param, FrSizeF size, FrPointF hotSpot) {
    State& s = S();
    KV_ASSERTM(proc != nullptr, "FrCursor: a drag image needs a procedure");
    KV_ASSERTM(!(s.dragImage && FrameIdIsLive(s.dragImage)), "FrCursor: a drag image exists");
    const u32 id = FrameCreate(0, style | FR_STYLE_TOPLEVEL, FR_CHILD_DRAG_IMAGE, proc, param, nullptr);
    if (!FrameIdIsLive(id)) return 0;
    FrameSetMouseFlags(id, 0, ~0u);
    s.dragImage = id;
    s.dragOffset = hotSpot;
    const FrSizeF root = FrRootGetSize();
    // The same formula as in FrCursorOnMouseMove, so the image doesn't jump at the first move.
    FrameSetRect(id, {s.lastX * root.w - hotSpot.x, s.lastY * root.h - hotSpot.y}, size);
    return id;
}

void FrameCloseDragImage() {
    FrCursorCloseDragImage();
}

void FrameShowCursor(u32 show) {
    FrCursorShow(show);
}
