/*
 * Keeps one shared list of open windows, with one timer and one graph that exist only while the
 * list has members. The first window to attach creates both, and the last to detach ends both.
 * Each timer run formats a single line and hands it to every window's frame text, which comes back
 * through OnText as the string that OnPaint draws. The draw message, apart from the timer, feeds
 * the graph.
 */
#include "ui/hud/GmPerf.h"

#include <algorithm>
#include <string>
#include <vector>

#include "base/rtl/EdAssert.h"
#include "base/rtl/Handle.h"
#include "events/EvtApi.h"
#include "frames/FrApi.h"
#include "frames/FrContent.h"
#include "frames/FrLayoutPass.h"
#include "frames/FrMouse.h"
#include "frames/FrMsg.h"
#include "frames/FrText.h"
#include "net/msg/MsgConn.h"
#include "sound/SndMain.h"
#include "text/TextApi.h"
#include "text/TextEncode.h"
#include "ui/UiCtlInstance.h"

namespace {

constexpr u32 kLineText = 1115;
constexpr u32 kTextLayer = 6;
constexpr u32 kWhite = 0xFFFFFFFF;
constexpr float kUpdateSeconds = 1.0f;
constexpr u32 kSeries = 5;

struct Window : UiCtlInstance {
    std::u16string raw;      // as handed to the text store, coded
    std::u16string display;  // decoded, drawn
};

struct Module {
    std::vector<Window*> open;
    HGrPerfGraph graph = nullptr;
    GmPerfTestHooks hooks{};
};

Module& M() {
    static Module m;
    return m;
}

// The hooks are looked up at every call, so a test can swap them while windows are open.
u32 Stat(u32 kind) { return M().hooks.stat ? M().hooks.stat(kind) : SndGetStat(kind); }
u32 Rate(u32 direction) { return M().hooks.rate ? M().hooks.rate(direction) : MsgPerfGetRate(direction); }

// Sets its own timer again at the end, so the updates go on until Close kills it.
void Update(const EvtInfo*, const void*) {
    const u32 receive = Rate(1), send = Rate(0);
    const u16* line = TextFormat(kLineText, {TextNum(1, GrPerfCounterGet(GR_PERF_PARTS_QUEUED, GR_PERF_LAST_FRAME)),
                                             TextNum(2, GrPerfCounterGet(GR_PERF_FRAMES, GR_PERF_WINDOW)),
                                             TextNum(3, std::max(receive, send))});
    // The third number is the busier direction, not the sum: 300 received and 1200 sent shows
    // 1200. The coded line stays in raw so that OnFontsChanged can submit it again between
    // updates. A null line leaves raw empty.
    for (Window* w : M().open) {
        w->raw.clear();
        for (const u16* c = line; c && *c; ++c) w->raw.push_back(char16_t(*c));
        FrTextSetString(FrFrameFromId(w->frameId), reinterpret_cast<const u16*>(w->raw.c_str()), 0);
    }
    EvtSetTimer(Update, 0, kUpdateSeconds);
}

void Open(Window* w) {
    FrameSetMouseFlags(w->frameId, 0, ~0u);
    FrameRegisterNotify(w->frameId, FrMsgDraw);
    Module& m = M();
    // Must be read before the push, since it decides who creates the shared graph and timer.
    const bool first = m.open.empty();
    m.open.push_back(w);
    if (!first) return;
    static const char16_t* const kNames[kSeries] = {u"Sounds", u"Streams", u"Scripts", u"Memory", u"Cache Misses"};
    // Bytes blue, green, red, alpha: green, yellow, light blue, red, magenta.
    static const u32 kColours[kSeries] = {0xFF00FF00, 0xFFFFFF40, 0xFF8080FF, 0xFFFF0000, 0xFFFF00FF};
    static const float kScale[2] = {0.0f, 100.0f};
    m.graph = GrPerfGraphCreate(u"Sounds", kSeries, kNames, kColours, kScale, 0, nullptr);
    // A zero delay makes the first line due at once instead of a second later.
    EvtSetTimer(Update, 0, 0.0f);
}

void Close(Window* w) {
    Module& m = M();
    // The window must be in the list, because erasing end() is undefined: each Close needs one
    // earlier Open.
    m.open.erase(std::find(m.open.begin(), m.open.end(), w));
    if (!m.open.empty()) return;
    EvtKillTimer(Update, 0);
    HandleClose(m.graph);
    m.graph = nullptr;
}

void Sample() {
    if (!M().graph) return;
    // The order must match kNames. The fourth value is divided by 2^20, so 52428800 is plotted as
    // 50.
    const float values[kSeries] = {float(Stat(0)), float(Stat(1)), float(Stat(2)),
                                   float(Stat(3)) * (1.0f / 1048576.0f), float(Stat(4))};
    GrPerfGraphSetValues(M().graph, values);
}

class CWindow : public Window {
public:
    void OnAttach(uintptr_t) override { Open(this); }
    void OnDetach() override { Close(this); }
    void OnPaint(uintptr_t w) override {
        const auto* p = reinterpret_cast<const FrPaintInfo*>(w);
        if (p && !display.empty())
            FrameAddText(frameId, display.c_str(), u32(display.size()), {0, 0, p->clientWidth, p->clientHeight},
                         FR_TEXT_SINGLE_LINE, -1, 0, kWhite, nullptr, kTextLayer);
    }
    // The font message has no slot of the binding; the base hears it after.
    bool OnAnswer(const FrMsgInfo* info, uintptr_t, uintptr_t) {
        if (info->code == FrMsgFont) {
            FrameInvalidateLayout(frameId);
            FrameClearContent(frameId);
        }
        return false;
    }
    void OnText(uintptr_t w) override {
        const auto* t = reinterpret_cast<const FrTextReadyMsg*>(w);
        display = t && t->text ? t->text : u"";
        // Only the text layer is cleared, and the layout is renewed because the new text may need
        // another size.
        FrameClearContentLayer(frameId, 1u << kTextLayer);
        FrameInvalidateLayout(frameId);
    }
    void OnFontsChanged(uintptr_t) override {
        if (!raw.empty()) FrTextSetString(FrFrameFromId(frameId), reinterpret_cast<const u16*>(raw.c_str()), 0);
    }
    void OnDraw(uintptr_t) override { Sample(); }
};

}  // namespace

HGrPerfGraph GmPerfGetGraph() { return M().graph; }

void GmPerfSetHooksForTest(const GmPerfTestHooks* hooks) { M().hooks = hooks ? *hooks : GmPerfTestHooks{}; }

u32 GmPerfProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return UiCtlBind<CWindow>::Proc(info, w, l);
}
