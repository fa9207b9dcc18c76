#include "ui/store/AtPartyStart.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Handle.h"
#include "platform/storage/File.h"
#include "ui/overhead/AtSteps.h"

namespace {
constexpr u32 kPartyMarkerFile = 9125;
HFrameImageList s_images = nullptr;
bool s_started = false;
}  // namespace

void AtPartyStartup() {
    KV_ASSERTM(!s_started, "AtPartyStart: started twice");
    AtBaseStartup();
    AtAvoidStartup();
    AtGlobalsStartup();
    AtModelNumberStartup();
    AtModelTextStartup();
    char16_t name[16];
    FileIdToName(kPartyMarkerFile, name);
    s_images = FrameImageListLoad(17, 7, 0, {16, 16}, {16, 16}, name, 1);
    s_started = true;
}

void AtPartyShutdown() {
    AtBaseShutdown();
    AtAvoidShutdown();
    AtModelNumberShutdown();
    if (s_images) HandleClose(s_images);
    s_images = nullptr;
    s_started = false;
}

void AtPartyStep(u32 value) {
    AtAvoidStep(0, value);
}

HFrameImageList AtPartyImages() {
    return s_images;
}
