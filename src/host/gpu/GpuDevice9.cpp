/*
 * Holds the state of a software Direct3D 9 style device, creates its resources and queues its
 * clears until the picture is needed. build makes the back buffer and depth surface, then
 * resetState sets the defaults; setters check their arguments and store them in the shared
 * DeviceState. Clears are appended to the state's queue, so code here that copies pixels directly
 * flushes the queue first. present either runs the queue or recognises a repeat of the last frame,
 * converts the back buffer to 32-bit pixels and hands them to the frame sink. A lost device
 * refuses to present until reset succeeds, and reset needs the caller to have released all
 * default-pool resources.
 */
#include "host/gpu/GpuDevice9.h"

#include "host/gpu/GpuDeviceState.h"
#include "host/gpu/GpuFormats.h"
#include "host/gpu/GpuThreads.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace host {

using IGpu::DeviceState;
using IGpu::DrawQueue;
using IGpu::QueuedCommand;
using IGpu::QueuedTarget;
using IGpu::Intersect;

namespace {

// Render states are stored as u32, so float states are kept as their bit pattern: 1.0f becomes
// 0x3F800000. Copying the bytes avoids reading a float through an integer pointer, which the
// language leaves undefined.
u32 FloatBits(float f) {
    u32 u;
    std::memcpy(&u, &f, 4);
    return u;
}

// Full screen takes two formats; a window also takes the three listed below. Unknown fails either
// way, so build has to put the desktop format in its place before calling this.
bool IsBackBufferFormat(GpuFormat f, bool windowed) {
    if (f == GpuFormat::X8R8G8B8 || f == GpuFormat::R5G6B5) return true;
    return windowed && (f == GpuFormat::A8R8G8B8 || f == GpuFormat::X1R5G5B5 || f == GpuFormat::A1R5G5B5);
}

// The depth formats a caller may ask for. D24S8 is the one among them with a stencil, which clear
// relies on.
bool IsDepthFormat(GpuFormat f) {
    return f == GpuFormat::D24S8 || f == GpuFormat::D24X8 || f == GpuFormat::D16;
}

// An empty list matches nothing, so a fault list without entries makes no format fail.
bool Listed(const std::vector<GpuFormat>& list, GpuFormat f) {
    return std::find(list.begin(), list.end(), f) != list.end();
}

// Fills the whole table, so a state that isn't named below starts at 0. depth says whether the
// device has its own depth surface.
void DefaultRenderStates(u32* rs, bool depth) {
    std::fill(rs, rs + GpuRs::Count, 0u);
    const float one = 1.0f;
    // Without an automatic depth surface the depth test starts off. A caller who binds a surface
    // later must also turn this state on.
    rs[GpuRs::DepthEnable] = depth ? 1 : 0;
    rs[GpuRs::FillMode] = GpuFill::Solid;
    rs[GpuRs::ShadeMode] = GpuShade::Gouraud;
    rs[GpuRs::DepthWrite] = 1;
    rs[GpuRs::LastPixel] = 1;
    rs[GpuRs::SrcBlend] = GpuBlend::One;
    rs[GpuRs::DestBlend] = GpuBlend::Zero;
    rs[GpuRs::CullMode] = GpuCull::CounterClockwise;
    rs[GpuRs::DepthFunc] = GpuCmp::LessEqual;
    rs[GpuRs::AlphaFunc] = GpuCmp::Always;
    rs[GpuRs::FogEnd] = FloatBits(one);
    rs[GpuRs::FogDensity] = FloatBits(one);
    rs[GpuRs::StencilFail] = rs[GpuRs::StencilDepthFail] = rs[GpuRs::StencilPass] = GpuStencilOp::Keep;
    rs[GpuRs::StencilFunc] = GpuCmp::Always;
    rs[GpuRs::StencilMask] = rs[GpuRs::StencilWriteMask] = 0xFFFFFFFF;
    rs[GpuRs::TextureFactor] = 0xFFFFFFFF;
    rs[GpuRs::Clipping] = 1;
    rs[GpuRs::Lighting] = 1;
    rs[GpuRs::ColorVertex] = 1;
    rs[GpuRs::LocalViewer] = 1;
    rs[145] = 1;  // diffuse material source: first vertex colour
    rs[146] = 2;  // specular material source: second vertex colour
    rs[GpuRs::PointSize] = FloatBits(one);
    rs[155] = FloatBits(one);    // smallest point size
    rs[158] = FloatBits(one);    // point scale A
    rs[166] = FloatBits(64.0f);  // largest point size
    rs[GpuRs::MultisampleAntialias] = 1;
    rs[GpuRs::MultisampleMask] = 0xFFFFFFFF;
    // One bit for each of the four colour channels, so all are written by default.
    rs[GpuRs::ColorWriteEnable] = 0xF;
    rs[GpuRs::BlendOp] = GpuBlendOp::Add;
    rs[172] = 3;  // patch position degree
    rs[173] = 1;  // patch normal degree
    rs[178] = rs[179] = FloatBits(one);  // tessellation levels
    rs[182] = FloatBits(one);
    rs[186] = rs[187] = rs[188] = GpuStencilOp::Keep;  // counter-clockwise stencil
    rs[189] = GpuCmp::Always;
    rs[190] = rs[191] = rs[192] = 0xF;  // further colour write masks
    rs[193] = 0xFFFFFFFF;               // blend factor
    rs[207] = GpuBlend::One;            // separate alpha blend
    rs[208] = GpuBlend::Zero;
    rs[209] = GpuBlendOp::Add;
}

// Shared by all devices in the process, so two of them dumping to one folder don't overwrite each
// other's pictures. It is raised before use, so the first file is number 1, and a new process
// starts over from there.
std::atomic<u32> g_dumpNumber{0};

}  // namespace

GpuDevice9::GpuDevice9() : st_(std::make_unique<DeviceState>()) {
    // The tally is shared with the resources, which can outlive the device. The destructor
    // therefore has to clear these two pointers.
    st_->tally->log = &log_;
    st_->tally->device = this;
    // With the variable unset the folder stays empty, and present writes no pictures.
    if (const char* folder = std::getenv("KORVANE_FRAME_DUMP")) st_->dumpFolder = folder;
    // A straight ramp: multiplying by 257 spreads 0-255 over 0-65535, as 255 x 257 = 65535. The
    // high byte of each entry equals its index, so present's shift by 8 gives back the same
    // colour.
    for (u32 i = 0; i < 256; ++i) st_->gamma.red[i] = st_->gamma.green[i] = st_->gamma.blue[i] = u16(i * 257);
}

// The order matters: the queue is flushed while the device still refers to the surfaces it draws
// to, then the tally is cut off from the device, and only then are the references dropped. A
// resource that goes away during the releases finds null pointers in the tally, not a device half
// destroyed.
GpuDevice9::~GpuDevice9() {
    flushDraws();
    st_->tally->device = nullptr;
    st_->tally->log = nullptr;
    unbindAll();
    st_->backBuffer.reset();
    st_->autoDepth.reset();
}

// ---- lifecycle ----

