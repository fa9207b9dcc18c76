// The tag reader: ID3v1 and ID3v2 tags at both ends of a file go to the
// sound's tags, the file's start moves past the leading ones, and the file
// is declined so that the audio codecs see their data at offset 0. Every
// size comes from the file: tags and their data are counted and capped.

#include "sound/xmix/codec/xmix_codec_tag.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/rtl/Log.h"
#include "sound/xmix/xmix_file.h"
#include "sound/xmix/xmix_memory.h"
#include "sound/xmix/xmix_metadata.h"

namespace {

const char kSrc[] = "xmix_codec_tag";
constexpr u32 kModeIgnoreTags = 0x02000000;
constexpr u32 kId3v1Bytes = 128;
constexpr u32 kId3v2HeaderBytes = 10;
constexpr u32 kMaxFrameBytes = 0xFFFFF;
constexpr u32 kMaxTagsEachEnd = 16;
constexpr u64 kMaxTagData = 1u << 20;
constexpr s32 kKindId3v1 = 1;
constexpr s32 kKindId3v2 = 2;

struct Reader {
    CodecState* state;
    XMixFile* file;
    u32 tagsHere;       // tags found from the end being walked
    u64 dataStored;     // bytes of tag data kept
    bool storing;       // false past the caps: tags are walked, not kept
    bool logged;
};

XMixResult Read(Reader& r, void* buffer, u32 bytes) {
    u32 got = 0;
    XMixResult res = XMixFileRead(r.file, buffer, 1, bytes, &got);
    if (got < bytes) return res == kXMixOk || res == kXMixErrFileEof ? kXMixErrFileBad : res;
    return kXMixOk;
}

// Counts a tag against the cap of its end of the file.
void CountTag(Reader& r) {
    ++r.tagsHere;
    r.storing = r.tagsHere <= kMaxTagsEachEnd && r.dataStored < kMaxTagData;
    if (!r.storing && !r.logged) {
        r.logged = true;
        LogPrintA(2, "XMix: a file holds more tags than are kept; the rest are skipped\n");
    }
}

XMixResult Add(Reader& r, s32 kind, const char* name, const void* data, u32 length, s32 dataType) {
    if (!r.storing) return kXMixOk;
    if (r.dataStored + length > kMaxTagData) {
        r.storing = false;
        if (!r.logged) {
            r.logged = true;
            LogPrintA(2, "XMix: a file holds more tag data than is kept; the rest is skipped\n");
        }
        return kXMixOk;
    }
    r.dataStored += length;
    return r.state->addTag(r.state, kind, name, data, length, dataType, 0);
}

// The file stands just after "TAG".
XMixResult ParseId3v1(Reader& r) {
    CountTag(r);
    static const struct {
        const char* name;
        u32 bytes;
    } kFields[] = {{"TITLE", 30}, {"ARTIST", 30}, {"ALBUM", 30}, {"YEAR", 4}, {"COMMENT", 30}};
    char comment[31] = {};
    for (const auto& f : kFields) {
        char text[31] = {};
        XMixResult res = Read(r, text, f.bytes);
        if (res != kXMixOk) return res;
        if (f.bytes == 30 && std::strcmp(f.name, "COMMENT") == 0) std::memcpy(comment, text, sizeof(comment));
        const u32 length = u32(std::strlen(text));
        if (length && (res = Add(r, kKindId3v1, f.name, text, length + 1, kXMixTagDataText)) != kXMixOk) return res;
    }
    u8 genre = 0;
    XMixResult res = Read(r, &genre, 1);
    if (res != kXMixOk) return res;
    char number[8];
    // ID3v1.1 keeps a track number in the comment's last two bytes.
    if (comment[28] == 0 && comment[29] != 0) {
        std::snprintf(number, sizeof(number), "%d", s32(u8(comment[29])));
        if ((res = Add(r, kKindId3v1, "TRACK", number, u32(std::strlen(number)) + 1, kXMixTagDataText)) != kXMixOk) {
            return res;
        }
    }
    std::snprintf(number, sizeof(number), "%d", s32(genre));
    return Add(r, kKindId3v1, "GENRE", number, u32(std::strlen(number)) + 1, kXMixTagDataText);
}

u32 Synchsafe(const u8* b) {
    return ((u32(b[0] & 0x7F) * 128 + (b[1] & 0x7F)) * 128 + (b[2] & 0x7F)) * 128 + (b[3] & 0x7F);
}

// The file stands just after "ID3"; it ends at the tag's end.
XMixResult ParseId3v2(Reader& r) {
    CountTag(r);
    u32 at = 0;
    XMixResult res = XMixFileTell(r.file, &at);
    if (res != kXMixOk) return res;
    u8 head[7];
    if ((res = Read(r, head, 7)) != kXMixOk) return res;
    const u32 major = head[0];
    const u64 body = Synchsafe(head + 3);
    const u64 size = body + ((head[2] & 0x10) ? 10 : 0);
    const u64 end = u64(at) + size + 7;
    // Frames fill the body after the 10-byte header: counted from the tag's
    // start they end at 10 + body, footer or not.
    const u64 framesEnd = kId3v2HeaderBytes + body;
    auto toEnd = [&](XMixResult result) {
        if (end > 0x7FFFFFFF) return result == kXMixOk ? kXMixErrFileCouldNotSeek : result;
        XMixResult s = XMixFileSeek(r.file, s32(end), 0);
        return result == kXMixOk ? s : result;
    };
    const bool v2 = major < 3;
    const u32 idBytes = v2 ? 3 : 4;
    const u32 frameHeader = v2 ? 6 : 10;
    for (u64 counter = kId3v2HeaderBytes; counter + frameHeader <= framesEnd;) {
        u8 fh[10] = {};
        u32 got = 0;
        res = XMixFileRead(r.file, fh, 1, frameHeader, &got);
        if (got < frameHeader) return toEnd(res == kXMixErrFileEof ? kXMixOk : res);
        const u32 frameSize = v2 ? u32(fh[3]) << 16 | u32(fh[4]) << 8 | fh[5]
                                 : u32(fh[4]) << 24 | u32(fh[5]) << 16 | u32(fh[6]) << 8 | fh[7];
        bool plainId = true;
        for (u32 i = 0; i < idBytes; ++i) plainId = plainId && (fh[i] == 0 || (fh[i] >= 32 && fh[i] <= 127));
        counter += frameHeader + u64(frameSize);
        // Padding, or a frame that runs past its tag, ends the frames.
        if (frameSize == 0 || counter > framesEnd) return toEnd(kXMixOk);
        if (!plainId || frameSize > kMaxFrameBytes) {
            // Not kept, but the frames after it are.
            u32 now = 0;
            XMixFileTell(r.file, &now);
            if (u64(now) + frameSize > 0x7FFFFFFF) return toEnd(kXMixOk);
            if ((res = XMixFileSeek(r.file, s32(now + frameSize), 0)) != kXMixOk) return res;
            continue;
        }
        auto* data = static_cast<u8*>(XMixMemAlloc(frameSize + 2, kSrc, __LINE__, 0, false));
        if (!data) {
            toEnd(kXMixOk);
            return kXMixErrMemory;
        }
        res = XMixFileRead(r.file, data, 1, frameSize, &got);
        if (got < frameSize) {
            XMixMemFree(data, kSrc, __LINE__, 0);
            return res == kXMixOk || res == kXMixErrFileEof ? toEnd(kXMixOk) : res;
        }
        data[frameSize] = data[frameSize + 1] = 0;
        char id[5] = {};
        std::memcpy(id, fh, idBytes);
        if (id[0] == 'T' && data[0] <= 3) {
            res = Add(r, kKindId3v2, id, data + 1, frameSize - 1, kXMixTagDataText + data[0]);
        } else {
            res = Add(r, kKindId3v2, id, data, frameSize, 0);
        }
        XMixMemFree(data, kSrc, __LINE__, 0);
        if (res != kXMixOk) return toEnd(res);
    }
    return toEnd(kXMixOk);
}

// Tags at the end: ID3v1 blocks and ID3v2 tags found by their footers, walked
// backwards until something else comes.
XMixResult ReadFromEnd(Reader& r) {
    r.tagsHere = 0;
    const XMixFile* f = r.file;
    if (f->length < 0 || !(f->flags & kXMixFileSeekable)) return kXMixOk;
    const u64 length = u64(f->length);
    u64 endOffset = 0;
    for (;;) {
        if (r.tagsHere >= kMaxTagsEachEnd) return kXMixOk;
        if (endOffset + kId3v1Bytes > length) return kXMixOk;
        u64 at = length - endOffset - kId3v1Bytes;
        if (XMixFileSeek(r.file, s32(at), 0) != kXMixOk) return kXMixOk;
        char marker[3];
        XMixResult res = Read(r, marker, 3);
        if (res != kXMixOk) return res;
        if (std::memcmp(marker, "TAG", 3) == 0) {
            if ((res = ParseId3v1(r)) != kXMixOk) return res;
            if (at + kId3v1Bytes <= kId3v1Bytes) return kXMixOk;
            endOffset += kId3v1Bytes;
            continue;
        }
        if (endOffset + kId3v2HeaderBytes > length) return kXMixOk;
        const u64 footer = length - endOffset - kId3v2HeaderBytes;
        if (XMixFileSeek(r.file, s32(footer), 0) != kXMixOk) return kXMixOk;
        u8 foot[kId3v2HeaderBytes];
        if ((res = Read(r, foot, kId3v2HeaderBytes)) != kXMixOk) return res;
        if (std::memcmp(foot, "3DI", 3) != 0) return kXMixOk;
        // The footer repeats the header: the tag starts size + 10 bytes before it.
        const u64 body = Synchsafe(foot + 6);
        if (body + kId3v2HeaderBytes > footer) return kXMixOk;
        const u64 start = footer - body - kId3v2HeaderBytes;
        if (XMixFileSeek(r.file, s32(start), 0) != kXMixOk) return kXMixOk;
        u8 head[kId3v2HeaderBytes];
        if ((res = Read(r, head, kId3v2HeaderBytes)) != kXMixOk) return res;
        if (std::memcmp(head, "ID3", 3) != 0 || !(head[5] & 0x10) || Synchsafe(head + 6) != body) return kXMixOk;
        if ((res = XMixFileSeek(r.file, s32(start + 3), 0)) != kXMixOk) return res;
        if ((res = ParseId3v2(r)) != kXMixOk) return res;
        endOffset = length - start;
    }
}

// Tags at the start, one after another; the file is left after the last.
XMixResult ReadFromStart(Reader& r) {
    r.tagsHere = 0;
    r.storing = r.dataStored < kMaxTagData;
    XMixResult res = XMixFileSeek(r.file, 0, 0);
    if (res != kXMixOk) return res;
    u32 lastEnd = 0;
    for (;;) {
        char head[16];
        if ((res = Read(r, head, 16)) != kXMixOk) return res;
        if (std::memcmp(head, "TAG", 3) == 0) {
            if ((res = XMixFileSeek(r.file, -13, 1)) != kXMixOk) return res;
            res = ParseId3v1(r);
        } else if (std::memcmp(head, "ID3", 3) == 0) {
            if ((res = XMixFileSeek(r.file, -13, 1)) != kXMixOk) return res;
            res = ParseId3v2(r);
        } else {
            return XMixFileSeek(r.file, s32(lastEnd), 0);
        }
        if (res != kXMixOk) return res;
        u32 at = 0;
        if ((res = XMixFileTell(r.file, &at)) != kXMixOk) return res;
        // A tag that does not move the file on ends the walk.
        if (at <= lastEnd) return XMixFileSeek(r.file, s32(lastEnd), 0);
        lastEnd = at;
    }
}

XMixResult Open(CodecState* state, u32 mode, void*) {
    if (mode & kModeIgnoreTags) return kXMixErrFormat;
    XMixCodecFromState(state)->soundType = 1000;
    XMixFile* file = state->file;
    XMixResult res = XMixFileSeek(file, 0, 0);
    if (res != kXMixOk) return res;
    Reader r = {state, file, 0, 0, true, false};
    res = ReadFromEnd(r);
    if (res == kXMixOk) res = ReadFromStart(r);
    if (res == kXMixOk) {
        u32 at = 0, start = 0;
        XMixFileTell(file, &at);
        XMixFileGetStartOffset(file, &start);
        if (at) XMixFileSetStartOffset(file, start + at);
    }
    res = XMixFileSeek(file, 0, 0);
    return res == kXMixOk ? kXMixErrFormat : res;
}

XMixResult Nothing(CodecState*) {
    return kXMixOk;
}

XMixResult ReadNothing(CodecState*, void*, u32, u32*) {
    return kXMixOk;
}

XMixResult SetPositionNothing(CodecState*, s32, u32, u32) {
    return kXMixOk;
}

}  // namespace

CodecDescription* XMixCodecTagGetDescription() {
    static CodecDescription record;
    XMixCodecDescribe<XMixCodec>(&record, "XMix Tag Reader Codec", 1000, kXMixTimeUnitPcm, Open, Nothing, ReadNothing,
                               SetPositionNothing);
    return &record;
}
