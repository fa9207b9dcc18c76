// What a player waits for on entering a world: the map entry's stages on the
// running UI (travel, map load with the terrain, the own character's
// arrival, the first world frame), then the world view's frame time at 1, 2
// and 8 drawing threads with the camera still and with the character walking.
// Headless, on the software device at 1024x768, on the flat test map. No
// peer does this work; the figures are the baseline later changes are held to.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <ctime>
#include <string>

#include "avatars/AvChar.h"
#include "avatars/CpsBase.h"
#include "graphics/core/GrDev.h"
#include "graphics/d3d9/Dx9Dev.h"
#include "image/ImgDds.h"
#include "image/ImgMem.h"
#include "mdlwrite/MwModel.h"
#include "host/gpu/GpuFrameSink.h"
#include "host/gpu/GpuThreads.h"
#include "host/win/HostWin.h"
#include "ui/GameUi.h"

namespace {

using Clock = std::chrono::steady_clock;

// The game-UI harness laid out over a 1024x768 window.
class World : public kvtest::GameUi {
public:
    World() { layOut = true; }
    void TestBody() override {}
    // The device's back buffer takes the window's size, as the device window's
    // size message sets it in the program; the screen is made large enough.
    void Start(u32 width = 1024, u32 height = 768) {
        SetUp();
        // As the program's start-up does: creatures are built from the
        // character client's class records.
        CpsSetCharacterServices(AvCharCharacterCalls());
        host::ScreenSet({0, 0, 2560, 1440}, {0, 0, 2560, 1400});
        Do([&] {
            const u32 mode = GrDeviceGetMode(nullptr);
            GrDeviceSetSetting(nullptr, mode, GR_SETTING_WIDTH, width);
            GrDeviceSetSetting(nullptr, mode, GR_SETTING_HEIGHT, height);
            GrDeviceApplySettings(nullptr);
        });
        ShowWindow(width, height);
    }
    // Pixels the device has written so far, into every target (the screen's and
    // the others).
    u64 PixelsWritten() {
        u64 n = 0;
        Do([&] {
            if (IDx9::DxDevice* dx = IDx9::DeviceRecord(GrDeviceDefaultId()); dx && dx->device)
                n = dx->device->pixelsDrawn();
        });
        return n;
    }
    void Stop() {
        TearDown();
        CpsSetCharacterServices(nullptr);
    }
    // count other characters on a grid in front of the own one (it faces +x,
    // the camera looks over its shoulder), each a textured body of about a
    // thousand triangles: a non-player class whose model is written here.
    void Others(u32 count) {
        using kvtest::F32;
        using kvtest::Pt;
        using loopsrv::Num;
        if (!count) return;
        WriteBody();
        const float inf = __builtin_inff();
        Recv(87, {Num(kNpc), Num(0), Num(0), Num(kBodyFile), Num(0), Num(0), Num(0), Num(0), loopsrv::Text(u"Bo")});
        for (u32 i = 0; i < count; ++i) {
            const u32 agent = 1000 + i;
            const float x = kSpawn[0] + 60.0f + 60.0f * float(i / 8), y = kSpawn[1] + 60.0f * (float(i % 8) - 3.5f);
            Recv(34, {Num(agent), Num(kChCliNpcBase + kNpc), Num(1), Num(0), Pt(x, y), Num(0), Pt(-1, 0), Num(0),
                      F32(100), F32(1), F32(10), Num(0), F32(0), Num(0), Num(0), Num(1000), Num(0), Pt(0, 0),
                      Pt(inf, inf), Num(0), Num(0), Pt(inf, inf), Num(0)});
        }
        Run(16);
    }
    static constexpr u32 kNpc = 7, kBodyFile = 0x4210, kSkinFile = 0x4211;

