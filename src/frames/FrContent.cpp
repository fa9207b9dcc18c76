/*
 * Keeps each frame's models in layers and rebuilds them lazily. Invalidating sets bits in a
 * block's dirty mask and queues the block; FrContentPass drains the queue, and Rebuild frees the
 * dirty layers, then sends the update and paint messages, whose handlers refill them through
 * FrContentAddModels. The shared rebuilding mask names the layers open to that call. The command
 * list is flushed before model handles are closed. A message handler can destroy the frame it
 * serves, so the frame's id is tested again before work on it goes on.
 */
#include "frames/FrContent.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Heap.h"
#include "base/rtl/Log.h"
#include "frames/FrApi.h"
#include "frames/FrCache.h"
#include "frames/FrFrame.h"
#include "frames/FrGraphics.h"
#include "frames/FrModel.h"
#include "frames/FrNonclient.h"

#include <algorithm>
#include <cmath>
#include <new>

struct FrDimQuad {
    float elapsed = 0;
    HHandle model = nullptr;
    TLink link;  // the running dimming list
};

namespace {

struct ContentState {
    TList<FrContentBlock> dirty{ListLinkOffset(&FrContentBlock::dirtyLink)};
    // fadeLink serves both fades and closing, so a block is on one of them at most, and a single
    // unlink takes it off whichever holds it.
    TList<FrContentBlock> fades{ListLinkOffset(&FrContentBlock::fadeLink)};
    TList<FrContentBlock> closing{ListLinkOffset(&FrContentBlock::fadeLink)};
    TList<FrDimQuad> dimming{ListLinkOffset(&FrDimQuad::link)};
    u32 dimCount = 0;
    HHandle dimMaterial = nullptr;
    FrContentBlock* blinkOwner = nullptr;
    u32 blinkOn = 1;
    float blinkClock = 0;
    u32 rebuilding = 0;  // layers being rebuilt at this moment
    u32 pass = 0;
};

ContentState& State() {
    static ContentState s;
    return s;
}

u32 AlphaByte(float a) {
    return u32(std::lround(std::clamp(a, 0.0f, 1.0f) * 255));
}

// The first loop looks for a model under the mask, so that the command list isn't thrown away when
// there is nothing to close. layerCount keeps its value.
void FreeLayers(FrContentBlock& c, u32 mask) {
    bool any = false;
    for (u32 i = 0; i < c.layerCount && !any; ++i) any = (mask >> i & 1) && c.layers[i].Count();
    if (!any) return;
    // The command list holds cache references on these models.
    FrCacheFlushCommands();
    for (u32 i = 0; i < c.layerCount; ++i) {
        if (!(mask >> i & 1)) continue;
        for (HHandle m : c.layers[i]) HandleClose(m);
        c.layers[i].SetCount(0);
    }
}

void SetBlinkVisible(FrContentBlock& c, u32 visible) {
    if (kFrBlinkLayer >= c.layerCount) return;
    for (HHandle m : c.layers[kFrBlinkLayer]) FrGr().GrModelSetVisible(m, visible);
}

void DimAlpha(FrDimQuad* d) {
    if (!d->model) return;
    // k falls from 1 to 0 in a quarter of a second, so the dimming starts fast and ends slowly. At
    // 0.125 seconds k is 0.5 and the alpha 0.15, byte 38; from 0.25 seconds on it stays at 0.2,
    // byte 51.
    const float k = std::max(0.0f, (0.25f - d->elapsed) * 4);
    FrGr().GrModelSetAlpha(d->model, AlphaByte(0.2f - 0.2f * k * k));
}

void BuildDimModel(FrDimQuad* d) {
    ContentState& s = State();
    FrFrame* root = FrRelGetRoot();
    if (d->model) {
        FrCacheFlushCommands();
        HandleClose(d->model);
        d->model = nullptr;
    }
    const FrUv a{0, 0}, b{1, 1};
    d->model = FrModelQuad(root->rect.outer, a, b, s.dimMaterial);
    FrRectSetupDraw(root, root->rect.clip);
    FrGr().GrModelSetView(d->model);
    DimAlpha(d);
}

void Rebuild(FrFrame* f) {
    ContentState& s = State();
    FrContentBlock& c = f->content;
    const FrRectF& o = f->rect.outer;
    const FrRectF& cl = f->rect.client;
    const FrRectF local{o.x0 - cl.x0, o.y0 - cl.y0, o.x1 - cl.x0, o.y1 - cl.y0};
    // A hidden or empty frame gives up its models and gets no messages. Its dirty bits stay set,
    // but it is off the queue until something invalidates it again, as becoming displayed does.
    if (!FrRelIsDisplayed(f) || !(local.x0 < local.x1 && local.y0 < local.y1)) {
        FreeLayers(c, kFrContentAllLayers);
        return;
    }
    const u32 id = FrFrameId(f);
    const u32 layers = c.dirty;
    FreeLayers(c, layers);
    s.rebuilding = layers;
    // Cleared before the messages go out, so bits found in it afterwards come from an invalidation
    // made while the frame was being rebuilt.
    c.dirty = 0;
    // The dimming quad and the update message depend on layer 0; a rebuild of mask 0x80 goes
    // straight to the paint message.
    if (layers & 1) {
        if (c.dim) BuildDimModel(c.dim);
        FrUpdateMsg update{0, 0, local, 0, 0};
        FrMsgSend(f, FrMsgUpdate, reinterpret_cast<uintptr_t>(&update), 0);
    }
    if (FrameIdIsLive(id)) {
        const float w = cl.x1 - cl.x0, h = cl.y1 - cl.y0;
        FrPaintInfo paint{layers, w, h, {0, 0, w, h}, local, 0, 0};
        FrNonclientGetState(f, &paint.pressedPart, &paint.hoveredPart);
        FrMsgSend(f, FrMsgPaint, reinterpret_cast<uintptr_t>(&paint), 0);
    }
    if (FrameIdIsLive(id)) {
        FrContentSubmit(f, layers);
        if (c.dirty)
            LogPrintA(1, "Frame: Cyclical model invalidation detected (layers:%u)", c.dirty);
    }
    s.rebuilding = 0;
}

void Queue(FrContentBlock& c) {
    ContentState& s = State();
    LinkUnlink(&c.dirtyLink);
    ListInsert(s.dirty, &c, LIST_INSERT_BEFORE, nullptr);
}

FrContentBlock& Block(u32 id) {
    return FrApiFrame(id)->content;
}

}  // namespace

