/*
 * Turns strings into textured models, from glyph records that are read from a file when a
 * character of their range is first looked up. FindGlyph loads the range and runs Update, which
 * derives levels, spacing and kerning profiles, so placement can rely on them. Measuring and
 * drawing follow the same Layout rules. GrFontBuildModel measures first, draws the text slice by
 * slice into page images, copies those into sheets shared by the fonts, and makes one geoset and
 * material for each page. GrFontFrameUpdate sets the time stamp by which GrFontFreeIdleRanges
 * finds idle ranges. The shared globals have no lock, so calls must not overlap.
 */
#include "graphics/texture/GrFont.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "base/rtl/Array.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Heap.h"
#include "base/rtl/Log.h"
#include "base/rtl/Mem.h"
#include "base/rtl/Time.h"
#include "graphics/texture/GrFontBuiltIn.h"
#include "graphics/core/GrGeoset.h"
#include "graphics/texture/GrImage.h"
#include "graphics/core/GrModel.h"
#include "graphics/core/GrPerf.h"
#include "graphics/mesh/GrBuild.h"
#include "graphics/material/GrMaterial.h"
#include "graphics/core/GrServices.h"
#include "graphics/texture/GrTexSheet.h"
#include "image/FntBand.h"
#include "image/FntColor.h"
#include "image/FntRle.h"
#include "platform/storage/File.h"

