// The fuzzing steps of the data readers: each reader through the entry the game uses, on a Lua
// state set up as the game sets it up for that file, on the fake platform device under the
// process-wide renderer with game files served from memory.
#include "reader_fuzz.h"

#include <lua.h>

#include <filesystem>
#include <fstream>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "assets/file_contents.h"
#include "assets/pcs_format.h"
#include "assets/pcs_sprite_draw_local.h"
#include "battle/stage/bg_root_node.h"
#include "core/io_job_queue.h"
#include "core/renderer.h"
#include "engine_steps.h"
#include "fake_platform_device.h"
#include "fighter/collision_engine.h"
#include "fighter/commands/command_pattern.h"
#include "fighter/commands/command_table_factory.h"
#include "fighter/objects/anim_obj.h"
#include "fighter/objects/anim_obj_bank.h"
#include "fighter/objects/anim_obj_list.h"
#include "loading_renderer.h"
#include "memory_opener.h"
#include "pcs/pcs_writer.h"
#include "scene/draw_method.h"
#include "script/data_file_report.h"
#include "script/lua_state.h"
#include "script/named_event.h"
#include "sprite_gen/figure.h"
#include "sprite_gen/sprite_gen.h"

namespace reader_fuzz {

namespace {

namespace fs = std::filesystem;
using namespace application;

// The fighters whose tables are built from a command table: the demo's and the highest id.
constexpr int32_t kFighterIds[] = {0, 1, 2, CommandTableFactory::kFighterIdLimit - 1};
// Bank indices and rectangle numbers asked of a collision table: none, the common bank and two
// more, with numbers beyond the demo's.
constexpr int32_t kFirstBankAsked = -1, kLastBankAsked = 2;
constexpr int32_t kRectKindsAsked = 24;
// The bank every bank script is loaded as: a fighter's (whose script must run and define the
// body) of an id the demo does not use.
constexpr const char* kFuzzBank = "fighter/fe";
// Frames a bank gets to load and compile; objects made of a bank, and ticks and actions of each.
constexpr int kBankSettleFrames = 4;
constexpr size_t kObjectsMade = 4;
constexpr int kActionsTried = 4;
constexpr int kTicksPerAction = 3;
// The id the steps give the action-end event (the game reads it from the event table).
constexpr int32_t kActionEndId = 5;
// Figures whose frames hold more pixels than this are read, not drawn: fuzzed canvases and
// frame counts would make each step slow, not unsafe.
constexpr int64_t kLargestDrawnFigure = int64_t{1} << 22;

std::string_view Text(std::span<const uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The fake device under the renderer and an in-memory file opener, made on the first step and
// kept for the process: the objects of banks and stages live in it.
class FuzzWorld {
public:
    static FuzzWorld& Instance() {
        static FuzzWorld world;
        return world;
    }
    gravnor_test::MemoryOpener& Opener() { return *opener_; }
    vorlin::VrDevice& Device() { return *front_; }

    // Runs the queued file loads and one renderer frame.
    static void Frame() { gravnor_test::RunFrames(1); }

private:
    FuzzWorld() {
        auto [front, device] = gravnor_test::MakeFakeDevice();
        front_ = front.get();
        opener_ = gravnor_test::StartLoadingRenderer(std::move(front));
        EngineEventIds[static_cast<size_t>(EngineEvent::kActionEnd)] = kActionEndId;
        opener_->Put(std::string(kFuzzBank) + ".pcs", OneImageSprites());
    }

    // One L8 texture of one page and one NORMAL image: the sprites beside a fuzzed bank script.
    static std::string OneImageSprites() {
        namespace fmt = pcs_format;
        pcs_tools::ContainerSpec spec;
        spec.textures.push_back({fmt::kFourCcL8, true, 4, 1, {std::string(256, 'a')}});
        spec.images.push_back({"NORMAL", {{0, 0, 8, 8, 0, 0}}});
        return pcs_tools::WriteContainer(spec);
    }

    vorlin::VrDevice* front_ = nullptr;
    uikit::Ref<gravnor_test::MemoryOpener> opener_;
};

// The folder a manifest is read from, holding the files the demo's manifests include; removed
// when the process ends.
class FigureFolder {
public:
    static const fs::path& Manifest() {
        static FigureFolder folder;
        return folder.manifest_;
    }

private:
    FigureFolder() : folder_(fs::temp_directory_path() / ("gravnor_fig_fuzz_" + std::to_string(::getpid()))) {
        fs::create_directories(folder_);
        for (const auto& entry : fs::directory_iterator(FIGURE_INCLUDES)) {
            if (entry.is_regular_file() && entry.path().extension() != ".fig")
                fs::copy_file(entry.path(), folder_ / entry.path().filename(), fs::copy_options::overwrite_existing);
        }
        manifest_ = folder_ / "fuzz.fig";
    }
    ~FigureFolder() {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

    fs::path folder_;
    fs::path manifest_;
};

// Whether a reader reported its file failed while this lived: the report the game ends a run over.
class FailureReport final : public DataFileReceiver {
public:
    FailureReport() : previous_(SetDataFileReceiver(this)) {}
    ~FailureReport() override { SetDataFileReceiver(previous_); }
    void OnDataFileFailed(std::string_view, std::string_view) override { failed = true; }
    void OnDataFileFellBack(std::string_view, std::string_view, std::string_view) override {}

    bool failed = false;

private:
    DataFileReceiver* previous_;
};

// A refused file that was not reported would leave the game running on without it.
Outcome Reported(bool loaded, const FailureReport& report) {
    return {loaded && !report.failed, loaded || report.failed ? "" : "a refused file was not reported"};
}

// A hook that gives children hooks of their own and otherwise lets the object be.
class QuietHook final : public AnimObjHook {
public:
    void OnRegister(AnimObj&) override {}
    DrawMethodPtr SelectDrawMethod(AnimObj&, int32_t, uint32_t, uint32_t, int32_t&) override {
        return DrawMethod::MakeRTSelectOnly(0);
    }
    AnimObjHookPtr GetChildHook(AnimObj&, int32_t) override { return vorlin::VrMakeRef<QuietHook>(); }
};

// The body "" and the other string keys of the bank's "objects" table, kObjectsMade in all at
// most; read raw, so the script's metatables run nothing here.
std::vector<std::string> ObjectNames(lua_State* L) {
    std::vector<std::string> names = {""};
    const int top = lua_gettop(L);
    lua_pushliteral(L, "objects");
    lua_rawget(L, LUA_GLOBALSINDEX);
    if (lua_istable(L, -1)) {
        lua_pushnil(L);
        while (names.size() < kObjectsMade && lua_next(L, -2) != 0) {
            size_t length = 0;
            if (lua_type(L, -2) == LUA_TSTRING && lua_objlen(L, -2) > 0) {
                const char* name = lua_tolstring(L, -2, &length);
                names.emplace_back(name, length);
            }
            lua_pop(L, 1);
        }
    }
    lua_settop(L, top);
    return names;
}

}  // namespace

Outcome Stroke(std::span<const uint8_t> bytes) {
    StartBudget();
    StrokeDiagnostics diagnostics;
    const CommandPattern pattern = CompileStroke(Text(bytes), &diagnostics);
    if (!diagnostics.Clean()) return {false, ""};
    // The canonical text compiles back cleanly to an equal pattern: the same steps and times, and
    // the same canonical text.
    const std::string description = DescribePattern(pattern);
    StrokeDiagnostics again;
    const CommandPattern back = CompileStroke(description, &again);
    if (!again.Clean()) return {true, "the description \"" + description + "\" does not compile cleanly"};
    if (back.StepCount() != pattern.StepCount() || back.totalTime != pattern.totalTime)
        return {true, "the description \"" + description + "\" has other steps"};
    for (int32_t s = 0; s < pattern.StepCount(); ++s) {
        if (back.steps[s].time != pattern.steps[s].time || back.steps[s].strict != pattern.steps[s].strict)
            return {true, "the description \"" + description + "\" times its steps otherwise"};
    }
    if (const std::string described = DescribePattern(back); described != description)
        return {true, "the description \"" + description + "\" compiles to \"" + described + "\""};
    return {true, ""};
}

Outcome CommandTable(std::span<const uint8_t> bytes) {
    StartBudget();
    FailureReport report;
    CommandTableFactory factory;
    factory.Attach(LuaState::Create());
    factory.BuildFromText(Text(bytes));
    for (int32_t fighter : kFighterIds) {
        vorlin::VrRefCountablePtr<application::CommandTable> table = factory.Build(fighter);
        for (int32_t e = 0; e < table->EntryCount(); ++e) {
            if (table->RecordAt(e).event <= 0)
                return {true, "an entry of event " + std::to_string(table->RecordAt(e).event) + " was kept"};
        }
    }
    return Reported(factory.IsBuilt(), report);
}

Outcome CollisionTable(std::span<const uint8_t> bytes) {
    StartBudget();
    FailureReport report;
    CollisionEngine engine;
    engine.Attach(LuaState::Create());
    if (!engine.BuildFromText(Text(bytes))) {
        if (!engine.Banks().empty()) return {false, "a refused table kept its banks"};
        return Reported(false, report);
    }
    if (engine.BankTableIndex(CollisionEngine::kCommonBank) != 0) return {true, "the common bank is not the first"};
    for (int32_t bank = kFirstBankAsked; bank <= kLastBankAsked; ++bank) {
        for (int32_t kind = 0; kind < kRectKindsAsked; ++kind) {
            const CollisionRectRef rect{bank, kind};
            engine.GetRectHint(rect);
            engine.GetRectCategory(rect);
            for (int32_t code = 0; code <= kRectParamCount + 1; ++code) engine.GetRectParam(rect, code);
        }
    }
    return Reported(true, report);
}

Outcome StageConfig(std::span<const uint8_t> bytes) {
    FuzzWorld& world = FuzzWorld::Instance();
    StartBudget();
    BgRootNode root("bgfuzz", BgRootNode::Loading::kByCaller);
    const std::string error = root.RunConfiguration(Text(bytes), {}, {}, {});
    // The scene root builds every node in the stage's first active frame.
    root.BuildResource(world.Device());
    root.ForEachInPreOrder([&](SceneNode& node) { node.BuildResource(world.Device()); });
    return {error.empty(), ""};
}

Outcome BankScript(std::span<const uint8_t> bytes) {
    FuzzWorld& world = FuzzWorld::Instance();
    StartBudget();
    FailureReport report;
    world.Opener().Put(std::string(kFuzzBank) + ".lua", std::string(Text(bytes)));
    AnimObjBankPtr bank = AnimObjBank::GetDeferred(kFuzzBank);
    for (int frame = 0; frame < kBankSettleFrames && bank->GetStatus() == kLoadQueued; ++frame) FuzzWorld::Frame();
    if (bank->GetStatus() == kLoadQueued) return {false, "the bank did not settle"};
    Outcome outcome = Reported(bank->GetStatus() == kLoadReady, report);
    if (outcome.loaded) {
        for (const std::string& object : ObjectNames(bank->LuaMain())) {
            AnimObjListPtr list = bank->CreateObject(vorlin::VrMakeRef<QuietHook>(), object, false);
            if (!list->Front()) {
                outcome.broken = "no object made of \"" + object + "\"";
                break;
            }
            // Ticked as a battle ticks its lists: a script error ends that object's tick.
            AnimScriptErrors errors;
            for (int32_t action = 0; action < kActionsTried && list->Front(); ++action) {
                list->Front()->ChangeAction(action, false);
                for (int tick = 0; tick < kTicksPerAction; ++tick) list->Update(errors);
            }
        }
    }
    // The bank goes before the next step loads the same name afresh.
    bank.Reset();
    FuzzWorld::Frame();
    return outcome;
}

Outcome Figure(std::span<const uint8_t> bytes) {
    // The manifest is read from a file, as the generator reads it; includes resolve beside it.
    const fs::path& manifest = FigureFolder::Manifest();
    std::ofstream(manifest, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    sprite_gen::Figure figure;
    std::string error;
    if (!sprite_gen::ReadFigure(manifest.string(), figure, error))
        return {false, error.empty() ? "failed without a reason" : ""};
    const int64_t pixels =
        int64_t{figure.width} * figure.height * static_cast<int64_t>(figure.frames.size() + figure.effects.size());
    if (figure.width <= 0 || figure.height <= 0 || pixels > kLargestDrawnFigure) return {true, ""};
    sprite_gen::BuildContainer(figure);
    return {true, ""};
}

}  // namespace reader_fuzz
