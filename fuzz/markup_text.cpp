// The markup engine's four passes over any text, with a fixed-advance font,
// an image list of three entries and both style bits: nothing crashes, no
// assertion fires, the collected links are texts of the input.
#include "base/rtl/Handle.h"
#include "base/rtl/Heap.h"
#include "engine/controls/CtlTextMl.h"
#include "frames/FrGraphics.h"
#include "frames/FrText.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

// One empty type backs the font, model and material handles; only the name and tag passed to
// HandleCreate differ.
struct FakeObject : CRefObject {};

void Check(bool ok) {
    if (!ok) abort();
}

HHandle NewFont() {
    return HandleCreate(new FakeObject, "HGrFont", 0x6F667267);
}

void Install() {
    // Static because the hooks are installed by address and must outlive this call. It starts as a
    // copy of FrGr(), so entries not replaced below keep their values.
    static FrGraphicsServices services = FrGr();
    services.GrFontCreate = [](u32, const u32*) { return NewFont(); };
    services.GrFontCreateDefault = [] { return NewFont(); };
    services.GrFontGetMetrics = [](u32* out, HHandle) {
        out[0] = 14;
        out[1] = 14;
    };
    // Every character advances half the height, and counting stops before the width would pass
    // maxWidth. At height 14 and width 300, 42 characters fit: 294, since one more gives 301. Both
    // outputs are optional.
    services.GrFontMeasureText = [](HHandle font, const char16_t* text, u32 length, float maxWidth, float height,
                                    u32, u32* outCount, float* outWidth) {
        Check(font && text && height > 0);
        float w = 0;
        u32 n = 0;
        for (; n < length && w + height / 2 <= maxWidth; ++n) w += height / 2;
        if (outCount) *outCount = n;
        if (outWidth) *outWidth = w;
    };
    services.GrFontBuildModel = [](HHandle font, const char16_t* text, u32, float height, const float*, const float*,
                                   u32 color, u32) -> HHandle {
        // The shift binds first, so this demands a nonzero alpha byte: 0xFF64BEEB gives 0xFF.
        Check(font && text && height > 0 && color >> 24);
        return HandleCreate(new FakeObject, "HGrModel", 0x646D7267);
    };
    FrSetGraphicsHooksForTest(&services);
    FrTextDefineStyle(0, 0, 0, 0xFFFFFFFF, u"Default");
    FrTextDefineStyle(1, 0, 0, 0xFFC0C0C0, u"Title");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool installed = (Install(), true);
    (void)installed;
    static TArray<HHandle> images;
    if (!images.Count())
        for (u32 i = 0; i < 3; ++i) images.Add(HandleCreate(new FakeObject, "HGrMaterial", 0x746D7267));
    std::u16string text;
    // Pairs are little-endian and an odd last byte stays out of the text. The style reads the last
    // byte either way, so with an even size it also forms the last character's high byte.
    for (size_t i = 0; i + 1 < size; i += 2) text.push_back(char16_t(data[i] | data[i + 1] << 8));
    const u32 style = size ? (data[size - 1] & 3) << 11 : 0;  // 0x800 and 0x1000

    TArray<CtlTextMlLink> links;
    const CtlTextMlStyle base{0, 0xFF64BEEB, 0x100, 0xFF78D2FF, 0, 0, -1, 0, 0};
    for (u32 pass : {CtlTextMl::PASS_DRAW, CtlTextMl::PASS_SIZE, CtlTextMl::PASS_MEASURE, CtlTextMl::PASS_LINKS}) {
        const CtlTextMl::Context c{pass, 0, 0, style, base, &images, &links, 14};
        const FrRectF rect = pass == CtlTextMl::PASS_LINKS ? FrRectF{0, 0, 0, 0} : FrRectF{0, 0, 300, 200};
        const FrRectF bounds = CtlTextMl::Markup(c, text.c_str(), rect);
        // The vertical order matters only when the horizontal one holds; a rectangle with x0 above
        // x1 passes as it is.
        Check(bounds.x0 > bounds.x1 || bounds.y0 <= bounds.y1);
    }
    // Runs before FreeLinks, while the collected texts can still be read.
    for (const CtlTextMlLink& l : links) Check(text.find(l.text) != std::u16string::npos);
    CtlTextMl::FreeLinks(&links);
    return 0;
}