namespace IGrFont {

// FindGlyph loads a PENDING or IDLE range on lookup. FAILED is final: the file is not tried again.
// A BUILT_IN range has no file to come back from, so only LOADED ones are ever unloaded.
enum : u32 {
    RANGE_LOADED = 0,
    RANGE_FAILED = 1,
    RANGE_PENDING = 2,
    RANGE_BUILT_IN = 3,
    RANGE_IDLE = 4,
};

constexpr u32 IDLE_MS = 300000;
constexpr u32 FONT_KEY = FourCC("grfo");

// The glyphs in table are profiled and drawn against the bytes in data, so the two must be filled
// and emptied together.
struct Range {
    u32 state;
    std::u16string name;
    u16 first, end;
    u32 lastUse;
    std::vector<u8> data;
    FntGlyphTable table;
};

// Bits 0x01, 0x02, 0x04 and 0x08 of flags let Update derive lo, hi, mid and top from the glyph
// data; 0x10 and 0x20 let it derive spacing and spaceWidth from the line height. With a bit clear,
// the value from NewFont is the starting point.
struct Style {
    u32 flags;
    u8 lo, hi, mid, top;
    u32 spacing;
    u32 spaceWidth;
    u32 threshold;
};

// Each font holds one reference, so the sheets live until the last font is destroyed.
class CGrFontPages final : public CRefObject {
public:
    ~CGrFontPages() override {
        for (CRefObject* s : sheets) s->Release();
    }
    std::vector<CRefObject*> sheets;
};

class CGrFont final : public CRefObject {
public:
    ~CGrFont() override;
    // Set when glyph data arrives and cleared by Update; it starts at 1 so that spacing is worked
    // out even for a font with no range loaded.
    u32 dirty = 1;
    u32 serial = 0;
    // The last two ranges that answered a lookup. They point into ranges and own nothing.
    Range* recent = nullptr;
    Range* previous = nullptr;
    u32 maxGlyphWidth = 0, lineHeight = 0;
    Style style{};
    // Owned, and only appended to: the position of a range is the index passed to the glyph
    // parser.
    std::vector<Range*> ranges;
};

// Not owning; the font's destructor takes its entry out.
std::vector<CGrFont*> g_fonts;
u32 g_serial = 0;
CGrFontPages* g_pages = nullptr;
u32 g_callsThisFrame = 0, g_hotFrames = 0, g_callsTotal = 0, g_lastUpdate = 0;
// Time of the last GrFontFrameUpdate. Range use is stamped with this and not with the clock, so
// idle time is counted from frame to frame.
u32 g_frameTime = 0;
u32 (*g_clock)() = TimeGetMs;

const GrFontServices kOwnServices = {GrMaterialCreateObject, nullptr};

// A glyph page in a sheet: the piece's handle object, or null without room.
CRefObject* PlacePage(CRefObject* sheet, u8** image, FntDim piece, FntDim full, u32* rect) {
    // The piece may be lower than the image it is cut from, so the full size goes along to
    // describe the source layout.
    return GrTextureSheetAllocCopy(sheet, {piece.w, piece.h}, image, A4R4G4B4, {full.w, full.h},
                                   1, rect);
}
const GrFontServices* g_services = &kOwnServices;

CGrFont::~CGrFont() {
    g_fonts.erase(std::remove(g_fonts.begin(), g_fonts.end(), this), g_fonts.end());
    for (Range* r : ranges) delete r;
    if (g_pages) {
        // The count has to be read before Release, which may destroy the object. Clearing g_pages
        // makes the next font start a new set.
        const bool last = g_pages->RefCount() == 1;
        g_pages->Release();
        if (last) g_pages = nullptr;
    }
    FntColorSweep(1);
}

CGrFont* FromHandle(HGrFont h) {
    CGrFont* f = static_cast<CGrFont*>(HandleGetObject(h, FONT_KEY));
    KV_ASSERT(f != nullptr);
    return f;
}

CGrFont* NewFont(u32 autoLevels, const u32* metrics) {
    CGrFont* f = new CGrFont;
    f->serial = ++g_serial;
    f->maxGlyphWidth = metrics[0];
    f->lineHeight = metrics[1];
    // Automatic levels turn on every derivation in Update. Otherwise 0x30 leaves the levels fixed
    // at 0 and 255 and derives only the two widths.
    if (autoLevels) {
        f->style.flags = 0xFFFFFFFF;
        f->style.lo = 0;
        f->style.hi = 0;
        f->style.mid = 255;
        f->style.top = 0;
    } else {
        f->style.flags = 0x30;
        f->style.lo = 0;
        f->style.hi = f->style.mid = f->style.top = 255;
    }
    g_fonts.push_back(f);
    if (!g_pages) g_pages = new CGrFontPages;
    g_pages->AddRef();
    return f;
}

HGrFont Wrap(CGrFont* f) {
    HGrFont h = HandleCreate(f, "HGrFont", FONT_KEY);
    return h;
}

// Parses records for first, first + 1, ...; records at or past end are ignored.
// False when a record is damaged.
bool ParseRange(Range* r, u32 rangeIndex) {
    const u32 size = u32(r->data.size());
    u32 offset = 0;
    // Data that ends early is no error: the remaining codes simply have no glyph and are laid out
    // like spaces.
    for (u32 c = r->first; offset < size && c < r->end; ++c) {
        FntGlyph g{};
        const u32 bytes = FntGlyphParse(&g, r->data.data(), size, offset, rangeIndex);
        if (!bytes) return false;
        FntGlyphTableInsert(&r->table, u16(c), g);
        offset += bytes;
    }
    return true;
}

bool LoadRange(CGrFont* f, Range* r, u32 rangeIndex) {
    if (r->state == RANGE_FAILED) return false;
    HFile file = FileOpen(r->name.c_str(), kFileRead, nullptr);
    if (!file) {
        LogPrintA(2, "Failed to load font range 0x%x - 0x%x", r->first, r->end);
        r->state = RANGE_FAILED;
        return false;
    }
    u32 size = 0;
    const u8* bytes = static_cast<const u8*>(FileRead(file, &size));
    // The bytes are copied because the file's own buffer is freed on the next line.
    r->data.assign(bytes, bytes + size);
    FileFreeData(file, bytes);
    HandleClose(file);
    r->table = FntGlyphTable{};
    FntGlyphTableSize(&r->table, u32(r->end) - r->first + 1);
    if (!ParseRange(r, rangeIndex)) {
        LogPrintA(2, "Failed to load font range 0x%x - 0x%x: damaged glyph records", r->first,
                  r->end);
        r->data.clear();
        r->table = FntGlyphTable{};
        r->state = RANGE_FAILED;
        return false;
    }
    r->state = RANGE_LOADED;
    // The new glyphs have no profiles yet, and they may shift the levels of the whole font.
    f->dirty = 1;
    return true;
}

void Update(CGrFont* f) {
    if (!f->dirty) return;
    f->dirty = 0;
    Style& s = f->style;
    // The levels are common to all ranges: mid becomes the smallest value found in any of them, hi
    // and top the largest. That is why mid starts at 255 and the others at 0.
    if (s.flags & 0x0F) {
        u32 lo = s.lo, hi = s.hi, mid = s.mid, top = s.top;
        if (s.flags & 0x04) mid = 255;
        if (s.flags & 0x02) hi = 0;
        if (s.flags & 0x08) top = 0;
        for (Range* r : f->ranges) {
            FntHistogram h;
            FntHistBuild(&h, r->data.data(), r->data.data() + r->data.size());
            // mid comes first in each pass, because hi is then looked for below it and top above
            // it.
            if (s.flags & 0x04) mid = std::min(mid, FntHistMode(&h, FntHistPercentile(&h, 1, 254, 50), 254));
            if (s.flags & 0x01) lo = 0;
            if (s.flags & 0x02) hi = std::max(hi, FntHistPercentile(&h, 1, mid > 1 ? mid - 1 : mid, 90));
            if (s.flags & 0x08) top = std::max(top, FntHistPercentile(&h, mid < 255 ? mid + 1 : mid, 255, 95));
        }
        s.lo = u8(lo);
        s.hi = u8(hi);
        s.mid = u8(mid);
        s.top = u8(top);
    }
    // Halfway between lo and hi, before hi is raised to at least lo; the fixed levels 0 and 255
    // give 127.
    s.threshold = (u32(s.hi) + s.lo) / 2;
    s.hi = std::max(s.lo, s.hi);
    s.top = std::max(s.mid, s.top);
    // Glyphs of ranges loaded earlier are profiled again too, since their profiles depend on the
    // threshold, which may have moved.
    for (Range* r : f->ranges) {
        u16 code = 0;
        for (FntGlyph* g = FntGlyphTableNext(&r->table, nullptr, &code); g;
             g = FntGlyphTableNext(&r->table, g, &code))
            FntGlyphProfile(g, r->data.data(), u32(r->data.size()), f->lineHeight, s.threshold,
                            FntIsLetter(code));
    }
    // Both divisions round up: a line height of 21 gives a spacing of 44 / 24 = 1 and a space
    // width of 24 / 4 = 6.
    if (s.flags & 0x10) s.spacing = (f->lineHeight + 23) / 24;
    if (s.flags & 0x20) s.spaceWidth = (f->lineHeight + 3) / 4;
}

// The range comes along because drawing a glyph needs the bytes in its data. Both are null when
// there is no glyph.
struct Found {
    const FntGlyph* glyph;
    const Range* range;
};

// Finds the glyph of c, reading its range from file if needed. A space, a code outside the ranges,
// a failed range and a missing record all give null, which the callers lay out as a blank of
// spaceWidth.
Found FindGlyph(CGrFont* f, char16_t c) {
    if (c == 0x20) return {nullptr, nullptr};
    auto answers = [c](const Range* r) { return r && r->first <= c && c < r->end; };
    Range* r = nullptr;
    // Text tends to stay in one range or alternate between two, so the last two are tried before
    // the list. If ranges overlap, one of these wins over an earlier entry of the list.
    if (answers(f->recent)) {
        r = f->recent;
    } else if (answers(f->previous)) {
        r = f->previous;
        std::swap(f->recent, f->previous);
    } else {
        for (Range* x : f->ranges)
            if (answers(x)) {
                r = x;
                f->previous = f->recent;
                f->recent = x;
                break;
            }
    }
    if (!r || r->state == RANGE_FAILED) return {nullptr, nullptr};
    if (r->state == RANGE_PENDING || r->state == RANGE_IDLE) {
        const u32 index =
            u32(std::find(f->ranges.begin(), f->ranges.end(), r) - f->ranges.begin());
        if (!LoadRange(f, r, index)) return {nullptr, nullptr};
        // Must run before the glyph is returned, as the caller places it by its profile.
        Update(f);
    }
    r->lastUse = g_frameTime;
    const FntGlyph* g = FntGlyphTableFind(&r->table, u16(c));
    return {g, g ? r : nullptr};
}

// Shared by measuring and drawing: one character's placement.
struct Layout {
    CGrFont* f;
    u32 flags;
    u32 spacing, extra;
    FntPen pen;
    // Starts at 1 so that the first glyph gets no spacing in front. Only a profiled glyph that
    // follows an unprofiled one gets it.
    u32 afterProfiled = 1;
    bool escape = false;  // the previous character was an escaping "_"

