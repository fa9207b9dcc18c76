/*
 * Rebuilds a stored model container as two runtime containers, one for the model and one for
 * collision, and writes each as its own stream of the same archive file. MdlBloat drives this: it
 * picks up or makes a State, has MdlBloatConvert translate the chunks one by one, writes the
 * results and, for type 5, copies the embedded images out as a last step. A BloatContext carries
 * data from the geometry and skeleton conversions to the chunks built after them. A chunk that
 * does not convert is logged, and the others are still converted. The functions at the top unpack
 * variable-length integers, directions and rotations.
 */
#include "models/MdlDecomp.h"

#include "base/rtl/Log.h"
#include "base/rtl/Riff.h"
#include "models/MdlDecompPriv.h"
#include "models/MdlFormat.h"
#include "platform/storage/File.h"

#include <cstdio>

#include <cmath>

// Decodes an offset from the straight-line prediction previous + (previous - beforePrevious). The
// first byte holds six magnitude bits, the sign in 0x40 and a continue flag in 0x80; later bytes
// add higher bits. With previous 10 and beforePrevious 7 the prediction is 13, so byte 0x42 gives
// 15 and 0x02 gives 11. On failure neither *cursor nor *out changes.
u32 ExpandUnsignedDeltaDeltaVLEToDword(const u8** cursor, const u8* end, u32* out, u32 previous,
                                       u32 beforePrevious) {
    const u8* p = *cursor;
    u32 magnitude = 0;
    u32 sign = 0;
    u32 level = 0;
    u32 done = 0;
    while (!done) {
        if (p >= end) break;
        u32 b = *p++;
        if (level == 0) {
            sign = b & 0x40;
            magnitude = b & 0x3F;
            done = !(b & 0x80);
        } else if (level < 4) {
            magnitude |= (b & 0x7F) << (6 + 7 * (level - 1));
            done = !(b & 0x80);
        } else {
            // The fifth byte has room for five bits, as 6 + 3 * 7 + 5 makes 32. A larger value,
            // which includes a set continue flag, is an error.
            if (b >= 32) break;
            magnitude |= b << 27;
            done = 1;
        }
        if (!done) ++level;
    }
    if (!done) {
        LogPrintA(2, "ExpandUnsignedDeltaDeltaVLEToDword() parse error lvl(%d)", int(level));
        return 0;
    }
    u32 predicted = previous + (previous - beforePrevious);
    u32 value = sign ? predicted + magnitude : predicted - magnitude;
    // Decoded values may not decrease: with previous 10 and the prediction at 13, byte 0x04 would
    // give 9 and is refused. The fixed level 5 in the log sets this apart from levels 0 to 4,
    // which come from the byte parsing.
    if (value < previous) {
        LogPrintA(2, "ExpandUnsignedDeltaDeltaVLEToDword() decomp error %u %u %u %u", value, previous,
                  beforePrevious, magnitude);
        LogPrintA(2, "ExpandUnsignedDeltaDeltaVLEToDword() parse error lvl(%d)", 5);
        return 0;
    }
    *cursor = p;
    *out = value;
    return 1;
}

// The offset here is from previous itself, and a set sign bit subtracts where it adds in the
// function above. Byte 0x45 after 100 gives 95. The result is cut to 16 bits and so wraps: 0x45
// after 3 gives 65534.
u32 ExpandSignedDeltaVLEToWord(const u8** cursor, const u8* end, u16* out, u16 previous) {
    const u8* p = *cursor;
    u32 magnitude = 0;
    u32 sign = 0;
    u32 level = 0;
    u32 done = 0;
    while (!done) {
        if (p >= end) break;
        u32 b = *p++;
        if (level == 0) {
            sign = b & 0x40;
            magnitude = b & 0x3F;
            done = !(b & 0x80);
        } else if (level == 1) {
            magnitude |= (b & 0x7F) << 6;
            done = !(b & 0x80);
        } else {
            // Three bits are left after 6 + 7, so 7 is the largest third byte. Level 3 in the log
            // marks a byte over that, level 2 data that ended before it.
            if (b > 7) {
                level = 3;
                break;
            }
            magnitude |= b << 13;
            done = 1;
        }
        if (!done) ++level;
    }
    if (!done) {
        LogPrintA(2, "ExpandSignedDeltaVLEToWord() parse error lvl(%d)", int(level));
        return 0;
    }
    *cursor = p;
    *out = u16(sign ? previous - magnitude : previous + magnitude);
    return 1;
}

