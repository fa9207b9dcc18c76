#pragma once
// The Direct3D 8 back end's device record and the operations its modules share.
// Runs on the software device's Direct3D 8 face.

#include "base/rtl/Types.h"
#include "graphics/core/GrDdiCallbacks.h"
#include "host/gpu/GpuDevice8.h"

namespace IDx8 {

// Capability flags of an adapter.
enum : u32 {
    DX8CAPS_CUBE_MIP = 0x1,
    DX8CAPS_ANISOTROPIC = 0x2,
    DX8CAPS_TRILINEAR = 0x4,
    DX8CAPS_GAMMA = 0x8,
    DX8CAPS_HAL = 0x10,
    DX8CAPS_HW_RASTER = 0x20,
    DX8CAPS_HW_TNL = 0x40,
    DX8CAPS_ALWAYS = 0x80,
    DX8CAPS_MULTISAMPLE_2 = 0x100,
    DX8CAPS_MULTISAMPLE_3 = 0x200,
    DX8CAPS_MULTISAMPLE_4 = 0x400,
    DX8CAPS_NONPOW2 = 0x800,
    DX8CAPS_PIXEL_SHADERS = 0x1000,
    DX8CAPS_REFERENCE = 0x8000,
    DX8CAPS_TARGET_TEXTURES = 0x10000,
    DX8CAPS_TARGET_ALPHA = 0x20000,
    DX8CAPS_VS_USABLE = 0x80000,
    DX8CAPS_VERTEX_SHADERS = 0x100000,
    DX8CAPS_UBYTE4 = 0x200000,
    DX8CAPS_WINDOWED = 0x400000,
};

struct DxAdapter {
    u32 ordinal = 0;
    u32 workarounds = 0;
    u32 deviceType = 0;
    u32 capabilities = 0;
    u32 deviceId = 0;
    u32 vendorId = 0;
    u32 clipPlanes = 0;
    u32 vertexShaderMarker = 0;
    u32 classA = 1, classB = 1;
    u32 pixelShaderVersion = 0;
    u32 textureStages = 0;
    char16_t vendorName[32] = {};
    u32 videoMemory = 0;
};

struct DxDevice {
    u32 clipPlaneCount = 0;
    u32 deviceIndex = 0;
    u32 bindingHeld = 0;  // this record took one use of the binding
    DxAdapter adapter;
    host::GpuDevice8* device = nullptr;
    u32 driverError = 0;  // draw batches are skipped until the next present
    u32 lost = 0;
    u32 frameNumber = 0;
};

// The core's operations, copied by DDI_CREATE_DEVICE; a later create replaces them.
extern GrDdiCallbacks gCallbacks;

// A command handler: the device record (null for the queries that need none)
// and the command, header first. Answers the command's result.
using DxDdiHandler = u32 (*)(DxDevice* device, const void* command);

// The handler of an opcode (0 to 34). Tests put their own in place to drive
// the executor's rules; the previous handler is returned.
DxDdiHandler DxDdiSetHandler(u32 opcode, DxDdiHandler handler);

// The record of a device index (null when none), and the table's size.
DxDevice* DxDdiRecord(u32 deviceIndex);
u32 DxDdiTableSize();
// True while a thread owns the back end.
bool DxDdiClaimed();

}  // namespace IDx8

// ---- binding: the device system, held while records use it ----
host::GpuSystem8* DxBindGet();
u32 DxBindAcquire();
void DxBindRelease();
u32 DxBindUseCount();
// Forgets the binding (tests; no record may hold it).
void DxBindResetForTests();

// ---- adapters and driver workarounds ----
// Rebuilds the adapter list from the system; DxEnumClear empties it.
void DxEnumAdapters(host::GpuSystem8* system);
void DxEnumClear();
u32 DxGetAdapter(u32 index, IDx8::DxAdapter* out);
// Forgets the once-per-process video memory figure (tests).
void DxEnumForgetVideoMemory();
u32 DxEnumCommand(IDx8::DxDevice* d, const void* command);
u32 DxEnum2Command(IDx8::DxDevice* d, const void* command);
// Workaround bits of a family, class, operating-system id and driver version
// (product << 48 | version << 32 | subversion << 16 | build).
u32 DxCompatRules(u32 family, u32 deviceClass, u32 osId, u64 driverVersion);
// Fills workarounds, ids, class values and vendor name of a record.
void DxCompatApply(IDx8::DxAdapter* adapter);

// ---- device lifecycle ----
u32 DxDevCreate(IDx8::DxDevice* d, const void* command);
void DxDevDestroy(IDx8::DxDevice* d);