    Layout(CGrFont* font, u32 textFlags) : f(font), flags(textFlags) {
        // Copied once from the style, so Update must have run before a Layout is made.
        spacing = f->style.spacing + (flags & GR_FONT_BOLD ? 1 : 0);
        extra = flags & GR_FONT_BOLD ? 1 : 0;
        FntPenClear(&pen);
    }
    // True for an escaping "_", which only counts.
    bool Escape(char16_t c, bool* marked) {
        *marked = false;
        // In "_a" the "_" is swallowed and "a" is marked. In "___a" the first two give a plain
        // "_", and the third starts a new escape that marks "a".
        if ((flags & GR_FONT_ESCAPES) && c == u'_' && !escape) {
            escape = true;
            return true;
        }
        // "__" is a plain "_", not a marked one.
        *marked = escape && c != u'_';
        escape = false;
        return false;
    }
    // x of the glyph (or of the skipped space) and the new width.
    u32 Place(const FntGlyph* g, u32* outX) {
        if (g) {
            const bool prof = g->profile.hasProfile;
            *outX = FntPenPlace(&pen, g->profile, prof && !afterProfiled ? spacing : 0, afterProfiled);
            // A profiled glyph advances by the spacing; an unprofiled one adds just the extra
            // pixel of bold text.
            const u32 w = FntPenAdvance(&pen, g->profile, prof ? spacing : extra);
            afterProfiled = g->profile.hasProfile;
            return w;
        }
        *outX = FntPenSkip(&pen, f->style.spaceWidth);
        afterProfiled = 1;
        return *outX + f->style.spaceWidth;
    }
};

struct Measure {
    u32 width, height;
};

// Lays out text up to length or a zero character and stops at the first character that would pass
// maxWidth. The count includes escapes, so it can be used as an index into text.
Measure MeasurePixels(CGrFont* f, const char16_t* text, u32 length, u32 maxWidth, u32 flags,
                      u32* outCount) {
    Update(f);
    u32 count = 0, width = 0;
    Layout l(f, flags);
    for (u32 i = 0; i < length && text[i]; ++i) {
        bool marked;
        if (l.Escape(text[i], &marked)) {
            ++count;
            continue;
        }
        const Found found = FindGlyph(f, text[i]);
        u32 x;
        const u32 w = l.Place(found.glyph, &x);
        // Leaving before the updates keeps width and count at the last prefix that fitted.
        if (w > maxWidth) break;
        width = w;
        ++count;
    }
    if (outCount) *outCount = count;
    return {width, f->lineHeight};
}

// Carried from one DrawSlice call to the next. The resume fields spare a slice the text before it;
// top and bottom collect the rows covered so far, by which GrFontBuildModel trims a single-slice
// page.
struct SliceState {
    u32 resumeChar;
    u32 resumeX;
    u32 top;
    u32 bottom;
};

// Draws the part of the text that falls into one slice, one byte per pixel, into the band's
// buffer. Returns 0 when there is no such slice. Slices must be drawn in rising order from 0,
// since each starts where the one before left its resume point.
u32 DrawSlice(CGrFont* f, FntBand* band, u32 index, FntDim* outSize, const char16_t* text,
              u32 length, SliceState* st, u32 flags) {
    FntDim size;
    FntRectU rc;
    u32 lastColumn;
    if (!FntBandGetSlice(band, index, &size, &rc, &lastColumn)) return 0;
    *outSize = size;
    u8* buf = FntBandClear(band, size);
    // Signed 64-bit, because a glyph may start left of the slice and the differences below then go
    // negative.
    const s64 x0 = rc.x0, x1 = rc.x1;
    const u32 y0 = u32(rc.y0);
    const u32 d = std::min(u32(rc.y1), f->lineHeight);
    Layout l(f, flags);
    // resumeX already contains any spacing put before that character. The new Layout starts with
    // afterProfiled at 1, so it is not added twice.
    FntPenSet(&l.pen, st->resumeX);
    bool haveMark = false;
    s64 markColumn = 0;
    u32 markWidth = 0;
    for (u32 i = st->resumeChar; i < length && text[i]; ++i) {
        bool marked;
        if (l.Escape(text[i], &marked)) continue;
        const Found found = FindGlyph(f, text[i]);
        u32 x;
        if (found.glyph) {
            // The steps of Layout::Place, split up so that the glyph can be tested and drawn
            // between placing and advancing. Keep them in step with Place, or the drawn text will
            // not match the measured width.
            const bool prof = found.glyph->profile.hasProfile;
            x = FntPenPlace(&l.pen, found.glyph->profile,
                            prof && !l.afterProfiled ? l.spacing : 0, l.afterProfiled);
        } else {
            // Only looks up where the blank starts; the pen moves further down, after the tests on
            // x.
            x = std::max({l.pen.x, l.pen.right[0], l.pen.right[1], l.pen.right[2], l.pen.right[3]});
        }
        if (s64(x) >= x1) break;
        // Overwritten as the loop goes on, so the last character starting at or before lastColumn
        // is kept. A glyph that crosses into the next slice is thus visited again there.
        if (s64(x) <= s64(lastColumn)) {
            // A marked character resumes at its escape, so the mark survives.
            st->resumeChar = marked ? i - 1 : i;
            st->resumeX = x;
        }
        if (found.glyph) {
            const Range* r = found.range;
            if (s64(x) + f->maxGlyphWidth > x0 && s64(x) < x1 && y0 < d) {
                // v is the number of glyph columns cut off on the left. With x0 = 256, a glyph at
                // x = 250 gives v = 6 and col = 0; one at x = 260 gives v = 0 and col = 4.
                const u32 v = s64(x) < x0 ? u32(x0 - s64(x)) : 0;
                const s64 col = s64(x) + v - x0;
                FntGlyphBlit(found.glyph, r->data.data(), u32(r->data.size()), buf + col,
                             size.w, {v, y0, u32(x1 - s64(x)), d});
                if (marked && !haveMark) {
                    haveMark = true;
                    markColumn = col;
                    markWidth = FntGlyphBounds(found.glyph, r->data.data(), u32(r->data.size())).width;
                }
            }
            const bool prof = found.glyph->profile.hasProfile;
            FntPenAdvance(&l.pen, found.glyph->profile, prof ? l.spacing : l.extra);
            l.afterProfiled = found.glyph->profile.hasProfile;
        } else {
            FntPenSkip(&l.pen, f->style.spaceWidth);
            l.afterProfiled = 1;
        }
    }
    // Without a visible row, d - 1 - y0 would wrap around and point far outside the buffer.
    if (d > y0) {
        const u32 fill = u32(std::min<s64>(size.w, x1));
        u8* underline = buf + size_t(d - 1 - y0) * size.w;
        if (flags & GR_FONT_UNDERLINE) {
            MemFill(underline, 0xFF, fill);
        } else if (haveMark && markColumn >= 0 && markColumn < s64(size.w)) {
            // Cut at the row's end: a mark 12 wide at column 250 of a 256 wide slice fills 6
            // pixels.
            const u32 n = std::min<u32>(markWidth, size.w - u32(markColumn));
            MemFill(underline + markColumn, 0xFF, n);
        }
        if (flags & GR_FONT_STRIKE) MemFill(buf + size_t((d - y0) / 2) * size.w, 0xFF, fill);
    }
    st->top = std::min(st->top, y0);
    st->bottom = std::max(st->bottom, d);
    return 1;
}

}  // namespace IGrFont

