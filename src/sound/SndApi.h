#pragma once
// What the start-up asks of the sound engine.

#include "base/rtl/Types.h"

// Output kinds.
constexpr u32 kSndDeviceDriver = 1;  // ASIO or WinMM as chosen by parameter
constexpr u32 kSndDeviceDirect = 2;
constexpr u32 kSndDeviceMute = 3;
constexpr u32 kSndDeviceNone = 4;

// Parameter keys.
constexpr u32 kSndParamAsio = 0x30027BEA;
constexpr u32 kSndParamWinMm = 0x30311CD0;
constexpr u32 kSndParamFastBuffers = 0x636FFF0F;

void SndSetDeviceKind(u32 kind);
void SndSetParam(u32 key, u32 value);
// Profile files by path or file-id name.
void SndLoadCategories(const char16_t* name);
void SndLoadEnvironments(const char16_t* name);
// 1 when started; 0 (logged) when not available. seed null: from the thread's
// random generator.
u32 SndInitialize(const u32* seed);
void SndShutdown();
void SndSetFocus(u32 focus);