    void WriteFile(u32 id, const u8* bytes, u32 size) {
        HFile f = FileOpenId(id, kFileWrite, nullptr);
        if (!f) return;
        FileWrite(f, bytes, size);
        HandleClose(f);
    }
    // A capsule 110 units high (z grows downwards) of 24 x 24 quads, standing
    // on its base, wearing a 256 x 256 mipmapped picture.
    void WriteBody() {
        const u32 around = 24, rows = 24;
        const float radius = 18, height = 110, pi = 3.14159265f;
        MwPart p;
        p.setCount = 1;
        for (u32 r = 0; r <= rows; ++r) {
            const float t = float(r) / float(rows), a = pi * t;
            // Half spheres at both ends, a straight side between.
            const float z = -(radius - radius * std::cos(a) + (height - 2 * radius) * t);
            const float ring = radius * std::sin(a);
            for (u32 k = 0; k <= around; ++k) {
                const float b = 2 * pi * float(k) / float(around);
                const float nx = std::cos(b) * std::sin(a), ny = std::sin(b) * std::sin(a), nz = std::cos(a);
                p.positions.insert(p.positions.end(), {ring * std::cos(b), ring * std::sin(b), z});
                p.normals.insert(p.normals.end(), {nx, ny, nz});
                p.coords.insert(p.coords.end(), {float(k) / float(around), t});
            }
        }
        for (u32 r = 0; r < rows; ++r)
            for (u32 k = 0; k < around; ++k) {
                const u16 a = u16(r * (around + 1) + k), b = u16(a + around + 1);
                p.indices.insert(p.indices.end(), {a, b, u16(a + 1), u16(a + 1), b, u16(b + 1)});
            }
        MwModel m;
        m.parts = {p};
        MwMaterial mat;
        mat.stages = {MwStage{}};
        m.materials = {mat};
        char16_t skin[8] = {};
        FileIdToName(kSkinFile, skin);
        m.textures = {skin};
        // Bounds sets 0 to 2: radius, top and base.
        m.bounds.assign(48, 0);
        for (u32 set = 0; set < 3; ++set) {
            m.bounds[16 * set] = u8(set);
            const float v[3] = {radius, 0, -height};
            std::memcpy(&m.bounds[16 * set + 4], v, 12);
        }
        m.sequences = {{1, 0, 10000000, 0, 0, 0, 0}};
        MwBoneTrack track;
        track.values = {1, 2, 3, 4};
        m.tracks = {track};
        m.trackWord = 2;
        const std::vector<u8> model = MwWriteModel(m);
        WriteFile(kBodyFile, model.data(), u32(model.size()));
        // A checked picture in two colours, with its mipmap chain.
        const ImgSize size{256, 256};
        const u32 levels = ImgCalcLevelCount(size);
        u8** image = ImgMemCreate(A8R8G8B8, size, 0, nullptr);
        for (u32 l = 0; l < levels; ++l) {
            const u32 side = 256 >> l;
            u32* px = reinterpret_cast<u32*>(image[l]);
            for (u32 y = 0; y < side; ++y)
                for (u32 x = 0; x < side; ++x)
                    px[y * side + x] = (((x << l) / 32 + (y << l) / 32) & 1) ? 0xFF8A4B2Fu : 0xFFD9B38Cu;
        }
        TArray<u8> dds;
        if (ImgDdsWrite(image, A8R8G8B8, size, levels, dds)) WriteFile(kSkinFile, dds.Ptr(), dds.Count());
        MemFree(image);
    }