using namespace IGrFont;

void GrFontSetClock(u32 (*clock)()) { g_clock = clock ? clock : TimeGetMs; }

void GrFontSetHooksForTest(const GrFontServices* services) {
    g_services = services ? services : &kOwnServices;
}

HGrFont GrFontCreate(u32 autoLevels, const u32* metrics) {
    KV_ASSERT(metrics != nullptr);
    CGrFont* f = NewFont(autoLevels, metrics);
    return Wrap(f);
}

HGrFont GrFontCreateDefault() {
    const u32 metrics[2] = {18, 21};
    CGrFont* f = NewFont(0, metrics);
    Range* r = new Range;
    r->state = RANGE_BUILT_IN;
    // Starts after the space, which FindGlyph never looks up.
    r->first = 33;
    r->end = 0xFFFF;
    r->lastUse = g_frameTime;
    r->data.assign(GrFontBuiltInData, GrFontBuiltInData + GrFontBuiltInSize);
    u32 offset = 0, c = r->first;
    for (; offset < r->data.size(); ++c) {
        FntGlyph g{};
        const u32 bytes = FntGlyphParse(&g, r->data.data(), u32(r->data.size()), offset, 0);
        KV_ASSERT(bytes != 0);  // our own block
        FntGlyphTableInsert(&r->table, u16(c), g);
        offset += bytes;
    }
    // The end follows from the number of records: 94 of them would cover 33 to 126 and give 127.
    r->end = u16(c);
    f->ranges.push_back(r);
    f->dirty = 1;
    return Wrap(f);
}

