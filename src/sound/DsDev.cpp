#include "sound/DsDev.h"

namespace {
class CDsDevice final : public DsDevice {};
CDsDevice s_device;
}  // namespace

SoundDevice* DsDeviceGet() {
    return &s_device;
}
