// Draw path of the software device: vertex fetch, the vertex program, primitive
// assembly, clipping, the viewport and the set-up of the rasteriser.

#include "host/gpu/GpuDevice9.h"

#include "host/gpu/GpuDeviceState.h"
#include "host/gpu/GpuFormats.h"
#include "host/gpu/GpuThreads.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace host {

using namespace IGpu;

namespace IGpu {

// Gives the size in bytes of one vertex element. FvfToElements adds it up to place the elements,
// FetchElement copies that many bytes for the float types, and draw() uses it to find where an
// input ends. An unlisted type counts as 0 bytes, which matches FetchElement, where such a type
// reads nothing and keeps the defaults.
u32 DeclTypeSize(u32 type) {
    switch (type) {
    case GpuDeclType::Float1: return 4;
    case GpuDeclType::Float2: return 8;
    case GpuDeclType::Float3: return 12;
    case GpuDeclType::Float4: return 16;
    case GpuDeclType::Color:
    case GpuDeclType::UByte4:
    case GpuDeclType::UByte4N:
    case GpuDeclType::Short2:
    case GpuDeclType::Short2N:
    case GpuDeclType::UShort2N: return 4;
    case GpuDeclType::Short4:
    case GpuDeclType::Short4N:
    case GpuDeclType::UShort4N: return 8;
    default: return 0;
    }
}

// Turns a packed vertex format code into the element list that a vertex layout would give, so
// draw() handles both alike. The elements are packed without gaps in stream 0, in the order they
// are added. On false, out may be partly filled and stride is left unwritten, so the caller must
// ignore both.
bool FvfToElements(u32 fvf, std::vector<GpuVertexElement>& out, u32& stride) {
    out.clear();
    u16 offset = 0;
    auto add = [&](u8 type, u8 usage, u8 index) {
        out.push_back({0, offset, type, 0, usage, index});
        offset = u16(offset + DeclTypeSize(type));
    };
    if (fvf & 0x1) return false;
    const u32 position = fvf & GpuFvf::PositionMask;
    const u32 lastBeta = fvf & (GpuFvf::LastBetaUByte4 | GpuFvf::LastBetaColor);
    switch (position) {
    case GpuFvf::Xyz: add(GpuDeclType::Float3, GpuDeclUsage::Position, 0); break;
    case GpuFvf::XyzRhw: add(GpuDeclType::Float4, GpuDeclUsage::PositionT, 0); break;
    case GpuFvf::XyzW: add(GpuDeclType::Float4, GpuDeclUsage::Position, 0); break;
    case GpuFvf::XyzB1:
    case GpuFvf::XyzB2:
    case GpuFvf::XyzB3:
    case GpuFvf::XyzB4:
    case GpuFvf::XyzB5: {
        // The blend formats step by 2, so the code itself gives the number of betas. A code of 8
        // gives (8 - 4) / 2 = 2 betas. If the last one holds indices, one weight is left: position
        // at offset 0, a Float1 weight at 12, the 4-byte indices at 16, and the next element at
        // 20.
        u32 betas = (position - 4) / 2;
        u32 weights = betas - (lastBeta ? 1 : 0);
        // Five betas fit only when the last one holds the indices, because no float type has more
        // than four components.
        if (weights > 4) return false;
        add(GpuDeclType::Float3, GpuDeclUsage::Position, 0);
        // Relies on Float1 to Float4 being consecutive values, so that 3 weights select Float3.
        if (weights) add(u8(GpuDeclType::Float1 + weights - 1), GpuDeclUsage::BlendWeight, 0);
        if (lastBeta)
            add(lastBeta == GpuFvf::LastBetaColor ? GpuDeclType::Color : GpuDeclType::UByte4,
                GpuDeclUsage::BlendIndices, 0);
        break;
    }
    default: return false;
    }
    // The index flags make sense only with a blended position, and just one of the two may be set.
    // With both set the switch above has already added a UByte4 element, and this check then
    // rejects the whole code.
    if (lastBeta && (position < GpuFvf::XyzB1 || position > GpuFvf::XyzB5 || lastBeta == (GpuFvf::LastBetaUByte4 | GpuFvf::LastBetaColor)))
        return false;
    if (fvf & GpuFvf::Normal) add(GpuDeclType::Float3, GpuDeclUsage::Normal, 0);
    if (fvf & GpuFvf::PSize) add(GpuDeclType::Float1, GpuDeclUsage::PSize, 0);
    if (fvf & GpuFvf::Diffuse) add(GpuDeclType::Color, GpuDeclUsage::Color, 0);
    if (fvf & GpuFvf::Specular) add(GpuDeclType::Color, GpuDeclUsage::Color, 1);
    u32 sets = (fvf & GpuFvf::TexCountMask) >> GpuFvf::TexCountShift;
    if (sets > 8) return false;
    // The size of each texture coordinate set is a 2-bit field whose values do not run in order: 0
    // means two floats, 1 three, 2 four and 3 one. The table has to keep that order.
    static const u8 kSetType[4] = {GpuDeclType::Float2, GpuDeclType::Float3, GpuDeclType::Float4, GpuDeclType::Float1};
    for (u32 i = 0; i < sets; ++i)
        add(kSetType[(fvf >> (GpuFvf::TexSizeShift + 2 * i)) & 3], GpuDeclUsage::TexCoord, u8(i));
    stride = offset;
    return true;
}

}  // namespace IGpu

