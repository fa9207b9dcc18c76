/*
 * Puts an older-style device face, with shader handles, format words, vertex declarations and a
 * depth bias in whole steps, on top of a newer core device. Setters check their input and keep a
 * copy of the state; much of it goes straight to the core, but transforms, lights, the chosen
 * vertex shader and the depth bias wait for a draw. Each draw method first runs prepareDraw, which
 * binds a caller's program, the plain path for already transformed vertices, or a generated
 * program from prepareFixed. Vertex constants are split: the registers below kFixedConstBase are
 * the caller's, those from it upwards belong to prepareFixed.
 */
#include "host/gpu/GpuDevice8.h"

#include "host/gpu/GpuDeviceState.h"
#include "host/gpu/GpuFormats.h"
#include "host/gpu/ShaderProgram.h"
#include "host/gpu/ShaderWriter.h"

#include <cmath>
#include <cstring>

namespace host {

using namespace IGpu;

namespace {

constexpr u32 kMaxLights = 1024;
constexpr u32 kFixedConstCount = kVsConstants - kFixedConstBase;

// The core's calls made on the caller's behalf stay out of the call log, which
// records this face's own calls.
class Quiet {
public:
    // Remembers the log's setting before switching it off, so nested guards work: an inner one
    // reads false and restores false, and only the outermost turns logging back on. A guard must
    // not outlive the log it refers to.
    explicit Quiet(GpuCallLog& log) : log_(log), was_(log.enabled()) { log.setEnabled(false); }
    ~Quiet() { log_.setEnabled(was_); }

private:
    GpuCallLog& log_;
    bool was_;
};

// Sampling states by their stage number, as the core's sampler numbers; 0: not one.
u32 SamplerStateOf(u32 stageState) {
    // Both resetState and setTextureStageState use the zero answer to tell states that go to the
    // core's sampler from those that stay texture stage states.
    switch (stageState) {
    case GpuTss8::AddressU: return GpuSamp::AddressU;
    case GpuTss8::AddressV: return GpuSamp::AddressV;
    case GpuTss8::AddressW: return GpuSamp::AddressW;
    case GpuTss8::BorderColor: return GpuSamp::BorderColor;
    case GpuTss8::MagFilter: return GpuSamp::MagFilter;
    case GpuTss8::MinFilter: return GpuSamp::MinFilter;
    case GpuTss8::MipFilter: return GpuSamp::MipFilter;
    case GpuTss8::MipMapLodBias: return GpuSamp::MipLodBias;
    case GpuTss8::MaxMipLevel: return GpuSamp::MaxMipLevel;
    case GpuTss8::MaxAnisotropy: return GpuSamp::MaxAnisotropy;
    default: return 0;
    }
}

// Row-vector order: the left matrix is applied first, so Mul(world, view) takes a point from model
// space through the world into view space.
GpuMatrix Mul(const GpuMatrix& a, const GpuMatrix& b) {
    GpuMatrix out;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k) sum += a.m[r][k] * b.m[k][c];
            out.m[r][c] = sum;
        }
    return out;
}

// Writes the matrix transposed, one column to a register, so that a dot product of a row vector
// with register c gives component c of the result. A count of 3 drops the last column, which suits
// matrices whose w result isn't needed.
void Columns(const GpuMatrix& m, u32 count, float (*out)[4]) {
    for (u32 c = 0; c < count; ++c)
        for (int r = 0; r < 4; ++r) out[c][r] = m.m[r][c];
}

void Set4(float* out, float x, float y, float z, float w) {
    out[0] = x;
    out[1] = y;
    out[2] = z;
    out[3] = w;
}

// Maps one byte of a packed colour to 0..1: with shift 8, 0x00FF3300 gives 0x33 / 255 = 0.2.
float Unit(u32 colour, int shift) {
    return float((colour >> shift) & 0xFF) / 255.0f;
}

// Float states travel as raw bits in u32 values. Copying the bytes reinterprets them without
// breaking the aliasing rules; a numeric cast would change the value instead.
float Bits(u32 v) {
    float f;
    std::memcpy(&f, &v, 4);
    return f;
}

u32 BitsOf(float f) {
    u32 v;
    std::memcpy(&v, &f, 4);
    return v;
}

bool IsBlendPosition(u32 fvf) {
    const u32 p = fvf & GpuFvf::PositionMask;
    return p >= GpuFvf::XyzB1 && p <= GpuFvf::XyzB5;
}

}  // namespace

// Takes over the reference the caller holds on the core. The core must be in place before
// resetState, which reads its defaults from it.
GpuDevice8::GpuDevice8(GpuDevice9* core) : core_(GpuRef<GpuDevice9>::adopt(core)) {
    resetState();
}

GpuDevice8::~GpuDevice8() = default;

