#pragma once
// The compass: the round minimap beside the world view (child 13 of the
// world view). It shows 4500 world units round the followed agent, turned
// with the camera: the minimap picture, the face, map markers, agent dots
// and the quest arrow, and the party's flags, pings and lines; along its
// lower rim the flag buttons with which a party leader in an instance places
// the party flag and the flags of up to three heroes. Game thread only.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

constexpr u32 kCompassModeNone = 4;
constexpr u32 kCompassButtonsFile = 256681;   // the flag buttons, 27 cells
constexpr u32 kCompassFlagsFile = 256682;     // the flag icons, 8 cells
constexpr u32 kCompassCursors[4] = {265536, 265538, 265540, 265542};
constexpr u32 kCompassNoDropCursor = 89820;
constexpr float kCompassHotkeySeconds = 0.2f;

// Control messages of the compass.
enum : u32 {
    COMPASS_MSG_WORLD_DROP = 64,        // const FrDragMsg* (screen point first), u32* out handled
    COMPASS_MSG_PLACE_AT = 65,          // const float* world {x, y}
    COMPASS_MSG_IS_MODE_ACTIVE = 66,    // u32* out
    COMPASS_MSG_SHOW_LINE = 67,         // const CompassLine*
    COMPASS_MSG_SELECT_FLAG = 68,       // flag 0..3, 4 none
    COMPASS_MSG_CLEAR_FLAGS = 69,
    COMPASS_MSG_GET_MODE = 70,          // u32* out
    COMPASS_MSG_IS_FLAG_PLACED = 71,    // flag 0..3, u32* out
};
// The compass asks its parent, the world view, for the camera's view
// direction each time it draws: wparam Vec3* out, target minus eye.
constexpr u32 COMPASS_NOTIFY_VIEW_DIRECTION = 6;

// The polyline of message 67: records of 4 floats beginning with world x, y.
struct CompassLine {
    u32 count;
    const float* records;
};

u32 CompassProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);

// What a reader sees of a compass (tests).
class CCompassAIControl;
class CCompassCanvas;
class CCompassModel;
class CCompassMap;
class CCompassMarker;
class CCompassTarget;
struct CompassParts {
    u32 mode;
    u32 pending;
    float centre[2];
    float direction[2];
    float disc[4];
    CCompassAIControl* buttons;
    CCompassCanvas* canvas;
    CCompassModel* face;
    CCompassMap* minimap;
    CCompassMarker* markers;
    CCompassTarget* target;
};
bool CompassGetParts(u32 frame, CompassParts* out);
