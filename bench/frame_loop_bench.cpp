// The frame loop's own work: one frame with all twelve hook lists holding 50 no-op hooks each,
// on a device that draws nothing. The figure to watch is frame_budget_pct: the share of a
// 16.67 ms frame that this work takes (the goal is below 1%).
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

#include "core/renderer.h"
#include "fake_platform_device.h"

namespace {

class NoOpHook : public application::RendererHook {
public:
    void OnRendererEvent(uint32_t) override { benchmark::ClobberMemory(); }
};

void BM_FrameWithTwelveFullHookLists(benchmark::State& state) {
    constexpr int kHooksPerList = 50;
    uint64_t now = 0;
    application::Renderer renderer([&now] { return now += application::Renderer::kFrameMilliseconds; });
    renderer.SetDevice(gravnor_test::MakeFakeDevice().first);
    std::vector<std::unique_ptr<NoOpHook>> hooks;
    for (uint32_t list = 0; list < application::kHookListCount; ++list) {
        for (int i = 0; i < kHooksPerList; ++i) {
            hooks.push_back(std::make_unique<NoOpHook>());
            renderer.AttachHook(*hooks.back(), list);
        }
    }

    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) renderer.RenderPass();
    std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;

    double frameMs = elapsed.count() / static_cast<double>(state.iterations());
    state.counters["frame_budget_pct"] = frameMs / (1000.0 / 60.0) * 100.0;
}
BENCHMARK(BM_FrameWithTwelveFullHookLists);

}  // namespace

BENCHMARK_MAIN();
