/*
 * Keeps a table of font definitions, makes fonts from it on demand and works out how many frame
 * units one pixel is worth. FrFontDefine fills the table; FrFontGet resolves an id through the
 * current set and step and keeps the result in a cache indexed by font id. Changing the set or the
 * step empties that cache but leaves the pixel unit and the root size as they were, so
 * FrRootResize or FrRootResizeFromWindow has to run afterwards to bring them up to date.
 */
#include "frames/FrFont.h"

#include "base/rtl/Array.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Str.h"
#include "frames/FrGraphics.h"
#include "frames/FrMsg.h"

#include "base/rtl/Heap.h"

#include <algorithm>
#include <new>

namespace {

// firstName is a character offset into the names array, while firstRange counts pairs in the
// ranges array. Ids skipped while the table grew are zeroed entries, which is why sizeB 0 marks a
// hole.
struct FontEntry {
    u32 flags;
    u32 sizeA;
    u32 sizeB;  // 0: not defined
    u32 faceCount;
    u32 firstName;
    u32 firstRange;
};

struct CacheEntry {
    HHandle font;
    u32 flags;
    u32 lineHeight;  // pixels
};

using FontIds = TArray<FontEntry>;
using FontSteps = TArray<FontIds*>;

struct FrFontState {
    TArray<FontSteps*> sets{16};
    TArray<char16_t> names{64};
    TArray<u32> ranges{32};  // pairs {first, last}
    TArray<CacheEntry> cache{21};
    u32 fontSet = 0;
    s32 sizeStep = 0;
    float pixelUnit = 1;
    FrSizeF root{1024, 768};
    u32 windowWidth = 0, windowHeight = 0;
};

FrFontState& State() {
    static FrFontState* state = new FrFontState;  // lives for the process
    return *state;
}

template <class T>
T* NewArray(u32 granularity) {
    return new (MemAlloc(sizeof(T), 0, "FrFont", __LINE__)) T(granularity);
}

// The storage comes from MemAlloc through placement new, so the destructor has to run by hand
// before the memory goes back.
template <class T>
void DeleteArray(T* array) {
    if (!array) return;
    array->~T();
    MemDelete(array);
}

HHandle Dup(HHandle h) {
    return h ? HandleDuplicate(h) : nullptr;
}

// The font-id array of the current set and step; null without any font set.
FontIds* CurrentIds() {
    FrFontState& s = State();
    u32 set = s.fontSet;
    if (set >= s.sets.Count() || !s.sets[set] || !s.sets[set]->Count()) set = 0;
    if (!s.sets.Count() || !s.sets[set] || !s.sets[set]->Count()) return nullptr;
    FontSteps& steps = *s.sets[set];
    // With 3 steps, step 7 reads step 2 and step -4 reads step 0. The result is still null for a
    // step that was skipped when the table grew.
    const s32 step = std::clamp(s.sizeStep, 0, s32(steps.Count()) - 1);
    return steps[u32(step)];
}

// Unlike CurrentIds this does not fall back to set 0; it answers 0 when font 0 has no size there,
// which FrFontGetScale takes as no scaling.
u32 SizeB0(u32 set, s32 step) {
    FrFontState& s = State();
    if (set >= s.sets.Count() || !s.sets[set] || !s.sets[set]->Count()) return 0;
    FontSteps& steps = *s.sets[set];
    FontIds* ids = steps[u32(std::clamp(step, 0, s32(steps.Count()) - 1))];
    return ids && ids->Count() ? (*ids)[0].sizeB : 0;
}

}  // namespace

