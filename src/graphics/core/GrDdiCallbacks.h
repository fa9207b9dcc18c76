/*
 * Defines the function-pointer table through which a back end asks the core for data while it runs
 * commands, and the small structs those calls pass. Commands carry mostly ids; the back end turns
 * an id into pixels, vertices, matrices or settings by calling a slot. Results come back in two
 * ways: some calls write into memory the caller supplies, others store the address of existing
 * data through a pointer-to-pointer argument. The slot order is a contract between this struct and
 * the table that fills it.
 */
#pragma once
// The table of core operations a back end calls while it executes commands.
// It travels by pointer in DDI_CREATE_DEVICE and the back end keeps a copy.
// Every operation names core objects by id, never by pointer.

#include "base/rtl/Types.h"

// Declared without a body because the slots below use it through pointers alone.
struct GrMatrix;

// Four raw 32-bit words with no type attached; DdiDeviceGetBuffer hands out an address of these
// together with a count.
struct GrDeviceConstant {
    u32 words[4];
};

struct GrDdiPoint {
    s32 x, y;
};

// Unsigned, while GrDdiPoint and GrDdiRect are signed. Mixing them in arithmetic converts to
// unsigned: a left of -8 plus a width of 4 gives 4294967292 until it is converted back to s32.
struct GrDdiSize {
    u32 width, height;
};

struct GrDdiRect {
    s32 left, top, right, bottom;
};

