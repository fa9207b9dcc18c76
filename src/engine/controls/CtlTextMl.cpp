/*
 * Parses a tagged text and lays it out in a rectangle whose y grows upward, so lines run from y1
 * down to y0. CtlTextMlProc keeps the decoded text in a state per frame and serves its messages
 * through RunPass, which builds a Context and calls Markup. The Walker there takes the same path
 * in each pass: measuring gives the extent, the size pass creates child frames for links and
 * images, the draw pass adds the plain text, and the links pass collects link texts. The tag stack
 * is a static, so one walk must not start inside another.
 */
#include "engine/controls/CtlTextMl.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <new>

#include "base/rtl/Char.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Heap.h"
#include "base/rtl/Log.h"
#include "base/rtl/Str.h"
#include "engine/controls/CtlImg.h"
#include "engine/controls/CtlText.h"
#include "engine/controls/CtlTextBtn.h"
#include "frames/FrApi.h"
#include "frames/FrContent.h"
#include "frames/FrGraphics.h"
#include "frames/FrModel.h"
#include "frames/FrMouse.h"
#include "frames/FrText.h"
#include "platform/storage/File.h"

namespace ICtlTextMl {

// Colours, texts and the image record travel as pointers in wparam, plain flag words as values;
// the getters write through lparam. The numbers overlap with those of the text button, so it
// matters which frame a message goes to: 69 is the link style here and the colour on a link piece.
enum : u32 {
    MSG_REVERT = 64,
    MSG_GET_LINK_TEXT = 65,
    MSG_GET_TEXT = 66,
    MSG_GET_SOURCE = 67,
    MSG_SET_LINK_COLOR = 68,
    MSG_SET_LINK_STYLE = 69,
    MSG_SET_LINK_HOVER = 70,
    MSG_SET_TEXT_COLOR = 71,
    MSG_SET_OPTION = 72,
    MSG_SET_FLAGS = 73,
    MSG_SET_TEXT = 75,
    MSG_SET_TEXT_IMAGES = 76,
};

// Text-button messages the link pieces are set up with.
enum : u32 {
    // Must stay equal to CTL_TEXT_BTN_MSG_SET_COLOR and CTL_TEXT_BTN_MSG_SET_HOVER_COLOR, since
    // Run sends them straight to the link pieces.
    BTN_MSG_SET_COLOR = 69,
    BTN_MSG_SET_HOVER_COLOR = 71,
};

constexpr u32 kTextLayer = 6;
constexpr u32 kLogLevel = 2;
constexpr u32 kMaxOpenTags = 64;
constexpr u32 kMaxToken = 80;

// Tag codes; paired tags carry bit 30, their closing forms bit 31 as well.
enum : u32 {
    // Example: an opening a is 0x40000005 and its closing form 0xC0000005. Clearing TAG_CLOSING
    // turns the second into the first, which is how Tag finds the open entry, and TAG_CODE_MASK
    // leaves 5 for the switch in ApplyStack.
    TAG_BR = 0,
    TAG_BRX = 1,
    TAG_IMG = 2,
    TAG_P = 3,
    TAG_QUOTE = 4,
    TAG_A = 5,
    TAG_B = 6,
    TAG_C = 7,
    TAG_FONT = 8,
    TAG_INDENT = 9,
    TAG_LI = 10,
    TAG_U = 11,
    TAG_S = 12,
    TAG_UNKNOWN = 13,
    TAG_PAIRED = 0x40000000,
    TAG_CLOSING = 0x80000000,
    TAG_CODE_MASK = 0x3FFFFFFF,
};

struct TagName {
    const char* name;
    u32 code;
};
// Names are matched as prefixes, without a check of what follows, and Tag takes the longest: brx
// also matches b and br but wins with its four units, the bracket included. The order of the rows
// therefore does not matter.
const TagName kTags[] = {
    {"<br", TAG_BR},
    {"<brx", TAG_BRX},
    {"<img", TAG_IMG},
    {"<p", TAG_P},
    {"<quote", TAG_QUOTE},
    {"<a", TAG_A | TAG_PAIRED},
    {"</a", TAG_A | TAG_PAIRED | TAG_CLOSING},
    {"<b", TAG_B | TAG_PAIRED},
    {"</b", TAG_B | TAG_PAIRED | TAG_CLOSING},
    {"<c", TAG_C | TAG_PAIRED},
    {"</c", TAG_C | TAG_PAIRED | TAG_CLOSING},
    {"<font", TAG_FONT | TAG_PAIRED},
    {"</font", TAG_FONT | TAG_PAIRED | TAG_CLOSING},
    {"<indent", TAG_INDENT | TAG_PAIRED},
    {"</indent", TAG_INDENT | TAG_PAIRED | TAG_CLOSING},
    {"<li", TAG_LI | TAG_PAIRED},
    {"</li", TAG_LI | TAG_PAIRED | TAG_CLOSING},
    {"<u", TAG_U | TAG_PAIRED},
    {"</u", TAG_U | TAG_PAIRED | TAG_CLOSING},
    {"<s", TAG_S | TAG_PAIRED},
    {"</s", TAG_S | TAG_PAIRED | TAG_CLOSING},
};

// Parameters, by code; the mask bit of a parameter is 1 << code.
enum : u32 {
    PARAM_HALIGN = 0,
    PARAM_ART_SIZE = 1,
    PARAM_CONSUME_V = 2,
    PARAM_FILE_ID = 3,
    PARAM_COLOR = 4,
    PARAM_SIZE = 5,
    PARAM_HOVER_COLOR = 6,
    PARAM_TEXT_FLOW = 7,
    PARAM_VIEW_POS = 8,
    PARAM_VIEW_SIZE = 9,
    // The nameless parameter: the "=" right behind a tag name, as in c=#ff0000 or img=3.
    PARAM_VALUE = 10,
};

enum ValueKind : u32 { KIND_ALIGN, KIND_PAIR, KIND_UNSIGNED, KIND_COLOR };

struct ParamName {
    const char* name;
    u32 code;
    ValueKind kind;
};
// Each name includes its "=", so no blank may stand before it. The first match is taken; as no
// name is a prefix of another, the order is free, and a new name has to keep it so.
const ParamName kParams[] = {
    {"halign=", PARAM_HALIGN, KIND_ALIGN},         {"artSize=", PARAM_ART_SIZE, KIND_PAIR},
    {"consumeV=", PARAM_CONSUME_V, KIND_UNSIGNED}, {"fileId=", PARAM_FILE_ID, KIND_UNSIGNED},
    {"color=", PARAM_COLOR, KIND_COLOR},           {"size=", PARAM_SIZE, KIND_PAIR},
    {"hoverColor=", PARAM_HOVER_COLOR, KIND_COLOR}, {"textFlow=", PARAM_TEXT_FLOW, KIND_UNSIGNED},
    {"viewPos=", PARAM_VIEW_POS, KIND_PAIR},       {"viewSize=", PARAM_VIEW_SIZE, KIND_PAIR},
    {"=", PARAM_VALUE, KIND_UNSIGNED},
};

enum : u32 { ALIGN_CENTER = 1, ALIGN_LEFT = 2, ALIGN_RIGHT = 3 };

// The 64-byte parameter record, in its record order.
struct Params {
    // A field counts only when its bit is set here. A value that failed leaves a filler in the
    // field and the bit clear, so readers must ask Has and bring their own default.
    u32 mask;
    FrPointF artSize;
    u32 halign;
    u32 consumeV;
    u32 fileId;
    u32 textFlow;
    u32 color;
    FrPointF size;
    u32 hoverColor;
    FrPointF viewPos;
    FrPointF viewSize;
    u32 value;