void FrFontDefine(u32 fontSet, u32 sizeStep, u32 fontId, u32 flags, const u32* sizePair,
                  u32 faceCount, const char16_t* const* names, const u32* ranges) {
    KV_ASSERTM(sizePair && sizePair[1] != 0, "FrFont: a font needs a size");
    KV_ASSERTM(!faceCount || (names && ranges), "FrFont: faces without names or ranges");
    FrFontState& s = State();
    if (s.sets.Count() <= fontSet) s.sets.SetCountZeroed(fontSet + 1);
    if (!s.sets[fontSet]) s.sets[fontSet] = NewArray<FontSteps>(16);
    FontSteps& steps = *s.sets[fontSet];
    if (steps.Count() <= sizeStep) steps.SetCountZeroed(sizeStep + 1);
    if (!steps[sizeStep]) steps[sizeStep] = NewArray<FontIds>(10);
    FontIds& ids = *steps[sizeStep];
    if (ids.Count() <= fontId) ids.SetCountZeroed(fontId + 1);
    FontEntry& e = ids[fontId];
    KV_ASSERTM(e.sizeB == 0, "FrFont: font defined twice");
    // Must be taken before the loop below appends, since both offsets are the current ends of the
    // shared arrays.
    e = {flags, sizePair[0], sizePair[1], faceCount, s.names.Count(), s.ranges.Count() / 2};
    for (u32 i = 0; i < faceCount; ++i) {
        const char16_t* name = names[i] ? names[i] : u"";
        const u32 length = StrLenW(name);
        for (u32 k = 0; k <= length; ++k) s.names.Add(name[k]);
        s.ranges.Add(ranges[2 * i]);
        s.ranges.Add(ranges[2 * i + 1]);
    }
}

void FrFontGet(u32 fontId, HHandle* outHandle, float* outHeight, u32* outFlags) {
    FrFontState& s = State();
    const FrGraphicsServices& gr = FrGr();
    if (fontId >= s.cache.Count() || !s.cache[fontId].font) {
        // Grows before any reference into the cache is taken. The chosen id is at most fontId, so
        // its slot exists as well.
        if (s.cache.Count() <= fontId) s.cache.SetCountZeroed(fontId + 1);
        u32 chosen = 0;
        FontIds* ids = CurrentIds();
        if (!ids || !ids->Count()) {
            if (!s.cache[0].font) s.cache[0] = {gr.GrFontCreateDefault(), 0, 14};
        } else {
            // Walks down to the nearest defined id: with 0, 1 and 4 defined, a request for 3
            // passes the holes at 3 and 2 and ends at 1, and a request for 9 ends at 4.
            chosen = std::min(fontId, ids->Count() - 1);
            while (chosen > 0 && (*ids)[chosen].sizeB == 0) --chosen;
            const FontEntry& e = (*ids)[chosen];
            KV_ASSERTM(e.sizeB != 0, "FrFont: no font defined at or below this id");
            CacheEntry& c = s.cache[chosen];
            if (!c.font) {
                c.flags = e.flags;
                if (e.faceCount) {
                    const u32 size[2] = {e.sizeA, e.sizeB};
                    c.font = gr.GrFontCreate(0, size);
                    const char16_t* name = &s.names[e.firstName];
                    for (u32 i = 0; i < e.faceCount; ++i) {
                        const u32 first = s.ranges[2 * (e.firstRange + i)];
                        const u32 last = s.ranges[2 * (e.firstRange + i) + 1];
                        // The table's last character is inclusive and the call gets one past it:
                        // {32, 126} goes out as 32 and 127. An empty name adds no range, but the
                        // pointer still steps over its terminator to stay level with the ranges.
                        if (name[0]) gr.GrFontAddRange(c.font, first, last + 1, name);
                        name += StrLenW(name) + 1;
                    }
                    u32 metrics[2] = {0, 0};
                    if (c.font) gr.GrFontGetMetrics(metrics, c.font);
                    c.lineHeight = metrics[1];
                } else {
                    c.font = gr.GrFontCreateDefault();
                    c.lineHeight = e.sizeB;
                }
            }
        }
        if (chosen != fontId) {
            const CacheEntry& c = s.cache[chosen];
            // The slot takes a duplicate, so the cache can close each slot's handle on its own.
            s.cache[fontId] = {Dup(c.font), 0, c.lineHeight};
        }
    }
    const CacheEntry& c = s.cache[fontId];
    if (outHandle) *outHandle = Dup(c.font);
    if (outHeight) *outHeight = float(c.lineHeight) * s.pixelUnit;
    if (outFlags) *outFlags = c.flags;
}

