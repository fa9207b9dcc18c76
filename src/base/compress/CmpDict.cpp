#include "base/compress/CmpDict.h"

#include "base/rtl/Heap.h"

#include <algorithm>
#include <cstring>

namespace ICmp {

namespace {

constexpr u32 kEmpty = 0xFFFFFFFF;
constexpr u32 kWindowMask = 32767;
constexpr u32 kCandidateLimit = 256;
constexpr u32 kCheckEvery = 64;      // early stop looked at every 64th candidate
constexpr u32 kWindowGoodEnough = 9; // ... when the best so far is longer
constexpr u32 kReferenceGoodEnough = 12;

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

u32* AllocWords(size_t count) {
    return static_cast<u32*>(MemAlloc(count * sizeof(u32), 0, __FILE_NAME__, __LINE__));
}

}  // namespace

static_assert(WindowDict::kHashSize == kWindowMask + 1);
static_assert(ReferenceDict::kHashSize == 1u << 18);

WindowDict::WindowDict(const u8* data, u32 size)
    : data_(data), size_(size), head_(AllocWords(kHashSize)), prev_(AllocWords(kHashSize)) {
    std::fill(head_, head_ + kHashSize, kEmpty);
}

WindowDict::~WindowDict() {
    MemFree(head_);
    MemFree(prev_);
}

void WindowDict::Insert(u32 pos) {
    if (size_ - pos < kMinLength || pos >= size_) return;
    u32& head = head_[Hash3(data_ + pos)];
    prev_[pos & kWindowMask] = head;
    head = pos;
}

Match WindowDict::Find(u32 pos) const {
    Match best;
    if (pos >= size_ || size_ - pos < kMinLength) return best;
    const u32 limit = std::min(kMaxLength, size_ - pos);
    const u8* s = data_ + pos;
    u32 bestLen = kMinLength - 1;
    u32 tested = 0;
    // A chain link older than the window may have been reused; the distance
    // check stops the walk before it is followed.
    for (u32 cur = head_[Hash3(s)]; cur != kEmpty && cur < pos && pos - cur <= 32768;
         cur = prev_[cur & kWindowMask]) {
        const u8* c = data_ + cur;
        if (c[bestLen] == s[bestLen] && c[0] == s[0] && c[1] == s[1] && c[2] == s[2]) {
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
      head_(AllocWords(kHashSize)),
      prev_(AllocWords(std::max<u32>(size, 1))) {
    std::fill(head_, head_ + kHashSize, kEmpty);
    for (u32 q = 0; size >= kMinLength && q <= size - kMinLength; ++q) {
        u32& head = head_[Hash6(ref_ + q)];
        prev_[q] = head;
        head = q;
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
    for (u32 cur = head_[Hash6(s)]; cur != kEmpty; cur = prev_[cur]) {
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
