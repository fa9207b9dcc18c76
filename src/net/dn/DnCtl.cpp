// The controls of the native windows and the input handling they share.
#include "base/rtl/ByteLe.h"
#include "base/rtl/EdAssert.h"
#include "base/compress/CmpApi.h"
#include "image/ImgDxt.h"
#include "net/dn/Alert.h"
#include "net/dn/DnDlg.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

namespace IDnCtl {

// The blocks of a picture, unpacked once per process.
const std::vector<u8>& Blocks(const DnPicture* picture) {
    static std::mutex lock;
    static std::map<const DnPicture*, std::vector<u8>> cache;
    // Held while unpacking too, so two threads asking for the same picture cannot both unpack it.
    std::lock_guard<std::mutex> hold(lock);
    // The key is the address, so a picture must keep its address and contents for as long as the
    // process draws it.
    auto it = cache.find(picture);
    if (it != cache.end()) return it->second;
    // Each block covers 4 by 4 pixels in 8 bytes: a 256 by 128 picture has 64 * 32 blocks, 16384
    // bytes.
    std::vector<u8> out(size_t(picture->width / 4) * (picture->height / 4) * 8);
    // A compiled-in picture that does not unpack is a build fault.
    KV_ASSERTM(picture->packedSize <= out.size() &&
                   CmpDecompress(out.data(), u32(out.size()), picture->packed, picture->packedSize, nullptr, 0),
               "DnCtl");
    // Map nodes do not move when others are added, so the reference stays valid after the lock is
    // released.
    return cache.emplace(picture, std::move(out)).first->second;
}

// Never scales. The rectangle gives the top left corner and the clip; a tiled picture repeats to
// fill it, any other is drawn once.
void DrawPicture(DnSurface& s, const DnRect& r, const DnPicture* picture, bool tiled) {
    const std::vector<u8>& blocks = Blocks(picture);
    const s32 bw = picture->width / 4, bh = picture->height / 4;
    const s32 x1 = std::min<s32>(r.x1, s32(s.width)), y1 = std::min<s32>(r.y1, s32(s.height));
    u32 texels[16];
    for (s32 by = 0;; ++by) {
        const s32 y = r.y0 + by * 4;
        if (y >= y1 || (!tiled && by >= bh)) break;
        for (s32 bx = 0;; ++bx) {
            const s32 x = r.x0 + bx * 4;
            if (x >= x1 || (!tiled && bx >= bw)) break;
            // The remainders wrap the block position for tiling: in a picture 8 blocks wide,
            // column 9 reads column 1 again.
            const u8* block = &blocks[(size_t((by % bh)) * bw + (bx % bw)) * 8];
            ImgDxtDecodeBlock(texels, block, IMG_DXT_ALPHA_NONE, IMG_DXT_PLAIN);
            for (s32 ty = 0; ty < 4; ++ty) {
                const s32 py = y + ty;
                // Right and bottom limits already include the surface, but the rectangle may start
                // left of or above it, so those sides are tested per pixel.
                if (py < 0 || py >= y1) continue;
                for (s32 tx = 0; tx < 4; ++tx) {
                    const s32 px = x + tx;
                    const u32 t = texels[ty * 4 + tx];
                    // A texel with zero alpha leaves the background; any other replaces it without
                    // blending.
                    if (px < 0 || px >= x1 || (t >> 24) == 0) continue;
                    // The surface has three bytes per pixel, blue first, and no padding between
                    // rows.
                    u8* p = s.pixels + (size_t(py) * s.width + px) * 3;
                    p[0] = u8(t), p[1] = u8(t >> 8), p[2] = u8(t >> 16);
                }
            }
        }
    }
}

class Button final : public DnCtl {
public:
    Button(u32 id, const DnRect& r, DnColour face, DnColour text, u32 extra)
        : DnCtl(0x11 | extra, id, r), face(face), text(text) {}
    // Passes the current flags, so press and focus changes made by DnCtlSet show at the next draw.
    void Draw(DnSurface& s) override { AlertDrawButton(s, rect, Text(), face, text, flags); }
    DnColour face, text;
};

class Panel final : public DnCtl {
public:
    // With id 0 and no flags it cannot take the focus or send a command, yet DnCtlSet::At can
    // still return it, so it hides controls added earlier beneath it from the mouse.
    Panel(const DnRect& r, DnColour c) : DnCtl(0, 0, r), colour(c) {}
    void Draw(DnSurface& s) override { AlertDrawFill(s, rect, colour); }
    DnColour colour;
};

class Frame final : public DnCtl {
public:
    Frame(const DnRect& r, DnColour c) : DnCtl(0, 0, r), colour(c) {}
    void Draw(DnSurface& s) override { AlertDrawBorder(s, rect, colour, 2); }
    DnColour colour;
};

// Brightens a band around a moving position, but only where the pixels already there lie between
// low and high. It reads what earlier controls have drawn, so it must be added after them.
class Shine final : public DnCtl {
public:
    Shine(const DnRect& r, DnColour h, DnColour lo, DnColour hi) : DnCtl(0, 0, r), highlight(h), low(lo), high(hi) {}
    void Draw(DnSurface& s) override {
        // Counted in pixels from the left edge. The signed cast allows a start outside it:
        // 0xFFFFFFC0 means -64.
        const s32 position = s32(Value());
        for (s32 y = std::max(rect.y0, 0); y < std::min<s32>(rect.y1, s32(s.height)); ++y) {
            for (s32 x = std::max(rect.x0, 0); x < std::min<s32>(rect.x1, s32(s.width)); ++x) {
                u8* p = s.pixels + (size_t(y) * s.width + x) * 3;
                // Ordered blue, green, red to match the bytes of the surface.
                const u8 lo[3] = {low.b, low.g, low.r}, hi[3] = {high.b, high.g, high.r};
                bool inside = true;
                for (int c = 0; c < 3; ++c) inside = inside && p[c] >= lo[c] && p[c] <= hi[c];
                const s32 distance = std::abs(x - rect.x0 - position);
                if (!inside || distance >= 64) continue;
                const u32 weight = u32(64 - distance);
                const u8 add[3] = {highlight.b, highlight.g, highlight.r};
                // The light fades evenly to nothing at 64 pixels: at distance 16 the weight is 48,
                // so a highlight channel of 80 adds 60. The cap keeps bright pixels from wrapping
                // to dark.
                for (int c = 0; c < 3; ++c) p[c] = u8(std::min<u32>(255, p[c] + add[c] * weight / 64));
            }
        }
    }
    DnColour highlight, low, high;
};

class Picture final : public DnCtl {
public:
    Picture(const DnRect& r, const DnPicture* p, bool t) : DnCtl(0, 0, r), picture(p), tiled(t) {}
    void Draw(DnSurface& s) override { DrawPicture(s, rect, picture, tiled); }
    // Not owned, only pointed to; it must outlive the control.
    const DnPicture* picture;
    bool tiled;
};

// The control's data is a row of colours, four bytes each, repeated from the left edge. Every line
// is the same, so the result is upright stripes.
class Pattern final : public DnCtl {
public:
    Pattern(const DnRect& r) : DnCtl(0, 0, r) {}
    void Draw(DnSurface& s) override {
        const u32 n = data.Count() / 4;
        if (!n) return;
        for (s32 y = std::max(rect.y0, 0); y < std::min<s32>(rect.y1, s32(s.height)); ++y) {
            for (s32 x = std::max(rect.x0, 0); x < std::min<s32>(rect.x1, s32(s.width)); ++x) {
                // With four colours, column 6 takes colour 2. x starts no lower than rect.x0, so
                // the index cannot be negative.
                const u8* c = &data[((x - rect.x0) % n) * 4];
                u8* p = s.pixels + (size_t(y) * s.width + x) * 3;
                p[0] = c[0], p[1] = c[1], p[2] = c[2];
            }
        }
    }
};

class FractionBar final : public DnCtl {
public:
    FractionBar(u32 id, const DnRect& r, DnColour c) : DnCtl(0, id, r), colour(c) { SetValue(0); }
    // Stores the value in the same four little-endian bytes that DnDlg::SetControlValue writes and
    // Value reads.
    void SetValue(u32 v) {
        u8 b[4];
        LePut32(b, v);
        SetData(b, 4);
    }
    void Draw(DnSurface& s) override {
        const u32 v = std::min<u32>(Value(), 4096);
        DnRect fill = rect;
        // 4096 means full: a bar 456 pixels wide at 1024 fills 114. The cap above keeps the fill
        // inside the rectangle.
        fill.x1 = rect.x0 + s32((u64(rect.Width()) * v) / 4096);
        AlertDrawFill(s, fill, colour);
    }
    DnColour colour;
};

class PercentBar final : public DnCtl {
public:
    PercentBar(u32 id, const DnRect& r, DnColour b, DnColour t) : DnCtl(0, id, r), bar(b), text(t) {
        u8 v[4] = {};
        SetData(v, 4);
    }
    void Draw(DnSurface& s) override {
        const u32 v = std::min<u32>(Value(), 100);
        AlertDrawBorder(s, rect, bar, 2);
        DnRect fill{rect.x0 + 2, rect.y0 + 2, 0, rect.y1 - 2};
        // Two pixels on each side belong to the border; a rectangle narrower than that gives an
        // empty fill instead of a negative one.
        const s32 inner = std::max(rect.Width() - 4, 0);
        // Adding 50 rounds to the nearest pixel: 452 inner pixels at 15 percent are 67.8 and fill
        // 68.
        fill.x1 = std::min<s32>(fill.x0 + (inner * s32(v) + 50) / 100, rect.x1 - 2);
        AlertDrawFill(s, fill, bar);
        char label[16];
        std::snprintf(label, sizeof label, "%u%%", v);
        // Drawn last so that the figure stays readable over the fill.
        AlertDrawText(s, rect, label, text, kDnTextCentre | kDnTextMiddle);
    }
    DnColour bar, text;
};

class TextCtl final : public DnCtl {
public:
    TextCtl(u32 id, const DnRect& r, DnColour c, u32 f) : DnCtl(0, id, r), colour(c), textFlags(f) {}
    void Draw(DnSurface& s) override { AlertDrawText(s, rect, Text(), colour, textFlags); }
    DnColour colour;
    // Layout and font bits for AlertDrawText, kept apart from the state bits in flags.
    u32 textFlags;
};

class Option final : public DnCtl {
public:
    Option(u32 id, const DnRect& r, DnColour n, DnColour f, u32 tf)
        : DnCtl(0x19, id, r), normal(n), focused(f), textFlags(tf) {}
    void Draw(DnSurface& s) override {
        // Works on a copy, so the normal font returns once the mouse has left.
        u32 tf = textFlags;
        // The medium font bit is cleared first so that the two sizes are not requested together.
        // Size follows the mouse and colour follows the focus, independently.
        if (flags & kDnCtlHot) tf = (tf & ~u32(kDnTextMidFont)) | kDnTextLargeFont;
        AlertDrawText(s, rect, Text(), (flags & kDnCtlFocused) ? focused : normal, tf);
    }
    DnColour normal, focused;
    u32 textFlags;
};

}  // namespace IDnCtl

