/*
 * Encodes one in-memory image as JPEG by checking its arguments and handing the pixels to the host
 * encoder, whose output pieces Append adds to the caller's array.
 */
#include "image/ImgJpeg.h"

#include "base/rtl/Log.h"
#include "base/rtl/Mem.h"
#include "host/jpeg/HostJpeg.h"

namespace {

constexpr int kQuality = 95;

void Append(void* user, const u8* bytes, u32 count) {
    TArray<u8>& out = *static_cast<TArray<u8>*>(user);
    const u32 at = out.Count();
    out.SetCount(at + count);
    MemCopy(out.Ptr() + at, bytes, count);
}

}  // namespace

bool ImgJpegWrite(const u8* const* image, GrPixelFormat format, ImgSize size, u32 levelCount,
                  TArray<u8>& outBytes) {
    if (format != X8R8G8B8 || !size.width || !size.height || levelCount != 1 || !image || !image[0]) return false;
    if (!host::JpegAvailable()) {
        LOG_KEYED(2, "ImgJpegWrite: this build has no JPEG encoder");
        return false;
    }
    // The encoder may already have appended bytes when it fails, so cutting back to this count
    // restores the caller's array.
    const u32 before = outBytes.Count();
    if (host::JpegEncodeBgrx(image[0], size.width, size.height, 4 * size.width, kQuality, Append, &outBytes))
        return true;
    outBytes.Truncate(before);
    return false;
}
