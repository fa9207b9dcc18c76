#pragma once
// What the Direct3D 9 and Direct3D 8 back ends share: the device window class,
// whose procedure hands each message to the back end that made the window,
// presenting frames into a window, and small format and plane helpers.

#include <string>

#include "base/rtl/Types.h"
#include "host/gpu/GpuTypes.h"
#include "host/win/HostWin.h"

// Creates a window of the shared device class; `proc` receives every message of
// it, the create message carrying `param` as its creation parameter.
host::WinId DxWinClassCreate(host::WinProc proc, const std::u16string& title, u32 style, const host::Rect& rect,
                             uintptr_t param, host::HCursor classCursor);
// A sink that copies each presented frame into the window.
host::FrameSink* DxWinMakeSink(host::WinId window);

// 1 for the 24- and 32-bit colour formats (20, 21, 22), else 0.
u32 DxFormatIs32Bit(host::GpuFormat format);
// Bits per pixel of a surface format (0 when unknown).
u32 DxFormatBits(host::GpuFormat format);
// Replaces the plane by the plane as a row vector times the 4 x 4 matrix.
void DxPlaneTransform(float plane[4], const float* matrix);
// 1 when a 16-bit render target may be used: workaround bit 0x4 clear, or a 16-bit display.
u32 DxRenderTarget16Ok(u32 workarounds, host::GpuFormat display);
// Bytes of a texture from level `lod` on: with more than one level the level's
// size times 4/3, with one level the top level's size.
u32 DxTexLevelSize(u32 width, u32 height, u32 bitsPerPixel, u32 levels, u32 lod);
