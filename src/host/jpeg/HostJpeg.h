#pragma once
// JPEG encoding with libjpeg-turbo: rows of 4 bytes per pixel (blue, green,
// red, unused) become a baseline JPEG file, handed out in pieces as the
// encoder fills its buffer. Errors of the library come back as false; the
// library never ends the process. A build without the library (KV_WITH_JPEG
// off) has no encoder: every call returns false.

#include "base/rtl/Types.h"

namespace host {

// Receives the next bytes of the file.
using JpegSink = void (*)(void* user, const u8* bytes, u32 count);

// True when this build carries the encoder.
bool JpegAvailable();
// Encodes width x height pixels, pitch bytes apart, at quality 1..100.
bool JpegEncodeBgrx(const u8* rows, u32 width, u32 height, u32 pitch, int quality, JpegSink sink, void* user);

}  // namespace host