// Rebuilds the cached state from the core's defaults and then overrides the ones that differ here,
// so the overrides must follow the loops. Shaders made by the caller and the generated programs in
// fixed_ are left alone, so handles stay valid across a reset.
void GpuDevice8::resetState() {
    for (u32 i = 0; i < GpuRs::Count; ++i) core_->getRenderState(i, rs_[i]);
    rs_[GpuRs8::ZBias] = 0;
    rs_[GpuRs8::VertexBlend] = GpuVertexBlend::Disable;
    rs_[GpuRs8::IndexedVertexBlendEnable] = 0;
    rs_[GpuRs::Lighting] = 1;
    rs_[GpuRs::FogVertexMode] = GpuFogMode::None;
    for (u32 k = 0; k < 8; ++k) {
        // Three sources fill a stage: sampling states come from the core's sampler, other states
        // the core numbers come from its stage states, and what neither covers stays 0.
        for (u32 i = 0; i < GpuTss8::Count; ++i) {
            const u32 samp = SamplerStateOf(i);
            tss_[k][i] = 0;
            if (samp) core_->getSamplerState(k, samp, tss_[k][i]);
            else if (i < GpuTss::Count) core_->getTextureStageState(k, i, tss_[k][i]);
        }
        // By default stage k reads coordinate set k, untransformed.
        tss_[k][GpuTss::TexCoordIndex] = k;
        tss_[k][GpuTss::TextureTransformFlags] = GpuTtff::Disable;
        texture_[k] = GpuMatrix{};
    }
    {
        // The inner scope ends the guard as soon as the core has been told that lighting starts
        // switched on.
        Quiet q(callLog());
        core_->setRenderState(GpuRs::Lighting, 1);
    }
    view_ = projection_ = GpuMatrix{};
    for (GpuMatrix& m : world_) m = GpuMatrix{};
    lights_.clear();
    lightOn_.clear();
    core_->getMaterial(material_);
    vs_ = ps_ = 0;
    baseVertex_ = 0;
    fixedConstsLive_ = false;
}

// ---- lifecycle ----

GpuStatus GpuDevice8::reset(GpuPresentParams& params) {
    // The cache is rebuilt only when the core's reset succeeds; after a failure the cached state
    // stays as it was.
    GpuStatus status = core_->reset(params);
    if (status == GpuStatus::Ok) resetState();
    return status;
}

GpuStatus GpuDevice8::setRenderTarget(GpuSurface* target, GpuSurface* depth) {
    GpuFaults& faults = GpuFaults::get();
    // The fault fires once and is shared with copyRects: whichever of the two is called first
    // consumes it, before looking at its arguments.
    if (faults.internalErrorOnNextCopyOrTarget) {
        faults.internalErrorOnNextCopyOrTarget = false;
        return GpuStatus::DriverInternalError;
    }
    // Checked before the colour target is touched, so a surface unfit for depth leaves both
    // bindings as they were. A null target keeps the current colour target, while a null depth is
    // still passed on to the core.
    if (depth && !(depth->desc().usage & GpuUsage::DepthStencil)) return GpuStatus::InvalidCall;
    if (target) {
        GpuStatus status = core_->setRenderTarget(0, target);
        if (status != GpuStatus::Ok) return status;
    }
    return core_->setDepthStencilSurface(depth);
}

GpuStatus GpuDevice8::getDeviceCaps(GpuCaps& out) const {
    GpuStatus status = core_->getDeviceCaps(out);
    if (status == GpuStatus::Ok) FillCaps8(out);
    return status;
}

GpuStatus GpuDevice8::setMaterial(const GpuMaterial& material) {
    // Kept here as well because prepareFixed multiplies the material into the light constants at
    // each draw.
    material_ = material;
    return core_->setMaterial(material);
}

GpuStatus GpuDevice8::getMaterial(GpuMaterial& out) const {
    out = material_;
    return GpuStatus::Ok;
}

GpuStatus GpuDevice8::resourceManagerDiscardBytes(u32) {
    return core_->evictManagedResources();
}

GpuStatus GpuDevice8::validateDevice(u32& passes) {
    callLog().record(GpuCall::ValidateDevice);
    passes = 0;
    // Counts the leading stages up to the first whose colour operation is Disable; stages after
    // that one don't count. With stages 0 and 1 in use and 2 disabled the count is 2, so a limit
    // of 1 answers TooManyOperations with passes left at 0. A limit of 0 means no limit.
    u32 stages = 0;
    while (stages < 8 && tss_[stages][GpuTss::ColorOp] != GpuTop::Disable) ++stages;
    const u32 limit = GpuFaults::get().validateStageLimit;
    if (limit && stages > limit) return GpuStatus::TooManyOperations;
    passes = 1;
    return GpuStatus::Ok;
}

// ---- resources ----

