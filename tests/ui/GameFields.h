#pragma once
// Fields of server records that carry floats, for tests that play the game
// server's side: a 32-bit float and a point of two.

#include "base/rtl/Types.h"
#include "loopsrv/LsCodec.h"

#include <cstring>
#include <vector>

namespace kvtest {

inline loopsrv::Field F32(float f) {
    u32 bits;
    std::memcpy(&bits, &f, 4);
    return loopsrv::Num(bits);
}
inline loopsrv::Field Pt(float x, float y) {
    std::vector<u8> b(8);
    std::memcpy(b.data(), &x, 4);
    std::memcpy(b.data() + 4, &y, 4);
    return loopsrv::Bytes(b);
}

}  // namespace kvtest