namespace {

// Decodes one element into four floats. Components the type lacks keep 0, 0, 0, 1, so a Float2 of
// (0.5, 0.25) gives (0.5, 0.25, 0, 1). It does no range check: draw() admits only vertex numbers
// whose elements end inside the stream.
void FetchElement(const u8* p, u32 type, float out[4]) {
    out[0] = out[1] = out[2] = 0.0f;
    out[3] = 1.0f;
    switch (type) {
    case GpuDeclType::Float1:
    case GpuDeclType::Float2:
    case GpuDeclType::Float3:
    case GpuDeclType::Float4: std::memcpy(out, p, DeclTypeSize(type)); break;
    case GpuDeclType::Color:
        // The colour bytes lie in memory as blue, green, red, alpha, so the first and third are
        // swapped to give red first.
        out[0] = p[2] / 255.0f;
        out[1] = p[1] / 255.0f;
        out[2] = p[0] / 255.0f;
        out[3] = p[3] / 255.0f;
        break;
    case GpuDeclType::UByte4:
        for (int i = 0; i < 4; ++i) out[i] = float(p[i]);
        break;
    case GpuDeclType::UByte4N:
        for (int i = 0; i < 4; ++i) out[i] = p[i] / 255.0f;
        break;
    case GpuDeclType::Short2:
    case GpuDeclType::Short4:
    case GpuDeclType::Short2N:
    case GpuDeclType::Short4N: {
        int n = (type == GpuDeclType::Short2 || type == GpuDeclType::Short2N) ? 2 : 4;
        bool norm = type == GpuDeclType::Short2N || type == GpuDeclType::Short4N;
        for (int i = 0; i < n; ++i) {
            s16 v;
            // Copied rather than read through a pointer, since offsets and strides may leave the
            // value unaligned.
            std::memcpy(&v, p + 2 * i, 2);
            out[i] = norm ? float(v) / 32767.0f : float(v);
        }
        break;
    }
    case GpuDeclType::UShort2N:
    case GpuDeclType::UShort4N: {
        int n = type == GpuDeclType::UShort2N ? 2 : 4;
        for (int i = 0; i < n; ++i) {
            u16 v;
            std::memcpy(&v, p + 2 * i, 2);
            out[i] = float(v) / 65535.0f;
        }
        break;
    }
    default: break;
    }
}

// A stream as draw() reads it. The size counts from data to the end of the memory, with the
// binding's offset already taken off. A null data pointer means nothing is bound, and a stride of
// 0 makes each vertex read the same bytes.
struct StreamView {
    const u8* data = nullptr;
    u64 size = 0;
    u32 stride = 0;
};

// Where one input of the vertex comes from.
struct Fetch {
    const StreamView* stream;
    u32 offset;
    u32 type;
    s32 target;  // input register, or attribute role for pre-transformed vertices
};

// Roles for inputs that go straight to attributes when no vertex program runs. Texture set i has
// the role kRoleTex0 + i, so sets 0 to 7 take -16 to -9 and stay clear of the three other roles.
enum PreRole : s32 { kRolePosition = -1, kRoleDiffuse = -2, kRoleSpecular = -3, kRoleTex0 = -16 };

constexpr int kPlanes = 7;
constexpr u32 kMaxPrimitives = 0xFFFFF;  // as the capabilities report

// Signed distance of a clip-space position from one plane, zero or more being inside. Planes 0 and
// 1 bound depth to 0..w, and planes 2 to 5 bound x and y to a guard band gx or gy times the size
// of the view. The last plane keeps w at 1e-6 or more, so that Project can divide by it.
inline float PlaneDistance(const float* p, int plane, float gx, float gy) {
    switch (plane) {
    case 0: return p[2];
    case 1: return p[3] - p[2];
    case 2: return p[0] + gx * p[3];
    case 3: return gx * p[3] - p[0];
    case 4: return p[1] + gy * p[3];
    case 5: return gy * p[3] - p[1];
    default: return p[3] - 1e-6f;
    }
}

// Sets bit k when the position is outside plane k. The test is written as a negated comparison so
// that a NaN distance counts as outside rather than passing as inside.
inline u32 OutCode(const float* p, float gx, float gy) {
    u32 code = 0;
    for (int k = 0; k < kPlanes; ++k)
        if (!(PlaneDistance(p, k, gx, gy) >= 0.0f)) code |= 1u << k;
    return code;
}

struct ClipTarget {
    float x, y, halfW, halfH, minZ, depthRange;
};

inline void Project(const ClipVertex& c, const ClipTarget& t, RasterVertex& out) {
    float iw = 1.0f / c.pos[3];
    out.x = t.x + (c.pos[0] * iw + 1.0f) * t.halfW;
    out.y = t.y + (1.0f - c.pos[1] * iw) * t.halfH;
    out.z = t.minZ + c.pos[2] * iw * t.depthRange;
    out.rhw = iw;
    std::memcpy(out.attr, c.attr, sizeof out.attr);
}

// A transformed vertex already holds its screen position.
inline void AsScreen(const ClipVertex& c, RasterVertex& out) {
    out.x = c.pos[0];
    out.y = c.pos[1];
    out.z = c.pos[2];
    out.rhw = c.pos[3];
    std::memcpy(out.attr, c.attr, sizeof out.attr);
}

// Interpolates in clip space, before the division by w, where attributes vary linearly along an
// edge. A t of 0 gives a and a t of 1 gives b, so the clipping code can pass its crossing point
// directly.
void Lerp(const ClipVertex& a, const ClipVertex& b, float t, ClipVertex& out) {
    for (int i = 0; i < 4; ++i) out.pos[i] = a.pos[i] + (b.pos[i] - a.pos[i]) * t;
    for (int i = 0; i < kAttrCount; ++i) out.attr[i] = a.attr[i] + (b.attr[i] - a.attr[i]) * t;
}

// Filters the device does not report sample as linear.
u32 FilterOf(u32 f) {
    return f == GpuFilter::Anisotropic || f > GpuFilter::Anisotropic ? GpuFilter::Linear : f;
}

// Fills the sampler of one stage from the texture and its sampler states. drawnAt is the caller's
// place in the queue, noted when a level's content depends on queued commands. The texture needs
// at least one level, which draw() checks before it calls.
void BuildSampler(GpuTexture* t, const u32* samp, u64 drawnAt, SamplerSetup& out) {
    u32 levels = t->levelCount();
    u32 base = std::max(t->lod(), samp[GpuSamp::MaxMipLevel]);
    // A starting level past the end falls back to the smallest level: with 4 levels and a request
    // for 6, level 3 is used. With no levels the subtraction would wrap round.
    if (base >= levels) base = levels - 1;
    out.levelCount = 0;
    out.cube = t->isCube();
    out.stamp = 0;
    out.drawnAt = 0;
    for (u32 f = 0; f < (out.cube ? 6u : 1u); ++f) {
        u32 count = 0;
        // At most 16 levels are filled in, counted from the base level, so entry 0 is the first
        // level to be sampled and not necessarily level 0 of the texture.
        for (u32 l = base; l < levels && count < 16; ++l) {
            GpuSurface* s = t->face(f, l);
            // A level that queued commands draw into is decoded once they have run
            // (the queue holds that step); its content is then what the commands
            // before this draw made of it.
            const bool drawn = s->queuedWrite();
            // A level with queued writes has no final stamp yet, so the place in the queue stands
            // for its content. For the other levels the highest stamp is kept, which covers the
            // levels and faces used with one number.
            if (drawn) out.drawnAt = drawnAt;
            else out.stamp = std::max(out.stamp, s->stamp());
            s->markQueuedRead();
            const TexLevel lv{drawn ? s->texelStorage() : s->texels(), s32(s->desc().width), s32(s->desc().height)};
            // Face 0 of a cube goes into both arrays; a flat texture fills only levels.
            if (f == 0) out.levels[count] = lv;
            if (out.cube) out.faces[f][count] = lv;
            ++count;
        }
        out.levelCount = count;
    }
    out.kind = t->format() == GpuFormat::V8U8 ? TexelKind::Signed
               : t->format() == GpuFormat::R32F ? TexelKind::Float
                                                : TexelKind::Color;
    // Cube faces meet at their edges: no wrapping across them.
    out.addressU = out.cube ? GpuAddress::Clamp : samp[GpuSamp::AddressU];
    out.addressV = out.cube ? GpuAddress::Clamp : samp[GpuSamp::AddressV];
    out.border = samp[GpuSamp::BorderColor];
    out.magFilter = FilterOf(samp[GpuSamp::MagFilter]);
    out.minFilter = FilterOf(samp[GpuSamp::MinFilter]);
    out.mipFilter = FilterOf(samp[GpuSamp::MipFilter]);
    // The state holds the bits of a float, so they are copied rather than converted. The next line
    // replaces a NaN, the only value unequal to itself, with 0.
    std::memcpy(&out.lodBias, &samp[GpuSamp::MipLodBias], 4);
    if (!(out.lodBias == out.lodBias)) out.lodBias = 0.0f;
}

// Render states are stored as u32 even where they mean a float. This takes the bits as they are,
// so 0x3F800000 gives 1.0, and turns NaN into 0 so it cannot spread through the pixel
// calculations.
float StateFloat(u32 bits) {
    float f;
    std::memcpy(&f, &bits, 4);
    return f == f ? f : 0.0f;
}

}  // namespace

// The start vertex is passed as the base that draw() adds to each running number. With start 10,
// the first triangle of a list uses vertices 10, 11 and 12.
GpuStatus GpuDevice9::drawPrimitive(GpuPrimitive type, u32 startVertex, u32 primitiveCount) {
    log_.record(GpuCall::Draw, u32(type), primitiveCount);
    return draw(type, primitiveCount, nullptr, 0, s64(startVertex), nullptr, 0, 0);
}

// The two unnamed parameters are ignored, because draw() finds the range of vertices in use from
// the indices themselves.
GpuStatus GpuDevice9::drawIndexedPrimitive(GpuPrimitive type, s32 baseVertex, u32, u32, u32 startIndex,
                                           u32 primitiveCount) {
    log_.record(GpuCall::DrawIndexed, u32(type), primitiveCount);
    GpuIndexBuffer* ib = st_->indices.get();
    if (!ib) return GpuStatus::InvalidCall;
    u32 size = ib->format() == GpuFormat::Index32 ? 4 : 2;
    // Computed in 64 bits so that a large start index cannot wrap. A start exactly at the end
    // passes here, but then draw() finds no indices available and rejects the call.
    if (u64(startIndex) * size > ib->size()) return GpuStatus::InvalidCall;
    return draw(type, primitiveCount, ib->data() + u64(startIndex) * size, size, baseVertex, nullptr, 0, 0);
}

