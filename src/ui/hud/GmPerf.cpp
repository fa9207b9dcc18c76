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

namespace {

constexpr u32 kLineText = 1115;
constexpr u32 kTextLayer = 6;
constexpr u32 kWhite = 0xFFFFFFFF;
constexpr float kUpdateSeconds = 1.0f;
constexpr u32 kSeries = 5;

struct Window {
    u32 frame = 0;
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

u32 Stat(u32 kind) { return M().hooks.stat ? M().hooks.stat(kind) : SndGetStat(kind); }
u32 Rate(u32 direction) { return M().hooks.rate ? M().hooks.rate(direction) : MsgPerfGetRate(direction); }

void Update(const EvtInfo*, const void*) {
    const u32 receive = Rate(1), send = Rate(0);
    const u16* line = TextFormat(kLineText, {TextNum(1, GrPerfCounterGet(GR_PERF_PARTS_QUEUED, GR_PERF_LAST_FRAME)),
                                             TextNum(2, GrPerfCounterGet(GR_PERF_FRAMES, GR_PERF_WINDOW)),
                                             TextNum(3, std::max(receive, send))});
    for (Window* w : M().open) {
        w->raw.clear();
        for (const u16* c = line; c && *c; ++c) w->raw.push_back(char16_t(*c));
        FrTextSetString(FrFrameFromId(w->frame), reinterpret_cast<const u16*>(w->raw.c_str()), 0);
    }
    EvtSetTimer(Update, 0, kUpdateSeconds);
}

void Open(u32 frame) {
    FrameSetMouseFlags(frame, 0, ~0u);
    FrameRegisterNotify(frame, FrMsgDraw);
    Module& m = M();
    const bool first = m.open.empty();
    m.open.push_back(new Window{frame, {}, {}});
    if (!first) return;
    static const char16_t* const kNames[kSeries] = {u"Sounds", u"Streams", u"Scripts", u"Memory", u"Cache Misses"};
    // Bytes blue, green, red, alpha: green, yellow, light blue, red, magenta.
    static const u32 kColours[kSeries] = {0xFF00FF00, 0xFFFFFF40, 0xFF8080FF, 0xFFFF0000, 0xFFFF00FF};
    static const float kScale[2] = {0.0f, 100.0f};
    m.graph = GrPerfGraphCreate(u"Sounds", kSeries, kNames, kColours, kScale, 0, nullptr);
    EvtSetTimer(Update, 0, 0.0f);
}

void Close(Window* w) {
    Module& m = M();
    m.open.erase(std::find(m.open.begin(), m.open.end(), w));
    delete w;
    if (!m.open.empty()) return;
    EvtKillTimer(Update, 0);
    HandleClose(m.graph);
    m.graph = nullptr;
}

void Sample() {
    if (!M().graph) return;
    const float values[kSeries] = {float(Stat(0)), float(Stat(1)), float(Stat(2)),
                                   float(Stat(3)) * (1.0f / 1048576.0f), float(Stat(4))};
    GrPerfGraphSetValues(M().graph, values);
}

}  // namespace

HGrPerfGraph GmPerfGetGraph() { return M().graph; }

void GmPerfSetHooksForTest(const GmPerfTestHooks* hooks) { M().hooks = hooks ? *hooks : GmPerfTestHooks{}; }

u32 GmPerfProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    Window* s = info->data ? reinterpret_cast<Window*>(*info->data) : nullptr;
    if (info->code == FrMsgAttach) {
        const u32 r = FrameDefProc(info, w, l);
        Open(info->frameId);
        if (info->data) *info->data = uintptr_t(M().open.back());
        return r;
    }
    if (!s) return FrameDefProc(info, w, l);
    KV_ASSERTM(s->frame == info->frameId, "GmPerf: the state of another frame");
    switch (info->code) {
        case FrMsgDetach:
            *info->data = 0;
            Close(s);
            return FrameDefProc(info, w, l);
        case FrMsgPaint: {
            const auto* p = reinterpret_cast<const FrPaintInfo*>(w);
            if (p && !s->display.empty())
                FrameAddText(s->frame, s->display.c_str(), u32(s->display.size()),
                             {0, 0, p->clientWidth, p->clientHeight}, FR_TEXT_SINGLE_LINE, -1, 0, kWhite, nullptr, kTextLayer);
            return 0;
        }
        case FrMsgFont:
            FrameInvalidateLayout(s->frame);
            FrameClearContent(s->frame);
            return FrameDefProc(info, w, l);
        case FrMsgTextReady: {
            const auto* t = reinterpret_cast<const FrTextReadyMsg*>(w);
            s->display = t && t->text ? t->text : u"";
            FrameClearContentLayer(s->frame, 1u << kTextLayer);
            FrameInvalidateLayout(s->frame);
            return 0;
        }
        case FrMsgFontsChanged:
            if (!s->raw.empty()) FrTextSetString(FrFrameFromId(s->frame), reinterpret_cast<const u16*>(s->raw.c_str()), 0);
            return FrameDefProc(info, w, l);
        case FrMsgDraw: Sample(); return 0;
        default: return FrameDefProc(info, w, l);
    }
}
