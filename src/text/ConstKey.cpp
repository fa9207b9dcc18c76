/*
 * Hands out one fixed table, filled at compile time, in which entry i holds i.
 */
#include "text/ConstKey.h"

namespace {

struct IdentityMap {
    u32 keys[kConstKeyCount];
    constexpr IdentityMap() : keys() {
        for (u32 i = 0; i < kConstKeyCount; ++i) keys[i] = i;
    }
};

constexpr IdentityMap kDefaultMap;

}  // namespace

const u32* ConstKeyGetDefaultMap() {
    return kDefaultMap.keys;
}
