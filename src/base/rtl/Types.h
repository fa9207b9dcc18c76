#pragma once
// Fixed-width integers used throughout the client.

#include <cstddef>
#include <cstdint>

using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;
using u64 = std::uint64_t;
using s8 = std::int8_t;
using s16 = std::int16_t;
using s32 = std::int32_t;
using s64 = std::int64_t;

// Four-character tag as the program writes it ('file' reads as 0x66696C65).
constexpr u32 FourCC(const char (&tag)[5]) {
    return (u32(u8(tag[0])) << 24) | (u32(u8(tag[1])) << 16) | (u32(u8(tag[2])) << 8) |
           u32(u8(tag[3]));
}