// Stores x in 16 bits and y in the low 15 bits of b, each mapped to -1..1; z is rebuilt from unit
// length, with its sign in the top bit of b.
void MdlDecompUnitVector(u16 a, u16 b, float out[3]) {
    float x = float(a) * (2.0f / 65535.0f) - 1.0f;
    float y = float(b & 0x7FFF) * (2.0f / 32767.0f) - 1.0f;
    float squared = x * x + y * y;
    // Rounding, or a pair such as x = y = 1, can put squared above 1; the clamp then gives z = 0
    // instead of the root of a negative number.
    float z = std::sqrt(1.0f - (squared < 1.0f ? squared : 1.0f));
    out[0] = x;
    out[1] = y;
    out[2] = (b & 0x8000) ? -z : z;
}

// Maps 0 to -pi and 65535 to +pi; angle zero falls between the words 32767 and 32768.
float MdlDecompAngle(u16 word) {
    const float pi = 3.14159265358979f;
    return float(word) * (2.0f * pi / 65535.0f) - pi;
}

// Builds the rotation matrix from the three angles, then turns it into a quaternion written as x,
// y, z, w. The signs follow the row-vector convention, so the x rotation applies first.
void MdlDecompRotation(u16 ax, u16 ay, u16 az, float out[4]) {
    float x = MdlDecompAngle(ax), y = MdlDecompAngle(ay), z = MdlDecompAngle(az);
    float cx = std::cos(x), sx = std::sin(x), cy = std::cos(y), sy = std::sin(y);
    float cz = std::cos(z), sz = std::sin(z);
    // M = X Y Z, row-major.
    float xy[3][3] = {{cy, 0, -sy}, {sx * sy, cx, sx * cy}, {cx * sy, -sx, cx * cy}};
    float zm[3][3] = {{cz, sz, 0}, {-sz, cz, 0}, {0, 0, 1}};
    float m[3][3];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) m[r][c] = xy[r][0] * zm[0][c] + xy[r][1] * zm[1][c] + xy[r][2] * zm[2][c];
    float qx, qy, qz, qw;
    float trace = m[0][0] + m[1][1] + m[2][2];
    // A positive trace makes t greater than 1, so the divisions are well defined. Otherwise the
    // largest diagonal element picks the component to take from the root, which keeps the divisor
    // away from zero. For the diagonal 1, -1, -1 the trace is -1, t is 2, and the result is qx = 1
    // with the rest 0.
    if (trace > 0) {
        float t = std::sqrt(trace + 1.0f);
        qw = t / 2;
        qx = (m[1][2] - m[2][1]) / (2 * t);
        qy = (m[2][0] - m[0][2]) / (2 * t);
        qz = (m[0][1] - m[1][0]) / (2 * t);
    } else if (m[0][0] > m[1][1] && m[0][0] > m[2][2]) {
        float t = std::sqrt(m[0][0] - m[1][1] - m[2][2] + 1.0f);
        float f = t == 0 ? t : 0.5f / t;
        qx = t / 2;
        qw = f * (m[1][2] - m[2][1]);
        qy = f * (m[1][0] + m[0][1]);
        qz = f * (m[2][0] + m[0][2]);
    } else if (m[1][1] > m[2][2]) {
        float t = std::sqrt(m[1][1] - m[2][2] - m[0][0] + 1.0f);
        float f = t == 0 ? t : 0.5f / t;
        qy = t / 2;
        qw = f * (m[2][0] - m[0][2]);
        qz = f * (m[2][1] + m[1][2]);
        qx = f * (m[1][0] + m[0][1]);
    } else {
        float t = std::sqrt(m[2][2] - m[0][0] - m[1][1] + 1.0f);
        float f = t == 0 ? t : 0.5f / t;
        qz = t / 2;
        qw = f * (m[0][1] - m[1][0]);
        qx = f * (m[2][0] + m[0][2]);
        qy = f * (m[2][1] + m[1][2]);
    }
    out[0] = qx;
    out[1] = qy;
    out[2] = qz;
    out[3] = qw;
}

