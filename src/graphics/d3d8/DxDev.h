#pragma once
// The Direct3D 8 back end's device record and the operations its modules share.
// Runs on the software device's Direct3D 8 face.

#include <array>
#include <utility>
#include <vector>

#include "base/rtl/Types.h"
#include "graphics/core/GrDdiCallbacks.h"
#include "host/gpu/GpuDevice8.h"
#include "host/win/HostWin.h"

namespace IDx9 {
struct DxPerfHud;
struct DxBufferAlloc;
struct DxBufferManager;
}  // namespace IDx9

namespace IDx8 {

// Capability flags of an adapter.
enum : u32 {
    DX8CAPS_CUBE_MIP = 0x1,
    DX8CAPS_ANISOTROPIC = 0x2,
    DX8CAPS_TRILINEAR = 0x4,
    DX8CAPS_GAMMA = 0x8,
    DX8CAPS_HAL = 0x10,
    DX8CAPS_HW_RASTER = 0x20,
    DX8CAPS_HW_TNL = 0x40,
    DX8CAPS_ALWAYS = 0x80,
    DX8CAPS_MULTISAMPLE_2 = 0x100,
    DX8CAPS_MULTISAMPLE_3 = 0x200,
    DX8CAPS_MULTISAMPLE_4 = 0x400,
    DX8CAPS_NONPOW2 = 0x800,
    DX8CAPS_PIXEL_SHADERS = 0x1000,
    DX8CAPS_REFERENCE = 0x8000,
    DX8CAPS_TARGET_TEXTURES = 0x10000,
    DX8CAPS_TARGET_ALPHA = 0x20000,
    DX8CAPS_VS_USABLE = 0x80000,
    DX8CAPS_VERTEX_SHADERS = 0x100000,
    DX8CAPS_UBYTE4 = 0x200000,
    DX8CAPS_WINDOWED = 0x400000,
};

struct DxAdapter {
    u32 ordinal = 0;
    u32 workarounds = 0;
    u32 deviceType = 0;
    u32 capabilities = 0;
    u32 deviceId = 0;
    u32 vendorId = 0;
    u32 clipPlanes = 0;
    u32 vertexShaderMarker = 0;
    u32 classA = 1, classB = 1;
    u32 pixelShaderVersion = 0;
    u32 textureStages = 0;
    char16_t vendorName[32] = {};
    u32 videoMemory = 0;
};

enum : u32 { MODE_FULL_SCREEN = 0, MODE_HIDDEN = 1, MODE_WINDOWED = 2 };

struct DxPlane {
    float v[4] = {};
};

struct DxTexture;
struct VertexShaderRecord;
struct DxShadCache;

// Geoset geometry resident on the device, by the core's data ids.
struct DxIndexCacheEntry {
    IDx9::DxBufferAlloc* alloc = nullptr;
    u32 vertexCount = 0;
};
struct DxVertexCacheEntry {
    IDx9::DxBufferAlloc* alloc = nullptr;
    u32 fvf = 0;
    u32 softwareSkinned = 0;
    u32 shaderSkinned = 0;
};

// A material's compiled passes on this device.
struct DxPassRow {
    u32 passCount = 0;  // set when the last pass is built
    u32 invalid = 0;    // its stage records cannot be drawn; logged once
    u32 counts[8] = {};   // stage records per pass (texture stages plus the pass record)
    u32 offsets[8] = {};  // first word of each pass in data
    std::vector<u32> data;
};

// What the draw path has set on the device, so that only changes are sent.
// Restored to these contents at each reset.
struct DxDrawState {
    u32 vertexBlend = 0;
    float camera[4] = {};
    const void* texturesCommand = nullptr;
    u32 colorWrite = 15;
    u32 textureFactor = 0;
    u32 depthFunc = 4, depthWrite = 1, depthEnable = 1;
    u32 transformId = 0xFFFFFFFF;
    u32 vertexShader = 0;
    const void* drawCommand = nullptr;
    u32 dirLights = 0, pointLights = 0;
    u32 lighting = 0;
    u32 enabledLights = 0;
    u32 shaderLightMask = 0xFFFFFFFF;
    u32 fogBits = 0;
    float projection[16] = {}, view[16] = {};
    u32 pass = 0;
    const void* materialCommand = nullptr;
    u32 stageRecordCount = 0;
    const u32* sources = nullptr;
    const u32* transforms = nullptr;
    u32 shaderPath = 0;
    const void* streamBlock = nullptr;
    u32 stride = 0;
    VertexShaderRecord* record = nullptr;
    u32 worldSet = 0;
    u32 ambient = 0, ambientKnown = 0;  // last D3DRS_AMBIENT
};

// One per device index, made by the executor.
struct DxDevice {
    u32 clipPlaneCount = 0;
    u32 deviceIndex = 0;
    u32 bindingHeld = 0;         // this record took one use of the binding
    u32 targetWithoutDepth = 0;  // the current render target has no depth surface
    DxAdapter adapter;
    host::GpuDevice8* device = nullptr;
    u32 driverError = 0;  // draw batches are skipped until the next present
    u32 frameNumber = 0;
    u32 videoMemoryCopy = 0;
    u32 frameTextureBytes = 0;  // textures used since the last present, each once
    u32 fogOn = 0, hazeOn = 0;
    u32 inScene = 0;
    u32 multisampleType = 0;
    IDx9::DxPerfHud* perfHud = nullptr;  // the performance display
    u32 softwareVertexProcessing = 0;
    u32 stencil = 0;
    u32 trilinear = 0;
    u32 inBatch = 0;
    host::GpuSurface* backBuffer = nullptr;  // fetched on demand, released at present
    host::GpuSurfaceDesc backBufferDesc;
    std::vector<DxPlane> clipPlanes;
    u32 clipTransform = 0xFFFFFFFF;
    host::HCursor cursor = 0;
    s32 cursorHotX = 0, cursorHotY = 0;
    u32 cursorTexture = 0xFFFFFFFF;
    host::GpuSurface* depthSurface = nullptr;
    host::GpuSurface* targetDepth = nullptr;  // for large or multisampled target textures
    u32 targetDepthWidth = 0, targetDepthHeight = 0;
    host::GpuFormat depthFormat = host::GpuFormat::Unknown;
    host::GpuDisplayMode adapterMode;
    host::Rect workArea;
    host::GpuDisplayMode deviceMode;
    u32 fogColor = 0;
    float hazeFar = 0, hazeNear = 0;
    float fogStart = 0, fogEnd = 0;
    u32 fogDirty = 0;
    // Frame throttle: render-target texture and its system-memory twin.
    std::vector<std::pair<host::GpuTexture*, host::GpuTexture*>> throttle;
    u32 slowFrames = 0;
    u32 throttleClear = 0, throttleCopy = 0;
    u64 lastPresentTime = 0;  // 100-ns units
    u32 lost = 0;
    u32 frameFloor = 0;  // ms between presents, 0 for none
    u32 windowMode = MODE_HIDDEN;
    host::Rect windowRect;    // client area on the screen
    host::Rect frameMargins;  // left, top, right, bottom thickness
    host::GpuSurface* readBack = nullptr;
    u32 readBackWidth = 0, readBackHeight = 0;
    host::GpuFormat readBackFormat = host::GpuFormat::Unknown;
    u32 renderTarget = 0xFFFFFFFF;
    float viewport[4] = {0, 0, 1, 1};  // x0, y0, x1, y1; y from the bottom
    host::WinId window = 0;
    host::FrameSink* sink = nullptr;  // copies presented frames into the window
    u32 lightEnabled = 0;             // lights switched on by the draw path, by number
    host::GpuLight lights[32];
    float pixelConstants[8][4] = {};
    float vertexConstants[96][4] = {};
    // Textures by id, and the least recently used first.
    std::vector<DxTexture*> textures;
    std::vector<DxTexture*> textureList;
    u32 texturesAboveDetail = 0;
    u32 lastReduction = 0;
    u32 textureDetail = 0;
    u32 boundTextures[7] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
    u32 boundCount = 0;
    u32 textureFormats = 0, targetFormats = 0;  // bit n: pixel format id n
    // Shader programs and the values of the built-in constants.
    std::vector<std::array<float, 4>> constTable;
    std::vector<u32> pixelShaders;                // by pixel program id; 0 none
    std::vector<std::vector<u32>> pixelConstMaps;  // by pixel program id
    u32 currentPixelShader = 0;
    DxShadCache* shadCache = nullptr;
    std::vector<u32> refusedPrograms;  // stored program ids (vertex | 1 << 31 for pixel) logged as refused
    DxDrawState drawState;
    // Material passes and the states the last applied pass set.
    std::vector<DxPassRow> passRows;
    u32 rsMask[2] = {};
    u32 rsValues[64] = {};
    u32 tssMask[7] = {};
    u32 tssValues[7][32] = {};
    u32 fogColorSent = 0, fogColorKnown = 0;  // last D3DRS_FOGCOLOR a pass sent
    // Vertex and index buffers and the geosets kept in them.
    IDx9::DxBufferManager* buffers = nullptr;
    std::vector<DxIndexCacheEntry> indexCache;
    std::vector<DxVertexCacheEntry> vertexCache;
};

// Process-wide state of the device lifecycle and its windows.
struct DevModule {
    u32 transition = 0;  // a settings change, reset or destroy runs
    s32 windows = 0;     // devices whose window mode is not hidden
    u32 versionWord = 0;
    bool deviceInfoLogged = false;
};
DevModule& Dev();

// Fatal check of a device call that must succeed.
void CheckResult(host::GpuStatus status, const char* file, int line);
#define DX8_CHECK(expr) ::IDx8::CheckResult((expr), __FILE_NAME__, __LINE__)

// Settings of the device's current mode through the core.
bool GetSetting(const DxDevice& d, u32 setting, u32& out);
u32 GetSettingOr0(const DxDevice& d, u32 setting);
void SetSetting(const DxDevice& d, u32 mode, u32 setting, u32 value, u32 notify);

// The core's operations, copied by DDI_CREATE_DEVICE; a later create replaces them.
extern GrDdiCallbacks gCallbacks;

// A command handler: the device record (null for the queries that need none)
// and the command, header first. Answers the command's result.
using DxDdiHandler = u32 (*)(DxDevice* device, const void* command);

// The handler of an opcode (0 to 34). Tests put their own in place to drive
// the executor's rules; the previous handler is returned.
DxDdiHandler DxDdiSetHandler(u32 opcode, DxDdiHandler handler);

// The record of a device index (null when none), and the table's size.
DxDevice* DxDdiRecord(u32 deviceIndex);
u32 DxDdiTableSize();
// True while a thread owns the back end.
bool DxDdiClaimed();

}  // namespace IDx8