// Draws from the caller's memory. The final 0 tells draw() that no vertex count was given, so it
// takes the number the primitives need: 2 triangles of a list mean 6 vertices.
GpuStatus GpuDevice9::drawPrimitiveUP(GpuPrimitive type, u32 primitiveCount, const void* vertices, u32 stride) {
    log_.record(GpuCall::DrawUser, u32(type), primitiveCount);
    if (!vertices || stride == 0) return GpuStatus::InvalidCall;
    GpuStatus status = draw(type, primitiveCount, nullptr, 0, 0, static_cast<const u8*>(vertices), stride, 0);
    // A draw from user memory leaves stream 0 unbound, as Direct3D 9 specifies, whatever status
    // draw() returned. Calls rejected by the argument check above leave the binding alone.
    st_->streams[0] = StreamBinding{};
    return status;
}

GpuStatus GpuDevice9::drawIndexedPrimitiveUP(GpuPrimitive type, u32 minIndex, u32 vertexCount, u32 primitiveCount,
                                             const void* indices, GpuFormat indexFormat, const void* vertices,
                                             u32 stride) {
    log_.record(GpuCall::DrawUser, u32(type), primitiveCount);
    // Without a vertex count nothing says where the caller's vertex memory ends.
    if (!vertices || !indices || stride == 0 || vertexCount == 0 ||
        (indexFormat != GpuFormat::Index16 && indexFormat != GpuFormat::Index32))
        return GpuStatus::InvalidCall;
    // The caller's vertex memory ends after minIndex + vertexCount vertices.
    GpuStatus status = draw(type, primitiveCount, static_cast<const u8*>(indices),
                            indexFormat == GpuFormat::Index32 ? 4 : 2, 0, static_cast<const u8*>(vertices), stride,
                            u64(minIndex) + vertexCount);
    // Both the stream and the index buffer are unbound afterwards, since this form of the call
    // replaces both.
    st_->streams[0] = StreamBinding{};
    st_->indices.reset();
    return status;
}

