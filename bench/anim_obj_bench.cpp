// Animation objects per battle frame: 200 objects with states, each running a step function that
// sets an image and two rectangles, a property driver and a move driver, with an event posted
// every few frames, ticked, moved and drawn through the draw-order table into the tests'
// recording device (which draws nothing). The figure to watch is the real time per iteration (one
// frame of all 200 objects); the goal is under 1 ms on one core.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "assets/file_contents.h"
#include "assets/pcs_format.h"
#include "assets/pcs_sprite_draw_local.h"
#include "core/io_job_queue.h"
#include "core/renderer.h"
#include "fake_platform_device.h"
#include "fighter/objects/anim_obj.h"
#include "fighter/objects/anim_obj_bank.h"
#include "memory_opener.h"
#include "pcs/pcs_writer.h"
#include "scene/draw_order_table.h"
#include "script/named_event.h"

namespace {

using application::AnimObj;
using application::AnimObjListPtr;

constexpr int kObjects = 200;
constexpr int kEventEvery = 7;  // frames between two events posted to an object
constexpr int32_t kActionEndId = 5;

// Two states that swap on event 10 and on the end of their actions; the move swings back and forth.
constexpr const char* kScript = R"(
local function show(self) self:SetImage(0, 4, -4, 1, 1) self:SetRect(0, 0, 0, 4, 4) self:SetRect(1, 2, 2, 1, 1) end
actions = {
  { { 3, nil, show }, { 3, nil, show }, 1 },
  { { 2, nil, show }, { 4, nil, show } },
}
moves = { { function(v) return 0.01 end, function(v) return -v end } }
variables = { { function(v) return 100 end, function(v) return v - 1 end } }
objects = {
  runner = {
    states = { { [10] = 2 }, { [10] = 1, [5] = 1 } },
    behaviors = { function(self) return 1 end, function(self) return 2 end },
  },
}
)";

class BenchHook final : public application::AnimObjHook {
public:
    void OnRegister(AnimObj&) override {}
    application::DrawMethodPtr SelectDrawMethod(AnimObj&, int32_t, uint32_t, uint32_t, int32_t&) override {
        return method_;
    }
    application::AnimObjHookPtr GetChildHook(AnimObj&, int32_t) override { return {}; }

private:
    application::DrawMethodPtr method_ = application::DrawMethod::MakeRTSelectOnly(0);
};

void BM_TwoHundredObjectsPerFrame(benchmark::State& state) {
    auto [front, device] = gravnor_test::MakeFakeDevice();
    application::Renderer& renderer = application::Renderer::Instance();
    renderer.SetDevice(std::move(front));
    application::pcsdata_detail::DynamicVArray::Instance().OnRendererEvent(application::kRenderThreadStarted);
    auto opener = uikit::make_ref<gravnor_test::MemoryOpener>();
    application::FileContentsCache::Instance().SetFileOpener(opener);
    application::EngineEventIds[static_cast<size_t>(application::EngineEvent::kActionEnd)] = kActionEndId;

    namespace fmt = application::pcs_format;
    application::pcs_tools::ContainerSpec spec;
    spec.textures.push_back({fmt::kFourCcL8, true, 4, 1, {std::string(256, 'a')}});
    spec.images.push_back({"NORMAL", {{0, 0, 8, 8, 0, 0}}});
    opener->Put("bench/runner.lua", kScript);
    opener->Put("bench/runner.pcs", application::pcs_tools::WriteContainer(spec));
    application::AnimObjBankPtr bank = application::AnimObjBank::GetDeferred("bench/runner");
    for (int i = 0; i < 4 && bank->GetStatus() == application::kLoadQueued; ++i) {
        while (application::IOJobQueue::Instance().GetOutstandingCount() > 0)
            application::IOJobQueue::Instance().FetchAndRun();
        renderer.RenderFrame();
    }
    if (bank->GetStatus() != application::kLoadReady) {
        state.SkipWithError("the bank did not load");
        return;
    }

    AnimObjListPtr list = vorlin::VrMakeRef<application::AnimObjList>();
    for (int i = 0; i < kObjects; ++i) {
        AnimObjListPtr one = bank->CreateObject(vorlin::VrMakeRef<BenchHook>(), "runner", false);
        AnimObj* object = one->Front();
        object->SetPosition({static_cast<float>(i % 20) * 0.05f - 0.5f, 0, 0});
        object->SetMoveDrivers(1, 0);
        object->SetPropertyDriver(application::kPropOpacity, 1);
        list->Splice(*one);
    }
    application::DrawOrderTable table;
    int frame = 0;
    size_t draws = 0;
    for (auto _ : state) {
        ++frame;
        int index = 0;
        for (AnimObj* object = list->Front(); index < kObjects; ++index) {
            if (index % kEventEvery == frame % kEventEvery) object->PostEvent(10);
            object = static_cast<application::AnimObjLink*>(object->Next())->Object();
        }
        list->Update();
        list->UpdateFacing();
        list->Draw(table);
        table.Update(*renderer.GetDevice());
        table.Clear();
        draws = device->Draws().size();
        device->ClearDraws();
        device->ClearLog();
        device->constantWrites.clear();
        device->vertexConstants.clear();
    }
    state.counters["draws_per_frame"] = static_cast<double>(draws);

    list.Reset();
    bank.Reset();
    application::pcsdata_detail::DynamicVArray::Instance().OnRendererEvent(application::kRendererShutdown);
    renderer.RenderFrame();
    application::FileContentsCache::Instance().SetFileOpener(nullptr);
    renderer.SetDevice(nullptr);
}
BENCHMARK(BM_TwoHundredObjectsPerFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
