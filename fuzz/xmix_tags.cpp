// Arbitrary bytes as a file through the tag reader alone; the tags it keeps are listed.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "sound/xmix/codec/xmix_codec_tag.h"
#include "sound/xmix/xmix_file.h"
#include "sound/xmix/xmix_metadata.h"
#include "sound/xmix/xmix_pluginfactory.h"
#include "sound/xmix/xmix_systemi.h"

namespace {

// Opens the input as a memory file, runs the tag codec's open on it and checks what that leaves
// behind: a start offset within the input and a list of readable tags. The plugin system is built
// once and shared, while file and codec are made anew for each input.
XMixSystemObject* System() {
    static XMix::System handle = [] {
        XMix::System h;
        XMix::System_Create(&h);
        XMixSystemLoadPlugins(h.address());
        return h;
    }();
    return handle.address();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto* file = XMixFileCreate<XMixMemoryFile>();
    if (XMixFileOpen(file, data, u32(size), false, nullptr) != kXMixOk) {
        XMixFileFree(file);
        return 0;
    }
    CodecDescription* d = XMixCodecTagGetDescription();
    XMixCodec* codec = nullptr;
    if (XMixPluginFactoryCreateCodec(System()->plugins, d, &codec) != kXMixOk) abort();
    codec->file = file;
    codec->state.file = file;
    codec->state.fileSize = file->size;
    // Refusal is the expected result here; the tags are a side effect of the attempt.
    if (d->open(&codec->state, 0, nullptr) == kXMixOk) abort();
    u32 start = 0;
    XMixFileGetStartOffset(file, &start);
    if (start > size) abort();
    s32 count = 0;
    XMixTagListGetCount(codec->tags, &count, nullptr);
    for (s32 i = 0; i < count; ++i) {
        XMixTagOut tag = {};
        if (XMixTagListGet(codec->tags, nullptr, i, &tag) != kXMixOk) abort();
        if (!tag.name || std::strlen(tag.name) > 4 + 8) abort();
        volatile u8 sink = 0;
        // The volatile sink keeps these reads from being optimised away, so a length beyond the
        // tag's data can show up as a bad read.
        for (u32 k = 0; k < tag.length; ++k) sink = sink + static_cast<const u8*>(tag.data)[k];
    }
    // The file goes with the codec, so it is not freed separately as on the failed open above.
    XMixCodecRelease(codec);
    return 0;
}
