#include "image/FntColor.h"

#include <vector>

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "base/rtl/Mem.h"

namespace IFntColor {

struct Table {
    GrPixelFormat format;
    u8 key[8];
    u32 idle;
    u32 entries[FNT_COLOR_ENTRIES];
};

FntColorPacker g_packer = ImgFormatConvertPixel;
// Few tables live at once (one per colour in use): a list is enough.
std::vector<Table*> g_tables;

void Build(Table* t, const u8* c4) {
    const u32 lo = t->key[4], hi = t->key[5], mid = t->key[6], top = t->key[7];
    const u32 a = c4[3];
    u32 alpha[256];
    u32 ramp[256][3];
    for (u32 n = 0; n < 256; ++n) {
        if (n <= lo) alpha[n] = 0;
        else if (n < hi) alpha[n] = (n - lo) * a / (hi - lo);
        else alpha[n] = a;
    }
    for (u32 ch = 0; ch < 3; ++ch) {
        const u32 c = c4[ch];
        const u32 o1 = c4[(ch + 1) % 3], o2 = c4[(ch + 2) % 3];
        KV_ASSERT(mid != 0);
        const u32 dark = c * (hi < mid ? hi : mid) / mid;
        u32 bright = (5 * c + (o1 > o2 ? o1 : o2)) / 3;
        if (bright > 255) bright = 255;
        for (u32 n = 0; n < 256; ++n) {
            u32 k;
            if (n > mid) {
                k = n < top ? c + (bright - c) * (n - mid) / (top - mid) : bright;
            } else {
                k = n > hi ? dark + (c - dark) * (n - hi) / (mid - hi) : dark;
            }
            ramp[n][ch] = k;
        }
    }
    auto pack = [&](u32 alphaValue, u32 r, u32 g, u32 b) {
        return g_packer(t->format, A8R8G8B8, alphaValue << 24 | r << 16 | g << 8 | b);
    };
    for (u32 n = 0; n < 256; ++n) t->entries[n] = pack(alpha[n], ramp[n][2], ramp[n][1], ramp[n][0]);
    for (u32 j = 0; j < 16; ++j) {
        const u32 s = alpha[16 * j];
        for (u32 n = 0; n < 256; ++n) {
            const u32 A = 255 - (255 - s) * (255 - alpha[n]) / 255;
            u32 ch[3];
            for (u32 i = 0; i < 3; ++i) ch[i] = A == 0 ? ramp[n][i] : alpha[n] * ramp[n][i] / A;
            t->entries[256 * (j + 1) + n] = pack(A, ch[2], ch[1], ch[0]);
        }
    }
}

}  // namespace IFntColor

using namespace IFntColor;

void FntColorSetPacker(FntColorPacker packer) { g_packer = packer; }

const u32* FntColorGet(GrPixelFormat format, const u8* colour, const u8* loHi, const u8* midTop) {
    u8 key[8] = {colour[0], colour[1], colour[2], colour[3], loHi[0], loHi[1], midTop[0], midTop[1]};
    for (Table* t : g_tables)
        if (t->format == format && MemCompare(t->key, key, 8) == 0) {
            t->idle = 0;
            return t->entries;
        }
    Table* t = new Table;
    t->format = format;
    MemCopy(t->key, key, 8);
    t->idle = 0;
    Build(t, colour);
    g_tables.push_back(t);
    return t->entries;
}

void FntColorSweep(u32 all) {
    size_t kept = 0;
    for (Table* t : g_tables) {
        if (all || ++t->idle > 6000) delete t;
        else g_tables[kept++] = t;
    }
    g_tables.resize(kept);
}

u32 FntColorTableCount() { return u32(g_tables.size()); }

