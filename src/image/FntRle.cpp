#include "image/FntRle.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Mem.h"

const u8 FntRleLevels[16] = {0x00, 0x66, 0x79, 0x8D, 0x97, 0xA5, 0xAF, 0xBD,
                             0xC6, 0xCE, 0xD6, 0xDE, 0xE7, 0xEF, 0xF7, 0xFF};

namespace IFntRle {

u32 Nibble(FntRleReader* r) {
    if (r->cur >= r->end) {
        r->failed = 1;
        return 0;
    }
    if (!r->highPending) {
        r->highPending = 1;
        return *r->cur & 0xF;
    }
    r->highPending = 0;
    return *r->cur++ >> 4;
}

u32 Number(FntRleReader* r) {
    u32 n = Nibble(r);
    if (n < 8) return n;
    return (n & 7) | Nibble(r) << 3;
}

u32 RunCount(FntRleReader* r) {
    u32 l = Nibble(r);
    u32 count = l + 1;
    if (l == 15) {
        for (;;) {
            u32 n = Nibble(r);
            count += n;
            if (n < 15 || r->failed) break;
        }
    }
    return count;
}

void NextRun(FntRleReader* r, bool first) {
    if (r->mode == 1) {
        u32 i = Nibble(r);
        r->value = FntRleLevels[i];
        r->runLeft = (i == 0 || i == 15) ? RunCount(r) : 1;
    } else {
        r->value = first ? (r->mode == 15 ? 0xFF : 0x00) : u8(~r->value);
        r->runLeft = RunCount(r);
    }
    if (r->runLeft > r->pixelsLeft) r->failed = 1;
    if (r->failed) r->pixelsLeft = r->runLeft = 0;
}

void Take(FntRleReader* r, u32 n) {
    r->runLeft -= n;
    r->pixelsLeft -= n;
    if (!r->runLeft && r->pixelsLeft) NextRun(r, false);
}

}  // namespace IFntRle

using namespace IFntRle;

bool FntRleOpen(FntRleReader* r, const u8* record, const u8* end) {
    MemZero(r, sizeof *r);
    r->cur = record;
    r->end = end;
    r->top = Number(r);
    r->width = Number(r) + 1;
    r->height = Number(r) + 1;
    r->mode = Nibble(r);
    if (r->mode != 0 && r->mode != 1 && r->mode != 15) r->failed = 1;
    if (r->failed) return false;
    r->pixelsLeft = r->width * r->height;
    NextRun(r, true);
    return !r->failed;
}

u32 FntRleReadPixel(FntRleReader* r, u8* value) {
    if (!r->pixelsLeft) return 0;
    *value = r->value;
    Take(r, 1);
    return 1;
}

u32 FntRleReadRun(FntRleReader* r, u8* value, u32* length) {
    if (!r->pixelsLeft) return 0;
    *value = r->value;
    *length = r->runLeft;
    Take(r, r->runLeft);
    return 1;
}

u32 FntRleSkip(FntRleReader* r, u32 count) {
    while (count) {
        if (!r->pixelsLeft) return count == 0xFFFFFFFF && !r->failed ? 1 : 0;
        u32 n = count < r->runLeft ? count : r->runLeft;
        Take(r, n);
        if (count != 0xFFFFFFFF) count -= n;
    }
    return 1;
}

const u8* FntRleEnd(const FntRleReader* r) { return r->cur + (r->highPending ? 1 : 0); }

void FntGlyphTableSize(FntGlyphTable* table, u32 count) {
    u32 p = 1;
    while (p < count) p <<= 1;
    table->mask = p - 1;
}

void FntGlyphTableInsert(FntGlyphTable* table, u16 code, const FntGlyph& glyph) {
    KV_ASSERT(code != 0);
    if (!table->slots.Count()) table->slots.SetCountZeroed(table->mask + 1);
    FntGlyphSlot& home = table->slots[code & table->mask];
    if (home.code) {
        FntGlyphSlot old = home;
        u32 index = table->slots.Count();
        table->slots.Add(old);
        table->slots[code & table->mask].next = index;
    }
    FntGlyphSlot& h = table->slots[code & table->mask];
    h.glyph = glyph;
    h.code = code;
}

