#pragma once
// The graphics command stream: everything the core asks of a back end travels
// as commands packed back to back in one byte run. A command is a size word
// (header included, a multiple of 4), an opcode word and its payload.
//
// The stream never leaves the process, so payloads hold real pointers. Each
// command is a packed struct of 4-byte alignment whose pointer slots are
// pointer-sized; commands are copied in and out with memcpy because a run only
// guarantees 4-byte alignment.

#include <cstddef>
#include <cstring>

#include "base/rtl/EdAssert.h"
#include "base/rtl/Types.h"

struct GrDdiCallbacks;

enum GrDdiOpcode : u32 {
    DDI_CLEAR = 0,
    DDI_SET_CLIP_PLANES = 1,
    DDI_DESTROY_WINDOW = 2,
    DDI_COPY_BACK_BUFFER = 3,
    DDI_SET_CURSOR = 4,
    DDI_DESTROY_DEVICE = 5,
    DDI_SET_DEVICE_FLAGS = 6,
    DDI_GET_ADAPTER_TEXT = 7,
    DDI_GET_WINDOW = 8,
    DDI_SET_FOG = 9,
    DDI_SET_HAZE = 10,
    DDI_IME_CONTROL = 11,
    DDI_CREATE_DEVICE = 12,
    DDI_END_SCENE = 13,
    DDI_PERF_HUD_ENABLE = 14,
    DDI_PRESENT = 15,
    DDI_READ_PIXELS = 16,
    DDI_RESET = 17,
    DDI_SET_RENDER_TARGET = 18,
    // 19 is unused.
    DDI_SET_VIEWPORT = 20,
    DDI_DRAW_BATCH = 21,
    DDI_BATCH_SET_DATA = 22,
    DDI_BATCH_DRAW_DYNAMIC = 23,
    DDI_BATCH_DRAW_GEOSET = 24,
    DDI_BATCH_SET_MATERIAL = 25,
    DDI_ENUMERATE = 26,
    DDI_ENUMERATE2 = 27,
    DDI_RELEASE_OBJECT = 28,
    DDI_SET_LIGHTS = 29,
    DDI_PERF_HUD = 30,
    // 31 is unused.
    DDI_PREPARE_MATERIAL = 32,
    DDI_TEXTURE_UPDATE = 33,
    DDI_TEXTURE_UPDATE_RECT = 34,
    DDI_OPCODE_COUNT = 35,
};

// Result of an executed command; an execute call returns that of the last one.
enum GrDdiResult : u32 {
    DDI_OK = 0,
    DDI_FAILED = 1,            // a reset failed to apply
    DDI_DEVICE_LOST = 2,       // nothing drawn or copied; reported as 0
    DDI_RESULT_3 = 3,          // reported as 0, like 2
    DDI_NO_DEVICE = 4,         // no graphics device, or adapter index out of range
    DDI_NO_RUNTIME = 5,        // the graphics runtime cannot be loaded
    DDI_NO_MORE_MODES = 6,     // display-mode index past the last mode
    DDI_NOT_POSSIBLE = 7,      // feature missing, sizes differ, nothing to copy
    DDI_OUT_OF_VIDEO_MEMORY = 8,
    DDI_UNKNOWN_OPCODE = 9,
};

// Clear flags of DDI_CLEAR.
enum : u32 {
    DDI_CLEAR_TARGET = 0x1,
    DDI_CLEAR_DEPTH = 0x2,
    DDI_CLEAR_STENCIL = 0x4,
};

// Capability flags of DDI_ENUMERATE that the core reads.
enum : u32 {
    DDI_CAPS_REFERENCE_ONLY = 0x8000,  // served only by the reference rasteriser
    DDI_CAPS_SHADERS_1_1 = 0x100000,   // vertex and pixel shaders 1.1 or later
};

// Back-end entry: (device index, byte count, first command) -> result of the
// last command, 2 and 3 reported as 0.
using GrDdiExecuteFn = u32 (*)(u32 deviceIndex, u32 byteCount, const void* commands);

// Called by the back end for DDI_READ_PIXELS with the command's destination and
// wanted format and size, and the pixels it read (null when none).
using GrDdiReadBackFn = void (*)(void* destination, u32 wantedFormat, const u32* wantedSize,
                                 const void* sourcePixels, u32 sourceFormat, const u32* sourceSize,
                                 u32 sourcePitch);

#pragma pack(push, 4)

struct GrDdiCommand {
    u32 size;
    u32 opcode;
};

struct GrDdiPlane {
    float a, b, c, d;
};