// ---- binding: the device system, held while records use it ----
host::GpuSystem8* DxBindGet();
u32 DxBindAcquire();
void DxBindRelease();
u32 DxBindUseCount();
struct DxLoggedOnce;
// Faults logged once while the binding lasts (cleared when it drops).
DxLoggedOnce& DxBindLogged();
// Forgets the binding (tests; no record may hold it).
void DxBindResetForTests();

// ---- adapters and driver workarounds ----
// Rebuilds the adapter list from the system; DxEnumClear empties it.
void DxEnumAdapters(host::GpuSystem8* system);
void DxEnumClear();
u32 DxGetAdapter(u32 index, IDx8::DxAdapter* out);
// Forgets the once-per-process video memory figure (tests).
void DxEnumForgetVideoMemory();
u32 DxEnumCommand(IDx8::DxDevice* d, const void* command);
u32 DxEnum2Command(IDx8::DxDevice* d, const void* command);
// Workaround bits of a family, class, operating-system id and driver version
// (product << 48 | version << 32 | subversion << 16 | build).
u32 DxCompatRules(u32 family, u32 deviceClass, u32 osId, u64 driverVersion);
// Fills workarounds, ids, class values and vendor name of a record.
void DxCompatApply(IDx8::DxAdapter* adapter);

// ---- device lifecycle ----
u32 DxDeviceCreate(IDx8::DxDevice* d, const void* command);
void DxDevDestroy(IDx8::DxDevice* d);
u32 DxDeviceApplySettings(IDx8::DxDevice* d, u32 dirty);
u32 DxDeviceCreateOrReset(IDx8::DxDevice* d);
u32 DxDeviceBeginScene(IDx8::DxDevice* d);
void DxDeviceEndSceneIfOpen(IDx8::DxDevice* d);
void DxDeviceMarkDriverError(IDx8::DxDevice* d);
void DxDeviceRefreshDisplayMode(IDx8::DxDevice* d);
void DxDeviceApplyGamma(IDx8::DxDevice* d);
u32 DxDeviceDestroyWindowCommand(IDx8::DxDevice* d, const void* command);
u32 DxDeviceDestroyCommand(IDx8::DxDevice* d, const void* command);
u32 DxDeviceSetFlagsCommand(IDx8::DxDevice* d, const void* command);
u32 DxDeviceAdapterTextCommand(IDx8::DxDevice* d, const void* command);
u32 DxDeviceGetWindowCommand(IDx8::DxDevice* d, const void* command);
u32 DxDeviceResetDeviceCommand(IDx8::DxDevice* d, const void* command);
u32 DxDevicePresentCommand(IDx8::DxDevice* d, const void* command);
u32 DxDeviceResetCommand(IDx8::DxDevice* d, const void* command);
host::GpuFormat DxDeviceGetDisplayFormat(const IDx8::DxDevice* d);
u32 DxDeviceGetClipTransform(const IDx8::DxDevice* d);
u32 DxDeviceGetRenderTarget(const IDx8::DxDevice* d);
// Frames presented by the interval between them: above 40 ms slow, below 28 ms not.
u32 DxDeviceSlowAfter(u32 slow, u64 intervalMs);

