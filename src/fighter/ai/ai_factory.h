// The computer opponents' factory: it owns the opponents' script environment in the main Lua
// state (a table that reads through to the globals and holds the "ai" library and the training
// options), loads "fighter/ai_config.lua" and "script/ai.lua" into it, makes a script opponent
// for a side on request, and steps every opponent once per battle frame at the end of the frame.
// It also keeps the training dummy's settings that the menu scripts choose and the player
// controller consults, and works out the opponents' difficulty. The game installs it as the player
// side's computer opponents. Render thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/ref_countable.h"
#include "core/renderer.h"
#include "fighter/ai/ai_script.h"
#include "fighter/computer_opponents.h"
#include "script/lua_collector.h"
#include "script/lua_state.h"

namespace application {

class TrainingDummySettings;

class AIFactory final : public RendererHook, public ComputerOpponents {
public:
    static constexpr const char* kConfigFile = "fighter/ai_config.lua";
    static constexpr const char* kTrainingScene = "training_scene";
    static constexpr const char* kTrialScene = "trial_battle_bg_scene";
    // Unset mission difficulty.
    static constexpr float kNoMissionDifficulty = -1.0f;
    // The owner settings' difficulty until the settings keep one.
    static constexpr uint32_t kDefaultOwnerDifficulty = 2;

    // The factory of the game, attached to the end-of-frame list on first use.
    static AIFactory& Instance();
    // The training dummy's options as hit handling reads them, from the game's opponents' settings
    // (the game installs them in TrainingDummySettings' slot).
    static TrainingDummySettings& DummySettings();

    // A factory of its own (tests and tools), attached to nothing.
    AIFactory() = default;
    ~AIFactory() override;

    // Once: prepares the environment in the main Lua state and starts loading the two script
    // files. True once the loading has started (now or earlier); false without a main state or
    // renderer device.
    bool RegisterAILibrary();
    // Prepares the environment in the state (nothing when the factory already has one).
    void Prepare(vorlin::VrRefCountablePtr<LuaState> state);
    // Runs the two files' texts in the environment, logs the environment and sets the loaded
    // flag. Load and run errors are logged; the run goes on with the next file.
    void Build(std::string_view configText, std::string_view scriptText);
    bool IsPrepared() const { return static_cast<bool>(state_); }
    bool IsLoaded() const { return loaded_; }
    const vorlin::VrRefCountablePtr<LuaState>& State() const { return state_; }
    int EnvironmentRef() const { return environmentRef_; }

    // A script opponent for the side; one that never runs when the factory is not prepared.
    vorlin::VrRefCountablePtr<ScriptAI> Create(int side) const;
    vorlin::VrRefCountablePtr<AI> CreateOpponent(int side) const override { return Create(side); }

    // At every call the training and trial flags are refreshed; at the end of a battle frame
    // that advances (not frozen, no advance lock, a slow-motion tick) the opponents' pass runs.
    void OnRendererEvent(uint32_t event) override;
    // The opponents' pass: latched event counts, one collector step, every opponent stepped in
    // creation order, the sensor words cleared.
    void RunPass();

    // Training settings: the (category, value) pair as "Battle".SetTrainingAIOption gives it.
    // Nothing while the environment does not exist.
    void SetTrainingOption(std::string_view category, std::string_view value) override;
    // Whether the selected action is the named one ("COMMAND_LIST", "FORWARD", "JUMP", "RESTART").
    bool IsTrainingAction(std::string_view name) const;
    // The key-record mode by name ("" is none); another name leaves it unchanged.
    void SetTrainingKeyRecord(std::string_view name) override;
    bool IsTrainingKeyRecord(std::string_view name) const;
    int32_t TrainingKeyRecordMode() const override { return training_.keyRecordMode; }
    void SetTrainingSelectAction(bool armed) override { training_.selectActionArmed = armed; }
    void SetTrialDemoPlay(bool on) override { training_.trialDemoPlay = on; }
    const TrainingSettings& Training() const override { return training_; }
    // The player controller's questions: each false outside the training scene (the trial one
    // for the demonstration).
    bool IsTrainingBackStep() const override;
    bool IsTrainingDash() const override;
    bool IsTrainingPlayerControl() const override;
    bool IsTrainingRandomCounterHit() const;
    bool IsTrainingSelectActionArmed() const override;
    bool IsTrialDemoPlay() const override;
    // "Battle".IsTrainingActionStand.
    bool IsTrainingActionStand() const override;

    // The scenes that run, as the last call of OnRendererEvent saw them (tests set them).
    bool IsTrainingModeActive() const { return trainingModeActive_; }
    bool IsTrialDummyActive() const { return trialDummyActive_; }
    void SetSceneFlags(bool training, bool trialDummy);

    // What the "Battle" library sets for the opponents' scripts; the mission difficulty overrides
    // the opponents' difficulty unless it is kNoMissionDifficulty.
    int32_t trialActionId = 0;
    int32_t tutorialActionId = 0;
    float missionDifficulty = kNoMissionDifficulty;
    void SetTrialActionId(int32_t id) override { trialActionId = id; }
    void SetTutorialActionId(int32_t id) override { tutorialActionId = id; }
    void SetMissionDifficulty(float difficulty) override { missionDifficulty = difficulty; }

    // Where the owner settings' difficulty comes from; null gives kDefaultOwnerDifficulty.
    void SetOwnerDifficultySource(uint32_t (*source)()) { ownerDifficulty_ = source; }
    uint32_t OwnerDifficulty() const { return ownerDifficulty_ ? ownerDifficulty_() : kDefaultOwnerDifficulty; }

private:
    vorlin::VrRefCountablePtr<LuaState> state_;
    std::optional<PacedCollector> collector_;  // of state_, after each pass
    int environmentRef_ = LUA_NOREF;
    bool loaded_ = false;
    TrainingSettings training_;
    bool trainingModeActive_ = false;
    bool trialDummyActive_ = false;
    uint32_t (*ownerDifficulty_)() = nullptr;
};

// The opponents' difficulty in 0..1: the mission override; 1 in training, without a human player
// (unless the test mode asks), or with the developer's strongest-opponent switch; otherwise from
// the owner settings' difficulty and the arcade stage.
float GetNormalizedAIDifficulty();

// The name of an action category: "normal", "attack", "guard", "skill", "stun", "dash",
// "gacha"; "unknown" for any other number.
const char* ActionCategoryName(int category);

}  // namespace application
