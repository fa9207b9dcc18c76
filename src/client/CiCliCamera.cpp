// The game camera in the cinematic camera's spherical form.

#include "client/CiCliApi.h"
#include "client/CliNotify.h"

#include <cmath>
#include <limits>

u32 CiCliCameraFromView(CiCliSpherical* out, float* fov, float lookAt[3]) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    float at[3] = {nan, nan, nan}, eye[3] = {nan, nan, nan};
    const CiCliCameraAsk ask{at, eye};
    CliBroadcast(UI_MSG_CINEMATIC_CAMERA, uintptr_t(&ask), 0);
    const float dx = eye[0] - at[0], dy = eye[1] - at[1], dz = eye[2] - at[2];
    const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
    // No game view answered, or it gave no usable camera: the script keeps its own.
    if (!std::isfinite(d) || d <= 0) return 0;
    // The eye is at look-at + (cos p cos y, cos p sin y, -sin p) x d.
    out->distance = d;
    out->yaw = std::atan2(dy, dx);
    out->pitch = std::asin(std::fmax(-1.0f, std::fmin(1.0f, -dz / d)));
    out->roll = 0;
    *fov = kCiCliDefaultFov;
    for (int i = 0; i < 3; ++i) lookAt[i] = at[i];
    return 1;
}