// Serves here to identify a failed chunk in the log. Size 0 returns the seed.
u32 MdlDecompChecksum(u32 size, const u8* data) {
    u32 h = 0xA20B56F5u;
    for (u32 i = 0; i < size; ++i) h = (h ^ data[i] ^ (u32(data[i]) << 2)) << 1;
    return h;
}

namespace IMdlDecomp {
namespace {

// Lives in the caller's slot between two MdlBloat calls, so that the second call knows the type
// and the conversion result without converting again.
struct State {
    u32 type = 0;
    bool converted = false;
    bool failed = false;
    MdlBloatOutput output;
};

bool WriteStream(u32 fileId, u32 stream, const void* data, u32 size) {
    HFile file = ArchiveHasDefault() ? ArchiveFileOpen(nullptr, fileId, stream, kFileWrite, nullptr) : nullptr;
    if (!file) return false;
    FileWrite(file, data, size);
    HandleClose(file);
    return true;
}

// Widens the hex text, for example 0x001234 for 0x1234. The terminator is written in every case,
// so size must be at least 1.
void FileIdLogName(u32 fileId, char16_t* out, u32 size) {
    char text[16];
    std::snprintf(text, sizeof text, "%#08x", fileId);
    u32 n = 0;
    for (; text[n] && n + 1 < size; ++n) out[n] = char16_t(text[n]);
    out[n] = 0;
}

// Chunk 3002 into 4004: a missing or short chunk gives none.
bool ConvertCollision(u32 size, const u8* data, Out& out) {
    if (size < 8) return true;
    In in{data, data + size};
    u32 version, n;
    const u8* records;
    // The 64-bit product keeps a huge n from wrapping to a small length that would pass the bounds
    // check.
    if (!in.U32(&version) || version != 2 || !in.U32(&n) || !in.Take(u64(n) * 16, &records)) return false;
    PutBytes(out, data, 8 + u64(n) * 16);
    return true;
}

// Chunk 3007 into 4011, up to the end of its last group.
bool ConvertGroups(u32 size, const u8* data, Out& out) {
    if (size <= 4) return true;
    In in{data, data + size};
    u32 version, n;
    if (!in.U32(&version) || version != 1 || !in.U32(&n) || n == 0 || !SkipRecords(in, n, 8, 4, 16)) return false;
    PutBytes(out, data, u64(in.p - data));
    return true;
}

// Requires version 1 and copies the rest, with or without the version word. A chunk of just that
// word, when it is dropped, succeeds with no bytes, and put then writes no chunk.
bool ConvertVersioned(u32 size, const u8* data, bool keepVersion, Out& out) {
    if (size < 4 || LeGet32(data) != 1) return false;
    u32 skip = keepVersion ? 0 : 4;
    PutBytes(out, data + skip, size - skip);
    return true;
}

}  // namespace
}  // namespace IMdlDecomp

