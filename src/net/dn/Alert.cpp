// The drawing primitives of the native windows, and the modal alert boxes.
#include "net/dn/Alert.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "graphics/core/GrDev.h"
#include "platform/io/ExeIo.h"
#include "platform/system/OsUrl.h"
#include "const/ConstTxtEmb.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

namespace IAlert {

// Adding 128 before the division rounds instead of truncating: 100 under 200 at alpha 128 is 38428
// / 255 = 150. Alpha 0 returns dst exactly and alpha 255 returns src.
u8 Blend(u8 dst, u8 src, u8 alpha) {
    return u8((u32(dst) * (255 - alpha) + u32(src) * alpha + 128) / 255);
}

// A rectangle wholly outside the surface comes back with its ends crossed, for example x0 = 700
// and x1 = 600. The drawing loops then run zero times, so callers need no separate test.
DnRect Clip(const DnSurface& s, const DnRect& r) {
    return {std::max(r.x0, 0), std::max(r.y0, 0), std::min<s32>(r.x1, s32(s.width)),
            std::min<s32>(r.y1, s32(s.height))};
}

// Overwrites the pixels and takes no alpha, unlike AlertDrawFill. Rows are packed at width * 3
// bytes in the order blue, green, red. The offset is computed unsigned, so the clipping must come
// first to rule out negative coordinates.
void Solid(DnSurface& s, const DnRect& r, u8 b, u8 g, u8 rd) {
    const DnRect c = Clip(s, r);
    for (s32 y = c.y0; y < c.y1; ++y)
        for (s32 x = c.x0; x < c.x1; ++x) {
            u8* p = s.pixels + (size_t(y) * s.width + x) * 3;
            p[0] = b, p[1] = g, p[2] = rd;
        }
}

// Clamps instead of wrapping: 233 + 64 gives 255, not 41.
u8 Shift(u8 v, s32 by) {
    return u8(std::clamp<s32>(s32(v) + by, 0, 255));
}

// The index must match the order in which AlertDlg creates its fonts: three sizes, each plain,
// bold, underlined. Mid size with underline is 1 * 3 + 2 = 5. Large wins over mid, and bold over
// underline, when both flags are set.
u32 FontOf(const DnSurface& s, u32 textFlags) {
    const u32 size = (textFlags & kDnTextLargeFont) ? 2 : (textFlags & kDnTextMidFont) ? 1 : 0;
    const u32 style = (textFlags & kDnTextBold) ? 1 : (textFlags & kDnTextUnderline) ? 2 : 0;
    return s.fonts[size * 3 + style];
}

}  // namespace IAlert

using namespace IAlert;

void AlertDrawFill(DnSurface& s, const DnRect& r, DnColour colour) {
    const DnRect c = Clip(s, r);
    for (s32 y = c.y0; y < c.y1; ++y)
        for (s32 x = c.x0; x < c.x1; ++x) {
            u8* p = s.pixels + (size_t(y) * s.width + x) * 3;
            p[0] = Blend(p[0], colour.b, colour.a);
            p[1] = Blend(p[1], colour.g, colour.a);
            p[2] = Blend(p[2], colour.r, colour.a);
        }
}

// The border lies inside r. The strips overlap at the corners, which does not show because Solid
// overwrites rather than blends.
void AlertDrawBorder(DnSurface& s, const DnRect& r, DnColour c, u32 thickness) {
    const s32 t = s32(thickness);
    Solid(s, {r.x0, r.y0, r.x1, r.y0 + t}, c.b, c.g, c.r);
    Solid(s, {r.x0, r.y1 - t, r.x1, r.y1}, c.b, c.g, c.r);
    Solid(s, {r.x0, r.y0, r.x0 + t, r.y1}, c.b, c.g, c.r);
    Solid(s, {r.x1 - t, r.y0, r.x1, r.y1}, c.b, c.g, c.r);
}