struct GrDdiClear {
    static constexpr u32 kOpcode = DDI_CLEAR;
    GrDdiCommand header;
    u32 flags;
    u32 color;
};

// Followed by `count` GrDdiPlane records.
struct GrDdiSetClipPlanes {
    static constexpr u32 kOpcode = DDI_SET_CLIP_PLANES;
    GrDdiCommand header;
    u32 applyNow;
    u32 count;
};

struct GrDdiDestroyWindow {
    static constexpr u32 kOpcode = DDI_DESTROY_WINDOW;
    GrDdiCommand header;
};

struct GrDdiCopyBackBuffer {
    static constexpr u32 kOpcode = DDI_COPY_BACK_BUFFER;
    GrDdiCommand header;
    u32 textureId;
};

struct GrDdiSetCursor {
    static constexpr u32 kOpcode = DDI_SET_CURSOR;
    GrDdiCommand header;
    u32 textureId;  // -1: no cursor image
    s32 hotSpotX;
    s32 hotSpotY;
};

struct GrDdiDestroyDevice {
    static constexpr u32 kOpcode = DDI_DESTROY_DEVICE;
    GrDdiCommand header;
};

struct GrDdiSetDeviceFlags {
    static constexpr u32 kOpcode = DDI_SET_DEVICE_FLAGS;
    GrDdiCommand header;
    u32 removeCaps;
};

// The text is 8-bit and the size counts bytes.
struct GrDdiGetAdapterText {
    static constexpr u32 kOpcode = DDI_GET_ADAPTER_TEXT;
    GrDdiCommand header;
    u32* resultFlag;
    u32 bufferBytes;
    char* buffer;
};

struct GrDdiGetWindow {
    static constexpr u32 kOpcode = DDI_GET_WINDOW;
    GrDdiCommand header;
    void** window;
};

struct GrDdiSetFog {
    static constexpr u32 kOpcode = DDI_SET_FOG;
    GrDdiCommand header;
    u32 color;
    float start;
    float end;
    u32 applyNow;
};

struct GrDdiSetHaze {
    static constexpr u32 kOpcode = DDI_SET_HAZE;
    GrDdiCommand header;
    float nearDistance;
    float farDistance;
    u32 applyNow;
};

struct GrDdiImeControl {
    static constexpr u32 kOpcode = DDI_IME_CONTROL;
    GrDdiCommand header;
    u32 operation;  // 0 to 6
    u32 a;
    u32 b;
};

struct GrDdiCreateDevice {
    static constexpr u32 kOpcode = DDI_CREATE_DEVICE;
    GrDdiCommand header;
    u32 adapter;
    const GrDdiCallbacks* callbacks;
};

struct GrDdiEndScene {
    static constexpr u32 kOpcode = DDI_END_SCENE;
    GrDdiCommand header;
};

struct GrDdiPerfHudEnable {
    static constexpr u32 kOpcode = DDI_PERF_HUD_ENABLE;
    GrDdiCommand header;
    u32 on;
};

struct GrDdiPresent {
    static constexpr u32 kOpcode = DDI_PRESENT;
    GrDdiCommand header;
    u32 deviceReset;  // 1: a reset happened since the last present; do not present
};

// width and height follow each other so that &width is the wanted size.
struct GrDdiReadPixels {
    static constexpr u32 kOpcode = DDI_READ_PIXELS;
    GrDdiCommand header;
    GrDdiReadBackFn readBack;
    u32 format;
    u32 width;
    u32 height;
    void* destination;
};

struct GrDdiReset {
    static constexpr u32 kOpcode = DDI_RESET;
    GrDdiCommand header;
    u32 dirtyFlags;
};

struct GrDdiSetRenderTarget {
    static constexpr u32 kOpcode = DDI_SET_RENDER_TARGET;
    GrDdiCommand header;
    u32 textureId;  // -1: the back buffer
    u32 depth;
};

struct GrDdiSetViewport {
    static constexpr u32 kOpcode = DDI_SET_VIEWPORT;
    GrDdiCommand header;
    float x0, y0, x1, y1;  // fractions of the target
    u32 applyNow;
};

// Followed by the batch's commands; size covers this header and all of them.
struct GrDdiDrawBatch {
    static constexpr u32 kOpcode = DDI_DRAW_BATCH;
    GrDdiCommand header;
    u32 lightWord;
    u32 batchSize;
};

struct GrDdiBatchSetData {
    static constexpr u32 kOpcode = DDI_BATCH_SET_DATA;
    GrDdiCommand header;
    u32 dataId;
    float nearestDepth;
};

