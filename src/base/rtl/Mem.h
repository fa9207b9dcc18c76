#pragma once
// Byte helpers used instead of the C library's memory functions.

#include "base/rtl/Types.h"

#include <cstring>

// Forward copy; the ranges must not overlap. Returns the length.
inline size_t MemCopy(void* dst, const void* src, size_t length) {
    if (length) std::memcpy(dst, src, length);
    return length;
}

// Copy that is correct for overlapping ranges. Returns dst.
inline void* MemMove(void* dst, const void* src, size_t length) {
    if (length) std::memmove(dst, src, length);
    return dst;
}

inline void MemZero(void* dst, size_t length) {
    if (length) std::memset(dst, 0, length);
}

inline void MemFill(void* dst, u8 byte, size_t length) {
    if (length) std::memset(dst, byte, length);
}

// 0 when equal (also for length 0); bytes compare unsigned.
inline int MemCompare(const void* a, const void* b, size_t length) {
    if (!length) return 0;
    int r = std::memcmp(a, b, length);
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

// Byte offset of a member, also for classes that are not standard-layout (where
// offsetof is not allowed). Intrusive containers take their link offsets from it.
template <class T, class M>
inline s32 MemOffsetOf(M T::*member) {
    alignas(T) unsigned char probe[sizeof(T)];
    const T* object = reinterpret_cast<const T*>(probe);
    return s32(reinterpret_cast<const unsigned char*>(&(object->*member)) - probe);
}
