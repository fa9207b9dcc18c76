/*
 * Reorders pixels in place to mirror, flip or half-turn the levels of an image. ImgFlipImage turns
 * the format into a kind, finds the flipper for that kind and operation in a shared hash, and runs
 * it on the leading levels made of whole blocks. The block levels after that go through
 * SingleBlock if they are small, or else are converted to A8R8G8B8, flipped and converted back.
 * The hash lives in a Registry that is built on first use and filled with its own 24 flippers; an
 * ImgFlipper constructed with a key alone links itself into the same hash.
 */
#include "image/ImgFlip.h"

#include <cstring>
#include <utility>

#include "base/rtl/ByteLe.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Heap.h"
#include "image/ImgBlt.h"

namespace {

// Moves the 16 fields of `bits` bits each, field i at bit base + bits*i, so that
// pixel (x, y) of the w x h corner goes to its mirrored/flipped place; fields
// outside the corner stay.
u64 RemapFields(u64 v, u32 bits, u32 base, u32 w, u32 h, u32 mirror, u32 flip) {
    const u64 mask = (u64(1) << bits) - 1;
    u64 out = v;
    for (u32 y = 0; y < h; ++y)
        for (u32 x = 0; x < w; ++x) {
            const u32 dx = mirror ? w - 1 - x : x, dy = flip ? h - 1 - y : y;
            // Rows are four fields apart even when w is smaller, because a block stores 16 pixels
            // however few of them the level covers.
            const u32 src = base + bits * (y * 4 + x), dst = base + bits * (dy * 4 + dx);
            // Reads come from v and writes go to out, so an overwritten field is never used as a
            // source. Mirroring w = 2 with 2-bit fields turns 0b0001 into 0b0100: field 0 and
            // field 1 trade places.
            out = (out & ~(mask << dst)) | (((v >> src) & mask) << dst);
        }
    return out;
}

void ColourHalf(u8* half, u32 w, u32 h, u32 mirror, u32 flip) {
    // The first four bytes hold the two endpoint colours and stay put, so each 2-bit index keeps
    // its meaning.
    LePut32(half + 4, u32(RemapFields(LeGet32(half + 4), 2, 0, w, h, mirror, flip)));
}
void ExplicitAlpha(u8* half, u32 w, u32 h, u32 mirror, u32 flip) {
    LePut64(half, RemapFields(LeGet64(half), 4, 0, w, h, mirror, flip));
}
void InterpAlpha(u8* half, u32 w, u32 h, u32 mirror, u32 flip) {
    // The two alpha endpoints take 16 bits, so index i starts at bit 16 + 3*i and the last one
    // ends at bit 64.
    LePut64(half, RemapFields(LeGet64(half), 3, 16, w, h, mirror, flip));
}

void BlockContents(u32 kind, u8* b, u32 w, u32 h, u32 mirror, u32 flip) {
    switch (kind) {
    case 0: ColourHalf(b, w, h, mirror, flip); break;
    case 1: ExplicitAlpha(b, w, h, mirror, flip); ColourHalf(b + 8, w, h, mirror, flip); break;
    case 2: InterpAlpha(b, w, h, mirror, flip); ColourHalf(b + 8, w, h, mirror, flip); break;
    default: InterpAlpha(b, w, h, mirror, flip); break;
    }
}

u32 BlockBytes(u32 kind) { return kind == 1 || kind == 2 ? 16 : 8; }

void SwapBytes(u8* a, u8* b, u32 n) {
    // memcpy allows any alignment of a and b. Pixels of 24 bits (n = 3) skip this loop and use the
    // byte loop.
    for (; n >= 4; n -= 4, a += 4, b += 4) {
        u32 t;
        std::memcpy(&t, a, 4);
        std::memcpy(a, b, 4);
        std::memcpy(b, &t, 4);
    }
    for (; n; --n, ++a, ++b) std::swap(*a, *b);
}

class CDirectFlipper final : public ImgFlipper {
public:
    // The linking constructor calls Reg(), whose static is still under construction while these
    // members are built, so they start unlinked and the Registry constructor inserts them.
    CDirectFlipper() : ImgFlipper({0, 0, 0}, Unlinked{}) {}
    void Set(const ImgFlipKey& k) { key = k; }

