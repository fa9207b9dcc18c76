#pragma once
// Maps of the test content set: a description (maps/NAME.ini) of the map's
// rectangle, parameter version, keys and mission camera and points, one
// statement a line (';' starts a comment):
//   rect X0 Y0 X1 Y1            the rectangle: finite, ordered, each side an
//                               exact multiple of 3072 and at most 193536
//   version V                   the parameter version, 0 to 255
//   keys K0 K1 K2 K3            the four map keys, as the program reads them
//   camera EX EY EZ TX TY TZ    the mission camera: eye and target (finite)
//   point 0|1 X Y ANGLE VALUE   a point of mission list 0 or 1 (whole world
//                               units; the angle in radians, -pi to pi)
//   point 2 X Y                 a point of mission list 2
// Every statement but "point" once; rect, version, keys and camera needed.

#include "base/rtl/Types.h"

#include <array>
#include <string>
#include <vector>

namespace kvcontent {

struct MapPoint {
    s32 x = 0, y = 0;
    s8 angle = 0;  // 2 pi / 254 a step
    u32 value = 0;
};
struct MapDescription {
    float rect[4] = {};
    u32 version = 0;
    u32 keys[4] = {};
    float eye[3] = {}, target[3] = {};
    std::vector<MapPoint> lists[2];
    std::vector<std::array<float, 2>> list2;
};

// The rectangle rule every map this project writes obeys.
bool MapRectValid(const float rect[4], std::string* why);
bool MapDescribe(const std::string& text, MapDescription* out, std::string* error);
// The mask the program takes off the keys of a map loaded under name (the
// file-id name of its file id).
u32 MapKeyMask(u32 fileId);

}  // namespace kvcontent
