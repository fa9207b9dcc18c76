#include "KcMap.h"
#include "KcManifest.h"

#include "base/rtl/Str.h"
#include "platform/storage/File.h"

#include <cmath>
#include <set>
#include <sstream>

namespace kvcontent {

namespace {

constexpr float kTile = 3072, kLargest = 63 * 3072;
constexpr float kAngleStep = 0.02473695f;  // 2 pi / 254

bool Finite(const float* v, u32 n) {
    for (u32 i = 0; i < n; ++i)
        if (!std::isfinite(v[i])) return false;
    return true;
}

}  // namespace

bool MapRectValid(const float rect[4], std::string* why) {
    if (!Finite(rect, 4)) return *why = "the rectangle is not finite", false;
    if (!(rect[0] < rect[2] && rect[1] < rect[3])) return *why = "the rectangle is not ordered (x0 < x1, y0 < y1)", false;
    for (float side : {rect[2] - rect[0], rect[3] - rect[1]}) {
        if (side > kLargest) return *why = "a side of the rectangle is above 193536", false;
        if (std::fmod(side, kTile) != 0) return *why = "a side of the rectangle is no multiple of 3072", false;
    }
    return true;
}

bool MapDescribe(const std::string& text, MapDescription* out, std::string* error) {
    MapDescription d;
    std::set<std::string> seen;
    const bool read = ReadStatements(text, [&](const std::string& word, std::istringstream& in, std::string* why) {
        auto fail = [&](const std::string& reason) {
            *why = reason;
            return false;
        };
        if (word != "point" && !seen.insert(word).second) return fail("'" + word + "' given twice");
        if (word == "rect") {
            if (!(in >> d.rect[0] >> d.rect[1] >> d.rect[2] >> d.rect[3])) return fail("expected 'rect X0 Y0 X1 Y1'");
            std::string why;
            if (!MapRectValid(d.rect, &why)) return fail(why);
        } else if (word == "version") {
            if (!(in >> d.version) || d.version > 255) return fail("expected 'version V', 0 to 255");
        } else if (word == "keys") {
            if (!(in >> d.keys[0] >> d.keys[1] >> d.keys[2] >> d.keys[3])) return fail("expected 'keys K0 K1 K2 K3'");
        } else if (word == "camera") {
            if (!(in >> d.eye[0] >> d.eye[1] >> d.eye[2] >> d.target[0] >> d.target[1] >> d.target[2]))
                return fail("expected 'camera EX EY EZ TX TY TZ'");
            if (!Finite(d.eye, 3) || !Finite(d.target, 3)) return fail("the mission camera is not finite");
        } else if (word == "point") {
            u32 list = 0;
            if (!(in >> list) || list > 2) return fail("expected 'point LIST ...' with a list 0 to 2");
            if (list == 2) {
                std::array<float, 2> p{};
                if (!(in >> p[0] >> p[1]) || !Finite(p.data(), 2)) return fail("expected 'point 2 X Y'");
                d.list2.push_back(p);
            } else {
                double x = 0, y = 0, angle = 0;
                MapPoint p;
                if (!(in >> x >> y >> angle >> p.value) || x != std::trunc(x) || y != std::trunc(y) ||
                    std::fabs(x) > 2147483647.0 || std::fabs(y) > 2147483647.0 || !(std::fabs(angle) <= 3.1415927))
                    return fail("expected 'point LIST X Y ANGLE VALUE': whole x and y, an angle from -pi to pi");
                p.x = s32(x), p.y = s32(y);
                p.angle = s8(std::lround(angle / kAngleStep));
                if ((list ? d.lists[1] : d.lists[0]).size() == 0xFFFF) return fail("a list holds at most 65535 points");
                d.lists[list].push_back(p);
            }
            if (list == 2 && d.list2.size() > 0xFFFF) return fail("a list holds at most 65535 points");
        } else {
            return fail("unknown statement '" + word + "'");
        }
        return true;
    }, error);
    if (!read) return false;
    for (const char* need : {"rect", "version", "keys", "camera"})
        if (!seen.count(need)) return *error = std::string("the map needs '") + need + "'", false;
    *out = d;
    return true;
}

u32 MapKeyMask(u32 fileId) {
    char16_t name[8] = {};
    FileIdToName(fileId, name);
    const u32 h0 = StrHashIW(name), h1 = name[0] ? StrHashIW(name + 1) : 0;
    return (h1 << 1) ^ h0;
}

}  // namespace kvcontent
