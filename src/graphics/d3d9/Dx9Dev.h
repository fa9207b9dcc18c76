#pragma once
// The Direct3D 9 back end's records and the operations its modules share:
// the device record, the adapter record, binding, enumeration, the device
// lifecycle, the device window and cursor. Runs on the software device.

#include <vector>

#include "base/rtl/Types.h"
#include "graphics/d3d9/Dx9Buffer.h"
#include "graphics/d3d9/Dx9ShaderCache.h"
#include "graphics/core/GrDdiCallbacks.h"
#include "host/gpu/GpuDevice9.h"
#include "host/win/HostWin.h"

// DxCaps bits.
enum : u32 {
    DXCAPS_CUBE_MIP = 0x1,
    DXCAPS_ANISOTROPIC = 0x2,
    DXCAPS_TRILINEAR = 0x4,
    DXCAPS_GAMMA = 0x8,
    DXCAPS_HAL = 0x10,
    DXCAPS_HW_RASTER = 0x20,
    DXCAPS_HW_TNL = 0x40,
    DXCAPS_MULTISAMPLE_1 = 0x100,
    DXCAPS_MULTISAMPLE_2 = 0x200,
    DXCAPS_MULTISAMPLE_3 = 0x400,
    DXCAPS_NONPOW2 = 0x800,
    DXCAPS_PS_1_1 = 0x1000,
    DXCAPS_PS_1_4 = 0x2000,
    DXCAPS_PS_2_0 = 0x4000,
    DXCAPS_REFERENCE = 0x8000,
    DXCAPS_STENCIL = 0x40000,
    DXCAPS_VS_USABLE = 0x80000,
    DXCAPS_VS = 0x100000,
    DXCAPS_ALWAYS = 0x400000,
};