    void Flip(u8* p, const ImgSize& size, u32 pitch) const override {
        const u32 n = key.kind / 8, w = size.width, h = size.height;
        if (key.mirror && !key.flip) {
            // Only w * n bytes of a row are touched; padding up to pitch stays.
            for (u32 y = 0; y < h; ++y) MirrorRow(p + size_t(y) * pitch, w, n);
        } else if (!key.mirror) {
            // Without mirror the operation must be a flip, as kOps has no entry with both flags
            // zero. An odd middle row stays in place.
            for (u32 y = 0; y < h / 2; ++y)
                SwapBytes(p + size_t(y) * pitch, p + size_t(h - 1 - y) * pitch, w * n);
        } else {
            for (u32 y = 0; y < h / 2; ++y) {
                u8* top = p + size_t(y) * pitch;
                u8* bottom = p + size_t(h - 1 - y) * pitch;
                for (u32 x = 0; x < w; ++x) SwapBytes(top + x * n, bottom + (w - 1 - x) * n, n);
            }
            // With an odd height the middle row is its own partner, so a half-turn only mirrors
            // it.
            if (h & 1) MirrorRow(p + size_t(h / 2) * pitch, w, n);
        }
    }

private:
    static void MirrorRow(u8* row, u32 w, u32 n) {
        // For w = 0, w - 1 would wrap to a huge index; r = 0 ends the loop at once.
        for (u32 l = 0, r = w ? w - 1 : 0; l < r; ++l, --r) SwapBytes(row + l * n, row + r * n, n);
    }
};

class CBlockFlipper final : public ImgFlipper {
public:
    CBlockFlipper() : ImgFlipper({0, 0, 0}, Unlinked{}) {}
    void Set(const ImgFlipKey& k) { key = k; }

    void Flip(u8* p, const ImgSize& size, u32 pitch) const override {
        // Flipping partly filled blocks would move their unused rows into the image. ImgFlipImage
        // sends such levels another way.
        if (key.flip) KV_ASSERT(size.width % 4 == 0 && size.height % 4 == 0);
        const u32 bw = (size.width + 3) / 4, bh = (size.height + 3) / 4, n = BlockBytes(key.kind);
        for (u32 by = 0; by < bh; ++by)
            for (u32 bx = 0; bx < bw; ++bx) {
                const u32 tx = key.mirror ? bw - 1 - bx : bx, ty = key.flip ? bh - 1 - by : by;
                // Block numbers in row order, used only to visit each pair once; addresses come
                // from pitch. Mirroring a row of three blocks swaps 0 with 2, while block 1 has
                // from == to and only its contents are permuted.
                const u64 from = u64(by) * bw + bx, to = u64(ty) * bw + tx;
                if (from > to) continue;  // the pair was handled from the other end
                u8* a = p + size_t(by) * pitch + bx * n;
                u8* b = p + size_t(ty) * pitch + tx * n;
                if (from < to) {
                    SwapBytes(a, b, n);
                    BlockContents(key.kind, b, 4, 4, key.mirror, key.flip);
                }
                BlockContents(key.kind, a, 4, 4, key.mirror, key.flip);
            }
    }
};

constexpr u32 kKinds[] = {8, 16, 24, 32, 0, 1, 2, 3};
constexpr ImgFlipKey kOps[] = {{0, 1, 0}, {0, 0, 1}, {0, 1, 1}};

struct Registry {
    THash<ImgFlipper> hash{HashNodeOffset(&ImgFlipper::node), 8};
    // Four direct kinds times three operations make twelve, and likewise for the block kinds.
    // Growing kKinds or kOps means growing these arrays too.
    CDirectFlipper direct[12];
    CBlockFlipper blocks[12];

    Registry() {
        u32 d = 0, b = 0;
        for (u32 kind : kKinds)
            for (const ImgFlipKey& op : kOps) {
                const ImgFlipKey key{kind, op.mirror, op.flip};
                ImgFlipper* f;
                if (kind >= 8) {
                    // The key has to be set before the insertion, because ImgFlipLookup compares
                    // it on the linked object.
                    direct[d].Set(key);
                    f = &direct[d++];
                } else {
                    blocks[b].Set(key);
                    f = &blocks[b++];
                }
                HashInsert(hash, f, ImgFlipKeyHash(key));
            }
    }
    ~Registry() {
        // Unlinking here lets ~ImgFlipper see an unlinked node, so it does not call Reg() while
        // the registry is being destroyed.
        for (u32 i = 12; i-- > 0;) HashRemove(hash, static_cast<ImgFlipper*>(&blocks[i]));
        for (u32 i = 12; i-- > 0;) HashRemove(hash, static_cast<ImgFlipper*>(&direct[i]));
    }
};

Registry& Reg() {
    // A static ImgFlipper elsewhere can link itself during start-up: the registry is complete
    // before that object's constructor ends, and is therefore destroyed after it.
    static Registry registry;
    return registry;
}

u32 KindOf(GrPixelFormat format) {
    switch (format) {
    case DXT1: return 0;
    case DXT2:
    case DXT3: return 1;
    case DXT4:
    case DXT5:
    case DXTL:
    case DXTN: return 2;
    case DXTA: return 3;
    // Bits per pixel of the direct formats are at least 8 and cannot collide with block kinds 0 to
    // 3.
    default: return ImgFormatBitsPerPixel(format);
    }
}

void SingleBlock(u32 kind, u8* block, const ImgSize& size, u32 mirror, u32 flip) {
    KV_ASSERT(size.width >= 1 && size.width <= 4 && size.height >= 1 && size.height <= 4);
    if ((!mirror || size.width == 1) && (!flip || size.height == 1)) return;
    BlockContents(kind, block, size.width, size.height, mirror, flip);
}

u32 Halve(u32 v) { return v / 2 ? v / 2 : 1; }

}  // namespace

