#pragma once
// Where presented frames go: the window layer, a test buffer, and (when the
// environment variable KORVANE_FRAME_DUMP names a folder) numbered PNG files.

#include "base/rtl/Types.h"

#include <string>
#include <vector>

namespace host {

// A presented frame: colour words with red in bits 16-23, opaque.
struct GpuFrame {
    u32 width = 0, height = 0;
    u32 pitch = 0;  // words per row
    const u32* pixels = nullptr;
    u32 number = 0;  // counts presents of the device, from 1
    uintptr_t window = 0;
};

class FrameSink {
public:
    virtual ~FrameSink() = default;
    // The frame's pixels are valid only during the call.
    virtual void onFrame(const GpuFrame& frame) = 0;
};

// Keeps the last frame, for tests.
class GpuFrameBuffer : public FrameSink {
public:
    void onFrame(const GpuFrame& frame) override;
    u32 width = 0, height = 0, frames = 0;
    std::vector<u32> pixels;
    u32 at(u32 x, u32 y) const { return pixels[y * width + x]; }
};

// Writes colour words as an 8-bit RGB (or RGBA) PNG file with stored blocks.
bool GpuWritePng(const std::string& path, u32 width, u32 height, const u32* pixels, u32 pitch,
                 bool withAlpha);

}  // namespace host
