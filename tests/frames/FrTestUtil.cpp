#include "frames/FrTestUtil.h"

#include "frames/FrFont.h"

#include <cstdio>

namespace kvtest {

namespace {

constexpr u32 kFontKey = 0x6F667267;    // "grfo"
constexpr u32 kDeviceKey = 0x76647267;  // "grdv"

FakeGr::Object* Live(HHandle h, u32 key, const char* what) {
    if (!h || !h->object || h->accessKey != key) {
        ADD_FAILURE() << what << ": not a live handle of the fake";
        return nullptr;
    }
    return static_cast<FakeGr::Object*>(h->object);
}

HHandle NewFont(u32 a, u32 b) {
    return HandleCreate(new FakeGr::Object(&Gr().liveFonts, a, b), "HGrFont", kFontKey);
}

const FrGraphicsServices kFake = {
    [](HHandle device) {
        Live(device, kDeviceKey, "EvtGrBindDevice");
        if (Gr().bound) ADD_FAILURE() << "a second device bound";
        Gr().bound = device;
        Gr().Add("bind");
    },
    [](HHandle) -> u32 {
        Gr().Add("apply");
        return 1;
    },
    [](HHandle, u32 flags, const u32* rgba) {
        Gr().Add("clear " + std::to_string(flags) + " " + std::to_string(*rgba));
    },
    [](HHandle, u32 mode, u32 setting) -> u32 { return Gr().modeSettings[mode][setting]; },
    [](HHandle, u32 mode, u32 setting, u32 value) {
        Gr().modeSettings[mode][setting] = value;
        Gr().Add("set " + std::to_string(mode) + " " + std::to_string(setting) + " " +
                 std::to_string(value));
    },
    [](HHandle) { Gr().Add("present"); },
    [](u32 kind) { Gr().Add("identity " + std::to_string(kind)); },
    [](u32 kind, const float* s, const float* t) {
        Gr().Add("scaletranslate " + std::to_string(kind) + " " + Num(s[0]) + " " + Num(s[1]) +
                 " " + Num(s[2]) + " " + Num(t[0]) + " " + Num(t[1]) + " " + Num(t[2]));
    },
    [](u32 kind, const float* t) {
        Gr().Add("translate " + std::to_string(kind) + " " + Num(t[0]) + " " + Num(t[1]) + " " +
                 Num(t[2]));
    },
    [](float* out, u32 farPlane, float x, float y) {
        Gr().Add("screentoworld " + std::to_string(farPlane) + " " + Num(x) + " " + Num(y));
        out[0] = out[1] = 0;
        out[2] = Gr().screenZ;
    },
    [](u32 kind, const float* r, float depth) {
        Gr().Add("ortho " + std::to_string(kind) + " " + Num(r[0]) + " " + Num(r[1]) + " " +
                 Num(r[2]) + " " + Num(r[3]) + " " + Num(depth));
    },
    [](u32 autoLevels, const u32* metrics) -> HHandle {
        Gr().Add("fontcreate " + std::to_string(autoLevels) + " " + std::to_string(metrics[0]) +
                 " " + std::to_string(metrics[1]));
        return NewFont(metrics[0], metrics[1]);
    },
    []() -> HHandle {
        Gr().Add("fontdefault");
        return NewFont(18, 21);
    },
    [](HHandle font, u32 first, u32 end, const char16_t*) {
        Live(font, kFontKey, "GrFontAddRange");
        Gr().Add("fontrange " + std::to_string(first) + " " + std::to_string(end));
    },
    [](u32* out, HHandle font) {
        FakeGr::Object* f = Live(font, kFontKey, "GrFontGetMetrics");
        out[0] = f ? f->a : 0;
        out[1] = f ? f->b : 0;
    },
};

u32 Recording(u32 n, const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    FrameWorld& fw = Frames();
    fw.log.push_back({info->frameId, info->code, w, l, n, info->flags, info->index});
    if (info->code == FR_MSG_CLASS_QUERY && fw.base[n] >= 0) {
        auto* q = reinterpret_cast<FrClassQuery*>(w);
        *q->outBase = RecProc(u32(fw.base[n]));
        *q->outFlags = fw.baseFlags[n];
        *q->outParam = q->param + 1;
    }
    if (info->code == FR_MSG_MEASURE) {
        for (const auto& m : fw.measure)
            if (m.first == info->frameId) *reinterpret_cast<FrMeasureMsg*>(w)->out = m.second;
    }
    if (fw.react) {
        if (const u32 r = fw.react(n, info, w, l)) return r;
    }
    return FrameDefProc(info, w, l);
}

template <u32 N>
u32 Proc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return Recording(N, info, w, l);
}

}  // namespace

FakeGr& Gr() {
    static FakeGr g;
    return g;
}

const FrGraphicsServices& FakeGrServices() {
    return kFake;
}

FakeGr::Object* FakeFont(HHandle font) {
    return Live(font, kFontKey, "font");
}

std::string Num(float v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", double(v));
    return text;
}

FrameWorld& Frames() {
    static FrameWorld w;
    return w;
}

FrProc RecProc(u32 n) {
    static const FrProc procs[8] = {Proc<0>, Proc<1>, Proc<2>, Proc<3>,
                                    Proc<4>, Proc<5>, Proc<6>, Proc<7>};
    return procs[n];
}

std::vector<Msg> Logged(u32 frame, std::initializer_list<u32> codes) {
    std::vector<Msg> out;
    for (const Msg& m : Frames().log) {
        if (frame && m.frame != frame) continue;
        for (u32 c : codes)
            if (m.code == c) out.push_back(m);
    }
    return out;
}

void FrameTest::SetUp() {
    GameContextTest::SetUp();
    Gr().~FakeGr();
    new (&Gr()) FakeGr;
    Frames() = FrameWorld{};
    FrSetGraphicsServices(&kFake);
    Gr().device = HandleCreate(new FakeGr::Object(&Gr().liveDevices), "HGrDevice", kDeviceKey);
    Start();
    Enter();
    FrFontResetTable();
    FrFontSetStep(0);
    FrInit(Gr().device);
    Gr().calls.clear();
}

void FrameTest::TearDown() {
    Enter();
    Frames().react = nullptr;
    FrShutdown();
    FrFontResetTable();
    EXPECT_EQ(Gr().liveFonts, 0u) << "fonts left open";
    FrSetGraphicsServices(nullptr);
    HandleClose(Gr().device);
    GameContextTest::TearDown();
}

}  // namespace kvtest