using namespace IDnCtl;

DnCtl::DnCtl(u32 f, u32 i, const DnRect& r) : flags(f), id(i), rect(r) {}

// Copies the bytes, so the caller's buffer may go afterwards.
void DnCtl::SetData(const void* bytes, u32 size) {
    // One byte more than asked, for the terminator, which the final count leaves out: "OK"
    // occupies three bytes but counts two. Text can therefore return the storage directly.
    data.SetCount(size + 1);
    if (size) std::memcpy(data.Ptr(), bytes, size);
    data[size] = 0;  // texts are always terminated
    data.SetCount(size);
}

const char* DnCtl::Text() const {
    // A control without data may have no storage at all, so it gets a constant empty text.
    return data.Count() ? reinterpret_cast<const char*>(data.Ptr()) : "";
}

u32 DnCtl::Value() const {
    // Data shorter than four bytes reads as 0.
    return data.Count() >= 4 ? LeGet32(data.Ptr()) : 0;
}

namespace {
DnCtl* WithText(DnCtl* c, const char* text) {
    // A null text leaves the data empty, which Text reports as "".
    if (text) c->SetData(text, u32(std::strlen(text)));
    return c;
}
}  // namespace

// Like the other functions that make controls, returns a new object that belongs to the DnCtlSet
// it is added to.
DnCtl* DnCtlButton(u32 id, const DnRect& rect, const char* text, DnColour face, DnColour textColour, u32 extra) {
    return WithText(new Button(id, rect, face, textColour, extra), text);
}
DnCtl* DnCtlPanel(const DnRect& rect, DnColour colour) {
    return new Panel(rect, colour);
}
DnCtl* DnCtlFrame(const DnRect& rect, DnColour colour) {
    return new Frame(rect, colour);
}
DnCtl* DnCtlShine(const DnRect& rect, u32 position, DnColour highlight, DnColour low, DnColour high) {
    DnCtl* c = new Shine(rect, highlight, low, high);
    u8 b[4];
    LePut32(b, position);
    c->SetData(b, 4);
    return c;
}
DnCtl* DnCtlPicture(const DnRect& rect, const DnPicture* picture, bool tiled) {
    // DrawPicture works in whole 4 by 4 blocks and takes remainders by the block counts, so a size
    // of 0 would divide by zero.
    KV_ASSERTM(picture && picture->width % 4 == 0 && picture->height % 4 == 0 && picture->width && picture->height,
               "DnCtl");
    return new Picture(rect, picture, tiled);
}
DnCtl* DnCtlPattern(const DnRect& rect, const DnColour* colours, u32 count) {
    DnCtl* c = new Pattern(rect);
    // Four bytes per colour, copied, so the array may be a temporary one.
    c->SetData(colours, count * 4);
    return c;
}
DnCtl* DnCtlFractionBar(u32 id, const DnRect& rect, DnColour colour) {
    return new FractionBar(id, rect, colour);
}
DnCtl* DnCtlPercentBar(u32 id, const DnRect& rect, DnColour bar, DnColour text) {
    return new PercentBar(id, rect, bar, text);
}
DnCtl* DnCtlText(u32 id, const DnRect& rect, const char* text, DnColour colour, u32 textFlags) {
    return WithText(new TextCtl(id, rect, colour, textFlags), text);
}
DnCtl* DnCtlOption(u32 id, const DnRect& rect, const char* text, DnColour normal, DnColour focused, u32 textFlags) {
    return WithText(new Option(id, rect, normal, focused, textFlags), text);
}