void FrContentInitFrame(FrFrame* frame) {
    frame->content.frame = frame;
}

// Modal frames share one material, counted by dimCount: the first makes it, and the release of the
// last closes it. The quad has no model until layer 0 is rebuilt.
void FrContentOnCreate(FrFrame* frame) {
    if (!(frame->style & FR_STYLE_MODAL)) return;
    ContentState& s = State();
    if (s.dimCount++ == 0) {
        KV_ASSERTM(s.dimMaterial == nullptr, "FrContent: a dimming material exists");
        const u8 black[4] = {0, 0, 0, 255};
        const FrGraphicsServices& gr = FrGr();
        HHandle texture = gr.GrTextureCreateColorEx(black, 0);
        // The quad's own alpha (its model alpha) makes the dim: without the
        // constant alpha the black texture covers the screen.
        const u32 op = 7, layerFlags = 0x12;
        s.dimMaterial =
            gr.GrMaterialCreate(1, &texture, &op, &layerFlags, nullptr, nullptr, 0x3E0, 0);
        HandleClose(texture);
    }
    auto* d = new (MemAlloc(sizeof(FrDimQuad), 0, "FrContent", __LINE__)) FrDimQuad;
    ListInsert(s.dimming, d, LIST_INSERT_BEFORE, nullptr);
    frame->content.dim = d;
}

// Besides closing the models this removes every path from the shared state to the block: the
// queue, the fade or closing list and blinkOwner. FrContentPass would otherwise follow them into a
// released frame.
void FrContentReleaseFrame(FrFrame* frame) {
    ContentState& s = State();
    FrContentBlock& c = frame->content;
    FreeLayers(c, kFrContentAllLayers);
    for (TArray<HHandle>& l : c.layers) l.Destroy();
    c.layerCount = 0;
    if (FrDimQuad* d = c.dim) {
        if (d->model) {
            FrCacheFlushCommands();
            HandleClose(d->model);
        }
        LinkUnlink(&d->link);
        d->~FrDimQuad();
        MemFree(d);
        c.dim = nullptr;
        if (--s.dimCount == 0) {
            HandleClose(s.dimMaterial);
            s.dimMaterial = nullptr;
        }
    }
    LinkUnlink(&c.fadeLink);
    LinkUnlink(&c.dirtyLink);
    if (s.blinkOwner == &c) s.blinkOwner = nullptr;
}

