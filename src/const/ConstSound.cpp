/*
 * Maps an interface sound number to its file through an array built on first request; numbers the
 * content doesn't set keep the zero default, the same answer an out-of-range number gets.
 */
#include "const/ConstSound.h"

#include "base/rtl/EdAssert.h"

namespace {

struct Sounds {
    u32 files[kConstInterfaceSoundCount] = {};
    Sounds() {
        [[maybe_unused]] auto sound = [this](u32 index, u32 file) {
            KV_ASSERTM(index < kConstInterfaceSoundCount, "ConstSound");
            files[index] = file;
        };
#define KV_INTERFACE_SOUND(index, file) sound(index, file);
#include "gen/const/Sounds.inc"
#undef KV_INTERFACE_SOUND
    }
};

}  // namespace

u32 ConstSoundGetInterfaceFile(u32 sound) {
    static const Sounds sounds;
    return sound < kConstInterfaceSoundCount ? sounds.files[sound] : 0;
}