GpuStatus GpuDevice9::build(GpuPresentParams& params, bool isReset) {
    // Creates the new surfaces in local references and stores them only when both exist, so a
    // failed call leaves the device state as it was. params is changed in place: the caller's copy
    // receives the format and count chosen here. isReset only selects which fault list applies.
    DeviceState& s = *st_;
    GpuDisplayMode desktop = IGpu::DesktopMode();
    // Just a windowed device may leave the format open. In full screen Unknown goes on to the
    // format check and fails there.
    if (params.backBufferFormat == GpuFormat::Unknown && params.windowed) params.backBufferFormat = desktop.format;
    // A count of 0 means one buffer, and up to three are accepted. One surface is made whatever
    // the count; getBackBuffer returns it for each valid index.
    if (params.backBufferCount == 0) params.backBufferCount = 1;
    if (params.backBufferWidth == 0 || params.backBufferHeight == 0 || params.backBufferWidth > 8192 ||
        params.backBufferHeight > 8192 || params.backBufferCount > 3 ||
        !IsBackBufferFormat(params.backBufferFormat, params.windowed))
        return GpuStatus::InvalidCall;
    // A window can't choose the refresh rate, so it must be 0. Full screen takes 0 or 60 and a
    // size from the display mode list.
    if (params.windowed && params.fullScreenRefreshRate != 0) return GpuStatus::InvalidCall;
    if (!params.windowed) {
        if (!IGpu::IsDisplayMode(params.backBufferWidth, params.backBufferHeight)) return GpuStatus::InvalidCall;
        if (params.fullScreenRefreshRate != 0 && params.fullScreenRefreshRate != 60) return GpuStatus::InvalidCall;
    }
    if (params.autoDepthStencil) {
        if (!IsDepthFormat(params.autoDepthStencilFormat)) return GpuStatus::InvalidCall;
        const GpuFaults& f = GpuFaults::get();
        // Lets chosen depth formats fail, with separate lists for creation and reset. The answer
        // is NotAvailable, so a caller can tell it from a bad argument.
        if (Listed(isReset ? f.resetFailsForDepth : f.createFailsForDepth, params.autoDepthStencilFormat))
            return GpuStatus::NotAvailable;
    }

    GpuSurface* back = nullptr;
    // Passed as not counted: the back buffer uses video memory but stays out of defaultResources.
    // Otherwise reset would take the device's own surface for one the caller still holds.
    GpuStatus status = createSurface(params.backBufferWidth, params.backBufferHeight, params.backBufferFormat,
                                     GpuPool::Default, GpuUsage::RenderTarget, false, &back);
    if (status != GpuStatus::Ok) return status;
    // createSurface leaves render targets unlockable, so the caller's flag is applied afterwards.
    back->lockable_ = (params.flags & GpuPresentFlag::LockableBackBuffer) != 0;
    // Takes over the reference from creation without adding one. reset depends on this: a count of
    // 1 means that nobody but the device holds the surface. It also frees the surface if the depth
    // surface below can't be made.
    GpuRef<GpuSurface> backRef = GpuRef<GpuSurface>::adopt(back);
    GpuRef<GpuSurface> depthRef;
    if (params.autoDepthStencil) {
        GpuSurface* depth = nullptr;
        status = createSurface(params.backBufferWidth, params.backBufferHeight, params.autoDepthStencilFormat,
                               GpuPool::Default, GpuUsage::DepthStencil, false, &depth);
        if (status != GpuStatus::Ok) return status;
        depthRef = GpuRef<GpuSurface>::adopt(depth);
    }
    s.params = params;
    s.sink = params.frameSink;
    s.backBuffer = backRef;
    s.autoDepth = depthRef;
    // Has to follow the assignments above, since it reads autoDepth for the depth default and
    // binds both surfaces.
    resetState();
    return GpuStatus::Ok;
}

// Puts bindings, states, constants and viewport back to their defaults. The gamma ramp, the frame
// sink and the queue are left alone, so a gamma ramp set earlier survives a reset.
void GpuDevice9::resetState() {
    DeviceState& s = *st_;
    unbindAll();
    DefaultRenderStates(s.rs, s.autoDepth.get() != nullptr);
    for (u32 t = 0; t < IGpu::kTextureStages; ++t) {
        u32* tss = s.tss[t];
        std::fill(tss, tss + GpuTss::Count, 0u);
        // Stage 0 multiplies the texture with the incoming colour and takes alpha from the texture
        // alone. The later stages are disabled, so a fresh device uses one texture.
        tss[GpuTss::ColorOp] = t == 0 ? GpuTop::Modulate : GpuTop::Disable;
        tss[GpuTss::ColorArg1] = GpuTa::Texture;
        tss[GpuTss::ColorArg2] = GpuTa::Current;
        tss[GpuTss::AlphaOp] = t == 0 ? GpuTop::SelectArg1 : GpuTop::Disable;
        tss[GpuTss::AlphaArg1] = GpuTa::Texture;
        tss[GpuTss::AlphaArg2] = GpuTa::Current;
        // Each stage starts out reading the texture coordinate set with its own number.
        tss[GpuTss::TexCoordIndex] = t;
        tss[GpuTss::ColorArg0] = tss[GpuTss::AlphaArg0] = tss[GpuTss::ResultArg] = GpuTa::Current;
        u32* sm = s.samp[t];
        std::fill(sm, sm + GpuSamp::Count, 0u);
        sm[GpuSamp::AddressU] = sm[GpuSamp::AddressV] = sm[GpuSamp::AddressW] = GpuAddress::Wrap;
        sm[GpuSamp::MagFilter] = sm[GpuSamp::MinFilter] = GpuFilter::Point;
        sm[GpuSamp::MipFilter] = GpuFilter::None;
        sm[GpuSamp::MaxAnisotropy] = 1;
    }
    s.fvf = 0;
    std::memset(s.vsConst, 0, sizeof s.vsConst);
    std::memset(s.psConst, 0, sizeof s.psConst);
    s.material = GpuMaterial{};
    // unbindAll dropped these two references, so the device's own surfaces are bound again.
    // Without autoDepth the depth binding stays empty.
    s.renderTarget = s.backBuffer;
    s.depthSurface = s.autoDepth;
    // Covers the whole back buffer with the full depth range. clear limits itself to the viewport,
    // so a default clear reaches each pixel.
    if (s.backBuffer) s.viewport = {0, 0, s.backBuffer->desc().width, s.backBuffer->desc().height, 0.0f, 1.0f};
    s.inScene = false;
}

// Drops the references held for the current bindings, but not backBuffer and autoDepth, which the
// device owns separately. reset needs this before it counts resources, because a texture that is
// merely still bound would otherwise count as held.
bool GpuDevice9::unbindAll() {
    DeviceState& s = *st_;
    for (auto& t : s.textures) t.reset();
    for (auto& b : s.streams) b = IGpu::StreamBinding{};
    s.indices.reset();
    s.layout.reset();
    s.vs.reset();
    s.ps.reset();
    s.renderTarget.reset();
    s.depthSurface.reset();
    return true;
}

// Counts a simulated loss down, one step a call. With lostChecks at 2, two calls answer DeviceLost
// and the third answers NotReset, the sign that reset may now be tried.
GpuStatus GpuDevice9::testCooperativeLevel() {
    DeviceState& s = *st_;
    if (!s.lost) return GpuStatus::Ok;
    if (s.lostChecks > 0) {
        --s.lostChecks;
        return GpuStatus::DeviceLost;
    }
    return GpuStatus::NotReset;
}

// Tears the device down to nothing bound, checks that the caller has let go of default memory,
// then builds again. Bindings are gone even when it fails, and a failure from that check onwards
// leaves the device lost until a later reset succeeds.
GpuStatus GpuDevice9::reset(GpuPresentParams& params) {
    DeviceState& s = *st_;
    log_.record(GpuCall::Reset);
    // Too early a reset changes nothing; testCooperativeLevel has to use up the remaining checks
    // first.
    if (s.lost && s.lostChecks > 0) return GpuStatus::DeviceLost;
    flushDraws();
    // The remembered frame refers to surfaces that are about to go. Dropping it also makes the
    // next present draw in full, with no comparison against the old frame.
    s.presented = DrawQueue{};
    s.presentedValid = false;
    s.queue.partial = false;
    unbindAll();
    s.inScene = false;
    // Everything in default memory must have been given back by the caller.
    bool held = s.tally->defaultResources != 0 || (s.backBuffer && s.backBuffer->refCount() != 1) ||
                (s.autoDepth && s.autoDepth->refCount() != 1);
    // Held means a counted default-pool resource is alive, or someone besides the device still
    // refers to the back buffer or automatic depth surface. The caller must release it and call
    // again.
    if (held) {
        s.lost = true;
        return GpuStatus::InvalidCall;
    }
    // The old surfaces go before the new ones are made, so their video memory can be used again.
    // With a tight budget, holding both sets at once could fail.
    s.backBuffer.reset();
    s.autoDepth.reset();
    // build changes its argument, so it works on a copy. The caller's parameters change only if
    // the reset succeeds.
    GpuPresentParams copy = params;
    GpuStatus status = build(copy, true);
    if (status != GpuStatus::Ok) {
        s.lost = true;
        return status;
    }
    params = copy;
    s.lost = false;
    s.lostChecks = 0;
    return GpuStatus::Ok;
}

