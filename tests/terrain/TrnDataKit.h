#pragma once
// Layer streams for the terrain tests: writer descriptions, the bloat and the
// import, and a sink that keeps the log lines.

#include "base/rtl/Array.h"
#include "base/rtl/Log.h"
#include "engine/services/MsProgress.h"
#include "terrain/TrnCodecShadow.h"
#include "terrain/TrnCreate.h"
#include "terrain/TrnData.h"
#include "trnwrite/TwLayer.h"

#include <string>
#include <vector>

namespace trnkit {

inline std::vector<std::string>& Lines() {
    static std::vector<std::string> lines;
    return lines;
}

inline void Sink(u32, const char16_t* text) {
    std::string s;
    for (const char16_t* p = text; *p; ++p) s += char(*p < 128 ? *p : '?');
    Lines().push_back(s);
}

// Keeps the log lines written while it lives.
struct LogLines {
    LogLines() {
        Lines().clear();
        LogAddSink(Sink);
    }
    ~LogLines() { LogRemoveSink(Sink); }
    bool Has(const std::string& text) const {
        for (const std::string& l : Lines())
            if (l.find(text) != std::string::npos) return true;
        return false;
    }
};

// Names zero-terminated one after another, ended by an empty one.
inline std::u16string NameList(u32 count) {
    std::u16string s;
    for (u32 i = 0; i < count; ++i) {
        s += u"tex" + std::u16string(1, char16_t(u'a' + i % 26)) + std::u16string(1, char16_t(u'a' + i / 26));
        s += char16_t(0);
    }
    s += char16_t(0);
    return s;
}

inline void Rect(const trnwrite::Layer& l, float rect[4]) {
    rect[0] = 0;
    rect[1] = 0;
    rect[2] = 96.0f * float(l.width);
    rect[3] = 96.0f * float(l.height);
}

// A bitmap of 272 x 272 bits with a block of shadow that moves with seed.
inline std::vector<u8> ShadowBitmap(u32 seed) {
    std::vector<u8> b(TRN_SHADOW_BYTES, 0);
    for (u32 y = 8 + seed * 5; y < 40 + seed * 7 && y < TRN_SHADOW_SIZE; ++y)
        for (u32 x = 8 + seed * 3; x < 60 + seed * 11 && x < TRN_SHADOW_SIZE; ++x)
            b[y * TRN_SHADOW_STRIDE + x / 8] |= u8(0x80 >> (x % 8));
    return b;
}

// A chunk's shadow entry: the bitmap coded with the terrain's own encoder, no
// fully shadowed cells.
inline trnwrite::ShadowEntry ShadowEntryFrom(const std::vector<u8>& bitmap) {
    std::vector<u8> coded(TRN_SHADOW_BYTES * 2);
    u32 n = 0;
    TrnShadowEncode(bitmap.data(), TRN_SHADOW_SIZE, TRN_SHADOW_STRIDE, TRN_SHADOW_SIZE, coded.data(),
                    coded.data() + coded.size(), &n);
    coded.resize(n);
    trnwrite::ShadowEntry e;
    e.coded = coded;
    return e;
}

inline trnwrite::ShadowEntry ShadowEntryOf(u32 seed) {
    trnwrite::ShadowEntry e = ShadowEntryFrom(ShadowBitmap(seed));
    for (u32 i = 0; i < 128; ++i) e.mask[i] = u8(i * 7 + seed);
    return e;
}

// 96 x 64 cells with a ridge, four materials, cell flags, shadows and the
// optional chunk.
inline trnwrite::Layer RidgeLayer() {
    trnwrite::Layer l;
    l.width = 96;
    l.height = 64;
    l.heights = trnwrite::RidgeHeights(96, 64, 1600);
    l.materials.resize(96 * 64);
    for (u32 y = 0; y < 64; ++y)
        for (u32 x = 0; x < 96; ++x) l.materials[y * 96 + x] = u8((x / 24 + y / 16) % 4);
    l.materialBytes = {10, 20, 30, 40};
    l.surfaceCodes = {1, 0x45, 0x7F, 3, 9};
    l.cellFlags.resize(96 / 4 * 64);
    for (size_t i = 0; i < l.cellFlags.size(); ++i) l.cellFlags[i] = u8(i * 37 + 5);
    for (u32 i = 0; i < 6; ++i) l.shadows.push_back(ShadowEntryOf(i));
    l.shiny = true;
    l.shinyValues[0] = 1.5f;
    l.shinyValues[1] = 2000.0f;
    l.shinyValues[2] = 512.0f;
    l.shinyValues[3] = 0.75f;
    return l;
}

inline std::vector<u8> Compact(const trnwrite::Layer& l) {
    std::vector<u8> out;
    trnwrite::WriteLayer(l, out);
    return out;
}

inline MsProgress& Progress() {
    static MsProgress p;
    MsProgressInit(&p, nullptr, 0);
    return p;
}

// The expanded stream, or empty when the bloat fails.
inline std::vector<u8> Bloat(const std::vector<u8>& compact, const float rect[4], bool* ok = nullptr) {
    TArray<u8> out;
    const u32 r = TrnBloat(rect, u32(compact.size()), compact.data(), &Progress(), &out);
    if (ok) *ok = r != 0;
    return r ? std::vector<u8>(out.begin(), out.end()) : std::vector<u8>();
}

inline TrnTerrain* Import(const std::vector<u8>& expanded, const float rect[4], u32 flags = 0,
                          const std::u16string& names = NameList(4)) {
    return TrnImport(rect, flags, u32(expanded.size()), expanded.data(), names.c_str(), &Progress());
}

// The chunk at (cx, cy), held, placed with its corner heights and built.
inline TrnChunk* HoldChunk(TrnTerrain* t, u32 cx, u32 cy) {
    TrnChunk* c = TrnChunkAcquire(&t->chunks, cx, cy);
    TrnChunkPlace(c, cx, cy, t->rect);
    const TrnBlockGrid<float>& h = t->map.heights;
    const float corners[4] = {TrnBlockGridAt(h, 32 * cx, 32 * cy), TrnBlockGridAt(h, 32 * cx + 32, 32 * cy),
                              TrnBlockGridAt(h, 32 * cx, 32 * cy + 32), TrnBlockGridAt(h, 32 * cx + 32, 32 * cy + 32)};
    TrnChunkSetCorners(c, corners);
    c->flags |= TRN_CHUNK_BUILT;
    return c;
}

}  // namespace trnkit
