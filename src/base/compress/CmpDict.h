#pragma once
// Match finders of the compressor: the sliding window over the input (hash of
// three bytes, chains modulo the window size) and, in delta mode, the reference
// (hash of six bytes, one chain link per reference position).

#include "base/rtl/Types.h"

namespace ICmp {

struct Match {
    u32 length = 0;  // 0: none
    u32 from = 0;    // window: distance back; reference: position
};

class WindowDict {
public:
    static constexpr u32 kHashSize = 32768;
    static constexpr u32 kMinLength = 3;
    static constexpr u32 kMaxLength = 258;

    WindowDict(const u8* data, u32 size);
    ~WindowDict();
    WindowDict(const WindowDict&) = delete;
    WindowDict& operator=(const WindowDict&) = delete;

    // Enters position pos (each position once, in increasing order).
    void Insert(u32 pos);
    // Enters positions from to to - 1.
    void InsertRange(u32 from, u32 to);
    // Longest earlier match at pos, the closest of equal ones.
    // Matches of `floor` bytes or fewer are left out; a floor above 9 counts as
    // 9, which leaves the walk's early stops where they were, and a floor no
    // shorter than the bytes left skips the walk.
    Match Find(u32 pos, u32 floor = 2) const;
    // Find at pos, Insert(pos), then Find at pos + 1 with the first match's
    // length (if any) as the floor: the lazy step that follows keeps the first
    // unless the second is longer.
    void FindPair(u32 pos, Match& atPos, Match& atNext);

private:
    struct Walk;
    // Insert of a position with three bytes from it.
    void Enter(u32 pos);

    const u8* data_;
    u32 size_;
    u32* head_;  // by hash: newest position + 1, or 0
    u16* prev_;   // by position modulo the window: distance back to the previous
                  // position of its hash; 0xFFFF when none lies within the window
    u16* prev2_;  // the same for the second-previous position
    u16* prev4_;  // and for the fourth-previous
};

class ReferenceDict {
public:
    static constexpr u32 kHashSize = 262144;
    static constexpr u32 kMinLength = 6;
    static constexpr u32 kMaxLength = 261;

    ReferenceDict(const u8* reference, u32 size);
    ~ReferenceDict();
    ReferenceDict(const ReferenceDict&) = delete;
    ReferenceDict& operator=(const ReferenceDict&) = delete;

    // Longest run of the reference equal to data[0..avail).
    Match Find(const u8* data, u32 avail) const;

private:
    const u8* ref_;
    u32 size_;
    u32* head_;  // by hash: last position + 1, or 0
    u32* prev_;  // by position: the previous one of its hash, + 1
};

}  // namespace ICmp