GpuStatus GpuDevice8::copyRects(GpuSurface* source, const GpuRect* rects, u32 rectCount, GpuSurface* dest,
                                const s32* points) {
    callLog().record(GpuCall::CopyRects);
    GpuFaults& faults = GpuFaults::get();
    if (faults.internalErrorOnNextCopyOrTarget) {
        faults.internalErrorOnNextCopyOrTarget = false;
        return GpuStatus::DriverInternalError;
    }
    if (!source || !dest) return GpuStatus::InvalidCall;
    const GpuSurfaceDesc& from = source->desc();
    const GpuSurfaceDesc& to = dest->desc();
    // Equal size, format and pitch let the copy below be a single block of memory with no
    // conversion or row stepping.
    if (from.width != to.width || from.height != to.height || from.format != to.format ||
        source->pitch() != dest->pitch())
        return GpuStatus::InvalidCall;
    if (from.usage & GpuUsage::DepthStencil || to.usage & GpuUsage::DepthStencil) return GpuStatus::InvalidCall;
    // Only whole surfaces: no rectangles, or one that covers the source, to the origin.
    if (rects && rectCount > 0) {
        if (rectCount != 1 || rects[0].left != 0 || rects[0].top != 0 || rects[0].right != s32(from.width) ||
            rects[0].bottom != s32(from.height))
            return GpuStatus::InvalidCall;
    }
    if (points && (points[0] != 0 || points[1] != 0)) return GpuStatus::InvalidCall;
    if (source->locked() || dest->locked()) return GpuStatus::InvalidCall;
    // Comes after the checks, so a bad call on one surface is still refused. It also keeps memcpy
    // from being given overlapping memory, which is undefined.
    if (source == dest) return GpuStatus::Ok;
    // The copy works on the surfaces' storage directly, so draws still pending in the core have to
    // be carried out first to keep the order of the caller's calls.
    core_->flushDraws();
    // Pitches match, so the storage sizes do too.
    std::memcpy(dest->bits(), source->bits(), size_t(source->pitch()) * FormatRows(from.format, from.height));
    dest->markAllDirty();
    return GpuStatus::Ok;
}

GpuStatus GpuDevice8::updateTexture(GpuTexture* source, GpuTexture* dest) {
    callLog().record(GpuCall::UpdateTexture);
    return core_->updateTexture(source, dest);
}

// ---- state ----

GpuStatus GpuDevice8::setRenderState(u32 state, u32 value) {
    callLog().record(GpuCall::SetRenderState, state, value);
    if (state >= GpuRs::Count) return GpuStatus::InvalidCall;
    // The cache, not the core, answers getRenderState and feeds prepareDraw, so the value is kept
    // even for states the core is not given. The core's own status is not passed on.
    rs_[state] = value;
    // The depth bias is set with each draw.
    if (state != GpuRs8::ZBias && state != GpuRs::DepthBias) {
        Quiet q(callLog());
        core_->setRenderState(state, value);
    }
    return GpuStatus::Ok;
}

GpuStatus GpuDevice8::getRenderState(u32 state, u32& out) const {
    if (state >= GpuRs::Count) return GpuStatus::InvalidCall;
    out = rs_[state];
    return GpuStatus::Ok;
}

GpuStatus GpuDevice8::setTextureStageState(u32 stage, u32 state, u32 value) {
    callLog().record(GpuCall::SetTextureStageState, stage, state, value);
    if (stage >= 8 || state >= GpuTss8::Count) return GpuStatus::InvalidCall;
    // Stored unmodified, so getTextureStageState returns what the caller set even though
    // prepareDraw gives the core altered coordinate states.
    tss_[stage][state] = value;
    Quiet q(callLog());
    if (u32 samp = SamplerStateOf(state)) return core_->setSamplerState(stage, samp, value);
    // Coordinate sources and transforms are set with each draw.
    if (state == GpuTss::TexCoordIndex || state == GpuTss::TextureTransformFlags) return GpuStatus::Ok;
    return core_->setTextureStageState(stage, state, value);
}

GpuStatus GpuDevice8::getTextureStageState(u32 stage, u32 state, u32& out) const {
    if (stage >= 8 || state >= GpuTss8::Count) return GpuStatus::InvalidCall;
    out = tss_[stage][state];
    return GpuStatus::Ok;
}

GpuStatus GpuDevice8::setTexture(u32 stage, GpuTexture* texture) {
    return core_->setTexture(stage, texture);
}

// Only stores the matrix; the core is not told. prepareFixed combines the stored matrices at the
// next draw, so the order in which world, view and projection are set doesn't matter.
GpuStatus GpuDevice8::setTransform(u32 which, const GpuMatrix& matrix) {
    callLog().record(GpuCall::SetTransform, which);
    if (which == GpuTransform::View) view_ = matrix;
    else if (which == GpuTransform::Projection) projection_ = matrix;
    else if (which >= GpuTransform::Texture0 && which < GpuTransform::Texture0 + 8) texture_[which - GpuTransform::Texture0] = matrix;
    else if (which >= GpuTransform::World0 && which < GpuTransform::World0 + GpuTransform::WorldCount)
        world_[which - GpuTransform::World0] = matrix;
    else return GpuStatus::InvalidCall;
    return GpuStatus::Ok;
}

GpuStatus GpuDevice8::getTransform(u32 which, GpuMatrix& out) const {
    if (which == GpuTransform::View) out = view_;
    else if (which == GpuTransform::Projection) out = projection_;
    else if (which >= GpuTransform::Texture0 && which < GpuTransform::Texture0 + 8) out = texture_[which - GpuTransform::Texture0];
    else if (which >= GpuTransform::World0 && which < GpuTransform::World0 + GpuTransform::WorldCount)
        out = world_[which - GpuTransform::World0];
    else return GpuStatus::InvalidCall;
    return GpuStatus::Ok;
}