    bool Has(u32 code) const { return mask & (1u << code); }
};
static_assert(sizeof(Params) == 64);

// An open tag, stored without TAG_CLOSING, and the parameters it was opened with, since ApplyStack
// reads them again at each style change.
struct TagEntry {
    u32 code;
    Params params;
};

struct NamedColor {
    const char* name;
    u32 color;
};
const NamedColor kColors[] = {
    {"CinName", 0xFFFFD373},     {"ItemCommon", 0xFFFFFFFF},  {"ItemEnhance", 0xFFA0F5F8},
    {"ItemUncommon", 0xFFB38AEC}, {"ItemRare", 0xFFFFD24F},    {"ItemUnique", 0xFF00FF00},
    {"ItemUniquePvp", 0xFFED1C24}, {"ItemDull", 0xFFA0A0A0},   {"ItemBasic", 0xFFFFFFFF},
    {"ItemBonus", 0xFFA0F5F8},   {"ItemAssign", 0xFF6CC16D},  {"ItemCustom", 0xFFA0A0A0},
    {"ItemRestrict", 0xFFF67D4D}, {"ItemSell", 0xFFFFFF00},    {"Label", 0xFFFFEAB8},
    {"Quest", 0xFF00FF00},       {"SkillDull", 0xFFA0A0A0},   {"Warning", 0xFFED0002},
};

struct Bullet {
    HHandle material = nullptr;
    FrPointF artSize{0, 0}, viewPos{0, 0}, viewSize{0, 0}, offset{0, 0};
};

// An image that narrows the box: rect is the area it covers, and a nonzero flow lets DropFloats
// give its side back to the text once the text has passed it.
struct ImageFloat {
    u32 flow;
    FrRectF rect;
};

// Shared by every markup control: used only inside one pass.
TArray<TagEntry> s_stack{3};
Bullet s_bullet;
bool s_quiet = false;  // a value read only to be skipped

// --- Log ---

// A message of the Part's style, cut after its first ">" so that the context
// shows the offending tag only.
void Report(const char16_t* format, ...) {
    if (s_quiet) return;
    char16_t line[1024];
    va_list args;
    va_start(args, format);
    StrVPrintfW(line, 1024, format, args);
    va_end(args);
    for (u32 i = 0; i < 1023 && line[i]; ++i)
        if (line[i] == u'>') {
            line[i + 1] = 0;
            break;
        }
    LogPrintW(kLogLevel, u"%s", line);
}

// The context a message shows: the text from p, bounded and cut after the
// first ">".
struct Excerpt {
    // Callers pass the text of a temporary Excerpt to Report, which works because the temporary
    // lives until the full expression with the call ends.
    char16_t text[256];
    Excerpt(const char16_t* p, const char16_t* end) {
        u32 n = 0;
        while (p < end && n < 255) {
            text[n++] = *p;
            if (*p++ == u'>') break;
        }
        text[n] = 0;
    }
};

// --- Values ---

bool IsBlank(char16_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20;
}

int HexDigit(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

// Case-insensitive ASCII prefix: the length of name when text starts with it.
u32 MatchPrefix(const char16_t* p, const char16_t* end, const char* name) {
    // 0 can stand for no match because the names in both tables are not empty. Reaching end before
    // the name is complete is a mismatch too.
    u32 n = 0;
    for (; name[n]; ++n)
        if (p + n >= end || CharToLowerAscii(p[n]) != CharToLowerAscii(char16_t(u8(name[n])))) return 0;
    return n;
}

// A token up to a blank or ">" (at most 80 units), as 8-bit for matching.
u32 Token(const char16_t* p, const char16_t* end, char16_t* out) {
    u32 n = 0;
    while (p + n < end && n < kMaxToken && !IsBlank(p[n]) && p[n] != u'>') {
        out[n] = p[n];
        ++n;
    }
    out[n] = 0;
    return n;
}

bool EqualsIgnoreCase(const char16_t* a, const char* b) {
    u32 i = 0;
    for (; a[i] && b[i]; ++i)
        if (CharToLowerAscii(a[i]) != CharToLowerAscii(char16_t(u8(b[i])))) return false;
    return a[i] == 0 && b[i] == 0;
}

}  // namespace ICtlTextMl

using namespace ICtlTextMl;

namespace CtlTextMl {

// One value at *p: "#rrggbb", "@Name", "$Name", "0x" hex, or decimal. On
// success *p moves past it.
bool ConvertParamUnsigned(const char16_t** pp, const char16_t* end, u32* out, bool component) {
    const char16_t* p = *pp;
    if (p >= end) return false;
    if (*p == u'#') {
        u32 v = 0;
        // Six digits are required and the alpha is forced to FF: "#32F00d" becomes 0xFF32F00D. A
        // seventh digit is not read and stays for the caller.
        for (u32 i = 1; i <= 6; ++i) {
            const int d = p + i < end ? HexDigit(p[i]) : -1;
            if (d < 0) {
                Report(u"CtlTextMl::ConvertParamUnsigned() ERROR: A non-hex character was found in some text that "
                       u"should be a set of six hex digits. Both upper and lower case letters are accepted. Example "
                       u"of a correct number: \"#32F00d\". Context: \"%s\".",
                       Excerpt(p, end).text);
                return false;
            }
            v = v << 4 | u32(d);
        }
        *out = 0xFF000000u | v;
        *pp = p + 7;
        return true;
    }
    if (*p == u'@' || *p == u'$') {
        char16_t token[kMaxToken + 1];
        const u32 n = Token(p + 1, end, token);
        // "@" names give a colour, "@Warning" being 0xFFED0002, and "$" names give a style index
        // from FrTextFindStyle. Unknown names fail without a report here, since ConvertParamSeries
        // logs the failure by parameter kind.
        if (*p == u'@') {
            for (const NamedColor& c : kColors)
                if (EqualsIgnoreCase(token, c.name)) {
                    *out = c.color;
                    *pp = p + 1 + n;
                    return true;
                }
            return false;
        }
        const s32 style = n ? FrTextFindStyle(token) : -1;
        if (style < 0) return false;
        *out = u32(style);
        *pp = p + 1 + n;
        return true;
    }
    // One to eight digits, taken as they stand: unlike with "#", no alpha is added, so "0xFF8000"
    // is 0x00FF8000.
    if (p + 1 < end && p[0] == u'0' && (p[1] == u'x' || p[1] == u'X')) {
        u32 v = 0, n = 0;
        for (; n < 8 && p + 2 + n < end && HexDigit(p[2 + n]) >= 0; ++n) v = v << 4 | u32(HexDigit(p[2 + n]));
        if (n == 0) return false;
        *out = v;
        *pp = p + 2 + n;
        return true;
    }
    if (*p < u'0' || *p > u'9') return false;
    u32 v = 0;
    while (p < end && *p >= u'0' && *p <= u'9') v = v * 10 + u32(*p++ - u'0');
    // The number ends at the separator: "1,337" yields 1 and leaves ",337", which
    // ConvertParamSeries then reports as a bad name. Inside a coordinate the comma is the regular
    // delimiter, so component turns the warning off.
    if (!component && p < end && (*p == u',' || *p == u'.'))
        Report(u"CtlTextMl::ConvertParamUnsigned() WARNING: An unexpected digit separator was found inside of text "
               u"for an unsigned integer. If this is because of a numerical substitution being made during text "
               u"decoding, please use \"[nosep]\" to remove these digit serperators. Context: \"%s\".",
               Excerpt(*pp, end).text);
    *out = v;
    *pp = p;
    return true;
}

bool ConvertParamCoordinateFloat(const char16_t** pp, const char16_t* end, FrPointF* out) {
    const char16_t* p = *pp;
    if (p >= end || *p != u'(') {
        Report(u"CtlTextMl::ConvertParamCoordinateFloat() ERROR: Coordinates must begin with a left parenthesis. "
               u"Example: \"(200, 100)\" Context: \"%s\".",
               Excerpt(p, end).text);
        return false;
    }
    ++p;
    float v[2] = {0, 0};
    for (u32 i = 0; i < 2; ++i) {
        while (p < end && IsBlank(*p)) ++p;
        u32 value = 0;
        if (!ConvertParamUnsigned(&p, end, &value, true)) {
            Report(u"CtlTextMl::ConvertParamCoordinateFloat() ERROR: %u dimensions were expected, but only %u "
                   u"dimension(s) could be parsed out. Context: \"%s\".",
                   2u, i, Excerpt(*pp, end).text);
            return false;
        }
        v[i] = float(value);
        while (p < end && IsBlank(*p)) ++p;
        if (i == 0) {
            if (p >= end || *p != u',') {
                Report(u"CtlTextMl::ConvertParamCoordinateFloat() ERROR: A dimension delimeter was expected, but "
                       u"could not be found. Context: \"%s\".",
                       Excerpt(p, end).text);
                return false;
            }
            ++p;
        }
    }
    // The closing parenthesis may be left out before the end of the tag or text. The tag's closing
    // bracket stays unread, as ConvertParamSeries stops on it.
    if (p < end && *p != u')' && *p != u'>') {
        Report(u"CtlTextMl::ConvertParamCoordinateFloat() ERROR: %u dimensions were expected, but the coordinate's "
               u"end was not found after %u dimensions were parsed out. Context: \"%s\".",
               2u, 2u, Excerpt(*pp, end).text);
        return false;
    }
    if (p < end && *p == u')') ++p;
    *out = {v[0], v[1]};
    *pp = p;
    return true;
}

namespace {

// On success it writes one field and moves *p past the value; on failure it leaves both alone.
// Setting the mask bit is left to ConvertParamSeries.
bool ConvertValue(const char16_t** p, const char16_t* end, const ParamName& param, Params* params) {
    switch (param.kind) {
        case KIND_ALIGN: {
            char16_t token[kMaxToken + 1];
            const u32 n = Token(*p, end, token);
            const u32 align = EqualsIgnoreCase(token, "center") ? u32(ALIGN_CENTER)
                              : EqualsIgnoreCase(token, "left") ? u32(ALIGN_LEFT)
                              : EqualsIgnoreCase(token, "right") ? u32(ALIGN_RIGHT)
                                                                 : 0u;
            if (!align) return false;
            params->halign = align;
            *p += n;
            return true;
        }
        case KIND_PAIR: {
            FrPointF v{0, 0};
            if (!ConvertParamCoordinateFloat(p, end, &v)) return false;
            if (param.code == PARAM_ART_SIZE) params->artSize = v;
            else if (param.code == PARAM_SIZE) params->size = v;
            else if (param.code == PARAM_VIEW_POS) params->viewPos = v;
            else params->viewSize = v;
            return true;
        }
        case KIND_UNSIGNED:
        case KIND_COLOR: {
            u32 v = 0;
            if (!ConvertParamUnsigned(p, end, &v, false)) return false;
            switch (param.code) {
                case PARAM_CONSUME_V: params->consumeV = v; break;
                case PARAM_FILE_ID: params->fileId = v; break;
                case PARAM_COLOR: params->color = v; break;
                case PARAM_HOVER_COLOR: params->hoverColor = v; break;
                case PARAM_TEXT_FLOW: params->textFlow = v; break;
                default: params->value = v; break;
            }
            return true;
        }
    }
    return false;
}

// Puts in a filler, zero for pairs and ~0 otherwise, without setting the mask bit. Has stays
// false, so a later repeat of the same parameter is read as if it were the first.
void Fail(const ParamName& param, Params* params) {
    switch (param.code) {
        case PARAM_ART_SIZE: params->artSize = {0, 0}; break;
        case PARAM_SIZE: params->size = {0, 0}; break;
        case PARAM_VIEW_POS: params->viewPos = {0, 0}; break;
        case PARAM_VIEW_SIZE: params->viewSize = {0, 0}; break;
        case PARAM_HALIGN: params->halign = ~0u; break;
        case PARAM_CONSUME_V: params->consumeV = ~0u; break;
        case PARAM_FILE_ID: params->fileId = ~0u; break;
        case PARAM_COLOR: params->color = ~0u; break;
        case PARAM_HOVER_COLOR: params->hoverColor = ~0u; break;
        case PARAM_TEXT_FLOW: params->textFlow = ~0u; break;
        default: params->value = ~0u; break;
    }
}

const char16_t* SkipToBreak(const char16_t* p, const char16_t* end) {
    while (p < end && !IsBlank(*p) && *p != u'>') ++p;
    return p;
}

}  // namespace

// Parameters from *p up to ">" or the end; *p is left there.
void ConvertParamSeries(const char16_t** pp, const char16_t* end, Params* params) {
    const char16_t* list = *pp;
    const char16_t* p = list;
    for (;;) {
        while (p < end && IsBlank(*p)) ++p;
        if (p >= end || *p == u'>') break;
        const ParamName* param = nullptr;
        u32 length = 0;
        for (const ParamName& candidate : kParams)
            if ((length = MatchPrefix(p, end, candidate.name)) != 0) {
                param = &candidate;
                break;
            }
        if (!param) {
            Report(u"CtlTextMl::ConvertParamSeries() ERROR: Invalid parameter name detected. Context: \"%s\".",
                   Excerpt(p, end).text);
            // p is neither at a blank nor at the closing bracket here, so the skip takes at least
            // one unit and the loop makes progress.
            p = SkipToBreak(p, end);
            continue;
        }
        const char16_t* value = p + length;
        // The first value that parsed is kept: after size=(16,16) size=(32,32) the size is 16 by
        // 16.
        if (params->Has(param->code)) {
            Report(u"CtlTextMl::ConvertParamSeries() WARNING: Redundant tag parameter found and ignored. Full "
                   u"Context: \"%s\".",
                   Excerpt(list, end).text);
            // Read the value into a scratch record so that a coordinate with blanks is skipped whole.
            Params scratch{};
            // Report is muted so that a bad repeat gives just the redundancy warning. The flag is
            // a static and has to be cleared right after, or later reports would vanish.
            s_quiet = true;
            if (!ConvertValue(&value, end, *param, &scratch)) value = SkipToBreak(value, end);
            s_quiet = false;
            p = value;
            continue;
        }
        if (ConvertValue(&value, end, *param, params)) {
            params->mask |= 1u << param->code;
            p = value;
            continue;
        }
        Fail(*param, params);
        const Excerpt context(value, end);
        switch (param->kind) {
            case KIND_ALIGN:
                Report(u"CtlTextMl::ConvertParamSeries() ERROR: Unknown alignment name detected. Context: \"%s\".",
                       context.text);
                break;
            case KIND_COLOR:
                Report(u"CtlTextMl::ConvertParamSeries() ERROR: Invalid color detected. Context: \"%s\".", context.text);
                break;
            case KIND_PAIR:
                Report(u"CtlTextMl::ConvertParamSeries() ERROR: Invalid coordinate format detected. Context: \"%s\".",
                       context.text);
                break;
            case KIND_UNSIGNED:
                Report(u"CtlTextMl::ConvertParamSeries() ERROR: Invalid unsigned integer detected. Context: \"%s\".",
                       context.text);
                break;
        }
        // Goes on at the next blank: size=(1 2) fails at the missing comma, the skip stops behind
        // "(1", and "2)" is then reported as a bad name.
        p = SkipToBreak(value, end);
    }
    *pp = p;
}

}  // namespace CtlTextMl

// --- The layout engine ---

namespace ICtlTextMl {

using CtlTextMl::Context;

template <class T>
void RemoveAt(TArray<T>& a, u32 i) {
    // Closes the gap and keeps the order of the rest, which matters for s_stack, where a later
    // entry overrides an earlier one.
    a.MoveRange(i, i + 1, a.Count() - i - 1);
    a.SetCount(a.Count() - 1);
}

bool HasArea(const FrRectF& r) {
    // Bounds of {1, 1, -1, -1} stand for nothing laid out yet and fail this test. Equal edges
    // still count as an area.
    return r.x0 <= r.x1 && r.y0 <= r.y1;
}

void Grow(FrRectF* bounds, const FrRectF& r) {
    if (!HasArea(r)) return;
    // Empty bounds are replaced, not merged, or their 1 and -1 would leak into the result.
    if (!HasArea(*bounds)) {
        *bounds = r;
        return;
    }
    bounds->x0 = std::min(bounds->x0, r.x0);
    bounds->y0 = std::min(bounds->y0, r.y0);
    bounds->x1 = std::max(bounds->x1, r.x1);
    bounds->y1 = std::max(bounds->y1, r.y1);
}

u32 Lighter(u32 color) {
    u32 out = color & 0xFF000000u;
    for (u32 shift = 0; shift < 24; shift += 8) {
        const u32 c = (color >> shift) & 0xFF;
        // Adds 30 to each colour byte and stops at 255: 0xFF64BEEB becomes 0xFF82DCFF, where EB,
        // 235, is above 225 and goes to FF.
        out |= (c > 225 ? 255u : c + 30) << shift;
    }
    return out;
}

// Starts from base and replays the open tags from the outermost in, so an inner tag overrides an
// outer one, and a tag closed out of order drops out while the rest keep their effect.
void ApplyStack(CtlTextMlStyle* style, const CtlTextMlStyle& base) {
    *style = base;
    for (const TagEntry& e : s_stack) {
        const Params& p = e.params;
        switch (e.code & TAG_CODE_MASK) {
            case TAG_A:
                style->inLink = 1;
                style->linkValue = p.Has(PARAM_VALUE) ? p.value : ~0u;
                // The order matters: color sets a lighter hover colour as well, and hoverColor
                // then replaces it when given.
                if (p.Has(PARAM_COLOR)) {
                    style->linkColor = p.color;
                    style->linkHover = Lighter(p.color);
                }
                if (p.Has(PARAM_HOVER_COLOR)) style->linkHover = p.hoverColor;
                break;
            case TAG_B: style->textFlags |= 1; break;
            // Without a value the colour is white, not the base colour.
            case TAG_C: style->textColor = p.Has(PARAM_VALUE) ? p.value : 0xFFFFFFFFu; break;
            case TAG_FONT: style->font = p.Has(PARAM_VALUE) ? s32(p.value) : -1; break;
            case TAG_INDENT:
            case TAG_LI: ++style->indent; break;
            case TAG_U: style->textFlags |= 0x100; break;
            case TAG_S: style->textFlags |= 0x80; break;
            default: break;
        }
    }
}

// An image the size pass shows: an image control placed in the frame.
struct Placement {
    HHandle material;  // the caller's
    FrPointF position, size, artSize, viewPos, viewSize;
};

void CreateImage(const Context& c, const CtlTextMlStyle& style, const Placement& p) {
    // Child frames are made in the size pass alone; FrMsgSize destroys the old ones first, so they
    // do not pile up over paints and measures. A missing material shows nothing.
    if (c.pass != CtlTextMl::PASS_SIZE || !c.frame || !p.material) return;
    const bool link = style.inLink != 0;
    const u32 image = FrameCreate(c.frame, 0, link ? CTL_TEXT_ML_CHILD_LINK_IMAGE : CTL_TEXT_ML_CHILD_IMAGE,
                                  CtlImgProc, 0, nullptr);
    if (link) {
        FrameSetMouseFlags(image, FR_MOUSE_DEFAULT, ~u32(FR_MOUSE_DEFAULT));
        // The link value is kept in the child so that CtlTextMlProc can pass it on when the child
        // notifies; plain images get no mouse flags.
        FrameSetUserValue(image, style.linkValue);
    } else {
        FrameSetMouseFlags(image, 0, ~0u);
    }
    // Turns the view into fractions of the artwork: with art 64 by 64, a view of 32 by 32 at (32,
    // 0) gives the scale 0.5, 0.5 and the offset 0.5, 0. Callers have checked that artSize is
    // above zero.
    CtlImgSetImage(image, p.material, {p.viewSize.x / p.artSize.x, p.viewSize.y / p.artSize.y},
                   {p.viewPos.x / p.artSize.x, p.viewPos.y / p.artSize.y}, {p.size.x, p.size.y});
    FrameSetRect(image, p.position, {p.size.x, p.size.y});
}

// A one-texture material of a named image; null when it cannot be made.
HHandle LoadMaterial(const char16_t* name, u32 stage) {
    // The caller owns the returned handle. The texture handle is closed here whether or not the
    // material could be made.
    if (!name || !*name) return nullptr;
    HHandle texture = FrGr().GrTextureLoad(name, 48);
    if (!texture) return nullptr;
    const u32 op = 7;
    HHandle material = FrGr().GrMaterialCreate(1, &texture, &op, &stage, nullptr, nullptr, 992, 0);
    HandleClose(texture);
    return material;
}

// One walk over a text for one pass. rect is the whole area and stays fixed; box is what is left
// for text, shrinking from the top and beside images. pen is the position inside box, with pen[1]
// zero or below as lines go down. c and text are borrowed, so both must outlive the walk, and
// bounds collects what was laid.
struct Walker {
    const Context& c;
    const char16_t* text;
    const char16_t* end;
    FrRectF rect, box;
    float pen[2] = {0, 0};
    CtlTextMlStyle style;
    TArray<ImageFloat> floats{12};
    FrRectF bounds;
    bool anyRun = false;
    bool capLogged = false;

