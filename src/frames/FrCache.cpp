/*
 * Turns the frame tree into a sorted draw list, then into a flat list of viewport, scene and model
 * commands that is replayed on every draw until something changes. An empty draw list means the
 * tree must be walked again, and an empty command list means the commands must be rebuilt;
 * invalidating or flushing does no more than empty them. Rebuilding the draw list also drops the
 * commands. Models in the command list hold cache references, taken when they are added and
 * released when the list is flushed.
 */
#include "frames/FrCache.h"

#include "base/rtl/Array.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Heap.h"
#include "base/rtl/Log.h"
#include "frames/FrApi.h"
#include "frames/FrContent.h"
#include "frames/FrFrame.h"
#include "frames/FrGraphics.h"
#include "frames/FrRect.h"
#include "graphics/core/GrDev.h"

#include <algorithm>
#include <new>

namespace {

enum : u32 {
    CMD_MODELS = 0,
    CMD_SCENE = 1,
    CMD_CLIENT_VIEWPORT = 2,
    CMD_FRAME_VIEWPORT = 3,
};

// For models, index and count give a run in CacheState::models. For the other kinds, index selects
// an entry of commandFrames and count is 0.
struct Command {
    u32 kind;
    u32 index;
    u32 count;
};

struct PassEntry {
    u32 firstLayer;
    u32 lastLayer;
    u32 clientRect;  // else the outer rectangle
    u32 viewport;    // command kind
};
// The passes run in layer order, so layers 0 to 3 and 9 are clipped to the outer rectangle and 4
// to 8 to the client area.
const PassEntry kPasses[3] = {
    {0, 3, 0, CMD_FRAME_VIEWPORT},
    {4, 8, 1, CMD_CLIENT_VIEWPORT},
    {9, 9, 0, CMD_FRAME_VIEWPORT},
};

struct CacheState {
    u32 frameCount = 0;
    TArray<FrFrame*> drawList;
    TArray<FrFrame*> topLevels{64};
    // A nesting count, with the interface shown at 0 or above. After two hides it is -2, and it
    // takes two shows to bring the interface back.
    s32 interfaceShown = 0;
    s32 enabled = 0;
    TArray<Command> commands{21};
    TArray<FrFrame*> commandFrames;
    TArray<HHandle> models{64};
    TArray<TArray<HHandle>*> scratch{16};
};

CacheState& State() {
    static CacheState s;
    return s;
}

u32 Hidden(const FrFrame* f) {
    return f->flags & FR_FLAGS_NOT_DISPLAYED;
}

// Appends the subtree with draw number n; highest grows to the highest
// number used.
void AddSubtree(FrFrame* frame, u32 n, u32& highest) {
    CacheState& s = State();
    // A hidden frame takes its whole subtree with it. A frame that merely goes with the hidden
    // interface is left out alone, and its children are still visited below.
    if (Hidden(frame)) return;
    if (s.interfaceShown >= 0 || !(frame->flags & FR_FLAG_WITH_INTERFACE)) {
        frame->cache.drawNumber = n;
        s.drawList.Add(frame);
        highest = std::max(highest, n);
    }
    u32 inside = n;  // the highest number used below this frame
    u32 number = n + 1;
    FrFrame* previous = nullptr;
    for (FrFrame* child = FrRelGetRelative(frame, FR_REL_FIRST_LAYER, nullptr); child;
         child = FrRelGetRelative(frame, FR_REL_NEXT_LAYER, child)) {
        if (child->style & FR_STYLE_TOPLEVEL) continue;
        // Siblings in one layer share a number so that their models can be batched. A new layer
        // starts above everything beneath the earlier ones: with this frame at 0, a child at 1 and
        // a grandchild at 2, the next layer's children get 3.
        if (previous && previous->relation.layer != child->relation.layer) number = inside + 1;
        AddSubtree(child, number, inside);
        previous = child;
    }
    if (inside > n) highest = std::max(highest, inside);
}

void EnsureDrawList() {
    CacheState& s = State();
    // Frames are added by pointer, so whatever frees a frame or changes what is displayed must
    // empty this list first.
    if (s.drawList.Count()) return;
    FrFrame* root = FrRelGetRoot();
    if (!root) return;
    s.topLevels.SetCount(0);
    FrameCollectTopLevels(&s.topLevels);
    u32 highest = 0;
    AddSubtree(root, 0, highest);
    // Each top-level subtree starts one above the highest number used so far, which places it over
    // the root's tree and the earlier top levels.
    for (FrFrame* top : s.topLevels)
        if (FrRelIsDisplayed(top)) AddSubtree(top, highest + 1, highest);
    // Stable: equal draw numbers keep the tree's order, so hit tests and
    // batches repeat exactly.
    std::stable_sort(s.drawList.begin(), s.drawList.end(), [](FrFrame* a, FrFrame* b) {
        return a->cache.drawNumber < b->cache.drawNumber;
    });
    FrCacheFlushCommands();
}

// Turns each non-empty batch into one model command, in slot order, and empties it for reuse. This
// must happen before a viewport command is added, or models collected under the old viewport would
// be drawn under the new one.
void FlushScratch() {
    CacheState& s = State();
    for (TArray<HHandle>* entry : s.scratch) {
        if (!entry->Count()) continue;
        const u32 first = s.models.Count();
        for (HHandle m : *entry) s.models.Add(m);
        // The references taken here are matched by the release over the whole models array in
        // FrCacheFlushCommands.
        FrGr().GrModelsAddCacheRef(entry->Count(), entry->Ptr());
        s.commands.Add({CMD_MODELS, first, entry->Count()});
        entry->SetCount(0);
    }
}

TArray<HHandle>* Scratch(u32 index) {
    CacheState& s = State();
    while (s.scratch.Count() <= index) {
        // Each batch is allocated separately, so a pointer to one stays good when the outer array
        // grows.
        auto* a = new (MemAlloc(sizeof(TArray<HHandle>), 0, "FrCache", __LINE__)) TArray<HHandle>;
        s.scratch.Add(a);
    }
    return s.scratch[index];
}


bool OnRoot(FrRectF r, FrSizeF root) {
    // The comparison is strict, so a rectangle that only touches an edge is off the root: with
    // width 100, one from 100 to 120 gives 100 < 100, which fails.
    return std::max(r.x0, 0.0f) < std::min(root.w, r.x1) && std::max(r.y0, 0.0f) < std::min(root.h, r.y1);
}

void BuildCommands() {
    CacheState& s = State();
    const FrSizeF root = FrRootGetSize();
    FrRectF last{0, 0, 0, 0};
    bool haveLast = false, lastVisible = false;
    u32 previousNumber = 0;
    bool first = true;
    for (FrFrame* f : s.drawList) {
        KV_ASSERT(f != nullptr);
        // Frames with equal draw numbers fill the same batches; a new number closes them so that
        // higher frames are drawn later.
        if (!first && f->cache.drawNumber != previousNumber) FlushScratch();
        first = false;
        previousNumber = f->cache.drawNumber;
        const bool scene = f->style & FR_STYLE_SCENE;
        bool scenePainted = false, skipping = false;
        u32 slot = 0;
        // The dimming quad covers the whole root: its own viewport, the root's.
        if (HHandle dim = FrContentGetDimModel(f)) {
            FlushScratch();
            s.commands.Add({CMD_FRAME_VIEWPORT, s.commandFrames.Count(), 0});
            s.commandFrames.Add(FrRelGetRoot());
            Scratch(0)->Add(dim);
            FlushScratch();
            // The root's viewport is now in force, so the next pass must emit its own even if its
            // rectangle equals the last one.
            haveLast = false;
        }
        for (const PassEntry& p : kPasses) {
            // Once a layer reports that collecting should stop, the remaining passes are dropped,
            // except that a scene frame still gets its client pass, where the scene itself is
            // painted.
            if (skipping && !(scene && p.clientRect)) continue;
            const FrRectF r = FrRectDrawArea(f, p.clientRect);
            // Consecutive passes over an identical rectangle, even from different frames, share
            // one viewport command and can go on filling the same batches.
            if (!haveLast || r.x0 != last.x0 || r.y0 != last.y0 || r.x1 != last.x1 ||
                r.y1 != last.y1) {
                last = r;
                haveLast = true;
                lastVisible = OnRoot(r, root);
                if (lastVisible) {
                    FlushScratch();
                    s.commands.Add({p.viewport, s.commandFrames.Count(), 0});
                    s.commandFrames.Add(f);
                }
            }
            if (!lastVisible) continue;
            if (scene && p.clientRect && !scenePainted) {
                scenePainted = true;
                // The scene command precedes the models this pass collects, so the frame's layers
                // 4 to 8 are drawn over its scene.
                s.commands.Add({CMD_SCENE, s.commandFrames.Count(), 0});
                s.commandFrames.Add(f);
            }
            for (u32 layer = p.firstLayer; layer <= p.lastLayer; ++layer) {
                TArray<HHandle>* entry = Scratch(slot);
                const u32 before = entry->Count();
                if (!FrContentCollectLayer(f, layer, entry)) {
                    skipping = true;
                    break;
                }
                // Slots count layers that gave models, not layer numbers. If one frame fills
                // layers 4 and 6 and a peer fills only 5, the peer's models join the first frame's
                // layer 4 batch, provided no viewport change comes between.
                if (entry->Count() != before) ++slot;
            }
        }
    }
    FlushScratch();
}

}  // namespace