GpuStatus GpuDevice8::setLight(u32 index, const GpuLight& light) {
    callLog().record(GpuCall::SetLight, index);
    if (index >= kMaxLights || u32(light.type) < u32(GpuLightType::Point) ||
        u32(light.type) > u32(GpuLightType::Directional))
        return GpuStatus::InvalidCall;
    // Grows the table to reach the index: setting light 5 in an empty table makes six entries,
    // with 0 to 4 default and all six off. Both vectors must keep the same length, since the
    // getters and prepareFixed check only that of lights_. Replacing an existing light keeps its
    // on or off setting.
    if (index >= lights_.size()) {
        lights_.resize(index + 1);
        lightOn_.resize(index + 1, false);
    }
    lights_[index] = light;
    return GpuStatus::Ok;
}

GpuStatus GpuDevice8::getLight(u32 index, GpuLight& out) const {
    if (index >= lights_.size()) return GpuStatus::InvalidCall;
    out = lights_[index];
    return GpuStatus::Ok;
}

GpuStatus GpuDevice8::lightEnable(u32 index, bool on) {
    callLog().record(GpuCall::LightEnable, index, on ? 1 : 0);
    if (index >= kMaxLights) return GpuStatus::InvalidCall;
    // Switching off an unknown light also creates it, and the gap below it fills with the same
    // white light. Entries that already exist are not changed by resize.
    if (index >= lights_.size()) {
        // A light enabled before it was set is a white one shining along +z.
        GpuLight light;
        light.diffuse = {1, 1, 1, 0};
        lights_.resize(index + 1, light);
        lightOn_.resize(index + 1, false);
    }
    lightOn_[index] = on;
    return GpuStatus::Ok;
}

GpuStatus GpuDevice8::getLightEnable(u32 index, bool& out) const {
    if (index >= lights_.size()) return GpuStatus::InvalidCall;
    out = lightOn_[index];
    return GpuStatus::Ok;
}

GpuStatus GpuDevice8::setVertexShaderConstant(u32 start, const float* data, u32 count) {
    // Testing start first keeps the subtraction from wrapping, and comparing against the remainder
    // avoids an overflow in start + count. A range ending exactly at kFixedConstBase is accepted.
    // Only refused calls are recorded here; accepted ones reach the core with the log left on.
    if (!data || start > kFixedConstBase || count > kFixedConstBase - start) {
        callLog().record(GpuCall::SetVertexShaderConstant, start, count);
        return GpuStatus::InvalidCall;
    }
    return core_->setVertexShaderConstantF(start, data, count);
}

GpuStatus GpuDevice8::getVertexShaderConstant(u32 start, float* out, u32 count) const {
    if (!out || start > kFixedConstBase || count > kFixedConstBase - start) return GpuStatus::InvalidCall;
    return core_->getVertexShaderConstantF(start, out, count);
}

GpuStatus GpuDevice8::setPixelShaderConstant(u32 start, const float* data, u32 count) {
    // Same wrap-free range test as for vertex constants, but over the whole pixel register file,
    // since nothing is set aside there.
    if (!data || start > kPsConstants || count > kPsConstants - start) {
        callLog().record(GpuCall::SetPixelShaderConstant, start, count);
        return GpuStatus::InvalidCall;
    }
    return core_->setPixelShaderConstantF(start, data, count);
}

GpuStatus GpuDevice8::getPixelShaderConstant(u32 start, float* out, u32 count) const {
    if (!out || start > kPsConstants || count > kPsConstants - start) return GpuStatus::InvalidCall;
    return core_->getPixelShaderConstantF(start, out, count);
}

// ---- programs ----