namespace IDx9 {

struct DxAdapter {
    u32 ordinal = 0;
    u32 compatibility = 0;
    u32 deviceType = 0;
    u32 capabilities = 0;
    u32 deviceId = 0;
    u32 vendorId = 0;
    u32 clipPlanes = 0;
    u32 vertexShaderConstants = 0;
    u32 vertexShaderFlag = 0;
    u32 nonMaskable = 0;
    const u32* qualityTable = nullptr;
    u32 limitA = 2, limitB = 2;
    u32 pixelShaderVersion = 0;
    u32 textureStages = 0;
    char16_t vendorName[32] = {};
    u32 vertexShaderVersion = 0;
    u32 videoMemory = 0;
};

enum : u32 { MODE_FULL_SCREEN = 0, MODE_HIDDEN = 1, MODE_WINDOWED = 2 };

struct DxBufferManager;
struct DxPerfHud;
struct DxTexture;
class CDxMaterialShader;

// A light slot as the core set it.
struct DxLight {
    u32 type = 0;      // 0 directional, 1 point
    float a[3] = {};   // direction or position
    float b[3] = {};   // diffuse colour
    float b0 = 0;
    float c[3] = {};   // ambient colour
    float c0 = 0;
    float rangeFactor = 0;  // 32 / range
    float range = 0;        // at most 1e19
};

struct DxPlane {
    float v[4] = {};  // a, b, c, d
};

// What the draw path last gave the device, so an item sets only what differs.
// 0xFFFFFFFF: not known (after a (re)creation).
struct DxDrawCache {
    u32 ambient = 0xFFFFFFFF;
    u32 colourWrite = 0xFFFFFFFF;
    u32 textureFactor = 0xFFFFFFFF;
    u32 depthFunc = 0xFFFFFFFF, depthWrite = 0xFFFFFFFF, depthTest = 0xFFFFFFFF, depthBias = 0xFFFFFFFF;
    u32 renderFlags = 0, renderFlagsKnown = 0;
    const void* textureCommand = nullptr;  // texture command and pass whose textures are bound
    u32 texturePass = 0xFFFFFFFF;
    u32 transform = 0xFFFFFFFF;  // the view whose camera is in force
    float projection[16] = {}, view[16] = {}, viewProj[16] = {};
    float eye[3] = {};
};
// Geoset geometry resident on the device, by the core's data ids.
struct DxVertexCacheEntry {
    DxBufferAlloc* alloc = nullptr;
    u32 fvfCode = 0;
    u32 softwareSkinned = 0;
};
struct DxIndexCacheEntry {
    DxBufferAlloc* alloc = nullptr;
    u32 vertexSpan = 0;
};

struct DxDevice {
    u32 clipPlaneCount = 0;
    u32 deviceIndex = 0;
    u32 bindingHeld = 0;  // this record took one use of the binding
    u32 depthOff = 0;
    DxAdapter adapter;
    host::GpuDevice9* device = nullptr;
    u32 lost = 0;
    u32 batchActive = 0;
    u32 recover = 0;
    u32 frameNumber = 0;
    u32 videoMemoryCopy = 0;
    u32 textureBytesOfFrame = 0;
    u32 inScene = 0;
    u32 boneCount = 0;
    u32 multisampleQuality = 0, multisampleType = 0;
    u32 softwareVertexProcessing = 0;
    u32 stencil = 0;
    // Surfaces held only during a frame, and the read-back copy.
    host::GpuSurface* backBuffer = nullptr;
    host::GpuSurfaceDesc backBufferDesc;
    host::GpuSurface* depthSurface = nullptr;
    host::GpuSurface* targetDepth = nullptr;
    u32 targetDepthWidth = 0, targetDepthHeight = 0;
    host::GpuSurface* readBackCopy = nullptr;
    u32 readBackWidth = 0, readBackHeight = 0;
    host::GpuFormat readBackFormat = host::GpuFormat::Unknown;
    host::GpuFormat depthFormat = host::GpuFormat::Unknown;
    host::GpuDisplayMode adapterMode;
    host::Rect workArea;
    host::GpuDisplayMode deviceMode;
    u64 lastPresentTime = 0;  // 100 ns units
    u32 frameFloor = 0;       // ms, 0 = none
    u32 settingsMode = MODE_HIDDEN;
    host::Rect clientRect;
    host::Rect border;
    u32 renderTarget = 0xFFFFFFFF;
    float viewport[4] = {0, 0, 1, 1};  // x0, y0, x1, y1; y upward from the bottom
    u32 clipTransform = 0xFFFFFFFF;    // transform the planes were last applied with
    std::vector<DxPlane> clipPlanes;
    // Fog and haze, uploaded by the draw path as grHazeColor, grHazeHeight, grHazeParams.
    float fogColorF[4] = {0, 0, 0, 1};
    u32 fogColor = 0;
    u32 fogOn = 0;
    float hazeHeight[4] = {};  // near, 1 / 2(far - near), 1 / (far - near), far / (far - near)
    u32 hazeOn = 0;
    float hazeParams[4] = {};  // start, end, 1 / (end - start), end / (end - start)
    DxLight lights[32];
    // Material shader objects by material id.
    std::vector<CDxMaterialShader*> materialShaders;
    // Device window and cursor.
    host::WinId window = 0;
    host::HCursor cursor = 0;
    s32 cursorHotX = 0, cursorHotY = 0;
    u32 cursorTexture = 0xFFFFFFFF;
    host::FrameSink* sink = nullptr;  // copies presented frames into the window
    DxPerfHud* perfHud = nullptr;     // the performance display, null until first enabled
    // Texture records by texture id, most recently used last in the list.
    std::vector<DxTexture*> textures;
    std::vector<DxTexture*> textureList;
    u32 textureDetail = 0;
    u32 lastLowering = 0;
    u32 texturesAboveDetail = 0;
    u32 textureFormats = 0, targetFormats = 0;  // pixel format ids usable as texture / render target
    u32 boundStages = 0;
    u32 boundTextures[7] = {};
    // State and constant caches: what the device holds where it differs from the defaults.
    float pixelConstants[8][4] = {};
    float vertexConstants[53][4] = {};
    u32 shaderDetail = 3;
    u32 trilinear = 0;
    u32 renderMask[2] = {};
    u32 renderValues[64] = {};
    u32 samplerMask[7] = {};
    u32 samplerValues[7][32] = {};
    u32 stageMask[7] = {};
    u32 stageValues[7][32] = {};
    u32 pixelShaderSet = 0;
    // The shader cache (made by the state restore) and the bound vertex program:
    // its registers by named constant id (register | count << 16, or -1 when unused).
    Dx9ShaderCache* shaderCache = nullptr;
    host::GpuShader* vertexShader = nullptr;
    u32 vertexFormat = 0xFFFFFFFF;
    u32 vsRegisters[54] = {};
    u32 skipLogged = 0;  // an item was skipped for want of a vertex program
    float timeConstant[4] = {-1, -1, -1, -1};
    // Vertex and index buffers, the geoset caches and the buffers bound for drawing.
    DxBufferManager* buffers = nullptr;
    std::vector<DxVertexCacheEntry> vertexCache;
    std::vector<DxIndexCacheEntry> indexCache;
    Dx9DrawState drawState;
    DxDrawCache drawCache;
    // Vertex declarations by vertex format code.
    std::vector<std::pair<u32, host::GpuVertexLayout*>> declarations;
};

// The core's operations, copied by DDI_CREATE_DEVICE.
extern GrDdiCallbacks gCallbacks;

// Module state of the lifecycle and the window.
struct DevModule {
    u32 settingsChange = 0;
    s32 visibleWindows = 0;
    u32 versionWord = 0;
    bool deviceInfoLogged = false;
};
DevModule& Dev();

// The record of a device index (null when none); for the window procedure and tests.
DxDevice* DeviceRecord(u32 deviceIndex);

// Fatal check of a device status that must succeed.
void CheckStatus(host::GpuStatus status, const char* file, int line);
#define DX9_CHECK(expr) ::IDx9::CheckStatus((expr), __FILE_NAME__, __LINE__)

// Settings of the device's current mode through the core.
bool GetSetting(const DxDevice& d, u32 setting, u32& out);
u32 GetSettingOr0(const DxDevice& d, u32 setting);
void SetSetting(const DxDevice& d, u32 mode, u32 setting, u32 value, u32 notify);

}  // namespace IDx9

