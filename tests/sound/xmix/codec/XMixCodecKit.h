/*
 * Supplies the codec tests with fixture bytes and with a codec tied by hand to its file and system
 * before its open callback runs. The constructor leaves the outcome in result, and codec stays
 * null if the file could not be opened, so a test checks result before calling wave or readAll.
 * The object keeps its own copy of the bytes, which outlives the codec released in the destructor.
 */
#pragma once
// A codec from the factory over bytes in memory (seekable or not), opened as
// sound creation would open it; the codec owns the file and frees it.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "XMixRiffWriter.h"
#include "sound/xmix/xmix_codec.h"
#include "sound/xmix/xmix_file.h"
#include "sound/xmix/xmix_pluginfactory.h"
#include "sound/xmix/xmix_systemi.h"

namespace xmixtest {

inline Bytes Fixture(const std::string& name) {
    std::ifstream in(std::string(KV_TEST_DATA) + "/sound/" + name, std::ios::binary);
    EXPECT_TRUE(in.good()) << name;
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

class OpenedCodec {
public:
    OpenedCodec(XMixSystemObject* system, CodecDescription* d, const Bytes& bytes, bool seekable = true,
                u32 mode = 0, void* extra = nullptr)
        : m_bytes(bytes) {
        if (!system->pluginsLoaded) {
            EXPECT_EQ(XMixSystemLoadPlugins(system), kXMixOk);
        }
        auto* file = XMixFileCreate<XMixMemoryFile>();
        if (!seekable) file->flags &= ~kXMixFileSeekable;
        result = XMixFileOpen(file, m_bytes.data(), u32(m_bytes.size()), false, nullptr);
        if (result != kXMixOk) {
            // No codec exists yet to own the file, so it is freed here.
            XMixFileFree(file);
            return;
        }
        EXPECT_EQ(XMixPluginFactoryCreateCodec(system->plugins, d, &codec), kXMixOk);
        // The open callback receives just the state, so the file, size and system have to be in
        // place before it is called.
        codec->file = file;
        codec->state.file = file;
        codec->state.fileSize = file->size;
        codec->mode = mode;
        codec->system = system;
        result = d->open(&codec->state, mode, extra);
    }
    ~OpenedCodec() {
        if (codec) XMixCodecRelease(codec);
    }
    XMixCodecWaveFormat wave() {
        XMixCodecWaveFormat w = {};
        EXPECT_EQ(XMixCodecGetWaveFormat(codec, 0, &w), kXMixOk);
        return w;
    }
    // Reads in pieces of at most piece bytes until the end.
    Bytes readAll(u32 piece = 4096) {
        Bytes out;
        Bytes buffer(piece);
        // The bound ends the loop for a codec that keeps returning data without reporting an end.
        for (int guard = 0; guard < 100000; ++guard) {
            u32 got = 0;
            XMixResult r = codec->description.read(&codec->state, buffer.data(), piece, &got);
            // Bytes delivered together with an error, such as the end of the file, are kept.
            out.insert(out.end(), buffer.begin(), buffer.begin() + std::min(got, piece));
            if (r != kXMixOk || got == 0) break;
        }
        return out;
    }
    XMixCodec* codec = nullptr;
    XMixResult result = kXMixErrInternal;

private:
    Bytes m_bytes;
};

}  // namespace xmixtest