namespace IFntConv {

struct Raster {
    const u8* px;
    u32 w, h;
    u32 At(s32 x, s32 y) const {
        if (x < 0 || y < 0 || u32(x) >= w || u32(y) >= h) return 0;
        return px[size_t(y) * w + u32(x)];
    }
};

// The entry of one pixel for an effect.
u32 Entry(const Raster& r, const u32* e, u32 effect, s32 x, s32 y) {
    const u32 n = r.At(x, y);
    switch (effect) {
    case FNT_FX_BOLD: {
        const u32 l = x > 0 ? r.At(x - 1, y) : 0;
        return e[n > l ? n : l];
    }
    case FNT_FX_INVERSE:
        return e[255 - n];
    case FNT_FX_OUTLINE: {
        u32 s = 0;
        for (s32 dy = -1; dy <= 1; ++dy)
            for (s32 dx = -1; dx <= 1; ++dx) s += r.At(x + dx, y + dy);
        const u32 level = s >= 512 ? 16 : s >= 2 ? s / 32 + 1 : 0;
        return e[256 * level + n];
    }
    case FNT_FX_SHADOW_LR:
    case FNT_FX_SHADOW_UL: {
        const s32 d = effect == FNT_FX_SHADOW_LR ? -1 : 1;
        const u32 c = r.At(x + d, y + d);
        return e[256 * (c ? c / 16 + 1 : 0) + n];
    }
    case FNT_FX_WIDE_GLOW: {
        u32 s = 0;
        for (s32 dy = -2; dy <= 2; ++dy)
            for (s32 dx = -2; dx <= 2; ++dx) s += r.At(x + dx, y + dy);
        const u32 q = s / 12;
        const u32 level = q >= 256 ? 16 : q >= 1 ? s / 192 + 1 : 0;
        return e[256 * level + n];
    }
    default:
        return e[n];
    }
}

// The registered (bytes per pixel, effects) pairs, in registration order; the
// first of a pair wins.
const struct {
    u32 bytes, effects;
} kConverters[] = {
    {1, 0x00}, {2, 0x00}, {4, 0x00}, {4, 0x00}, {2, 0x01}, {1, 0x04}, {2, 0x04}, {4, 0x04},
    {4, 0x04}, {2, 0x08}, {1, 0x10}, {2, 0x10}, {4, 0x10}, {4, 0x10}, {2, 0x20}, {2, 0x40},
};

bool Registered(u32 bytes, u32 effects) {
    for (const auto& c : kConverters)
        if (c.bytes == bytes && c.effects == effects) return true;
    return false;
}

}  // namespace IFntConv

void FontConvert(u8* const* dstLevels, FntPoint pos, u32 dstWidth, const u8* const* srcLevels,
                 FntPoint srcSize, u32 levelCount, u32 effects, const u32* entries,
                 u32 bytesPerPixel) {
    using namespace IFntConv;
    KV_ASSERT(dstWidth >= srcSize.x);
    u32 fx = effects & 0x7D;
    if (!Registered(bytesPerPixel, fx)) {
        LogPrintA(2, "FontConvert(): No converter available for effects 0x%x", fx);
        fx = 0;
        KV_ASSERT(Registered(bytesPerPixel, 0));
    }
    for (u32 i = 0; i < levelCount; ++i) {
        const u32 x = pos.x >> i, y = pos.y >> i;
        const u32 dw = dstWidth >> i ? dstWidth >> i : 1;
        const Raster r = {srcLevels[i], srcSize.x >> i ? srcSize.x >> i : 1,
                          srcSize.y >> i ? srcSize.y >> i : 1};
        for (u32 row = 0; row < r.h; ++row) {
            u8* out = dstLevels[i] + (size_t(y + row) * dw + x) * bytesPerPixel;
            for (u32 col = 0; col < r.w; ++col) {
                const u32 v = Entry(r, entries, fx, s32(col), s32(row));
                if (bytesPerPixel == 1) out[col] = u8(v);
                else if (bytesPerPixel == 2) {
                    out[2 * col] = u8(v);
                    out[2 * col + 1] = u8(v >> 8);
                } else {
                    for (u32 b = 0; b < 4; ++b) out[4 * col + b] = u8(v >> (8 * b));
                }
            }
        }
    }
}
