// The props stream's bloat: compact records decoded, outlines and partition
// radii computed from the props' models.
#include "engine/map/PrProp.h"

#include "base/rtl/ByteLe.h"
#include "base/rtl/EdAssert.h"
#include "engine/map/PathApi.h"
#include "engine/services/MsChunk.h"

#include <cmath>
#include <cstring>

namespace {

constexpr float kTwoPi = 6.2831855f;

struct Reader {
    const u8* at;
    const u8* end;
    // Requires at <= end; a negative difference would turn into a huge unsigned count.
    bool Fits(u32 n) const { return u32(end - at) >= n; }
};

}  // namespace

// 256 codes make one full turn: code 64 is a quarter turn, and code 255 stops one step short of a
// full one.
float PropAngleFromCode(u32 code) {
    return float(code) * kTwoPi / 256.0f;
}

// Code 0 gives 0.0078125, so a decoded scale is never zero. Code 128 gives 1.00390625; no code
// gives exactly 1.
float PropScaleFromCode(u32 code) {
    return float(code) * (2.0f - 0.0078125f) / 256.0f + 0.0078125f;
}

// The two results are perpendicular unit vectors, up to rounding. With all codes 0, forward is (0,
// 1, 0) and up is (0, 0, -1); changing only c to 64 turns forward to (1, 0, 0).
void PropOrientation(u32 a, u32 b, u32 c, float forward[3], float up[3]) {
    float x = PropAngleFromCode(a), y = PropAngleFromCode(b), z = PropAngleFromCode(c);
    float sx = std::sin(x), cx = std::cos(x), sy = std::sin(y), cy = std::cos(y), sz = std::sin(z), cz = std::cos(z);
    forward[0] = sz * cy - sx * sy * cz;
    forward[1] = cx * cz;
    forward[2] = -sy * sz - sx * cy * cz;
    up[0] = -cx * sy;
    up[1] = -sx;
    up[2] = -cx * cy;
}

