// Text layout of any text, flags, rectangle and pen, with a fixed-advance font:
// every line moves on, the consumed length stays within the text, and the
// lines lie inside it in order.
#include "base/rtl/Handle.h"
#include "frames/FrGraphics.h"
#include "frames/FrText.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct FakeObject : CRefObject {};

void Check(bool ok) {
    if (!ok) abort();
}

// Full-width characters: these ranges advance by the whole font height in the fake measurer, all
// others by half of it.
bool Ideograph(char16_t c) {
    return (c >= 0x3000 && c <= 0x9FAF) || (c >= 0xAC00 && c <= 0xD7A3) ||
           (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF00 && c <= 0xFFDC);
}

HHandle NewFont() {
    return HandleCreate(new FakeObject, "HGrFont", 0x6F667267);
}

void Install() {
    // Starts as a copy of the current table, so services not replaced below keep their entries.
    // Static storage keeps the address passed to the hook setter valid after this function
    // returns.
    static FrGraphicsServices services = FrGr();
    services.GrFontCreate = [](u32, const u32*) { return NewFont(); };
    services.GrFontCreateDefault = [] { return NewFont(); };
    services.GrFontGetMetrics = [](u32* out, HHandle) {
        out[0] = 14;
        out[1] = 14;
    };
    services.GrFontMeasureText = [](HHandle font, const char16_t* text, u32 length,
                                    float maxWidth, float height, u32, u32* outCount,
                                    float* outWidth) {
        Check(font && text && height > 0);
        float w = 0;
        u32 n = 0;
        for (; n < length; ++n) {
            const float step = height * (Ideograph(text[n]) ? 1.0f : 0.5f);
            // The negated comparison also stops on a NaN width, which a plain greater-than test
            // would let through. At height 14 and maxWidth 30, four half-width characters fit (28)
            // and a fifth would need 35.
            if (!(w + step <= maxWidth)) break;
            w += step;
        }
        if (outCount) *outCount = n;
        if (outWidth) *outWidth = w;
    };
    services.GrFontBuildModel = [](HHandle font, const char16_t* text, u32, float height,
                                   const float*, const float*, u32 color, u32) -> HHandle {
        Check(font && text && height > 0 && color >> 24);
        return HandleCreate(new FakeObject, "HGrModel", 0x646D7267);
    };
    FrSetGraphicsHooksForTest(&services);
}

// When too few bytes remain, the result is zero and nothing is consumed, so a later, smaller read
// can still use them: with 3 bytes left, a float reads as 0 and a following u8 takes the first.
template <class T>
T Take(const uint8_t*& data, size_t& size) {
    T v{};
    if (size >= sizeof v) {
        std::memcpy(&v, data, sizeof v);
        data += sizeof v;
        size -= sizeof v;
    }
    return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool installed = (Install(), true);
    (void)installed;
    FrRectF rect;
    // Raw bits become floats, so NaN, infinities and inverted rectangles all reach the layout.
    rect.x0 = Take<float>(data, size);
    rect.y0 = Take<float>(data, size);
    rect.x1 = Take<float>(data, size);
    rect.y1 = Take<float>(data, size);
    const u32 layoutFlags = Take<u8>(data, size) & 0x1F;
    const u32 extraFlags = Take<u16>(data, size);
    const u8 usePen = Take<u8>(data, size);
    // Braced initialisers are evaluated left to right, so the two reads have a fixed order.
    float pen[2] = {Take<float>(data, size), Take<float>(data, size)};
    std::u16string text;
    // Units are little-endian, and an odd last byte is dropped.
    for (size_t i = 0; i + 1 < size; i += 2) text.push_back(char16_t(data[i] | data[i + 1] << 8));

    TArray<FrTextLine> lines;
    TArray<HHandle> models;
    FrRectF bounds{};
    u32 consumed = 0;
    FrTextLayoutOut out{FR_TEXT_WANT_BOUNDS | FR_TEXT_WANT_CONSUMED | FR_TEXT_WANT_LINES |
                            ((usePen & 1) ? FR_TEXT_WANT_PEN : 0u),
                        &bounds, &consumed, &lines, pen};
    FrTextLayout(0, {text.c_str(), u32(text.size()), &rect, layoutFlags, -1, extraFlags,
                     0xFF000000u, &out, &models});
    // The layout is given the full size, but consumption is bounded by the first null: "ab", null,
    // "cd" has size 5 and length 2.
    const size_t end = text.find(u'\0');
    const size_t length = end == std::u16string::npos ? text.size() : end;
    Check(consumed <= length);
    const char16_t* next = text.c_str();
    u32 total = 0;
    for (const FrTextLine& l : lines) {
        // Each line must start exactly where the previous one's consumed text ended, which rules
        // out gaps and overlaps.
        Check(l.text == next && l.visible <= l.consumed);
        // Only a first line may consume nothing: the only line of a single-line
        // layout, or one whose pen indent leaves no room for the first word.
        Check(l.consumed > 0 ||
              (total == 0 && ((usePen & 1) || (layoutFlags & FR_TEXT_SINGLE_LINE))));
        next += l.consumed;
        total += l.consumed;
    }
    Check(total == consumed);
    // The returned model handles are closed here, or they would pile up over the runs.
    for (HHandle m : models) HandleClose(m);
    return 0;
}