// The common path of the four draw calls. It checks the state, transforms the vertices in use,
// captures the pixel state in a queued command, then clips the primitives and appends their
// triangles to the queue. Nothing is rasterised for this draw here; flushDraws runs the queue. A
// null indices pointer means running numbers, and a null userVertices means the bound streams.
GpuStatus GpuDevice9::draw(GpuPrimitive type, u32 primitiveCount, const u8* indices, u32 indexSize, s64 baseVertex,
                           const u8* userVertices, u32 userStride, u64 userVertexCount) {
    DeviceState& s = *st_;
    if (!s.inScene) return GpuStatus::InvalidCall;
    // A lost device and an empty draw succeed without doing anything, before the remaining state
    // is checked.
    if (s.lost || primitiveCount == 0) return GpuStatus::Ok;
    GpuFaults& faults = GpuFaults::get();
    if (faults.internalErrorOnNextDraw) {
        // The flag is cleared before returning, so it fails one draw and the next goes through.
        faults.internalErrorOnNextDraw = false;
        return GpuStatus::DriverInternalError;
    }
    // The limit on primitives also keeps later 32-bit sums such as t + 2 from overflowing.
    if (!s.renderTarget || primitiveCount > kMaxPrimitives) return GpuStatus::InvalidCall;
    if (type == GpuPrimitive::PointList || u32(type) > u32(GpuPrimitive::TriangleFan))
        return GpuStatus::NotAvailable;  // points arrive later
    const bool lines = type == GpuPrimitive::LineList || type == GpuPrimitive::LineStrip;

    // The vertex layout.
    std::vector<GpuVertexElement> fvfElements;
    const std::vector<GpuVertexElement>* elements = nullptr;
    u32 fvfStride = 0;
    // An explicit layout wins over the format code. The elements made from a code live in
    // fvfElements, a local, so the pointer to them holds only for the length of this call.
    if (s.layout) {
        elements = &s.layout->elements();
    } else if (s.fvf && FvfToElements(s.fvf, fvfElements, fvfStride)) {
        elements = &fvfElements;
    } else {
        return GpuStatus::InvalidCall;
    }
    // With a PositionT element the positions count as screen positions: drawTriangle and
    // drawSegment then skip clipping and the viewport. Entries with stream 0xFF end a declaration
    // and carry no data.
    bool pretransformed = false;
    for (const GpuVertexElement& e : *elements)
        if (e.stream != 0xFF && e.usage == GpuDeclUsage::PositionT) pretransformed = true;
    // Transform and lighting without a program belong to the other device face.
    if (!s.vs && !pretransformed) return GpuStatus::NotAvailable;

    // Indices of the primitives.
    u64 indexCount = type == GpuPrimitive::TriangleList ? u64(primitiveCount) * 3
                     : type == GpuPrimitive::LineList   ? u64(primitiveCount) * 2
                     : type == GpuPrimitive::LineStrip  ? u64(primitiveCount) + 1
                                                        : u64(primitiveCount) + 2;
    // Only a bound index buffer has a known end. A 12-byte buffer of 16-bit indices read from
    // index 2 has (12 - 4) / 2 = 4 left, too few for two triangles of a list, and the call fails
    // as a whole.
    if (indices && !userVertices) {
        GpuIndexBuffer* ib = s.indices.get();
        u64 available = (ib->data() + ib->size() - indices) / indexSize;
        if (indexCount > available) return GpuStatus::InvalidCall;
    }

    // Streams and where each input is read.
    StreamView views[kStreams];
    for (u32 i = 0; i < kStreams; ++i) {
        const StreamBinding& b = s.streams[i];
        if (b.buffer) {
            u64 size = b.buffer->size();
            // An offset past the end is cut back to the buffer's size. The view is then empty
            // rather than negative in size, and no vertex can be read from it.
            views[i] = {b.buffer->data() + std::min<u64>(b.offset, size), size - std::min<u64>(b.offset, size),
                        b.stride};
        }
    }
    const u64 userCount = userVertexCount ? userVertexCount : indexCount;
    // The caller's memory replaces whatever was bound to stream 0. A product too large for 64 bits
    // is held at the maximum instead of wrapping to a small size.
    if (userVertices)
        views[0] = {userVertices, userCount > UINT64_MAX / userStride ? UINT64_MAX : userCount * userStride,
                    userStride};
    std::vector<Fetch> fetches;
    auto elementFor = [&](u32 usage, u32 index) -> const GpuVertexElement* {
        for (const GpuVertexElement& e : *elements)
            if (e.stream != 0xFF && e.usage == usage && e.usageIndex == index) return &e;
        return nullptr;
    };
    const VertexProgram* program = s.vs ? s.vs->vertexProgram() : nullptr;
    if (program) {
        for (const VertexProgram::Input& in : program->inputs) {
            // An input the layout does not supply gets no fetch, so its register keeps the 0, 0,
            // 0, 1 that transform() sets beforehand.
            const GpuVertexElement* e = elementFor(in.usage, in.usageIndex);
            if (e) fetches.push_back({&views[e->stream], e->offset, e->type, in.reg});
        }
    } else {
        for (const GpuVertexElement& e : *elements) {
            if (e.stream == 0xFF) break;
            s32 role = 0;
            if (e.usage == GpuDeclUsage::PositionT) role = kRolePosition;
            else if (e.usage == GpuDeclUsage::Color) role = e.usageIndex == 0 ? kRoleDiffuse : kRoleSpecular;
            else if (e.usage == GpuDeclUsage::TexCoord && e.usageIndex < 8) role = kRoleTex0 + e.usageIndex;
            else continue;
            fetches.push_back({&views[e.stream], e.offset, e.type, role});
        }
    }
    // The highest vertex number every input can read.
    s64 maxVertex = INT64_MAX;
    // Each input limits the vertex numbers by its own end. With 100 bytes, a stride of 24 and a
    // Float3 at offset 12, end is 24 and (100 - 24) / 24 gives 3: vertex 3 ends at byte 96. If not
    // even vertex 0 fits, the limit becomes -1 and the draw succeeds without drawing. A stride of
    // 0 sets no limit, and an unbound stream fails the call.
    for (const Fetch& f : fetches) {
        if (!f.stream->data) return GpuStatus::InvalidCall;
        u64 end = u64(f.offset) + DeclTypeSize(f.type);
        if (end > f.stream->size) {
            maxVertex = -1;
        } else if (f.stream->stride) {
            maxVertex = std::min<s64>(maxVertex, s64((f.stream->size - end) / f.stream->stride));
        }
    }
    // The caller's memory holds no more vertices than it said, whatever the inputs read.
    if (userVertices) maxVertex = std::min<s64>(maxVertex, s64(userCount) - 1);

    // Maps a position in the index sequence to a vertex number, or to -1 when that vertex cannot
    // be read. A negative base vertex can push the sum below zero, which is why the sum is signed
    // and 64 bits wide. Callers skip the primitive on -1.
    auto vertexNumber = [&](u64 i) -> s64 {
        s64 n;
        if (!indices) {
            n = baseVertex + s64(i);
        } else if (indexSize == 2) {
            u16 v;
            std::memcpy(&v, indices + i * 2, 2);
            n = baseVertex + v;
        } else {
            u32 v;
            std::memcpy(&v, indices + i * 4, 4);
            n = baseVertex + v;
        }
        return n >= 0 && n <= maxVertex ? n : -1;
    };

    // Vertex numbers used, so each vertex is processed once.
    s64 lo = INT64_MAX, hi = -1;
    for (u64 i = 0; i < indexCount; ++i) {
        s64 n = vertexNumber(i);
        if (n < 0) continue;
        lo = std::min(lo, n);
        hi = std::max(hi, n);
    }
    if (hi < 0) return GpuStatus::Ok;
    // Slots cover the span of numbers in use while it is near the index count. A
    // stride-0 stream or inputs outside the layout leave the numbers unbounded, so a
    // few indices far apart go through a map: the work follows the index count.
    const bool dense = u64(hi - lo) < 4 * indexCount + 4096;
    s.sparseSlots.clear();
    // A slot of -1 means the vertex has not been transformed yet; otherwise it is the vertex's
    // index in s.vertices.
    if (dense) s.slots.assign(size_t(hi - lo + 1), -1);
    s.vertices.clear();

    // Constants with the program's literals in place.
    const float(*consts)[4] = s.vsConst;
    // The literals go into a merged copy, so the constants the caller set stay unchanged for
    // programs that do not define those registers. Programs without literals avoid the copy.
    if (program && !program->literals.empty()) {
        std::memcpy(s.mergedConst, s.vsConst, sizeof s.mergedConst);
        for (const VertexProgram::Literal& lit : program->literals) std::memcpy(s.mergedConst[lit.reg], lit.v, 16);
        consts = s.mergedConst;
    }

    // Runs one vertex through the program, or copies its elements when there is none. It reads
    // shared data but writes only to cv and its own locals, which lets several threads call it at
    // once on different vertices.
    auto transform = [&](s64 n, ClipVertex& cv) {
        float in[kVsInputs][4];
        for (auto& r : in) {
            r[0] = r[1] = r[2] = 0.0f;
            r[3] = 1.0f;
        }
        if (program) {
            for (const Fetch& f : fetches)
                FetchElement(f.stream->data + u64(n) * f.stream->stride + f.offset, f.type, in[f.target]);
            VertexOut out;
            VertexProgramRun(*program, consts, in, out);
            std::memcpy(cv.pos, out.pos, sizeof cv.pos);
            std::memcpy(cv.attr + kAttrDiffuse, out.color[0], 16);
            std::memcpy(cv.attr + kAttrSpecular, out.color[1], 16);
            std::memcpy(cv.attr + kAttrTex, out.tex, sizeof out.tex);
            cv.attr[kAttrFog] = out.fog;
        } else {
            float v[4];
            // Attributes the vertex lacks need sensible values: white diffuse, black specular and
            // texture coordinates of 0, 0, 0, 1. These have to be set before the fetches overwrite
            // those present.
            std::fill(cv.attr, cv.attr + kAttrCount, 0.0f);
            for (int k = 0; k < 4; ++k) cv.attr[kAttrDiffuse + k] = 1.0f;
            for (int t = 0; t < 8; ++t) cv.attr[kAttrTex + 4 * t + 3] = 1.0f;
            cv.pos[0] = cv.pos[1] = cv.pos[2] = 0.0f;
            cv.pos[3] = 1.0f;
            for (const Fetch& f : fetches) {
                FetchElement(f.stream->data + u64(n) * f.stream->stride + f.offset, f.type, v);
                // The role selects the destination. Texture set 2 has role -14, and -14 + 16 = 2
                // puts it 8 floats after kAttrTex.
                if (f.target == kRolePosition) std::memcpy(cv.pos, v, 16);
                else if (f.target == kRoleDiffuse) std::memcpy(cv.attr + kAttrDiffuse, v, 16);
                else if (f.target == kRoleSpecular) std::memcpy(cv.attr + kAttrSpecular, v, 16);
                else std::memcpy(cv.attr + kAttrTex + 4 * (f.target - kRoleTex0), v, 16);
            }
            // Vertex fog of transformed vertices rides in the specular alpha.
            cv.attr[kAttrFog] = cv.attr[kAttrSpecular + 3];
        }
    };
    // Transforms a vertex on first use and returns its index afterwards. It returns an index and
    // not a reference because adding a later vertex can move the whole array.
    auto process = [&](s64 n) -> s32 {
        s32& slot = dense ? s.slots[size_t(n - lo)] : s.sparseSlots.try_emplace(n, -1).first->second;
        if (slot >= 0) return slot;
        slot = s32(s.vertices.size());
        transform(n, s.vertices.emplace_back());
        return slot;
    };
    // A large draw runs its vertex program for every vertex it uses at once, on
    // the drawing threads (idle while the caller records draws). Each vertex is
    // still processed once and alone, so what it gives is the same.
    constexpr u64 kThreadedVertices = 1024;
    const u32 threads = GpuThreadCount();
    // Only the dense table is filled ahead. The loops below still call process(), which then finds
    // the slots set and transforms nothing more.
    if (program && dense && threads > 1 && indexCount >= kThreadedVertices) {
        std::vector<s64>& used = s.usedVertices;
        used.clear();
        // Slots are handed out on one thread, in order of first use, before any vertex is
        // transformed. Each used vertex thus has one place, and the jobs need no locking.
        for (u64 i = 0; i < indexCount; ++i) {
            const s64 n = vertexNumber(i);
            if (n < 0) continue;
            s32& slot = s.slots[size_t(n - lo)];
            if (slot >= 0) continue;
            slot = s32(used.size());
            used.push_back(n);
        }
        // The array must have its full size before the jobs start, since growing it would move
        // vertices while other threads write them.
        s.vertices.resize(used.size());
        // About one job per 512 vertices, rounded up and limited to the thread count. 1300
        // vertices give (1300 + 511) / 512 = 3 jobs, which take 0 to 433, 433 to 866 and 866 to
        // 1300, each end exclusive, so the ranges meet without overlap.
        const u32 jobs = u32(std::min<u64>(threads, (used.size() + kThreadedVertices / 2 - 1) / (kThreadedVertices / 2)));
        GpuRunJobs(jobs, [&](u32 job) {
            const size_t from = used.size() * job / jobs, to = used.size() * (job + 1) / jobs;
            for (size_t k = from; k < to; ++k) transform(used[k], s.vertices[k]);
        });
    }

    // Target, viewport and pixel state.
    GpuSurface* rt = s.renderTarget.get();
    TargetSetup target;
    target.bits = rt->bits();
    target.pitch = s32(rt->pitch());
    target.format = rt->desc().format;
    GpuSurface* ds = s.depthSurface.get();
    // A depth surface smaller than the render target is not used, because pixels inside the target
    // could fall outside it. The depth and stencil tests below check target.depth and stay off in
    // that case.
    if (ds && ds->desc().width >= rt->desc().width && ds->desc().height >= rt->desc().height) {
        target.depth = reinterpret_cast<u32*>(ds->bits());
        // The pitch is counted in 32-bit values, because depth takes one u32 per pixel here, even
        // for D16.
        target.depthPitch = s32(ds->pitch() / 4);
        target.depthBits = ds->desc().format == GpuFormat::D16 ? 16 : 24;
    }
    const GpuViewport& vp = s.viewport;
    target.clipX0 = s32(vp.x);
    target.clipY0 = s32(vp.y);
    // Added in 64 bits so that x + width cannot wrap, then cut to the target. A viewport at 600
    // with width 200 on a 640 wide target ends at 640.
    target.clipX1 = s32(std::min<u64>(u64(vp.x) + vp.width, rt->desc().width));
    target.clipY1 = s32(std::min<u64>(u64(vp.y) + vp.height, rt->desc().height));

    DrawQueue& queue = s.queue;
    // Flushing empties both lists, so it has to come before any position in them is noted. The
    // limit is checked only between draws; a single draw may go beyond it.
    if (queue.tris.size() >= kQueueTriangles) flushDraws();
    // A texture that queued commands draw into is read once they have run: its
    // levels are decoded at that point of the queue.
    const size_t decodesFrom = queue.commands.size();
    for (u32 i = 0; i < kTextureStages; ++i) {
        GpuTexture* tex = s.textures[i].get();
        if (!tex) continue;
        for (u32 f = 0; f < (tex->isCube() ? 6u : 1u); ++f)
            for (u32 l = 0; l < tex->levelCount(); ++l) {
                GpuSurface* level = tex->face(f, l);
                if (!level->queuedWrite()) continue;
                bool queued = false;
                for (size_t k = decodesFrom; k < queue.commands.size(); ++k) queued |= queue.commands[k].decode == level;
                if (!queued) queue.commands.emplace_back().decode = level;
            }
    }
    const size_t commandAt = queue.commands.size();
    queue.commands.emplace_back();
    // This reference points into the command list and is used until the triangles are built, so
    // nothing may be added to the list in between.
    PixelSetup& pixel = queue.commands.back().pixel;
    const u32* rs = s.rs;
    const PixelProgram* pixelProgram = s.ps ? s.ps->pixelProgram() : nullptr;
    for (u32 i = 0; i < kTextureStages; ++i) {
        const u32* tss = s.tss[i];
        // Without a pixel program the stages form a chain that ends at the first disabled one.
        // With a program, a stage's colour operation does not end the loop, and the first
        // kPsTextures stages are set up.
        if (!pixelProgram && tss[GpuTss::ColorOp] == GpuTop::Disable) break;
        if (pixelProgram && i >= kPsTextures) break;
        StageSetup& st = pixel.stages[i];
        st.colorOp = tss[GpuTss::ColorOp];
        st.alphaOp = tss[GpuTss::AlphaOp];
        st.colorArg[0] = tss[GpuTss::ColorArg0];
        st.colorArg[1] = tss[GpuTss::ColorArg1];
        st.colorArg[2] = tss[GpuTss::ColorArg2];
        st.alphaArg[0] = tss[GpuTss::AlphaArg0];
        st.alphaArg[1] = tss[GpuTss::AlphaArg1];
        st.alphaArg[2] = tss[GpuTss::AlphaArg2];
        st.resultArg = tss[GpuTss::ResultArg] == GpuTa::Temp ? GpuTa::Temp : GpuTa::Current;
        st.constant = tss[GpuTss::Constant];
        st.texCoord = s32(tss[GpuTss::TexCoordIndex] & 7);
        GpuTexture* tex = s.textures[i].get();
        st.hasTexture = tex != nullptr && tex->levelCount() > 0;
        if (st.hasTexture) BuildSampler(tex, s.samp[i], queue.commands.size(), st.sampler);
        for (int k = 0; k < 4; ++k) st.bumpMat[k] = StateFloat(tss[GpuTss::BumpEnvMat00 + k]);
        st.lumScale = StateFloat(tss[GpuTss::BumpEnvLScale]);
        st.lumOffset = StateFloat(tss[GpuTss::BumpEnvLOffset]);
        // Projection divides by the fourth component after a vertex program, else by
        // the last one the flags count.
        const u32 ttff = tss[GpuTss::TextureTransformFlags];
        if (ttff & GpuTtff::Projected) {
            // projectBy is a component index, so a count of 3 divides by component 2. Other counts
            // leave it at its default.
            const u32 counted = ttff & 0xFF;
            if (s.vs) st.projectBy = 3;
            else if (counted >= 2 && counted <= 4) st.projectBy = s8(counted - 1);
        }
        if (!pixelProgram) pixel.stageCount = i + 1;
    }
    if (pixelProgram) {
        pixel.program = pixelProgram;
        // The literals are copied after the caller's constants so that they win in the registers
        // the program defines itself. The command keeps its own copy, and later constant changes
        // do not reach a queued draw.
        std::memcpy(pixel.programConst, s.psConst, sizeof pixel.programConst);
        for (const PixelProgram::Literal& lit : pixelProgram->literals)
            std::memcpy(pixel.programConst[lit.reg], lit.v, 16);
    }
    pixel.textureFactor = rs[GpuRs::TextureFactor];
    pixel.specular = rs[GpuRs::SpecularEnable] != 0;
    pixel.fog = rs[GpuRs::FogEnable] != 0;
    pixel.fogColor = rs[GpuRs::FogColor];
    pixel.fogTableMode = rs[GpuRs::FogTableMode];
    pixel.fogStart = StateFloat(rs[GpuRs::FogStart]);
    pixel.fogEnd = StateFloat(rs[GpuRs::FogEnd]);
    pixel.fogDensity = StateFloat(rs[GpuRs::FogDensity]);
    pixel.alphaTest = rs[GpuRs::AlphaTestEnable] != 0;
    pixel.alphaFunc = rs[GpuRs::AlphaFunc];
    pixel.alphaRef = rs[GpuRs::AlphaRef];
    // Depth testing needs a usable depth surface, and depth writes happen only while the test is
    // on, so enabling writes alone changes nothing.
    pixel.depthTest = rs[GpuRs::DepthEnable] != 0 && target.depth;
    pixel.depthFunc = rs[GpuRs::DepthFunc];
    pixel.depthWrite = pixel.depthTest && rs[GpuRs::DepthWrite] != 0;
    pixel.depthBias = StateFloat(rs[GpuRs::DepthBias]);
    pixel.slopeScaleDepthBias = StateFloat(rs[GpuRs::SlopeScaleDepthBias]);
    pixel.blend = rs[GpuRs::AlphaBlendEnable] != 0;
    pixel.srcBlend = rs[GpuRs::SrcBlend];
    pixel.dstBlend = rs[GpuRs::DestBlend];
    pixel.blendOp = rs[GpuRs::BlendOp];
    pixel.blendFactor = rs[193];
    pixel.colorWriteMask = rs[GpuRs::ColorWriteEnable];
    pixel.flatShade = rs[GpuRs::ShadeMode] == GpuShade::Flat;
    pixel.cullMode = rs[GpuRs::CullMode];
    // Stencil needs a D24S8 surface, where it fills the low 8 bits of each value. That is also why
    // both masks are cut to 8 bits.
    pixel.stencil = rs[GpuRs::StencilEnable] != 0 && ds && target.depth && ds->desc().format == GpuFormat::D24S8;
    pixel.stencilFunc = rs[GpuRs::StencilFunc];
    pixel.stencilRef = rs[GpuRs::StencilRef];
    pixel.stencilMask = rs[GpuRs::StencilMask] & 0xFF;
    pixel.stencilWriteMask = rs[GpuRs::StencilWriteMask] & 0xFF;
    pixel.stencilFail = rs[GpuRs::StencilFail];
    pixel.stencilDepthFail = rs[GpuRs::StencilDepthFail];
    pixel.stencilPass = rs[GpuRs::StencilPass];
    pixel.dither = rs[GpuRs::DitherEnable] != 0;

    // The triangles join the queue; the drawing threads draw them when the picture
    // is needed.
    const size_t first = queue.tris.size();
    // Appends a triangle and adds its bounding box to the queue's area, by which DrawQueueRun
    // chooses between one thread and several. The size test keeps huge or NaN extents out of the
    // conversion to an integer; such triangles still join the queue.
    auto submit = [&](const RasterVertex& a, const RasterVertex& b, const RasterVertex& c, bool cull) {
        const float x0 = std::min({a.x, b.x, c.x}), x1 = std::max({a.x, b.x, c.x});
        const float y0 = std::min({a.y, b.y, c.y}), y1 = std::max({a.y, b.y, c.y});
        if (x1 - x0 < 65536.0f && y1 - y0 < 65536.0f) queue.area += u64((x1 - x0 + 1.0f) * (y1 - y0 + 1.0f));
        queue.tris.push_back({{a, b, c}, cull});
    };

    const ClipTarget ct{float(vp.x), float(vp.y), float(vp.width) * 0.5f, float(vp.height) * 0.5f, vp.minZ,
                        vp.maxZ - vp.minZ};
    // The guard band reaches 8192 pixels beyond each side of the viewport. For a width of 640, gx
    // is 1 + 25.6 = 26.6, and 25.6 * 320 = 8192. Triangles that stay within it need no clipping at
    // the sides. The max avoids dividing by zero for an empty viewport.
    const float gx = 1.0f + 16384.0f / float(std::max(1u, vp.width));
    const float gy = 1.0f + 16384.0f / float(std::max(1u, vp.height));

    // A line is drawn as a parallelogram one pixel across its minor axis, which
    // covers exactly one pixel per step along the major axis.
    const bool lastPixel = rs[GpuRs::LastPixel] != 0;
    // Pixel centres lie on whole coordinates. A line from (10, 20) to (14, 20) becomes the box
    // from 9.5 to 14.5 by 19.5 to 20.5, which covers pixels 10 to 14. Without the last pixel it
    // ends at 13.5 and covers four. A line of zero length draws nothing.
    auto drawLine = [&](const RasterVertex& a, const RasterVertex& b) {
        float dx = b.x - a.x, dy = b.y - a.y;
        if (dx == 0.0f && dy == 0.0f) return;
        bool xMajor = std::fabs(dx) >= std::fabs(dy);
        float along = xMajor ? (dx > 0 ? 0.5f : -0.5f) : (dy > 0 ? 0.5f : -0.5f);
        float endAlong = lastPixel ? along : -along;
        const float slope = xMajor ? dy / dx : dx / dy;  // minor steps per major step
        RasterVertex q[4] = {a, a, b, b};
        for (int k = 0; k < 4; ++k) {
            // The ends move along the line, so its slope stays.
            float shift = k < 2 ? -along : endAlong;
            float across = ((k == 0 || k == 2) ? -0.5f : 0.5f) + shift * slope;
            (xMajor ? q[k].x : q[k].y) += shift;
            (xMajor ? q[k].y : q[k].x) += across;
        }
        // The winding of these two triangles depends on the direction of the line, so they are
        // submitted without culling.
        submit(q[0], q[1], q[2], false);
        submit(q[1], q[3], q[2], false);
    };
    // Wireframe draws the edges of each triangle that survives culling, point fill
    // one pixel at each of its corners.
    const u32 fillMode = rs[GpuRs::FillMode];
    // Filled triangles pass on the culling to the rasteriser through the cull flag. The other two
    // modes have to cull here, because the lines and points they turn into no longer carry the
    // triangle's winding.
    auto emit = [&](const RasterVertex& a, const RasterVertex& b, const RasterVertex& c) {
        if (fillMode != GpuFill::Point && fillMode != GpuFill::Wireframe) {
            submit(a, b, c, true);
            return;
        }
        // Twice the signed area, positive for clockwise corners since screen y points down: (0,0),
        // (10,0), (0,10) gives 100. The negated test after it drops triangles of zero area as well
        // as those with NaN.
        const double area = double(b.x - a.x) * double(c.y - a.y) - double(c.x - a.x) * double(b.y - a.y);
        if (!(area != 0.0)) return;
        if (pixel.cullMode == GpuCull::CounterClockwise && area < 0) return;
        if (pixel.cullMode == GpuCull::Clockwise && area > 0) return;
        if (fillMode == GpuFill::Wireframe) {
            drawLine(a, b);
            drawLine(b, c);
            drawLine(c, a);
            return;
        }
        for (const RasterVertex* v : {&a, &b, &c}) {
            // Corners far off the screen are skipped, and so are NaN ones, which fail both
            // comparisons.
            if (!(std::fabs(v->x) < 32000.0f && std::fabs(v->y) < 32000.0f)) continue;
            // Rounds to the nearest pixel centre: 10.3 gives 10, and the square from 9.5 to 10.5
            // covers just that pixel.
            const float px = std::floor(v->x + 0.5f), py = std::floor(v->y + 0.5f);
            RasterVertex q[4] = {*v, *v, *v, *v};
            for (int k = 0; k < 4; ++k) {
                q[k].x = px + ((k & 1) ? 0.5f : -0.5f);
                q[k].y = py + ((k & 2) ? 0.5f : -0.5f);
            }
            submit(q[0], q[1], q[2], false);
            submit(q[1], q[3], q[2], false);
        }
    };
    // Takes a triangle from clip space to the screen. Three corners outside the same plane reject
    // it at once, three inside all planes skip the clipping, and the rest are cut plane by plane.
    auto drawTriangle = [&](const ClipVertex& a, const ClipVertex& b, const ClipVertex& c) {
        RasterVertex r[3];
        if (pretransformed) {
            AsScreen(a, r[0]);
            AsScreen(b, r[1]);
            AsScreen(c, r[2]);
            emit(r[0], r[1], r[2]);
            return;
        }
        u32 ca = OutCode(a.pos, gx, gy), cb = OutCode(b.pos, gx, gy), cc = OutCode(c.pos, gx, gy);
        if (ca & cb & cc) return;
        if ((ca | cb | cc) == 0) {
            Project(a, ct, r[0]);
            Project(b, ct, r[1]);
            Project(c, ct, r[2]);
            emit(r[0], r[1], r[2]);
            return;
        }
        // Clip against each plane the triangle crosses.
        ClipVertex bufA[3 + kPlanes], bufB[3 + kPlanes];
        ClipVertex* poly = bufA;
        ClipVertex* next = bufB;
        int count = 3;
        poly[0] = a;
        poly[1] = b;
        poly[2] = c;
        u32 crossed = ca | cb | cc;
        for (int k = 0; k < kPlanes && count >= 3; ++k) {
            if (!(crossed & (1u << k))) continue;
            int outCount = 0;
            for (int i = 0; i < count; ++i) {
                const ClipVertex& p = poly[i];
                const ClipVertex& q = poly[(i + 1) % count];
                float dp = PlaneDistance(p.pos, k, gx, gy), dq = PlaneDistance(q.pos, k, gx, gy);
                bool pin = dp >= 0.0f, qin = dq >= 0.0f;
                if (pin) next[outCount++] = p;
                // An edge that crosses the plane gets a new corner where the distance is zero.
                // Distances of 3 and -1 give t = 3 / 4. Because one end is inside and the other is
                // not, the divisor is not zero.
                if (pin != qin) Lerp(p, q, dp / (dp - dq), next[outCount++]);
            }
            std::swap(poly, next);
            count = outCount;
        }
        if (count < 3) return;
        RasterVertex first, prev, cur;
        Project(poly[0], ct, first);
        Project(poly[1], ct, prev);
        // The clipped polygon is convex, so it splits into a fan around its first corner, which
        // keeps the winding for culling. Five corners give three triangles.
        for (int i = 2; i < count; ++i) {
            Project(poly[i], ct, cur);
            emit(first, prev, cur);
            prev = cur;
        }
    };

    // Clips a line by narrowing the range t0 to t1 instead of building new corners. With distances
    // of -1 at a and 3 at b, t is -1 / -4 = 0.25, and the line enters there. Each plane is tested
    // against the original ends, so their order does not matter.
    auto drawSegment = [&](const ClipVertex& a, const ClipVertex& b) {
        RasterVertex r[2];
        if (pretransformed) {
            AsScreen(a, r[0]);
            AsScreen(b, r[1]);
            drawLine(r[0], r[1]);
            return;
        }
        // Cut the segment to the inside of every plane.
        float t0 = 0.0f, t1 = 1.0f;
        for (int k = 0; k < kPlanes; ++k) {
            float da = PlaneDistance(a.pos, k, gx, gy), db = PlaneDistance(b.pos, k, gx, gy);
            if (da < 0.0f && db < 0.0f) return;
            if (!(da >= 0.0f && db >= 0.0f)) {
                float t = da / (da - db);
                if (da < 0.0f) t0 = std::max(t0, t);
                else t1 = std::min(t1, t);
            }
        }
        // An empty range means the line leaves through one plane before it enters through another,
        // so it misses the view.
        if (!(t0 < t1)) return;
        ClipVertex ca, cb;
        Lerp(a, b, t0, ca);
        Lerp(a, b, t1, cb);
        Project(ca, ct, r[0]);
        Project(cb, ct, r[1]);
        drawLine(r[0], r[1]);
    };

    if (lines) {
        for (u32 t = 0; t < primitiveCount; ++t) {
            u64 i0 = type == GpuPrimitive::LineList ? 2 * u64(t) : t;
            s64 n0 = vertexNumber(i0), n1 = vertexNumber(i0 + 1);
            // A segment with an unreadable end is left out, and a strip carries on with the next
            // pair.
            if (n0 < 0 || n1 < 0) continue;
            s32 a = process(n0), b = process(n1);
            drawSegment(s.vertices[a], s.vertices[b]);
        }
    }
    const u32 triangles = lines ? 0 : primitiveCount;
    for (u32 t = 0; t < triangles; ++t) {
        u64 i0, i1, i2;
        switch (type) {
        case GpuPrimitive::TriangleList: i0 = 3 * u64(t), i1 = i0 + 1, i2 = i0 + 2; break;
        case GpuPrimitive::TriangleStrip:
            // Every second triangle of a strip is turned back to the first one's winding.
            i0 = t, i1 = t + 1, i2 = t + 2;
            // Triangle 1 of a strip would be 1, 2, 3 and is drawn as 2, 1, 3. Without the swap,
            // culling would remove every second triangle.
            if (t & 1) std::swap(i0, i1);
            break;
        default: i0 = 0, i1 = t + 1, i2 = t + 2; break;
        }
        s64 n0 = vertexNumber(i0), n1 = vertexNumber(i1), n2 = vertexNumber(i2);
        if (n0 < 0 || n1 < 0 || n2 < 0) continue;  // outside the bound vertices: skipped
        // The three vertices are processed before a reference to any of them is taken, because
        // process() may grow s.vertices and move it.
        s32 a = process(n0), b = process(n1), c = process(n2);
        drawTriangle(s.vertices[a], s.vertices[b], s.vertices[c]);
    }

    QueuedCommand& cmd = queue.commands[commandAt];
    // If clipping or culling left no triangles, the command is taken off again and the targets are
    // not marked as written. Decoding steps added before it stay in the queue.
    if (queue.tris.size() == first) {
        queue.commands.pop_back();
        return GpuStatus::Ok;
    }
    cmd.target = target;
    cmd.first = u32(first);
    cmd.count = u32(queue.tris.size() - first);
    // pixel.program is a plain pointer into the shader, so the command holds the shader too, in
    // case the caller binds another one before the queue runs.
    if (pixelProgram) cmd.program = s.ps;
    const GpuRect drawn{target.clipX0, target.clipY0, target.clipX1, target.clipY1};
    // The whole clip rectangle is reported rather than the area of the triangles. This can only
    // overstate what the draw depends on.
    QueueTouch(queue, rt).draw(drawn);
    if (rt->container()) rt->markAllDirty();
    if (target.depth && (pixel.depthTest || pixel.depthWrite || pixel.stencil)) {
        QueueTouch(queue, ds).draw(drawn, pixel.stencil);
    }
    return GpuStatus::Ok;
}