    Walker(const Context& context, const char16_t* t, FrRectF r)
        : c(context), text(t), end(t + StrLenW(t)), rect(r), box(r), style(context.base), bounds{1, 1, -1, -1} {}

    float LineHeight(s32 font) const { return font == -1 ? c.lineHeight : FontGetLineHeight(font); }

    // Moves the top of box to the new line and restarts the pen there: with box.y1 100, pen[1] -24
    // and a drop of 12, box.y1 becomes 64.
    void Break(float drop) {
        box.y1 += pen[1] - drop;
        pen[0] = pen[1] = 0;
    }

    // After a run that went a line below the box or did not fit.
    void DropFloats(float L) {
        bool removed = false, flowed = false;
        for (u32 i = 0; i < floats.Count();) {
            const ImageFloat f = floats[i];
            // An image that reaches below the bottom of box still has text to come beside it and
            // stays; the others are passed and removed.
            if (f.rect.y0 < box.y0) {
                ++i;
                continue;
            }
            RemoveAt(floats, i);
            removed = true;
            if (!f.flow) continue;
            flowed = true;
            // The side is told from the centres: an image left of the middle of box gives back the
            // left edge, another the right.
            if ((f.rect.x0 + f.rect.x1) / 2 < (box.x0 + box.x1) / 2)
                box.x0 = rect.x0;
            else
                box.x1 = rect.x1;
            pen[0] = 0;
        }
        // The bottom falls back to that of the whole area, and the last loop raises it to the
        // highest lower edge of the images that remain, where the next width change is due.
        if (removed) box.y0 = rect.y0;
        if (flowed) {
            box.y1 += pen[1] - L - 2;
            pen[1] = 0;
        }
        for (const ImageFloat& f : floats) box.y0 = std::max(box.y0, f.rect.y0);
    }