u32 ImgFlipKeyHash(const ImgFlipKey& key) {
    u32 h = 0;
    if (key.kind >= 8)
        for (u32 k = key.kind; k >>= 1;) ++h;
    // Mirror alone and flip alone share a hash, and the lookup's comparison separates them. Kind
    // 32 with one flag gives (1 ^ 128) ^ 5 = 132.
    return ((key.flip + key.mirror) ^ (key.kind * 4)) ^ h;
}

ImgFlipper::ImgFlipper(const ImgFlipKey& k, Unlinked) : key(k) {}

ImgFlipper::ImgFlipper(const ImgFlipKey& k) : key(k) { HashInsert(Reg().hash, this, ImgFlipKeyHash(k)); }

ImgFlipper::~ImgFlipper() {
    if (node.all.IsLinked()) HashRemove(Reg().hash, this);
}

const ImgFlipper* ImgFlipLookup(const ImgFlipKey& key) {
    return HashFind(Reg().hash, ImgFlipKeyHash(key), [&](const ImgFlipper* f) {
        return f->key.kind == key.kind && f->key.mirror == key.mirror && f->key.flip == key.flip;
    });
}

void ImgFlipBlock1(u8* block, const ImgSize& size, u32 mirror, u32 flip) {
    SingleBlock(0, block, size, mirror, flip);
}
void ImgFlipBlock2(u8* block, const ImgSize& size, u32 mirror, u32 flip) {
    SingleBlock(1, block, size, mirror, flip);
}
void ImgFlipBlock3(u8* block, const ImgSize& size, u32 mirror, u32 flip) {
    SingleBlock(2, block, size, mirror, flip);
}
void ImgFlipBlock4(u8* block, const ImgSize& size, u32 mirror, u32 flip) {
    SingleBlock(3, block, size, mirror, flip);
}

void ImgFlipImage(u8* const* levels, GrPixelFormat format, const ImgFlipParams& params) {
    // Any nonzero parameter becomes 1, since lookup compares the flags for equality.
    const u32 mirror = params.mirror ? 1 : 0, flip = params.flip ? 1 : 0;
    if (!mirror && !flip) return;
    const ImgBlockSize bs = ImgFormatBlockSize(format);
    const u32 bits = ImgFormatBitsPerPixel(format);
    const bool block = (ImgFormatFlags(format) & IMG_FMT_BLOCK) != 0;
    const u32 kind = KindOf(format);
    const ImgFlipper* flipper = ImgFlipLookup({kind, mirror, flip});
    KV_ASSERTM(flipper, "ImgFlip");

    u32 i = 0, w = params.width, h = params.height;
    for (; i < params.levelCount; ++i, w = Halve(w), h = Halve(h)) {
        // The last test covers a flip without mirror, for which CBlockFlipper also asserts whole
        // blocks in width.
        if ((mirror && w % bs.width) || (flip && h % bs.height) || (block && flip && w % 4)) break;
        // DXT1 with w = 16 gives 16 * 4 * 4 / 8 = 32 bytes, a row of four 8-byte blocks.
        const u32 pitch = u32(u64((w + bs.width - 1) / bs.width) * bs.width * bits * bs.height / 8);
        flipper->Flip(levels[i], {w, h}, pitch);
    }
    // Sizes never grow, so this loop either finishes the image or does not start. A 16 x 16 DXT1
    // image has its 2 x 2 and 1 x 1 levels handled here.
    if (block)
        for (; i < params.levelCount && w <= 4 && h <= 4; ++i, w = Halve(w), h = Halve(h))
            SingleBlock(kind, levels[i], {w, h}, mirror, flip);
    if (i >= params.levelCount) return;

    const ImgFlipper* argb = ImgFlipLookup({32, mirror, flip});
    KV_ASSERTM(argb, "ImgFlip");
    // The first remaining level is the largest, so one buffer serves them all. A 12 x 12 DXT1
    // image arrives here at 6 x 6, and its 3 x 3 and 1 x 1 levels follow the same route.
    u8* scratch = static_cast<u8*>(MemAlloc(size_t(w) * h * 4, 0, __FILE__, __LINE__));
    for (; i < params.levelCount; ++i, w = Halve(w), h = Halve(h)) {
        const ImgSize size{w, h};
        u32 pitch = 0, argbPitch = w * 4;
        ImgBltLevelPitches(format, w, 1, &pitch);
        u8* level = levels[i];
        ImgBltConvert(&scratch, nullptr, A8R8G8B8, &argbPitch, &level, nullptr, format, &pitch,
                      &size, 1, 0, nullptr);
        argb->Flip(scratch, size, argbPitch);
        ImgBltConvert(&level, nullptr, format, &pitch, &scratch, nullptr, A8R8G8B8, &argbPitch,
                      &size, 1, 0, nullptr);
    }
    MemFree(scratch);
}