    using GameUi::Arrive;
    using GameUi::Bind;
    using GameUi::EnterWorld;
    using GameUi::LoadMap;
    using GameUi::Travel;
    using GameUi::KeyDown;
    using GameUi::KeyUp;
    using GameUi::Recv;
    using GameUi::Run;
    using GameUi::Picture;
    using GameUi::View;
    using GameUi::WasSent;
};

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// CPU time of the whole process (every thread), in seconds: on a shared machine
// the CPU a frame costs says more than its wall time.
double ProcessCpu() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

// The entry's stages, each timed by hand around its records; the figures are
// per entry.
void BM_EntryStages(benchmark::State& state) {
    double travel = 0, load = 0, arrival = 0, first = 0;
    for (auto _ : state) {
        state.PauseTiming();
        World w;
        w.Start();
        state.ResumeTiming();
        const Clock::time_point t0 = Clock::now();
        w.Travel(12, 0);
        const Clock::time_point t1 = Clock::now();
        w.LoadMap();
        const Clock::time_point t2 = Clock::now();
        // The own character's arrival brings up the world view.
        w.Arrive(40);
        const Clock::time_point t3 = Clock::now();
        w.Run(16);
        const Clock::time_point t4 = Clock::now();
        travel += Seconds(t0, t1), load += Seconds(t1, t2), arrival += Seconds(t2, t3), first += Seconds(t3, t4);
        state.PauseTiming();
        w.Stop();
        state.ResumeTiming();
    }
    const double n = double(state.iterations());
    state.counters["travel_ms"] = 1000 * travel / n;
    state.counters["map_load_ms"] = 1000 * load / n;
    state.counters["arrival_ms"] = 1000 * arrival / n;
    state.counters["first_frame_ms"] = 1000 * first / n;
}
BENCHMARK(BM_EntryStages)->Unit(benchmark::kMillisecond)->Iterations(3);

// One 16 ms frame of the world view; range(0) drawing threads, range(1)
// walking (the key bound to forward held), range(2) the window's width (768 or
// 1080 rows with it), range(3) other characters in sight. cpu_ms: the CPU of
// all threads per frame.
void BM_WorldFrame(benchmark::State& state) {
    World w;
    const bool wide = state.range(2) > 1024;
    w.Start(wide ? 1920 : 1024, wide ? 1080 : 768);
    w.EnterWorld(12, 0, 40);
    w.Others(u32(state.range(3)));
    w.Run(3000);  // the loading screen fades and the camera settles
    host::GpuSetThreadCount(u32(state.range(0)));
    if (state.range(1)) {
        w.Bind(173, 'W');
        w.KeyDown('W');
        w.Run(32);
    }
    const u64 written0 = w.PixelsWritten();
    const double cpu0 = ProcessCpu();
    for (auto _ : state) w.Run(16);
    state.counters["cpu_ms"] = 1000 * (ProcessCpu() - cpu0) / double(state.iterations());
    // overdraw: pixels written per frame over the picture's own.
    const double perFrame = double(w.PixelsWritten() - written0) / double(state.iterations());
    state.counters["written_px"] = perFrame;
    state.counters["overdraw"] = perFrame / (double(w.Picture().width) * w.Picture().height);
    // The picture's own size, so a figure can't be taken of a smaller back buffer.
    state.counters["picture_w"] = w.Picture().width;
    state.counters["picture_h"] = w.Picture().height;
    // KV_BENCH_PICTURES=folder keeps each case's last picture, to see what was drawn.
    if (const char* folder = std::getenv("KV_BENCH_PICTURES")) {
        const host::GpuFrameBuffer& p = w.Picture();
        std::string name = std::string(folder) + "/world";
        for (s64 i = 0; i < 4; ++i) name += "_" + std::to_string(state.range(i));
        host::GpuWritePng(name + ".png", p.width, p.height, p.pixels.data(), p.width, false);
    }
    if (state.range(1)) w.KeyUp('W');
    host::GpuSetThreadCount(0);
    w.Stop();
}
BENCHMARK(BM_WorldFrame)
    ->ArgsProduct({{1, 2, 8}, {0, 1}, {1024}, {0}})
    ->Args({8, 0, 1920, 0})
    ->Args({8, 1, 1920, 0})
    ->Args({8, 0, 1024, 16})
    ->Args({8, 0, 1024, 64})
    ->ArgNames({"threads", "walking", "width", "others"})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
