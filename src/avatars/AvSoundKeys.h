#pragma once
// The stepped sound-list keys of the agents' sounds. They name sound lists
// inside model files, so the program and the model writer read this one
// table (header only: the writer links nothing of the views).

#include "base/rtl/StrHashBytes.h"
#include "base/rtl/Types.h"

#include <array>

constexpr u32 kAvSoundSteppedKeys = 240;

namespace IAvSound {

// The first four are fixed; the others are the byte hash of {'s', 't', 'e',
// 'p', index low byte, index high byte}.
constexpr std::array<u32, kAvSoundSteppedKeys> MakeStepped() {
    std::array<u32, kAvSoundSteppedKeys> keys = {0xD5197425, 0xD51974AF, 0xD5197636, 0xD51976C0};
    for (u32 i = 4; i < kAvSoundSteppedKeys; ++i) {
        const u8 bytes[6] = {'s', 't', 'e', 'p', u8(i), u8(i >> 8)};
        keys[i] = HashKeyFromBytesConst(bytes, 6);
    }
    return keys;
}

inline constexpr std::array<u32, kAvSoundSteppedKeys> kStepped = MakeStepped();

}  // namespace IAvSound

// Key i of the table; 0 past its end.
constexpr u32 AvSoundSteppedKey(u32 index) {
    return index < kAvSoundSteppedKeys ? IAvSound::kStepped[index] : 0;
}

// The table index of a stepped sound: (b - 1) x 20 + (a - 1) x 2 + index,
// with a = 0 read as 2; kAvSoundSteppedKeys (no key) for b = 0 or past the
// table.
constexpr u32 AvSoundSteppedIndex(u32 index, u32 a, u32 b) {
    if (b == 0) return kAvSoundSteppedKeys;
    if (a == 0) a = 2;
    const u64 i = (u64(b) - 1) * 20 + (u64(a) - 1) * 2 + index;
    return i < kAvSoundSteppedKeys ? u32(i) : kAvSoundSteppedKeys;
}