void FrFontClearCache() {
    FrFontState& s = State();
    for (CacheEntry& c : s.cache) HandleClose(c.font);
    s.cache.SetCount(0);
}

void FrFontSetSet(u32 fontSet) {
    State().fontSet = fontSet;
    FrFontClearCache();
}

void FrFontSetStep(s32 sizeStep) {
    KV_ASSERTM(sizeStep >= kFrFontMinStep, "FrFont: size step below -9");
    State().sizeStep = sizeStep;
    FrFontClearCache();
}

u32 FrFontGetSet() {
    return State().fontSet;
}

s32 FrFontGetStep() {
    return State().sizeStep;
}

float FrFontGetScale() {
    FrFontState& s = State();
    // Negative steps shrink the scale by a tenth each, so step -3 gives 0.7. The minimum of -9
    // leaves about 0.1, which keeps the division in FrRootResize away from zero.
    if (s.sizeStep < 0) return 1 + 0.1f * float(s.sizeStep);
    const u32 base = SizeB0(0, 0);
    const u32 now = SizeB0(s.fontSet, s.sizeStep);
    if (!base || !now || base == now) return 1;
    // Font 0 of set 0 at step 0 is the yardstick: 12 there and 18 now give 1.5.
    return float(now) / float(base);
}

void FrFontResetTable() {
    FrFontState& s = State();
    FrFontClearCache();
    // Skipped sets are null, hence the check. Pixel unit, root and window size survive the reset.
    for (FontSteps* steps : s.sets) {
        if (!steps) continue;
        for (FontIds* ids : *steps) DeleteArray(ids);
        DeleteArray(steps);
    }
    s.sets.SetCount(0);
    s.names.SetCount(0);
    s.ranges.SetCount(0);
    s.fontSet = 0;
    s.sizeStep = 0;
}

void FrRootResize(u32 width, u32 height) {
    FrFontState& s = State();
    float w = float(width), h = float(height);
    float scale = FrFontGetScale();
    if (width < 792 || height < 536) {
        // Enlarges a small window to at least 792 by 536 without changing its shape: 396 by 400
        // has ratios 0.5 and 0.75, so it becomes 792 by 800. A zero side gives m 0 and skips the
        // division.
        const float m = std::min(w / 792.0f, h / 536.0f);
        if (m > 0) {
            w /= m;
            h /= m;
        }
    } else if (double(width) * width + double(height) * height < 1638400.0) {
        // Applies below a diagonal of 1280 pixels. 1024 by 768 gives exactly 1638400 and keeps its
        // scale; 800 by 600 gives 1000000 and is reduced.
        scale *= 0.9f;
    }
    s.pixelUnit = 1 / scale;
    s.root = {w * s.pixelUnit, h * s.pixelUnit};
    if (width != s.windowWidth || height != s.windowHeight) {
        // Stored before the broadcast, so a handler that resizes again to the same size does not
        // send a second message. A change of scale alone updates the root silently.
        s.windowWidth = width;
        s.windowHeight = height;
        FrScreenSizeMsg msg{width, height, s.root.w, s.root.h, s.pixelUnit};
        FrMsgBroadcast(FrMsgScreenSize, reinterpret_cast<uintptr_t>(&msg), 0);
    }
}

void FrRootResizeFromWindow() {
    FrFontState& s = State();
    if (s.windowWidth && s.windowHeight)
        FrRootResize(s.windowWidth, s.windowHeight);
    else
        FrRootResize(1024, 768);
}

float FrFontGetPixelUnit() {
    return State().pixelUnit;
}

FrSizeF FrRootGetSize() {
    return State().root;
}
