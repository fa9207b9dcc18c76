/*
 * Registers static entry points in back-end slots 2 and 3 that forward to the active recorder.
 * Execute walks a run command by command, picks an answer, fills in the outputs of enumerate,
 * window and read-back commands, stores a copy and calls onCommand. The entry points find their
 * object through one shared pointer, which destruction clears, so recorders must not overlap.
 */
#include "RecordingBackEnd.h"

#include <algorithm>

namespace {
RecordingBackEnd* s_active = nullptr;
}

RecordingBackEnd::RecordingBackEnd() {
    // Set before registration, since the entry points dereference it without a check.
    s_active = this;
    m_previous9 = GrDdiSetBackEnd(3, Execute9);
    m_previous8 = GrDdiSetBackEnd(2, Execute8);
}

RecordingBackEnd::~RecordingBackEnd() {
    GrDdiSetBackEnd(3, m_previous9);
    GrDdiSetBackEnd(2, m_previous8);
    s_active = nullptr;
}

std::vector<u32> RecordingBackEnd::Opcodes() const {
    std::vector<u32> out;
    for (const RecordedCommand& c : commands) out.push_back(c.opcode);
    return out;
}

std::vector<RecordedCommand> RecordingBackEnd::Find(u32 opcode) const {
    std::vector<RecordedCommand> out;
    std::copy_if(commands.begin(), commands.end(), std::back_inserter(out),
                 [opcode](const RecordedCommand& c) { return c.opcode == opcode; });
    return out;
}

u32 RecordingBackEnd::Execute9(u32 device, u32 byteCount, const void* commands) {
    return s_active->Execute(3, device, byteCount, commands);
}

u32 RecordingBackEnd::Execute8(u32 device, u32 byteCount, const void* commands) {
    return s_active->Execute(2, device, byteCount, commands);
}

u32 RecordingBackEnd::Execute(u32 api, u32 device, u32 byteCount, const void* run) {
    const u32 runIndex = runs++;
    u32 last = DDI_OK;
    // GrDdiPeek sets extent to the length of the current command, which is also the step to the
    // next one.
    for (u32 offset = 0, extent = 0; offset < byteCount; offset += extent) {
        const GrDdiCommand header = GrDdiPeek(run, byteCount, offset, &extent);
        const u8* at = static_cast<const u8*>(run) + offset;
        RecordedCommand cmd{api, device, runIndex, header.opcode, std::vector<u8>(at, at + extent)};
        // The range check keeps an unknown opcode from indexing past the result table.
        u32 answer = header.opcode < DDI_OPCODE_COUNT ? result[header.opcode] : DDI_UNKNOWN_OPCODE;
        switch (header.opcode) {
            case DDI_CREATE_DEVICE:
                callbacks = cmd.As<GrDdiCreateDevice>().callbacks;
                break;
            case DDI_ENUMERATE: {
                const GrDdiEnumerate e = cmd.As<GrDdiEnumerate>();
                // The answer for this interface replaces the one from the result table.
                answer = enumerateResult[api];
                if (e.caps) *e.caps = enumerateCaps[api];
                break;
            }
            case DDI_GET_WINDOW:
                *cmd.As<GrDdiGetWindow>().window = window;
                break;
            case DDI_READ_PIXELS: {
                const GrDdiReadPixels r = cmd.As<GrDdiReadPixels>();
                // The wanted size is the command's own pair of words.
                const u32* wanted = reinterpret_cast<const u32*>(at + offsetof(GrDdiReadPixels, width));
                r.readBack(r.destination, r.format, wanted, pixels, pixelFormat, pixelSize,
                           pixelPitch);
                break;
            }
        }
        commands.push_back(std::move(cmd));
        // cmd has been moved from, so the callback gets the stored copy. That reference holds only
        // until commands grows or is cleared.
        if (onCommand) onCommand(commands.back());
        last = answer;
    }
    // Only the last command's answer leaves the run, and an empty run gives DDI_OK. A lost device
    // and DDI_RESULT_3 are also reported as DDI_OK.
    return last == DDI_DEVICE_LOST || last == DDI_RESULT_3 ? DDI_OK : last;
}
