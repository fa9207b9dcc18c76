#pragma once
// Shared by the chunk conversions of the bloat.

#include "base/rtl/ByteLe.h"
#include "base/rtl/Types.h"

#include <cstring>
#include <vector>

namespace IMdlDecomp {

// A bounded cursor over stored bytes; every read checks what is left, with
// sizes in 64 bits.
struct In {
    const u8* p;
    const u8* end;
    u64 Left() const { return u64(end - p); }
    bool Take(u64 n, const u8** out) {
        if (Left() < n) return false;
        *out = p;
        p += n;
        return true;
    }
    bool U32(u32* v) {
        const u8* b;
        if (!Take(4, &b)) return false;
        *v = LeGet32(b);
        return true;
    }
    bool U16(u16* v) {
        const u8* b;
        if (!Take(2, &b)) return false;
        *v = LeGet16(b);
        return true;
    }
    bool U8(u8* v) {
        const u8* b;
        if (!Take(1, &b)) return false;
        *v = *b;
        return true;
    }
};

using Out = std::vector<u8>;
inline void Put32(Out& o, u32 v) {
    u8 b[4];
    LePut32(b, v);
    o.insert(o.end(), b, b + 4);
}
inline void Put16(Out& o, u16 v) {
    o.push_back(u8(v));
    o.push_back(u8(v >> 8));
}
inline void PutBytes(Out& o, const u8* p, u64 n) { o.insert(o.end(), p, p + n); }
inline void Set32(Out& o, size_t at, u32 v) { LePut32(o.data() + at, v); }
inline void Set16(Out& o, size_t at, u16 v) { LePut16(o.data() + at, v); }

// Skips n records of {h bytes with a u32 entry count k at countAt, then k
// entries of e bytes}.
inline bool SkipRecords(In& in, u64 n, u32 h, u32 countAt, u32 e) {
    for (u64 i = 0; i < n; ++i) {
        const u8* rec;
        if (in.Left() < h) return false;
        u32 k = LeGet32(in.p + countAt);
        if (!in.Take(h + u64(k) * e, &rec)) return false;
    }
    return true;
}

// Sequence record as the merge and the sound events see it.
struct Sequence {
    u8 source;
    u32 id;
    const u8* stored;  // 22 bytes
    u32 list;          // list entry it came from
};

struct BloatContext {
    const char16_t* name;
    u32 modelFlags = 0;     // 3000 header 0x24
    u32 skeletonFlags = 0;  // 3001 header 0x1C
    std::vector<u8> bounds;  // bounds records of chunk 3001
    u32 boundsCount = 0;
    std::vector<char16_t> mergedNames;  // runtime 4008 names, packed
    u32 mergedCount = 0;
};

bool ConvertGeometry(BloatContext& ctx, u32 size, const u8* data, Out& out);
bool ConvertSkeleton(BloatContext& ctx, u32 size, const u8* data, const u8* list, u32 listSize,
                     Out& out);
// Section 5 of chunk 3000.
bool ConvertCloth(In& in, Out& out);

}  // namespace IMdlDecomp