// The face goes down first and the one-pixel edges over it. Bottom and right are drawn last, so
// they own the bottom-left and top-right corners.
void AlertDrawBevel(DnSurface& s, const DnRect& r, DnColour face, bool pressed) {
    Solid(s, r, face.b, face.g, face.r);
    const s32 light = pressed ? -64 : 64;
    const s32 dark = -64;
    Solid(s, {r.x0, r.y0, r.x1, r.y0 + 1}, Shift(face.b, light), Shift(face.g, light), Shift(face.r, light));
    Solid(s, {r.x0, r.y0, r.x0 + 1, r.y1}, Shift(face.b, light), Shift(face.g, light), Shift(face.r, light));
    Solid(s, {r.x0, r.y1 - 1, r.x1, r.y1}, Shift(face.b, dark), Shift(face.g, dark), Shift(face.r, dark));
    Solid(s, {r.x1 - 1, r.y0, r.x1, r.y1}, Shift(face.b, dark), Shift(face.g, dark), Shift(face.r, dark));
}

void AlertDrawDotted(DnSurface& s, const DnRect& r) {
    const DnRect c = Clip(s, r);
    auto dot = [&](s32 x, s32 y) {
        if (x < c.x0 || x >= c.x1 || y < c.y0 || y >= c.y1 || ((x + y) & 1)) return;
        u8* p = s.pixels + (size_t(y) * s.width + x) * 3;
        p[0] = p[1] = p[2] = 0;
    };
    // The edges are walked on the unclipped rectangle and each dot is tested against the clipped
    // one, so an edge outside the surface disappears instead of moving to its border. The parity
    // of x + y keeps the pattern continuous around the corners.
    for (s32 x = r.x0; x < r.x1; ++x) dot(x, r.y0), dot(x, r.y1 - 1);
    for (s32 y = r.y0; y < r.y1; ++y) dot(r.x0, y), dot(r.x1 - 1, y);
}

void AlertDrawText(DnSurface& s, const DnRect& r, const char* text, DnColour colour, u32 textFlags) {
    if (!text || !text[0] || !s.window) return;
    const u32 font = FontOf(s, textFlags);
    const s32 lineHeight = s32(OsWindowGetFontSize(s.window, font));
    u32 flags = textFlags & (kDnTextCentre | kDnTextRight | kDnTextWrap);
    const bool multi = (textFlags & kDnTextWrap) || std::strchr(text, '\n');
    // Vertical alignment is passed on only for a single line. With several, each call gets a
    // rectangle that starts at its own line, and centring in the remaining height would misplace
    // it.
    if (!multi) flags |= textFlags & (kDnTextMiddle | kDnTextBottom);
    DnRect line = r;
    const char* p = text;
    while (*p && line.y0 < r.y1) {
        const char* rest = nullptr;
        OsWindowText t{font, {colour.b, colour.g, colour.r}, {line.x0, line.y0, line.x1, r.y1}, flags, p, &rest};
        if (!multi) t.rect = {r.x0, r.y0, r.x1, r.y1};
        OsWindowDrawText(s.window, t);
        // Stops when no text is left, or when the call consumed nothing, which would otherwise
        // repeat the same text down the rectangle.
        if (!rest || rest == p) break;
        p = rest;
        line.y0 += lineHeight;
    }
}

u32 AlertTextExtent(DnSurface& s, const char* text, u32 textFlags) {
    if (!text || !s.window) return 0;
    const u32 font = FontOf(s, textFlags);
    u32 widest = 0;
    std::string line;
    // The loop also visits the terminating zero, so the last line is measured too. Only '\n'
    // splits lines here; wrapping is not taken into account.
    for (const char* p = text;; ++p) {
        if (*p && *p != '\n') {
            line.push_back(*p);
            continue;
        }
        widest = std::max(widest, OsWindowMeasureText(s.window, font, line.c_str()));
        line.clear();
        if (!*p) break;
    }
    return widest;
}

