/*
 * Lays out text for frames and receives decoded strings. FrTextLayout resolves a numbered style to
 * font, flags and colour, calls FrTextBreakLine for one line after another until the rectangle or
 * the text is used up, then places the lines and hands out records, bounds or models; drawing,
 * measuring and adding text all go through it. Separately, FrTextSetString starts a decode and
 * keeps a pending entry until Done sends the text to the frame or Drop cancels it. Styles and
 * pending entries are shared by all frames.
 */
#include "frames/FrText.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Hash.h"
#include "base/rtl/Heap.h"
#include "base/rtl/Str.h"
#include "frames/FrApi.h"
#include "frames/FrContent.h"
#include "frames/FrFrame.h"
#include "frames/FrGraphics.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <new>

namespace {

// Null unless set; sees texts as they are laid out or arrive decoded, the latter with length ~0u.
FrTextWatchProc s_watch = nullptr;

// One running decode. It holds the frame's id and not a pointer, so Done can test whether the
// frame still lives.
struct Pending {
    THashNode node;
    u32 frameId;
    u32 index;
};

struct TextState {
    TArray<FrTextStyle> styles{16};
    THash<Pending> pending{HashNodeOffset(&Pending::node), 8};
};

TextState& State() {
    static TextState s;
    return s;
}

// Units that must not start a line. InTable uses a binary search, so both tables have to stay in
// ascending order; the size checks below do not notice a misplaced entry.
const u16 kNoBegin[] = {
    0x0021, 0x0022, 0x0025, 0x0027, 0x0029, 0x002C, 0x002E, 0x003A, 0x003B, 0x003F, 0x005D,
    0x007D, 0x00B0, 0x00B7, 0x2013, 0x2014, 0x2019, 0x201D, 0x2022, 0x2025, 0x2026, 0x2027,
    0x2032, 0x2033, 0x3001, 0x3002, 0x3009, 0x300B, 0x300D, 0x300F, 0x3011, 0x3015, 0x301E,
    0x3041, 0x3043, 0x3045, 0x3047, 0x3049, 0x3063, 0x3083, 0x3085, 0x3087, 0x308E, 0x30A1,
    0x30A3, 0x30A5, 0x30A7, 0x30A9, 0x30C3, 0x30E3, 0x30E5, 0x30E7, 0x30EE, 0x30FB, 0x30FC,
    0xFF01, 0xFF05, 0xFF09, 0xFF0C, 0xFF0E, 0xFF1A, 0xFF1B, 0xFF1F, 0xFF3D, 0xFF5D, 0xFF61,
    0xFF64, 0xFF70, 0xFF9E, 0xFF9F, 0xFFE0,
};
const u16 kNoEnd[] = {
    0x0028, 0x005B, 0x005C, 0x007B, 0x00A5, 0x2018, 0x2019, 0x201C, 0x2035, 0x3008, 0x300A, 0x300C,
    0x300E, 0x3010, 0x3014, 0x301D, 0xFF04, 0xFF08, 0xFF3B, 0xFF5B, 0xFFE1, 0xFFE5, 0xFFE6,
};
static_assert(sizeof kNoBegin / sizeof kNoBegin[0] == 71);
static_assert(sizeof kNoEnd / sizeof kNoEnd[0] == 23);

bool InTable(const u16* begin, const u16* end, char16_t c) {
    return std::binary_search(begin, end, u16(c));
}

bool Wide(char16_t c) {
    return (c >= 0x3000 && c <= 0x9FAF) || (c >= 0xAC00 && c <= 0xD7A3) ||
           (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF00 && c <= 0xFFDC);
}

// Tells whether a line may break before text[p]. Between two narrow units only a space or control
// unit at p allows it: in "ab cd" position 2 passes and position 3 does not, so the break falls on
// the space. The two tables can still forbid it.
bool BreakAllowed(const char16_t* text, u32 p) {
    const char16_t u = text[p];
    if (p == 0) return u <= 32;
    const char16_t before = text[p - 1];
    if (u > 32 && !Wide(u) && !Wide(before)) return false;
    return !InTable(kNoBegin, std::end(kNoBegin), u) && !InTable(kNoEnd, std::end(kNoEnd), before);
}

void Measure(HHandle font, const char16_t* text, u32 length, float width, float height,
             u32 flags, u32* count, float* outWidth) {
    *count = 0;
    if (outWidth) *outWidth = 0;
    FrGr().GrFontMeasureText(font, text, length, width, height, flags, count, outWidth);
    *count = std::min(*count, length);
}

void Done(void* context, const char16_t* text) {
    TextState& s = State();
    auto* p = static_cast<Pending*>(context);
    // Copied out because the entry is freed before the message goes out; the handler can then
    // start a new decode for the same key without meeting the old entry.
    const u32 frameId = p->frameId, index = p->index;
    HashRemove(s.pending, p);
    p->~Pending();
    MemFree(p);
    if (!FrameIdIsLive(frameId)) return;
    if (s_watch && text) s_watch(text, ~0u);
    FrTextReadyMsg msg{index, text};
    FrMsgSend(FrFrameFromId(frameId), FrMsgTextReady, reinterpret_cast<uintptr_t>(&msg), 0);
}

void Drop(Pending* p) {
    // The decoder holds p as its context, so the decode is cancelled before p is freed.
    FrGr().TextDecodeCancel(Done, p);
    HashRemove(State().pending, p);
    p->~Pending();
    MemFree(p);
}

u32 PendingHash(u32 frameId, u32 index) {
    const u32 key[2] = {frameId, index};
    return HashKeyFromBytes(key, sizeof key);
}

}  // namespace

