#pragma once
// The map's "Terrain" layer stream. A map file stores the compact form; the
// bloat writes the expanded form once (decoding the heights, computing the
// light), and the import builds the terrain from the expanded form.

#include "base/rtl/Array.h"
#include "base/rtl/Types.h"
#include "engine/services/MsProgress.h"

struct TrnTerrain;

constexpr u32 TRN_LAYER_MAGIC = 0x87821134;
constexpr u32 TRN_LAYER_VERSION = 17;
// W x H cells at most; the compact header's sides reach 8192.
constexpr u64 TRN_LAYER_MAX_CELLS = 0x1000000;

// A terrain from an expanded stream, or null with the log line "Terrain:
// Failed to import data." rect is the map's {x0, y0, x1, y1}; names are the
// map's texture file names, zero-terminated one after another and ended by an
// empty one, or null for none (with map flag 0x08 the first names the shiny
// texture).
TrnTerrain* TrnImport(const float rect[4], u32 mapFlags, u32 size, const u8* data, const char16_t* names,
                      MsProgress* progress);

// Appends the expanded stream of a compact one to out: 1, or 0 for a
// malformed stream (out keeps what was appended).
u32 TrnBloat(const float rect[4], u32 size, const u8* data, MsProgress* progress, TArray<u8>* out);
