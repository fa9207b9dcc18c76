#pragma once
// The terrain's fixed triangulation as an Embree scene: two triangles per
// cell split along the diagonal from (x + 1, y) to (x, y + 1), as the
// terrain's full-resolution queries see it. For the benchmarks' peer.

#include "terrain/TrnCreate.h"

#include <embree3/rtcore.h>

inline RTCScene TrnEmbreeScene(RTCDevice device, const TrnTerrain* t) {
    RTCScene scene = rtcNewScene(device);
    RTCGeometry mesh = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
    const u32 w = t->width, h = t->height, n = w + 1;
    float* vb = static_cast<float*>(rtcSetNewGeometryBuffer(mesh, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3,
                                                            3 * sizeof(float), size_t(n) * (h + 1)));
    for (u32 y = 0; y <= h; ++y)
        for (u32 x = 0; x <= w; ++x) {
            float* v = vb + 3 * (size_t(y) * n + x);
            v[0] = t->rect.x0 + 96.0f * float(x);
            v[1] = t->rect.y1 - 96.0f * float(y);
            v[2] = TrnBlockGridAt(t->map.heights, x, y);
        }
    u32* ib = static_cast<u32*>(rtcSetNewGeometryBuffer(mesh, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3,
                                                        3 * sizeof(u32), size_t(w) * h * 2));
    for (u32 y = 0; y < h; ++y)
        for (u32 x = 0; x < w; ++x) {
            const u32 v0 = y * n + x, v1 = v0 + 1, v2 = v0 + n, v3 = v2 + 1;
            u32* tri = ib + 6 * (size_t(y) * w + x);
            tri[0] = v0, tri[1] = v1, tri[2] = v2;
            tri[3] = v1, tri[4] = v3, tri[5] = v2;
        }
    rtcCommitGeometry(mesh);
    rtcAttachGeometry(scene, mesh);
    rtcReleaseGeometry(mesh);
    rtcCommitScene(scene);
    return scene;
}
