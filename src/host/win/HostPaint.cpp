// Window pictures, fonts and text (SDL_ttf with a Debian font), and the clipboard.

#include <SDL2/SDL_ttf.h>

#include <algorithm>
#include <cstring>
#include <map>

#include "host/win/HostWinImpl.h"

namespace IHost {

namespace {

constexpr const char* kFontRegular = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* kFontBold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

struct Font {
    TTF_Font* ttf = nullptr;
    s32 height = 0;
};

// The text engine is not thread-safe: one lock for all fonts.
std::mutex g_fontLock;
// Fonts by handle, owned here and guarded by g_fontLock. Handles start at 1, because FontCreate
// returns 0 for failure.
std::map<HFont, Font> g_fonts;
HFont g_nextFont = 1;
bool g_ttfReady = false;

// The caller must hold g_fontLock. A failed TTF_Init is not remembered, so the next FontCreate
// tries again.
bool TtfReady() {
    if (!g_ttfReady) g_ttfReady = TTF_Init() == 0;
    return g_ttfReady;
}

// The caller must hold g_fontLock and keep it while using the pointer, since FontDestroy may
// otherwise close the font in between.
TTF_Font* FindFont(HFont f) {
    auto it = g_fonts.find(f);
    return it == g_fonts.end() ? nullptr : it->second.ttf;
}

}  // namespace

// Closes every font but leaves SDL_ttf initialised and g_nextFont where it stands, so a handle
// from before the reset finds nothing instead of naming a newer font.
void ResetPaint() {
    std::lock_guard<std::mutex> g(g_fontLock);
    for (auto& [id, f] : g_fonts) TTF_CloseFont(f.ttf);
    g_fonts.clear();
}

}  // namespace IHost