void FrTextDefineStyle(u32 style, u32 fontId, u32 flags, u32 color, const char16_t* name) {
    KV_ASSERTM(color >> 24 != 0, "FrText: a style with a transparent colour");
    TextState& s = State();
    // Zeroed entries have alpha 0, which marks their numbers as undefined.
    if (style >= s.styles.Count()) s.styles.SetCountZeroed(style + 1);
    s.styles[style] = {fontId, flags, color, name};
}

s32 FrTextFindStyle(const char16_t* name) {
    KV_ASSERTM(name != nullptr, "FrText: no style name");
    const TextState& s = State();
    for (u32 i = 0; i < s.styles.Count(); ++i) {
        const FrTextStyle& st = s.styles[i];
        if (st.color >> 24 && st.name && StrCmpIW(st.name, name) == 0) return s32(i);
    }
    return -1;
}

FrTextStyle FrTextGetStyle(u32 style) {
    const TextState& s = State();
    if (!s.styles.Count()) return {0, 0, 0xFFFFFFFF, nullptr};
    // Numbers past the table start at its last entry, and undefined ones fall back to the nearest
    // defined number below. With styles 0 and 3 defined, 2 gives 0 and 9 gives 3.
    u32 n = std::min(style, s.styles.Count() - 1);
    while (n > 0 && !(s.styles[n].color >> 24)) --n;
    KV_ASSERTM(s.styles[n].color >> 24, "FrText: no style defined at or below this number");
    return s.styles[n];
}

void FrTextResetStyles() {
    State().styles.Destroy();
}