// ---- Input shared by dialogs and alerts ----

DnCtlSet::~DnCtlSet() {
    // The owner is gone: no redraw to ask for.
    for (u32 i = controls.Count(); i-- > 0;) delete controls[i];
}

// Takes ownership. The order of adding is the drawing order, and At treats the last one added as
// the topmost.
void DnCtlSet::Add(DnCtl* control) {
    KV_ASSERTM(control, "DnDlg");
    controls.Add(control);
    MarkDirty();
}

void DnCtlSet::Clear() {
    for (u32 i = controls.Count(); i-- > 0;) delete controls[i];
    controls.SetCount(0);
    // It pointed to one of the controls just deleted.
    hot = nullptr;
    MarkDirty();
}

DnCtl* DnCtlSet::Find(u32 mask, u32 value) const {
    // A value bit outside the mask could never match. Passing the same two flags as mask and value
    // asks for a control that has both.
    KV_ASSERTM((value & ~mask) == 0, "DnDlg");
    for (DnCtl* c : controls)
        if ((c->flags & mask) == value) return c;
    return nullptr;
}

DnCtl* DnCtlSet::FindId(u32 id) const {
    for (DnCtl* c : controls)
        if (c->id == id) return c;
    return nullptr;
}

DnCtl* DnCtlSet::At(s32 x, s32 y) const {
    // Searches from the end because later controls are drawn over earlier ones.
    for (u32 i = controls.Count(); i-- > 0;)
        if (controls[i]->rect.Contains(x, y)) return controls[i];
    return nullptr;
}