// Scenes don't nest: a second begin without an end fails and leaves the open scene as it is.
GpuStatus GpuDevice9::beginScene() {
    log_.record(GpuCall::BeginScene);
    if (st_->inScene) return GpuStatus::InvalidCall;
    st_->inScene = true;
    freshenBackBuffer();
    return GpuStatus::Ok;
}

// After a present that discards, the old picture must not show through. This queues a fill with
// zero the first time the back buffer is needed again, and lowers the flag so that later calls do
// nothing. Callers must run it before queuing their own work, or the fill would wipe that work
// out.
void GpuDevice9::freshenBackBuffer() {
    DeviceState& s = *st_;
    if (!s.backBufferStale) return;
    s.backBufferStale = false;
    GpuSurface* bb = s.backBuffer.get();
    if (!bb) return;
    QueuedCommand& c = s.queue.commands.emplace_back();
    c.clear = c.zero = true;
    c.colorTarget = bb;
    c.regions.push_back({0, 0, s32(bb->desc().width), s32(bb->desc().height)});
    s.queue.area += u64(bb->desc().width) * bb->desc().height;
    // The target is recorded as cleared over its whole area, so the queue knows that none of the
    // earlier contents matter.
    QueueTouch(s.queue, bb).clear(c.regions[0]);
}

// Only closes the scene. Queued work stays queued until present or a direct access to the pixels
// needs it.
GpuStatus GpuDevice9::endScene() {
    log_.record(GpuCall::EndScene);
    if (!st_->inScene) return GpuStatus::InvalidCall;
    st_->inScene = false;
    return GpuStatus::Ok;
}

// Queues the clear and doesn't touch pixels here. Each region is cut to the viewport, and a clear
// without rectangles covers the viewport, not the whole target.
GpuStatus GpuDevice9::clear(u32 rectCount, const GpuRect* rects, u32 flags, u32 color, float z, u32 stencil) {
    DeviceState& s = *st_;
    log_.record(GpuCall::Clear, flags, color);
    // Rejects flag bits other than the three known ones, and a rectangle count without a list.
    if ((flags & ~(GpuClear::Target | GpuClear::Depth | GpuClear::Stencil)) || (rectCount && !rects))
        return GpuStatus::InvalidCall;
    // Puts a pending zero fill into the queue ahead of this clear, so that the clear wins.
    freshenBackBuffer();
    if ((flags & (GpuClear::Depth | GpuClear::Stencil)) && !s.depthSurface) return GpuStatus::InvalidCall;
    if ((flags & GpuClear::Stencil) && s.depthSurface->desc().format != GpuFormat::D24S8)
        return GpuStatus::InvalidCall;
    // A lost device accepts the call and drops it, so a caller needn't check for loss at each
    // clear. Argument errors above are still reported.
    if (s.lost || !s.renderTarget) return GpuStatus::Ok;

    const GpuViewport& vp = s.viewport;
    // Position and size become edges: a viewport at 100,50 of 200 x 100 gives left 100, top 50,
    // right 300, bottom 150.
    GpuRect area{s32(vp.x), s32(vp.y), s32(vp.x + vp.width), s32(vp.y + vp.height)};
    std::vector<GpuRect> regions;
    if (rectCount == 0) {
        regions.push_back(area);
    } else {
        for (u32 i = 0; i < rectCount; ++i) regions.push_back(Intersect(area, rects[i]));
    }

    QueuedCommand& c = s.queue.commands.emplace_back();
    c.clear = true;
    c.flags = flags;
    c.color = color;
    c.stencil = stencil;
    c.regions = std::move(regions);
    for (const GpuRect& r : c.regions) s.queue.area += u64(r.right - r.left) * u64(r.bottom - r.top);
    if (flags & GpuClear::Target) {
        GpuSurface* rt = s.renderTarget.get();
        c.colorTarget = rt;
        GpuRect whole{0, 0, s32(rt->desc().width), s32(rt->desc().height)};
        QueuedTarget& t = QueueTouch(s.queue, rt);
        for (const GpuRect& reg : c.regions) {
            t.clear(Intersect(reg, whole));
            // Marked changed when queued, not when drawn. Whoever checks the surface's dirty area
            // sees the coming change already.
            rt->markDirty(Intersect(reg, whole));
        }
    }
    if (flags & (GpuClear::Depth | GpuClear::Stencil)) {
        GpuSurface* ds = s.depthSurface.get();
        c.depthTarget = ds;
        // The comparisons are ordered so that a NaN fails the first one and ends up as 0. Values
        // outside 0-1 are pulled to the nearer end.
        float zc = z > 0.0f ? (z < 1.0f ? z : 1.0f) : 0.0f;
        // Scales to the format's integer range and rounds: 0.5 gives 32768 in D16 and 8388608 in
        // the 24-bit formats. It needs double, because a float can't hold 16777215 + 0.5 and would
        // round 1.0 up past the 24-bit range.
        c.depth = u32(double(zc) * (ds->desc().format == GpuFormat::D16 ? 65535.0 : 16777215.0) + 0.5);
        QueuedTarget& t = QueueTouch(s.queue, ds);
        if (flags & GpuClear::Depth) {
            // Cut to the surface again, since the viewport follows the colour target and
            // setDepthStencilSurface accepts a depth surface of another size.
            const GpuRect whole{0, 0, s32(ds->desc().width), s32(ds->desc().height)};
            // A depth-only clear of D24S8 leaves the stencil bits in the same pixels, so the queue
            // mustn't treat the old contents as fully replaced.
            const bool keepsStencil = ds->desc().format == GpuFormat::D24S8 && !(flags & GpuClear::Stencil);
            for (const GpuRect& reg : c.regions) t.clear(Intersect(reg, whole), keepsStencil);
        } else {
            t.readsStart();  // the stencil alone: the depth stays
        }
    }
    return GpuStatus::Ok;
}