FntGlyph* FntGlyphTableFind(FntGlyphTable* table, u16 code) {
    if (!code || !table->slots.Count()) return nullptr;
    u32 i = code & table->mask;
    for (;;) {
        FntGlyphSlot& s = table->slots[i];
        if (s.code == code) return &s.glyph;
        if (!s.next) return nullptr;
        i = s.next;
    }
}

FntGlyph* FntGlyphTableNext(FntGlyphTable* table, const FntGlyph* previous, u16* outCode) {
    u32 i = 0;
    if (previous) {
        const FntGlyphSlot* s = reinterpret_cast<const FntGlyphSlot*>(
            reinterpret_cast<const u8*>(previous) - offsetof(FntGlyphSlot, glyph));
        i = u32(s - table->slots.Ptr()) + 1;
    }
    for (; i < table->slots.Count(); ++i)
        if (table->slots[i].code) {
            if (outCode) *outCode = table->slots[i].code;
            return &table->slots[i].glyph;
        }
    return nullptr;
}

u32 FntGlyphParse(FntGlyph* glyph, const u8* data, u32 size, u32 offset, u32 range) {
    glyph->offset = offset;
    glyph->range = range;
    if (offset >= size) return 0;
    FntRleReader r;
    if (!FntRleOpen(&r, data + offset, data + size)) return 0;
    if (!FntRleSkip(&r, 0xFFFFFFFF) || r.failed) return 0;
    return u32(FntRleEnd(&r) - (data + offset));
}

bool FntIsLetter(u16 c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= 0xC0 && c <= 0x17F);
}

void FntGlyphProfile(FntGlyph* glyph, const u8* data, u32 size, u32 lineHeight, u32 threshold,
                     bool isLetter) {
    FntProfile& p = glyph->profile;
    FntRleReader r;
    const bool ok = FntRleOpen(&r, data + glyph->offset, data + size);
    const u32 w = ok ? r.width : 0;
    if (!isLetter || !ok) {
        for (u32 b = 0; b < 4; ++b) {
            p.left[b] = 0;
            p.width[b] = w;
        }
        p.hasProfile = 0;
        return;
    }
    u32 lo[4], hi[4];
    bool any[4] = {};
    const u32 lh = lineHeight ? lineHeight : 1;
    u32 x = 0, y = 0;
    u8 v;
    u32 n;
    while (FntRleReadRun(&r, &v, &n)) {
        while (n) {
            u32 take = w - x < n ? w - x : n;
            if (v >= threshold) {
                u32 b = (r.top + y) * 4 / lh;
                if (b > 3) b = 3;
                u32 a = x, z = x + take - 1;
                if (!any[b]) {
                    lo[b] = a;
                    hi[b] = z;
                    any[b] = true;
                } else {
                    if (a < lo[b]) lo[b] = a;
                    if (z > hi[b]) hi[b] = z;
                }
            }
            n -= take;
            x += take;
            if (x == w) {
                x = 0;
                ++y;
            }
        }
    }
    for (u32 b = 0; b < 4; ++b) {
        p.left[b] = any[b] ? lo[b] : 0;
        p.width[b] = any[b] ? hi[b] - lo[b] + 1 : 0;
    }
    p.hasProfile = 1;
}

FntSize FntGlyphBounds(const FntGlyph* glyph, const u8* data, u32 size) {
    FntRleReader r;
    if (!FntRleOpen(&r, data + glyph->offset, data + size)) return {0, 0};
    return {r.width, r.height};
}

