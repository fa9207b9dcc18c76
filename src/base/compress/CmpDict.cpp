#include "base/compress/CmpDict.h"

#include "base/rtl/Heap.h"

#include <algorithm>
#include <cstring>

namespace ICmp {

namespace {

constexpr u32 kWindowMask = 32767;
constexpr u32 kWindowSpan = 32768;  // largest distance
constexpr u32 kCandidateLimit = 256;
constexpr u32 kCheckEvery = 64;      // early stop looked at every 64th candidate
constexpr u32 kWindowGoodEnough = 9; // ... when the best so far is longer
constexpr u32 kReferenceGoodEnough = 12;

inline u32 Load24(const u8* p) {
    u32 v = 0;
    std::memcpy(&v, p, 3);  // only compared for equality
    return v;
}

inline u64 Load64(const u8* p) {
    u64 v;
    std::memcpy(&v, p, 8);  // only compared for equality and its first differing byte
    return v;
}

// Number of equal bytes of a and b from `start` up to `limit`.
inline u32 Extend(const u8* a, const u8* b, u32 start, u32 limit) {
    u32 n = start;
    while (n + 8 <= limit) {
        u64 x = Load64(a + n) ^ Load64(b + n);
        if (x) return n + u32(__builtin_ctzll(x) >> 3);  // little-endian host
        n += 8;
    }
    while (n < limit && a[n] == b[n]) ++n;
    return n;
}

inline u32 Hash3(const u8* p) {
    return ((u32(p[0]) << 10) ^ (u32(p[1]) << 5) ^ p[2]) & kWindowMask;
}

inline u32 Hash6(const u8* p) {
    u64 v = u64(p[0]) | (u64(p[1]) << 8) | (u64(p[2]) << 16) | (u64(p[3]) << 24) |
            (u64(p[4]) << 32) | (u64(p[5]) << 40);
    return u32((v * 0x9E3779B97F4A7C15ull) >> (64 - 18));
}

// Tables hold position + 1, so that a zeroed table is empty.
u32* AllocWords(size_t count, u32 flags) {
    return static_cast<u32*>(MemAlloc(count * sizeof(u32), flags, __FILE_NAME__, __LINE__));
}

}  // namespace

static_assert(WindowDict::kHashSize == kWindowMask + 1);
static_assert(ReferenceDict::kHashSize == 1u << 18);

WindowDict::WindowDict(const u8* data, u32 size)
    : data_(data),
      size_(size),
      head_(AllocWords(kHashSize, MEM_ZERO)),
      prev_(AllocWords(kHashSize, 0)) {}

WindowDict::~WindowDict() {
    MemFree(head_);
    MemFree(prev_);
}

void WindowDict::Insert(u32 pos) {
    if (size_ - pos < kMinLength || pos >= size_) return;
    u32& head = head_[Hash3(data_ + pos)];
    prev_[pos & kWindowMask] = head;
    head = pos + 1;
}

Match WindowDict::Find(u32 pos) const {
    Match best;
    if (pos >= size_ || size_ - pos < kMinLength) return best;
    const u32 limit = std::min(kMaxLength, size_ - pos);
    const u8* s = data_ + pos;
    u32 bestLen = kMinLength - 1;
    u32 tested = 0;
    const u32 oldest = pos > kWindowSpan ? pos - kWindowSpan : 0;
    const u32 head3 = Load24(s);
    // Links run to ever older positions. One older than the window may have
    // been reused, so the walk stops before following it; an empty link (0)
    // wraps below `oldest` and stops it too.
    for (u32 cur = head_[Hash3(s)] - 1; cur - oldest < pos - oldest;
         cur = prev_[cur & kWindowMask] - 1) {
        const u8* c = data_ + cur;
        if (c[bestLen] == s[bestLen] && Load24(c) == head3) {
            u32 len = Extend(c, s, 3, limit);
            if (len > bestLen) {
                bestLen = len;
                best.length = len;
                best.from = pos - cur;
                if (len >= limit) break;
            }
        }
        ++tested;
        if (tested == kCandidateLimit) break;
        if (tested % kCheckEvery == 0 && bestLen > kWindowGoodEnough) break;
    }
    return best;
}

ReferenceDict::ReferenceDict(const u8* reference, u32 size)
    : ref_(reference),
      size_(size),
      head_(AllocWords(kHashSize, MEM_ZERO)),
      prev_(AllocWords(std::max<u32>(size, 1), 0)) {
    for (u32 q = 0; size >= kMinLength && q <= size - kMinLength; ++q) {
        u32& head = head_[Hash6(ref_ + q)];
        prev_[q] = head;
        head = q + 1;
    }
}

ReferenceDict::~ReferenceDict() {
    MemFree(head_);
    MemFree(prev_);
}

Match ReferenceDict::Find(const u8* s, u32 avail) const {
    Match best;
    if (avail < kMinLength) return best;
    const u32 maxLen = std::min(kMaxLength, avail);
    u32 bestLen = kMinLength - 1;
    u32 tested = 0;
    for (u32 link = head_[Hash6(s)]; link != 0; link = prev_[link - 1]) {
        const u32 cur = link - 1;
        const u8* c = ref_ + cur;
        const u32 limit = std::min(maxLen, size_ - cur);
        if (limit > bestLen && c[bestLen] == s[bestLen] && std::memcmp(c, s, kMinLength) == 0) {
            u32 len = Extend(c, s, kMinLength, limit);
            if (len > bestLen) {
                bestLen = len;
                best.length = len;
                best.from = cur;
                if (len >= maxLen) break;
            }
        }
        ++tested;
        if (tested == kCandidateLimit) break;
        if (tested % kCheckEvery == 0 && bestLen > kReferenceGoodEnough) break;
    }
    return best;
}

}  // namespace ICmp