// Adding, removing or moving a member shifts the later slots, so the initialiser of
// GrDdiCallbackTable, the slot numbers in these comments and the count in the assert below must
// change with it.
struct GrDdiCallbacks {
    // 0: texture-set id -> the current texture ids.
    void (*DdiTextureSetGetIds)(u32 textureSetId, u32* outCount, const u32** outIds);
    // 1: does nothing.
    void (*NoOpStub)();
    // 2-9: the device.
    void (*DdiDeviceGetBuffer)(u32 deviceId, u32* outCount, const GrDeviceConstant** outData);
    u32 (*DdiDeviceGetSetting)(u32 deviceId, u32 setting, u32* outValue);
    u32 (*DdiDeviceGetMode)(u32 deviceId, u32* outMode);
    // Returned as uintptr_t, so a pointer-sized value survives on 64-bit builds where u32 would
    // cut it.
    uintptr_t (*DdiDeviceGetCreateParam)(u32 deviceId);
    const char* (*DdiDeviceGetTitle)(u32 deviceId);
    void (*DdiDeviceSetSetting)(u32 deviceId, u32 mode, u32 setting, u32 value, u32 notify);
    void (*DdiDeviceSetMode)(u32 deviceId, u32 mode, u32 markAll);
    void (*DdiDeviceUpdate)(u32 deviceId);
    // 10-15: geometry objects and vertex formats.
    u32 (*DdiGeometryGetFormat)(u32 geometryId);
    u32 (*DdiGeometryGetIndexCount)(u32 geometryId);
    u32 (*DdiGeometryGetVertexCount)(u32 geometryId);
    // Indices are 16-bit, so one can name vertices 0 to 65535 at most. Vertices and indices go to
    // buffers passed by the caller, with both counts given beside them.
    u32 (*DdiGeometryOutput)(u32 vertexCount, void* vertices, u32 format, u32 indexCount,
                             u16* indices, u32 geometryId, u32 transformId,
                             const GrMatrix* partPalette, u32* outTransformed, u32 reserved);
    void (*DdiFvfPlaneDistances)(float* out, const void* vertices, u32 format, u32 count,
                                 const float* plane);
    // Source and destination each have their own format but share one count, so dst needs room for
    // count vertices in dstFormat, whose size may differ from that in srcFormat.
    void (*DdiFvfConvert)(void* dst, u32 dstFormat, const void* src, u32 srcFormat, u32 count,
                          const GrMatrix* palette);
    // 16-17: geosets.
    void (*GrGeosetGetIndexData)(u32 indexDataId, u32* outIndexCount, const u16** outIndices,
                                 u32* outVertexCount);
    void (*GrGeosetGetVertexData)(u32 vertexDataId, u32* outVertexCount, const void** outVertices,
                                  u32* outFormat);
    // 18: ids held by the back end.
    void (*GrIdSetBit)(u32 deviceId, u32 type, u32 id);
    // 19: models.
    u32 (*DdiModelGetUserValue)(u32 modelId);
    // 20-22: performance counters and graphs.
    u32 (*GrPerfCounterAdd)(u32 counter, u32 delta);
    // Names and labels are UTF-16, unlike the 8-bit device title. outValueNames and outLabels each
    // receive the address of an array of string pointers, whose lengths come from outValueCount
    // and outLabelCount.
    void (*GrPerfGraphGetData)(u32 graphId, const char16_t** outName, u32* outValueCount,
                               const char16_t* const** outValueNames, const u32** outColors,
                               const float** outRange, u32* outLabelCount,
                               const char16_t* const** outLabels, u32* outMask);
    void (*GrPerfGraphSetMask)(u32 graphId, u32 mask);
    // 23-29: materials, shader constants and programs.
    u32 (*DdiMaterialBind)(u32 shadingId, u32 pass, u32* limits, void* outRecords,
                           u32* outShadingFlags, u32* outLastPass);
    u32 (*GrMatConstLookup)(const char* name, u32 registerCount);
    const char* (*DdiConstantGetName)(u32 constantId);
    const void* (*DdiMaterialGetChunk)(u32 shadingId, u32 chunkId, u32* outShadingFlags,
                                       const u32** outRemap, u32* outTransformCount);
    void (*DdiProgramGetData)(u32 programId, u32* outCodeSize, const void** outCode,
                              u32* outNameCount, const char* const** outNames);
    // Has the same signature as DdiProgramGetData, so the compiler cannot tell the two slots apart
    // if they are exchanged.
    void (*DdiProgramGetData2)(u32 programId, u32* outCodeSize, const void** outCode,
                               u32* outNameCount, const char* const** outNames);
    u32 (*DdiMaterialQuery)(u32 shadingId);
    // 30-37: textures.
    u32 (*DdiTextureQuery)(u32 textureId);
    void (*DdiTextureBlt)(u32 textureId, void* dstPixels, u32 dstFormat, u32 dstPitch, u32 level);
    // Unlike DdiTextureBlt, which takes one destination and one pitch for one level, this takes
    // arrays of both and a levelCount, plus a source rectangle and a destination point and size.
    void (*DdiTextureBltEx)(u32 textureId, void* const* dstLevels, u32 dstFormat,
                            const GrDdiPoint* dstPoint, const GrDdiSize* dstSize,
                            const u32* dstPitches, const GrDdiRect* srcRect, u32 levelCount);
    void (*DdiTextureCubeBlt)(u32 textureId, u32 face, void* dstPixels, u32 dstFormat,
                              u32 dstPitch, u32 level);
    void (*DdiTextureGetData)(u32 textureId, GrDdiSize* outSize, u32* outLevelCount,
                              u32* outFlags);
    u32 (*DdiTextureGetFormat)(u32 textureId, u32 fallbackIndex, u32* outFormat,
                               u32* outBitsPerPixel);
    u32 (*DdiTextureGetKind)(u32 textureId);
    u32 (*DdiTextureExists)(u32 textureId);
    // 38-43: transforms and model matrices.
    void (*DdiTransformGetCamera)(u32 viewId, float* outView, float* outProjection,
                                  float* outEye);
    // Stores an address through out, where DdiTransformGetCamera fills float arrays that the
    // caller provides. The floats are const, so a back end that wants to alter a matrix must copy
    // it first.
    void (*DdiTransformGet)(u32 viewId, u32 modelId, u32 partIndex, const float** out);
    void (*DdiModelGetTransform)(u32 modelId, u32 partIndex, const GrMatrix** out);
    void (*DdiModelGetBones)(u32 modelId, u32 partIndex, u32* outCount, const float** out);
    void (*DdiModelGetBumpMatrices)(u32 modelId, u32 count, const u32* stageCodes,
                                    const float** out);
    void (*DdiModelGetTextureMatrices)(u32 modelId, u32 count, const u32* stageCodes,
                                       const u32* flags3d, const float** out);
};

// Catches a slot added or dropped, but not two exchanged. The expected size is 352 bytes with
// 8-byte pointers and 176 with 4-byte ones.
static_assert(sizeof(GrDdiCallbacks) == 44 * sizeof(void*), "44 pointer-sized slots");

// The one table; GrDeviceCreate passes its address in every DDI_CREATE_DEVICE.
extern const GrDdiCallbacks GrDdiCallbackTable;
// Slot 1.
void NoOpStub();