// Ends a frame in steps that depend on their order: refuse an open scene or a lost device, decide
// whether the frame repeats the last one, run the queue if it doesn't, empty it, convert the
// pixels, then show them. On a repeat both drawing and conversion are skipped, but the sink still
// gets a frame.
GpuStatus GpuDevice9::present() {
    DeviceState& s = *st_;
    log_.record(GpuCall::Present);
    if (s.inScene) return GpuStatus::InvalidCall;
    if (s.lost) return GpuStatus::DeviceLost;
    GpuFaults& faults = GpuFaults::get();
    // A one-shot fault: it loses the device at this call and sets how many checks will answer
    // DeviceLost. The frame isn't counted, and its queue stays until it is flushed.
    if (faults.loseOnNextPresent) {
        faults.loseOnNextPresent = false;
        s.lost = true;
        s.lostChecks = faults.lostChecks;
        return GpuStatus::DeviceLost;
    }
    ++presents_;
    // A frame with no clear or scene still needs the pending fill, or the discarded picture would
    // appear again.
    freshenBackBuffer();
    GpuSurface* bb = s.backBuffer.get();
    const u32 w = bb->desc().width, h = bb->desc().height;
    const GpuFormat format = bb->desc().format;
    // A frame that repeats the last presented one, out through the same gamma,
    // shows that picture again: its targets already hold what it would draw.
    DrawQueue& q = s.queue;
    // Takes each target's stamp before anything runs, for the comparison with the last frame. A
    // change made outside the queue can then be noticed.
    for (QueuedTarget& t : q.targets) t.end = t.surface->stamp();
    // Gamma is compared in full screen only, as windowed pixels don't pass through it. The size
    // check also makes sure s.frame really holds a picture of this size. The command comparison
    // comes last, so it is skipped whenever a cheaper test fails.
    const bool repeats = s.presentedValid && s.frame.size() == size_t(w) * h &&
                         s.presentedWindowed == s.params.windowed &&
                         (s.params.windowed || std::memcmp(&s.presentedGamma, &s.gamma, sizeof s.gamma) == 0) &&
                         DrawQueueRepeats(q, s.presented);
    if (repeats) {
        ++repeated_;
        // The remembered commands are still right, but the targets are replaced with the current
        // ones, so the next frame is compared with the stamps of this one.
        s.presented.targets = q.targets;
    } else {
        pixelsDrawn_ += DrawQueueRun(q);
        // Keeps this frame for the next comparison without copying it. q still refers to s.queue,
        // which now holds the older frame's lists; the clears below empty them.
        std::swap(s.presented, q);
        // A queue marked partial doesn't describe a whole frame, so the next present mustn't
        // compare with it.
        s.presentedValid = !s.presented.partial;
        s.presentedGamma = s.gamma;
        s.presentedWindowed = s.params.windowed;
    }
    q.commands.clear();
    q.tris.clear();
    q.targets.clear();
    q.area = 0;
    q.partial = false;
    ++s.tally->queue;
    // On a repeat the size is unchanged, so this keeps the picture that will be shown again.
    s.frame.resize(size_t(w) * h);
    const u32 bytes = IGpu::FormatFind(format)->bitsPerPixel / 8;
    // Converts one row to 32-bit colour with alpha forced to 255. It writes to its own row of
    // s.frame only, so several threads can run it on different rows without locks.
    auto convertRow = [&](u32 y) {
        const u8* row = bb->bits() + size_t(y) * bb->pitch();
        u32* out = s.frame.data() + size_t(y) * w;
        if (bytes == 4) {
            for (u32 x = 0; x < w; ++x) {
                u32 c;
                // Four-byte back buffer formats already have the output's channel layout, so they
                // are copied without the slower unpack. memcpy makes no demand on alignment.
                std::memcpy(&c, row + size_t(x) * 4, 4);
                out[x] = c | 0xFF000000u;
            }
        } else {
            for (u32 x = 0; x < w; ++x) out[x] = IGpu::FormatUnpack(format, row + size_t(x) * bytes) | 0xFF000000u;
        }
        // Full-screen frames go out through the gamma ramp.
        if (!s.params.windowed) {
            const GpuGammaRamp& g = s.gamma;
            for (u32 x = 0; x < w; ++x) {
                const u32 c = out[x];
                // Ramp entries have 16 bits and the output 8, so the high byte is taken. With the
                // default ramp, red 200 looks up 51400, and 51400 >> 8 is 200 again.
                out[x] = 0xFF000000u | (u32(g.red[(c >> 16) & 255] >> 8) << 16) |
                         (u32(g.green[(c >> 8) & 255] >> 8) << 8) | u32(g.blue[c & 255] >> 8);
            }
        }
    };
    if (!repeats) {
        // Each drawing thread converts the bands of rows it drew.
        constexpr u64 kThreadedPixels = 256 * 256;
        // Rounds up, so a last band with fewer rows still counts.
        const u32 bands = (h + (1u << IGpu::Rasteriser::kBandShift) - 1) >> IGpu::Rasteriser::kBandShift;
        // Below 65536 pixels one job does it all: 320 x 200 stays on one, 256 x 256 is already
        // shared out. More jobs than bands would leave some idle, and the inner maximum keeps the
        // number at 1 or above.
        const u32 jobs = u64(w) * h < kThreadedPixels ? 1 : std::min(GpuThreadCount(), std::max(bands, 1u));
        IGpu::GpuRunJobs(jobs, [&](u32 job) {
            // Bands are dealt out in turn: with three jobs, job 1 takes bands 1, 4, 7 and so on.
            // Each row falls to exactly one job.
            for (u32 y = 0; y < h; ++y)
                if (jobs <= 1 || (y >> IGpu::Rasteriser::kBandShift) % jobs == job) convertRow(y);
        });
    }
    // The frame points into s.frame and doesn't own the pixels. A sink that wants them after the
    // next present must copy them.
    GpuFrame frame{w, h, w, s.frame.data(), presents_, s.params.deviceWindow};
    // Set after the pixels have been read. With another swap effect the back buffer keeps its
    // picture for the next frame.
    s.backBufferStale = s.params.swapEffect == GpuSwap::Discard;
    if (s.sink) s.sink->onFrame(frame);
    if (!s.dumpFolder.empty()) {
        char name[32];
        std::snprintf(name, sizeof name, "/frame-%06u.png", ++g_dumpNumber);
        GpuWritePng(s.dumpFolder + name, w, h, s.frame.data(), w, false);
    }
    return GpuStatus::Ok;
}

// A window reports the desktop's mode, full screen its own size at 60 Hz, which is also the one
// nonzero rate build accepts. There is a single swap chain, number 0.
GpuStatus GpuDevice9::getDisplayMode(u32 swapChain, GpuDisplayMode& out) const {
    if (swapChain != 0) return GpuStatus::InvalidCall;
    const GpuPresentParams& p = st_->params;
    if (p.windowed) {
        out = IGpu::DesktopMode();
    } else {
        out = {p.backBufferWidth, p.backBufferHeight, 60, p.backBufferFormat};
    }
    return GpuStatus::Ok;
}

// Adds a reference that the caller must release. While it is held, reset fails because the back
// buffer's count isn't 1.
GpuStatus GpuDevice9::getBackBuffer(u32 swapChain, u32 index, GpuSurface** out) {
    if (!out) return GpuStatus::InvalidCall;
    *out = nullptr;
    if (swapChain != 0 || index >= st_->params.backBufferCount || !st_->backBuffer) return GpuStatus::InvalidCall;
    st_->backBuffer->addRef();
    *out = st_->backBuffer.get();
    return GpuStatus::Ok;
}

GpuStatus GpuDevice9::getDepthStencilSurface(GpuSurface** out) {
    if (!out) return GpuStatus::InvalidCall;
    *out = st_->depthSurface.get();
    // With nothing bound the caller gets null and NotAvailable; otherwise a reference of its own
    // to release.
    if (!*out) return GpuStatus::NotAvailable;
    (*out)->addRef();
    return GpuStatus::Ok;
}

// Null is allowed and leaves the device without depth. The size isn't compared with the colour
// target.
GpuStatus GpuDevice9::setDepthStencilSurface(GpuSurface* surface) {
    log_.record(GpuCall::SetDepthSurface, surface ? 1 : 0);
    if (surface && !(surface->desc().usage & GpuUsage::DepthStencil)) return GpuStatus::InvalidCall;
    st_->depthSurface = surface;
    return GpuStatus::Ok;
}

GpuStatus GpuDevice9::getRenderTarget(u32 index, GpuSurface** out) {
    if (!out) return GpuStatus::InvalidCall;
    *out = nullptr;
    if (index != 0) return GpuStatus::NotAvailable;
    if (!st_->renderTarget) return GpuStatus::NotAvailable;
    st_->renderTarget->addRef();
    *out = st_->renderTarget.get();
    return GpuStatus::Ok;
}

// Unlike the depth surface, the target can't be null. A change also resets the viewport to the
// whole surface, so a caller's own viewport has to be set after this call.
GpuStatus GpuDevice9::setRenderTarget(u32 index, GpuSurface* surface) {
    log_.record(GpuCall::SetRenderTarget, index);
    if (index != 0 || !surface || !(surface->desc().usage & GpuUsage::RenderTarget)) return GpuStatus::InvalidCall;
    st_->renderTarget = surface;
    st_->viewport = {0, 0, surface->desc().width, surface->desc().height, 0.0f, 1.0f};
    return GpuStatus::Ok;
}

// Accepts both settings and has no effect.
GpuStatus GpuDevice9::setDialogBoxMode(bool) {
    return GpuStatus::Ok;
}

// Managed resources are never charged to video memory, so there is nothing to release; the call is
// only logged.
GpuStatus GpuDevice9::evictManagedResources() {
    log_.record(GpuCall::EvictManaged);
    return GpuStatus::Ok;
}

GpuStatus GpuDevice9::getDeviceCaps(GpuCaps& out) const {
    IGpu::FillCaps(out);
    return GpuStatus::Ok;
}

// Works against the budget in the fault settings. Usage can reach or pass the budget, which gives
// 0 and not a wrapped difference, and more than 32 bits can hold is reported as 0xFFFFFFFF.
u32 GpuDevice9::availableTextureMem() const {
    u64 total = GpuFaults::get().videoMemoryBytes, used = st_->tally->videoBytes;
    return u32(std::min<u64>(used < total ? total - used : 0, 0xFFFFFFFFu));
}

GpuStatus GpuDevice9::createRenderTarget(u32 width, u32 height, GpuFormat format, u32, u32, bool lockable,
                                         GpuSurface** out) {
    if (!out) return GpuStatus::InvalidCall;
    *out = nullptr;
    const IGpu::FormatInfo* info = IGpu::FormatFind(format);
    // Checks the format before anything is charged. The two unnamed multisample arguments are
    // ignored.
    if (!info || !info->renderTarget) return GpuStatus::InvalidCall;
    GpuStatus status = createSurface(width, height, format, GpuPool::Default, GpuUsage::RenderTarget, true, out);
    // Done only on success, because out is null after a failure.
    if (status == GpuStatus::Ok) (*out)->lockable_ = lockable;
    return status;
}

