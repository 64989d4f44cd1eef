// The computer opponents' factory: the script environment, its loading and build, the per-frame
// pass, the training dummy's settings and the difficulty.
#include "fighter/ai/ai_factory.h"

#include <algorithm>
#include <initializer_list>
#include <iterator>

#include "base/debug_log.h"
#include "battle/match/battle_profile.h"
#include "core/game_pause.h"
#include "debug/cheat_flags.h"
#include "fighter/ai/ai_factory_local.h"
#include "fighter/ai/ai_requests.h"
#include "fighter/hit_results.h"
#include "fighter/objects/anim_delegate.h"
#include "fighter/objects/anim_obj_sides.h"
#include "fighter/objects/slow_motion.h"
#include "fighter/player_side_services.h"
#include "script/chunk_limits.h"
#include "script/code_container.h"
#include "script/data_environment.h"
#include "script/data_file_report.h"
#include "script/in_use_guard.h"
#include "script/script_gate.h"
#include "script/script_host.h"
#include "script/text_chunk.h"
#include "ui/gfx_text_drawer.h"

namespace application {
namespace {

// The index is the category number a fighter reports, so the order is fixed: category 3 reads
// "skill". ActionCategoryName takes its upper bound from the size of this array.
constexpr const char* kActionCategoryNames[] = {"normal", "attack", "guard", "skill", "stun", "dash", "gacha"};
constexpr const char* kUnknownCategory = "unknown";

// The environment table's size hint for the fighters' configurations.
constexpr int kAvatarConfigSlots = 40;
// After each pass the collector pays for what the pass allocated in steps of this size (the data
// of a Lua step), at most kMaxCollectorSteps a pass.
constexpr int kCollectorStep = 2;
constexpr int kMaxCollectorSteps = 8;
// The action category display of the developer switch byte 1 bit 5.
constexpr int kInfoSwitchByte = 1;
constexpr int kInfoSwitchBit = 5;
// Both sides draw at this one x: side 0 is aligned right and side 1 left, so the two names meet
// here instead of overlapping.
constexpr float kCategoryX = 640;
constexpr float kCategoryY = 612;
constexpr float kCategorySize = 12;
// The developer's strongest-opponent switch: byte 1 bit 6.
constexpr int kMaxAISwitchByte = 1;
constexpr int kMaxAISwitchBit = 6;

// The words of a training category that set a flag.
struct TrainingFlagRule {
    std::string_view category;
    // A pointer to member, so one loop can write or read whichever flag the rule names through
    // training_.*rule.flag.
    bool TrainingSettings::*flag;
    std::initializer_list<std::string_view> words;
};
// A word may appear in several rules of a category, and then the order matters to readers:
// "ALL_GUARD" sets both guardOneHitOrAll and guardOn, but a lookup by that name stops at the first
// of them. Moving a rule can change what an option name answers.
const TrainingFlagRule kTrainingFlagRules[] = {
    {"ACTION", &TrainingSettings::actionBackStep, {"B_STEP"}},
    {"ACTION", &TrainingSettings::actionDash, {"DASH"}},
    {"ACTION", &TrainingSettings::actionForward, {"FORWARD"}},
    {"ACTION", &TrainingSettings::actionBack, {"BACK"}},
    {"ACTION", &TrainingSettings::actionStand, {"STAND"}},
    {"ACTION", &TrainingSettings::actionCrouch, {"CROUCH"}},
    {"ACTION", &TrainingSettings::actionPlayer, {"PLAYER"}},
    {"GUARD", &TrainingSettings::guardOneHitOrAll, {"ONE_HIT_GUARD", "ALL_GUARD"}},
    {"GUARD", &TrainingSettings::guardOn, {"GUARD", "ONE_HIT_GUARD", "ALL_GUARD", "RANDOM_GUARD", "ONE_GUARD_JUMP"}},
    {"GUARD", &TrainingSettings::guardCrash, {"CRASH"}},
    {"GUARD", &TrainingSettings::guardCancelAttack, {"GUARD_CANCEL_ATTACK"}},
    {"GUARD", &TrainingSettings::guardCancelShift, {"GUARD_CANCEL_SHIFT"}},
    {"COUNTER_HIT", &TrainingSettings::counterHitOneAttack, {"ONE_ATTACK"}},
    {"COUNTER_HIT", &TrainingSettings::counterHitRandom, {"RANDOM"}},
    {"PASSIVE_MOVE", &TrainingSettings::passiveMove, {"ON"}},
};

// A word and its number in one of the query tables.
struct NamedValue {
    std::string_view name;
    int32_t value;
};
// Values must stay at 0 or above, because ValueOf returns -1 for a name it does not find.
constexpr NamedValue kSelectedActions[] = {{"COMMAND_LIST", 0}, {"FORWARD", 1}, {"JUMP", 2}, {"RESTART", 3}};
// Mode 0 is the one the back step and dash queries require; in modes 1 to 3 both answer false.
constexpr NamedValue kKeyRecordModes[] = {{"key_record", 1}, {"key_replay", 2}, {"key_replay_loop", 3}, {"", 0}};

// The value of the name in the table; -1 for a name not in it.
template <size_t N>
int32_t ValueOf(const NamedValue (&table)[N], std::string_view name) {
    for (const NamedValue& entry : table) {
        if (entry.name == name) return entry.value;
    }
    return -1;
}

// Loads the text as a chunk of that name and runs it in the environment on top of the stack. A
// file that does not compile or run is reported as one the game cannot do without.
void RunInEnvironment(lua_State* L, std::string_view text, const char* chunkName, const char* file) {
    // The environment sits at index top, the error handler goes to top + 1 and the chunk to top +
    // 2. The last settop drops all but the environment, so Build can run a second file against the
    // same stack.
    const int top = lua_gettop(L);
    lua_pushcfunction(L, LuaErrorTracebackKeepingMessage);
    std::string error;
    {
        // The gate's scope ends before the stack is cut back and the failure reported, so its
        // explanation of an error has to be fetched inside the block.
        ScriptGate gate(L, ScriptEntry::kAiScript);
        if (LoadTextChunk(L, text.data(), text.size(), chunkName) != 0) {
            // A compile error never passes through the protected call and its handler, so the
            // traceback is applied by hand here.
            LuaErrorTraceback(L);
            error = LuaErrorText(L, -1);
        } else {
            // lua_setfenv pops the copied environment and sets it on the chunk below, so the
            // file's global reads and writes go to that table rather than to the game's globals.
            lua_pushvalue(L, top);
            lua_setfenv(L, -2);
            if (gate.PCall(L, 0, 0, top + 1) != 0) error = LuaErrorText(L, -1);
        }
        if (!error.empty()) error = gate.Why(error);
    }
    lua_settop(L, top);
    if (!error.empty()) ReportDataFileFailed(file, error);
}

}  // namespace

const char* ActionCategoryName(int category) {
    // The lower bound is tested before the cast to size_t, where a negative number would turn into
    // a huge index. Categories -1 and 7 both give "unknown".
    return category >= 0 && category < static_cast<int>(std::size(kActionCategoryNames))
               ? kActionCategoryNames[static_cast<size_t>(category)]
               : kUnknownCategory;
}

// The training dummy's options as hit handling reads them: an option name is on when the first
// rule of its category that names it holds.
class FactoryDummySettings final : public TrainingDummySettings {
public:
    bool IsActionOptionSet() const override { return Settings().actionSet; }
    bool IsGuardOption(std::string_view name) const override { return IsOn("GUARD", name); }
    bool IsCounterHitOption(std::string_view name) const override { return IsOn("COUNTER_HIT", name); }
    int32_t TrialActionId() const override { return AIFactory::Instance().trialActionId; }
    int32_t KeyRecordMode() const override { return AIFactory::Instance().TrainingKeyRecordMode(); }

private:
    static const TrainingSettings& Settings() { return AIFactory::Instance().Training(); }
    static bool IsOn(std::string_view category, std::string_view name) {
        // The first match decides. With GUARD set to "RANDOM_GUARD", asking for "GUARD" reads
        // guardOn and gives true, while "ALL_GUARD" reads guardOneHitOrAll and gives false. A name
        // that no rule of the category lists is off.
        for (const TrainingFlagRule& rule : kTrainingFlagRules) {
            if (rule.category == category && std::find(rule.words.begin(), rule.words.end(), name) != rule.words.end())
                return Settings().*rule.flag;
        }
        return false;
    }
};

// The renderer is made first, so that it outlives the hook attached to it.
AIFactory& AIFactory::Instance() {
    static Renderer& renderer = Renderer::Instance();
    static AIFactory factory;
    // A static initializer runs once, so later calls do not attach the hook again; the comma
    // expression only gives the attaching call a value to store.
    static const bool attached = (renderer.AttachHook(factory, kFrameEnd), true);
    (void)attached;
    return factory;
}

TrainingDummySettings& AIFactory::DummySettings() {
    // The object holds no settings of its own: each query goes back to the factory, so one shared
    // instance always shows the current options.
    static FactoryDummySettings settings;
    return settings;
}

AIFactory::~AIFactory() {
    // The registry reference can only be released through the state that issued it. A null state_
    // means nothing was prepared, or that RegisterAILibrary has already undone it.
    if (state_) luaL_unref(state_->MainState(), LUA_REGISTRYINDEX, environmentRef_);
}

bool AIFactory::RegisterAILibrary() {
    // A second call is harmless, but true here only says that the environment is prepared; loaded_
    // is set later, by Build.
    if (state_) return true;
    if (!MainLuaState) return false;
    // This must come before Start: the callback runs Build, which returns at once without state_
    // and needs environmentRef_ to find the environment.
    Prepare(MainLuaState);
    // The contents arrive by position, so the file list and the arguments of Build must keep the
    // same order, configuration first.
    const bool started = LuaCodeContainer::Start(
        {kConfigFile, ScriptAI::kScriptFile}, kFrameBegin,
        [this](const std::vector<std::string_view>& contents) { Build(contents[0], contents[1]); });
    if (!started) {
        // Undoes Prepare in reverse: the reference needs the state to be released, and the
        // collector works on that state's lua_State, so state_ goes last. With state_ null again,
        // a later call can retry from the start.
        luaL_unref(state_->MainState(), LUA_REGISTRYINDEX, environmentRef_);
        environmentRef_ = LUA_NOREF;
        collector_.reset();
        state_ = {};
    }
    return started;
}

// E is a data script's environment (data_environment.h): the opponents' script reads the game's
// globals through a read-only view; E holds the "ai" library and the training options.
void AIFactory::Prepare(vorlin::VrRefCountablePtr<LuaState> state) {
    // Only the first state is taken. A second one would overwrite environmentRef_ and leak the
    // earlier reference.
    if (state_ || !state) return;
    state_ = std::move(state);
    lua_State* L = state_->MainState();
    collector_.emplace(L, kCollectorStep, kMaxCollectorSteps);
    const int top = lua_gettop(L);
    PushDataEnvironment(L);
    const int environment = lua_gettop(L);
    // luaL_ref pops what it stores, so a copy is pushed and the original stays at its index for
    // the two setfield calls below.
    lua_pushvalue(L, environment);
    environmentRef_ = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_newtable(L);
    state_->RegisterLibrary(nullptr, kAILibrary);
    lua_setfield(L, environment, "ai");
    // Created empty before either script runs, so SetTrainingOption can already store options
    // while the files are still loading.
    lua_newtable(L);
    lua_setfield(L, environment, "TrainingModeOption");
    lua_settop(L, top);
}

void AIFactory::Build(std::string_view configText, std::string_view scriptText) {
    if (!state_) return;
    lua_State* L = state_->MainState();
    const int top = lua_gettop(L);
    lua_rawgeti(L, LUA_REGISTRYINDEX, environmentRef_);
    // Each build starts from a fresh table, so no entries of an earlier one remain; the slot count
    // only presizes it and is no limit.
    lua_createtable(L, 0, kAvatarConfigSlots);
    lua_setfield(L, -2, "Avatar_Config");
    // The configuration runs first, so that the opponents' script can read what it defines in the
    // shared environment while it is itself being run.
    RunInEnvironment(L, configText, "ai_config.lua", kConfigFile);
    RunInEnvironment(L, scriptText, "ai.lua", ScriptAI::kScriptFile);
    state_->Stack().DumpTable(-1, "ai_env");
    lua_settop(L, top);
    // A full collection clears the garbage of compiling and loading now, instead of leaving it to
    // the small steps after each pass.
    lua_gc(L, LUA_GCCOLLECT, 0);
    loaded_ = true;
}

vorlin::VrRefCountablePtr<ScriptAI> AIFactory::Create(int side) const {
    // Opponents get the factory's registry reference rather than a copy of the table, so they
    // share one environment, and the reference remains the factory's to release.
    return ScriptAI::Create(state_, environmentRef_, side);
}

void AIFactory::SetSceneFlags(bool training, bool trialDummy) {
    trainingModeActive_ = training;
    trialDummyActive_ = trialDummy;
}

void AIFactory::OnRendererEvent(uint32_t event) {
    PlayerSideServices& services = PlayerSideServices::Instance();
    // Refreshed on every event, before the pass, so the training and trial queries made by
    // opponents see the scenes of this frame.
    SetSceneFlags(services.IsSceneRunning(kTrainingScene), services.IsSceneRunning(kTrialScene));
    if (event == kFrameEnd) {
        const GamePause& pause = GamePause::Instance();
        // A frozen game, a locked scene advance or a tick that SlowMotion does not grant skips the
        // whole pass, including the event counts and the clearing of sensor flags.
        if (!pause.IsFrozen() && !pause.IsSceneAdvanceLocked() && SlowMotion::Instance().IsSlowTick()) RunPass();
        if (IsAIDumpRequested()) {
            // The list is a ring whose head is AllScriptAI() itself, so the walk ends on returning
            // to it. The dump sits outside the pause test, so it also works while the game is
            // frozen.
            for (vorlin::VrBiLinkable<ScriptAILink>* link = ScriptAI::AllScriptAI().Next();
                 link != &ScriptAI::AllScriptAI(); link = link->Next()) {
                static_cast<ScriptAI*>(link->GetOwner())->DumpSpaces();
            }
            ClearAIDumpRequest();
        }
    }
    // The request lasts until the end of one event. Clearing it after the pass lets
    // GetNormalizedAIDifficulty still see it while the opponents step.
    ClearTestModeAIDifficultyRequest();
}

// The opponents' coroutines run with automatic collection off; the collector then pays for what
// they allocated.
void AIFactory::RunPass() {
    for (int side = 0; side < 2; ++side) {
        AISideState& state = AISide(side);
        // The old count must be saved before it is overwritten: with eventCount 3 and
        // latchedEvents 5, the opponents see 3 and 5 and can tell that events came in. Both sides
        // are updated before any opponent steps, so all of them work from the same counts.
        state.previousEventCount = state.eventCount;
        state.eventCount = state.latchedEvents;
    }
    lua_State* L = state_ ? state_->MainState() : nullptr;
    if (L) lua_gc(L, LUA_GCSTOP, 0);
    ScriptAILink& all = ScriptAI::AllScriptAI();
    InUseGuard inUse(InUse::kOpponents, "the opponents' pass");
    for (vorlin::VrBiLinkable<ScriptAILink>* link = all.Next(); link != &all;) {
        // The next link is read before the step, so the walk can go on even if an opponent leaves
        // the list during its own step.
        vorlin::VrBiLinkable<ScriptAILink>* next = link->Next();
        static_cast<ScriptAI*>(link->GetOwner())->Step();
        link = next;
    }
    // Cleared only after the last opponent has stepped, so each one sees the same flags; what is
    // set from here on counts for the next pass.
    AISide(0).sensorFlags = AISide(1).sensorFlags = 0;
    SetCurrentScriptAI(nullptr);
    if (collector_) collector_->Step();
    if (CheatFlags::Instance().Test(kInfoSwitchByte, kInfoSwitchBit)) {
        GFX_TextDrawer::Entity& drawer = GFX_TextDrawer::Entity::Instance();
        for (int side = 0; side < 2; ++side) {
            const AnimDelegateBase* fighter = AnimObjSides::Slot().Get().Fighter(side);
            // A side without a fighter is shown as category 0, "normal".
            drawer.DrawText(ActionCategoryName(fighter ? fighter->ActionCategory() : 0), kCategoryX, kCategoryY,
                            kCategorySize, side == 0 ? GFX_TextDrawer::kAlignRight : GFX_TextDrawer::kAlignLeft,
                            false);
        }
    }
}

// ---- Training settings ----

void AIFactory::SetTrainingOption(std::string_view category, std::string_view value) {
    // Without a state the whole call is dropped, the flags below included, so the script's table
    // and training_ do not drift apart.
    if (!state_) return;
    lua_State* L = state_->MainState();
    const int top = lua_gettop(L);
    lua_rawgeti(L, LUA_REGISTRYINDEX, environmentRef_);
    LuaStack(L).RawGetField("TrainingModeOption", -1);
    // Scripts run in this environment and could replace the table, so its type is checked before
    // the raw write.
    if (lua_istable(L, -1)) {
        // Pushed with explicit lengths because a string_view need not end in a zero byte.
        lua_pushlstring(L, category.data(), category.size());
        lua_pushlstring(L, value.data(), value.size());
        lua_rawset(L, -3);
    }
    lua_settop(L, top);

    // Setting an option of any category disarms the selected action, even when the value is
    // unchanged.
    training_.selectActionArmed = false;
    // "CPU" switches the dummy's action options off as a group, and any other ACTION value
    // switches them on; other categories leave the flag alone.
    if (category == "ACTION") training_.actionSet = value != "CPU";
    for (const TrainingFlagRule& rule : kTrainingFlagRules) {
        if (rule.category != category) continue;
        // Every rule of the category is rewritten, so a new value also clears the old one's flags.
        // GUARD changing from "CRASH" to "ONE_HIT_GUARD" turns guardCrash off and both
        // guardOneHitOrAll and guardOn on.
        training_.*rule.flag = std::find(rule.words.begin(), rule.words.end(), value) != rule.words.end();
    }
    if (category == "SELECT") {
        const int32_t selected = ValueOf(kSelectedActions, value);
        // An unknown word keeps the previous selection, although the script's table above has
        // already stored it.
        if (selected >= 0) training_.selectedAction = selected;
    }
}

bool AIFactory::IsTrainingAction(std::string_view name) const {
    const int32_t selected = ValueOf(kSelectedActions, name);
    // The test for 0 or above keeps an unknown name, which gives -1, from ever matching the stored
    // selection.
    return selected >= 0 && selected == training_.selectedAction;
}

void AIFactory::SetTrainingKeyRecord(std::string_view name) {
    const int32_t mode = ValueOf(kKeyRecordModes, name);
    // Unknown names leave the current mode in place.
    if (mode >= 0) training_.keyRecordMode = mode;
}

bool AIFactory::IsTrainingKeyRecord(std::string_view name) const {
    const int32_t mode = ValueOf(kKeyRecordModes, name);
    return mode >= 0 && mode == training_.keyRecordMode;
}

bool AIFactory::IsTrainingBackStep() const {
    return trainingModeActive_ && training_.actionSet && training_.actionBackStep && training_.keyRecordMode == 0;
}

bool AIFactory::IsTrainingDash() const {
    return trainingModeActive_ && training_.actionSet && training_.actionDash && training_.keyRecordMode == 0;
}

bool AIFactory::IsTrainingPlayerControl() const {
    // Unlike the back step and dash queries, this one ignores the key record mode, so it also
    // holds during recording and replay.
    return trainingModeActive_ && training_.actionSet && training_.actionPlayer;
}

bool AIFactory::IsTrainingRandomCounterHit() const {
    return trainingModeActive_ && training_.actionSet && training_.counterHitRandom;
}

bool AIFactory::IsTrainingSelectActionArmed() const {
    return trainingModeActive_ && training_.actionSet && training_.selectActionArmed;
}

// Depends on the trial scene alone; neither the training scene nor the ACTION option matters here.
bool AIFactory::IsTrialDemoPlay() const { return trialDummyActive_ && training_.trialDemoPlay; }

// Does not look at trainingModeActive_, so the answer outlasts the training scene for as long as
// the options stay set.
bool AIFactory::IsTrainingActionStand() const { return training_.actionSet && training_.actionStand; }

// ---- Difficulty ----

float GetNormalizedAIDifficulty() {
    const AIFactory& factory = AIFactory::Instance();
    // The order of these returns is the precedence: a mission's value beats everything, even
    // training mode, and is passed on without clamping.
    if (factory.missionDifficulty != AIFactory::kNoMissionDifficulty) return factory.missionDifficulty;
    if (factory.IsTrainingModeActive()) return 1.0f;
    const PlayerSideServices& services = PlayerSideServices::Instance();
    const bool humanPlays = services.GameState(0) == PlayerSideServices::kGameStatePlaying ||
                            services.GameState(1) == PlayerSideServices::kGameStatePlaying;
    // With no human playing the opponents run at full strength, unless the test mode has asked for
    // the computed value.
    if (!humanPlays && !IsTestModeAIDifficultyRequested()) return 1.0f;
    if (CheatFlags::Instance().Test(kMaxAISwitchByte, kMaxAISwitchBit)) return 1.0f;
    const float difficulty = static_cast<float>(factory.OwnerDifficulty());
    // Stages below 1 count as 1.
    const float stage = static_cast<float>(std::max(1, BattleProfile::Instance().aiGameStage));
    // One difficulty step is worth 0.25, as much as one and a half stages. Difficulty 2 at stage 3
    // gives 0.5 + 0.5 - 0.5 = 0.5; difficulty 0 at stage 1 gives about -0.33 and is clamped to 0;
    // difficulty 4 reaches 1 at stage 3 and stays there.
    return std::clamp(difficulty * 0.25f + stage / 6.0f - 0.5f, 0.0f, 1.0f);
}

}  // namespace application
