// Hardware lights: the core's description becomes a device light, kept in the
// record, and is switched on again by the next batch that uses it.

#include <cstring>

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "graphics/core/GrDdi.h"
#include "graphics/d3d8/DxDev.h"
#include "graphics/d3d9/DxShared.h"

using namespace IDx8;

namespace {

constexpr float kNoRange = 1e19f;

// The words hold raw float bits, so they are copied and not converted from integers.
float Word(const GrDdiSetLights& cmd, u32 i) {
    float v;
    std::memcpy(&v, &cmd.words[i], 4);
    return v;
}

}  // namespace

u32 DxLightSet(DxDevice* d, const void* command) {
    const GrDdiSetLights cmd = GrDdiRead<GrDdiSetLights>(command);
    KV_ASSERTM(d->device, "light without a device");
    // Nothing is recorded for a lost device; the caller has to send the light again.
    if (d->lost) return DDI_DEVICE_LOST;
    KV_ASSERTM(cmd.slot < 32, "DDI_SET_LIGHTS: light number out of range");
    const bool point = cmd.words[0] != 0;
    host::GpuLight l;
    l.type = point ? host::GpuLightType::Point : host::GpuLightType::Directional;
    // The three colour words are taken in reverse order, the last one first, for diffuse and
    // ambient alike.
    l.diffuse = {Word(cmd, 3), Word(cmd, 2), Word(cmd, 1), 0};
    l.ambient = {Word(cmd, 6), Word(cmd, 5), Word(cmd, 4), 0};
    l.specular = {0, 0, 0, 0};
    const float v[3] = {Word(cmd, 7), Word(cmd, 8), Word(cmd, 9)};
    if (point) {
        std::memcpy(l.position, v, sizeof v);
        std::memset(l.direction, 0, sizeof l.direction);
    } else {
        std::memcpy(l.direction, v, sizeof v);
        std::memset(l.position, 0, sizeof l.position);
        // A light without a direction lights nothing sensible: it stays off.
        if (v[0] == 0 && v[1] == 0 && v[2] == 0) {
            if (DxFirstTime(DxBindLogged().lightDirection))
                LogPrintA(2, "Directional light %u without a direction left off\n", cmd.slot);
            // Only this slot's bit is cleared. The light recorded for the slot earlier stays in
            // d->lights, and the device is not called.
            d->lightEnabled &= ~(1u << cmd.slot);
            return DDI_OK;
        }
    }
    const float start = Word(cmd, 10), range = Word(cmd, 11);
    // With only the linear term, brightness is 1 / (attenuation1 * distance). A range of 64 gives
    // 0.5, so the light has fallen to 1/32 where the range cuts it off. Directional lights, and
    // point lights whose start is kNoRange or more, keep full strength.
    if (point && start < kNoRange) {
        l.attenuation0 = 0;
        l.attenuation1 = 32.0f / range;
        l.attenuation2 = 0;
        l.range = range > kNoRange ? kNoRange : range;
    } else {
        l.attenuation0 = 1;
        l.attenuation1 = l.attenuation2 = 0;
        l.range = kNoRange;
    }
    if (d->adapter.workarounds & 0x1000000) {
        const host::GpuMatrix identity;
        DX8_CHECK(d->device->setTransform(host::GpuTransform::View, identity));
        DX8_CHECK(d->device->setTransform(host::GpuTransform::Projection, identity));
    }
    DX8_CHECK(d->device->setLight(cmd.slot, l));
    // The record is written after the device has been given the light, and holds the range already
    // limited to kNoRange.
    d->lights[cmd.slot] = l;
    d->lightEnabled &= ~(1u << cmd.slot);
    return DDI_OK;
}
