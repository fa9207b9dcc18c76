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
    // Longest earlier match at pos, the closest of equal ones.
    Match Find(u32 pos) const;

private:
    const u8* data_;
    u32 size_;
    u32* head_;  // by hash: newest position + 1, or 0
    u32* prev_;  // by position modulo the window: the previous one of its hash, + 1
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
