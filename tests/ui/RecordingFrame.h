#pragma once
// A child frame that stands in for a window in the world view's tests: it
// draws nothing, lets the mouse through, answers every control message with 0
// and keeps the codes of the messages it gets (per frame id). Game thread only.

#include <unordered_map>
#include <vector>

#include "base/rtl/Types.h"
#include "frames/FrApi.h"

namespace IRecordingFrame {
inline std::unordered_map<u32, std::vector<u32>>& Messages() {
    static std::unordered_map<u32, std::vector<u32>> messages;
    return messages;
}
}  // namespace IRecordingFrame

inline u32 RecordingFrameProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    auto& messages = IRecordingFrame::Messages();
    if (info->code == FrMsgAttach) {
        // A new frame under an old id starts afresh; the record outlives the
        // frame's detach for the test to read.
        messages[info->frameId] = {FrMsgAttach};
        const u32 r = FrameDefProc(info, w, l);
        FrameSetMouseFlags(info->frameId, 0, ~0u);
        return r;
    }
    messages[info->frameId].push_back(info->code);
    if (info->code >= FrMsgFirstControl && info->code < FrMsgUiBase) return 0;
    return FrameDefProc(info, w, l);
}

// The message codes the frame got, oldest first.
inline std::vector<u32> RecordingFrameMessages(u32 frame) {
    const auto& messages = IRecordingFrame::Messages();
    const auto it = messages.find(frame);
    return it == messages.end() ? std::vector<u32>{} : it->second;
}

inline void RecordingFrameForget() {
    IRecordingFrame::Messages().clear();
}
