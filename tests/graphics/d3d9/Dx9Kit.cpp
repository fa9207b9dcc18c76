#include "Dx9Kit.h"

#include "base/rtl/ByteLe.h"
#include "base/rtl/Heap.h"
#include "platform/input/OsInput.h"
#include "image/ImgFmt.h"
#include "host/gpu/GpuDiag.h"
#include "host/win/HostWin.h"

Dx9Core* Dx9Core::active = nullptr;

namespace {

// Looks only in the current mode. A setting that was never Set returns 0 and leaves *out
// untouched, which keeps it distinct from one stored as zero.
u32 GetSetting(u32, u32 setting, u32* out) {
    Dx9Core& c = *Dx9Core::active;
    if (!c.Has(c.mode, setting)) return 0;
    *out = c.Get(c.mode, setting);
    return 1;
}
u32 GetMode(u32, u32* out) {
    *out = Dx9Core::active->mode;
    return 1;
}
uintptr_t GetCreateParam(u32) {
    return Dx9Core::active->parent;
}
const char* GetTitle(u32) {
    return "Korvane";
}
void SetSetting(u32, u32 mode, u32 setting, u32 value, u32 notify) {
    Dx9Core::active->Set(mode, setting, value);
    if (notify) Dx9Core::active->notified++;
}
void SetMode(u32, u32 mode, u32) {
    Dx9Core::active->mode = mode;
}
void Update(u32) {
    Dx9Core::active->updates++;
}
u32 CounterAdd(u32 counter, u32 delta) {
    return Dx9Core::active->counters[counter] += delta;
}
// Writes a full 32 x 32 block whatever the caller asked for, stepping rows by pitch in bytes.
// Formats other than these two leave dst as it was.
void TextureBlt(u32, void* dst, u32 format, u32 pitch, u32) {
    Dx9Core& c = *Dx9Core::active;
    for (u32 y = 0; y < 32; y++)
        for (u32 x = 0; x < 32; x++) {
            u8* row = static_cast<u8*>(dst) + y * pitch;
            if (format == A8) row[x] = c.alpha[y * 32 + x];
            else if (format == A8R8G8B8) std::memcpy(row + 4 * x, &c.color[y * 32 + x], 4);
        }
}

// Packs rows of pitch bytes into rows of exactly width pixels, four bytes each. Null pixels still
// count as a call and record the size, but keep whatever r.pixels held before.
void Deliver(void* destination, u32, const u32*, const void* pixels, u32 format, const u32* size, u32 pitch) {
    ReadBack& r = *static_cast<ReadBack*>(destination);
    r.calls++;
    r.format = format;
    r.width = size[0];
    r.height = size[1];
    r.gotPixels = pixels != nullptr;
    if (!pixels) return;
    r.pixels.resize(size_t(size[0]) * size[1]);
    for (u32 y = 0; y < size[1]; y++)
        std::memcpy(&r.pixels[size_t(y) * size[0]], static_cast<const u8*>(pixels) + size_t(y) * pitch, size[0] * 4);
}

}  // namespace

GrDdiCallbacks Dx9Core::Table() {
    active = this;
    GrDdiCallbacks t{};
    t.DdiDeviceGetSetting = GetSetting;
    t.DdiDeviceGetMode = GetMode;
    t.DdiDeviceGetCreateParam = GetCreateParam;
    t.DdiDeviceGetTitle = GetTitle;
    t.DdiDeviceSetSetting = SetSetting;
    t.DdiDeviceSetMode = SetMode;
    t.DdiDeviceUpdate = Update;
    t.GrPerfCounterAdd = CounterAdd;
    t.DdiTextureBlt = TextureBlt;
    return t;
}

GrDdiReadPixels ReadPixelsCommand(ReadBack* into) {
    GrDdiReadPixels cmd = GrDdiMake<GrDdiReadPixels>();
    cmd.readBack = Deliver;
    cmd.format = A8R8G8B8;
    cmd.destination = into;
    return cmd;
}