void GrFontAddRange(HGrFont font, u32 first, u32 end, const char16_t* name) {
    CGrFont* f = FromHandle(font);
    KV_ASSERT(name && first < end && end <= 0x10000);
    Range* r = new Range;
    r->state = RANGE_PENDING;
    r->name = name;
    r->first = u16(first);
    // end is exclusive and 16 bits wide, so 0x10000 becomes 0xFFFF and the code 0xFFFF itself is
    // never covered.
    r->end = u16(end > 0xFFFF ? 0xFFFF : end);
    r->lastUse = g_frameTime;
    FntGlyphTableSize(&r->table, end - first + 1);
    f->ranges.push_back(r);
    f->recent = f->previous = nullptr;
}

void GrFontGetMetrics(u32* out, HGrFont font) {
    CGrFont* f = FromHandle(font);
    out[0] = f->maxGlyphWidth;
    out[1] = f->lineHeight;
}

void GrFontMeasureText(HGrFont font, const char16_t* text, u32 length, float maxWidth,
                       float height, u32 flags, u32* outCount, float* outWidth) {
    CGrFont* f = FromHandle(font);
    KV_ASSERT(text && height > 0 && (outCount || outWidth));
    // Converts maxWidth to font pixels, rounded to nearest: line height 21, height 10.5 and
    // maxWidth 100 give 200.5, cut to 200. Huge limits saturate and negative ones become 0, as a
    // double outside the range of u32 has no defined conversion.
    const double limit = (double(f->lineHeight) * maxWidth + height * 0.5) / height;
    const u32 pixels = limit > 4294967296.0 ? 0xFFFFFFFF : limit <= 0 ? 0 : u32(limit);
    const Measure m = MeasurePixels(f, text, length, pixels, flags, outCount);
    if (outWidth) *outWidth = f->lineHeight ? height * float(m.width) / float(f->lineHeight) : 0;
}