    u32 Run(const char16_t* p, u32 n, const FrRectF& runRect, FrRectF* runBounds);
    bool TagImage(const Params& params, const char16_t* tag, float L, FrRectF* outBox, FrRectF* image);
    void PlaceBullet(const Params& params);
    void Tag(const char16_t** pp, float L, bool* changed, bool* quoting, bool* quoteAll, u32* quoteLeft);
    void Lay();
};

// Lays n units from the pen on and returns how many it took, fewer when runRect was full. The pass
// decides what comes out of the same layout: content, link children or bounds alone.
u32 Walker::Run(const char16_t* p, u32 n, const FrRectF& runRect, FrRectF* runBounds) {
    *runBounds = {1, 1, -1, -1};
    const bool linksOut = c.controlStyle & CTL_TEXT_ML_LINKS_OUT;
    if (c.pass == CtlTextMl::PASS_LINKS) {
        if (style.inLink && c.links) {
            // The copy belongs to the list until FreeLinks. A link split by an inner tag gives
            // several entries with the same value.
            auto* copy = static_cast<char16_t*>(MemAlloc((n + 1) * sizeof(char16_t), 0, "CtlTextMl", __LINE__));
            std::copy(p, p + n, copy);
            copy[n] = 0;
            c.links->Add({style.linkValue, copy});
        }
        return n;
    }
    if (style.inLink && linksOut) return n;  // taken out of the text: no space
    // Link text is laid out in the draw pass too, so that the pen moves on, but it is not drawn:
    // the pieces made in the size pass show it.
    const bool draw = c.pass == CtlTextMl::PASS_DRAW && !style.inLink && c.frame;
    const bool pieces = c.pass == CtlTextMl::PASS_SIZE && style.inLink;
    TArray<FrTextLine> lines;
    TArray<HHandle> models;
    u32 consumed = 0;
    FrTextLayoutOut out{FR_TEXT_WANT_BOUNDS | FR_TEXT_WANT_CONSUMED | FR_TEXT_WANT_PEN | (pieces ? FR_TEXT_WANT_LINES : 0u),
                        runBounds, &consumed, &lines, pen};
    const u32 layoutFlags = (c.controlStyle & CTL_TEXT_ML_SINGLE_LINES) ? FR_TEXT_SINGLE_LINE : 0u;
    const FrTextLayoutArgs args{p, n, &runRect, layoutFlags, style.font, style.textFlags, style.textColor, &out,
                                draw ? &models : nullptr};
    // Without a frame the text is laid out by c.frameStyle; content and children need a frame and
    // are left out.
    if (c.frame)
        FrameDrawText(c.frame, args);
    else
        FrTextLayout(c.frameStyle, args);
    if (models.Count()) FrameAddContent(c.frame, models.Count(), models.Ptr(), kTextLayer);
    for (HHandle m : models) HandleClose(m);
    if (pieces && c.frame)
        for (const FrTextLine& l : lines) {
            if (!l.visible) continue;
            // A link wrapped over two lines becomes two pieces with the same user value, by which
            // GetLinkText joins them again.
            const u32 piece = FrameCreate(c.frame, 0, CTL_TEXT_ML_CHILD_LINK_PIECE, CtlTextBtnProc, 0, nullptr);
            FrameSetUserValue(piece, style.linkValue);
            CtlTextBtnSetLiteral(piece, l.text, l.visible);
            FrameSendMessage(piece, BTN_MSG_SET_COLOR, reinterpret_cast<uintptr_t>(&style.linkColor), 0);
            FrameSendMessage(piece, BTN_MSG_SET_HOVER_COLOR, reinterpret_cast<uintptr_t>(&style.linkHover), 0);
            CtlTextBtnSetTextFlags(piece, style.linkFlags);
            FrameSetRect(piece, {l.x0, l.y0}, {l.x1 - l.x0, l.y1 - l.y0});
        }
    return consumed;
}

// Places an image at the top of box. image receives the area it covers and outBox the area left
// for text; both are written only on success.
bool Walker::TagImage(const Params& params, const char16_t* tag, float L, FrRectF* outBox, FrRectF* image) {
    const Excerpt excerpt(tag, end);
    if (params.Has(PARAM_VIEW_SIZE) && !params.Has(PARAM_ART_SIZE))
        Report(u"CtlTextMl::MarkupTagImage() WARNING: It does not make sense to specify a view size without also "
               u"specifying the artwork size. Context: \"%s\".",
               excerpt.text);
    HHandle material = nullptr;
    bool fromFile = false;
    if (params.Has(PARAM_VALUE)) {
        if (params.Has(PARAM_FILE_ID))
            Report(u"CtlTextMl::MarkupTagImage() WARNING: It does not make sense to specify both an image index and "
                   u"a file ID. Only one will be used. Context: \"%s\".",
                   excerpt.text);
        const u32 count = c.images ? c.images->Count() : 0;
        // This also catches a text that came without images, where count is 0.
        if (params.value >= count) {
            Report(u"CtlTextMl::MarkupTagImage() ERROR: The image index of an image tag is %u, but only %u image "
                   u"filenames have been specified (max image index = %u). Context: \"%s\".",
                   params.value, count, count ? count - 1 : 0u, excerpt.text);
            return false;
        }
        material = (*c.images)[params.value];
        if (!material) return false;  // its load failure was logged when it was given
    } else if (!params.Has(PARAM_FILE_ID)) {
        Report(u"CtlTextMl::MarkupTagImage() ERROR: Either the image index or file ID of an image tag must be "
               u"specified. Examples: \"img=3\" or \"img fileId=1337\". Context: \"%s\".",
               excerpt.text);
        return false;
    } else if (params.fileId == 0 || !ArchiveHasDefault() || !ArchiveStreamExists(nullptr, params.fileId, 0)) {
        Report(u"CtlTextMl::MarkupTagImage() ERROR: The image file specified using file ID %u does not exist in this "
               u"client's archive. Context: \"%s\".",
               params.fileId, excerpt.text);
        return false;
    } else {
        fromFile = true;
    }
    if (!params.Has(PARAM_SIZE)) {
        Report(u"CtlTextMl::MarkupTagImage() ERROR: The placement size of an image tag must be specified. Example: "
               u"\"size=(32,32)\" Context: \"%s\".",
               excerpt.text);
        return false;
    }
    const FrPointF size = params.size;
    // Without artSize the artwork is taken to be as large as the placement, so img=0 size=(32,32)
    // shows the whole picture: scale 1, offset 0.
    const FrPointF art = params.Has(PARAM_ART_SIZE) ? params.artSize : size;
    const FrPointF viewPos = params.Has(PARAM_VIEW_POS) ? params.viewPos : FrPointF{0, 0};
    const FrPointF viewSize = params.Has(PARAM_VIEW_SIZE) ? params.viewSize : size;
    const u32 halign = params.Has(PARAM_HALIGN) ? params.halign : u32(ALIGN_LEFT);
    // Zero is caught here because CreateImage divides by the artwork size.
    if (!(size.x > 0 && size.y > 0 && art.x > 0 && art.y > 0 && viewSize.x > 0 && viewSize.y > 0)) {
        Report(u"CtlTextMl::MarkupTagImage() ERROR: All size parameters must have dimensions greater than zero. "
               u"Context: \"%s\".",
               excerpt.text);
        return false;
    }
    if (pen[0] != 0) {
        pen[0] = 0;
        pen[1] -= L;
    }
    const float top = box.y1 + pen[1];
    const float x = halign == ALIGN_RIGHT ? box.x1 - size.x
                    : halign == ALIGN_CENTER ? (box.x0 + box.x1) / 2 - size.x / 2
                                             : box.x0;
    const Placement placement{material, {x, top - size.y}, size, art, viewPos, viewSize};
    if (c.pass == CtlTextMl::PASS_SIZE && c.frame) {
        // A file image is loaded in the size pass alone, so measuring and painting do not load it.
        // This function owns that handle and closes it once the image control is set up.
        if (fromFile) {
            char16_t name[4];
            FileIdToName(params.fileId, name);
            HHandle loaded = LoadMaterial(name, 410);
            if (!loaded)
                Report(u"CtlTextMl::MarkupTagImage() ERROR: The image file specified using file ID %u could not be "
                       u"loaded. Context: \"%s\".",
                       params.fileId, excerpt.text);
            Placement p = placement;
            p.material = loaded;
            CreateImage(c, style, p);
            if (loaded) HandleClose(loaded);
        } else {
            CreateImage(c, style, placement);
        }
    }
    *image = {x, top - size.y, x + size.x, top};
    const bool consume = params.Has(PARAM_CONSUME_V) && params.consumeV != 0;
    // A box without width tells Tag that the text goes on below the image, not beside it. Of this
    // box just y1, the lower edge of the image, is then used.
    if (halign == ALIGN_CENTER) {
        *outBox = {0, box.y0, 0, top - size.y};
    } else {
        *outBox = box;
        // With box (0, 0, 200, 100) and a 32 by 32 image on the left, text gets (32, 68, 200,
        // 100). consumeV makes that 0 high, which sends the text below as with a centred image.
        if (halign == ALIGN_RIGHT)
            outBox->x1 -= size.x;
        else
            outBox->x0 += size.x;
        outBox->y0 = top - size.y;
        if (consume) outBox->y1 = top - size.y;
    }
    return true;
}

void Walker::PlaceBullet(const Params& params) {
    const FrPointF size = params.Has(PARAM_SIZE) ? params.size : s_bullet.viewSize;
    const float lh = c.lineHeight;
    // The indent of the li tag is not in box yet, so its 3 line heights are added here. With a
    // line height of 16, box.x0 0, no offset and a bullet 8 wide, x is 32: the bullet ends at 40,
    // half a line before the text at 48.
    const FrPointF position{box.x0 - size.x - lh / 2 + 3 * lh + s_bullet.offset.x,
                            box.y1 - size.y + s_bullet.offset.y};
    if (!(size.x > 0 && size.y > 0 && s_bullet.artSize.x > 0 && s_bullet.artSize.y > 0)) return;
    CreateImage(c, style, {s_bullet.material, position, size, s_bullet.artSize, s_bullet.viewPos, s_bullet.viewSize});
}

// Reads the tag at *pp and leaves *pp behind its closing bracket or at the end, whether or not the
// tag was good. Paired tags change s_stack and set changed; Lay applies them on its next round.
void Walker::Tag(const char16_t** pp, float L, bool* changed, bool* quoting, bool* quoteAll, u32* quoteLeft) {
    const char16_t* tag = *pp;
    const TagName* match = nullptr;
    u32 length = 0;
    for (const TagName& t : kTags) {
        const u32 n = MatchPrefix(tag, end, t.name);
        if (n > length) length = n, match = &t;
    }
    if (!match) {
        Report(u"CtlTextMl::Markup() ERROR: Invalid tag name detected. Context: \"%s\".", Excerpt(tag, end).text);
        const char16_t* p = tag;
        while (p < end && *p != u'>') ++p;
        *pp = p < end ? p + 1 : p;
        return;
    }
    const char16_t* p = tag + length;
    Params params{};
    CtlTextMl::ConvertParamSeries(&p, end, &params);
    *pp = p < end ? p + 1 : p;
    const u32 code = match->code;
    if (code & TAG_CLOSING) {
        // Removes the innermost open tag of this kind, even from below others. A closing tag
        // without a partner removes nothing.
        for (u32 i = s_stack.Count(); i-- > 0;)
            if (s_stack[i].code == (code & ~TAG_CLOSING)) {
                RemoveAt(s_stack, i);
                break;
            }
        *changed = true;
        return;
    }
    if (code & TAG_PAIRED) {
        // Unclosed tags would make every style change apply an ever longer stack.
        if (s_stack.Count() >= kMaxOpenTags) {
            if (!capLogged)
                Report(u"CtlTextMl::Markup() ERROR: More than %u tags are open; further opening tags are ignored. "
                       u"Context: \"%s\".",
                       kMaxOpenTags, Excerpt(tag, end).text);
            capLogged = true;
            return;
        }
        s_stack.Add({code, params});
        if ((code & TAG_CODE_MASK) == TAG_LI) {
            // The item starts on its own line, and the bullet is placed before Lay has moved
            // box.x0 by the new indent.
            Break(L);
            PlaceBullet(params);
        }
        *changed = true;
        return;
    }
    switch (code) {
        case TAG_BR: Break(L); break;
        case TAG_BRX: Break(FrameSnapCoord(1.5f * L)); break;
        case TAG_P: Break(2 * L); break;
        case TAG_QUOTE:
            *quoting = true;
            *quoteAll = !params.Has(PARAM_VALUE);
            *quoteLeft = params.value;
            // quote=0 quotes nothing. Without a value the rest of the text is literal, and no
            // later tag can end it; with quote=2 the next two units are.
            if (!*quoteAll && !*quoteLeft) *quoting = false;
            break;
        case TAG_IMG: {
            if (c.pass == CtlTextMl::PASS_LINKS) break;
            // Starts the image below the current line, so that it does not cover text already
            // laid.
            if (anyRun) Break(L + 2);
            FrRectF next, image;
            if (!TagImage(params, tag, L, &next, &image)) break;
            Grow(&bounds, image);
            if (next.x1 > next.x0 && next.y1 > next.y0) {
                // An image that hangs below box must not lengthen it.
                next.y0 = std::max(next.y0, box.y0);
                box = next;
                floats.Add({params.Has(PARAM_TEXT_FLOW) ? params.textFlow : 1u, image});
            } else {
                box.y1 = next.y1;
            }
            break;
        }
        default: break;
    }
}

void Walker::Lay() {
    // The static stack is cleared at both ends of the walk, so that unclosed tags do not reach the
    // next text.
    s_stack.SetCount(0);
    bool changed = false, quoting = false, quoteAll = false;
    u32 quoteLeft = 0;
    const char16_t* p = text;
    while (p < end) {
        float L = LineHeight(style.font), pitch = L + 2;
        if (changed) {
            const u32 oldIndent = style.indent;
            ApplyStack(&style, c.base);
            changed = false;
            const float newL = LineHeight(style.font);
            // A font with another line height starts a new line, so that one line does not mix
            // heights; the step down uses the old height.
            if (newL != L) {
                Break(L);
                L = newL;
                pitch = L + 2;
            }
            // Each level is 3 line heights of the frame's own text. The counts are unsigned and
            // turned into floats first, as going from 1 to 0 would wrap otherwise.
            box.x0 += (float(style.indent) - float(oldIndent)) * 3 * c.lineHeight;
        }
        if (!quoting && *p == u'<') {
            Tag(&p, L, &changed, &quoting, &quoteAll, &quoteLeft);
            continue;
        }
        u32 n;
        if (quoting) {
            n = quoteAll ? u32(end - p) : std::min(u32(end - p), quoteLeft);
        } else {
            const char16_t* q = p;
            while (q < end && *q != u'<') ++q;
            n = u32(q - p);
        }
        FrRectF runRect = box;
        const float h = box.y1 - box.y0;
        // Rounds the height down to whole lines and adds one: with a pitch of 14 and a box 100
        // high, 8 lines, 112, reach 12 below it. Text beside an image can thus finish the line
        // that crosses the image's lower edge before DropFloats widens the box.
        runRect.y0 = box.y1 - (std::floor(h / pitch) + 1) * pitch;
        KV_ASSERTM(pen[1] <= 0, "CtlTextMl: a positive pen y");
        anyRun = true;
        FrRectF runBounds;
        const u32 taken = Run(p, n, runRect, &runBounds);
        KV_ASSERTM(taken <= n, "CtlTextMl: more taken than offered");
        // The run went the extra line past box, or ran out of room: the images that bounded it are
        // passed.
        if ((HasArea(runBounds) && runBounds.y0 <= box.y0 - L) || taken < n) DropFloats(L);
        if (taken > 0 && p[taken - 1] == u'\n') {
            box.y1 -= pitch;
            pen[0] = 0;
        }
        p += taken;
        // Quoted units stay literal even when a run stops inside them.
        if (quoting && !quoteAll) {
            quoteLeft -= taken;
            if (!quoteLeft) quoting = false;
        }
        Grow(&bounds, runBounds);
        // Units left over go around again in the box DropFloats has reopened. The walk ends when
        // the bottom of the whole area was reached or nothing fit, which also prevents an endless
        // loop; the rest is not shown.
        if (taken < n && (runRect.y0 <= rect.y0 || taken == 0)) break;
    }
    s_stack.SetCount(0);
}

}  // namespace ICtlTextMl

// Returns the area covered by text and images, or {1, 1, -1, -1} when nothing was laid, so callers
// have to check it before use.
FrRectF CtlTextMl::Markup(const Context& context, const char16_t* text, FrRectF rect) {
    KV_ASSERTM(text, "CtlTextMl: no text");
    Walker w(context, text, rect);
    w.Lay();
    return w.bounds;
}

void CtlTextMl::FreeLinks(TArray<CtlTextMlLink>* links) {
    for (CtlTextMlLink& l : *links) MemFree(l.text);
    links->SetCount(0);
}

// --- The control ---

namespace ICtlTextMl {

// links and images are owned here. images[i] belongs to img=i, with null for one that could not be
// loaded, and links backs the list sent to the parent, until the next decode or detach.
struct CtlTextMlState {
    CtlDecodedText text;
    u32 filter = 0;
    u32 frameId = 0;
    CtlTextMlStyle base{0, 0xFF64BEEB, 0x100, 0xFF78D2FF, 0, 0, -1, 0, 0};
    TArray<CtlTextMlLink> links{32};
    TArray<HHandle> images;