// Takes effect at the next full-screen present. The swap chain and flags are ignored.
void GpuDevice9::setGammaRamp(u32, u32, const GpuGammaRamp& ramp) {
    log_.record(GpuCall::SetGammaRamp);
    st_->gamma = ramp;
}

void GpuDevice9::getGammaRamp(u32, GpuGammaRamp& out) const {
    out = st_->gamma;
}

GpuStatus GpuDevice9::setMaterial(const GpuMaterial& material) {
    log_.record(GpuCall::SetMaterial);
    st_->material = material;
    return GpuStatus::Ok;
}

GpuStatus GpuDevice9::getMaterial(GpuMaterial& out) const {
    out = st_->material;
    return GpuStatus::Ok;
}

// Holds until the next successful reset, which takes the sink from its parameters again.
void GpuDevice9::setFrameSink(FrameSink* sink) {
    st_->sink = sink;
}

// ---- resources ----

GpuStatus GpuDevice9::charge(IGpu::Charge& c, GpuPool pool, u64 bytes, bool counted) {
    // Books video memory for a resource about to be created. Only the default pool counts, and for
    // the others c stays empty. On success c records the amount, and the caller must move it into
    // the resource; on failure neither c nor the tally has changed.
    if (pool != GpuPool::Default) return GpuStatus::Ok;
    GpuFaults& faults = GpuFaults::get();
    // A one-shot fault, used up by the first default-pool creation that gets this far.
    if (faults.outOfVideoMemoryOnNextCreate) {
        faults.outOfVideoMemoryOnNextCreate = false;
        return GpuStatus::OutOfVideoMemory;
    }
    IGpu::Tally& t = *st_->tally;
    if (t.videoBytes + bytes > faults.videoMemoryBytes) return GpuStatus::OutOfVideoMemory;
    t.videoBytes += bytes;
    // Counted resources are those reset insists on having back. The device's own surfaces aren't
    // among them.
    if (counted) ++t.defaultResources;
    c.tally = st_->tally;
    c.bytes = bytes;
    c.counted = counted;
    return GpuStatus::Ok;
}

GpuStatus GpuDevice9::createSurface(u32 width, u32 height, GpuFormat format, GpuPool pool, u32 usage, bool counted,
                                    GpuSurface** out) {
    *out = nullptr;
    // Common path for standalone surfaces; the public creators add their own format and pool rules
    // before calling it. Either side may be 1 to 8192.
    const IGpu::FormatInfo* info = IGpu::FormatFind(format);
    if (!info || width == 0 || height == 0 || width > 8192 || height > 8192) return GpuStatus::InvalidCall;
    GpuSurfaceDesc desc;
    desc.format = format;
    desc.type = GpuResourceType::Surface;
    desc.usage = usage;
    desc.pool = pool;
    desc.width = width;
    desc.height = height;
    IGpu::Charge c;
    // Depth formats are sized from their bits per pixel: D16 at 640 x 480 takes 614400 bytes. The
    // widening to u64 comes before the multiplication.
    u64 bytes = info->depth ? u64(width) * height * (info->bitsPerPixel / 8) : IGpu::FormatBytes(format, width, height);
    // Charged before anything is allocated, so a failure has nothing to undo.
    GpuStatus status = charge(c, pool, bytes, counted);
    if (status != GpuStatus::Ok) return status;
    auto* surface = new GpuSurface(desc, nullptr);
    surface->owner_ = st_->tally;
    surface->charge_ = std::move(c);
    // The surface carries the charge now. Clearing the local tally makes sure the amount isn't
    // given back when c goes out of scope.
    c.tally.reset();
    // Only plain surfaces start lockable. build and createRenderTarget change this afterwards for
    // render targets.
    surface->lockable_ = !info->depth && !(usage & GpuUsage::RenderTarget);
    *out = surface;
    return GpuStatus::Ok;
}

GpuStatus GpuDevice9::createTexture(u32 width, u32 height, u32 levels, u32 usage, GpuFormat format, GpuPool pool,
                                    GpuTexture** out) {
    log_.record(GpuCall::CreateTexture, width, height, u32(format));
    if (!out) return GpuStatus::InvalidCall;
    *out = nullptr;
    const IGpu::FormatInfo* info = IGpu::FormatFind(format);
    // Textures stop at 4096 a side, half the limit for standalone surfaces, and can't use depth
    // formats.
    if (!info || info->depth || !info->texture || width == 0 || height == 0 || width > 4096 || height > 4096)
        return GpuStatus::InvalidCall;
    if ((usage & GpuUsage::RenderTarget) && (!info->renderTarget || pool != GpuPool::Default))
        return GpuStatus::InvalidCall;
    if ((usage & GpuUsage::Dynamic) && pool == GpuPool::Managed) return GpuStatus::InvalidCall;
    // Counts levels until both sides have shifted down to 0: 256 x 64 gives 9, because 256 >> 8 is
    // 1 and 256 >> 9 is 0.
    u32 chain = 1;
    while ((width >> chain) || (height >> chain)) ++chain;
    // 0 asks for the full chain, and a larger request is cut to it without an error.
    if (levels == 0 || levels > chain) levels = chain;

    u64 bytes = 0;
    for (u32 i = 0; i < levels; ++i)
        bytes += IGpu::FormatBytes(format, std::max(1u, width >> i), std::max(1u, height >> i));
    IGpu::Charge c;
    // One charge covers all levels and belongs to the texture. The level surfaces carry none, or
    // the memory would be counted twice.
    GpuStatus status = charge(c, pool, bytes, true);
    if (status != GpuStatus::Ok) return status;

    auto* texture = new GpuTexture();
    texture->format_ = format;
    texture->pool_ = pool;
    texture->usage_ = usage;
    texture->charge_ = std::move(c);
    c.tally.reset();
    // Default-pool textures can be locked only if created as dynamic; those in other pools always
    // can.
    bool lockable = pool != GpuPool::Default || (usage & GpuUsage::Dynamic);
    for (u32 i = 0; i < levels; ++i) {
        GpuSurfaceDesc desc;
        desc.format = format;
        desc.type = GpuResourceType::Surface;
        desc.usage = usage;
        desc.pool = pool;
        desc.width = std::max(1u, width >> i);
        desc.height = std::max(1u, height >> i);
        auto* level = new GpuSurface(desc, texture);
        level->owner_ = st_->tally;
        level->lockable_ = lockable;
        texture->levels_.push_back(level);
    }
    *out = texture;
    return GpuStatus::Ok;
}

GpuStatus GpuDevice9::createDepthStencilSurface(u32 width, u32 height, GpuFormat format, u32, u32, bool,
                                                GpuSurface** out) {
    if (!out) return GpuStatus::InvalidCall;
    *out = nullptr;
    // The multisample and discard arguments are ignored. The surface is counted, so the caller
    // must release it before a reset.
    if (!IsDepthFormat(format)) return GpuStatus::InvalidCall;
    return createSurface(width, height, format, GpuPool::Default, GpuUsage::DepthStencil, true, out);
}

GpuStatus GpuDevice9::createOffscreenPlainSurface(u32 width, u32 height, GpuFormat format, GpuPool pool,
                                                  GpuSurface** out) {
    if (!out) return GpuStatus::InvalidCall;
    *out = nullptr;
    const IGpu::FormatInfo* info = IGpu::FormatFind(format);
    if (!info || info->depth || pool == GpuPool::Managed) return GpuStatus::InvalidCall;
    // Counted only in the default pool. A system-memory surface may stay alive over a reset.
    return createSurface(width, height, format, pool, 0, pool == GpuPool::Default, out);
}