// Returns 1 with both outputs empty for types other than 2 and 5. On 0 the outputs still hold
// every chunk that did convert.
u32 MdlBloatConvert(const char16_t* name, u32 size, const u8* data, MdlBloatOutput* result) {
    using namespace IMdlDecomp;
    result->model.clear();
    result->collision.clear();
    u32 type = data && size ? RiffGetType(size, data) : 0;
    if (type != 2 && type != 5) return 1;
    HRiff in = RiffOpen(RIFF_IN_PLACE, size, data);
    HRiff model = RiffCreate(type);
    HRiff collision = RiffCreate(2);
    BloatContext ctx;
    ctx.name = name;
    bool failed = false;
    auto put = [](HRiff riff, u32 id, const Out& bytes) {
        if (bytes.empty()) return;
        TArray<u8>* chunk = RiffBeginChunk(riff, id);
        chunk->SetCount(u32(bytes.size()));
        std::memcpy(chunk->Ptr(), bytes.data(), bytes.size());
        RiffEndChunk(riff, id);
    };
    // Converts one stored chunk into target. A missing chunk is skipped without counting as a
    // failure; a failed one sets the flag and adds nothing.
    auto run = [&](HRiff target, u32 storedId, u32 runtimeId, auto convert) {
        u32 chunkSize = 0;
        const u8* chunk = static_cast<const u8*>(RiffGetChunk(in, storedId, &chunkSize));
        if (!chunk) return;
        Out bytes;
        if (convert(chunkSize, chunk, bytes)) {
            put(target, runtimeId, bytes);
        } else {
            failed = true;
            u32 word = 0;
            if (storedId == 3000 && chunkSize >= 0x28) word = LeGet32(chunk + 0x24);
            if (storedId == 3001 && chunkSize >= 0x20) word = LeGet32(chunk + 0x1C);
            LogPrintA(2, "Model Decomp failed on '%S' chunk %u size %u flags %x", name, storedId, chunkSize, word);
            LogPrintA(2, "checksum %x", MdlDecompChecksum(chunkSize, chunk));
        }
        RiffReleaseChunk(in, storedId);
    };
    run(model, 3000, 4000, [&](u32 s, const u8* d, Out& o) { return ConvertGeometry(ctx, s, d, o); });
    const u32 lists[][2] = {{3003, 4005}, {3004, 4006}, {3008, 4013}, {3009, 4014}};
    for (const auto& l : lists)
        run(model, l[0], l[1], [](u32 s, const u8* d, Out& o) { return ConvertVersioned(s, d, false, o); });
    run(model, 3006, 4009, [](u32 s, const u8* d, Out& o) { return ConvertVersioned(s, d, true, o); });
    // The skeleton conversion reads this second chunk too, so it stays held until that run is
    // over.
    u32 listSize = 0;
    const u8* list = static_cast<const u8*>(RiffGetChunk(in, 3005, &listSize));
    run(model, 3001, 4001, [&](u32 s, const u8* d, Out& o) { return ConvertSkeleton(ctx, s, d, list, listSize, o); });
    if (list) RiffReleaseChunk(in, 3005);
    // Names, flags and bounds are taken from ctx, so these chunks must come after both the
    // geometry and skeleton runs.
    if (ctx.mergedCount) {
        Out names;
        Put32(names, ctx.mergedCount);
        for (char16_t c : ctx.mergedNames) Put16(names, u16(c));
        put(model, 4008, names);
    }
    Out summary;
    Put32(summary, 1);
    Put32(summary, ctx.modelFlags);
    Put32(summary, ctx.skeletonFlags);
    put(collision, 4012, summary);
    run(collision, 3002, 4004, [](u32 s, const u8* d, Out& o) { return ConvertCollision(s, d, o); });
    if (ctx.boundsCount) {
        Out bounds;
        Put32(bounds, 1);
        Put32(bounds, ctx.boundsCount);
        bounds.insert(bounds.end(), ctx.bounds.begin(), ctx.bounds.end());
        put(collision, 4007, bounds);
    }
    run(collision, 3007, 4011, [](u32 s, const u8* d, Out& o) { return ConvertGroups(s, d, o); });
    TArray<u8> bytes;
    RiffWrite(model, &bytes);
    result->model.assign(bytes.begin(), bytes.end());
    bytes.SetCount(0);
    RiffWrite(collision, &bytes);
    result->collision.assign(bytes.begin(), bytes.end());
    HandleClose(collision);
    HandleClose(model);
    HandleClose(in);
    return failed ? 0 : 1;
}

