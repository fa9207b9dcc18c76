#pragma once
// Writers of RIFF/WAVE chunk layouts and ID3 tags for the codec tests and the
// fuzz seeds: every field little-endian (ID3 sizes big-endian) as the formats
// store them, in whatever order and with whatever sizes a case needs.

#include <cstring>
#include <string>
#include <vector>

#include "base/rtl/Types.h"

namespace xmixtest {

using Bytes = std::vector<u8>;

inline void Put16(Bytes& b, u32 v) {
    b.push_back(u8(v));
    b.push_back(u8(v >> 8));
}
inline void Put32(Bytes& b, u32 v) {
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}
inline void PutText(Bytes& b, const char* text, size_t n) {
    const size_t len = std::strlen(text);
    for (size_t i = 0; i < n; ++i) b.push_back(i < len ? u8(text[i]) : 0);
}
inline Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A chunk: id, size (the body's unless given), body, and the pad byte of an odd size.
inline Bytes Chunk(const char* id, const Bytes& body, s64 size = -1) {
    Bytes b;
    PutText(b, id, 4);
    Put32(b, size < 0 ? u32(body.size()) : u32(size));
    b.insert(b.end(), body.begin(), body.end());
    if (body.size() & 1) b.push_back(0);
    return b;
}

// The 16-byte "fmt " body, or 18 bytes and more with extra (a size word first).
inline Bytes FmtBody(u16 tag, u16 channels, u32 rate, u16 bits, u16 blockAlign = 0) {
    Bytes b;
    Put16(b, tag);
    Put16(b, channels);
    Put32(b, rate);
    const u16 align = blockAlign ? blockAlign : u16(channels * ((bits + 7) / 8));
    Put32(b, rate * align);
    Put16(b, align);
    Put16(b, bits);
    return b;
}

// WAVE_FORMAT_EXTENSIBLE with a sub-format GUID whose first word is subtype.
inline Bytes ExtensibleBody(u16 channels, u32 rate, u16 bits, u32 subtype, u32 channelMask) {
    Bytes b = FmtBody(0xFFFE, channels, rate, bits);
    Put16(b, 22);
    Put16(b, bits);
    Put32(b, channelMask);
    Put32(b, subtype);
    const u8 tail[12] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    b.insert(b.end(), tail, tail + 12);
    return b;
}

inline Bytes Fmt(u16 tag, u16 channels, u32 rate, u16 bits, u16 blockAlign = 0) {
    return Chunk("fmt ", FmtBody(tag, channels, rate, bits, blockAlign));
}

inline Bytes Data(const Bytes& samples) {
    return Chunk("data", samples);
}

inline Bytes List(const char* type, const Bytes& chunks) {
    Bytes body;
    PutText(body, type, 4);
    return Chunk("LIST", body + chunks);
}

// "cue " of (id, sample offset) pairs; count overrides the stored count. The
// play-order position word holds another value than the sample offset, so a
// reader of the wrong word is seen.
inline Bytes Cue(const std::vector<std::pair<u32, u32>>& cues, s64 count = -1) {
    Bytes body;
    Put32(body, count < 0 ? u32(cues.size()) : u32(count));
    for (auto [id, offset] : cues) {
        Put32(body, id);
        Put32(body, ~offset);
        PutText(body, "data", 4);
        Put32(body, 0);
        Put32(body, 0);
        Put32(body, offset);
    }
    return Chunk("cue ", body);
}

inline Bytes Label(u32 id, const std::string& text) {
    Bytes body;
    Put32(body, id);
    body.insert(body.end(), text.begin(), text.end());
    body.push_back(0);
    return Chunk("labl", body);
}

// "smpl" with one loop from start to end (loops: the stored loop count).
inline Bytes Sampler(u32 start, u32 end, u32 loops = 1) {
    Bytes body(28, 0);
    Put32(body, loops);
    Put32(body, 0);
    Put32(body, 0);  // cue id
    Put32(body, 0);  // type
    Put32(body, start);
    Put32(body, end);
    Put32(body, 0);
    Put32(body, 0);
    return Chunk("smpl", body);
}

// RIFF/WAVE around the chunks; riffSize overrides the stored size.
inline Bytes Wave(const Bytes& chunks, s64 riffSize = -1) {
    Bytes b;
    PutText(b, "RIFF", 4);
    Put32(b, riffSize < 0 ? u32(chunks.size() + 4) : u32(riffSize));
    PutText(b, "WAVE", 4);
    return b + chunks;
}

inline Bytes Pcm16(const std::vector<s16>& samples) {
    Bytes b;
    for (s16 s : samples) Put16(b, u16(s));
    return b;
}

// ID3v1 (128 bytes); track != 0 writes ID3v1.1.
inline Bytes Id3v1(const char* title, const char* artist, const char* album, const char* year, const char* comment,
                   u8 genre, u8 track = 0) {
    Bytes b;
    PutText(b, "TAG", 3);
    PutText(b, title, 30);
    PutText(b, artist, 30);
    PutText(b, album, 30);
    PutText(b, year, 4);
    PutText(b, comment, 30);
    if (track) {
        b[b.size() - 2] = 0;
        b[b.size() - 1] = track;
    }
    b.push_back(genre);
    return b;
}

inline void PutSynchsafe(Bytes& b, u32 v) {
    b.push_back(u8(v >> 21 & 0x7F));
    b.push_back(u8(v >> 14 & 0x7F));
    b.push_back(u8(v >> 7 & 0x7F));
    b.push_back(u8(v & 0x7F));
}

struct Id3Frame {
    std::string id;
    Bytes data;
};

inline Id3Frame TextFrame(const std::string& id, u8 encoding, const std::string& text) {
    Bytes d(text.size() + 1);
    d[0] = encoding;
    for (size_t i = 0; i < text.size(); ++i) d[i + 1] = u8(text[i]);
    return {id, d};
}

// ID3v2 of major version 2, 3 or 4: the frames, then padding up to total bytes
// (0: none); footer adds "3DI" at the end (flag 0x10).
inline Bytes Id3v2(u8 major, const std::vector<Id3Frame>& frames, u32 total = 0, bool footer = false) {
    Bytes body;
    for (const Id3Frame& f : frames) {
        PutText(body, f.id.c_str(), major < 3 ? 3 : 4);
        const u32 n = u32(f.data.size());
        if (major < 3) {
            body.push_back(u8(n >> 16));
            body.push_back(u8(n >> 8));
            body.push_back(u8(n));
        } else {
            body.push_back(u8(n >> 24));
            body.push_back(u8(n >> 16));
            body.push_back(u8(n >> 8));
            body.push_back(u8(n));
            body.push_back(0);
            body.push_back(0);
        }
        body.insert(body.end(), f.data.begin(), f.data.end());
    }
    const u32 extra = footer ? 20 : 10;
    if (total > body.size() + extra) body.resize(total - extra, 0);
    auto header = [&](const char* magic) {
        Bytes h;
        PutText(h, magic, 3);
        h.push_back(major);
        h.push_back(0);
        h.push_back(footer ? 0x10 : 0);
        PutSynchsafe(h, u32(body.size()));
        return h;
    };
    Bytes out = header("ID3") + body;
    if (footer) out = out + header("3DI");
    return out;
}

}  // namespace xmixtest
