// The order screen's six fighter renders (two sides of three members) per frame: each node slides
// and animates its fighter of the demo's "fighter/char_sel" bank, puts it into the draw-order table
// with its glowing copy, and the table draws both layers of every render into the tests' recording
// device (which draws nothing). The scene configuration is the demo's, booted as the game boots it.
// The figure to watch is the real time per iteration (one frame of all six); the goal is at most
// 0.5 ms.
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "assets/data_files.h"
#include "assets/file_contents.h"
#include "assets/pcs_sprite_draw_local.h"
#include "battle/match/battle_profile.h"
#include "core/io_job_queue.h"
#include "core/renderer.h"
#include "fake_platform_device.h"
#include "fighter/objects/anim_obj_bank.h"
#include "fighter/render/gfx_chara_sel_node.h"
#include "memory_opener.h"
#include "scene/draw_order_table.h"
#include "scene/generic_nodes.h"
#include "scene/scene_manager.h"
#include "test_folder.h"
#include "ui/gfx_dispatcher.h"

namespace {

namespace fs = std::filesystem;
using application::GfxCharaSelNode;

constexpr int kSides = 2;
constexpr int kMembers = 3;

void RunJobs() {
    application::IOJobQueue& queue = application::IOJobQueue::Instance();
    while (queue.GetOutstandingCount() > 0) queue.FetchAndRun();
}

// Every file of the folder under the name prefix; built files unmasked as the game reads them.
void PutFolder(gravnor_test::MemoryOpener& opener, const fs::path& folder, const std::string& prefix, bool built) {
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (!entry.is_regular_file()) continue;
        const std::string name = prefix + "/" + entry.path().filename().string();
        std::string bytes = gravnor_test::ReadWholeFile(entry.path());
        if (built) application::UnmaskDataFile(name, reinterpret_cast<uint8_t*>(bytes.data()), bytes.size());
        opener.Put(name, bytes);
    }
}

// The recording device under the process renderer with the demo's scene configuration booted and
// the bank loaded, once for every run of the benchmark (the scene manager boots once a process).
struct World {
    gravnor_test::FakePlatformDevice* device = nullptr;
    vorlin::VrDevice* front = nullptr;
    application::AnimObjBankPtr bank;
    vorlin::VrRefCountablePtr<application::LuaState> lua;
    bool ready = false;

    World() {
        auto [made, fake] = gravnor_test::MakeFakeDevice();
        device = fake;
        front = made.get();
        application::Renderer& renderer = application::Renderer::Instance();
        renderer.SetDevice(std::move(made));
        application::pcsdata_detail::DynamicVArray::Instance().OnRendererEvent(application::kRenderThreadStarted);
        auto opener = uikit::make_ref<gravnor_test::MemoryOpener>();
        const fs::path source = fs::path(BENCH_SOURCE_DIR) / "data";
        PutFolder(*opener, source / "script", "script", false);
        PutFolder(*opener, source / "shader", "shader", false);
        PutFolder(*opener, fs::path(BENCH_DATA_DIR) / "fighter", "fighter", true);
        application::FileContentsCache::Instance().SetFileOpener(opener);
        // Textures made on first use: a bank that makes them at load waits for a render thread.
        bank = application::AnimObjBank::GetDeferred(GfxCharaSelNode::kBankName);
        application::RegisterGenericSceneNodes();
        application::RegisterGfxCharaSelNode();
        application::SceneManager& manager = application::SceneManager::Instance();
        manager.AttachDevice(front);
        lua = application::LuaState::Create();
        manager.RegisterLuaLibrary(lua);
        for (int i = 0; i < 20 && (!manager.IsBooted() || bank->GetStatus() == application::kLoadQueued); ++i) {
            RunJobs();
            renderer.RenderFrame();
        }
        ready = manager.IsBooted() && bank->GetStatus() == application::kLoadReady;
    }
};

void BM_SixOrderScreenRendersPerFrame(benchmark::State& state) {
    static World world;
    if (!world.ready) {
        state.SkipWithError("the scenes did not boot or the bank did not load");
        return;
    }
    vorlin::VrDevice* frontDevice = world.front;
    gravnor_test::FakePlatformDevice* device = world.device;

    // Both teams of three, every render shown on the order screen.
    application::BattleProfile& profile = application::BattleProfile::Instance();
    for (int side = 0; side < kSides; ++side) {
        application::TeamRecord& team = profile.Side(side).team;
        for (int member = 0; member < kMembers; ++member) team.Append(member, static_cast<uint32_t>(side), false);
    }
    std::vector<std::unique_ptr<GfxCharaSelNode>> nodes;
    application::FilePollableSet pending;
    for (int side = 0; side < kSides; ++side) {
        for (int member = 0; member < kMembers; ++member) {
            nodes.push_back(std::make_unique<GfxCharaSelNode>(side, member, GfxCharaSelNode::kOrderScene));
            nodes.back()->CollectPendingFiles(pending);
            nodes.back()->BuildResource(*frontDevice);
            const application::GFX_Value start[] = {static_cast<double>(side), static_cast<double>(member)};
            application::BroadcastUIEvent("NodeEventCharaSelPlayStart", start, 2);
        }
    }

    application::DrawOrderTable table;
    size_t draws = 0;
    for (auto _ : state) {
        for (const auto& node : nodes) node->UpdateSceneContents(table);
        table.Update(*frontDevice);
        table.Clear();
        draws = device->Draws().size();
        device->ForgetRecords();
    }
    state.counters["draws_per_frame"] = static_cast<double>(draws);

    nodes.clear();
    for (int side = 0; side < kSides; ++side) profile.Side(side).team = {};
}
BENCHMARK(BM_SixOrderScreenRendersPerFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