// With a slot, type 5 takes two calls: the first converts, writes both streams and leaves the
// State in *slot; the second writes the images and frees it. Without a slot, all happens in one
// call. *slot must be null or come from an earlier call, and 0 is returned only for a failed
// conversion.
u32 MdlBloat(u32 fileId, u32 size, const u8* data, void** slot) {
    using IMdlDecomp::State;
    State* state = slot && *slot ? static_cast<State*>(*slot) : new State;
    if (slot) *slot = state;
    auto finish = [&](u32 result) {
        delete state;
        if (slot) *slot = nullptr;
        return result;
    };
    if (!state->converted) {
        state->type = data && size ? RiffGetType(size, data) : 0;
        if (state->type != 2 && state->type != 5) return finish(1);
        char16_t name[16];
        IMdlDecomp::FileIdLogName(fileId, name, 16);
        state->failed = !MdlBloatConvert(name, size, data, &state->output);
        state->converted = true;
        if (!IMdlDecomp::WriteStream(fileId, MDL_STREAM_BLOATED_MODEL, state->output.model.data(),
                                     u32(state->output.model.size())))
            return finish(1);
        if (!IMdlDecomp::WriteStream(fileId, MDL_STREAM_COLLISION, state->output.collision.data(),
                                     u32(state->output.collision.size())))
            return finish(1);
        if (slot && state->type == 5) return state->failed ? 0 : 1;
    }
    if (state->type == 5) {
        // The second call reads the source again, so the caller must pass the same data and size
        // both times.
        HRiff riff = RiffOpen(RIFF_IN_PLACE, size, data);
        const u32 images[][2] = {{4003, 1}, {4010, 12}};
        for (const auto& image : images) {
            u32 chunkSize = 0;
            const void* chunk = RiffGetChunk(riff, image[0], &chunkSize);
            // The first missing image ends the loop, so 4010 is not written without 4003.
            if (!chunk) break;
            IMdlDecomp::WriteStream(fileId, image[1], chunk, chunkSize);
            RiffReleaseChunk(riff, image[0]);
        }
        HandleClose(riff);
    }
    return finish(state->failed ? 0 : 1);
}

// Copies the images from stream 0 of the file without converting the model. Returns 1 once chunk
// 4003 is found.
u32 IMdlDecompUnpackUiImpostor(u32 fileId) {
    HFile file = ArchiveHasDefault() ? ArchiveFileOpen(nullptr, fileId, 0, kFileRead, nullptr) : nullptr;
    u32 size = 0;
    const u8* data = file ? static_cast<const u8*>(FileRead(file, &size)) : nullptr;
    u32 result = 0;
    if (!data || !size) {
        LogPrintA(2, "IMdlDecompUnpackUiImpostor: unable to lock file %x", fileId);
    } else if (RiffGetType(size, data)) {
        HRiff riff = RiffOpen(RIFF_IN_PLACE, size, data);
        const u32 images[][2] = {{4003, 1}, {4010, 12}};
        for (const auto& image : images) {
            u32 chunkSize = 0;
            const void* chunk = RiffGetChunk(riff, image[0], &chunkSize);
            if (!chunk) break;
            IMdlDecomp::WriteStream(fileId, image[1], chunk, chunkSize);
            RiffReleaseChunk(riff, image[0]);
            result = 1;
        }
        HandleClose(riff);
    }
    // The container reads data in place, so it is closed first, then the data is freed, and the
    // file that supplied it goes last.
    if (data) FileFreeData(file, data);
    if (file) HandleClose(file);
    return result;
}
