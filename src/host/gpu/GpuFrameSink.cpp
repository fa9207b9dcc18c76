/*
 * Takes presented frames as colour words and either keeps the latest one in memory or encodes an
 * image as a PNG file. GpuWritePng builds the whole file in memory first: scanlines, a zlib stream
 * around them, then the chunks. It opens the path last, so refused arguments leave an existing
 * file untouched.
 */
#include "host/gpu/GpuFrameSink.h"

#include "base/rtl/Crc.h"

#include <algorithm>
#include <cstdio>

namespace host {

void GpuFrameBuffer::onFrame(const GpuFrame& frame) {
    width = frame.width;
    height = frame.height;
    ++frames;
    // The copy is stored without gaps between rows, whatever the frame's pitch, which is what at()
    // relies on.
    pixels.resize(size_t(width) * height);
    // Whole rows: a sink sees every frame, and a copy word by word was most of a
    // test frame's time.
    for (u32 y = 0; y < height; ++y)
        std::copy_n(frame.pixels + size_t(y) * frame.pitch, width, pixels.data() + size_t(y) * width);
}

namespace {

void PutBe32(std::vector<u8>& out, u32 v) {
    out.push_back(u8(v >> 24));
    out.push_back(u8(v >> 16));
    out.push_back(u8(v >> 8));
    out.push_back(u8(v));
}

void PutChunk(std::vector<u8>& out, const char* type, const std::vector<u8>& data) {
    PutBe32(out, u32(data.size()));
    // Taken after the length is written, because the checksum covers the chunk's type and data but
    // not its length.
    size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    PutBe32(out, CrcCompute(0, out.data() + start, out.size() - start));
}

}  // namespace

bool GpuWritePng(const std::string& path, u32 width, u32 height, const u32* pixels, u32 pitch, bool withAlpha) {
    if (width == 0 || height == 0 || !pixels) return false;
    const u32 channels = withAlpha ? 4 : 3;
    std::vector<u8> raw;
    raw.reserve(size_t(height) * (1 + width * channels));
    for (u32 y = 0; y < height; ++y) {
        raw.push_back(0);  // no filter
        for (u32 x = 0; x < width; ++x) {
            u32 c = pixels[size_t(y) * pitch + x];
            raw.push_back(u8(c >> 16));
            raw.push_back(u8(c >> 8));
            raw.push_back(u8(c));
            if (withAlpha) raw.push_back(u8(c >> 24));
        }
    }

    // zlib stream of stored blocks.
    std::vector<u8> z{0x78, 0x01};
    size_t pos = 0;
    do {
        // A stored block holds its length in 16 bits, followed by the complement: 70000 bytes
        // become blocks of 65535 and 4465, and only the second carries the final flag.
        size_t n = std::min<size_t>(65535, raw.size() - pos);
        bool last = pos + n == raw.size();
        z.push_back(last ? 1 : 0);
        z.push_back(u8(n));
        z.push_back(u8(n >> 8));
        z.push_back(u8(~n));
        z.push_back(u8(~n >> 8));
        z.insert(z.end(), raw.begin() + pos, raw.begin() + pos + n);
        pos += n;
    } while (pos < raw.size());
    // The Adler-32 checksum runs over the scanlines, not over the block headers placed between
    // them.
    u32 s1 = 1, s2 = 0;
    for (u8 b : raw) {
        s1 = (s1 + b) % 65521;
        s2 = (s2 + s1) % 65521;
    }
    PutBe32(z, (s2 << 16) | s1);

    std::vector<u8> file{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    std::vector<u8> header;
    PutBe32(header, width);
    PutBe32(header, height);
    header.push_back(8);                   // bits per channel
    header.push_back(withAlpha ? 6 : 2);   // colour type
    // Compression method, filter method and no interlacing.
    header.push_back(0);
    header.push_back(0);
    header.push_back(0);
    PutChunk(file, "IHDR", header);
    PutChunk(file, "IDAT", z);
    PutChunk(file, "IEND", {});

    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(file.data(), 1, file.size(), f) == file.size();
    // Closing flushes buffered bytes, so its result counts too. It stands before the && so that
    // the file is closed even after a short write.
    ok = std::fclose(f) == 0 && ok;
    return ok;
}

}  // namespace host