GpuStatus GpuDevice8::createVertexShader(const u32* declaration, size_t declCount, const u32* tokens, size_t count,
                                         u32& handle, u32 usage) {
    callLog().record(GpuCall::CreateVertexShader);
    // Cleared first, so every failure leaves the caller with handle 0, which setVertexShader takes
    // as no shader.
    handle = 0;
    if (!declaration || !tokens || count == 0 || (usage & ~GpuUsage::SoftwareProcessing)) return GpuStatus::InvalidCall;
    if (tokens[0] != ShaderVersion::Vs10 && tokens[0] != ShaderVersion::Vs11) return GpuStatus::InvalidCall;

    // The declaration: stream 0, its registers (or skipped words), the end.
    std::vector<GpuVertexElement> elements;
    // Tracks whether the stream word came before any register, whether the end word was reached,
    // and which registers are taken. offset is the byte position of the next element in the
    // vertex.
    bool stream = false, ended = false, ubyte4 = false;
    u32 seen = 0, offset = 0;
    for (size_t i = 0; i < declCount && !ended; ++i) {
        const u32 t = declaration[i];
        const u32 kind = t >> GpuVsd::KindShift;
        if (t == GpuVsd::End) {
            ended = true;
        } else if (t == GpuVsd::Nop) {
        } else if (t == GpuVsd::Stream0) {
            stream = true;
        } else if (kind == GpuVsd::KindReg && stream && (t & GpuVsd::SkipBit)) {
            if ((t & ~(GpuVsd::TypeMask << GpuVsd::TypeShift)) != ((GpuVsd::KindReg << GpuVsd::KindShift) | GpuVsd::SkipBit))
                return GpuStatus::InvalidCall;
            // A skip is counted in four-byte words: after a 12-byte element, a skip of 1 puts the
            // next element at offset 16.
            offset += 4 * ((t >> GpuVsd::TypeShift) & GpuVsd::TypeMask);
        } else if (kind == GpuVsd::KindReg && stream) {
            const u32 type = (t >> GpuVsd::TypeShift) & GpuVsd::TypeMask;
            const u32 reg = t & GpuVsd::RegMask;
            // Bits outside the kind, type and register fields must be zero, so words carrying
            // anything else are refused rather than read in part.
            if ((t & ~((GpuVsd::TypeMask << GpuVsd::TypeShift) | GpuVsd::RegMask)) != (GpuVsd::KindReg << GpuVsd::KindShift))
                return GpuStatus::InvalidCall;
            // Each register may be declared once; a second use finds its bit set in seen.
            if (type > GpuDeclType::Short4 || reg >= kVsInputs || (seen >> reg & 1)) return GpuStatus::InvalidCall;
            if (type == GpuDeclType::UByte4) {
                if (GpuFaults::get().noUByte4) return GpuStatus::InvalidCall;
                ubyte4 = true;
            }
            seen |= 1u << reg;
            // Register n is tied to texture coordinate usage n whatever it really holds. The dcl
            // instructions written below use the same pairs, which is how the core matches the
            // layout to the program.
            elements.push_back({0, u16(offset), u8(type), 0, GpuDeclUsage::TexCoord, u8(reg)});
            offset += DeclTypeSize(type);
        } else {
            return GpuStatus::InvalidCall;
        }
        // Checked after every word, so the offset of the next element always fits the u16 it is
        // narrowed to.
        if (offset > 0xFFFF) return GpuStatus::InvalidCall;
    }
    if (!ended || elements.empty()) return GpuStatus::InvalidCall;

    // The program as the core reads it: each declared register declared inside it.
    ShaderWriter w;
    for (const GpuVertexElement& e : elements) w.dcl(GpuDeclUsage::TexCoord, e.usageIndex, ShaderReg::v(e.usageIndex));
    std::vector<u32> program = w.finish();
    // Drops the closing token of the written part so that the caller's code can follow. The
    // caller's version token is skipped, as the written part already begins the program.
    program.pop_back();
    program.insert(program.end(), tokens + 1, tokens + count);

    Quiet q(callLog());
    GpuShader* shader = nullptr;
    GpuStatus status = core_->createVertexShader(program.data(), program.size(), &shader);
    if (status != GpuStatus::Ok) return status;
    auto entry = std::make_unique<VertexShader>();
    // Owned by the entry from here on, so each early return below releases the shader.
    entry->program = GpuRef<GpuShader>::adopt(shader);
    // Declarations belong to the declaration tokens alone; the caller's registers stop at 96.
    const VertexProgram& vp = *shader->vertexProgram();
    // A mismatch means the program's inputs are not just the ones declared above. This has to run
    // before the end marker is added to elements, which would raise the count by one.
    if (vp.inputs.size() != elements.size()) return GpuStatus::InvalidCall;
    for (const VertexProgram::Literal& lit : vp.literals)
        if (lit.reg >= kFixedConstBase) return GpuStatus::InvalidCall;
    for (const Instr& ins : vp.code) {
        const OpInfo* info = ShaderOpFind(ins.op, false);
        for (u32 k = 0; info && k < info->srcCount && k < 3; ++k) {
            const Operand& src = ins.src[k];
            // A relative operand's register is known only when the program runs, so it can't be
            // checked here; prepareDraw clears the reserved registers for that case.
            if (src.type != ShaderRegType::Const || src.relative) continue;
            // A matrix operation reads as many registers as its matrix has rows.
            u32 span = 1;
            if (k == 1) {
                if (ins.op == ShaderOp::M4x4 || ins.op == ShaderOp::M3x4) span = 4;
                else if (ins.op == ShaderOp::M4x3 || ins.op == ShaderOp::M3x3) span = 3;
                else if (ins.op == ShaderOp::M3x2) span = 2;
            }
            // With the limit at 96, an m4x4 whose matrix starts at c92 reads c92 to c95 and
            // passes, while one at c93 would reach c96 and is refused.
            if (src.index + span > kFixedConstBase) return GpuStatus::InvalidCall;
        }
    }
    elements.push_back(GpuVertexElementEnd);
    GpuVertexLayout* layout = nullptr;
    status = core_->createVertexLayout(elements.data(), &layout);
    if (status != GpuStatus::Ok) return status;
    entry->layout = GpuRef<GpuVertexLayout>::adopt(layout);
    entry->ubyte4 = ubyte4;
    // Bounds the count so that shifting it left by one for the handle can't lose a bit.
    if (shaders_.size() >= 0x3FFFFFFF) return GpuStatus::OutOfMemory;
    shaders_.push_back(std::move(entry));
    // Odd, so never a format word.
    handle = (u32(shaders_.size()) << 1) | 1;
    return GpuStatus::Ok;
}

GpuDevice8::VertexShader* GpuDevice8::findVertexShader(u32 handle) {
    if (!(handle & 1)) return nullptr;
    // Undoes the handle's packing: the first shader has handle 3 and index 0, the second 5 and
    // index 1. Handle 1 wraps to 0xFFFFFFFF and fails the range test. A deleted shader's slot
    // gives null.
    const u32 index = (handle >> 1) - 1;
    return index < shaders_.size() ? shaders_[index].get() : nullptr;
}