// Chunks 0, 4 and the optional 6 are read in that order, while 1 to 3 are produced here from the
// outline pass. On failure, out keeps whatever was already written, so the caller must discard it
// when false is returned.
bool PropsBloat(u32 size, const u8* data, const char16_t* names, MsProgress* progress, TArray<u8>* out) {
    KV_ASSERT(out);
    if (!size || !data) return false;  // names without a data chunk
    Reader r{data, data + size};
    if (!r.Fits(5) || LeGet32(r.at) != kPropsMagic || (r.at[4] != 17 && r.at[4] != 18)) return false;
    r.at += 5;
    IPath::Put32(out, kPropsMagic);
    // Versions 17 and 18 are both accepted, but the output is always marked 17.
    out->Add(17);

    u32 id = 0;
    if (!MsChunkExpect(MAP_FORM_STRIPPED, &r.at, r.end, 0, nullptr) || !r.Fits(2)) return false;
    u32 count = LeGet16(r.at);
    r.at += 2;
    u32 sizePos = 0;
    MsChunkWrite(MAP_FORM_BLOATED, 0, 0, &sizePos, out);
    IPath::Put16(out, count);
    // An offset rather than a pointer, because out may move its storage as it grows.
    u32 first = out->Count();
    for (u32 i = 0; i < count; ++i) {
        if (!r.Fits(kPropCompactSize)) return false;
        const u8* c = r.at;
        u32 m = c[0x13];
        if (!r.Fits(kPropCompactSize + 4 * m)) return false;
        // Only the position is stored as floats. The angles and scale come from byte codes and are
        // finite by construction.
        for (u32 off = 2; off < 14; off += 4)
            if (!std::isfinite(IPath::GetF(c + off))) return false;
        float forward[3], up[3];
        PropOrientation(c[0x0E], c[0x0F], c[0x10], forward, up);
        IPath::Put16(out, LeGet16(c));
        float x = IPath::GetF(c + 2), y = IPath::GetF(c + 6), z = IPath::GetF(c + 10);
        IPath::PutF(out, x);
        IPath::PutF(out, y);
        IPath::PutF(out, z);
        // Up goes before forward: the expanded record holds up at 0x0E and forward at 0x1A.
        for (float v : up) IPath::PutF(out, v);
        for (float v : forward) IPath::PutF(out, v);
        IPath::PutF(out, PropScaleFromCode(c[0x11]));
        // PropOutlinesBuild overwrites this at 0x2A with scale times the model's collision radius.
        // If that is still 0, PrPropCreate picks a fallback.
        IPath::PutF(out, 0.0f);  // the radius: from the outline pass
        out->Add(c[0x12]);
        out->Add(u8(m));
        r.at += kPropCompactSize;
        for (u32 k = 0; k < m; ++k, r.at += 4) {
            // Stored points are signed 16-bit offsets from the prop and become absolute floats, so
            // each grows from 4 to 8 bytes. With x = 1000, the word 0xFFEC (-20) gives 980.
            IPath::PutF(out, x + float(s16(LeGet16(r.at))));
            IPath::PutF(out, y + float(s16(LeGet16(r.at + 2))));
        }
    }
    TArray<u8> outlines(10 * kPropOutlineRecordSize);
    TArray<u16> groups(128);
    std::vector<Vec3> links;
    if (count) {
        // The pass edits the records in place, so the pointer is taken only after the last of them
        // has been appended.
        if (!PropOutlinesBuild(count, out->Count() - first, out->Ptr() + first, names, progress, &outlines, &groups,
                               &links))
            return false;
    }
    MsChunkPatchSize(MAP_FORM_BLOATED, sizePos, out);

    MsChunkWrite(MAP_FORM_BLOATED, 1, 4 + outlines.Count(), nullptr, out);
    IPath::Put32(out, outlines.Count() / kPropOutlineRecordSize);
    for (u8 b : outlines) out->Add(b);
    MsChunkWrite(MAP_FORM_BLOATED, 2, 4 + 2 * groups.Count(), nullptr, out);
    IPath::Put32(out, groups.Count());
    for (u16 g : groups) IPath::Put16(out, g);
    // Link points are written as x and y only, 8 bytes each; their z is dropped.
    MsChunkWrite(MAP_FORM_BLOATED, 3, 4 + 8 * u32(links.size()), nullptr, out);
    IPath::Put32(out, u32(links.size()));
    for (const Vec3& p : links) {
        IPath::PutF(out, p.x);
        IPath::PutF(out, p.y);
    }

    if (!MsChunkExpect(MAP_FORM_STRIPPED, &r.at, r.end, 4, nullptr) || !r.Fits(2)) return false;
    u32 ids = LeGet16(r.at);
    if (!r.Fits(2 + 4 * ids)) return false;
    // Entries naming a prop past the count would make a stream the reader refuses.
    for (u32 k = 0; k < ids; ++k)
        if (LeGet16(r.at + 2 + 4 * k + 2) >= count) return false;
    // The count word and its 4-byte entries are copied unchanged, since both forms share this
    // layout.
    MsChunkWrite(MAP_FORM_BLOATED, 4, 2 + 4 * ids, nullptr, out);
    for (u32 k = 0; k < 2 + 4 * ids; ++k) out->Add(r.at[k]);
    r.at += 2 + 4 * ids;

    // Chunk 6 is optional. If the next chunk is something else, the cursor returns here so that
    // the end check below can read it.
    const u8* back = r.at;
    if (MsChunkNext(MAP_FORM_STRIPPED, &r.at, r.end, &id, nullptr) && id == 6) {
        if (!r.Fits(3) || r.at[0] != 0) return false;
        u32 n = LeGet16(r.at + 1);
        if (!r.Fits(3 + 4 * n)) return false;
        for (u32 k = 0; k < n; ++k)
            if (LeGet16(r.at + 3 + 4 * k) >= count) return false;
        MsChunkWrite(MAP_FORM_BLOATED, 6, 3 + 4 * n, nullptr, out);
        for (u32 k = 0; k < 3 + 4 * n; ++k) out->Add(r.at[k]);
        r.at += 3 + 4 * n;
    } else {
        r.at = back;
    }
    if (!MsChunkNext(MAP_FORM_STRIPPED, &r.at, r.end, &id, nullptr) || id != MS_CHUNK_END) return false;
    MsChunkWrite(MAP_FORM_BLOATED, MS_CHUNK_END, 0, nullptr, out);
    return true;
}
