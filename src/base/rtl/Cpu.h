#pragma once
// What the processor offers beyond the build's baseline, asked once.

// True when the processor runs 256-bit integer vectors (AVX2); false off x86.
bool CpuHasAvx2();