void FrCacheInitFrame(FrFrame* frame) {
    ++State().frameCount;
    frame->cache.drawNumber = 0;
    FrCacheInvalidate();
}

void FrCacheFreeFrame(FrFrame* frame) {
    CacheState& s = State();
    KV_ASSERTM(s.frameCount > 0, "FrCache: frame count underflow");
    --s.frameCount;
    frame->cache.drawNumber = 0;
    FrCacheInvalidate();
    // Commands may name the frame.
    FrCacheFlushCommands();
    // With the last frame gone the arrays give up their storage. The batches were made with
    // placement new, so each is destroyed and freed by hand.
    if (s.frameCount == 0) {
        s.drawList.Destroy();
        s.topLevels.Destroy();
        for (TArray<HHandle>* a : s.scratch) {
            a->~TArray();
            MemFree(a);
        }
        s.scratch.Destroy();
    }
}

void FrCacheInvalidate() {
    // The commands are left alone here; the next EnsureDrawList that rebuilds the list flushes
    // them.
    State().drawList.SetCount(0);
    FrMouseMarkDirty();
}

// The draw list is kept, so a change of content alone costs a rebuild of the commands but no new
// walk of the tree.
void FrCacheFlushCommands() {
    CacheState& s = State();
    if (s.models.Count()) FrGr().GrModelsReleaseCacheRef(s.models.Count(), s.models.Ptr());
    s.models.SetCount(0);
    s.commandFrames.SetCount(0);
    s.commands.SetCount(0);
}