// ---- binding and enumeration ----
host::GpuSystem9* Dx9BindGet();
u32 Dx9BindAcquire();
void Dx9BindRelease();
u32 Dx9BindUseCount();
struct DxLoggedOnce;
// Faults logged once while the binding lasts (cleared when it drops).
DxLoggedOnce& Dx9BindLogged();
u32 Dx9EnumAdapterCount();
u32 Dx9EnumGetAdapter(u32 index, IDx9::DxAdapter* out);
// Forgets the binding and the once-per-process memory figure (tests).
void Dx9BindResetForTests();
u32 Dx9EnumCommand(const void* command);
u32 Dx9Enum2Command(const void* command);
// The leading number of a memory text as megabytes, in bytes (0 when none).
u32 Dx9EnumParseMemoryText(const char* text);

// ---- driver compatibility and vertex formats ----
void Dx9CompatQuery(IDx9::DxAdapter* adapter);
// Fills class and family for (vendor, device); 0 when unknown.
u32 Dx9CompatClass(u32 vendorId, u32 deviceId, u32* family);
u32 Dx9CompatFlags(u32 family, u32 deviceClass, u32 osCode, u64 driverVersion);
u32 Dx9CompatOsCode(u32 versionWord);
u32 Dx9FvfToCode(u32 grFvf);
u32 Dx9FvfVertexSize(u32 grFvf);
// The declaration elements of a code, ending with the end marker.
std::vector<host::GpuVertexElement> Dx9FvfElements(u32 code);
void Dx9FvfSetFormat(IDx9::DxDevice* d, u32 code);
void Dx9FvfReleaseAll(IDx9::DxDevice* d);

