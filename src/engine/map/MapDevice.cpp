/*
 * Sends the map's questions to the device through a replaceable pair of functions; the default
 * pair answers 0 while no device exists.
 */
#include "engine/map/MapDevice.h"

#include "graphics/core/GrDev.h"
#include "graphics/material/GrMaterial.h"

namespace {

u32 DeviceSetting(u32 index) {
    return GrDeviceExists() ? GrDeviceGetSetting(nullptr, index) : 0;
}

u32 DevicePrepare(HHandle material) {
    if (!GrDeviceExists() || !material) return 0;
    CRefObject* object = HandleGetObject(material, FourCC("grmt"));
    if (!object || !GrMaterialIsValid(object)) return 0;
    // A material without a program counts as drawable with no call to the device.
    return GrMatHasProgram(object) ? GrDevicePrepareMaterial(nullptr, material) : 1;
}

const MapDeviceOps kDevice = {DeviceSetting, DevicePrepare};
MapDeviceOps s_ops = kDevice;

}  // namespace

void MapDeviceSetOpsForTest(const MapDeviceOps* ops) {
    // The pair is copied, so the caller's struct need not outlive the call.
    s_ops = ops ? *ops : kDevice;
}

u32 MapDeviceSetting(u32 index) {
    return s_ops.setting(index);
}

u32 MapDevicePrepare(HHandle material) {
    return material ? s_ops.prepare(material) : 0;
}