u32 FrCacheAreasOnRoot(FrFrame* frame) {
    const FrSizeF root = FrRootGetSize();
    // Bit 0 is for the outer rectangle and bit 1 for the client area, so 3 means both reach the
    // root.
    return (OnRoot(FrRectDrawArea(frame, false), root) ? 1u : 0u) | (OnRoot(FrRectDrawArea(frame, true), root) ? 2u : 0u);
}

FrFrame* const* FrCacheGetDrawList(u32* outCount) {
    KV_ASSERTM(outCount != nullptr, "FrCache: null count");
    EnsureDrawList();
    *outCount = State().drawList.Count();
    // The pointer leads into the live array, so it must not be used after the list is invalidated
    // or rebuilt.
    return State().drawList.Ptr();
}

u32 FrCacheGetDrawNumber(FrFrame* frame) {
    EnsureDrawList();
    // A frame left out of the list keeps the number it last had, or 0 if it was never drawn.
    return frame->cache.drawNumber;
}

void FrCacheShowInterface(u32 show) {
    CacheState& s = State();
    const bool before = s.interfaceShown >= 0;
    s.interfaceShown += show ? 1 : -1;
    // Only crossing between -1 and 0 changes what is drawn; deeper nesting leaves the list alone.
    if (before != (s.interfaceShown >= 0)) FrCacheInvalidate();
}