// Finds one line at the start of text: outVisible counts the units to draw, outConsumed those to
// pass before the next line. In "one two" with room for five units the search goes back from 5 to
// the space at 3, so 3 units are visible and 4 consumed.
void FrTextBreakLine(HHandle font, const char16_t* text, u32 remaining, float width, float height,
                     u32 flags, u32 layoutFlags, float indent, u32* outVisible,
                     u32* outConsumed, float* outWidth) {
    u32 c;
    float w;
    Measure(font, text, remaining, std::max(0.0f, width - indent), height, flags, &c, &w);
    if (layoutFlags & FR_TEXT_SINGLE_LINE) {
        *outVisible = *outConsumed = c;
        *outWidth = w;
        return;
    }
    u32 e = 0;
    while (e < c && text[e] != 0x0A) ++e;
    u32 visible, consumed;
    // The end test comes first, because text[e] may lie past the last unit.
    if (e == remaining || text[e] == 0) {
        visible = consumed = e;
    } else {
        u32 p = e + 1;
        bool found = false;
        while (p-- > 0) {
            if (BreakAllowed(text, p)) {
                found = true;
                break;
            }
        }
        if (found) {
            visible = p;
            while (visible > 0 && text[visible - 1] <= 32) --visible;
            consumed = text[p] <= 32 ? p + 1 : p;
        } else if (indent > 0) {
            visible = consumed = 0;  // the word moves to the next line
        } else {
            // A line always moves on, even when the font fits no unit.
            visible = consumed = std::max(e, 1u);
        }
    }
    // The first width covers all units that fit, so a shortened line is measured again, now
    // without a width limit.
    if (visible != c) Measure(font, text, visible, 1e30f, height, flags, &c, &w);
    *outVisible = visible;
    *outConsumed = consumed;
    *outWidth = w;
}

void FrTextSetWatchForTest(FrTextWatchProc proc) {
    s_watch = proc;
}

