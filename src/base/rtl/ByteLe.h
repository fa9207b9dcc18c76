#pragma once
// Little-endian fields of stored and sent formats, read and written byte by byte.

#include "base/rtl/Types.h"

inline u16 LeGet16(const u8* p) {
    return u16(p[0] | (p[1] << 8));
}
inline u32 LeGet32(const u8* p) {
    return u32(p[0]) | (u32(p[1]) << 8) | (u32(p[2]) << 16) | (u32(p[3]) << 24);
}
inline u64 LeGet64(const u8* p) {
    return u64(LeGet32(p)) | (u64(LeGet32(p + 4)) << 32);
}
inline void LePut16(u8* p, u16 v) {
    p[0] = u8(v);
    p[1] = u8(v >> 8);
}
inline void LePut32(u8* p, u32 v) {
    p[0] = u8(v);
    p[1] = u8(v >> 8);
    p[2] = u8(v >> 16);
    p[3] = u8(v >> 24);
}
inline void LePut64(u8* p, u64 v) {
    LePut32(p, u32(v));
    LePut32(p + 4, u32(v >> 32));
}
