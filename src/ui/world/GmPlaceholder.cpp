#include "ui/world/GmPlaceholder.h"

#include <unordered_map>

#include "frames/FrApi.h"
#include "ui/hud/GmCoreAction.h"

namespace {
std::unordered_map<u32, std::vector<u32>> s_messages;
void (*s_recorder)(const char*) = nullptr;

void Hook(const char* name) {
    if (s_recorder) s_recorder(name);
}
}  // namespace

u32 GmPlaceholderProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    s_messages[info->frameId].push_back(info->code);
    if (info->code == FrMsgDetach) {
        // The record outlives the frame for the tests; a new frame under the
        // same id starts afresh at its attach.
    } else if (info->code == FrMsgAttach) {
        s_messages[info->frameId] = {FrMsgAttach};
        const u32 r = FrameDefProc(info, w, l);
        // It shows nothing, so the mouse goes through it to what lies below.
        FrameSetMouseFlags(info->frameId, 0, ~0u);
        return r;
    }
    if (info->code >= FrMsgFirstControl && info->code < FrMsgUiBase) return 0;
    return FrameDefProc(info, w, l);
}

std::vector<u32> GmPlaceholderMessages(u32 frame) {
    const auto it = s_messages.find(frame);
    return it == s_messages.end() ? std::vector<u32>{} : it->second;
}

void GmPlaceholderForget() {
    s_messages.clear();
}

void GmPlaceholderSetHookRecorder(void (*recorder)(const char*)) {
    s_recorder = recorder;
}

void GmPlaceholderRecordHook(const char* hook) { Hook(hook); }


void GmPlaceholderSeamsReset() {
    GmCoreActionResetForTest();
}