void FrTextLayout(u32 frameStyle, const FrTextLayoutArgs& a) {
    KV_ASSERTM(a.text != nullptr, "FrText: no text");
    KV_ASSERTM(a.results || a.models, "FrText: no output");
    KV_ASSERTM(a.rect != nullptr, "FrText: no rectangle");
    if (s_watch) s_watch(a.text, a.length);
    FrTextLayoutOut none{0, nullptr, nullptr, nullptr, nullptr};
    const FrTextLayoutOut& out = a.results ? *a.results : none;
    const FrTextStyle style = FrTextGetStyle(a.style == -1 ? frameStyle : u32(a.style));
    HHandle font = nullptr;
    float H = 0;
    u32 fontFlags = 0;
    FrFontGet(style.fontId, &font, &H, &fontFlags);
    KV_ASSERTM(H != 0, "FrText: line height 0");
    u32 flags = a.extraFlags | style.flags | fontFlags;
    const u32 color = a.color >> 24 ? a.color : style.color;
    KV_ASSERTM(color >> 24, "FrText: transparent colour");
    const u32 effects = flags & 0x59;
    // The test is non-zero when two or more of the four bits are set. Then the first of 0x01,
    // 0x08, 0x40, 0x10 wins, so 0x50 becomes 0x40.
    if (effects & (effects - 1)) {
        const u32 keep = effects & 0x01 ? 0x01 : effects & 0x08 ? 0x08 : effects & 0x40 ? 0x40 : 0x10;
        flags = (flags & ~0x59u) | keep;
    }
    // The pen lets a call go on where the last one stopped: pen[0] is the offset from the left
    // edge, pen[1] the offset from the top, negative downwards.
    float* pen = (out.wanted & FR_TEXT_WANT_PEN) ? out.pen : nullptr;
    FrRectF r = *a.rect;
    if (pen) r.y1 = std::max(r.y1 + pen[1], r.y0);
    const bool inverted = r.x0 > r.x1 || r.y0 > r.y1;
    const float W = inverted ? 0 : r.x1 - r.x0;
    const float V = inverted ? 0 : r.y1 - r.y0;
    // Each line takes H and a gap of 2, with no gap after the last, hence the added 2. With H 16,
    // a height of 70 gives 72 / 18 = 4 lines. Rounding makes 62 give 4 as well, so the last line
    // may stick out.
    u32 maxLines;
    if (a.layoutFlags & FR_TEXT_SINGLE_LINE)
        maxLines = 1;
    else if (V > 4194303)
        maxLines = 1000;
    else
        maxLines = std::max(1u, u32(std::lround((V + 2) / (H + 2))));

    u32 length = 0;
    while (length < a.length && a.text[length]) ++length;
    // Scratch on the heap: a tall rectangle allows thousands of lines.
    struct Line {
        u32 start, visible, consumed;
        float width;
    };
    TArray<Line> lines;
    // A line takes at least one unit, except that an indented first line may take none, so length
    // + 1 bounds the count.
    lines.Reserve(std::min(maxLines, length + 1));
    u32 at = 0;
    while (lines.Count() < maxLines && at < length) {
        Line l{at, 0, 0, 0};
        const float indent = lines.Count() == 0 && pen ? pen[0] : 0;
        FrTextBreakLine(font, a.text + at, length - at, W, H, flags, a.layoutFlags, indent,
                        &l.visible, &l.consumed, &l.width);
        lines.Add(l);
        at += l.consumed;
    }

    if (out.wanted & FR_TEXT_WANT_LINES) KV_ASSERTM(out.lines, "FrText: no line list");
    if ((out.wanted & FR_TEXT_WANT_LINES))
        out.lines->Reserve(out.lines->Count() + lines.Count());
    if ((out.wanted & FR_TEXT_WANT_CONSUMED) && out.consumed) *out.consumed = at;
    // Starts inside out for an ordinary rectangle, so the first line sets it. Without lines it
    // stays so, and FrameMeasureText returns a zero size.
    FrRectF bounds{r.x1, r.y1, r.x0, r.y0};
    const u32 n = lines.Count();
    const float unit = FrFontGetPixelUnit();
    // The lower edge of the first line. Centred between 0 and 100 with H 18 and two lines, it is
    // (100 + 40 - 2) / 2 - 18 = 51; with a pixel unit of 1 the block then spans 31 to 69.
    float y;
    if (a.layoutFlags & FR_TEXT_BOTTOM)
        y = r.y0 + (H + 2) * float(n - 1);
    else if (a.layoutFlags & FR_TEXT_VCENTER)
        y = (r.y0 + r.y1 + (H + 2) * float(n) - 2) / 2 - H;
    else
        y = r.y1 - H;
    y = std::min(y, r.y1);
    for (u32 i = 0; i < n; ++i) {
        const Line& l = lines[i];
        float x;
        if (a.layoutFlags & FR_TEXT_RIGHT)
            x = r.x1 - l.width;
        else if (a.layoutFlags & FR_TEXT_CENTER)
            x = (r.x0 + r.x1) / 2 - l.width / 2;
        else
            x = r.x0;
        if (pen) {
            if (i == 0) {
                // Taken before the shift, so the bounds include the indent. A centred line shifts
                // by half, because indent and text are centred together.
                bounds.x0 = x;
                x += (a.layoutFlags & FR_TEXT_CENTER) ? pen[0] / 2 : pen[0];
            } else {
                pen[1] -= 2 * unit + H;
            }
            pen[0] = x + l.width - r.x0;
        }
        // Records, bounds and the clip use the snapped origin; the model's position keeps the
        // unrounded x and y.
        const float lx = std::nearbyint(x / unit) * unit, ly = std::nearbyint(y / unit) * unit;
        const FrRectF lr{lx, ly, lx + l.width, ly + H};
        bounds.x0 = std::min(bounds.x0, lr.x0);
        bounds.y0 = std::min(bounds.y0, lr.y0);
        bounds.x1 = std::max(bounds.x1, lr.x1);
        bounds.y1 = std::max(bounds.y1, lr.y1);
        if (out.wanted & FR_TEXT_WANT_LINES)
            out.lines->Add({a.text + l.start, l.visible, l.consumed, lr.x0, lr.y0, lr.x1, lr.y1});
        if (a.models) {
            const float position[3] = {x, y, 0};
            const float clip[4] = {lr.x0, lr.y0, lr.x1, lr.y1};
            HHandle m = FrGr().GrFontBuildModel(font, a.text + l.start, l.visible, H, position,
                                                clip, color, flags);
            if (m) a.models->Add(m);
        }
        y -= 2 * unit + H;
    }
    if ((out.wanted & FR_TEXT_WANT_BOUNDS) && out.bounds) *out.bounds = bounds;
    // The handle came from FrFontGet, so a return added above has to close it too.
    HandleClose(font);
}