// ---- device lifecycle ----
u32 Dx9DevCreate(IDx9::DxDevice* d, u32 adapterIndex);
u32 Dx9DevApplySettings(IDx9::DxDevice* d, u32 flags);
u32 Dx9DevBeginScene(IDx9::DxDevice* d);
void Dx9DevEndSceneIfOpen(IDx9::DxDevice* d);
void Dx9DevReadAdapterMode(IDx9::DxDevice* d);
void Dx9DevTeardown(IDx9::DxDevice* d);
u32 Dx9DevClear(IDx9::DxDevice* d, const void* command);
u32 Dx9DevEndScene(IDx9::DxDevice* d);
u32 Dx9DevPresent(IDx9::DxDevice* d, const void* command);
u32 Dx9DevReadPixels(IDx9::DxDevice* d, const void* command);
u32 Dx9DevCopyBackBuffer(IDx9::DxDevice* d, const void* command);
u32 Dx9DevReset(IDx9::DxDevice* d, const void* command);
u32 Dx9DevDestroyWindow(IDx9::DxDevice* d);

// ---- device window and cursor ----
u32 Dx9WinCreate(IDx9::DxDevice* d);
void Dx9WinSetStyle(IDx9::DxDevice* d);
void Dx9WinSetGeometry(IDx9::DxDevice* d, u32 mode);
void Dx9WinMove(IDx9::DxDevice* d);
void Dx9WinBuildCursor(IDx9::DxDevice* d);
void Dx9WinDestroyCursor(IDx9::DxDevice* d);
u32 Dx9WinSetCursorCommand(IDx9::DxDevice* d, const void* command);
void Dx9WinAttachSink(IDx9::DxDevice* d);
void Dx9WinDetachSink(IDx9::DxDevice* d);

// ---- operations of the back end's later modules (empty until they are built) ----
void Dx9TexReleaseDefault(IDx9::DxDevice* d);
void Dx9TexRebuild(IDx9::DxDevice* d);
void Dx9TexFrameUpkeep(IDx9::DxDevice* d, u32 frameMemory);
void Dx9TexSetDetail(IDx9::DxDevice* d, u32 detail);
void Dx9TexReleaseAll(IDx9::DxDevice* d);
void Dx9PostReleaseDefault(IDx9::DxDevice* d);
void Dx9ShaderRelease(IDx9::DxDevice* d);
void Dx9ShaderRestore(IDx9::DxDevice* d);
void Dx9ShaderSetDetail(IDx9::DxDevice* d, u32 detail);
void Dx9ShaderSetOption(IDx9::DxDevice* d, u32 option);
void Dx9DrawStateRebuild(IDx9::DxDevice* d);

// ---- fog, haze, lights, clip planes, viewport and gamma ----
u32 Dx9StateSetFogCommand(IDx9::DxDevice* d, const void* command);
u32 Dx9StateSetHazeCommand(IDx9::DxDevice* d, const void* command);
u32 Dx9StateSetLightsCommand(IDx9::DxDevice* d, const void* command);
u32 Dx9StateSetClipPlanesCommand(IDx9::DxDevice* d, const void* command);
u32 Dx9StateSetViewportCommand(IDx9::DxDevice* d, const void* command);
// Applies the stored planes; the matrix (4 x 4, row vectors) may be null. 0 or 7.
u32 Dx9StateApplyClipPlanesWith(IDx9::DxDevice* d, const float* matrix);
// The planes for a transform: an id other than -1 needs its matrix.
u32 Dx9StateApplyClipPlanesFor(IDx9::DxDevice* d, const float* matrix, u32 transformId);
void Dx9StateApplyClipPlanes(IDx9::DxDevice* d);
u32 Dx9StateApplyViewport(IDx9::DxDevice* d);
void Dx9StateSetGamma(IDx9::DxDevice* d);