GpuStatus GpuDevice9::createVertexBuffer(u32 length, u32 usage, u32 fvf, GpuPool pool, GpuVertexBuffer** out) {
    log_.record(GpuCall::CreateBuffer, length, usage);
    if (!out) return GpuStatus::InvalidCall;
    *out = nullptr;
    // The limit is 256 MB, or 268435456 bytes.
    if (length == 0 || length > (256u << 20)) return GpuStatus::InvalidCall;
    IGpu::Charge c;
    GpuStatus status = charge(c, pool, length, true);
    if (status != GpuStatus::Ok) return status;
    auto* vb = new GpuVertexBuffer();
    vb->desc_ = {GpuFormat::VertexData, GpuResourceType::VertexBuffer, usage, pool, length, fvf};
    // Zero-filled, so a draw from bytes the caller never wrote reads zeros.
    vb->data_.assign(length, 0);
    vb->charge_ = std::move(c);
    vb->owner_ = st_->tally;
    c.tally.reset();
    *out = vb;
    return GpuStatus::Ok;
}

GpuStatus GpuDevice9::createIndexBuffer(u32 length, u32 usage, GpuFormat format, GpuPool pool,
                                        GpuIndexBuffer** out) {
    log_.record(GpuCall::CreateBuffer, length, usage);
    if (!out) return GpuStatus::InvalidCall;
    *out = nullptr;
    if (length == 0 || length > (256u << 20) || (format != GpuFormat::Index16 && format != GpuFormat::Index32))
        return GpuStatus::InvalidCall;
    IGpu::Charge c;
    GpuStatus status = charge(c, pool, length, true);
    if (status != GpuStatus::Ok) return status;
    auto* ib = new GpuIndexBuffer();
    ib->desc_ = {format, GpuResourceType::IndexBuffer, usage, pool, length, 0};
    ib->data_.assign(length, 0);
    ib->charge_ = std::move(c);
    ib->owner_ = st_->tally;
    c.tally.reset();
    *out = ib;
    return GpuStatus::Ok;
}

GpuStatus GpuDevice9::getRenderTargetData(GpuSurface* renderTarget, GpuSurface* dest) {
    // Queued draws have to reach the surface before its bytes are read.
    flushDraws();
    log_.record(GpuCall::GetRenderTargetData);
    if (!renderTarget || !dest) return GpuStatus::InvalidCall;
    const GpuSurfaceDesc& a = renderTarget->desc();
    const GpuSurfaceDesc& b = dest->desc();
    // A plain copy with no conversion or scaling, so size and format must match. The destination
    // has to be unlocked system memory.
    if (!(a.usage & GpuUsage::RenderTarget) || b.pool != GpuPool::SystemMem || a.width != b.width ||
        a.height != b.height || a.format != b.format || dest->locked())
        return GpuStatus::InvalidCall;
    if (st_->lost) return GpuStatus::DeviceLost;
    const u32 rowBytes = IGpu::FormatPitch(a.format, a.width);
    // Copies row by row because the two pitches may differ. FormatRows gives the rows as stored,
    // which for block-compressed formats are fewer than the pixel rows.
    for (u32 y = 0; y < IGpu::FormatRows(a.format, a.height); ++y)
        std::memcpy(dest->bits() + size_t(y) * dest->pitch(), renderTarget->bits() + size_t(y) * renderTarget->pitch(),
                    rowBytes);
    dest->markAllDirty();
    return GpuStatus::Ok;
}

GpuStatus GpuDevice9::createCubeTexture(u32 edge, u32 levels, u32 usage, GpuFormat format, GpuPool pool,
                                        GpuCubeTexture** out) {
    log_.record(GpuCall::CreateTexture, edge, edge, u32(format));
    if (!out) return GpuStatus::InvalidCall;
    *out = nullptr;
    const IGpu::FormatInfo* info = IGpu::FormatFind(format);
    if (!info || info->depth || !info->texture || edge == 0 || edge > 4096) return GpuStatus::InvalidCall;
    if ((usage & GpuUsage::RenderTarget) && (!info->renderTarget || pool != GpuPool::Default))
        return GpuStatus::InvalidCall;
    if ((usage & GpuUsage::Dynamic) && pool == GpuPool::Managed) return GpuStatus::InvalidCall;
    u32 chain = 1;
    while (edge >> chain) ++chain;
    if (levels == 0 || levels > chain) levels = chain;
    u64 bytes = 0;
    // All six faces go into one charge, and each has the same level sizes.
    for (u32 i = 0; i < levels; ++i) bytes += 6 * IGpu::FormatBytes(format, std::max(1u, edge >> i), std::max(1u, edge >> i));
    IGpu::Charge c;
    GpuStatus status = charge(c, pool, bytes, true);
    if (status != GpuStatus::Ok) return status;

    auto* cube = new GpuCubeTexture();
    cube->format_ = format;
    cube->pool_ = pool;
    cube->usage_ = usage;
    cube->charge_ = std::move(c);
    c.tally.reset();
    const bool lockable = pool != GpuPool::Default || (usage & GpuUsage::Dynamic);
    for (u32 f = 0; f < 6; ++f) {
        // Face 0 uses the level list of an ordinary texture, and faces 1 to 5 go into faces_[0] to
        // faces_[4]. Code that knows only levels_ therefore sees the first face.
        std::vector<GpuSurface*>& chainOf = f == 0 ? cube->levels_ : cube->faces_[f - 1];
        for (u32 i = 0; i < levels; ++i) {
            GpuSurfaceDesc desc;
            desc.format = format;
            desc.type = GpuResourceType::Surface;
            desc.usage = usage;
            desc.pool = pool;
            desc.width = desc.height = std::max(1u, edge >> i);
            auto* level = new GpuSurface(desc, cube);
            level->owner_ = st_->tally;
            level->lockable_ = lockable;
            chainOf.push_back(level);
        }
    }
    *out = cube;
    return GpuStatus::Ok;
}

GpuStatus GpuDevice9::updateTexture(GpuTexture* source, GpuTexture* dest) {
    flushDraws();
    if (!source || !dest || source->pool() != GpuPool::SystemMem || dest->pool() != GpuPool::Default ||
        source->format() != dest->format() || source->levelCount() < dest->levelCount() ||
        source->isCube() != dest->isCube())
        return GpuStatus::InvalidCall;
    // The source may have more levels, and the smallest ones are lined up. A 256-wide source with
    // 9 levels and a 64-wide destination with 7 give a skip of 2, so destination level 0 comes
    // from source level 2.
    const u32 skip = source->levelCount() - dest->levelCount();
    for (u32 l = 0; l < dest->levelCount(); ++l) {
        GpuSurface* from = source->level(l + skip);
        GpuSurface* to = dest->level(l);
        // All sizes are compared before the first copy, so a mismatch leaves the destination
        // untouched. One face is enough, because a cube's faces have equal sizes.
        if (from->desc().width != to->desc().width || from->desc().height != to->desc().height)
            return GpuStatus::InvalidCall;
    }
    if (st_->lost) return GpuStatus::DeviceLost;
    const u32 faces = dest->isCube() ? 6 : 1;
    for (u32 f = 0; f < faces; ++f) {
        for (u32 l = 0; l < dest->levelCount(); ++l) {
            GpuSurface* from = source->face(f, l + skip);
            GpuSurface* to = dest->face(f, l);
            const u32 rowBytes = IGpu::FormatPitch(to->desc().format, to->desc().width);
            for (u32 y = 0; y < IGpu::FormatRows(to->desc().format, to->desc().height); ++y)
                std::memcpy(to->bits() + size_t(y) * to->pitch(), from->bits() + size_t(y) * from->pitch(),
                            rowBytes);
            to->markAllDirty();
        }
    }
    return GpuStatus::Ok;
}