namespace IGpu {

// Finds or adds the queue's record of a surface and marks the surface as changed. The stamp is
// read before touch(), so start stands for the content from before the first queued command.
// DrawQueueRepeats compares it with the end of the previous frame.
QueuedTarget& QueueTouch(DrawQueue& q, GpuSurface* surface) {
    surface->markQueuedWrite();
    for (QueuedTarget& t : q.targets)
        if (t.surface == surface) {
            surface->touch();
            return t;
        }
    QueuedTarget& t = q.targets.emplace_back();
    t.surface = surface;
    t.start = surface->stamp();
    surface->touch();
    return t;
}

namespace {
bool Inside(const GpuRect& in, const GpuRect& out) {
    return in.left >= out.left && in.top >= out.top && in.right <= out.right && in.bottom <= out.bottom;
}
bool Empty(const GpuRect& r) {
    return r.left >= r.right || r.top >= r.bottom;
}
}  // namespace

// Tracks the one rectangle whose content the queue has set itself. A clear that contains the old
// rectangle replaces it, and one inside it changes nothing. Any other clear cannot be expressed as
// one rectangle, so the target is treated as depending on its old content. A clear that keeps
// stencil does so too once a draw has written stencil.
void QueuedTarget::clear(const GpuRect& r, bool keepsStencil) {
    if (keepsStencil) {
        keptStencil = true;
        if (stencilWritten) readsStart();
    }
    if (Empty(r)) return;
    if (Empty(cleared) || Inside(cleared, r)) cleared = r;
    else if (!Inside(r, cleared)) readsStart();
}

// A draw that reaches outside the cleared rectangle leaves old pixels in the picture or blends
// with them, so the starting content matters. Writing stencil after a clear that kept it has the
// same effect.
void QueuedTarget::draw(const GpuRect& r, bool writesStencil) {
    if (!Empty(r) && !Inside(r, cleared)) readsStart();
    if (writesStencil) {
        stencilWritten = true;
        if (keptStencil) readsStart();
    }
}

// Saves the surface's bytes for comparison with the next frame. Only the first call copies, as the
// starting content is the same for the whole queue.
void QueuedTarget::readsStart() {
    if (undefined) return;
    undefined = true;
    // No command of the queue has run yet: the surface holds what it held before.
    before.assign(surface->bits(), surface->bits() + size_t(surface->pitch()) * surface->desc().height);
}

namespace {

// The rows of a clear that the drawing thread job owns.
void RunClear(const QueuedCommand& c, u32 job, u32 jobs) {
    // Bands of rows are dealt out in turn: with 3 jobs, job 0 has bands 0, 3, 6 and so on. The
    // split has to match the one the rasteriser uses, or a clear and a draw on the same row could
    // run on different threads and out of order.
    auto mine = [&](s32 y) { return jobs <= 1 || (u32(y) >> Rasteriser::kBandShift) % jobs == job; };
    if (GpuSurface* rt = c.colorTarget) {
        const GpuRect whole{0, 0, s32(rt->desc().width), s32(rt->desc().height)};
        const u32 bytes = FormatFind(rt->desc().format)->bitsPerPixel / 8;
        u8 pixel[4] = {};
        FormatPack(rt->desc().format, c.color, pixel);
        for (const GpuRect& reg : c.regions) {
            const GpuRect r = Intersect(reg, whole);
            for (s32 y = r.top; y < r.bottom; ++y) {
                if (!mine(y)) continue;
                u8* row = rt->bits() + size_t(y) * rt->pitch();
                // This path wipes the full pitch of the row and ignores the left and right edges,
                // so zero suits only a clear that spans the full width.
                if (c.zero) {
                    std::memset(row, 0, rt->pitch());
                } else if (bytes == 4) {
                    u32 word;
                    std::memcpy(&word, pixel, 4);
                    std::fill(reinterpret_cast<u32*>(row) + r.left, reinterpret_cast<u32*>(row) + r.right, word);
                } else {
                    for (s32 x = r.left; x < r.right; ++x) std::memcpy(row + size_t(x) * bytes, pixel, bytes);
                }
            }
        }
    }
    if (GpuSurface* ds = c.depthTarget) {
        const bool d16 = ds->desc().format == GpuFormat::D16;
        const GpuRect whole{0, 0, s32(ds->desc().width), s32(ds->desc().height)};
        for (const GpuRect& reg : c.regions) {
            const GpuRect r = Intersect(reg, whole);
            for (s32 y = r.top; y < r.bottom; ++y) {
                if (!mine(y)) continue;
                u32* row = reinterpret_cast<u32*>(ds->bits() + size_t(y) * ds->pitch());
                for (s32 x = r.left; x < r.right; ++x) {
                    u32 v = row[x];
                    if (d16) {
                        if (c.flags & GpuClear::Depth) v = c.depth;
                    } else {
                        // Depth sits in the upper 24 bits and stencil in the lower 8, and each
                        // flag replaces only its own part. Clearing depth to 0xFFFFFF turns
                        // 0x12345601 into 0xFFFFFF01.
                        if (c.flags & GpuClear::Depth) v = (c.depth << 8) | (v & 0xFF);
                        if (c.flags & GpuClear::Stencil) v = (v & 0xFFFFFF00u) | (c.stencil & 0xFF);
                    }
                    row[x] = v;
                }
            }
        }
    }
}

// Compares in order, so the same rectangles listed differently count as different. That merely
// makes DrawQueueRepeats answer false.
bool SameRects(const std::vector<GpuRect>& a, const std::vector<GpuRect>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].left != b[i].left || a[i].top != b[i].top || a[i].right != b[i].right || a[i].bottom != b[i].bottom)
            return false;
    return true;
}

}  // namespace