    void ReleaseImages() {
        for (HHandle m : images)
            if (m) HandleClose(m);
        images.SetCount(0);
    }
};

CtlTextMlState* State(const FrMsgInfo* info) {
    KV_ASSERTM(info->data && *info->data, "CtlTextMl: no state");
    return reinterpret_cast<CtlTextMlState*>(*info->data);
}

// Needs a shown text: Markup asserts on null, so callers check text.start first, or come after
// Append as Decoded does.
FrRectF RunPass(u32 pass, u32 frame, const CtlTextMlState* s, FrRectF rect, TArray<CtlTextMlLink>* links = nullptr) {
    const Context c{pass,
                    frame,
                    0,
                    FrameTestStyle(frame, CTL_TEXT_ML_SINGLE_LINES | CTL_TEXT_ML_LINKS_OUT),
                    s->base,
                    &s->images,
                    links,
                    FrameGetTextHeight(frame)};
    return CtlTextMl::Markup(c, s->text.Shown(), rect);
}

void Relayout(u32 frame) {
    FrameQueueLayout(frame);
    FrameInvalidateLayout(frame);
    FrameClearContent(frame);
}

// No relayout here: Decoded does it when the text has arrived.
void SetText(u32 frame, CtlTextMlState* s, const char16_t* text) {
    s->text.SetSource(text);
    CtlRequestDecode(frame, s->text, 0);
}

void Decoded(u32 frame, CtlTextMlState* s, const FrTextReadyMsg* r) {
    s->text.Append(r->text);
    if (s->filter) {
        TArray<char16_t> copy(128);
        const char16_t* shown = s->text.Shown();
        const u32 n = StrLenW(shown);
        // n is included, so the parent gets the terminator too. It gets a copy to edit, which
        // lives on this stack and not in the state.
        for (u32 i = 0; i <= n; ++i) copy.Add(shown[i]);
        FrameNotifyParent(frame, CTL_TEXT_ML_NOTIFY_FILTER, 0, reinterpret_cast<uintptr_t>(&copy));
        // The parent may have destroyed the frame, and s with it, so this check has to come before
        // s is used again.
        if (!FrameIsValid(frame)) return;
        // Keeps the source and its terminator, which lie before start, and puts the parent's text
        // in place of the decoded one, up to its first 0.
        s->text.text.Truncate(u32(s->text.start));
        for (u32 i = 0; i < copy.Count() && copy[i]; ++i) s->text.text.Add(copy[i]);
        s->text.text.Add(0);
    }
    Relayout(frame);
    FrameNotifyParent(frame, CTL_TEXT_ML_NOTIFY_DECODED, r->index, 0);
    if (!FrameIsValid(frame) || !FrameTestStyle(frame, CTL_TEXT_ML_LINKS_OUT)) return;
    CtlTextMl::FreeLinks(&s->links);
    RunPass(CtlTextMl::PASS_LINKS, frame, s, {0, 0, 0, 0}, &s->links);
    const CtlTextMlLinkList list{s->links.Count() ? s->links.Ptr() : nullptr, s->links.Count()};
    FrameNotifyParent(frame, CTL_TEXT_ML_NOTIFY_LINKS, reinterpret_cast<uintptr_t>(&list), 0);
}

void CopyOut(TArray<char16_t>* out, const char16_t* text, u32 count) {
    out->SetCount(0);
    for (u32 i = 0; i < count; ++i) out->Add(text[i]);
}

void GetLinkText(u32 frame, u32 value, u32 size, char16_t* buffer) {
    KV_ASSERTM(buffer, "CtlTextMl: no buffer");
    if (!size) return;
    u32 n = 0;
    buffer[0] = 0;
    for (u32 child = FrameGetRelative(frame, FR_REL_FIRST_SIBLING, 0); child;
         child = FrameGetRelative(frame, FR_REL_NEXT_SIBLING, child)) {
        if (FrameGetChildId(child) != CTL_TEXT_ML_CHILD_LINK_PIECE || FrameGetUserValue(child) != value) continue;
        // size - n counts the terminator: with size 8 the pieces "Hello" and "World" give
        // "HelloWo".
        CtlTextBtnGetText(child, buffer + n, size - n);
        while (n + 1 < size && buffer[n]) ++n;
    }
}

// A base style word set by message: a change lays the text out again.
void SetWord(u32 frame, u32* word, u32 value) {
    if (*word == value) return;
    *word = value;
    Relayout(frame);
}

void Control(const FrMsgInfo* info, CtlTextMlState* s, uintptr_t wparam, uintptr_t out) {
    const u32 frame = info->frameId;
    switch (info->code) {
        case MSG_REVERT:
            // Has the text decoded again so that the parent's filter runs anew; without a filter
            // nothing happens, and a literal, with start 0, has nothing to decode.
            if (s->filter && s->text.start > 0 && s->text.DropDecoded()) CtlRequestDecode(frame, s->text, 0);
            break;
        case MSG_GET_LINK_TEXT: {
            const auto* m = reinterpret_cast<const u32*>(wparam);
            GetLinkText(frame, m[0], m[1], reinterpret_cast<char16_t*>(out));
            break;
        }
        case MSG_GET_TEXT: {
            auto* a = reinterpret_cast<TArray<char16_t>*>(out);
            KV_ASSERTM(a, "CtlTextMl: no out array");
            // Shown is null before the decode, so an empty text stands in and the caller gets at
            // least a terminator.
            const char16_t* shown = s->text.start < 0 ? u"" : s->text.Shown();
            CopyOut(a, shown, StrLenW(shown) + 1);
            break;
        }
        case MSG_GET_SOURCE: {
            auto* a = reinterpret_cast<TArray<char16_t>*>(out);
            KV_ASSERTM(a, "CtlTextMl: no out array");
            if (s->text.Empty()) {
                a->SetCount(0);
            } else {
                // Before decoding the array holds nothing but the source and its terminator;
                // afterwards the source ends at the first 0, in front of the decoded text.
                const u32 count = s->text.start < 0 ? s->text.text.Count() : StrLenW(s->text.text.Ptr()) + 1;
                CopyOut(a, s->text.text.Ptr(), count);
            }
            break;
        }
        case MSG_SET_LINK_COLOR: SetWord(frame, &s->base.linkColor, *reinterpret_cast<const u32*>(wparam)); break;
        case MSG_SET_LINK_STYLE: SetWord(frame, &s->base.linkFlags, u32(wparam)); break;
        case MSG_SET_LINK_HOVER: SetWord(frame, &s->base.linkHover, *reinterpret_cast<const u32*>(wparam)); break;
        case MSG_SET_TEXT_COLOR: SetWord(frame, &s->base.textColor, *reinterpret_cast<const u32*>(wparam)); break;
        // Takes effect with the next decode; the text on show stays as it is.
        case MSG_SET_OPTION: s->filter = u32(wparam); break;
        case MSG_SET_FLAGS: SetWord(frame, &s->base.textFlags, u32(wparam)); break;
        case MSG_SET_TEXT: {
            const auto* text = reinterpret_cast<const char16_t*>(wparam);
            KV_ASSERTM(text, "CtlTextMl: null text");
            // Images belong to the text they came with, so a plain text starts without them and
            // img=0 is then out of range.
            s->ReleaseImages();
            SetText(frame, s, text);
            break;
        }
        case MSG_SET_TEXT_IMAGES: {
            const auto* r = reinterpret_cast<const CtlTextMlTextImages*>(wparam);
            KV_ASSERTM(r && r->text, "CtlTextMl: null text");
            KV_ASSERTM(r->count == 0 || r->names, "CtlTextMl: null image names");
            s->ReleaseImages();
            for (u32 i = 0; i < r->count; ++i) {
                KV_ASSERTM(r->names[i], "CtlTextMl: null image name");
                HHandle m = LoadMaterial(r->names[i], 410);
                // A text's images come with the text from outside: one that
                // cannot be made shows nothing.
                if (!m)
                    Report(u"CtlTextMl::SetTextImages() ERROR: The image \"%s\" (image index %u) could not be loaded.",
                           r->names[i], i);
                // Null is added as well, or the indexes behind it would shift and img=2 would show
                // the wrong picture.
                s->images.Add(m);
            }
            SetText(frame, s, r->text);
            break;
        }
        default: break;
    }
}

}  // namespace ICtlTextMl

u32 CtlTextMlProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam) {
    const u32 frame = info->frameId;
    switch (info->code) {
        case FrMsgAttach: {
            KV_ASSERTM(*info->data == 0, "CtlTextMl: second attach");
            auto* s = new (MemAlloc(sizeof(CtlTextMlState), MEM_ZERO, "CtlTextMl", __LINE__)) CtlTextMlState;
            s->frameId = frame;
            *info->data = reinterpret_cast<uintptr_t>(s);
            if (const auto* initial = wparam ? *reinterpret_cast<const char16_t* const*>(wparam) : nullptr)
                SetText(frame, s, initial);
            FrameRegisterNotify(frame, FrMsgFontsChanged);
            break;
        }
        case FrMsgDetach: {
            CtlTextMlState* s = State(info);
            s->ReleaseImages();
            CtlTextMl::FreeLinks(&s->links);
            s->~CtlTextMlState();
            MemFree(s);
            *info->data = 0;
            break;
        }
        case FrMsgPaint: {
            const auto* p = reinterpret_cast<const FrPaintInfo*>(wparam);
            const CtlTextMlState* s = State(info);
            if (s->text.start >= 0 && (p->layers & (1u << kTextLayer)))
                RunPass(CtlTextMl::PASS_DRAW, frame, s, {0, 0, p->clientWidth, p->clientHeight});
            break;
        }
        case FrMsgChildNotify: {
            const auto* n = reinterpret_cast<const FrNotifyInfo*>(wparam);
            // Both kinds of link child end in one notification with the user value, which is ~0
            // for a link tag without a value.
            if ((n->childId == CTL_TEXT_ML_CHILD_LINK_IMAGE && n->code == 7) ||
                (n->childId == CTL_TEXT_ML_CHILD_LINK_PIECE && n->code == CTL_TEXT_BTN_NOTIFY_CLICK))
                FrameNotifyParent(frame, CTL_TEXT_ML_NOTIFY_LINK, FrameGetUserValue(n->frameId), 0);
            break;
        }
        case FrMsgSize: {
            const auto* m = reinterpret_cast<const FrSizeMsg*>(wparam);
            // Comes before the check of start, so that the links of an earlier text go even while
            // the new one is still being decoded.
            FrameDestroyChildren(frame);
            const CtlTextMlState* s = State(info);
            if (s->text.start >= 0) RunPass(CtlTextMl::PASS_SIZE, frame, s, {0, 0, m->clientWidth, m->clientHeight});
            break;
        }
        case FrMsgMeasure: {
            const auto* m = reinterpret_cast<const FrMeasureMsg*>(wparam);
            const CtlTextMlState* s = State(info);
            *m->out = {0, 0};
            if (s->text.start < 0) break;
            const FrRectF b = RunPass(CtlTextMl::PASS_MEASURE, frame, s, {0, 0, m->availableWidth, m->availableHeight});
            // A frame of this width shows the text's picture whole.
            if (b.x0 <= b.x1 && b.y0 <= b.y1) *m->out = {b.x1 - b.x0 + FrameGetTextPixel(frame), b.y1 - b.y0};
            break;
        }
        case FrMsgFont: Relayout(frame); break;
        case FrMsgTextReady: Decoded(frame, State(info), reinterpret_cast<const FrTextReadyMsg*>(wparam)); break;
        case FrMsgFontsChanged: {
            CtlTextMlState* s = State(info);
            if (s->text.DropDecoded())
                CtlRequestDecode(frame, s->text, reinterpret_cast<const FrFontsChangedMsg*>(wparam)->flag);
            break;
        }
        default:
            // Control messages that find no state are dropped here, where State would assert.
            if (info->code >= FrMsgFirstControl && info->code < FrMsgUiBase && info->data && *info->data)
                Control(info, State(info), wparam, lparam);
            break;
    }
    return 0;
}