GpuStatus GpuDevice9::stretchRect(GpuSurface* source, const GpuRect* sourceRect, GpuSurface* dest,
                                  const GpuRect* destRect, u32 filter) {
    if (!source || !dest || source == dest) return GpuStatus::InvalidCall;
    // Comes before the flush, so that a pending zero fill is carried out before the pixels are
    // read or written.
    freshenBackBuffer();
    flushDraws();
    const GpuSurfaceDesc& sd = source->desc();
    const GpuSurfaceDesc& dd = dest->desc();
    const IGpu::FormatInfo* si = IGpu::FormatFind(sd.format);
    const IGpu::FormatInfo* di = IGpu::FormatFind(dd.format);
    if (!si || !di || si->depth || di->depth || si->blockBytes || di->blockBytes || dd.pool != GpuPool::Default ||
        sd.pool != GpuPool::Default || dest->locked() || source->locked())
        return GpuStatus::InvalidCall;
    GpuRect sr = sourceRect ? *sourceRect : GpuRect{0, 0, s32(sd.width), s32(sd.height)};
    GpuRect dr = destRect ? *destRect : GpuRect{0, 0, s32(dd.width), s32(dd.height)};
    // Also rejects empty and reversed rectangles, which keeps the divisions for sx and sy away
    // from zero.
    auto inside = [](const GpuRect& r, const GpuSurfaceDesc& d) {
        return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom && r.right <= s32(d.width) &&
               r.bottom <= s32(d.height);
    };
    if (!inside(sr, sd) || !inside(dr, dd)) return GpuStatus::InvalidCall;
    if (st_->lost) return GpuStatus::DeviceLost;
    const u32 sb = si->bitsPerPixel / 8, db = di->bitsPerPixel / 8;
    auto at = [&](s32 x, s32 y) { return IGpu::FormatUnpack(sd.format, source->bits() + size_t(y) * source->pitch() + size_t(x) * sb); };
    // Source pixels per destination pixel: 100 source columns onto 50 give 2.
    const float sx = float(sr.right - sr.left) / float(dr.right - dr.left);
    const float sy = float(sr.bottom - sr.top) / float(dr.bottom - dr.top);
    const bool linear = filter == GpuFilter::Linear || filter == GpuFilter::Anisotropic;
    for (s32 y = dr.top; y < dr.bottom; ++y) {
        // Centre of the destination pixel in source pixels.
        float fy = float(sr.top) + (float(y - dr.top) + 0.5f) * sy;
        for (s32 x = dr.left; x < dr.right; ++x) {
            float fx = float(sr.left) + (float(x - dr.left) + 0.5f) * sx;
            u32 c;
            if (!linear) {
                // The limits catch a centre that rounding has pushed onto the far edge of the
                // source rectangle.
                c = at(std::min(s32(fx), sr.right - 1), std::min(s32(fy), sr.bottom - 1));
            } else {
                // Subtracting 0.5 turns a position into the index of the pixel to its left, as
                // pixel centres lie at halves. The clamp stops the filter from blending in pixels
                // outside the source rectangle.
                float ax = std::clamp(fx - 0.5f, float(sr.left), float(sr.right - 1));
                float ay = std::clamp(fy - 0.5f, float(sr.top), float(sr.bottom - 1));
                s32 x0 = s32(ax), y0 = s32(ay);
                s32 x1 = std::min(x0 + 1, sr.right - 1), y1 = std::min(y0 + 1, sr.bottom - 1);
                // Weights are in 256ths, so each pair of neighbours shares exactly 256.
                u32 wx = u32((ax - float(x0)) * 256.0f), wy = u32((ay - float(y0)) * 256.0f);
                c = 0;
                for (int shift = 0; shift < 32; shift += 8) {
                    auto ch = [&](u32 v) { return (v >> shift) & 255; };
                    u32 top = ch(at(x0, y0)) * (256 - wx) + ch(at(x1, y0)) * wx;
                    u32 bottom = ch(at(x0, y1)) * (256 - wx) + ch(at(x1, y1)) * wx;
                    // Both weight pairs add up to 256, so the sum is divided by 65536. Halfway
                    // between 0 and 255, with wy 0, the row sum is 32640, and 32640 x 256 >> 16
                    // gives 127.
                    c |= ((top * (256 - wy) + bottom * wy) >> 16) << shift;
                }
            }
            IGpu::FormatPack(dd.format, c, dest->bits() + size_t(y) * dest->pitch() + size_t(x) * db);
        }
    }
    dest->markDirty(dr);
    return GpuStatus::Ok;
}

// ---- state ----

GpuStatus GpuDevice9::setRenderState(u32 state, u32 value) {
    // Logged before the check, so rejected calls appear in the log too. Only the state number is
    // checked; any value is stored as given.
    log_.record(GpuCall::SetRenderState, state, value);
    if (state >= GpuRs::Count) return GpuStatus::InvalidCall;
    st_->rs[state] = value;
    return GpuStatus::Ok;
}

GpuStatus GpuDevice9::getRenderState(u32 state, u32& out) const {
    if (state >= GpuRs::Count) return GpuStatus::InvalidCall;
    out = st_->rs[state];
    return GpuStatus::Ok;
}

GpuStatus GpuDevice9::setSamplerState(u32 sampler, u32 state, u32 value) {
    log_.record(GpuCall::SetSamplerState, sampler, state, value);
    // Samplers share the texture stages' range, so sampler n belongs to the texture at stage n.
    if (sampler >= IGpu::kTextureStages || state >= GpuSamp::Count) return GpuStatus::InvalidCall;
    st_->samp[sampler][state] = value;
    return GpuStatus::Ok;
}

GpuStatus GpuDevice9::getSamplerState(u32 sampler, u32 state, u32& out) const {
    if (sampler >= IGpu::kTextureStages || state >= GpuSamp::Count) return GpuStatus::InvalidCall;
    out = st_->samp[sampler][state];
    return GpuStatus::Ok;
}

GpuStatus GpuDevice9::setTextureStageState(u32 stage, u32 state, u32 value) {
    log_.record(GpuCall::SetTextureStageState, stage, state, value);
    if (stage >= IGpu::kTextureStages || state >= GpuTss::Count) return GpuStatus::InvalidCall;
    st_->tss[stage][state] = value;
    return GpuStatus::Ok;
}

GpuStatus GpuDevice9::getTextureStageState(u32 stage, u32 state, u32& out) const {
    if (stage >= IGpu::kTextureStages || state >= GpuTss::Count) return GpuStatus::InvalidCall;
    out = st_->tss[stage][state];
    return GpuStatus::Ok;
}

GpuStatus GpuDevice9::setTexture(u32 stage, GpuTexture* texture) {
    log_.record(GpuCall::SetTexture, stage, texture ? 1 : 0);
    if (stage >= IGpu::kTextureStages) return GpuStatus::InvalidCall;
    // Null empties the stage.
    st_->textures[stage] = texture;
    return GpuStatus::Ok;
}

GpuStatus GpuDevice9::getTexture(u32 stage, GpuTexture** out) const {
    if (!out || stage >= IGpu::kTextureStages) return GpuStatus::InvalidCall;
    *out = st_->textures[stage].get();
    // An empty stage is no error: the caller gets null and Ok. A texture comes with a reference to
    // release.
    if (*out) (*out)->addRef();
    return GpuStatus::Ok;
}

GpuStatus GpuDevice9::setFvf(u32 fvf) {
    log_.record(GpuCall::SetFvf, fvf);
    std::vector<GpuVertexElement> elements;
    u32 stride;
    // The conversion serves only to reject a format word that has no element list; the list itself
    // is thrown away. 0 means no format and skips the check.
    if (fvf != 0 && !IGpu::FvfToElements(fvf, elements, stride)) return GpuStatus::InvalidCall;
    st_->fvf = fvf;
    // A format word and a layout exclude each other, and the later call wins. setVertexLayout
    // clears the word in the same way, though a null layout leaves it alone.
    st_->layout.reset();
    return GpuStatus::Ok;
}

GpuStatus GpuDevice9::getFvf(u32& out) const {
    out = st_->fvf;
    return GpuStatus::Ok;
}

GpuStatus GpuDevice9::createVertexLayout(const GpuVertexElement* elements, GpuVertexLayout** out) {
    if (!out) return GpuStatus::InvalidCall;
    *out = nullptr;
    if (!elements) return GpuStatus::InvalidCall;
    std::vector<GpuVertexElement> list;
    for (u32 i = 0;; ++i) {
        // Stops a list whose end mark is absent: after 65 elements without one the call fails.
        if (i > 64) return GpuStatus::InvalidCall;
        const GpuVertexElement& e = elements[i];
        if (e.stream == 0xFF) break;
        if (e.stream >= IGpu::kStreams || IGpu::DeclTypeSize(e.type) == 0 || e.usage > GpuDeclUsage::Sample ||
            e.usageIndex >= 16 || e.method != 0)
            return GpuStatus::InvalidCall;
        list.push_back(e);
    }
    // The end mark isn't copied in the loop, so it is added here and the stored list ends like the
    // caller's.
    list.push_back(GpuVertexElementEnd);
    auto* layout = new GpuVertexLayout();
    layout->elements_ = std::move(list);
    *out = layout;
    return GpuStatus::Ok;
}