// ---- device window and cursor ----
u32 DxDeviceCreateWindow(IDx8::DxDevice* d);
void DxDeviceApplyWindowStyle(IDx8::DxDevice* d);
void DxDeviceComputeWindowRect(IDx8::DxDevice* d);
void DxDeviceMoveWindow(IDx8::DxDevice* d);
void DxDeviceBuildCursor(IDx8::DxDevice* d);
void DxDeviceDestroyCursor(IDx8::DxDevice* d);

// ---- frame commands ----
u32 DxDeviceClearCommand(IDx8::DxDevice* d, const void* command);
u32 DxDeviceClipPlanesCommand(IDx8::DxDevice* d, const void* command);
u32 DxDeviceCopyBackBufferCommand(IDx8::DxDevice* d, const void* command);
u32 DxDeviceCursorCommand(IDx8::DxDevice* d, const void* command);
u32 DxDeviceFogCommand(IDx8::DxDevice* d, const void* command);
u32 DxDeviceHazeCommand(IDx8::DxDevice* d, const void* command);
u32 DxDeviceImeCommand(IDx8::DxDevice* d, const void* command);
u32 DxDeviceReadPixelsCommand(IDx8::DxDevice* d, const void* command);
u32 DxDeviceRenderTargetCommand(IDx8::DxDevice* d, const void* command);
u32 DxDeviceViewportCommand(IDx8::DxDevice* d, const void* command);
u32 DxDeviceApplyClipPlanes(IDx8::DxDevice* d, const float* matrix);
void DxDeviceSetClipTransform(IDx8::DxDevice* d, const float* matrix, u32 transformId);
u32 DxDeviceApplyViewport(IDx8::DxDevice* d);
void DxDeviceApplyFog(IDx8::DxDevice* d);
void DxDeviceSetPixelConstant(IDx8::DxDevice* d, u32 reg, const float value[4]);
void DxDeviceSetVertexConstants(IDx8::DxDevice* d, u32 first, u32 count, const float* values);