void DnCtlSet::MoveFocus(bool backwards) {
    TArray<u32> stops;
    s32 current = -1;
    for (u32 i = 0; i < controls.Count(); ++i) {
        if (!(controls[i]->flags & kDnCtlTabStop)) continue;
        // Records the position among the tab stops, not among all controls, as the step below
        // counts stops only.
        if (controls[i]->flags & kDnCtlFocused) current = s32(stops.Count());
        stops.Add(i);
    }
    if (!stops.Count()) return;
    const s32 n = s32(stops.Count());
    s32 next;
    // Without a focus, forward starts at the first stop and backward at the last. Adding n - 1
    // steps back without a negative remainder: of three stops, 0 goes to (0 + 2) % 3 = 2.
    if (current < 0) next = backwards ? n - 1 : 0;
    else next = backwards ? (current + n - 1) % n : (current + 1) % n;
    for (DnCtl* c : controls) c->flags &= ~(kDnCtlFocused | kDnCtlOutlined);
    DnCtl* focus = controls[stops[u32(next)]];
    focus->flags |= kDnCtlFocused;
    // The outline marks what key 20 will press. It goes with the focus if that control can be
    // activated, otherwise to the default control.
    if (focus->flags & kDnCtlActivatable) focus->flags |= kDnCtlOutlined;
    else if (DnCtl* d = Find(kDnCtlDefault, kDnCtlDefault)) d->flags |= kDnCtlOutlined;
    MarkDirty();
}

