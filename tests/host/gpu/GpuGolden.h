#pragma once
// Small golden pictures of the software device, compared exactly. The goldens live
// in tests/data/gpu/<name>.png; to make them again after a deliberate change:
//   KV_UPDATE_GOLDENS=1 scripts/test.sh -L host
// On a mismatch the test writes <name>.actual.png and <name>.diff.png (differing
// pixels white) into its working folder.

#include "host/gpu/GpuFrameSink.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace host::test {

inline u32 PngBig32(const u8* p) {
    return (u32(p[0]) << 24) | (u32(p[1]) << 16) | (u32(p[2]) << 8) | p[3];
}

// An 8-bit RGB or RGBA PNG as opaque colour words; false when it cannot be read.
inline bool ReadPng(const std::string& path, u32& width, u32& height, std::vector<u32>& out) {
    std::ifstream f(path, std::ios::binary);
    std::vector<u8> file((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    static const u8 kSignature[8] = {0x89, 'P', 'N', 'G', 13, 10, 26, 10};
    if (file.size() < 8 || std::memcmp(file.data(), kSignature, 8) != 0) return false;
    std::vector<u8> idat;
    u32 channels = 0;
    width = height = 0;
    for (size_t at = 8; at + 12 <= file.size();) {
        const u32 length = PngBig32(&file[at]);
        if (length > file.size() - at - 12) return false;
        const u8* type = &file[at + 4];
        const u8* data = &file[at + 8];
        if (!std::memcmp(type, "IHDR", 4) && length >= 13) {
            width = PngBig32(data);
            height = PngBig32(data + 4);
            if (data[8] != 8 || (data[9] != 2 && data[9] != 6) || data[12] != 0) return false;
            channels = data[9] == 6 ? 4 : 3;
        } else if (!std::memcmp(type, "IDAT", 4)) {
            idat.insert(idat.end(), data, data + length);
        }
        at += 12 + length;
    }
    if (!channels || width == 0 || height == 0 || width > 4096 || height > 4096) return false;
    const size_t stride = size_t(width) * channels;
    std::vector<u8> raw(size_t(height) * (stride + 1));
    uLongf rawSize = uLongf(raw.size());
    if (uncompress(raw.data(), &rawSize, idat.data(), uLong(idat.size())) != Z_OK || rawSize != raw.size())
        return false;
    std::vector<u8> prev(stride, 0), row(stride);
    out.assign(size_t(width) * height, 0);
    for (u32 y = 0; y < height; ++y) {
        const u8* in = &raw[y * (stride + 1)];
        const u8 filter = in[0];
        for (size_t i = 0; i < stride; ++i) {
            const int a = i >= channels ? row[i - channels] : 0, b = prev[i], c = i >= channels ? prev[i - channels] : 0;
            int pred = 0;
            switch (filter) {
            case 0: pred = 0; break;
            case 1: pred = a; break;
            case 2: pred = b; break;
            case 3: pred = (a + b) / 2; break;
            case 4: {
                const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
                pred = pa <= pb && pa <= pc ? a : (pb <= pc ? b : c);
                break;
            }
            default: return false;
            }
            row[i] = u8(in[1 + i] + pred);
        }
        for (u32 x = 0; x < width; ++x) {
            const u8* p = &row[x * channels];
            out[size_t(y) * width + x] = 0xFF000000u | (u32(p[0]) << 16) | (u32(p[1]) << 8) | p[2];
        }
        prev = row;
    }
    return true;
}

// Compares a picture with the golden PNG at path: a pixel differs when one of
// its colour channels is more than tolerance away, and at most maxBeyond
// pixels may differ. With KV_UPDATE_GOLDENS=1 in the environment the golden
// is written instead. On a mismatch <name>.actual.png and <name>.diff.png
// (differing pixels white) go into the working folder.
inline void ExpectGoldenAt(const std::string& path, const std::string& name, const std::vector<u32>& pixels,
                           u32 width, u32 height, u32 tolerance = 0, u32 maxBeyond = 0) {
    std::vector<u32> opaque(pixels);
    for (u32& p : opaque) p |= 0xFF000000u;
    const char* update = std::getenv("KV_UPDATE_GOLDENS");
    if (update && std::strcmp(update, "1") == 0) {
        ASSERT_TRUE(GpuWritePng(path, width, height, opaque.data(), width, false)) << path;
        return;
    }
    u32 w = 0, h = 0;
    std::vector<u32> golden;
    ASSERT_TRUE(ReadPng(path, w, h, golden)) << "no golden " << path << " (KV_UPDATE_GOLDENS=1 writes it)";
    if (w != width || h != height) {
        GpuWritePng(name + ".actual.png", width, height, opaque.data(), width, false);
        ADD_FAILURE() << name << ": the picture is " << width << "x" << height << ", the golden " << path << " " << w
                      << "x" << h << "; see " << name << ".actual.png";
        return;
    }
    std::vector<u32> diff(opaque.size(), 0xFF000000u);
    u32 differing = 0;
    for (size_t i = 0; i < opaque.size(); ++i)
        for (u32 shift : {0u, 8u, 16u}) {
            const int a = int(opaque[i] >> shift & 0xFF), b = int(golden[i] >> shift & 0xFF);
            if (u32(std::abs(a - b)) > tolerance) {
                diff[i] = 0xFFFFFFFFu;
                ++differing;
                break;
            }
        }
    if (differing > maxBeyond) {
        GpuWritePng(name + ".actual.png", width, height, opaque.data(), width, false);
        GpuWritePng(name + ".diff.png", width, height, diff.data(), width, false);
        ADD_FAILURE() << name << ": " << differing << " pixels differ by more than " << tolerance << " from " << path
                      << "; see " << name << ".actual.png and " << name << ".diff.png";
    }
}

// Compares an opaque picture exactly with its golden in tests/data/gpu, or
// writes the golden when asked to.
inline void ExpectGolden(const std::string& name, const std::vector<u32>& pixels, u32 width, u32 height) {
    ExpectGoldenAt(std::string(KV_TEST_DATA) + "/gpu/" + name + ".png", name, pixels, width, height);
}

}  // namespace host::test