GpuStatus GpuDevice9::setVertexLayout(GpuVertexLayout* layout) {
    log_.record(GpuCall::SetVertexLayout, layout ? 1 : 0);
    st_->layout = layout;
    if (layout) st_->fvf = 0;
    return GpuStatus::Ok;
}

GpuStatus GpuDevice9::getVertexLayout(GpuVertexLayout** out) const {
    if (!out) return GpuStatus::InvalidCall;
    *out = st_->layout.get();
    if (*out) (*out)->addRef();
    return GpuStatus::Ok;
}

GpuStatus GpuDevice9::createVertexShader(const u32* tokens, size_t count, GpuShader** out) {
    log_.record(GpuCall::CreateVertexShader);
    if (!out) return GpuStatus::InvalidCall;
    *out = nullptr;
    std::unique_ptr<IGpu::VertexProgram> program;
    // Checks and decodes the program once, at creation. The instruction limit comes from the fault
    // settings, and the decoder's own status goes back to the caller.
    GpuStatus status = IGpu::VertexProgramDecode(tokens, count, GpuFaults::get().maxProgramInstructions, program);
    if (status != GpuStatus::Ok) return status;
    auto* shader = new GpuShader();
    shader->vertex_ = true;
    // count is only an upper limit, so the copy takes just the tokens the decoder used. This must
    // come before the move, which empties program.
    shader->tokens_.assign(tokens, tokens + program->tokenCount);
    shader->program_ = std::move(program);
    *out = shader;
    return GpuStatus::Ok;
}

GpuStatus GpuDevice9::setVertexShader(GpuShader* shader) {
    log_.record(GpuCall::SetVertexShader, shader ? 1 : 0);
    // Both program kinds share one class, so the kind is checked here. Null unbinds.
    if (shader && !shader->isVertex()) return GpuStatus::InvalidCall;
    st_->vs = shader;
    return GpuStatus::Ok;
}

GpuStatus GpuDevice9::getVertexShader(GpuShader** out) const {
    if (!out) return GpuStatus::InvalidCall;
    *out = st_->vs.get();
    if (*out) (*out)->addRef();
    return GpuStatus::Ok;
}

GpuStatus GpuDevice9::createPixelShader(const u32* tokens, size_t count, GpuShader** out) {
    log_.record(GpuCall::CreatePixelShader);
    if (!out) return GpuStatus::InvalidCall;
    *out = nullptr;
    std::unique_ptr<IGpu::PixelProgram> program;
    GpuStatus status = IGpu::PixelProgramDecode(tokens, count, GpuFaults::get().maxProgramInstructions, program);
    if (status != GpuStatus::Ok) return status;
    auto* shader = new GpuShader();
    shader->vertex_ = false;
    shader->tokens_.assign(tokens, tokens + program->tokenCount);
    // Pixel programs go into pixel_ and vertex programs into program_; vertex_ tells which one is
    // filled.
    shader->pixel_ = std::move(program);
    *out = shader;
    return GpuStatus::Ok;
}

GpuStatus GpuDevice9::setPixelShader(GpuShader* shader) {
    log_.record(GpuCall::SetPixelShader, shader ? 1 : 0);
    if (shader && shader->isVertex()) return GpuStatus::InvalidCall;
    st_->ps = shader;
    return GpuStatus::Ok;
}

GpuStatus GpuDevice9::getPixelShader(GpuShader** out) const {
    if (!out) return GpuStatus::InvalidCall;
    *out = st_->ps.get();
    if (*out) (*out)->addRef();
    return GpuStatus::Ok;
}

GpuStatus GpuDevice9::setVertexShaderConstantF(u32 start, const float* data, u32 count) {
    log_.record(GpuCall::SetVertexShaderConstant, start, count);
    // Adding in 64 bits stops a wrapped sum from passing: start 0xFFFFFFFF with count 1 would be 0
    // in 32 bits.
    if (!data || u64(start) + count > IGpu::kVsConstants) return GpuStatus::InvalidCall;
    // A register is four floats, so 16 bytes.
    std::memcpy(st_->vsConst[start], data, size_t(count) * 16);
    return GpuStatus::Ok;
}

GpuStatus GpuDevice9::getVertexShaderConstantF(u32 start, float* out, u32 count) const {
    if (!out || u64(start) + count > IGpu::kVsConstants) return GpuStatus::InvalidCall;
    std::memcpy(out, st_->vsConst[start], size_t(count) * 16);
    return GpuStatus::Ok;
}

GpuStatus GpuDevice9::setPixelShaderConstantF(u32 start, const float* data, u32 count) {
    log_.record(GpuCall::SetPixelShaderConstant, start, count);
    // The same 64-bit range check as for vertex constants, against the smaller or larger limit of
    // the pixel registers.
    if (!data || u64(start) + count > IGpu::kPsConstants) return GpuStatus::InvalidCall;
    std::memcpy(st_->psConst[start], data, size_t(count) * 16);
    return GpuStatus::Ok;
}

GpuStatus GpuDevice9::getPixelShaderConstantF(u32 start, float* out, u32 count) const {
    if (!out || u64(start) + count > IGpu::kPsConstants) return GpuStatus::InvalidCall;
    std::memcpy(out, st_->psConst[start], size_t(count) * 16);
    return GpuStatus::Ok;
}

GpuStatus GpuDevice9::setStreamSource(u32 stream, GpuVertexBuffer* buffer, u32 offset, u32 stride) {
    log_.record(GpuCall::SetStreamSource, stream, offset, stride);
    if (stream >= IGpu::kStreams) return GpuStatus::InvalidCall;
    // Replaces the whole binding, so a null buffer clears the stream. Offset and stride are stored
    // as given, without a check against the buffer's length.
    st_->streams[stream] = {GpuRef<GpuVertexBuffer>(buffer), offset, stride};
    return GpuStatus::Ok;
}

GpuStatus GpuDevice9::getStreamSource(u32 stream, GpuVertexBuffer** out, u32& offset, u32& stride) const {
    if (!out || stream >= IGpu::kStreams) return GpuStatus::InvalidCall;
    const IGpu::StreamBinding& b = st_->streams[stream];
    *out = b.buffer.get();
    // Offset and stride are returned even when no buffer is bound.
    if (*out) (*out)->addRef();
    offset = b.offset;
    stride = b.stride;
    return GpuStatus::Ok;
}

GpuStatus GpuDevice9::setIndices(GpuIndexBuffer* buffer) {
    log_.record(GpuCall::SetIndices, buffer ? 1 : 0);
    st_->indices = buffer;
    return GpuStatus::Ok;
}

GpuStatus GpuDevice9::getIndices(GpuIndexBuffer** out) const {
    if (!out) return GpuStatus::InvalidCall;
    *out = st_->indices.get();
    if (*out) (*out)->addRef();
    return GpuStatus::Ok;
}

GpuStatus GpuDevice9::setViewport(const GpuViewport& vp) {
    // The log entry has room for three values, so width and height share the last one, 16 bits
    // each.
    log_.record(GpuCall::SetViewport, vp.x, vp.y, (vp.width << 16) | (vp.height & 0xFFFF));
    GpuSurface* rt = st_->renderTarget.get();
    // The viewport must lie inside the current target, so the target has to be set first. The
    // depth limits are tested for being in range and then negated, which also rejects NaN. minZ
    // may be above maxZ.
    if (!rt || u64(vp.x) + vp.width > rt->desc().width || u64(vp.y) + vp.height > rt->desc().height ||
        !(vp.minZ >= 0.0f && vp.minZ <= 1.0f && vp.maxZ >= 0.0f && vp.maxZ <= 1.0f))
        return GpuStatus::InvalidCall;
    st_->viewport = vp;
    return GpuStatus::Ok;
}

GpuStatus GpuDevice9::getViewport(GpuViewport& out) const {
    out = st_->viewport;
    return GpuStatus::Ok;
}

GpuStatus GpuDevice9::setClipPlane(u32, const float*) {
    // Clip planes aren't supported, so each call fails, whatever the arguments.
    return GpuStatus::InvalidCall;
}

}  // namespace host