u32 FrCacheIsInterfaceShown() {
    return State().interfaceShown >= 0;
}

void FrCacheOnFlagsChanged(FrFrame*, u32, u32 changed) {
    // While the interface is hidden, whether a frame goes with it changes
    // whether it is drawn too.
    if ((changed & FR_FLAGS_NOT_DISPLAYED) ||
        ((changed & FR_FLAG_WITH_INTERFACE) && State().interfaceShown < 0))
        FrCacheInvalidate();
}

void FrCacheDraw(float seconds) {
    CacheState& s = State();
    EnsureDrawList();
    if (!s.commands.Count()) BuildCommands();
    const FrGraphicsServices& gr = FrGr();
    const FrSizeF root = FrRootGetSize();
    GrViewportRect viewport{0, 0, 1, 1};
    for (u32 i = 0; i < s.commands.Count(); ++i) {
        // Taken by value, since a scene's message can empty the array while this command is being
        // handled.
        const Command c = s.commands[i];
        switch (c.kind) {
        case CMD_MODELS:
            gr.GrDeviceRender(nullptr, c.count, s.models.Ptr() + c.index, 1);
            break;
        case CMD_SCENE: {
            FrFrame* f = s.commandFrames[c.index];
            if (f->flags & FR_FLAG_NO_CACHE_DRAW) break;
            FrCacheDrawMsg msg{seconds, {viewport.x0, viewport.y0, viewport.x1, viewport.y1}};
            FrMsgSend(f, FrMsgCacheDraw, reinterpret_cast<uintptr_t>(&msg), 0);
            // A scene that changed content or destroyed frames emptied the
            // command list, which ends the loop.
            break;
        }
        default: {
            FrFrame* f = s.commandFrames[c.index];
            const FrRectF r = FrRectDrawArea(f, c.kind == CMD_CLIENT_VIEWPORT);
            // The viewport is in fractions of the root, clamped to it: on a root 800 wide, x from
            // -80 to 400 becomes 0 to 0.5.
            const GrViewportRect v{std::max(r.x0 / root.w, 0.0f), std::max(r.y0 / root.h, 0.0f),
                                   std::min(r.x1 / root.w, 1.0f), std::min(r.y1 / root.h, 1.0f)};
            if (v.x0 > v.x1 || v.y0 > v.y1) {
                LogPrintA(1,
                          c.kind == CMD_CLIENT_VIEWPORT
                              ? "FrCache: ignored invalid client viewport rect "
                                "(%0.6f,%0.6f,%0.6f,%0.6f)"
                              : "FrCache: ignored invalid frame viewport rect "
                                "(%0.6f,%0.6f,%0.6f,%0.6f)",
                          double(v.x0), double(v.y0), double(v.x1), double(v.y1));
                // The previous viewport stays in force for the commands that follow.
                break;
            }
            viewport = v;
            gr.GrDeviceSetViewport(nullptr, &viewport);
        }
        }
    }
    // Drawing after this call would otherwise be confined to the last frame's area.
    const GrViewportRect full{0, 0, 1, 1};
    gr.GrDeviceSetViewport(nullptr, &full);
}

// --- Public functions ---

void FrameEnableRenderCache(u32 on) {
    State().enabled += on ? 1 : -1;
}

u32 FrameIsRenderCacheEnabled() {
    return State().enabled >= 0;
}

namespace {
void SetFlag(u32 id, u32 flag, u32 on) {
    FrFrame* f = FrApiFrame(id);
    if (on)
        FrameUpdateFlags(f, flag, 0, 0);
    else
        FrameUpdateFlags(f, 0, flag, 0);
}
}  // namespace

void FrameSetHideWithInterface(u32 id, u32 on) {
    SetFlag(id, FR_FLAG_WITH_INTERFACE, on);
}

void FrameEnableCacheDraw(u32 id, u32 on) {
    // The flag records the opposite of the argument, so turning drawing on clears it.
    SetFlag(id, FR_FLAG_NO_CACHE_DRAW, !on);
}

void FrameSetCustomAlpha(u32 id, u32 on) {
    SetFlag(id, FR_FLAG_CUSTOM_ALPHA, on);
}
