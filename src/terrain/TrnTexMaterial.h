#pragma once
// The chunk materials: each builder tries a ladder of variants, from shader
// programs down to a stored material description, and takes the first the
// device draws. The programs and the stored descriptions are written here in
// code, at first use.

#include "base/rtl/Handle.h"
#include "base/rtl/Types.h"

#include <vector>

struct TrnTex;
struct TrnTerrain;
struct TrnChunk;

// The device calls the ladder makes; tests install fakes to reach every rung.
struct TrnMaterialOps {
    u32 (*caps)();                     // the capability word (device setting 18), 0 without a device
    u32 (*prepare)(HHandle material);  // 1 when the device can draw the material
};
// Null restores the device's own.
void TrnSetMaterialOps(const TrnMaterialOps* ops);

// Capability bits the ladder reads.
constexpr u32 TRN_CAPS_PROGRAMS = 0x80;  // the device takes program token streams
constexpr u32 TRN_CAPS_PIXEL = 0x1000;
constexpr u32 TRN_CAPS_VERTEX_USABLE = 0x80000;
constexpr u32 TRN_CAPS_VERTEX = 0x100000;

// The rung a builder took (TrnTex::rung keeps the last one).
enum : u32 {
    TRN_RUNG_NONE = 0,
    TRN_RUNG_PROGRAMS,   // pixel and vertex programs
    TRN_RUNG_TECHNIQUE,  // the multi-technique effect material
    TRN_RUNG_STAGES,     // plain device stages
    TRN_RUNG_STORED,     // a stored description (the alternate data flag picks one of two)
    TRN_RUNG_MODE,       // the one material of modes 1, 3 and 4
};

// The material of the chunk's mode; colour is the low-quality colour texture,
// null for a high-quality (atlas) chunk. Records the rung in tex->rung.
HHandle TrnTexChunkMaterial(TrnTex* tex, const TrnTerrain* terrain, const TrnChunk* chunk, HHandle colour,
                            HHandle light);

// Program token streams as stored: no end token. The device's decoder needs
// one, so TrnProgramForDevice appends it at the hand-over.
enum : u32 {
    TRN_PROGRAM_PLAIN_HIGH,   // pixel: three atlas layers, light mix (128 bytes)
    TRN_PROGRAM_PLAIN_LOW,    // pixel: colour texture, light mix (72 bytes)
    TRN_PROGRAM_SHINE,        // pixel: the cube colour times the shine
    TRN_PROGRAM_SHINE_BUMPED, // pixel: the same, reflected by the shiny texture as a normal map
    TRN_PROGRAM_VERTEX_HIGH,  // vertex: three layer pairs, chunk coordinates, the two light colours
    TRN_PROGRAM_VERTEX_LOW,   // vertex: chunk coordinates, the two light colours
    TRN_PROGRAM_VERTEX_SHINE, // vertex: the shine of the height and the reflected eye vector
    TRN_PROGRAM_VERTEX_SHINE_BUMPED,  // vertex: the shine, shiny coordinates, the tangent frame and the eye
};
std::vector<u32> TrnProgram(u32 which);
std::vector<u32> TrnProgramForDevice(u32 which);
// The constant names of the programs, in register order.
extern const char* const kTrnProgramConstants[17];

// The one-colour texture that stands in for a missing shiny texture (RGBA).
void TrnShinyPlaceholderColor(bool high, u8 rgba[4]);
