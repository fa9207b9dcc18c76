/*
 * Rewrites the alpha of texture levels in place through unpacker objects found by format and
 * variant. The four built-in unpackers live in a registry made on first use; others register
 * themselves when constructed and leave when destroyed. ImgUnpack looks one up and runs it on each
 * level.
 */
#include "image/ImgUnpack.h"

#include "base/rtl/EdAssert.h"
#include "image/ImgDxt.h"

namespace {

// Variant 1 turns 100 into 200; variant 0 turns 200 into 144, and its highest result is 254.
u32 UnpackAlpha(u32 a, u32 variant) {
    if (variant) return a < 128 ? 2 * a : 255;
    return a >= 128 ? 2 * (a - 128) : 0;
}

// Two pairs may share a key, for one format doubled can equal another, so the lookup compares
// format and variant too.
u32 Key(GrPixelFormat format, u32 variant) { return variant ? format << 1 : format; }

class CArgbUnpacker final : public ImgUnpacker {
public:
    CArgbUnpacker() : ImgUnpacker(A8R8G8B8, 0, Unlinked{}) {}
    void Set(u32 v) { variant = v; }
    void Unpack(u8* pixels, const ImgSize& size) const override {
        const size_t count = size_t(size.width) * size.height;
        for (size_t i = 0; i < count; ++i) pixels[4 * i + 3] = u8(UnpackAlpha(pixels[4 * i + 3], variant));
    }
};

class CDxt5Unpacker final : public ImgUnpacker {
public:
    CDxt5Unpacker() : ImgUnpacker(DXT5, 0, Unlinked{}) {}
    void Set(u32 v) { variant = v; }
    void Unpack(u8* pixels, const ImgSize& size) const override {
        // Sides round up to whole blocks: a width of 5 takes 2. The alpha half is the first 8 of a
        // block's 16 bytes.
        const size_t blocks = size_t((size.width + 3) / 4) * ((size.height + 3) / 4);
        for (size_t b = 0; b < blocks; ++b) {
            u8* half = pixels + b * 16;
            if (half[0] == 0) continue;
            u32 px[16] = {};
            ImgDxtDecodeAlphaInterp(px, half);
            for (u32& p : px) p = (p & 0x00FFFFFFu) | UnpackAlpha(p >> 24, variant) << 24;
            ImgDxtEncodeAlphaInterp(half, px);
        }
    }
};

// The built-in unpackers use the Unlinked constructor because the ordinary one calls Reg(), which
// would enter the static's initialisation again. The destructor unlinks them by hand for the same
// reason: ~ImgUnpacker then finds the node unlinked and does not ask for a registry that is being
// destroyed. The hash is declared first so that it outlives them.
struct Registry {
    THash<ImgUnpacker> hash{HashNodeOffset(&ImgUnpacker::node), 8};
    CArgbUnpacker argb[2];
    CDxt5Unpacker dxt5[2];

    // Order: A8R8G8B8 variants 1 and 0, then DXT5 variants 1 and 0.
    Registry() {
        for (u32 i = 0; i < 2; ++i) {
            argb[i].Set(1 - i);
            HashInsert(hash, static_cast<ImgUnpacker*>(&argb[i]), Key(A8R8G8B8, 1 - i));
        }
        for (u32 i = 0; i < 2; ++i) {
            dxt5[i].Set(1 - i);
            HashInsert(hash, static_cast<ImgUnpacker*>(&dxt5[i]), Key(DXT5, 1 - i));
        }
    }
    ~Registry() {
        for (u32 i = 2; i-- > 0;) HashRemove(hash, static_cast<ImgUnpacker*>(&dxt5[i]));
        for (u32 i = 2; i-- > 0;) HashRemove(hash, static_cast<ImgUnpacker*>(&argb[i]));
    }
};

Registry& Reg() {
    static Registry registry;
    return registry;
}

}  // namespace

ImgUnpacker::ImgUnpacker(GrPixelFormat f, u32 v, Unlinked) : format(f), variant(v) {}

ImgUnpacker::ImgUnpacker(GrPixelFormat f, u32 v) : format(f), variant(v) {
    HashInsert(Reg().hash, this, Key(f, v));
}

ImgUnpacker::~ImgUnpacker() {
    if (node.all.IsLinked()) HashRemove(Reg().hash, this);
}

const ImgUnpacker* ImgUnpackLookup(GrPixelFormat format, u32 variant) {
    return HashFind(Reg().hash, Key(format, variant), [&](const ImgUnpacker* u) {
        return u->format == format && u->variant == variant;
    });
}

void ImgUnpack(u8* const* levels, GrPixelFormat format, ImgSize size, u32 levelCount, u32 variant) {
    const ImgUnpacker* unpacker = ImgUnpackLookup(format, variant);
    KV_ASSERTM(unpacker, "ImgUnpack");
    for (u32 i = 0; i < levelCount; ++i) {
        unpacker->Unpack(levels[i], size);
        size = {size.width / 2 ? size.width / 2 : 1, size.height / 2 ? size.height / 2 : 1};
    }
}
