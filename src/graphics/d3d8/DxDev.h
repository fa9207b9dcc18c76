#pragma once
// The Direct3D 8 back end's device record and the operations its modules share.
// Runs on the software device's Direct3D 8 face.

#include "base/rtl/Types.h"
#include "graphics/core/GrDdiCallbacks.h"
#include "host/gpu/GpuDevice8.h"

namespace IDx8 {

struct DxDevice {
    u32 clipPlaneCount = 0;
    u32 deviceIndex = 0;
    u32 bindingHeld = 0;  // this record took one use of the binding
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

// ---- device lifecycle ----
u32 DxDevCreate(IDx8::DxDevice* d, const void* command);
void DxDevDestroy(IDx8::DxDevice* d);