GpuStatus GpuDevice8::setVertexShader(u32 handleOrFvf) {
    callLog().record(GpuCall::SetVertexShader8, handleOrFvf);
    // Only odd values are checked here. An even one is taken as a vertex format word and judged at
    // the next draw, which is also when the core gets the shader.
    if ((handleOrFvf & 1) && !findVertexShader(handleOrFvf)) return GpuStatus::InvalidCall;
    vs_ = handleOrFvf;
    return GpuStatus::Ok;
}

GpuStatus GpuDevice8::deleteVertexShader(u32 handle) {
    callLog().record(GpuCall::DeleteVertexShader, handle);
    if (!findVertexShader(handle)) return GpuStatus::InvalidCall;
    // The slot is emptied, not removed, so later handles keep their index and this one is never
    // given out again.
    shaders_[(handle >> 1) - 1].reset();
    if (vs_ == handle) vs_ = 0;
    return GpuStatus::Ok;
}

GpuStatus GpuDevice8::createPixelShader(const u32* tokens, size_t count, u32& handle) {
    callLog().record(GpuCall::CreatePixelShader);
    handle = 0;
    if (!tokens || count == 0) return GpuStatus::InvalidCall;
    if (tokens[0] != ShaderVersion::Ps11 && tokens[0] != ShaderVersion::Ps12 && tokens[0] != ShaderVersion::Ps13)
        return GpuStatus::InvalidCall;
    Quiet q(callLog());
    GpuShader* shader = nullptr;
    GpuStatus status = core_->createPixelShader(tokens, count, &shader);
    if (status != GpuStatus::Ok) return status;
    if (pixelShaders_.size() >= 0x7FFFFFFF) {
        // Not yet adopted by a GpuRef, so the reference has to be given back by hand.
        shader->release();
        return GpuStatus::OutOfMemory;
    }
    pixelShaders_.push_back(GpuRef<GpuShader>::adopt(shader));
    // Handles are the index plus one, which leaves 0 free to mean no pixel shader.
    handle = u32(pixelShaders_.size());
    return GpuStatus::Ok;
}

GpuStatus GpuDevice8::setPixelShader(u32 handle) {
    callLog().record(GpuCall::SetPixelShader, handle ? 1 : 0);
    GpuShader* shader = nullptr;
    if (handle) {
        if (handle > pixelShaders_.size() || !pixelShaders_[handle - 1]) return GpuStatus::InvalidCall;
        shader = pixelShaders_[handle - 1].get();
    }
    ps_ = handle;
    Quiet q(callLog());
    return core_->setPixelShader(shader);
}

GpuStatus GpuDevice8::deletePixelShader(u32 handle) {
    callLog().record(GpuCall::DeletePixelShader, handle);
    if (handle == 0 || handle > pixelShaders_.size() || !pixelShaders_[handle - 1]) return GpuStatus::InvalidCall;
    // Unbinds the shader from the core before its slot lets go of it, so the current pixel shader
    // is never a deleted one.
    if (ps_ == handle) {
        ps_ = 0;
        Quiet q(callLog());
        core_->setPixelShader(nullptr);
    }
    pixelShaders_[handle - 1].reset();
    return GpuStatus::Ok;
}

// ---- drawing ----

GpuStatus GpuDevice8::setStreamSource(u32 stream, GpuVertexBuffer* buffer, u32 stride) {
    return core_->setStreamSource(stream, buffer, 0, stride);
}

GpuStatus GpuDevice8::setIndices(GpuIndexBuffer* buffer, u32 baseVertex) {
    GpuStatus status = core_->setIndices(buffer);
    // The base vertex changes only with an accepted buffer, and is applied later by
    // drawIndexedPrimitive.
    if (status == GpuStatus::Ok) baseVertex_ = baseVertex;
    return status;
}

GpuStatus GpuDevice8::prepareDraw() {
    Quiet q(callLog());
    // Turns whole bias steps into a negative depth offset, passed as float bits: a ZBias of 2
    // becomes -2 * kZBiasStep.
    core_->setRenderState(GpuRs::DepthBias, BitsOf(-float(rs_[GpuRs8::ZBias]) * kZBiasStep));
    if (vs_ == 0) return GpuStatus::InvalidCall;
    if (VertexShader* shader = findVertexShader(vs_)) {
        if (shader->ubyte4 && GpuFaults::get().noUByte4) return GpuStatus::InvalidCall;
        core_->setVertexShader(shader->program.get());
        core_->setVertexLayout(shader->layout.get());
        // Set by prepareFixed when its constants fill the reserved registers. They are zeroed once
        // on the change to a caller's program, not at every draw.
        if (fixedConstsLive_) {
            // Relative reads past the caller's registers find nothing there.
            static const float kZeros[kFixedConstCount][4] = {};
            core_->setVertexShaderConstantF(kFixedConstBase, &kZeros[0][0], kFixedConstCount);
            fixedConstsLive_ = false;
        }
        for (u32 k = 0; k < 8; ++k) {
            // Only the low three bits, the coordinate set, are handed on; the higher bits matter
            // to prepareFixed alone. 0x10002 becomes set 2.
            core_->setTextureStageState(k, GpuTss::TexCoordIndex, tss_[k][GpuTss::TexCoordIndex] & 7);
            core_->setTextureStageState(k, GpuTss::TextureTransformFlags, tss_[k][GpuTss::TextureTransformFlags]);
        }
        return GpuStatus::Ok;
    }
    // Vertices already in screen space need no vertex program, so the core gets the format word
    // alone and no transforms or lights are applied.
    if ((vs_ & GpuFvf::PositionMask) == GpuFvf::XyzRhw) {
        core_->setVertexShader(nullptr);
        core_->setVertexLayout(nullptr);
        core_->setFvf(vs_);
        for (u32 k = 0; k < 8; ++k) {
            core_->setTextureStageState(k, GpuTss::TexCoordIndex, tss_[k][GpuTss::TexCoordIndex] & 7);
            core_->setTextureStageState(k, GpuTss::TextureTransformFlags, tss_[k][GpuTss::TextureTransformFlags]);
        }
        return GpuStatus::Ok;
    }
    return prepareFixed(vs_);
}

