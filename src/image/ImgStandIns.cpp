#include "image/ImgStandIns.h"

#include "base/rtl/Log.h"


void ImgAdjMatrixIdentity(ImgAdjMatrix* matrix) {
    for (u32 i = 0; i < 12; ++i) matrix->m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}
// The steps that would change the matrix wait for the adjuster.
void ImgAdjMatrixBrightnessContrast(ImgAdjMatrix*, float, float) {}
void ImgAdjMatrixHsv(ImgAdjMatrix*, float, float, float) {}
void ImgAdjust(u8* const*, GrPixelFormat, ImgSize, u32, const ImgAdjMatrix*) {
    LOG_KEYED(2, "ImgAdjust: not available");
}