void FrTextSetString(FrFrame* frame, const u16* coded, u32 index) {
    KV_ASSERTM(coded != nullptr, "FrText: no coded string");
    TextState& s = State();
    const u32 frameId = FrFrameId(frame);
    const u32 hash = PendingHash(frameId, index);
    if (Pending* old = HashFind(s.pending, hash, [frameId, index](const Pending* p) {
            return p->frameId == frameId && p->index == index;
        }))
        Drop(old);
    auto* p = new (MemAlloc(sizeof(Pending), 0, "FrText", __LINE__)) Pending;
    p->frameId = frameId;
    p->index = index;
    // Inserted before the decode starts, since Done removes and frees the entry; p must not be
    // used after the start call.
    HashInsert(s.pending, p, hash);
    FrGr().TextDecodeStart(coded, Done, p);
}

// Flag changes do not affect text; this 0 is what FrameUpdateFlags returns.
u32 FrTextOnFlags(FrFrame*, u32, u32) {
    return 0;
}

void FrTextOnFrameDestroyed(FrFrame* frame) {
    TextState& s = State();
    const u32 frameId = FrFrameId(frame);
    for (Pending* p = HashFirst(s.pending); p;) {
        // Fetched first, since Drop frees p.
        Pending* next = HashNext(s.pending, p);
        if (p->frameId == frameId) Drop(p);
        p = next;
    }
}

// --- Public functions ---

void FrameDrawText(u32 frame, const FrTextLayoutArgs& args) {
    FrTextLayout(FrApiFrame(frame)->textStyle, args);
}

FrSizeF FrameMeasureText(u32 frame, const char16_t* text, u32 length, FrRectF rect,
                         u32 layoutFlags, s32 style, u32 extraFlags) {
    FrRectF bounds{};
    FrTextLayoutOut out{FR_TEXT_WANT_BOUNDS, &bounds, nullptr, nullptr, nullptr};
    FrTextLayout(FrApiFrame(frame)->textStyle,
                 {text, length, &rect, layoutFlags, style, extraFlags, 0, &out, nullptr});
    if (bounds.x0 > bounds.x1 || bounds.y0 > bounds.y1) return {0, 0};
    return {bounds.x1 - bounds.x0, bounds.y1 - bounds.y0};
}

// results may be null, because the model list alone satisfies FrTextLayout's demand for an output.
void FrameAddText(u32 frame, const char16_t* text, u32 length, FrRectF rect, u32 layoutFlags,
                  s32 style, u32 extraFlags, u32 color, FrTextLayoutOut* results, u32 layer) {
    KV_ASSERTM(layer < kFrContentLayers, "FrApi: content layer above 9");
    FrFrame* f = FrApiFrame(frame);
    TArray<HHandle> models;
    FrTextLayout(f->textStyle,
                 {text, length, &rect, layoutFlags, style, extraFlags, color, results, &models});
    if (models.Count()) FrContentAddModels(f, models.Count(), models.Ptr(), layer, 1);
}

float FrameGetTextHeight(u32 frame) {
    return FontGetLineHeight(s32(FrApiFrame(frame)->textStyle));
}

float FrameGetTextPixel(u32 frame) {
    HHandle font = nullptr;
    float height = 0;
    FrFontGet(FrTextGetStyle(FrApiFrame(frame)->textStyle).fontId, &font, &height, nullptr);
    // Zeroed so that without a font the general pixel unit is returned. Otherwise the line height
    // is divided by the second metric: 18 over 24 gives 0.75.
    u32 metrics[2] = {0, 0};
    if (font) FrGr().GrFontGetMetrics(metrics, font);
    HandleClose(font);
    return metrics[1] ? height / float(metrics[1]) : FrFontGetPixelUnit();
}

float FontGetLineHeight(s32 style) {
    KV_ASSERTM(style != -1, "FrApi: text style -1");
    float height = 0;
    FrFontGet(FrTextGetStyle(u32(style)).fontId, nullptr, &height, nullptr);
    return height;
}

void FrameSetFont(u32 frame, u32 style) {
    FrFrame* f = FrApiFrame(frame);
    // Stored before the message, so the handler already sees the new style.
    f->textStyle = style;
    FrMsgSend(f, FrMsgFont, 0, 0);
}