GpuStatus GpuDevice8::prepareFixed(u32 fvf) {
    std::vector<GpuVertexElement> elements;
    u32 stride = 0;
    if (!FvfToElements(fvf, elements, stride) || (fvf & GpuFvf::LastBetaColor)) return GpuStatus::InvalidCall;
    if ((fvf & GpuFvf::LastBetaUByte4) && GpuFaults::get().noUByte4) return GpuStatus::InvalidCall;

    // Holds just the choices that shape the generated program; values such as colours and matrices
    // go into constants, so changing them reuses the same program.
    FixedState st;
    st.fvf = fvf;
    st.lighting = rs_[GpuRs::Lighting] != 0;
    st.normalize = rs_[GpuRs::NormalizeNormals] != 0;
    st.blend = rs_[GpuRs8::VertexBlend] == GpuVertexBlend::ZeroWeights && rs_[GpuRs8::IndexedVertexBlendEnable] &&
               (fvf & GpuFvf::LastBetaUByte4) && IsBlendPosition(fvf);
    st.fogLinear = rs_[GpuRs::FogVertexMode] == GpuFogMode::Linear;
    u32 used[8];
    if (st.lighting) {
        // Takes the first eight enabled lights in index order and ignores the rest. used maps a
        // program slot back to the table: with lights 1 and 4 on, slot 0 is light 1 and slot 1 is
        // light 4.
        for (u32 i = 0; i < lights_.size() && st.lightCount < 8; ++i) {
            if (!lightOn_[i]) continue;
            used[st.lightCount] = i;
            // A spot light lights as a point light.
            st.lightTypes[st.lightCount++] =
                u32(lights_[i].type == GpuLightType::Directional ? GpuLightType::Directional : GpuLightType::Point);
        }
    }
    for (u32 k = 0; k < 8; ++k) {
        st.tci[k] = tss_[k][GpuTss::TexCoordIndex];
        st.ttff[k] = tss_[k][GpuTss::TextureTransformFlags];
    }

    // Looks up the program by key, adding an empty entry on a miss that is filled below through
    // the reference.
    GpuRef<GpuShader>& program = fixed_[FixedKey(st)];
    if (!program) {
        const std::vector<u32> tokens = FixedProgram(st);
        GpuShader* shader = nullptr;
        GpuStatus status = core_->createVertexShader(tokens.data(), tokens.size(), &shader);
        if (status != GpuStatus::Ok) {
            // Removes the empty entry, which ends the life of the reference program, so nothing
            // may use it after this.
            fixed_.erase(FixedKey(st));
            return status;
        }
        program = GpuRef<GpuShader>::adopt(shader);
    }
    core_->setVertexShader(program.get());
    core_->setVertexLayout(nullptr);
    core_->setFvf(fvf);
    for (u32 k = 0; k < 8; ++k) {
        const u32 count = st.ttff[k] & 0xFF;
        // The generated program handles coordinate choice and transforms itself, so the core reads
        // set k for stage k and is left only the projection flag, and that only for a count of 1
        // to 4.
        const bool projected = (st.ttff[k] & GpuTtff::Projected) && count >= 1 && count <= 4;
        core_->setTextureStageState(k, GpuTss::TexCoordIndex, k);
        core_->setTextureStageState(k, GpuTss::TextureTransformFlags, projected ? GpuTtff::Projected : 0);
    }

    // The program's constants (register map in GpuFixedFunction.cpp).
    float c[kFixedConstCount][4] = {};
    // Takes the absolute register number and gives its row in the upload array, so at(103) is
    // c[103 - kFixedConstBase].
    auto at = [&](u32 reg) { return c[reg - kFixedConstBase]; };
    const GpuMatrix worldView = Mul(world_[0], view_);
    Columns(projection_, 4, &c[0]);
    Columns(worldView, 3, &c[4]);
    Set4(at(103), 0.0f, 1.0f, 0.5f, 3.0f);
    Set4(at(104), 1e-30f, 1e30f, float(kBlendMatrices), 0.0f);
    const u32 ambientState = rs_[GpuRs::Ambient];
    // The light's ambient colours are added in full to the global one, with no falloff by
    // distance.
    float ambient[3] = {Unit(ambientState, 16), Unit(ambientState, 8), Unit(ambientState, 0)};
    for (u32 i = 0; i < st.lightCount; ++i) {
        const GpuLight& l = lights_[used[i]];
        ambient[0] += l.ambient.r;
        ambient[1] += l.ambient.g;
        ambient[2] += l.ambient.b;
    }
    const GpuMaterial& m = material_;
    // The part of the lit colour that is the same for every vertex, worked out once per draw.
    Set4(at(105), m.emissive.r + m.ambient.r * ambient[0], m.emissive.g + m.ambient.g * ambient[1],
         m.emissive.b + m.ambient.b * ambient[2], 0.0f);
    Set4(at(106), m.diffuse.r, m.diffuse.g, m.diffuse.b, m.diffuse.a);
    const float fogStart = Bits(rs_[GpuRs::FogStart]), fogEnd = Bits(rs_[GpuRs::FogEnd]);
    const float span = fogEnd - fogStart;
    // An empty or undefined span fogs everything.
    if (span != 0.0f && std::isfinite(span) && std::isfinite(fogEnd / span))
        Set4(at(107), -1.0f / span, fogEnd / span, 0.0f, 0.0f);
    for (u32 i = 0; i < st.lightCount; ++i) {
        const GpuLight& l = lights_[used[i]];
        // Three registers per light: place, diffuse colour, then attenuation with range. Slot 7
        // ends at 131, just below the texture matrices at 132.
        float* place = at(108 + 3 * i);
        if (st.lightTypes[i] == u32(GpuLightType::Directional)) {
            // Negated to point towards the light, and turned by the view's rotation part only,
            // since a direction has no position to move. The last component is 0 here and 1 for a
            // point light.
            for (int j = 0; j < 3; ++j)
                place[j] = -(l.direction[0] * view_.m[0][j] + l.direction[1] * view_.m[1][j] +
                             l.direction[2] * view_.m[2][j]);
            place[3] = 0.0f;
        } else {
            for (int j = 0; j < 3; ++j)
                place[j] = l.position[0] * view_.m[0][j] + l.position[1] * view_.m[1][j] +
                           l.position[2] * view_.m[2][j] + view_.m[3][j];
            place[3] = 1.0f;
        }
        Set4(at(109 + 3 * i), l.diffuse.r * m.diffuse.r, l.diffuse.g * m.diffuse.g, l.diffuse.b * m.diffuse.b, 0.0f);
        Set4(at(110 + 3 * i), l.attenuation0, l.attenuation1, l.attenuation2, l.range);
    }
    // Three registers for each stage, so stage 7 takes 153 to 155 and the blend matrices can begin
    // at 156.
    for (u32 k = 0; k < 8; ++k) Columns(texture_[k], 3, &c[132 - kFixedConstBase + 3 * k]);
    if (st.blend) {
        // Each world matrix is joined with the view beforehand; the view alone follows in the slot
        // after the last of them.
        for (u32 n = 0; n < kBlendMatrices; ++n) Columns(Mul(world_[n], view_), 3, &c[156 - kFixedConstBase + 3 * n]);
        Columns(view_, 3, &c[156 - kFixedConstBase + 3 * kBlendMatrices]);
    }
    // Uploads the whole reserved range, so registers this draw doesn't use become zero instead of
    // keeping values from an earlier draw.
    core_->setVertexShaderConstantF(kFixedConstBase, &c[0][0], kFixedConstCount);
    fixedConstsLive_ = true;
    return GpuStatus::Ok;
}