void CtlTextMlRevert(u32 frame) {
    FrameSendMessage(frame, MSG_REVERT, 0, 0);
}

void CtlTextMlGetLinkText(u32 frame, u32 linkValue, u32 bufferSize, char16_t* buffer) {
    KV_ASSERTM(buffer, "CtlTextMl: no buffer");
    // The layout Control reads: m[0] the link value, m[1] the buffer size with the terminator.
    const u32 m[2] = {linkValue, bufferSize};
    FrameSendMessage(frame, MSG_GET_LINK_TEXT, reinterpret_cast<uintptr_t>(m), reinterpret_cast<uintptr_t>(buffer));
}

void CtlTextMlGetText(u32 frame, TArray<char16_t>* out) {
    KV_ASSERTM(out, "CtlTextMl: no out array");
    FrameSendMessage(frame, MSG_GET_TEXT, 0, reinterpret_cast<uintptr_t>(out));
}

void CtlTextMlGetSourceText(u32 frame, TArray<char16_t>* out) {
    KV_ASSERTM(out, "CtlTextMl: no out array");
    FrameSendMessage(frame, MSG_GET_SOURCE, 0, reinterpret_cast<uintptr_t>(out));
}

void CtlTextMlSetLinkColor(u32 frame, const u32* color) {
    FrameSendMessage(frame, MSG_SET_LINK_COLOR, reinterpret_cast<uintptr_t>(color), 0);
}