// Each offset in the header is relative to its own field. With two tokens and one constant "c0",
// tokens start at 28, constants at 36, rels at 40 and names at 44. The fields at 12, 20 and 24
// then all hold 16, and the length at 4 is 47 - 8 = 39.
std::vector<u8> ShadBlob(const std::vector<u32>& tokens, const std::vector<std::pair<std::string, u32>>& constants) {
    std::vector<u8> b(28);
    std::memcpy(b.data(), "SHAD", 4);
    auto put = [&](u32 v) {
        size_t at = b.size();
        b.resize(at + 4);
        LePut32(b.data() + at, v);
    };
    const u32 tokenAt = u32(b.size());
    for (u32 t : tokens) put(t);
    const u32 constAt = u32(b.size());
    for (const auto& c : constants) put(c.second);
    const u32 relsAt = u32(b.size());
    // Reserves all the rels first so they stay contiguous; the names that follow vary in length.
    for (size_t i = 0; i < constants.size(); ++i) put(0);
    for (size_t i = 0; i < constants.size(); ++i) {
        const u32 at = relsAt + 4 * u32(i);
        // Must run before the name is appended, while b.size() is still the name's start.
        LePut32(b.data() + at, u32(b.size()) - at);
        b.insert(b.end(), constants[i].first.begin(), constants[i].first.end());
        b.push_back(0);
    }
    LePut32(b.data() + 4, u32(b.size()) - 8);
    LePut32(b.data() + 8, u32(tokens.size()));
    LePut32(b.data() + 12, tokenAt - 12);
    LePut32(b.data() + 16, u32(constants.size()));
    LePut32(b.data() + 20, constAt - 20);
    LePut32(b.data() + 24, relsAt - 24);
    return b;
}

void Dx9PrepareTestHost() {
    host::GpuFaults::reset();
    host::HostReset();
    host::ScreenSet({0, 0, 1920, 1080}, {0, 0, 1920, 1040});
}

IDx9::DxDevice* Dx9OpenTestDevice(u32 id, Dx9Core& core, const GrDdiCallbacks* table, u32 width, u32 height) {
    // Stored under mode 2, the mode a new Dx9Core starts in, and before the create so the
    // callbacks can already answer.
    core.Set(2, 6, width), core.Set(2, 7, height), core.Set(2, 10, width), core.Set(2, 11, height);
    GrDdiCreateDevice c = GrDdiMake<GrDdiCreateDevice>();
    c.callbacks = table;
    if (Send(id, c) != DDI_OK) return nullptr;
    GrDdiReset r = GrDdiMake<GrDdiReset>();
    r.dirtyFlags = 0xFFFFFFFF;
    if (Send(id, r) != DDI_OK) return nullptr;
    return IDx9::DeviceRecord(id);
}

void Dx9CloseTestDevice(u32 id) {
    // The check lets this run after a failed open, or after a test destroyed the device itself.
    if (IDx9::DeviceRecord(id)) Send(id, GrDdiMake<GrDdiDestroyDevice>());
    Dx9BindResetForTests();
    host::GpuFaults::reset();
    host::HostReset();
}

GrDdiReset ResetCmd(u32 flags) {
    GrDdiReset r = GrDdiMake<GrDdiReset>();
    r.dirtyFlags = flags;
    return r;
}

GrDdiClear ClearCmd(u32 color, u32 flags) {
    GrDdiClear c = GrDdiMake<GrDdiClear>();
    c.flags = flags;
    c.color = color;
    return c;
}

GrDdiPresent PresentCmd(u32 noPresent) {
    GrDdiPresent p = GrDdiMake<GrDdiPresent>();
    p.deviceReset = noPresent;
    return p;
}

std::vector<u32> DrainInput() {
    std::vector<u32> kinds;
    OsInputRecord r;
    while (OsInputGetRecord(&r)) {
        kinds.push_back(r.kind);
        // The record's data belongs to whoever took it off the queue.
        if (r.data) MemFree(r.data);
    }
    return kinds;
}