void AlertDrawButton(DnSurface& s, const DnRect& rect, const char* text, DnColour face, DnColour textColour,
                     u32 flags) {
    const bool pressed = flags & kDnCtlPressed;
    DnRect r = rect;
    if (flags & kDnCtlOutlined) {
        AlertDrawBorder(s, rect, {0, 0, 0, 255}, 1);
        // The outline takes one pixel on each side, and the bevel is drawn in what remains.
        r = {rect.x0 + 1, rect.y0 + 1, rect.x1 - 1, rect.y1 - 1};
    }
    AlertDrawBevel(s, r, face, pressed);
    DnRect t = r;
    // A pressed button moves its label one pixel right and down.
    if (pressed) t = {r.x0 + 1, r.y0 + 1, r.x1 + 1, r.y1 + 1};
    AlertDrawText(s, t, text, textColour, kDnTextCentre | kDnTextMiddle);
    // The focus dots sit 4 pixels inside the full rectangle; at a width or height of 8 nothing
    // would be left between them.
    if ((flags & kDnCtlFocused) && rect.Width() > 8 && rect.Height() > 8)
        AlertDrawDotted(s, {rect.x0 + 4, rect.y0 + 4, rect.x1 - 4, rect.y1 - 4});
}

// ---- Alert boxes ----

namespace IAlert {

constexpr DnColour kBackground{216, 233, 236, 255};
constexpr DnColour kBlack{0, 0, 0, 255};
constexpr DnColour kLink{153, 51, 0, 255};
constexpr DnColour kLinkHot{0, 51, 255, 255};

// Set by RunModal while its loop runs and 0 otherwise. It is atomic so that another thread can
// read it through AlertGetWindow.
std::atomic<host::WinId> g_window{0};

class Fill final : public DnCtl {
public:
    Fill(const DnRect& r, DnColour c) : DnCtl(0, 0, r), colour(c) {}
    void Draw(DnSurface& s) override { AlertDrawFill(s, rect, colour); }
    DnColour colour;
};

class Link final : public DnCtl {
public:
    Link(u32 id, const DnRect& r, const char* text) : DnCtl(0x19, id, r) { SetData(text, u32(std::strlen(text))); }
    void Draw(DnSurface& s) override {
        AlertDrawText(s, rect, Text(), (flags & kDnCtlHot) ? kLinkHot : kLink, kDnTextCentre | kDnTextUnderline);
        if (!(flags & kDnCtlFocused)) return;
        // Measured with the same underline flag as the drawing, so the same font is used.
        // Splitting w into w / 2 and (w + 1) / 2 keeps odd widths whole: 101 gives 52 pixels left
        // of the centre and 53 right, which is the text plus 2 on each side.
        const s32 w = s32(AlertTextExtent(s, Text(), kDnTextUnderline));
        const s32 cx = (rect.x0 + rect.x1) / 2;
        AlertDrawDotted(s, {cx - w / 2 - 2, rect.y0, cx + (w + 1) / 2 + 2, rect.y1});
    }
};

// The alert's own dialog: the same input as the downloader's, no device changes.
class AlertDlg final : public OsWindow, public DnCtlSet {
public:
    AlertDlg(const char* caption, u32 page) : OsWindow(caption, 600, 200, false), page(page) {
        static constexpr s32 kHeights[3] = {-15, -18, -22};
        for (u32 size = 0; size < 3; ++size)
            for (u32 style = 0; style < 3; ++style)
                fonts[size * 3 + style] = OsWindowCreateFont(this, kHeights[size], style == 1, style == 2);
    }
    ~AlertDlg() override {
        Clear();
        OsWindowDestroy(this);
    }
    void OnIdle() override {
        if (!dirty) return;
        // Cleared before the redraw, so a MarkDirty during it is kept for the next idle call.
        // Several marks between two idle calls cost one redraw.
        dirty = false;
        OsWindowRedraw(this);
    }
    void OnEvent(const OsInputRecord& r) override {
        if (r.kind != OS_INPUT_DEVICE_CHANGE) HandleEvent(this, r);
    }
    void OnDraw(u8* pixels, u32 width) override {
        DnSurface s{pixels, width, 200, this, fonts};
        // Later controls paint over earlier ones, which is why both alerts add their background
        // Fill first.
        for (u32 i = 0; i < controls.Count(); ++i) controls[i]->Draw(s);
    }
    void MarkDirty() override { dirty = true; }
    // The ids are those given to the controls by AlertShow and AlertAsk: 1 is the link and leaves
    // the box open, 2 is OK or Yes, 3 is No. The answer starts at 0, so a window closed in another
    // way counts as No.
    void Command(u32 id) override {
        if (id == 1) {
            if (GrDeviceExists()) {
                // The game's window makes room for the browser.
                if (host::WinId game = OsWindowGetLast(); game && game != OsWindowGetHandle(this))
                    OsWindowMinimize(game);
            }
            OsUrlOpenPage(page);
            return;
        }
        if (id == 2 || id == 3) {
            answer = id == 2 ? 1 : 0;
            closed = true;
            OsWindowDestroy(this);
        }
    }
    u32 fonts[9];
    u32 page;
    bool dirty = true;
    bool closed = false;
    u32 answer = 0;
};

// Runs the box until a button closes it, its window handle is gone, a quit is requested or the
// pump returns 0. The handle is published before the first hook call, so the hook can find the
// window through AlertGetWindow.
u32 RunModal(AlertDlg& dlg) {
    g_window = OsWindowGetHandle(&dlg);
    OsWindowRedraw(&dlg);
    while (!dlg.closed && OsWindowGetHandle(&dlg) && !ExeIoQuitRequested()) {
        DnDlgRunModalHook(&dlg);
        // A test driving the box by injected input must not block in the pump.
        if (!OsWindowPump(DnDlgHasModalHook() ? 0 : 1)) break;
    }
    g_window = 0;
    return dlg.answer;
}

}  // namespace IAlert