void FrContentOnFlagsChanged(FrFrame* frame, u32 flags, u32 changed) {
    ContentState& s = State();
    FrContentBlock& c = frame->content;
    if (changed & FR_FLAG_FOCUS) {
        const u32 focus = flags & FR_FLAG_FOCUS ? 1 : 0;
        SetBlinkVisible(c, focus);
        s.blinkOn = 1;
        s.blinkClock = 0;
        // Losing the focus clears the owner only if it is still this frame, so another frame that
        // gained it first keeps blinking.
        if (focus)
            s.blinkOwner = &c;
        else if (s.blinkOwner == &c)
            s.blinkOwner = nullptr;
    }
    if (FrFlagsDisplayedChanged(flags, changed)) FrContentInvalidateTree(frame);
}

// Modes 1 and 3 act at once and mark nothing dirty; the rebuild modes leave the work to
// FrContentPass. Masks add up: 0x01 and then 0x80 leave 0x81 for one rebuild.
void FrContentInvalidate(FrFrame* frame, u32 mode, u32 mask) {
    FrContentBlock& c = frame->content;
    switch (mode) {
    case 0:
    case 2:
        mask = kFrContentAllLayers;
        break;
    case 4:
        break;
    case 1:
    case 3:
        FrContentSubmit(frame, kFrContentAllLayers);
        return;
    default:
        KV_ASSERTM(false, "FrContent: bad invalidation mode");
        return;
    }
    KV_ASSERTM(mask != 0, "FrContent: invalidating no layer");
    c.dirty |= mask;
    Queue(c);
}

void FrContentInvalidateTree(FrFrame* frame) {
    FrContentInvalidate(frame, FR_CONTENT_REBUILD);
    for (FrFrame* child = FrRelGetRelative(frame, FR_REL_FIRST_SIBLING, nullptr); child;
         child = FrRelGetRelative(frame, FR_REL_NEXT_SIBLING, child))
        FrContentInvalidateTree(child);
}

void FrContentAddModels(FrFrame* frame, u32 count, const HHandle* models, u32 layer, u32 take) {
    ContentState& s = State();
    KV_ASSERTM(count > 0 && models != nullptr, "FrContent: no models");
    KV_ASSERTM(layer < kFrContentLayers && (s.rebuilding >> layer & 1),
               "FrContent: models added to a layer that is not being rebuilt");
    FrContentBlock& c = frame->content;
    const FrGraphicsServices& gr = FrGr();
    const float a = FrContentEffectiveAlpha(frame);
    const bool setAlpha = !(frame->flags & FR_FLAG_CUSTOM_ALPHA) && a < 1;
    for (u32 i = 0; i < count; ++i) {
        HHandle m = take ? models[i] : HandleDuplicate(models[i]);
        c.layers[layer].Add(m);
        if (setAlpha) gr.GrModelSetAlpha(m, AlphaByte(a));
        // New models take the current blink phase, so a rebuild during the hidden half doesn't
        // flash them up.
        if (layer == kFrBlinkLayer)
            gr.GrModelSetVisible(m, s.blinkOwner == &c && s.blinkOn);
    }
    c.layerCount = std::max(c.layerCount, layer + 1);
    FrCacheFlushCommands();
}

// An empty layer below layerCount also returns 1, so a caller can count up until it gets 0. The
// appended handles still belong to the layer.
u32 FrContentCollectLayer(FrFrame* frame, u32 layer, TArray<HHandle>* out) {
    FrContentBlock& c = frame->content;
    if (layer >= c.layerCount) return 0;
    for (HHandle m : c.layers[layer]) out->Add(m);
    return 1;
}

HHandle FrContentGetDimModel(FrFrame* frame) {
    const FrDimQuad* d = frame->content.dim;
    return d ? d->model : nullptr;
}

void FrContentSubmit(FrFrame* frame, u32 mask) {
    FrContentBlock& c = frame->content;
    const FrGraphicsServices& gr = FrGr();
    auto pass = [&](u32 passMask, FrRectF rect) {
        bool set = false;
        for (u32 i = c.layerCount; i-- > 0;) {
            if (!(passMask >> i & 1) || !c.layers[i].Count()) continue;
            if (!set) {
                FrRectSetupDraw(frame, rect);
                set = true;
            }
            gr.GrModelsSetView(c.layers[i].Count(), c.layers[i].Ptr());
        }
    };
    // Mask 0x20F is layers 0 to 3 and 9, mask 0x1F0 layers 4 to 8; each group has its own draw
    // area, and together they make 0x3FF.
    pass(mask & 0x20F, FrRectDrawArea(frame, false));
    pass(mask & 0x1F0, FrRectDrawArea(frame, true));
}