namespace host {

using namespace IHost;

// Copies the picture into the window model under S().lock, then tells the display, if one runs.
// The caller may reuse its pixels as soon as this returns.
bool WinPresent(WinId win, const Picture& pic) {
    if (!pic.pixels || pic.width <= 0 || pic.height <= 0) return false;
    CDisplay* d;
    {
        std::lock_guard<std::mutex> g(S().lock);
        Window* w = Find(win);
        if (!w) return false;
        // Kept as it came, row by row: every frame is presented, and few are
        // read back, so the conversion to BGR waits for a reader.
        const s32 bpp = pic.format == PixelFormat::Bgr24 ? 3 : 4;
        // Rows are stored without the source's padding: a Bgr24 picture 5 wide takes 15 bytes a
        // row here, even if its stride is 16.
        const size_t rowBytes = size_t(pic.width) * bpp;
        w->shownW = pic.width;
        w->shownH = pic.height;
        w->shownBytes = bpp;
        w->shown.resize(rowBytes * pic.height);
        for (s32 y = 0; y < pic.height; y++)
            std::memcpy(w->shown.data() + rowBytes * y, pic.pixels + size_t(y) * pic.stride, rowBytes);
        d = S().display;
    }
    // Called after S().lock is released; the display thread fetches the picture later through
    // WinReadPixels, which takes that lock itself.
    if (d) d->windowPresented(win);
    return true;
}

// Gives the last presented picture as tightly packed 3-byte pixels, so a row is width * 3 bytes.
// Returns false, leaving the outputs alone, for an unknown window or one with nothing presented.
bool WinReadPixels(WinId win, std::vector<u8>& bgr, s32& width, s32& height) {
    std::lock_guard<std::mutex> g(S().lock);
    Window* w = Find(win);
    if (!w || w->shown.empty()) return false;
    const size_t count = size_t(w->shownW) * w->shownH;
    bgr.resize(count * 3);
    const u8* in = w->shown.data();
    // The input steps by 3 or 4 bytes as stored, and a fourth byte is dropped.
    for (size_t i = 0; i < count; ++i, in += w->shownBytes) {
        bgr[i * 3] = in[0];
        bgr[i * 3 + 1] = in[1];
        bgr[i * 3 + 2] = in[2];
    }
    width = w->shownW;
    height = w->shownH;
    return true;
}

HFont FontCreate(s32 height, bool bold, bool underline) {
    height = std::abs(height);
    if (height == 0) height = 13;
    std::lock_guard<std::mutex> g(g_fontLock);
    if (!TtfReady()) return 0;
    const char* path = bold ? kFontBold : kFontRegular;
    TTF_Font* f = TTF_OpenFont(path, height);
    if (!f) return 0;
    // Size the font so its cell (ascent plus descent) is the asked height.
    int cell = TTF_FontHeight(f);
    if (cell > 0 && cell != height) {
        // Scales the size by asked height over measured cell, rounded: asked 20 with a cell of 24
        // gives (400 + 12) / 24 = 17. If the second open fails, the first font stays in use.
        int size = std::max(1, (height * height + cell / 2) / cell);
        TTF_Font* g2 = TTF_OpenFont(path, size);
        if (g2) {
            TTF_CloseFont(f);
            f = g2;
        }
    }
    TTF_SetFontStyle(f, underline ? TTF_STYLE_UNDERLINE : TTF_STYLE_NORMAL);
    TTF_SetFontHinting(f, TTF_HINTING_NORMAL);
    HFont id = g_nextFont++;
    g_fonts[id] = Font{f, height};
    return id;
}

void FontDestroy(HFont f) {
    std::lock_guard<std::mutex> g(g_fontLock);
    auto it = g_fonts.find(f);
    if (it == g_fonts.end()) return;
    TTF_CloseFont(it->second.ttf);
    g_fonts.erase(it);
}

// Returns the height asked for in FontCreate, not the cell measured afterwards; 0 for an unknown
// handle.
s32 FontGetHeight(HFont f) {
    std::lock_guard<std::mutex> g(g_fontLock);
    auto it = g_fonts.find(f);
    return it == g_fonts.end() ? 0 : it->second.height;
}

// Draws by rendering the text in white and using only its alpha as coverage, mixing rgb into the
// picture by that amount. Empty text succeeds without looking up the font.
bool TextDraw(Picture& pic, HFont f, s32 x, s32 y, u32 align, u32 rgb, const char* text,
              size_t len, const Rect* clip) {
    if (!pic.pixels || !text) return false;
    if (len == 0) return true;
    std::string s(text, len);
    std::lock_guard<std::mutex> g(g_fontLock);
    TTF_Font* font = FindFont(f);
    if (!font) return false;
    SDL_Surface* img = TTF_RenderUTF8_Blended(font, s.c_str(), SDL_Color{255, 255, 255, 255});
    if (!img) return false;
    SDL_Surface* argb = SDL_ConvertSurfaceFormat(img, SDL_PIXELFORMAT_ARGB8888, 0);
    SDL_FreeSurface(img);
    if (!argb) return false;
    s32 w = argb->w, h = argb->h;
    // Without alignment flags, x and y are the text's left and top edge.
    s32 left = x, top = y;
    if (align & TextRight) left = x - w;
    else if (align & TextCenter) left = x - w / 2;
    if (align & TextBottom) top = y - h;
    // The clip can only shrink the picture's own rectangle, so the loops below stay within the
    // picture even if the caller's clip reaches beyond it.
    Rect c{0, 0, pic.width, pic.height};
    if (clip) {
        c.left = std::max(c.left, clip->left);
        c.top = std::max(c.top, clip->top);
        c.right = std::min(c.right, clip->right);
        c.bottom = std::min(c.bottom, clip->bottom);
    }
    u8 cr = u8(rgb >> 16), cg = u8(rgb >> 8), cb = u8(rgb);
    int bpp = pic.format == PixelFormat::Bgr24 ? 3 : 4;
    SDL_LockSurface(argb);
    for (s32 yy = std::max(top, c.top); yy < std::min(top + h, c.bottom); yy++) {
        const u32* src = reinterpret_cast<const u32*>(static_cast<const u8*>(argb->pixels) +
                                                       size_t(yy - top) * argb->pitch);
        u8* dst = pic.pixels + size_t(yy) * pic.stride;
        for (s32 xx = std::max(left, c.left); xx < std::min(left + w, c.right); xx++) {
            u32 a = src[xx - left] >> 24;
            if (!a) continue;
            u8* p = dst + xx * bpp;
            // Rounded blend of old and new: 100 under colour 200 at alpha 128 gives (12700 + 25600
            // + 127) / 255 = 150. A fourth byte in the pixel is left as it was.
            p[0] = u8((p[0] * (255 - a) + cb * a + 127) / 255);
            p[1] = u8((p[1] * (255 - a) + cg * a + 127) / 255);
            p[2] = u8((p[2] * (255 - a) + cr * a + 127) / 255);
        }
    }
    SDL_UnlockSurface(argb);
    SDL_FreeSurface(argb);
    return true;
}

// Returns the width of the whole text even when it exceeds maxWidth; fit receives how many bytes
// fit. A negative maxWidth means no limit, and on failure both are 0.
s32 TextMeasure(HFont f, const char* text, size_t len, s32 maxWidth, size_t* fit) {
    if (fit) *fit = 0;
    if (!text || len == 0) return 0;
    std::string s(text, len);
    std::lock_guard<std::mutex> g(g_fontLock);
    TTF_Font* font = FindFont(f);
    if (!font) return 0;
    int w = 0, h = 0;
    if (TTF_SizeUTF8(font, s.c_str(), &w, &h) != 0) return 0;
    if (fit) {
        if (maxWidth < 0 || w <= maxWidth) {
            *fit = len;
        } else {
            // Longest prefix that fits, on UTF-8 character boundaries.
            size_t best = 0;
            for (size_t i = 1; i <= len; i++) {
                // Skips cuts inside a character: for the bytes C3 A9, i = 1 is passed over because
                // A9 is a continuation byte, and only i = 2 is measured.
                if (i < len && (u8(s[i]) & 0xC0) == 0x80) continue;
                int pw = 0, ph = 0;
                std::string pre = s.substr(0, i);
                // Stops at the first prefix that is too wide, which takes widths to grow with
                // length.
                if (TTF_SizeUTF8(font, pre.c_str(), &pw, &ph) != 0 || pw > maxWidth) break;
                best = i;
            }
            *fit = best;
        }
    }
    return w;
}

// Without a display the text is kept in the model's own clipboard string. Null text is stored as
// empty whatever len says.
bool ClipboardSetText(const char16_t* text, size_t len) {
    CDisplay* d;
    {
        std::lock_guard<std::mutex> g(S().lock);
        if (S().faults & u32(Fault::ClipboardUnavailable)) return false;
        d = S().display;
        if (!d) {
            S().clipboard.assign(text ? text : u"", text ? len : 0);
            return true;
        }
    }
    // S().lock must be free here: the call waits for the display thread, and requests queued ahead
    // of it may need that lock.
    return d->clipboardSet(std::u16string(text ? text : u"", text ? len : 0));
}

// out is cleared first, so it is empty after the simulated ClipboardUnavailable fault.
bool ClipboardGetText(std::u16string& out) {
    out.clear();
    CDisplay* d;
    {
        std::lock_guard<std::mutex> g(S().lock);
        if (S().faults & u32(Fault::ClipboardUnavailable)) return false;
        d = S().display;
        if (!d) {
            out = S().clipboard;
            return true;
        }
    }
    return d->clipboardGet(out);
}

}  // namespace host