// Opcodes 23 (dynamic geometry) and 24 (static geoset) share this record.
struct GrDdiBatchDraw {
    static constexpr u32 kOpcode = DDI_BATCH_DRAW_DYNAMIC;
    GrDdiCommand header;
    u32 modelId;
    u32 partIndex;
    u32 geometryId;  // dynamic geometry id, or the geoset id for opcode 24
    u32 geosetDataId;
    u32 viewId;
    u32 materialWord;
    u32 color;
    u32 group;
    u32 lightSet;
    const void* keyedValues;  // entries of a u32 key and four 32-bit words
    u32 keyedValueCount;
};

struct GrDdiBatchSetMaterial {
    static constexpr u32 kOpcode = DDI_BATCH_SET_MATERIAL;
    GrDdiCommand header;
    u32 kind;
    u32 flags;
};

// Sent direct with device index 0; every pointer may be null except as noted.
struct GrDdiEnumerate {
    static constexpr u32 kOpcode = DDI_ENUMERATE;
    GrDdiCommand header;
    u32 adapter;
    u32 textCapacity;  // UTF-16 units
    char16_t* text;
    u32* caps;
    u32* videoMemory;
};

struct GrDdiEnumerate2 {
    static constexpr u32 kOpcode = DDI_ENUMERATE2;
    GrDdiCommand header;
    u32 adapter;
    u32 modeIndex;
    u32* width;
    u32* height;
    u32* bitsPerPixel;
    u32* refreshRate;
};

struct GrDdiReleaseObject {
    static constexpr u32 kOpcode = DDI_RELEASE_OBJECT;
    GrDdiCommand header;
    u32 idType;
    u32 id;
};

struct GrDdiSetLights {
    static constexpr u32 kOpcode = DDI_SET_LIGHTS;
    GrDdiCommand header;
    u32 slot;
    u32 words[12];
};

struct GrDdiPerfHud {
    static constexpr u32 kOpcode = DDI_PERF_HUD;
    GrDdiCommand header;
    u32 graphId;
    const float* values;
};

struct GrDdiPrepareMaterial {
    static constexpr u32 kOpcode = DDI_PREPARE_MATERIAL;
    GrDdiCommand header;
    u32 kind;
};

// Followed by `count` u32 words of texture ids.
struct GrDdiTextureUpdate {
    static constexpr u32 kOpcode = DDI_TEXTURE_UPDATE;
    GrDdiCommand header;
    u32 count;
};

struct GrDdiTextureUpdateRect {
    static constexpr u32 kOpcode = DDI_TEXTURE_UPDATE_RECT;
    GrDdiCommand header;
    u32 textureId;
    u32 rect[4];
};

#pragma pack(pop)