GpuStatus GpuDevice8::drawPrimitive(GpuPrimitive type, u32 startVertex, u32 primitiveCount) {
    // Every draw prepares again, because the setters leave part of their state pending; a failure
    // here means nothing is drawn.
    GpuStatus status = prepareDraw();
    if (status != GpuStatus::Ok) return status;
    return core_->drawPrimitive(type, startVertex, primitiveCount);
}

GpuStatus GpuDevice8::drawIndexedPrimitive(GpuPrimitive type, u32 minIndex, u32 vertexCount, u32 startIndex,
                                           u32 primitiveCount) {
    GpuStatus status = prepareDraw();
    if (status != GpuStatus::Ok) return status;
    // The core takes a signed base, and a larger value would turn negative in the cast.
    if (baseVertex_ > u32(INT32_MAX)) return GpuStatus::InvalidCall;
    return core_->drawIndexedPrimitive(type, s32(baseVertex_), minIndex, vertexCount, startIndex, primitiveCount);
}

GpuStatus GpuDevice8::drawPrimitiveUP(GpuPrimitive type, u32 primitiveCount, const void* vertices, u32 stride) {
    GpuStatus status = prepareDraw();
    if (status != GpuStatus::Ok) return status;
    return core_->drawPrimitiveUP(type, primitiveCount, vertices, stride);
}

GpuStatus GpuDevice8::drawIndexedPrimitiveUP(GpuPrimitive type, u32 minIndex, u32 vertexCount, u32 primitiveCount,
                                             const void* indices, GpuFormat indexFormat, const void* vertices,
                                             u32 stride) {
    // The stored base vertex isn't applied here, as the vertices come straight from the caller's
    // memory.
    GpuStatus status = prepareDraw();
    if (status != GpuStatus::Ok) return status;
    return core_->drawIndexedPrimitiveUP(type, minIndex, vertexCount, primitiveCount, indices, indexFormat, vertices,
                                         stride);
}

}  // namespace host
