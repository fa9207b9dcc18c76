// The core's vertex format word as a device vertex format code, and vertex
// declarations for the elements such a code cannot express.

#include "base/rtl/EdAssert.h"
#include "graphics/d3d9/Dx9Dev.h"

namespace {

// Translates the core's vertex format word into a device code and binds it. Codes the device knows
// go straight to setFvf; those with one of these private bits are spelled out as an element list,
// and the resulting layout is cached on the device by code. The private bits have meaning only
// among these functions and must not reach setFvf.
constexpr u32 kTangent = 0x10000, kBinormal = 0x20000, kPackedBasis = 0x40000;
constexpr u32 kPrivate = kTangent | kBinormal | kPackedBasis;

// Gaps below the highest set count as present: 0x0500 has sets 0 and 2 and gives 3.
u32 HighestTextureSet(u32 grFvf) {
    u32 sets = (grFvf >> 8) & 0xFF;
    u32 n = 0;
    while (sets) n++, sets >>= 1;
    return n;  // sets counted up to the highest one
}

}  // namespace

u32 Dx9FvfToCode(u32 grFvf) {
    // The packed basis carries its own normal, tangent and binormal, so it excludes the separate
    // ones.
    KV_ASSERT(!((grFvf & 0x40) && (grFvf & (0x04 | 0x10 | 0x20))));
    struct Row {
        u32 mask, code;
    };
    // Row order matters, since a match clears its bits: 0x03 must be tried before 0x01. Bit 0x02
    // alone matches no row and trips the assert below.
    static const Row kRows[] = {{0x03, 0x8006}, {0x01, 0x0002}, {0x04, 0x0010}, {0x10, kTangent},
                                {0x20, kBinormal}, {0x08, 0x0040}, {0x40, kPackedBasis}};
    u32 code = 0;
    u32 rest = grFvf & ~0xFF00u;
    for (const Row& r : kRows)
        if ((rest & r.mask) == r.mask) code |= r.code, rest &= ~r.mask;
    KV_ASSERTM(rest == 0, "Dx9FvfToCode: a vertex format bit without a device code");
    if (u32 sets = HighestTextureSet(grFvf)) code |= sets << 8;
    return code;
}

// Must agree with the offsets Dx9FvfElements builds. 0x010D is position, normal, colour and one
// texture set: 12 + 12 + 4 + 8 = 36 bytes.
u32 Dx9FvfVertexSize(u32 grFvf) {
    u32 size = 0;
    for (u32 bit : {0u, 2u, 4u, 5u, 6u})
        if (grFvf & (1u << bit)) size += 12;
    if (grFvf & 0x2) size += 4;
    if (grFvf & 0x8) size += 4;
    return size + 8 * HighestTextureSet(grFvf);
}

std::vector<host::GpuVertexElement> Dx9FvfElements(u32 code) {
    using namespace host;
    std::vector<GpuVertexElement> out;
    u16 offset = 0;
    // The running offset makes the order of these calls the memory layout of the vertex.
    auto add = [&](u8 type, u8 usage, u8 index, u16 size) {
        out.push_back({0, offset, type, 0, usage, index});
        offset = u16(offset + size);
    };
    add(GpuDeclType::Float3, GpuDeclUsage::Position, 0, 12);
    if ((code & 0x400E) == 6) add(GpuDeclType::Color, GpuDeclUsage::BlendIndices, 0, 4);
    if (code & 0x10) add(GpuDeclType::Float3, GpuDeclUsage::Normal, 0, 12);
    if (code & kTangent) add(GpuDeclType::Float3, GpuDeclUsage::Tangent, 0, 12);
    if (code & kBinormal) add(GpuDeclType::Float3, GpuDeclUsage::Binormal, 0, 12);
    if (code & 0x40) add(GpuDeclType::Color, GpuDeclUsage::Color, 0, 4);
    if (code & kPackedBasis) {
        add(GpuDeclType::Color, GpuDeclUsage::Normal, 0, 4);
        add(GpuDeclType::Color, GpuDeclUsage::Tangent, 0, 4);
        add(GpuDeclType::Color, GpuDeclUsage::Binormal, 0, 4);
    }
    u32 sets = (code >> 8) & 0xF;
    for (u32 i = 0; i < sets; i++) add(GpuDeclType::Float2, GpuDeclUsage::TexCoord, u8(i), 8);
    // The device call gets only a pointer, so this entry marks the end of the list.
    out.push_back(GpuVertexElementEnd);
    return out;
}

void Dx9FvfSetFormat(IDx9::DxDevice* d, u32 code) {
    KV_ASSERT(d && d->device);
    if (!(code & kPrivate)) {
        DX9_CHECK(d->device->setFvf(code));
        return;
    }
    for (auto& [cached, layout] : d->declarations)
        if (cached == code) {
            DX9_CHECK(d->device->setVertexLayout(layout));
            return;
        }
    std::vector<host::GpuVertexElement> elements = Dx9FvfElements(code);
    host::GpuVertexLayout* layout = nullptr;
    // On failure nothing is cached and the bound format stays as it was; the next call with this
    // code tries again.
    if (d->device->createVertexLayout(elements.data(), &layout) != host::GpuStatus::Ok || !layout) return;
    d->declarations.emplace_back(code, layout);
    DX9_CHECK(d->device->setVertexLayout(layout));
}

void Dx9FvfReleaseAll(IDx9::DxDevice* d) {
    for (auto& entry : d->declarations) entry.second->release();
    d->declarations.clear();
}
