// Chunk 3000 (stored geometry) into chunk 4000.
#include "models/MdlDecomp.h"
#include "models/MdlDecompPriv.h"
#include "models/MdlFvf.h"

#include "graphics/mesh/MeshReduce.h"
#include "graphics/mesh/MeshReduceAdj.h"

namespace IMdlDecomp {
namespace {

constexpr u32 kStoredHeader = 48;
// The runtime header starts with the 48 stored bytes unchanged; the 36 after them hold counts that
// the stored form keeps in front of each section.
constexpr u32 kRuntimeHeader = 84;

bool CopyRaw(In& in, u64 n, Out& out) {
    const u8* b;
    if (!in.Take(n, &b)) return false;
    PutBytes(out, b, n);
    return true;
}

// Moves past n zero-terminated strings. Fails when one has no terminator before the end, with the
// cursor already past the earlier ones.
bool SkipCStrings(In& in, u32 n) {
    for (u32 i = 0; i < n; ++i) {
        const u8* nul = static_cast<const u8*>(std::memchr(in.p, 0, in.Left()));
        if (!nul) return false;
        in.p = nul + 1;
    }
    return true;
}

// One reduced level of a part's mesh, or I indices when it brings nothing.
u32 ReduceLevel(float threshold, GrFvf format, u32 v, const u8* vertices, u32 i, const u16* indices,
                const std::vector<u16>& locked, const MeshAdjacency& adj, std::vector<u16>* out) {
    // A zero threshold switches the level off. Returning i makes the caller treat it as no gain,
    // and out stays untouched.
    if (threshold == 0) return i;
    TArray<u16> reduced;
    MeshReduceByCost(format, v, vertices, i, indices, u32(locked.size()), locked.data(), adj, threshold,
                     100.0f, 100.0f, &reduced);
    if (reduced.Count() > 65534) return i;  // a level the 16-bit lists cannot draw is dropped
    out->assign(reduced.begin(), reduced.end());
    return reduced.Count();
}

// Reads one part and appends its runtime form. The checks all precede the first Put16, so a
// failing part adds nothing to out. first and second are the reduction thresholds for the two
// coarser levels.
bool ConvertPart(In& in, u32 sectionFlags, float first, float second, Out& out) {
    const u8* h;
    if (!in.Take(32, &h)) return false;
    u32 flags = LeGet32(h);
    u16 material = LeGet16(h + 4);
    u32 i = LeGet32(h + 8), v = LeGet32(h + 12), t = LeGet32(h + 16), r = LeGet32(h + 20);
    u32 b = LeGet32(h + 24), l = LeGet32(h + 28);
    // Indices are 16 bits wide, so 65536 vertices (0 to 65535) is the most they can reach.
    if (!i || !v || !r || !b || t > 8 || v > 65536) return false;
    const u8 *idx, *pos, *nrm, *sec = nullptr, *thr = nullptr;
    if (!in.Take(u64(i) * 2, &idx) || !in.Take(u64(v) * 12, &pos) || !in.Take(u64(v) * 4, &nrm)) return false;
    if ((flags & 0x08) && !in.Take(u64(v) * 4, &sec)) return false;
    if ((flags & 0x10) && !in.Take(u64(v) * 4, &thr)) return false;
    u16 uCount, wCount;
    if (!in.U16(&uCount) || !in.U16(&wCount)) return false;
    const u8 *uRuns, *vRuns, *uBases, *vBases, *fractions, *runs, *runValues, *bones, *locked;
    if (!in.Take(u64(uCount) * 2, &uRuns) || !in.Take(u64(wCount) * 2, &vRuns) ||
        !in.Take(u64(uCount) * 2, &uBases) || !in.Take(u64(wCount) * 2, &vBases) ||
        !in.Take(u64(v) * t * 4, &fractions) || !in.Take(u64(r) * 2, &runs) || !in.Take(r, &runValues) ||
        !in.Take(b, &bones) || !in.Take(u64(l) * 12, &locked))
        return false;

    std::vector<u16> indices(i);
    for (u32 k = 0; k < i; ++k) {
        indices[k] = LeGet16(idx + 2 * k);
        if (indices[k] >= v) return false;
    }
    std::vector<float> positions(u64(v) * 3);
    std::memcpy(positions.data(), pos, u64(v) * 12);
    auto units = [v](const u8* src, std::vector<float>* dst) {
        // An absent stream leaves the vector empty, which later becomes a null source pointer. v
        // is not zero, so a present stream is never mistaken for an absent one.
        if (!src) return;
        dst->resize(u64(v) * 3);
        for (u32 k = 0; k < v; ++k) MdlDecompUnitVector(LeGet16(src + 4 * k), LeGet16(src + 4 * k + 2), &(*dst)[k * 3]);
    };
    std::vector<float> normals, seconds, thirds;
    units(nrm, &normals);
    units(sec, &seconds);
    units(thr, &thirds);

    // Coordinates: two run cursors walk all pairs of all sets in stored order.
    std::vector<std::vector<float>> sets(t, std::vector<float>(u64(v) * 2));
    // A coordinate is a signed whole part shared by a run plus a 16-bit fraction: base 3 with
    // fraction 13107 gives 3.2. Runs go on across set borders, so with 100 vertices a run of 150
    // covers set 0 and half of set 1. A run of length 0 still serves one pair. Running out of runs
    // early fails the part.
    u32 ur = 0, up = 0, vr = 0, vp = 0;
    for (u64 k = 0; k < u64(v) * t; ++k) {
        if (ur >= uCount || vr >= wCount) return false;
        float u = float(s16(LeGet16(uBases + 2 * ur))) + float(LeGet16(fractions + 4 * k)) / 65535.0f;
        float w = float(s16(LeGet16(vBases + 2 * vr))) + float(LeGet16(fractions + 4 * k + 2)) / 65535.0f;
        sets[k / v][(k % v) * 2] = u;
        sets[k / v][(k % v) * 2 + 1] = w;
        if (++up >= LeGet16(uRuns + 2 * ur)) ++ur, up = 0;
        if (++vp >= LeGet16(vRuns + 2 * vr)) ++vr, vp = 0;
    }
    u32 word, size;
    MdlFvfBuild(1, sec != nullptr, thr != nullptr, sectionFlags & 1, t, r, &word, &size);
    GrFvf format = MdlFvfConvert(word);
    std::vector<u8> vertices(u64(v) * size);
    std::vector<u32> runLengths(r);
    for (u32 k = 0; k < r; ++k) runLengths[k] = LeGet16(runs + 2 * k);
    std::vector<const float*> setPtrs(t);
    for (u32 s = 0; s < t; ++s) setPtrs[s] = sets[s].data();
    MdlFvfSources src;
    src.positions = positions.data();
    src.normals = normals.data();
    src.second = seconds.empty() ? nullptr : seconds.data();
    src.third = thirds.empty() ? nullptr : thirds.data();
    src.sets = setPtrs.data();
    src.runCount = r;
    src.runs = runLengths.data();
    MdlFvfFill(vertices.data(), format, size, v, src);

    // Part flags 0x02 and 0x04 switch off the first and second level; when both thresholds are 0
    // the adjacency is not built at all.
    float t1 = (flags & 0x02) ? 0 : first, t2 = (flags & 0x04) ? 0 : second;
    std::vector<u16> level1, level2;
    u32 c1 = i, c2 = i;
    if (t1 != 0 || t2 != 0) {
        MeshAdjacency adj;
        MeshReduceAdjBuild(size, v, vertices.data(), i, indices.data(), 0.1f, &adj);
        std::vector<u16> keep(l);
        // Each locked record takes 12 bytes, and its first word is the vertex the reduction has to
        // keep.
        for (u32 k = 0; k < l; ++k) keep[k] = LeGet16(locked + 12 * k);
        u32 r1 = ReduceLevel(t1, format, v, vertices.data(), i, indices.data(), keep, adj, &level1);
        u32 r2 = ReduceLevel(t2, format, v, vertices.data(), i, indices.data(), keep, adj, &level2);
        // A level counts only when it has less than 90% of the full indices: of 3000, 2697 is
        // accepted and 2700 is not. The second level falls back to the first, and the first to the
        // full list. The 64-bit products keep the comparison from wrapping.
        c1 = u64(r1) * 10 < u64(i) * 9 ? r1 : i;
        c2 = u64(r2) * 10 < u64(i) * 9 ? r2 : c1;
        if (c1 == i) level1.clear();
    }
    Put16(out, material);
    Put16(out, (flags & 0x20) ? 1 : 0);
    // Equal counts stand for a level that is not written: c1 == i means the full list serves level
    // one, c2 == c1 means level two shares the list of level one.
    for (u32 w : {i, c1, c2, v, word, r, b, l}) Put32(out, w);
    for (u16 x : indices) Put16(out, x);
    if (c1 != i)
        for (u16 x : level1) Put16(out, x);
    if (c2 != c1) {
        const std::vector<u16>& lv = c2 == i ? indices : level2;
        for (u16 x : lv) Put16(out, x);
    }
    PutBytes(out, vertices.data(), vertices.size());
    // Run values and bones are stored as bytes and widened to 32-bit words here.
    for (u32 k = 0; k < r; ++k) Put32(out, runValues[k]);
    for (u32 k = 0; k < b; ++k) Put32(out, bones[k]);
    PutBytes(out, locked, u64(l) * 12);
    return true;
}

}  // namespace

// Sections are read one after another in stored order, so this order cannot change. out has to be
// empty on entry, because the header counts are patched at absolute offsets. A chunk of up to 4
// bytes succeeds and writes nothing; a failure can leave out partly filled.
bool ConvertGeometry(BloatContext& ctx, u32 size, const u8* data, Out& out) {
    if (size <= 4) return true;
    if (size < kStoredHeader) return false;
    In in{data + kStoredHeader, data + size};
    PutBytes(out, data, kStoredHeader);
    out.resize(kRuntimeHeader, 0);
    const u8* h = data;
    u32 flags = LeGet32(h + 8);
    ctx.modelFlags = LeGet32(h + 0x24);
    u32 plain = h[0x18], shader = h[0x19], args = LeGet16(h + 0x1A), stages = h[0x1C];
    u32 refs = h[0x1D], slots = LeGet16(h + 0x1E), stageFormat = LeGet32(h + 0x20);
    if (plain == 255 || shader == 255 || stages >= 128 || stageFormat > 7 || slots >= 256 || args >= 256)
        return false;
    float first, second;
    std::memcpy(&first, h + 0x28, 4);
    std::memcpy(&second, h + 0x2C, 4);
    u32 n;
    if (flags & 0x02) {  // lights
        // The count word is not copied to the body; it goes into the header instead, as with the
        // other counted sections patched below.
        if (!in.U32(&n) || n >= 5 || !CopyRaw(in, u64(n) * 28, out)) return false;
        out[0x30] = u8(n);
    }
    if (flags & 0x40) {  // light animations
        if (!in.U32(&n) || n > 0xFFFF) return false;
        for (u32 k = 0; k < n; ++k) {
            if (in.Left() < 24) return false;
            // The record length depends on four key counts: with 2, 1, 1 and 1 keys it is 24 + 14
            // + 24 = 62 bytes. They are widened to 64 bits so that large counts cannot wrap to a
            // short length.
            u64 k1 = LeGet32(in.p + 8), k2 = LeGet32(in.p + 12), k3 = LeGet32(in.p + 16), k4 = LeGet32(in.p + 20);
            if (!CopyRaw(in, 24 + 7 * k1 + 8 * (k2 + k3 + k4), out)) return false;
        }
        Set16(out, 0x50, u16(n));
    }
    u32 slotBytes = stageFormat ? 1 : 0;
    if (plain && !CopyRaw(in, u64(plain) * 8 + u64(stages) * (9 + slotBytes), out)) return false;
    if (shader) {
        // The strings vary in length, so the cursor first walks the whole block to check it, then
        // everything from start is copied at once.
        const u8* start = in.p;
        const u8* skip;
        if (!in.Take(u64(shader) * 9 + u64(refs) * (3 + slotBytes) + u64(args) * 8, &skip)) return false;
        if (!SkipCStrings(in, args) || !in.Take(u64(slots) * 8, &skip)) return false;
        PutBytes(out, start, u64(in.p - start));
    }
    if ((flags & 0x20) && !ConvertCloth(in, out)) return false;
    if (flags & 0x80) {  // lightning
        u32 a, b, c;
        if (!in.U32(&a) || !in.U32(&b) || !in.U32(&c) || a > 0xFFFF || in.Left() < u64(a) * 48) return false;
        u64 sumB = 0, sumC = 0;
        // Each 48-byte record holds its own two counts at +40 and +44. Their sums have to match
        // the totals, or the tables behind the records would not line up with them.
        for (u32 k = 0; k < a; ++k) {
            sumB += LeGet32(in.p + 48 * u64(k) + 40);
            sumC += LeGet32(in.p + 48 * u64(k) + 44);
        }
        if (sumB != b || sumC != c || !b || !c) return false;
        if (!CopyRaw(in, u64(a) * 48 + u64(b) * 24 + u64(c) * 16, out)) return false;
        Set16(out, 0x52, u16(a));
    }
    if (flags & 0x08) {  // mesh parts
        if (!in.U32(&n) || n > 254) return false;
        for (u32 k = 0; k < n; ++k)
            if (!ConvertPart(in, flags, first, second, out)) return false;
        Set32(out, 0x44, n);
    }
    for (u32 bit : {0x10u, 0x400u}) {  // collision meshes, then the meshes with a leading word
        if (!(flags & bit)) continue;
        // Both kinds share one layout apart from the leading word: two counts, then the indices
        // and 12-byte vertices. Counts of 6 and 4 are followed by 12 + 48 = 60 bytes.
        u32 lead = bit == 0x400 ? 4 : 0;
        const u8* start;
        if (!in.U32(&n) || n > 0xFFFF) return false;
        start = in.p;
        for (u32 k = 0; k < n; ++k) {
            const u8* m;
            if (!in.Take(lead + 8, &m)) return false;
            u32 ic = LeGet32(m + lead), vc = LeGet32(m + lead + 4);
            if (!ic || !vc || !in.Take(u64(ic) * 2 + u64(vc) * 12, &m)) return false;
        }
        PutBytes(out, start, u64(in.p - start));
        Set16(out, bit == 0x10 ? 0x4C : 0x4E, u16(n));
    }
    if (flags & 0x200) {  // streaks
        u32 a, b;
        // The upper limits also let both counts fit the single header bytes they are written to.
        if (!in.U32(&a) || !in.U32(&b) || a < 1 || a > 32 || b < 1 || b > 255) return false;
        if (!CopyRaw(in, u64(a) * 16 + u64(b) * 84, out)) return false;
        out[0x31] = u8(a);
        out[0x32] = u8(b);
    }
    if (flags & 0x100) {  // visibility groups
        if (!in.U32(&n)) return false;
        const u8* start = in.p;
        if (!SkipRecords(in, n, 4, 0, 8)) return false;
        PutBytes(out, start, u64(in.p - start));
        Set32(out, 0x48, n);
    }
    if (flags & 0x04) {  // emitters
        u32 bytes, m88, m80, m20;
        if (!in.U32(&bytes) || !in.U32(&m88) || !in.U32(&m80) || !in.U32(&m20)) return false;
        // The byte total has to equal the three record counts times their sizes; one of each makes
        // 88 + 80 + 24 = 192. m20 counts records of 24 bytes, whatever its name suggests.
        if (u64(m88) * 88 + u64(m80) * 80 + u64(m20) * 24 != bytes || !CopyRaw(in, bytes, out)) return false;
        Set32(out, 0x34, bytes);
        Set32(out, 0x38, m88);
        Set32(out, 0x3C, m80);
        Set32(out, 0x40, m20);
    }
    // Leftover bytes mean that the sections did not match the flags, so the chunk fails even
    // though each section was read.
    return in.Left() == 0;
}

}  // namespace IMdlDecomp