void AlertShow(const char* message, u32 pageId) {
    KV_ASSERT(message);
    LogPrintA(1, "Alert: %s", message);
    // Decided before any window or font is created; the message then goes to stderr only.
    if (DnDlgEndsAtOnce()) {
        std::fprintf(stderr, "korvane: %s\n", message);
        return;
    }
    char link[512];
    OsUrlBuild(pageId, sizeof link, link);
    AlertDlg dlg(ConstTxtEmbGet(52), pageId);
    dlg.Add(new Fill({0, 0, 600, 200}, kBackground));
    dlg.Add(DnCtlText(0, {16, 16, 584, 128}, message, kBlack, kDnTextWrap));
    dlg.Add(new Link(1, {16, 128, 584, 144}, link));
    // Id 2 is shared with the Yes button of AlertAsk, so Command closes both boxes alike.
    // AlertShow ignores the answer.
    dlg.Add(DnCtlButton(2, {262, 167, 338, 190}, ConstTxtEmbGet(55), kBackground, kBlack,
                        kDnCtlDefault | kDnCtlOutlined));
    RunModal(dlg);
}

u32 AlertAsk(const char* message, const char* detail, u32 pageId) {
    KV_ASSERT(message && detail);
    LogPrintA(1, "Question: %s %s", message, detail);
    if (DnDlgEndsAtOnce()) {
        // Nobody can answer: as if the window were closed.
        std::fprintf(stderr, "korvane: %s %s\n", message, detail);
        return 0;
    }
    char link[512];
    OsUrlBuild(pageId, sizeof link, link);
    AlertDlg dlg(ConstTxtEmbGet(52), pageId);
    dlg.Add(new Fill({0, 0, 600, 200}, kBackground));
    dlg.Add(DnCtlText(0, {16, 16, 584, 96}, message, kBlack, kDnTextWrap));
    dlg.Add(new Link(1, {16, 96, 584, 128}, link));
    dlg.Add(DnCtlText(0, {16, 128, 584, 144}, detail, kBlack, kDnTextWrap));
    dlg.Add(DnCtlButton(2, {220, 167, 296, 190}, ConstTxtEmbGet(53), kBackground, kBlack,
                        kDnCtlDefault | kDnCtlOutlined));
    dlg.Add(DnCtlButton(3, {304, 167, 380, 190}, ConstTxtEmbGet(54), kBackground, kBlack));
    return RunModal(dlg);
}

host::WinId AlertGetWindow() {
    return g_window.load();
}
