// One translation lookup with the demo's translation script in the main Lua state: a message id
// asked through the protected form, as the UI kit's translator state and the credit line ask,
// and through "Translator.IDConvert" from a script loop, as the game scripts ask. The script
// arrives the game's way (the translator's own load, polled by the renderer's frames on the
// tests' fake device). The figure to watch is `lookup_us`; the goal is at most 5 microseconds.
#include <benchmark/benchmark.h>

#include <lua.h>

#include <chrono>
#include <string>

#include "assets/file_contents.h"
#include "core/io_job_queue.h"
#include "core/renderer.h"
#include "fake_platform_device.h"
#include "game/game_translator.h"
#include "memory_opener.h"
#include "save/owner_setting.h"
#include "script/script_host.h"
#include "test_folder.h"

namespace {

using application::GameTranslator;

constexpr int kLookupsPerIteration = 1000;
constexpr int kFramesToArrive = 4;
constexpr int32_t kFrench = 4;
constexpr const char* kMessageId = "PRESS_START";

// The demo's translation script as the data folder holds it.
std::string DemoScript() { return gravnor_test::ReadWholeFile(TRANSLATE_BENCH_SOURCE_DIR "/data/ui/translate.lua"); }

// The renderer on the fake device, the demo script served from memory and the translator
// started on a fresh main state; torn down when it goes.
class TranslatorWorld {
public:
    TranslatorWorld() {
        auto [front, device] = gravnor_test::MakeFakeDevice();
        renderer_.SetDevice(std::move(front));
        auto opener = uikit::make_ref<gravnor_test::MemoryOpener>();
        opener->Put(GameTranslator::kScriptPath, DemoScript());
        application::FileContentsCache::Instance().SetFileOpener(opener);
        application::MainLuaState = application::LuaState::Create();
        application::OwnerSetting::Instance().SetLanguage(kFrench);
        GameTranslator::Initialize();
        application::IOJobQueue& queue = application::IOJobQueue::Instance();
        for (int frame = 0; frame < kFramesToArrive && !GameTranslator::Instance().IsFinished(); ++frame) {
            while (queue.GetOutstandingCount() > 0) queue.FetchAndRun();
            renderer_.RenderFrame();
        }
    }
    ~TranslatorWorld() {
        renderer_.Shutdown();
        // The shutdown drops the renderer's updaters; the next world's frames run the empty ones.
        renderer_.SetFrameUpdater({});
        renderer_.SetDrawUpdater({});
        renderer_.SetThirdUpdater({});
        application::FileContentsCache::Instance().SetFileOpener(nullptr);
        application::MainLuaState.Reset();
    }

    bool Ready() const { return GameTranslator::Instance().IsReady(); }

private:
    application::Renderer& renderer_ = application::Renderer::Instance();
};

// The lookups' rate, and the wall time of one lookup over the timed loop.
void ReportLookups(benchmark::State& state, std::chrono::steady_clock::duration elapsed) {
    const double lookups = static_cast<double>(state.iterations()) * kLookupsPerIteration;
    state.SetItemsProcessed(static_cast<int64_t>(lookups));
    state.counters["lookup_us"] = std::chrono::duration<double, std::micro>(elapsed).count() / lookups;
}

void BM_ProtectedLookup(benchmark::State& state) {
    TranslatorWorld world;
    if (!world.Ready()) {
        state.SkipWithError("the translation script did not run");
        return;
    }
    application::Translator& translator = application::Translator::Instance();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        for (int i = 0; i < kLookupsPerIteration; ++i)
            benchmark::DoNotOptimize(translator.ProtectedConvertMessageID(kMessageId));
    }
    ReportLookups(state, std::chrono::steady_clock::now() - start);
}
BENCHMARK(BM_ProtectedLookup)->Unit(benchmark::kMicrosecond);

void BM_ScriptLookup(benchmark::State& state) {
    TranslatorWorld world;
    if (!world.Ready()) {
        state.SkipWithError("the translation script did not run");
        return;
    }
    lua_State* L = application::MainLuaState->MainState();
    const std::string loop = "function lookups(n) local convert, id = Translator.IDConvert, '" +
                             std::string(kMessageId) + "' for i = 1, n do convert(id) end end";
    if (application::MainLuaState->RunChunk(loop.data(), loop.size(), "Lookups") != 0) {
        state.SkipWithError("the loop did not load");
        return;
    }
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        lua_getglobal(L, "lookups");
        lua_pushnumber(L, kLookupsPerIteration);
        lua_call(L, 1, 0);
    }
    ReportLookups(state, std::chrono::steady_clock::now() - start);
}
BENCHMARK(BM_ScriptLookup)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