void FntGlyphBlit(const FntGlyph* glyph, const u8* data, u32 size, u8* dst, u32 pitch,
                  FntClip clip) {
    FntRleReader r;
    if (!FntRleOpen(&r, data + glyph->offset, data + size)) return;
    const u32 w = r.width;
    const u32 xEnd = clip.x1 < w ? clip.x1 : w;
    const u32 yStart = r.top > clip.y0 ? r.top : clip.y0;
    const u32 yEnd = clip.y1 < r.top + r.height ? clip.y1 : r.top + r.height;
    if (clip.x0 >= xEnd || yStart >= yEnd) return;
    const u32 cols = xEnd - clip.x0;
    if (!FntRleSkip(&r, clip.x0 + w * (yStart - r.top))) return;
    u8* row = dst + size_t(yStart - clip.y0) * pitch;
    for (u32 y = yStart; y < yEnd; ++y, row += pitch) {
        for (u32 x = 0; x < cols; ++x) {
            u8 v;
            if (!FntRleReadPixel(&r, &v)) return;
            if (v > row[x]) row[x] = v;
        }
        if (y + 1 < yEnd && !FntRleSkip(&r, w - cols)) return;
    }
}

void FntPenClear(FntPen* pen) { MemZero(pen, sizeof *pen); }

void FntPenSet(FntPen* pen, u32 x) {
    pen->x = x;
    for (u32& r : pen->right) r = x;
}

u32 FntPenPlace(FntPen* pen, const FntProfile& p, u32 spacing, u32 afterProfiled) {
    u32 x;
    if (!p.hasProfile && !afterProfiled) {
        x = (pen->x > pen->right[0] ? pen->x : pen->right[0]) + spacing;
    } else {
        x = pen->x;
        for (u32 b = 0; b < 4; ++b) {
            if (!p.width[b]) continue;
            u32 d = p.left[b] > pen->right[b] ? pen->right[b] : pen->right[b] - p.left[b];
            if (d > x) x = d;
        }
        x += spacing;
        u32 m = 0;
        for (u32 b = 0; b < 4; ++b)
            if (p.width[b] && p.left[b] + p.width[b] > m) m = p.left[b] + p.width[b];
        const u32 t = m / 3;
        for (u32 b = 0; b < 4; ++b)
            if (pen->right[b] >= t && pen->right[b] - t > x) x = pen->right[b] - t;
    }
    pen->x = x;
    return x;
}

u32 FntPenAdvance(FntPen* pen, const FntProfile& p, u32 amount) {
    pen->x += amount;
    if (p.hasProfile) {
        u32 result = pen->x;
        for (u32 b = 0; b < 4; ++b) {
            u32 e = p.width[b] ? p.left[b] + p.width[b] : 0;
            u32 a = pen->x + e, c = pen->right[b] + amount;
            pen->right[b] = a > c ? a : c;
            if (pen->right[b] > result) result = pen->right[b];
        }
        return result;
    }
    u32 a = pen->x + p.width[0], c = pen->right[0] + amount;
    u32 r = a > c ? a : c;
    for (u32& v : pen->right) v = r;
    return r;
}

u32 FntPenSkip(FntPen* pen, u32 width) {
    u32 x = pen->x;
    for (u32 v : pen->right)
        if (v > x) x = v;
    x += width;
    FntPenSet(pen, x);
    return x - width;
}

bool FntHistBuild(FntHistogram* h, const u8* start, const u8* end) {
    MemZero(h, sizeof *h);
    const u8* p = start;
    while (p < end) {
        FntRleReader r;
        if (!FntRleOpen(&r, p, end)) return false;
        u8 v;
        u32 n;
        while (FntRleReadRun(&r, &v, &n)) h->count[v] += n;
        if (r.failed) return false;
        p = FntRleEnd(&r);
    }
    return true;
}

u32 FntHistMode(const FntHistogram* h, u32 low, u32 high) {
    KV_ASSERT(low <= high && high < 256);
    u32 best = low;
    for (u32 v = low + 1; v <= high; ++v)
        if (h->count[v] > h->count[best]) best = v;
    return best;
}

u32 FntHistPercentile(const FntHistogram* h, u32 low, u32 high, u32 percent) {
    KV_ASSERT(low <= high && high < 256);
    u32 total = 0;
    for (u32 v = low; v <= high; ++v) total += h->count[v];
    if (!total) return low;
    u32 target = total >= 42949672 ? percent * (total / 100) : percent * total / 100;
    for (u32 v = low; v <= high; ++v) {
        if (target < h->count[v]) return v;
        target -= h->count[v];
    }
    return high;
}