// A control is marked pressed on the way down and sends its command on release, for keys and mouse
// alike.
void DnCtlSet::HandleEvent(OsWindow* window, const OsInputRecord& r) {
    auto activate = [&](DnCtl* c) {
        const bool fire = c && (c->flags & kDnCtlPressed) && (c->flags & kDnCtlActivatable) && c->id;
        // The id is copied and the marks are cleared before Command runs, because Command may
        // delete c and its neighbours.
        const u32 id = fire ? c->id : 0;
        for (DnCtl* x : controls) x->flags &= ~kDnCtlPressed;
        MarkDirty();
        if (id) Command(id);  // may rebuild the page or close the window
    };
    switch (r.kind) {
    case OS_INPUT_KEY_DOWN: {
        // Stops a pending hover timer from taking the focus away from the keyboard user.
        OsWindowKillTimer(window);
        const u32 key = r.value;
        if (key == 20 || key == 21) {
            DnCtl* c = Find(kDnCtlFocused | kDnCtlActivatable, kDnCtlFocused | kDnCtlActivatable);
            // Key 21 works on the focused control alone; key 20 falls back to the outlined one.
            if (!c && key == 20) c = Find(kDnCtlOutlined | kDnCtlActivatable, kDnCtlOutlined | kDnCtlActivatable);
            if (c) {
                c->flags |= kDnCtlPressed;
                MarkDirty();
            }
        } else if (key == 22 || (key >= 28 && key <= 31)) {
            // The focus stays put while a control is held down.
            if (Find(kDnCtlPressed, kDnCtlPressed)) break;
            bool backwards = key == 29 || key == 31;
            if (key == 22) backwards = OsInputIsShiftDown(OS_KEY_SHIFT) != 0;
            MoveFocus(backwards);
        }
        break;
    }
    case OS_INPUT_KEY_UP:
        if (r.value == 20 || r.value == 21) activate(Find(kDnCtlPressed, kDnCtlPressed));
        break;
    case OS_INPUT_MOUSE_DOWN:
        if (r.value != 0) break;
        OsWindowKillTimer(window);
        if (DnCtl* c = At(r.x, r.y)) {
            // Any control under the mouse takes the mark, even a decoration; activate decides
            // later whether it can send a command.
            c->flags |= kDnCtlPressed;
            MarkDirty();
        }
        break;
    case OS_INPUT_MOUSE_MOVE: {
        DnCtl* c = At(r.x, r.y);
        if (c && !(c->flags & kDnCtlHotTrack)) c = nullptr;
        // Moving within the same control must not restart the timer, or the focus would wait until
        // the mouse stood still.
        if (c == hot) break;
        if (hot) hot->flags &= ~kDnCtlHot;
        hot = c;
        if (hot) {
            hot->flags |= kDnCtlHot;
            // When this runs out with the mouse still there, the timer case below gives the
            // control the focus.
            OsWindowSetTimer(window, 500);
        } else {
            OsWindowKillTimer(window);
        }
        MarkDirty();
        break;
    }
    case OS_INPUT_MOUSE_UP: {
        if (r.value != 0) break;
        DnCtl* c = At(r.x, r.y);
        // Fires only if the release is over a pressed control; dragging off and letting go clears
        // the mark without a command.
        if (c && (c->flags & kDnCtlPressed)) {
            activate(c);
        } else {
            for (DnCtl* x : controls) x->flags &= ~kDnCtlPressed;
            MarkDirty();
        }
        break;
    }
    case OS_INPUT_TIMER:
        // The timer is used once per hover, so it is stopped before anything else.
        OsWindowKillTimer(window);
        if (hot) {
            // Applies the same focus and outline rule as MoveFocus.
            for (DnCtl* x : controls) x->flags &= ~(kDnCtlFocused | kDnCtlOutlined);
            hot->flags |= kDnCtlFocused;
            if (hot->flags & kDnCtlActivatable) hot->flags |= kDnCtlOutlined;
            else if (DnCtl* d = Find(kDnCtlDefault, kDnCtlDefault)) d->flags |= kDnCtlOutlined;
            MarkDirty();
        }
        break;
    default:
        break;
    }
}
