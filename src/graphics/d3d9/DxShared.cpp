#include "graphics/d3d9/DxShared.h"

#include <map>

#include "host/gpu/GpuFrameSink.h"

using namespace host;

namespace {

constexpr const char* kClassName = "Quenstar_Dx_Window_Class";

// The procedure of each window of the class, by window.
std::map<WinId, WinProc>& Procs() {
    static std::map<WinId, WinProc> m;
    return m;
}

struct Creation {
    WinProc proc;
    uintptr_t param;
};

// The class is registered by whichever back end comes first; both use this
// procedure, which passes the message on to the window's own.
intptr_t ClassProc(WinId win, u32 msg, uintptr_t wp, intptr_t lp) {
    if (msg == MsgCreate) {
        const CreateInfo* info = reinterpret_cast<const CreateInfo*>(lp);
        const Creation* c = reinterpret_cast<const Creation*>(info->param);
        Procs()[win] = c->proc;
        CreateInfo inner = *info;
        inner.param = c->param;
        return c->proc(win, msg, wp, reinterpret_cast<intptr_t>(&inner));
    }
    auto it = Procs().find(win);
    if (it == Procs().end()) return WinDefaultProc(win, msg, wp, lp);
    WinProc proc = it->second;
    intptr_t result = proc(win, msg, wp, lp);
    if (msg == MsgNcDestroy) Procs().erase(win);
    return result;
}

class WindowSink : public FrameSink {
public:
    explicit WindowSink(WinId window) : window_(window) {}
    void onFrame(const GpuFrame& frame) override {
        if (!window_ || !WinIsValid(window_)) return;
        Picture pic;
        pic.pixels = const_cast<u8*>(reinterpret_cast<const u8*>(frame.pixels));
        pic.width = s32(frame.width);
        pic.height = s32(frame.height);
        pic.stride = s32(frame.pitch * 4);
        pic.format = PixelFormat::Bgrx32;
        WinPresent(window_, pic);
    }

private:
    WinId window_;
};

}  // namespace

WinId DxWinClassCreate(WinProc proc, const std::u16string& title, u32 style, const Rect& rect, uintptr_t param,
                       HCursor classCursor) {
    if (!WinRegisterClass(kClassName, ClassProc, ClassDoubleClicks, classCursor) && classCursor)
        CursorDestroy(classCursor);
    Creation c{proc, param};
    return WinCreate(kClassName, title, style, rect, 0, reinterpret_cast<uintptr_t>(&c));
}

FrameSink* DxWinMakeSink(WinId window) {
    return new WindowSink(window);
}

u32 DxFormatIs32Bit(GpuFormat f) {
    return (f == GpuFormat::R8G8B8 || f == GpuFormat::A8R8G8B8 || f == GpuFormat::X8R8G8B8) ? 1 : 0;
}

u32 DxFormatBits(GpuFormat f) {
    switch (u32(f)) {
    case 20: return 24;
    case 21: case 22: case 34: case 64: case 75: case 77: return 32;
    case 23: case 24: case 25: case 26: case 29: case 30: case 40: case 60: case 80: return 16;
    case 27: case 28: return 8;
    default: break;
    }
    if (f == GpuFormat::Dxt2 || f == GpuFormat::Dxt3 || f == GpuFormat::Dxt4 || f == GpuFormat::Dxt5) return 8;
    if (f == GpuFormat::Dxt1) return 4;
    return 0;
}

void DxPlaneTransform(float plane[4], const float* m) {
    const float in[4] = {plane[0], plane[1], plane[2], plane[3]};
    for (u32 j = 0; j < 4; ++j)
        plane[j] = in[0] * m[0 * 4 + j] + in[1] * m[1 * 4 + j] + in[2] * m[2 * 4 + j] + in[3] * m[3 * 4 + j];
}

u32 DxRenderTarget16Ok(u32 workarounds, GpuFormat display) {
    const u32 f = u32(display);
    return (!(workarounds & 0x4) || (f >= 23 && f <= 26) || f == 30) ? 1 : 0;
}

u32 DxTexLevelSize(u32 width, u32 height, u32 bitsPerPixel, u32 levels, u32 lod) {
    if (levels < 2) lod = 0;
    const u64 w = (width >> lod) > 1 ? (width >> lod) : 1, h = (height >> lod) > 1 ? (height >> lod) : 1;
    u64 size = w * h * bitsPerPixel / 8;
    if (levels >= 2) size = size * 4 / 3;
    return u32(size < 0xFFFFFFFFu ? size : 0xFFFFFFFFu);
}
