// Cinematic scripts: the input (after two control bytes) arrives as script
// chunks of varying length, is parsed when an empty chunk ends it, and is
// then played: the server's orders (begin, scenes, characters, ending, skip)
// and frame steps alternate as the control bytes say, with a game view that
// answers the camera question. Nothing may crash, hang or read out of bounds.

#include "base/rtl/Prop.h"
#include "client/CiCliApi.h"
#include "client/CliNotify.h"

#include <vector>

namespace {

void Listen(u32 code, uintptr_t first, uintptr_t) {
    if (code != UI_MSG_CINEMATIC_CAMERA) return;
    const auto* ask = reinterpret_cast<const CiCliCameraAsk*>(first);
    const float at[3] = {10, 20, 0}, eye[3] = {110, 20, -30};
    for (int i = 0; i < 3; ++i) {
        ask->lookAt[i] = at[i];
        ask->eye[i] = eye[i];
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
    static const bool once = [] {
        static const CiCliServices quiet{};
        CiCliSetServices(&quiet);
        CliSetBroadcastHooksForTest(Listen);
        return true;
    }();
    (void)once;
    if (size < 2) return 0;
    u32 cutter = data[0] | u32(data[1]) << 8;
    data += 2;
    size -= 2;
    if (void* c = PropGet(kPropSlotCinematics)) {
        CiCliContextDestroy(c);
        PropSet(kPropSlotCinematics, nullptr);
    }
    for (size_t at = 0; at < size;) {
        cutter = cutter * 1103515245u + 12345u;
        size_t n = 1 + (cutter >> 16) % 1024;
        if (n > size - at) n = size - at;
        CiCliAddScriptData(u32(n), data + at);
        at += n;
    }
    CiCliAddScriptData(0, nullptr);
    CiCliBegin();
    CiCliSetCharacter(cutter & 7, (cutter >> 3) & 15, u"Aria");
    float eye[3], lookAt[3], fov;
    u32 flags = 0;
    for (u32 step = 0; step < 64 && CiCliIsPlaying(); ++step) {
        cutter = cutter * 1103515245u + 12345u;
        switch ((cutter >> 16) % 8) {
            case 0: CiCliPlayScene((cutter >> 20) % 8); break;
            case 1: CiCliEvent(cutter >> 24, 1); break;
            case 2:
                if (step > 40) CiCliSetEnding();
                break;
            case 3:
                if (step > 50) CiCliSkip();
                break;
            default: break;
        }
        CiCliStep(eye, lookAt, float((cutter >> 8) % 500) * 0.01f, &fov, &flags);
    }
    CiCliReset();
    return 0;
}