void CtlTextMlSetLinkStyle(u32 frame, u32 flags) {
    FrameSendMessage(frame, MSG_SET_LINK_STYLE, flags, 0);
}

void CtlTextMlSetLinkHoverColor(u32 frame, const u32* color) {
    FrameSendMessage(frame, MSG_SET_LINK_HOVER, reinterpret_cast<uintptr_t>(color), 0);
}

void CtlTextMlSetTextColor(u32 frame, const u32* color) {
    FrameSendMessage(frame, MSG_SET_TEXT_COLOR, reinterpret_cast<uintptr_t>(color), 0);
}

void CtlTextMlSetOption(u32 frame, u32 on) {
    FrameSendMessage(frame, MSG_SET_OPTION, on, 0);
}

void CtlTextMlSetFlags(u32 frame, u32 flags) {
    FrameSendMessage(frame, MSG_SET_FLAGS, flags, 0);
}

void CtlTextMlSetText(u32 frame, const char16_t* text) {
    KV_ASSERTM(text, "CtlTextMl: null text");
    FrameSendMessage(frame, MSG_SET_TEXT, reinterpret_cast<uintptr_t>(text), 0);
}

void CtlTextMlSetTextImages(u32 frame, const CtlTextMlTextImages* record) {
    // names may be null when count is 0. A null name in the list asserts, while one that fails to
    // load is let through.
    FrameSendMessage(frame, MSG_SET_TEXT_IMAGES, reinterpret_cast<uintptr_t>(record), 0);
}

void CtlTextMlSetBullet(const char16_t* name, FrPointF artSize, FrPointF viewPos, FrPointF viewSize,
                        FrPointF offset) {
    // The static owns the material, so the old one is closed before it is replaced. A null name
    // leaves sizes of zero, with which PlaceBullet shows nothing while li still indents. Controls
    // are not laid out again here; a new bullet appears with their next size pass.
    if (s_bullet.material) HandleClose(s_bullet.material);
    s_bullet = Bullet{};
    if (!name) return;
    s_bullet.material = LoadMaterial(name, 18);
    s_bullet.artSize = artSize;
    s_bullet.viewPos = viewPos;
    s_bullet.viewSize = viewSize;
    s_bullet.offset = offset;
}
