#pragma once
// A back end for tests: implements the command stream well enough to answer the
// core, and records every run and command it executes.

#include <functional>
#include <vector>

#include "graphics/core/GrDdi.h"
#include "graphics/core/GrDdiCallbacks.h"

struct RecordedCommand {
    u32 api;
    u32 device;
    u32 run;  // index of the execute call
    u32 opcode;
    std::vector<u8> bytes;  // the whole command (a batch with its contents)

    template <typename T>
    T As() const {
        return GrDdiRead<T>(bytes.data());
    }
};

class RecordingBackEnd {
public:
    // Serves both interfaces until destroyed.
    RecordingBackEnd();
    ~RecordingBackEnd();

    std::vector<u32> Opcodes() const;
    std::vector<RecordedCommand> Find(u32 opcode) const;
    void Clear() { commands.clear(), runs = 0; }

    std::vector<RecordedCommand> commands;
    u32 runs = 0;

    // Answer per opcode (0 unless set).
    u32 result[DDI_OPCODE_COUNT] = {};
    // DDI_ENUMERATE per interface (index 2 and 3).
    u32 enumerateResult[4] = {};
    u32 enumerateCaps[4] = {0, 0, 0, DDI_CAPS_SHADERS_1_1};
    // DDI_GET_WINDOW stores this.
    void* window = reinterpret_cast<void*>(0x1234);
    // DDI_READ_PIXELS hands these pixels to the read-back routine (null: none).
    const void* pixels = nullptr;
    u32 pixelFormat = 0;
    u32 pixelSize[2] = {};
    u32 pixelPitch = 0;
    // Called for every command after it is recorded, inside the execute call.
    std::function<void(const RecordedCommand&)> onCommand;

    const GrDdiCallbacks* callbacks = nullptr;

private:
    u32 Execute(u32 api, u32 device, u32 byteCount, const void* commands);
    static u32 Execute9(u32 device, u32 byteCount, const void* commands);
    static u32 Execute8(u32 device, u32 byteCount, const void* commands);

    GrDdiExecuteFn m_previous9;
    GrDdiExecuteFn m_previous8;
};
