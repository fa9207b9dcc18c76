#pragma once
// The graphics device: what the rest of the client draws through. Requests
// become commands of the stream in GrDdi.h, collected in three queues and
// handed to the chosen back end in flushes. A frame is opened by the first
// drawing call and ended by GrDevicePresent.
//
// Every operation takes a device handle first; null means the default device
// (the first one created). Game thread only.

#include "base/rtl/Handle.h"
#include "base/rtl/Types.h"
#include "graphics/core/GrDdi.h"
#include "graphics/core/GrDdiCallbacks.h"
#include "image/ImgFmt.h"

using HGrDevice = HHandle;
using HGrTexture = HHandle;
using HGrMaterial = HHandle;

// Graphics interfaces.
enum : u32 {
    GR_API_CHOOSE = 0,
    GR_API_D3D8 = 2,
    GR_API_D3D9 = 3,
    GR_API_NONE = 4,  // reported without a device
};

// Display modes of the settings.
enum : u32 {
    GR_MODE_FULLSCREEN = 0,
    GR_MODE_HIDDEN = 1,
    GR_MODE_WINDOWED = 2,
    GR_MODE_NONE = 3,
    GR_MODE_COUNT = 3,
};

constexpr u32 GR_SETTING_COUNT = 24;

// Settings with a meaning the core relies on.
enum : u32 {
    GR_SETTING_COLOR_DEPTH = 0,
    GR_SETTING_DIALOG_MODE = 2,
    GR_SETTING_FRAME_LIMIT = 3,
    GR_SETTING_GAMMA = 4,
    GR_SETTING_ANTIALIAS = 5,
    GR_SETTING_WINDOW_X = 6,
    GR_SETTING_WINDOW_Y = 7,
    GR_SETTING_REFRESH = 8,
    GR_SETTING_MATERIAL_DETAIL = 9,
    GR_SETTING_WIDTH = 10,
    GR_SETTING_HEIGHT = 11,
    GR_SETTING_TEXTURE_DETAIL = 13,
    GR_SETTING_VSYNC = 15,
    GR_SETTING_CAPS = 18,
    GR_SETTING_VIDEO_MEMORY = 23,
};

// Dirty flags beyond the per-setting bits: the word sent with DDI_RESET.
enum : u32 {
    GR_DIRTY_CLIP_PLANES = 0x2,
    GR_DIRTY_FOG = 0x40,
    GR_DIRTY_TITLE = 0x10000,
    GR_DIRTY_VIEWPORT = 0x40000,
    GR_DIRTY_ALL = 0xFFFFFFFF,
};

struct GrViewportRect {
    float x0, y0, x1, y1;  // fractions 0 to 1 of the target
};

// api 0 chooses the interface. Null when the back end cannot create the device.
HGrDevice GrDeviceCreate(u32 api, u32 adapter, HGrDevice copyFrom);
// Once per process: Direct3D 9 when it qualifies, else Direct3D 8.
u32 GrDeviceChooseApi();
u32 GrDeviceQueryApi(u32 api, u32 adapter, u32 textCapacity, char16_t* text, u32* caps,
                     u32* videoMemory);
u32 GrDeviceEnumDisplayModes(u32 api, u32 adapter, u32 modeIndex, u32* width, u32* height,
                             u32* bitsPerPixel, u32* refreshRate);
u32 GrDeviceExists();
void GrDeviceSetDefault(HGrDevice device);
u32 GrDeviceDefaultId();  // -1 when there is no default device
u32 GrDeviceGetApi(HGrDevice device);

void GrDeviceClear(HGrDevice device, u32 flags, const u32* color);
u32 GrDeviceFlush(HGrDevice device);
void GrDeviceEndScene(HGrDevice device);
void GrDevicePresent(HGrDevice device);
u32 GrDeviceGetFrameCount(HGrDevice device);
// Advanced at every reset or re-creation of the device (not at frames).
u32 GrDeviceGetResetCount(HGrDevice device);
// Queues the visible parts of the models and writes them as draw batches.
// flags: 0x1 keep the nearest depths of the last call; 0x2 the pass of the
// parts of sort value 16.
void GrDeviceRender(HGrDevice device, u32 count, const HHandle* models, u32 flags);
// The id of the current (default) device, -1 without one.
u32 GrDeviceGetCurrent();

