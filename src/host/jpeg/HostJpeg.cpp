/*
 * Compresses rows of BGRX pixels and streams the JPEG file to the caller's sink. JpegEncodeBgrx
 * checks its arguments and runs Encode, which feeds the library one row at a time; the library
 * calls back into the destination functions, which pass on full buffers and finally the remainder.
 * A library error jumps back into Encode, which releases the compressor and returns false. Without
 * KV_WITH_JPEG both public functions just return false.
 */
#include "host/jpeg/HostJpeg.h"

#if KV_WITH_JPEG

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

namespace {

constexpr u32 kBufferBytes = 16384;

// The error manager: an error jumps back to the encoder call.
struct ErrorJump {
    // Must stay first: OnError casts the library's pointer to this member back to ErrorJump.
    jpeg_error_mgr base;
    std::jmp_buf back;
};

[[noreturn]] void OnError(j_common_ptr info) {
    std::longjmp(reinterpret_cast<ErrorJump*>(info->err)->back, 1);
}

void OnMessage(j_common_ptr) {}  // warnings are not printed

// The destination: a fixed buffer handed to the sink whenever it fills.
struct Destination {
    jpeg_destination_mgr base;
    host::JpegSink sink;
    void* user;
    JOCTET buffer[kBufferBytes];
};

void InitDestination(j_compress_ptr info) {
    Destination* d = reinterpret_cast<Destination*>(info->dest);
    d->base.next_output_byte = d->buffer;
    d->base.free_in_buffer = kBufferBytes;
}

// Sends the whole buffer without consulting free_in_buffer, which the library need not have
// brought up to date here; TRUE lets compression go on.
boolean EmptyBuffer(j_compress_ptr info) {
    Destination* d = reinterpret_cast<Destination*>(info->dest);
    d->sink(d->user, d->buffer, kBufferBytes);
    d->base.next_output_byte = d->buffer;
    d->base.free_in_buffer = kBufferBytes;
    return TRUE;
}

void TermDestination(j_compress_ptr info) {
    Destination* d = reinterpret_cast<Destination*>(info->dest);
    // With 16000 bytes still free, 384 remain to be sent.
    const u32 used = u32(kBufferBytes - d->base.free_in_buffer);
    if (used) d->sink(d->user, d->buffer, used);
}

// No object with a destructor lives here: the error path jumps over this frame.
bool Encode(jpeg_compress_struct* info, ErrorJump* error, Destination* dest, const u8* rows, u32 width, u32 height,
            u32 pitch, int quality) {
    info->err = jpeg_std_error(&error->base);
    error->base.error_exit = OnError;
    error->base.output_message = OnMessage;
    // Set before jpeg_create_compress, which can itself fail; info was zeroed by the caller, so
    // destroying it works even then.
    if (setjmp(error->back)) {
        jpeg_destroy_compress(info);
        return false;
    }
    jpeg_create_compress(info);
    dest->base.init_destination = InitDestination;
    dest->base.empty_output_buffer = EmptyBuffer;
    dest->base.term_destination = TermDestination;
    info->dest = &dest->base;
    info->image_width = width;
    info->image_height = height;
    info->input_components = 4;
    info->in_color_space = JCS_EXT_BGRX;
    // Derives its settings from in_color_space, so that must be set first.
    jpeg_set_defaults(info);
    jpeg_set_quality(info, quality, TRUE);
    jpeg_start_compress(info, TRUE);
    while (info->next_scanline < info->image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(rows + size_t(info->next_scanline) * pitch);
        jpeg_write_scanlines(info, &row, 1);
    }
    jpeg_finish_compress(info);
    jpeg_destroy_compress(info);
    return true;
}

}  // namespace

namespace host {

bool JpegAvailable() {
    return true;
}

bool JpegEncodeBgrx(const u8* rows, u32 width, u32 height, u32 pitch, int quality, JpegSink sink, void* user) {
    // 4 * width can wrap for huge widths, but the JPEG_MAX_DIMENSION test rejects those.
    if (!rows || !sink || !width || !height || pitch < 4 * width || width > JPEG_MAX_DIMENSION ||
        height > JPEG_MAX_DIMENSION || quality < 1 || quality > 100)
        return false;
    jpeg_compress_struct info{};
    ErrorJump error{};
    Destination* dest = new Destination{};
    dest->sink = sink;
    dest->user = user;
    // On false the sink may already have received part of a file.
    const bool ok = Encode(&info, &error, dest, rows, width, height, pitch, quality);
    delete dest;
    return ok;
}

}  // namespace host

#else

namespace host {

bool JpegAvailable() {
    return false;
}

bool JpegEncodeBgrx(const u8*, u32, u32, u32, int, JpegSink, void*) {
    return false;
}

}  // namespace host

#endif
