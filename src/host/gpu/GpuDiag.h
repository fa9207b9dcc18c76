#pragma once
// Test switches of the software device (GpuFaults) and its record of calls
// (GpuCallLog), with which tests check that callers set state only when it changes.

#include "host/gpu/GpuTypes.h"

#include <functional>
#include <string>
#include <vector>

namespace host {

struct GpuCaps;

// Failures a test can make the device report. One set per process, read by the
// system and every device; tests reset it with GpuFaults::reset().
struct GpuFaults {
    bool systemUnavailable = false;     // bindGpuSystem9() answers null
    bool loseOnNextPresent = false;     // the next present reports a lost device
    u32 lostChecks = 0;                 // cooperative-level checks answering "lost" before "not reset"
    std::vector<GpuFormat> createFailsForDepth;  // device creation fails with these depth formats
    std::vector<GpuFormat> resetFailsForDepth;   // reset fails with these depth formats
    bool outOfVideoMemoryOnNextCreate = false;   // next default-pool resource fails
    bool internalErrorOnNextDraw = false;        // the next draw reports a driver internal error
    u32 maxProgramInstructions = 0;              // programs with more instruction slots are refused; 0: no limit
    u64 videoMemoryBytes = u64(256) << 20;       // the adapter's video memory
    bool reportMultisample = false;  // report 2 and 4 samples; they are accepted and drawn single-sampled
    // The adapter's identity as the identifier reports it.
    u32 vendorId = 0, deviceId = 0;
    u64 driverVersion = (u64(1) << 48) | 1;  // 1.0.0.1
    // Edits the capabilities the system and its devices report (null: none).
    std::function<void(GpuCaps&)> editCaps;
    // Replaces the diagnostics report's video memory text when not empty.
    std::string videoMemoryText;
    // The Direct3D 8 face.
    bool system8Unavailable = false;          // bindGpuSystem8() answers null
    u32 validateStageLimit = 0;               // validation refuses more active stages; 0: no limit
    bool noUByte4 = false;                    // UBYTE4 vertex data is neither reported nor accepted
    bool internalErrorOnNextCopyOrTarget = false;  // the next copy or target change: internal error

    static GpuFaults& get();
    static void reset() { get() = GpuFaults{}; }
};

// What a call log entry records.
enum class GpuCall : u32 {
    SetRenderState,          // a = state, b = value
    SetSamplerState,         // a = sampler, b = state, c = value
    SetTextureStageState,    // a = stage, b = state, c = value
    SetTexture,              // a = stage, b = 1 when a texture, 0 for none
    SetVertexShader,         // a = 1 when a program
    SetPixelShader,          // a = 1 when a program
    SetVertexShaderConstant, // a = first register, b = count
    SetPixelShaderConstant,  // a = first register, b = count
    SetFvf,                  // a = format word
    SetVertexLayout,         // a = 1 when a layout
    SetStreamSource,         // a = stream, b = offset, c = stride
    SetIndices,              // a = 1 when a buffer
    SetViewport,             // a = x, b = y, c = width << 16 | height
    SetRenderTarget,         // a = index
    SetDepthSurface,         // a = 1 when a surface
    SetMaterial,
    SetGammaRamp,
    Clear,                   // a = flags, b = colour
    BeginScene,
    EndScene,
    Present,
    Reset,
    Draw,                    // a = primitive type, b = primitive count
    DrawIndexed,             // a = primitive type, b = primitive count
    DrawUser,                // a = primitive type, b = primitive count
    CreateTexture,           // a = width, b = height, c = format
    CreateVertexShader,
    CreatePixelShader,
    CreateBuffer,            // a = size, b = usage
    GetRenderTargetData,
    LockBuffer,              // a = offset, b = size, c = flags
    EvictManaged,
    // The Direct3D 8 face.
    SetTransform,            // a = transform number
    SetLight,                // a = light number
    LightEnable,             // a = light number, b = 1 when on
    SetVertexShader8,        // a = format word or program handle
    DeleteVertexShader,      // a = handle
    DeletePixelShader,       // a = handle
    CopyRects,
    ValidateDevice,
    UpdateTexture,
};

struct GpuCallEntry {
    GpuCall call;
    u32 a = 0, b = 0, c = 0;
};

class GpuCallLog {
public:
    void setEnabled(bool on) { enabled_ = on; }
    bool enabled() const { return enabled_; }
    void record(GpuCall call, u32 a = 0, u32 b = 0, u32 c = 0) {
        if (enabled_) entries_.push_back({call, a, b, c});
    }
    const std::vector<GpuCallEntry>& entries() const { return entries_; }
    void clear() { entries_.clear(); }
    u32 count(GpuCall call) const;
    u32 count(GpuCall call, u32 a) const;
    u32 count(GpuCall call, u32 a, u32 b) const;

private:
    bool enabled_ = false;
    std::vector<GpuCallEntry> entries_;
};

}  // namespace host