// Runs the queued commands and returns the number of pixels the rasterisers wrote. It leaves the
// queue as it is; flushDraws empties it afterwards.
u64 DrawQueueRun(const DrawQueue& q) {
    if (q.commands.empty()) return 0;
    s32 rows = 1;
    // Finds the lowest row any draw or clear can reach, which limits the number of bands and so
    // the number of useful jobs.
    for (const QueuedCommand& c : q.commands) {
        if (c.decode) continue;
        if (!c.clear) rows = std::max(rows, c.target.clipY1);
        else
            for (const GpuRect& r : c.regions) rows = std::max(rows, r.bottom);
    }
    // Each thread owns fixed bands of rows, so every pixel still sees the commands
    // in order and the picture is the same for any number of threads.
    const u32 bands = (u32(rows) + (1u << Rasteriser::kBandShift) - 1) >> Rasteriser::kBandShift;
    constexpr u64 kThreadedArea = 64 * 64 * 2;
    // Below 8192 pixels of bounding boxes the work stays in one job. Otherwise there are no more
    // jobs than bands, since a further job would own no rows.
    const u32 jobs = q.area < kThreadedArea ? 1 : std::min<u32>(GpuThreadCount(), bands);
    u64 pixels = 0;
    // The commands between two decoding steps run on the threads; a decoding step
    // waits for all that came before it.
    for (size_t from = 0; from < q.commands.size();) {
        size_t to = from;
        while (to < q.commands.size() && !q.commands[to].decode) ++to;
        if (to > from) {
            // Each job writes its own entry, and the entries are added up after the jobs are done,
            // so no locking is needed.
            u64 counts[256] = {};
            GpuRunJobs(jobs, [&](u32 job) {
                // Each job has its own rasteriser and walks through the full list of commands,
                // drawing only the rows in its bands.
                Rasteriser r;
                r.setBands(job, jobs);
                for (size_t k = from; k < to; ++k) {
                    const QueuedCommand& c = q.commands[k];
                    if (c.clear) {
                        RunClear(c, job, jobs);
                        continue;
                    }
                    r.begin(c.target, c.pixel);
                    for (u32 i = c.first; i < c.first + c.count; ++i) {
                        const RasterTri& t = q.tris[i];
                        r.triangle(t.v[0], t.v[1], t.v[2], t.cull);
                    }
                }
                counts[job] = r.pixelsWritten();
            });
            for (u32 k = 0; k < jobs; ++k) pixels += counts[k];
        }
        // Decoding runs here, between the batches, so the draws that follow sample what the
        // earlier ones produced. If a batch is empty, this loop still moves on, so the outer loop
        // ends.
        for (; to < q.commands.size() && q.commands[to].decode; ++to) q.commands[to].decode->redecode();
        from = to;
    }
    return pixels;
}