// Multiplies up the parents to the nearest top-level frame, that one included: 0.5 inside a parent
// of 0.8 gives 0.4. Frames above the top-level one don't count.
float FrContentEffectiveAlpha(FrFrame* frame) {
    float a = 1;
    for (FrFrame* f = frame; f; f = FrFrameParent(f)) {
        a *= f->content.alpha;
        if (f->style & FR_STYLE_TOPLEVEL) break;
    }
    return std::clamp(a, 0.0f, 1.0f);
}

void FrContentApplyAlpha(FrFrame* frame, float a) {
    const u32 b = AlphaByte(a);
    const u32 id = FrFrameId(frame);
    // The flag follows the rounded byte, so an alpha of 0.001 already counts as transparent. It is
    // updated only when the two disagree.
    if ((b == 0) != ((frame->flags & FR_FLAG_TRANSPARENT) != 0))
        FrameUpdateFlags(frame, 0, 0, FR_FLAG_TRANSPARENT);
    if (!FrameIdIsLive(id)) return;
    if (frame->flags & FR_FLAG_CUSTOM_ALPHA) {
        float value = a;
        FrMsgSend(frame, FrMsgAlpha, reinterpret_cast<uintptr_t>(&value), 0);
        if (!FrameIdIsLive(id)) return;
    } else {
        FrContentBlock& c = frame->content;
        for (u32 i = 0; i < c.layerCount; ++i)
            for (HHandle m : c.layers[i]) FrGr().GrModelSetAlpha(m, b);
    }
    // a already contains the parents' share, so each child adds just its own factor: 0.5 times 0.5
    // is 0.25. Top-level children are passed over because FrContentEffectiveAlpha stops at them
    // too.
    FrChildCursor cursor;
    FrChildCursorBegin(&cursor, frame, FR_REL_FIRST_SIBLING);
    while (FrFrame* child = FrChildCursorNext(&cursor)) {
        if (child->style & FR_STYLE_TOPLEVEL) continue;
        FrContentApplyAlpha(child, a * child->content.alpha);
    }
    FrChildCursorEnd(&cursor);
}

void FrContentPass(float dt) {
    ContentState& s = State();
    // A frame queued again after its rebuild in this pass (its paint
    // invalidated it) waits for the next pass.
    ++s.pass;
    TList<FrContentBlock> later{ListLinkOffset(&FrContentBlock::dirtyLink)};
    while (FrContentBlock* c = ListFirst(s.dirty)) {
        LinkUnlink(&c->dirtyLink);
        if (c->pass == s.pass) {
            ListInsert(later, c, LIST_INSERT_BEFORE, nullptr);
            continue;
        }
        c->pass = s.pass;
        Rebuild(c->frame);
    }
    ListMoveRange(s.dirty, later, nullptr, nullptr, LIST_INSERT_BEFORE, nullptr);
    // The front is fetched anew each time, since destroying one frame can release others on the
    // list. Fades that end below fill it for the next pass, one pass after their last alpha was
    // set.
    while (FrContentBlock* c = ListFirst(s.closing)) {
        LinkUnlink(&c->fadeLink);
        FrFrameDestroy(c->frame);
    }
    s.blinkClock += dt;
    if (s.blinkClock > 0.5f) {
        s.blinkOn ^= 1;
        if (s.blinkOwner) SetBlinkVisible(*s.blinkOwner, s.blinkOn);
        s.blinkClock = 0;
    }
    TList<FrContentBlock> fading{ListLinkOffset(&FrContentBlock::fadeLink)};
    // Running fades move to a local list and return one by one before their handlers run. A fade
    // that a handler starts lands in s.fades and isn't stepped until the next pass.
    ListMoveRange(fading, s.fades, nullptr, nullptr, LIST_INSERT_BEFORE, nullptr);
    while (FrContentBlock* c = ListFirst(fading)) {
        LinkUnlink(&c->fadeLink);
        ListInsert(s.fades, c, LIST_INSERT_BEFORE, nullptr);
        FrFrame* f = c->frame;
        const u32 id = FrFrameId(f);
        c->fadeElapsed += dt;
        c->alpha = c->fadeDuration > 0
                       ? c->fadeFrom + std::min(1.0f, c->fadeElapsed / c->fadeDuration) *
                                           (c->fadeTo - c->fadeFrom)
                       : c->fadeTo;
        FrContentApplyAlpha(f, FrContentEffectiveAlpha(f));
        if (!FrameIdIsLive(id) || !c->fadeLink.IsLinked()) continue;
        if (c->fadeElapsed >= c->fadeDuration) {
            LinkUnlink(&c->fadeLink);
            if (c->fadeFlags & FR_FADE_FOCUS) FrKeySetFocus(f);
            // Moving the focus may destroy the frame, so its id is tested once more before the
            // block goes on the closing list.
            if (FrameIdIsLive(id) && (c->fadeFlags & FR_FADE_DESTROY))
                ListInsert(s.closing, c, LIST_INSERT_BEFORE, nullptr);
        }
    }
    for (FrDimQuad* d = ListFirst(s.dimming); d;) {
        FrDimQuad* next = ListNext(s.dimming, d);
        d->elapsed += dt;
        DimAlpha(d);
        if (d->elapsed >= 0.25f) LinkUnlink(&d->link);
        d = next;
    }
}