// ---- lights and vertex formats ----
u32 DxLightSet(IDx8::DxDevice* d, const void* command);
u32 DxFvfFromGrFvf(u32 grFvf);
u32 DxFvfGetSize(u32 fvf);

// ---- textures ----
u32 DxTexUpdateCommand(IDx8::DxDevice* d, const void* command);
u32 DxTexUpdateRectCommand(IDx8::DxDevice* d, const void* command);
void DxTexRelease(IDx8::DxDevice* d, u32 id);
void DxTexSetStages(IDx8::DxDevice* d, u32 count, const u32* ids, float priority);
u32 DxTexGetSurface(IDx8::DxDevice* d, u32 id, u32 copy, u32 renderTarget, u32* format, u32* width, u32* height,
                    host::GpuSurface** surface);
u32 DxTexGetSize(IDx8::DxDevice* d, u32 id, u32* width, u32* height);
void DxTexSetDetail(IDx8::DxDevice* d, u32 level);
void DxTexScanFormats(IDx8::DxDevice* d);
void DxTexRecreate(IDx8::DxDevice* d);
void DxTexReleaseAll(IDx8::DxDevice* d, u32 full);
void DxTexBudget(IDx8::DxDevice* d, u32 frameBufferBytes);

// ---- the drawing half's operations (empty until it is built) ----
void DxDrawStateReset(IDx8::DxDevice* d);
void DxShaderRelease(IDx8::DxDevice* d);
void DxShaderResetState(IDx8::DxDevice* d);
void DxBufferReleaseDynamic(IDx8::DxDevice* d);
void DxBufferEndFrame(IDx8::DxDevice* d);
void DxPerfHudDraw(IDx8::DxDevice* d);
void DxPerfHudDestroy(IDx8::DxDevice* d);
u32 DxPerfHudEnableCommand(IDx8::DxDevice* d, const void* command);
u32 DxPerfHudSampleCommand(IDx8::DxDevice* d, const void* command);
void DxPerfHudReleaseGraph(IDx8::DxDevice* d, u32 graphId);
void DxPerfHudNextPage(IDx8::DxDevice* d, u32 backwards);
void DxPerfHudToggle(IDx8::DxDevice* d, u32 character);
