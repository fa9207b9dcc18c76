// Description records of the simple outputs. Their callbacks come with the
// output base; until then the records name, number and classify them only.

#include <cstring>

#include "sound/xmix/xmix_plugin.h"

namespace {
OutputDescription* Fill(OutputDescription* record, const char* name, u32 polling, s32 type) {
    std::memset(static_cast<void*>(record), 0, sizeof(*record));
    record->name = name;
    record->version = kXMixPluginVersion;
    record->polling = polling;
    record->outputType = type;
    return record;
}
}  // namespace

OutputDescription* OutputNoSoundNrt() {
    static OutputDescription record;
    return Fill(&record, "XMix NoSound Output - Non real-time", 0, kXMixOutputNoSoundNrt);
}

OutputDescription* OutputNoSound() {
    static OutputDescription record;
    return Fill(&record, "XMix NoSound Output", 1, kXMixOutputNoSound);
}

OutputDescription* OutputWavWriterNrt() {
    static OutputDescription record;
    return Fill(&record, "XMix WavWriter Output - Non real-time", 0, kXMixOutputWavWriterNrt);
}
