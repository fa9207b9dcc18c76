/*
 * Walks a skeleton chunk from its 88-byte header to its last section and records where the
 * sections lie. Counts come from the header through a table of rules, sizes follow from the
 * counts, and one cursor passes a section before the next is read, so the enum order has to match
 * the byte order. A section that does not fit ends the walk with that section's code.
 */
#include "models/MdlFormat.h"

#include "base/rtl/Log.h"
#include "models/MdlDecompPriv.h"

using IMdlDecomp::In;

u32 MdlSkelWalk(u32 size, const u8* chunk, MdlSkelLayout* out) {
    if (size < 4 || LeGet32(chunk) != MODEL_FORMAT_VERSION) return 6;
    if (size < kMdlSkeletonHeader) return 3;
    const u8* h = chunk;
    In in{chunk + kMdlSkeletonHeader, chunk + size};
    struct Rule {
        u32 countAt, countBytes, code;
    };
    // One row per section, in MdlSkelSection order: header offset of the count, its width in
    // bytes, and the code returned on failure. Row {0x52, 2, 33} reads the deformer count as 16
    // bits at 0x52.
    static const Rule rules[kSkSectionCount] = {
        {0x14, 4, 19}, {0x34, 4, 9}, {0x2C, 4, 12}, {0x38, 4, 17}, {0x3C, 2, 23},
        {0x18, 4, 8},  {0x52, 2, 33}, {0x40, 4, 25}, {0x48, 4, 13}, {0x50, 2, 18},
        {0x54, 1, 15}, {0x55, 1, 30}, {0x56, 1, 31}, {0x57, 1, 32}, {0x3E, 2, 34},
    };
    for (u32 s = 0; s < kSkSectionCount; ++s) {
        const Rule& r = rules[s];
        u32 n = r.countBytes == 4 ? LeGet32(h + r.countAt) : r.countBytes == 2 ? LeGet16(h + r.countAt) : h[r.countAt];
        const u8* start = in.p;
        const u8* skip;
        bool ok = true;
        switch (s) {
        case kSkBounds: ok = in.Take(u64(n) * 16, &skip); break;
        case kSkAttach: ok = in.Take(u64(n) * 24, &skip); break;
        case kSkBoneTracks:
            ok = in.Take(u64(n) * 16, &skip);
            for (u32 k = 0; ok && k < n; ++k) {
                // Three 16-bit counts precede the body: p = 2, q = 1, c = 3 give 16 * 5 + 20 = 100
                // bytes.
                u16 p, q, c;
                ok = in.U16(&p) && in.U16(&q) && in.U16(&c) && in.Take(16 * (u64(p) + c) + 20 * u64(q), &skip);
            }
            break;
        case kSkVisibility:
            for (u32 k = 0; ok && k < n; ++k) {
                // The word at +4 sizes the record, so it may be read only once 12 bytes are known
                // to remain.
                ok = in.Left() >= 12;
                if (ok && LeGet32(in.p + 4) > 0xFFFF) {
                    LogPrintA(2, "PartialSkeleton decomp error");
                    ok = false;
                }
                ok = ok && in.Take(12 + 4 * u64(LeGet32(in.p + 4)), &skip);
            }
            break;
        case kSkEvents: ok = in.Take(u64(n) * 5, &skip); break;
        case kSkSequences: ok = in.Take(u64(n) * 23, &skip); break;
        case kSkDeformers: ok = IMdlDecomp::SkipRecords(in, n, 16, 12, 4); break;
        case kSkSounds: ok = in.Take(u64(n) * 22 + u64(LeGet32(h + 0x44)) * 12, &skip); break;
        case kSkTexAnims:
            ok = in.Take(u64(n) * 20, &skip);
            for (u32 k = 0; ok && k < n; ++k) {
                u16 a, b;
                ok = in.U16(&a) && in.U16(&b) && in.Take(16 * (u64(a) + b), &skip);
            }
            break;
        case kSkColors:
        case kSkTracks54:
        case kSkTracks55: ok = IMdlDecomp::SkipRecords(in, n, 8, 4, 8); break;
        case kSkTracks56: ok = IMdlDecomp::SkipRecords(in, n, 8, 4, 5); break;
        case kSkTracks57: ok = IMdlDecomp::SkipRecords(in, n, 8, 4, 20); break;
        case kSkSpawns: ok = in.Take(u64(n) * 12, &skip); break;
        }
        if (!ok) return r.code;
        // Sections before a failing one are already filled in; end is set only on success.
        out->offset[s] = u32(start - chunk);
        out->size[s] = u32(in.p - start);
        out->count[s] = n;
    }
    out->end = u32(in.p - chunk);
    return 0;
}
