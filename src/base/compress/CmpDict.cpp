#include "base/compress/CmpDict.h"

#include "base/rtl/Heap.h"

#include <algorithm>
#include <cstring>

namespace ICmp {

namespace {

constexpr u32 kWindowMask = 32767;
constexpr u32 kWindowSpan = 32768;  // largest distance
constexpr u32 kFar = 0xFFFF;        // a link to nothing within the window
constexpr u32 kCandidateLimit = 256;
constexpr u32 kCheckEvery = 64;      // early stop looked at every 64th candidate
constexpr u32 kWindowGoodEnough = 9; // ... when the best so far is longer
constexpr u32 kReferenceGoodEnough = 12;

inline u32 Load24(const u8* p) {
    return u32(p[0]) | (u32(p[1]) << 8) | (u32(p[2]) << 16);
}

inline u32 Load32(const u8* p) {
    u32 v;
    std::memcpy(&v, p, 4);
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

// Of the three bytes as a little-endian number.
inline u32 Hash3(u32 bytes) {
    return (bytes * 0x9E3779B1u) >> 17;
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
      prev_(static_cast<u16*>(MemAlloc(3 * kHashSize * sizeof(u16), 0, __FILE_NAME__, __LINE__))),
      prev2_(prev_ + kHashSize),
      prev4_(prev2_ + kHashSize) {
    // Links are read unchecked and their sums judged afterwards, so every slot
    // a read can reach holds a value: those of the positions there are, and
    // the last one, where an empty head points.
    const u32 used = std::min(size, kWindowSpan);
    for (u16* table : {prev_, prev2_, prev4_}) {
        std::memset(table, 0, used * sizeof(u16));
        table[kWindowMask] = 0;
    }
}

WindowDict::~WindowDict() {
    MemFree(head_);
    MemFree(prev_);
}

inline void WindowDict::Enter(u32 pos) {
    // One load when a fourth byte follows, as it does but at the very end.
    const u8* p = data_ + pos;
    u32& head = head_[Hash3(size_ - pos > 3 ? Load32(p) & 0xFFFFFF : Load24(p))];
    // Without branches on what the loads return, so that inserts of a run of
    // positions overlap: a link past the window is stored as kFar, and sums
    // with it stay past the window. The older links are read before this
    // position's slots are written: a whole window back they are the same.
    const u32 newest = head;
    const u32 back1 = newest ? std::min(pos + 1 - newest, kFar) : kFar;
    const u32 p1 = newest - 1;
    const u32 further1 = prev_[p1 & kWindowMask];
    const u32 further2 = prev2_[(p1 - further1) & kWindowMask];
    const u32 back2 = std::min(back1 + further1, kFar);
    const u32 back4 = std::min(back2 + further2, kFar);
    prev_[pos & kWindowMask] = u16(back1);
    prev2_[pos & kWindowMask] = u16(back2);
    prev4_[pos & kWindowMask] = u16(back4);
    head = pos + 1;
}

void WindowDict::Insert(u32 pos) {
    if (pos < size_ && size_ - pos >= kMinLength) Enter(pos);
}

void WindowDict::InsertRange(u32 from, u32 to) {
    to = std::min(to, size_ >= kMinLength ? size_ - kMinLength + 1 : 0);
    for (u32 pos = from; pos < to; ++pos) Enter(pos);
}

// One walk down a hash chain, newest candidate first; each counts whether it
// matches or not. Candidates are kept as distances back. The link four ahead
// comes from the fourth-previous table, so four loads are on their way at once
// instead of one after another. The links of a position a whole window back
// may already be reused, but they lead older still and the distance check
// stops there.
struct WindowDict::Walk {
    const u8* s = nullptr;  // the bytes at pos; a candidate d back starts at s - d
    const u16* prev4 = nullptr;
    u32 pos = 0;
    u32 d0 = 0, d1 = 0, d2 = 0, d3 = 0;  // distances of this candidate and the three after it
    u32 limit = 0;
    u32 bestLen = 0;
    u32 bestFrom = 0;  // 0 while nothing beats the floor
    u32 tested = 0;
    u32 head3 = 0;
    u32 tail4 = 0;  // the bytes bestLen - 3 to bestLen a longer match must have

    // False when there is nothing to walk.
    bool Start(const WindowDict& w, u32 at, u32 floor = kMinLength - 1) {
        pos = at;
        if (at >= w.size_ || w.size_ - at < kMinLength) return false;
        s = w.data_ + at;
        prev4 = w.prev4_;
        head3 = Load24(s);
        const u32 head = w.head_[Hash3(head3)];
        if (!head || at + 1 - head > kWindowSpan) return false;
        d0 = at + 1 - head;
        const u32 c0 = (head - 1) & kWindowMask;
        d1 = d0 + w.prev_[c0];
        d2 = d0 + w.prev2_[c0];
        d3 = d1 + w.prev2_[(at - d1) & kWindowMask];
        limit = std::min(kMaxLength, w.size_ - at);
        if (limit <= floor) return false;
        // A floor above the early-stop length would move the early stops.
        bestLen = std::min(floor, kWindowGoodEnough);
        tail4 = bestLen >= kMinLength ? Load32(s + bestLen - 3) : 0;
        tested = 0;
        return true;
    }

    // Tests one candidate and moves to the next; false when the walk is over.
    bool Step() {
        const u32 back4 = prev4[(pos - d0) & kWindowMask];
        const u8* c = s - d0;
        // The four bytes ending where a longer match must go on reject most
        // candidates in one compare; only the first match can be 3 bytes long.
        // A candidate lies before the position, so its fourth byte is there to read.
        if ((bestLen < kMinLength || Load32(c + bestLen - 3) == tail4) && (Load32(c) & 0xFFFFFF) == head3) {
            const u32 len = Extend(c, s, 3, limit);
            if (len > bestLen) {
                bestLen = len;
                bestFrom = d0;
                if (len >= limit) return false;
                tail4 = Load32(s + bestLen - 3);
            }
        }
        const u32 d4 = d0 + back4;
        d0 = d1;
        d1 = d2;
        d2 = d3;
        d3 = d4;
        if (d0 > kWindowSpan) return false;
        ++tested;
        if (tested % kCheckEvery) return true;
        return tested < kCandidateLimit && bestLen <= kWindowGoodEnough;
    }

    // Step of the next four candidates at once while none of them passes the
    // quick tests (most do not): their loads go out together and one branch
    // judges all four. A passing one, or the window's end among them, goes
    // one at a time through Step. Blocks start at multiples of four tested,
    // so the stops every kCheckEvery fall at a block's end.
    bool StepFour() {
        if (tested % 4 || d3 > kWindowSpan) return Step();
        const u8* c0 = s - d0;
        const u8* c1 = s - d1;
        const u8* c2 = s - d2;
        const u8* c3 = s - d3;
        // Not short-circuited: one branch for the four.
        bool pass;
        if (bestLen >= kMinLength) {
            const u32 at = bestLen - 3;
            pass = (Load32(c0 + at) == tail4) | (Load32(c1 + at) == tail4) | (Load32(c2 + at) == tail4) |
                   (Load32(c3 + at) == tail4);
        } else {
            pass = ((Load32(c0) & 0xFFFFFF) == head3) | ((Load32(c1) & 0xFFFFFF) == head3) |
                   ((Load32(c2) & 0xFFFFFF) == head3) | ((Load32(c3) & 0xFFFFFF) == head3);
        }
        if (pass) return Step();
        const u32 d4 = d0 + prev4[(pos - d0) & kWindowMask];
        const u32 d5 = d1 + prev4[(pos - d1) & kWindowMask];
        const u32 d6 = d2 + prev4[(pos - d2) & kWindowMask];
        const u32 d7 = d3 + prev4[(pos - d3) & kWindowMask];
        d0 = d4;
        d1 = d5;
        d2 = d6;
        d3 = d7;
        if (d0 > kWindowSpan) return false;
        tested += 4;
        if (tested % kCheckEvery) return true;
        return tested < kCandidateLimit && bestLen <= kWindowGoodEnough;
    }

    Match Best() const {
        Match m;
        if (bestFrom) {
            m.length = bestLen;
            m.from = bestFrom;
        }
        return m;
    }
};

Match WindowDict::Find(u32 pos, u32 floor) const {
    Walk w;
    if (w.Start(*this, pos, floor))
        while (w.StepFour()) {
        }
    return w.Best();
}

void WindowDict::FindPair(u32 pos, Match& atPos, Match& atNext) {
    Walk w;
    if (w.Start(*this, pos))
        while (w.StepFour()) {
        }
    atPos = w.Best();
    Insert(pos);
    // A match at pos is held, and only a longer one at pos + 1 replaces it.
    atNext = Find(pos + 1, atPos.length ? atPos.length : kMinLength - 1);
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