// --- Public functions ---

void FrameClearContent(u32 id) {
    FrContentInvalidate(FrApiFrame(id), FR_CONTENT_REBUILD_MASK, kFrContentAllLayers);
}

void FrameClearContentLayer(u32 id, u32 mask) {
    KV_ASSERTM(mask != 0, "FrApi: no layer to clear");
    FrContentInvalidate(FrApiFrame(id), FR_CONTENT_REBUILD_MASK, mask);
}

void FrameSetAlpha(u32 id, float alpha) {
    KV_ASSERTM(alpha >= 0 && alpha <= 1, "FrContent: alpha outside 0 to 1");
    FrFrame* f = FrApiFrame(id);
    FrContentBlock& c = f->content;
    if (alpha == c.alpha) return;
    c.alpha = alpha;
    // A running fade goes on from the new alpha: in one from 0 to 1 over 2 seconds, setting 0.25
    // moves the elapsed time to 0.5.
    if (c.fadeLink.IsLinked() && c.fadeTo != c.fadeFrom && c.fadeDuration > 0)
        c.fadeElapsed = c.fadeDuration * (alpha - c.fadeFrom) / (c.fadeTo - c.fadeFrom);
    FrContentApplyAlpha(f, FrContentEffectiveAlpha(f));
}

float FrameGetAlpha(u32 id) {
    return Block(id).alpha;
}

void FrameFade(u32 id, float from, float to, float seconds, u32 flags) {
    KV_ASSERTM(seconds >= 0, "FrContent: negative fade duration");
    KV_ASSERTM(from >= 0 && from <= 1 && to >= 0 && to <= 1, "FrContent: fade outside 0 to 1");
    ContentState& s = State();
    FrContentBlock& c = Block(id);
    if (flags & FR_FADE_JUMP) c.alpha = from;
    c.fadeFlags = flags;
    c.fadeFrom = from;
    c.fadeTo = to;
    c.fadeDuration = seconds;
    // The duration covers the whole range, so starting midway takes less time: from 0 to 1 over 2
    // seconds, an alpha of 0.5 begins with 1 second elapsed. Equal ends or a zero duration count
    // as finished and are settled by the next pass.
    c.fadeElapsed = seconds > 0 && from != to ? seconds * (c.alpha - from) / (to - from) : seconds;
    // This also takes the block off the closing list, so a new fade calls off a destruction that
    // was still waiting.
    LinkUnlink(&c.fadeLink);
    ListInsert(s.fades, &c, LIST_INSERT_BEFORE, nullptr);
}

// Nothing is marked dirty and no layer is opened here, so a handler can add models in answer only
// while a rebuild is running.
void FrameSendUpdate(u32 id, u32 a, u32 b, FrRectF rect, u32 c, uintptr_t d) {
    FrUpdateMsg update{a, b, rect, c, d};
    FrMsgSend(FrApiFrame(id), FrMsgUpdate, reinterpret_cast<uintptr_t>(&update), 0);
}

void FrameAddContent(u32 id, u32 count, const HHandle* models, u32 layer) {
    KV_ASSERTM(layer < kFrContentLayers, "FrApi: content layer above 9");
    FrContentAddModels(FrApiFrame(id), count, models, layer, 0);
}
