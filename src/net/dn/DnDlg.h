#pragma once
// The downloader's own native windows: a dialog over the plain native window
// with a list of controls it draws in order, keyboard focus, mouse pressing
// and hover, and redraw on idle. The splash, installer, disc and error windows
// are built from it; the alert boxes share its controls and input handling.
//
// Without a display the modal windows cannot be answered: they write their
// text to standard error and end at once with their default answer, unless a
// test keeps them open (DnDlgSetKeepOpen) to drive them by injected input.

#include "base/rtl/Array.h"
#include "base/rtl/Types.h"
#include "platform/input/OsWindow.h"

#include <string>

// Colours are {blue, green, red, alpha}, the surface's byte order.
struct DnColour {
    u8 b, g, r, a;
};

struct DnRect {
    s32 x0, y0, x1, y1;  // x1, y1 exclusive
    s32 Width() const { return x1 - x0; }
    s32 Height() const { return y1 - y0; }
    bool Contains(s32 x, s32 y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
};

// Control flags.
constexpr u32 kDnCtlActivatable = 0x1;
constexpr u32 kDnCtlDefault = 0x4;
constexpr u32 kDnCtlHotTrack = 0x8;
constexpr u32 kDnCtlTabStop = 0x10;
constexpr u32 kDnCtlOutlined = 0x20;
constexpr u32 kDnCtlPressed = 0x40;
constexpr u32 kDnCtlFocused = 0x80;
constexpr u32 kDnCtlHot = 0x100;

// Text flags.
constexpr u32 kDnTextCentre = 0x1;
constexpr u32 kDnTextRight = 0x2;
constexpr u32 kDnTextMiddle = 0x4;
constexpr u32 kDnTextBottom = 0x8;
constexpr u32 kDnTextWrap = 0x10;
constexpr u32 kDnTextMidFont = 0x20;
constexpr u32 kDnTextLargeFont = 0x40;
constexpr u32 kDnTextBold = 0x80;
constexpr u32 kDnTextUnderline = 0x100;

// A 24-bit top-down drawing surface, 3 bytes per pixel, and the window whose
// fonts draw text on it.
struct DnSurface {
    u8* pixels;
    u32 width;
    u32 height;
    OsWindow* window;
    const u32* fonts;  // 9 font indexes: height (3) by style (normal, bold, underlined)
};

// A compiled-in picture: BC1 blocks, compressed with the program's compressor.
struct DnPicture {
    u16 width, height;  // multiples of 4
    u32 packedSize;
    const u8* packed;
};

class DnDlg;

class DnCtl {
public:
    DnCtl(u32 flags, u32 id, const DnRect& rect);
    virtual ~DnCtl() = default;
    DnCtl(const DnCtl&) = delete;
    DnCtl& operator=(const DnCtl&) = delete;
    virtual void Draw(DnSurface& surface) = 0;

    // Replaces the control's copy of its data.
    void SetData(const void* data, u32 size);
    // The data as text (always terminated).
    const char* Text() const;
    u32 Value() const;  // the first four bytes, little-endian

    TArray<u8> data{64};
    u32 flags;
    u32 id;
    DnRect rect;
};

// Constructors of the control kinds. Texts are copied.
DnCtl* DnCtlButton(u32 id, const DnRect& rect, const char* text, DnColour face, DnColour textColour,
                   u32 extraFlags = 0);
DnCtl* DnCtlPanel(const DnRect& rect, DnColour colour);
DnCtl* DnCtlFrame(const DnRect& rect, DnColour colour);
DnCtl* DnCtlShine(const DnRect& rect, u32 position, DnColour highlight, DnColour low, DnColour high);
DnCtl* DnCtlPicture(const DnRect& rect, const DnPicture* picture, bool tiled);
DnCtl* DnCtlPattern(const DnRect& rect, const DnColour* colours, u32 count);
DnCtl* DnCtlFractionBar(u32 id, const DnRect& rect, DnColour colour);
DnCtl* DnCtlPercentBar(u32 id, const DnRect& rect, DnColour bar, DnColour text);
DnCtl* DnCtlText(u32 id, const DnRect& rect, const char* text, DnColour colour, u32 textFlags);
DnCtl* DnCtlOption(u32 id, const DnRect& rect, const char* text, DnColour normal, DnColour focused,
                   u32 textFlags);

// The input handling shared by the dialogs and the alert boxes.
class DnCtlSet {
public:
    virtual ~DnCtlSet();
    void Add(DnCtl* control);
    void Clear();  // destroys every control, last first
    DnCtl* Find(u32 mask, u32 value) const;
    DnCtl* FindId(u32 id) const;
    DnCtl* At(s32 x, s32 y) const;  // the last control containing the point
    void MoveFocus(bool backwards);
    // Input record of the window; the owner's command runs through Command.
    void HandleEvent(OsWindow* window, const OsInputRecord& record);
    virtual void Command(u32 id) = 0;
    virtual void MarkDirty() = 0;

    TArray<DnCtl*> controls{64};
    DnCtl* hot = nullptr;
};

class DnDlg : public OsWindow, public DnCtlSet {
public:
    // Caption in the program's 8-bit texts.
    DnDlg(const char* caption, u32 width, u32 height, bool closeBox);
    ~DnDlg() override;

    void OnIdle() override;
    void OnEvent(const OsInputRecord& record) override;
    void OnDraw(u8* pixels, u32 width) override;
    virtual void OnDeviceArrival(u32 parameter) { (void)parameter; }
    virtual void OnCommand(u32 id) { (void)id; }

    void AddControls(std::initializer_list<DnCtl*> list);
    void ClearControls() { Clear(); }
    void SetControlData(u32 id, const void* data, u32 size);
    void SetControlText(u32 id, const char* text);
    void SetControlValue(u32 id, u32 value);
    void Redraw();
    // False once the window was closed or destroyed.
    bool IsOpen();
    void Command(u32 id) override { OnCommand(id); }
    void MarkDirty() override { dirty = true; }

    u32 width, height;
    u32 fonts[9];
    bool dirty = true;
};

// The window's messages pumped once, without waiting.
void DnDlgPumpOnce();
// Whether a modal window must end at once (no display and not kept open).
bool DnDlgEndsAtOnce();
// Tests: keeps modal windows open without a display.
void DnDlgSetKeepOpen(bool keep);
// Tests: called on every pass of a modal loop (to inject input); null: none.
void DnDlgSetModalHooksForTest(void (*hook)(OsWindow* window));
void DnDlgRunModalHook(OsWindow* window);
bool DnDlgHasModalHook();

// The splash picture (chosen by language) and its area.
const DnPicture* DnSplashPicture();

// Formats one of the program's compiled-in texts (its %S takes 8-bit text
// here, as %s does). An empty text gives an empty result.
void DnTextFormat(char* out, u32 size, const char* format, ...);

// A path of the program as the player knows it on this system ("/home/a/b",
// not the program's own "\home\a\b"), for showing only: paths are kept and
// compared in the program's form.
std::string DnHostPath(const char16_t* path);

// The error window: one message and OK. Returns when OK is pressed or the
// window is closed.
void DnErrorShow(const char* text);
