#include "sound/XMixDev.h"

namespace {
class CXMixDevice final : public XMixDevice {};
CXMixDevice s_device;
}  // namespace

SoundDevice* XMixDeviceGet() {
    return &s_device;
}