void GrDeviceSetSetting(HGrDevice device, u32 mode, u32 setting, u32 value);
u32 GrDeviceGetSetting(HGrDevice device, u32 setting);
u32 GrDeviceGetModeSetting(HGrDevice device, u32 mode, u32 setting);
void GrDeviceSetModeCurrent(HGrDevice device, u32 mode);
u32 GrDeviceGetMode(HGrDevice device);
u32 GrDeviceApplySettings(HGrDevice device);
void GrDeviceSetTitle(HGrDevice device, const char16_t* title);
void* GrDeviceGetWindow(HGrDevice device);

void GrDeviceSetFog(HGrDevice device, const u32* color, float start, float end);
void GrDeviceSetHaze(HGrDevice device, float nearDistance, float farDistance);
u32 GrDevicePushFog(HGrDevice device);
void GrDevicePopFog(HGrDevice device);
void GrDeviceSetViewport(HGrDevice device, const GrViewportRect* rect);
void GrDeviceSetClipPlanes(HGrDevice device, u32 count, const GrDdiPlane* planes);
void GrDeviceSetConstant(HGrDevice device, u32 index, const u32* words);
// The constant's four words as last set (zero when never set).
void GrDeviceGetConstant(HGrDevice device, u32 index, u32* words);

void GrDeviceSetRenderTarget(HGrDevice device, HGrTexture texture, u32 depth);
void GrDeviceSetCursor(HGrDevice device, HGrTexture texture, const s32* hotSpot);
u32 GrDeviceCopyToTexture(HGrDevice device, HGrTexture texture);
// size points at {width, height}; the format must not be block-compressed.
void GrDeviceCapture(HGrDevice device, GrPixelFormat format, const u32* size, void* destination);
void GrDeviceRequestTextures(HGrDevice device, u32 count, const HGrTexture* textures);
u32 GrDevicePrepareMaterial(HGrDevice device, HGrMaterial material);
void GrDeviceImeControl(HGrDevice device, u32 operation, u32 a, u32 b);
void GrDeviceDisableCaps(HGrDevice device, u32 flags);
void GrDeviceSetDebugMode(HGrDevice device, u32 mode);
u32 GrDeviceGetDebugMode(HGrDevice device);

// Appends a command of `size` bytes to a queue of the device with that id and
// returns it with its size word written; the caller writes the rest at once.
// A request for the queue being executed goes to the next one.
void* GrDeviceQueueCommand(u32 deviceId, u32 queue, u32 size);
// Setting 9 of the current mode, 3 when not set.
u32 GrDeviceGetMaterialDetail(u32 deviceId);

// The back end's read-back routine of DDI_READ_PIXELS.
void GrDeviceReadBack(void* destination, u32 wantedFormat, const u32* wantedSize,
                      const void* sourcePixels, u32 sourceFormat, const u32* sourceSize,
                      u32 sourcePitch);

// Device callbacks of the back end (slots 2 to 9).
void DdiDeviceGetBuffer(u32 deviceId, u32* outCount, const GrDeviceConstant** outData);
u32 DdiDeviceGetSetting(u32 deviceId, u32 setting, u32* outValue);
u32 DdiDeviceGetMode(u32 deviceId, u32* outMode);
uintptr_t DdiDeviceGetCreateParam(u32 deviceId);
const char* DdiDeviceGetTitle(u32 deviceId);
void DdiDeviceSetSetting(u32 deviceId, u32 mode, u32 setting, u32 value, u32 notify);
void DdiDeviceSetMode(u32 deviceId, u32 mode, u32 markAll);
void DdiDeviceUpdate(u32 deviceId);