// Tells whether running this frame's queue would give the picture the previous frame already left.
// Any doubt answers false. A partial queue has lost commands to an earlier flush and cannot be
// compared.
bool DrawQueueRepeats(const DrawQueue& frame, const DrawQueue& previous) {
    if (frame.partial || previous.partial || frame.commands.size() != previous.commands.size() ||
        frame.tris.size() != previous.tris.size() || frame.targets.size() != previous.targets.size())
        return false;
    // Each target holds what the previous frame left in it, and the frame reads
    // nothing of it that it did not set itself, or the same as that frame read.
    for (size_t i = 0; i < frame.targets.size(); ++i) {
        const QueuedTarget &a = frame.targets[i], &b = previous.targets[i];
        if (a.surface != b.surface || a.start != b.end || a.undefined != b.undefined || a.before != b.before) return false;
    }
    for (size_t i = 0; i < frame.commands.size(); ++i) {
        const QueuedCommand &a = frame.commands[i], &b = previous.commands[i];
        if (a.clear != b.clear || a.decode != b.decode) return false;
        if (a.clear) {
            if (a.colorTarget != b.colorTarget || a.depthTarget != b.depthTarget || a.flags != b.flags ||
                a.color != b.color || a.depth != b.depth || a.stencil != b.stencil || a.zero != b.zero ||
                !SameRects(a.regions, b.regions))
                return false;
        } else if (a.count != b.count || a.program.get() != b.program.get() || !(a.target == b.target) ||
                   !(a.pixel == b.pixel) ||
                   std::memcmp(a.pixel.programConst, b.pixel.programConst, sizeof a.pixel.programConst) != 0) {
            return false;
        }
    }
    for (size_t i = 0; i < frame.tris.size(); ++i) {
        const RasterTri &a = frame.tris[i], &b = previous.tris[i];
        // Also compared by bytes. Values such as 0 and -0 then count as different, which costs at
        // most a repeated drawing.
        if (a.cull != b.cull || std::memcmp(a.v, b.v, sizeof a.v) != 0) return false;
    }
    return true;
}

}  // namespace IGpu

// Runs and empties the queue. Setting partial records that the queue no longer holds the whole
// frame, so DrawQueueRepeats will not treat it as a repeat. An empty queue returns early and
// leaves that flag alone.
void GpuDevice9::flushDraws() {
    DrawQueue& q = st_->queue;
    if (q.commands.empty()) return;
    pixelsDrawn_ += DrawQueueRun(q);
    q.commands.clear();
    q.tris.clear();
    q.targets.clear();
    q.area = 0;
    q.partial = true;
    ++st_->tally->queue;
}

u64 GpuDevice9::pixelsDrawn() {
    // Queued draws have not been counted yet, so they have to run before the total is read.
    flushDraws();
    return pixelsDrawn_;
}

}  // namespace host
