#pragma once
// Which terrain around the camera can be seen at all: horizon rays over a
// coarse height grid of a 272 x 272-cell window (192-unit cells) centred on
// the camera give a pyramid of bit masks. Kind 0 marks visible cells, kind 1
// those seen at or below the reference (water) plane. One process-wide state,
// driven by the current map's view update. Game thread only.

#include "base/rtl/Array.h"
#include "base/rtl/Handle.h"
#include "base/rtl/Types.h"

struct MapContext;

constexpr u32 kMapVisCells = 272;
constexpr u32 kMapVisLevels = 5;

// -> reference seen (also stored in *referenceSeen); *rebuilt is 1 when the
// masks were re-cast this frame. Needs the current map.
u32 MapVisUpdate(u32* rebuilt, u32* referenceSeen, float eyeX, float eyeY, float eyeZ, float reference);
// Level L: (272 >> L) rows of ((272 >> L) + 31) / 32 words.
const u32* MapTableLookup(u32 kind, u32 level);
u32 MapVisWordsPerRow(u32 level);
void MapVisClearMasks();
// Every cache slot invalid, bias 240: the next update rebuilds everything.
void MapVisReset();
void MapVisSetHeightBias(float bias);
float MapVisGetHeightBias();
// Hands each refilled block to the map's visibility data (toggled by the map).
void MapVisSetCapture(u32 on);
u32 MapVisGetCapture();
// The debug view of world detail setting 0: a 256 x 256 RGB 565 picture of
// the window's ground with the hidden cells darkened, shown on a screen quad,
// and the {low, high} boxes of the 32 x 32 cells around the camera.
void MapVisDebugDraw();
// Appends the boxes (into the current camera's render group) and the quad.
void MapVisAddDebugModels(TArray<HHandle>* list);
void MapVisRelease();
const u16* MapVisDebugPicture();
// The boxes' dynasets: the low squares, then the high ones (null before a draw).
void MapVisDebugBoxes(HHandle dynasets[2]);

// The update against a given map (the map's own frame uses the current one).
u32 IMapVisUpdate(const MapContext* map, u32* rebuilt, u32* referenceSeen, float x, float y, float z,
                  float reference);
// Test seams: the culling spans per window row ({first, end} columns; null:
// the current graphics view, or every column without one); the window origin
// in terrain cells; the grid entry {low, high} of a window cell.
using MapVisSpanProc = void (*)(u32 row, s32* first, s32* end);
void MapVisSetSpanSource(MapVisSpanProc proc);
void MapVisWindowOrigin(s32* u, s32* w);
void MapVisGridEntry(u32 column, u32 row, float* low, float* high);
