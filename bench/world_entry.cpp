// What a player waits for on entering a world: the map entry's stages on the
// running UI (travel, map load with the terrain, the own character's
// arrival, the first world frame), then the world view's frame time at 1, 2
// and 8 drawing threads with the camera still and with the character walking.
// Headless, on the software device at 1024x768, on the flat test map. No
// peer does this work; the figures are the baseline later changes are held to.

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>

#include "graphics/core/GrDev.h"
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
        host::ScreenSet({0, 0, 2560, 1440}, {0, 0, 2560, 1400});
        Do([&] {
            const u32 mode = GrDeviceGetMode(nullptr);
            GrDeviceSetSetting(nullptr, mode, GR_SETTING_WIDTH, width);
            GrDeviceSetSetting(nullptr, mode, GR_SETTING_HEIGHT, height);
            GrDeviceApplySettings(nullptr);
        });
        ShowWindow(width, height);
    }
    void Stop() { TearDown(); }
    // count other players' characters on a grid around the spawn point, in
    // sight of the camera.
    void Others(u32 count) {
        using kvtest::F32;
        using kvtest::Pt;
        using loopsrv::Num;
        const float inf = __builtin_inff();
        for (u32 i = 0; i < count; ++i) {
            const u32 player = kPlayer + 1 + i, agent = 1000 + i;
            const float x = kSpawn[0] + 60.0f * float(s32(i % 8) - 4), y = kSpawn[1] + 120.0f + 60.0f * float(i / 8);
            Recv(89, {Num(player), loopsrv::Text(u"Bo")});
            Recv(90, {Num(player), Num(agent), Num(0x00300001), Num(0), Num(0), Num(0), loopsrv::Text(u"Bo")});
            Recv(34, {Num(agent), Num(kChCliPlayerBase + player), Num(1), Num(0), Pt(x, y), Num(0), Pt(1, 0), Num(0),
                      F32(100), F32(1), F32(10), Num(0), F32(0), Num(0), Num(0), Num(1000), Num(0), Pt(0, 0),
                      Pt(inf, inf), Num(0), Num(0), Pt(inf, inf), Num(0)});
            Recv(36, {Num(agent), Num(3)});
        }
        Run(16);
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
    const double cpu0 = ProcessCpu();
    for (auto _ : state) w.Run(16);
    state.counters["cpu_ms"] = 1000 * (ProcessCpu() - cpu0) / double(state.iterations());
    // The picture's own size, so a figure can't be taken of a smaller back buffer.
    state.counters["picture_w"] = w.Picture().width;
    state.counters["picture_h"] = w.Picture().height;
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