HHandle GrFontBuildModel(HGrFont font, const char16_t* text, u32 length, float height,
                         const float* position, const float* clip, u32 color, u32 flags) {
    CGrFont* f = FromHandle(font);
    KV_ASSERT(text && height > 0 && position && clip);
    ++g_callsThisFrame;
    // Being unlimited, this visits the whole text and so loads each range it needs. The levels
    // read below for the colour table are then final, and no load during drawing can change them.
    const Measure m = MeasurePixels(f, text, length, 0xFFFFFFFF, flags, nullptr);
    FntBand band;
    const FntRectF clipRect = {clip[0], clip[1], clip[2], clip[3]};
    FntBandInit(&band, height, {position[0], position[1]}, clipRect, {m.width, m.height});
    u32 pageCount;
    FntDim lastPage, otherPages;
    FntBandGetPages(&band, &pageCount, &lastPage, &otherPages, nullptr, nullptr);
    std::vector<u8**> images(pageCount);
    for (u32 p = 0; p < pageCount; ++p) {
        const FntDim d = p + 1 == pageCount ? lastPage : otherPages;
        images[p] = ImgMemCreate(A4R4G4B4, {d.w, d.h}, 1, nullptr);
        // Two bytes per pixel; whatever no slice covers stays fully transparent.
        MemZero(images[p][0], size_t(d.w) * d.h * 2);
    }
    FntColorSetPacker(ImgFormatConvertPixel);
    // Lowest byte first, so 0xAARRGGBB is stored as blue, green, red, alpha.
    const u8 colour[4] = {u8(color), u8(color >> 8), u8(color >> 16), u8(color >> 24)};
    const u8 loHi[2] = {f->style.lo, f->style.hi}, midTop[2] = {f->style.mid, f->style.top};
    const u32* entries = FntColorGet(A4R4G4B4, colour, loHi, midTop);
    // top starts high and bottom at 0 so that the first slice sets both through min and max.
    SliceState st = {0, 0, 256, 0};
    u32 slices = 0;
    for (;; ++slices) {
        FntDim size;
        if (!DrawSlice(f, &band, slices, &size, text, length, &st, flags)) break;
        u32 page;
        FntDim pos;
        FntBandSlicePlace(&band, slices, &page, &pos);
        const FntDim pd = page + 1 == pageCount ? lastPage : otherPages;
        const u8* src[1] = {band.buffer[0]};
        FontConvert(images[page], {pos.w, pos.h}, pd.w, src, {size.w, size.h}, 1, flags, entries, 2);
    }
    // Place the pages in the shared sheets.
    std::vector<CRefObject*> textures(pageCount, nullptr);
    std::vector<ImgSize> placed(pageCount);
    std::vector<FntDim> pageSizes(pageCount);
    // Without any slice there is nothing to show, and the result is null.
    bool ok = slices > 0;
    for (u32 p = 0; ok && p < pageCount; ++p) {
        FntDim d = p + 1 == pageCount ? lastPage : otherPages;
        if (slices < 2) {
            // Goes to the next multiple of 4 above the used rows, leaving one to four spare: 20
            // and 21 rows both give 24, and 24 give 28. The page height remains the limit.
            u32 h = (st.bottom > st.top ? st.bottom - st.top + 4 : 4) & ~3u;
            d.h = std::min(std::max(h, 4u), d.h);
        }
        pageSizes[p] = d;
        const FntDim full = p + 1 == pageCount ? lastPage : otherPages;
        u32 rect[4] = {};
        CRefObject* t = nullptr;
        for (CRefObject* sheet : g_pages->sheets)
            if ((t = PlacePage(sheet, images[p], d, full, rect))) break;
        if (!t) {
            // No sheet has room, so a new one is added and kept for later texts. If the page does
            // not fit there either, the build fails.
            CRefObject* sheet = GrTextureSheetCreateEx({256, 256}, A4R4G4B4, 0x20);
            sheet->AddRef();
            g_pages->sheets.push_back(sheet);
            t = PlacePage(sheet, images[p], d, full, rect);
        }
        const u32 px = rect[0], py = rect[1];
        if (!t) ok = false;
        textures[p] = t;
        placed[p] = {px, py};
    }
    // The pixels are in the sheets by now; this runs after a failed placement as well.
    for (u8** im : images) GrImageFree(im);
    HHandle result = nullptr;
    if (ok) {
        TArray<FntVertex> vertices;
        TArray<u16> indices;
        TArray<u32> offsets;
        FntGeoBuild({position[0], position[1], position[2]}, clipRect, height, {m.width, m.height},
                    &band, slices, vertices, indices, offsets);
        std::vector<CIGrGeometry*> geosets;
        std::vector<CRefObject*> materials;
        for (u32 p = 0; ok && p < pageCount; ++p) {
            const FntDim full = p + 1 == pageCount ? lastPage : otherPages;
            const u32 from = offsets[p], to = offsets[p + 1] > from ? offsets[p + 1] : from;
            for (u32 i = from; i < to; ++i) {
                FntVertex& v = vertices[i];
                // Turns a fraction of the page into one of the 256 texel sheet. The right edge of
                // a page 64 wide placed at 128 becomes (64 + 128) / 256 = 0.75. The untrimmed page
                // size is used because the fractions refer to it.
                v.u = (v.u * float(full.w) + float(placed[p].width)) / 256.0f;
                v.v = (v.v * float(full.h) + float(placed[p].height)) / 256.0f;
                // 1 / 512 is half a texel: even vertices move right and odd ones left, which
                // narrows the sampled area.
                v.u += (i % 2 == 0) ? 1.0f / 512 : -1.0f / 512;
                v.v += 1.0f / 512;
            }
            CRefObject* mat = g_services->materialCreate(textures[p], 7, 410, 0x3E0, 0);
            if (!mat) {
                ok = false;
                break;
            }
            materials.push_back(mat);
            const u32 count = to - from;
            if (g_services->pageVertices)
                g_services->pageVertices(&vertices.Ptr()[from].x, count);
            // Four vertices go with six indices, so a page starting at vertex 8 has its indices
            // from 12 on.
            geosets.push_back(GrGeosetNew(count, 0x101, vertices.Ptr() + from, count * 3 / 2,
                                          indices.Ptr() + from * 3 / 2, 0));
        }
        if (ok) {
            GrModel* model = GrModelCreateObject(pageCount, geosets.data(), materials.data(),
                                                 nullptr, nullptr);
            GrModelObjectSetLayer(model, 6);
            if (pageCount) GrModelObjectResetTransform(model, 0);
            result = HandleCreate(model, "HGrModel", FourCC("grmd"));
            // The handle keeps the model alive from here on.
            model->Release();
        }
        // These local references are dropped after success and failure alike, including a break
        // halfway through the pages.
        for (CIGrGeometry* g : geosets) g->Release();
        for (CRefObject* mt : materials) mt->Release();
    }
    for (CRefObject* t : textures)
        if (t) t->Release();
    return result;
}

