// The effect units under arbitrary parameters: a unit of a type from the
// input, then parameters set to any float (not-a-number, infinities, values
// far outside the unit's range among them) between blocks of audio that the
// unit reads. A refused parameter leaves the unit as it was; nothing may read
// or write outside its buffers.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "host/audio/HostAudio.h"
#include "sound/xmix/xmix_dspi.h"
#include "sound/xmix/xmix_systemi.h"

namespace {

struct Reader {
    const uint8_t* p;
    size_t n;
    u32 Byte() { return n ? (--n, *p++) : 0; }
    u32 Word() { return Byte() | Byte() << 8 | Byte() << 16 | Byte() << 24; }
    float Float() {
        const u32 bits = Word();
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
    }
};

struct Setup {
    XMix::System handle;
    Setup() {
        host::AudioClockProcess().setManual(true);
        XMix::System_Create(&handle);
        handle.setOutput(kXMixOutputNoSoundNrt);
        if (handle.init(4, 0, nullptr) != kXMixOk) std::abort();
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Setup setup;
    XMixSystemObject* system = setup.handle.address();
    Reader in{data, size};
    XMixDspUnit* unit = nullptr;
    if (XMixSystemCreateDSPByType(system, s32(in.Byte() % 24), &unit) != kXMixOk || !unit) return 0;
    const s32 channels = s32(1 + in.Byte() % 8);
    std::vector<float> input(size_t(256) * size_t(channels)), output(input.size());
    for (size_t i = 0; i < input.size(); ++i) input[i] = float(s32(i * 2654435761u % 2001) - 1000) / 1000.0f;
    for (u32 step = 0; step < 16 && in.n; ++step) {
        const s32 count = unit->description.parameterCount;
        const s32 index = count ? s32(in.Byte() % u32(count + 1)) : 0;  // one past the last is refused
        unit->setParameter(index, in.Float());
        const u32 frames = 1 + in.Byte();
        if (!unit->description.read) continue;  // a unit of another kind reads nothing itself
        unit->state.instance = unit;
        unit->description.read(&unit->state, input.data(), output.data(), frames, channels, channels);
    }
    unit->release(true);
    return 0;
}