// Layouts: the words of the 32-bit stream in order, pointers widened in place.
constexpr size_t kGrDdiPtr = sizeof(void*);
static_assert(sizeof(GrDdiCommand) == 8);
static_assert(sizeof(GrDdiClear) == 16 && offsetof(GrDdiClear, color) == 12);
static_assert(sizeof(GrDdiSetClipPlanes) == 16 && sizeof(GrDdiPlane) == 16);
static_assert(sizeof(GrDdiDestroyWindow) == 8 && sizeof(GrDdiDestroyDevice) == 8);
static_assert(sizeof(GrDdiCopyBackBuffer) == 12);
static_assert(sizeof(GrDdiSetCursor) == 20 && offsetof(GrDdiSetCursor, hotSpotY) == 16);
static_assert(sizeof(GrDdiSetDeviceFlags) == 12);
static_assert(offsetof(GrDdiGetAdapterText, bufferBytes) == 8 + kGrDdiPtr);
static_assert(offsetof(GrDdiGetAdapterText, buffer) == 12 + kGrDdiPtr);
static_assert(sizeof(GrDdiGetAdapterText) == 12 + 2 * kGrDdiPtr);
static_assert(sizeof(GrDdiGetWindow) == 8 + kGrDdiPtr);
static_assert(sizeof(GrDdiSetFog) == 24 && offsetof(GrDdiSetFog, applyNow) == 20);
static_assert(sizeof(GrDdiSetHaze) == 20 && offsetof(GrDdiSetHaze, applyNow) == 16);
static_assert(sizeof(GrDdiImeControl) == 20);
static_assert(offsetof(GrDdiCreateDevice, callbacks) == 12);
static_assert(sizeof(GrDdiCreateDevice) == 12 + kGrDdiPtr);
static_assert(sizeof(GrDdiEndScene) == 8 && sizeof(GrDdiPerfHudEnable) == 12);
static_assert(sizeof(GrDdiPresent) == 12 && sizeof(GrDdiReset) == 12);
static_assert(offsetof(GrDdiReadPixels, format) == 8 + kGrDdiPtr);
static_assert(offsetof(GrDdiReadPixels, width) == 12 + kGrDdiPtr);
static_assert(offsetof(GrDdiReadPixels, height) == 16 + kGrDdiPtr);
static_assert(offsetof(GrDdiReadPixels, destination) == 20 + kGrDdiPtr);
static_assert(sizeof(GrDdiReadPixels) == 20 + 2 * kGrDdiPtr);
static_assert(sizeof(GrDdiSetRenderTarget) == 16);
static_assert(sizeof(GrDdiSetViewport) == 28 && offsetof(GrDdiSetViewport, applyNow) == 24);
static_assert(sizeof(GrDdiDrawBatch) == 16 && offsetof(GrDdiDrawBatch, batchSize) == 12);
static_assert(sizeof(GrDdiBatchSetData) == 16 && sizeof(GrDdiBatchSetMaterial) == 16);
static_assert(offsetof(GrDdiBatchDraw, lightSet) == 40);
static_assert(offsetof(GrDdiBatchDraw, keyedValues) == 44);
static_assert(offsetof(GrDdiBatchDraw, keyedValueCount) == 44 + kGrDdiPtr);
static_assert(sizeof(GrDdiBatchDraw) == 48 + kGrDdiPtr);
static_assert(offsetof(GrDdiEnumerate, text) == 16);
static_assert(offsetof(GrDdiEnumerate, videoMemory) == 16 + 2 * kGrDdiPtr);
static_assert(sizeof(GrDdiEnumerate) == 16 + 3 * kGrDdiPtr);
static_assert(offsetof(GrDdiEnumerate2, width) == 16);
static_assert(sizeof(GrDdiEnumerate2) == 16 + 4 * kGrDdiPtr);
static_assert(sizeof(GrDdiReleaseObject) == 16);
static_assert(sizeof(GrDdiSetLights) == 60);
static_assert(offsetof(GrDdiPerfHud, values) == 12 && sizeof(GrDdiPerfHud) == 12 + kGrDdiPtr);
static_assert(sizeof(GrDdiPrepareMaterial) == 12);
static_assert(sizeof(GrDdiTextureUpdate) == 12);
static_assert(sizeof(GrDdiTextureUpdateRect) == 28);

// A command of type T with its header filled in; `extra` bytes of trailing
// payload are counted in the size.
template <typename T>
T GrDdiMake(u32 extra = 0) {
    T cmd;
    std::memset(&cmd, 0, sizeof cmd);
    cmd.header.size = u32(sizeof(T) + extra);
    cmd.header.opcode = T::kOpcode;
    return cmd;
}

template <typename T>
void GrDdiWrite(void* at, const T& cmd) {
    std::memcpy(at, &cmd, sizeof(T));
}

// Reads a command of type T; the command must be at least that large.
template <typename T>
T GrDdiRead(const void* at) {
    T cmd;
    std::memcpy(&cmd, at, sizeof(T));
    KV_ASSERT(cmd.header.size >= sizeof(T));
    return cmd;
}

// Header of the command at `offset` in a run of `byteCount` bytes, and in
// `extent` the bytes it occupies: its size, or for DDI_DRAW_BATCH the batch
// size that covers the nested commands. Asserts that the header and the whole
// extent lie inside the run, that the size covers at least the command's own
// header (16 bytes for a batch) and that it is a multiple of 4, so a damaged
// run can neither loop nor be read past its end.
GrDdiCommand GrDdiPeek(const void* run, u32 byteCount, u32 offset, u32* extent);

// Size of an opcode's command when it is fixed; 0 for opcodes with trailing
// payload (1, 21, 33) and for unused ones.
u32 GrDdiFixedSize(u32 opcode);

// Runs a command run on the back end of a graphics interface: 3 Direct3D 9,
// 2 Direct3D 8 (any other is fatal). A byte count of 0 returns 0 at once.
u32 GrDdiExecute(u32 api, u32 deviceIndex, u32 byteCount, const void* commands);
// Puts another entry in place of an interface's back end (null restores the
// built-in one) and returns the previous entry; for test back ends.
GrDdiExecuteFn GrDdiSetBackEnd(u32 api, GrDdiExecuteFn entry);

// Walks a run, checking every command as GrDdiPeek does, and answers `result`
// for each: the entry of a back end whose graphics runtime is not available.
u32 GrDdiRunUnavailable(u32 byteCount, const void* commands, u32 result);