void GrFontFrameUpdate() {
    if (g_pages) GrPerfCounterIncrease(3, u32(g_pages->sheets.size()));
    const u32 n = g_callsThisFrame;
    // Rises with each frame of more than 50 model builds and falls back by one in the others, down
    // to 0.
    if (n > 50) ++g_hotFrames;
    else if (g_hotFrames) --g_hotFrames;
    g_callsTotal += n;
    g_callsThisFrame = 0;
    const u32 now = g_clock();
    // The total loses one per frame and restarts after a gap of over 100 ms or on reaching 800. At
    // 60 builds a frame it grows by 59, stands at 767 after 13 frames and restarts in the 14th.
    if (g_callsTotal >= 800) g_callsTotal = 0;  // the report goes to the discarded trace
    else if (now - g_lastUpdate > 100) g_callsTotal = 0;
    else if (g_callsTotal) --g_callsTotal;
    g_lastUpdate = now;
    g_frameTime = now;
}

void GrFontFreeIdleRanges() {
    // The signed difference keeps the idle test right when the millisecond counter wraps. The
    // Range object itself stays, so recent and previous remain valid, and the next lookup reads
    // the file again.
    for (CGrFont* f : g_fonts)
        for (Range* r : f->ranges)
            if (r->state == RANGE_LOADED && s32(g_frameTime - r->lastUse) > s32(IDLE_MS)) {
                r->table = FntGlyphTable{};
                FntGlyphTableSize(&r->table, u32(r->end) - r->first + 1);
                r->data.clear();
                // clear alone would keep the memory allocated.
                r->data.shrink_to_fit();
                r->state = RANGE_IDLE;
            }
}

u32 GrFontRangeState(HGrFont font, u32 rangeIndex) {
    CGrFont* f = FromHandle(font);
    KV_ASSERT(rangeIndex < f->ranges.size());
    return f->ranges[rangeIndex]->state;
}
