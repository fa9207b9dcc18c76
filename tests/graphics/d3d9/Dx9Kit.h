#pragma once
// Drives the Direct3D 9 back end on the software device: command runs built
// from the stream's records, and a core stand-in that keeps the settings.

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "graphics/core/GrDdi.h"
#include "graphics/core/GrDdiCallbacks.h"
#include "graphics/d3d9/Dx9Ddi.h"
#include "graphics/d3d9/Dx9Dev.h"

struct Dx9Core {
    u32 settings[3][24] = {};
    u32 set[3] = {};
    u32 mode = 2;
    u32 updates = 0;
    u32 counters[32] = {};
    uintptr_t parent = 0;
    // The cursor texture: alpha and colour planes of 32 x 32.
    u8 alpha[32 * 32] = {};
    u32 color[32 * 32] = {};
    u32 notified = 0;

    void Set(u32 m, u32 setting, u32 value) {
        settings[m][setting] = value;
        set[m] |= 1u << setting;
    }
    bool Has(u32 m, u32 setting) const { return (set[m] >> setting) & 1; }
    u32 Get(u32 m, u32 setting) const { return settings[m][setting]; }

    static Dx9Core* active;
    GrDdiCallbacks Table();
};

class CmdRun {
public:
    template <typename T>
    CmdRun& Add(const T& cmd) {
        size_t at = bytes.size();
        bytes.resize(at + sizeof(T));
        std::memcpy(bytes.data() + at, &cmd, sizeof(T));
        return *this;
    }
    u32 Send(u32 device) const { return Dx9DdiExecute(device, u32(bytes.size()), bytes.data()); }
    std::vector<u8> bytes;
};

template <typename T>
u32 Send(u32 device, const T& cmd) {
    return CmdRun().Add(cmd).Send(device);
}

// Commands the tests send most.
GrDdiReset ResetCmd(u32 flags);
GrDdiClear ClearCmd(u32 color, u32 flags = DDI_CLEAR_TARGET);
GrDdiPresent PresentCmd(u32 noPresent = 0);
// Empties the input layer's queue; the kinds of the records it held.
std::vector<u32> DrainInput();

// Pixels the core's read-back routine received.
struct ReadBack {
    std::vector<u32> pixels;
    u32 width = 0, height = 0, format = 0xFFFFFFFF, calls = 0;
    bool gotPixels = false;
};
GrDdiReadPixels ReadPixelsCommand(ReadBack* into);


// A 'SHAD' program blob: header, tokens, constant words, the name rels, the names.
std::vector<u8> ShadBlob(const std::vector<u32>& tokens, const std::vector<std::pair<std::string, u32>>& constants);

// A back-end device on the software device, for the fixtures of these tests.
// Puts the device faults and the host back and sets a 1920 x 1080 screen.
void Dx9PrepareTestHost();
// Opens device `id` with the core's callbacks in *table (kept by the device) and a
// width x height back buffer, fully reset. Null when the create or the reset fails.
IDx9::DxDevice* Dx9OpenTestDevice(u32 id, Dx9Core& core, const GrDdiCallbacks* table, u32 width, u32 height);
// Destroys device `id` if it is open and puts the back end, the faults and the host back.
void Dx9CloseTestDevice(u32 id);
