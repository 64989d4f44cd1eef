// The demo's heads-up display played by a movie scene node in the headless engine on the tests'
// recording device (no OpenGL), one game frame (Renderer::RenderFrame) per iteration: the node's
// update advances the movie, whose script makes its 10 external calls through the bridge into
// the "game" table, and the draw displays it through the UI renderer back-end. Side 0's health
// changes every frame, so the health gauge moves and changes colour as in a fight. Counted: the
// calling thread's CPU per frame (`frame_cpu_ms`, goal at most 0.6), the external calls per frame
// (`external_calls_per_frame`, 10) and the device's draw calls per frame (`draws_per_frame`). The engine boots once per
// process, so the benchmark runs once, for a fixed count of frames (no repetitions).
//   build/bench/hud_node_bench
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

#include "bench_support.h"
#include "core/renderer.h"
#include "device_fixtures.h"
#include "engine/device.h"
#include "engine/platform/device_impl_local.h"
#include "fighter/player_port.h"
#include "gfxshot/screen_shot.h"
#include "ui/external_interface_handler.h"

namespace {

constexpr int kScreenWidth = 1280;
constexpr int kScreenHeight = 720;
// Health lost per frame, so that the gauge runs from full to empty again and again.
constexpr int32_t kHealthStep = 7;

uint64_t g_externalCalls = 0;
uint64_t g_draws = 0;

void CountCall(const char*, const uikit::Value*, unsigned, const application::ExternalInterfaceHandler::Answer&) {
    ++g_externalCalls;
}

void BM_HudNodeOnTheRecordingDevice(benchmark::State& state) {
    auto front = gravnor_test::MakeRecordingFront(kScreenWidth, kScreenHeight);
    auto* device = static_cast<vorlin::platform::DeviceImpl*>(front->Platform());
    if (!device) {
        state.SkipWithError("no recording device");
        return;
    }
    application::Renderer& renderer = application::Renderer::Instance();
    renderer.SetDevice(std::move(front));
    {
        gfxshot::ScreenPlayer player(renderer);
        if (const std::string error = player.Start("hud.lua", HUD_BENCH_DATA_DIR, ""); !error.empty()) {
            state.SkipWithError(error.c_str());
        } else {
            application::HealthGauge& health = application::PlayerPort::Instance().Controller(0).health;
            const auto frame = [&] {
                health.current = health.current > kHealthStep ? health.current - kHealthStep : health.maximum;
                gfx::RecordingLog* log = device->GetNativeDevice().recording();
                if (log) log->Reset();  // kept from growing
                player.Frame();
                if (log) g_draws += static_cast<uint64_t>(log->Count(gfx::RecordedOp::kDraw));
            };
            frame();  // the glyphs cached and the shapes built
            application::ExternalInterfaceHandler::SetCallWatcher(&CountCall);
            g_externalCalls = g_draws = 0;
            const double cpuStart = bench_support::CallingThreadCpuSeconds();
            for (auto _ : state) frame();
            const double frames = static_cast<double>(state.iterations());
            state.counters["frame_cpu_ms"] = (bench_support::CallingThreadCpuSeconds() - cpuStart) * 1e3 / frames;
            state.counters["external_calls_per_frame"] = static_cast<double>(g_externalCalls) / frames;
            state.counters["draws_per_frame"] = static_cast<double>(g_draws) / frames;
            application::ExternalInterfaceHandler::SetCallWatcher(nullptr);
        }
    }
    renderer.Shutdown().reset();
}

// One run: the scene manager and the game's services are process-wide.
BENCHMARK(BM_HudNodeOnTheRecordingDevice)->Unit(benchmark::kMicrosecond)->Iterations(3000);

}  // namespace

BENCHMARK_MAIN();
