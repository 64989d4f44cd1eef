// A player side under test: fake services in place of the battle rules, recording fighter bodies
// and a UI-event log; the port's two controllers are set back before and after each test.
#pragma once

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/game_pause.h"
#include "fake_lockstep.h"
#include "fighter/objects/slow_motion.h"
#include "fighter/player_port.h"
#include "fighter/player_side_services.h"
#include "fighter/training_input.h"
#include "script/named_event.h"
#include "ui/gfx_dispatcher.h"

namespace player_side_test {

// The device bit the fake input users press for right.
constexpr uint32_t kRightDeviceBit = 0x100;

using application::AnimDelegateBase;
using application::GFX_Value;
using application::PlayerController;
using application::PlayerPort;

// The battle rules' answers, set by each test.
class FakeServices final : public application::PlayerSideServices {
public:
    bool IsSceneMode(std::string_view name) const override { return mode == name; }
    // The set holds std::string with the default ordering, which cannot look up a string_view, so
    // the name is copied into a string first.
    bool IsSceneRunning(std::string_view root) const override { return running.count(std::string(root)) != 0; }
    // Only the lowest bit of the side counts, so every side number lands inside the two entries:
    // side 3 reads entry 1, side 2 reads entry 0.
    int32_t GameState(int side) const override { return gameStates[side & 1]; }
    int32_t Round() const override { return round; }
    int32_t MembersLeft(int side) const override { return membersLeft[side & 1]; }
    int32_t RoundTimeCount() const override { return roundTimeCount; }
    void AddScore(int side, uint32_t amount) override { scores.push_back({side, amount}); }
    void AddBattleScore(int side, uint32_t amount) override { battleScores.push_back({side, amount}); }
    int CreditLineUserCount() const override { return static_cast<int>(users.size()); }
    // An index below 0 or past the last user gives null. The pointer is only lent: the entry in
    // users holds the reference, so a test must keep it there while a controller may still use the
    // user.
    application::InputUser* CreditLineUser(int index) const override {
        return index >= 0 && index < CreditLineUserCount() ? users[static_cast<size_t>(index)].Get() : nullptr;
    }
    void UpdateCamera(bool stopped) override { cameraUpdates.push_back(stopped); }
    int32_t OwnerRoundTime() const override { return ownerRoundTime; }
    bool IsReplayRecording() const override { return recording; }

    std::string mode;
    std::set<std::string> running;
    int32_t gameStates[2] = {0, 0};
    int32_t round = 1;
    int32_t membersLeft[2] = {0, 0};
    int32_t roundTimeCount = 0;
    int32_t ownerRoundTime = 60;
    bool recording = false;
    std::vector<application::InputUserRef> users;
    std::vector<bool> cameraUpdates;
    std::vector<std::pair<int, uint32_t>> scores;
    std::vector<std::pair<int, uint32_t>> battleScores;
};

// A fighter body that records what it is asked.
class Body final : public AnimDelegateBase {
public:
    bool IsMirrored() const override { return left; }
    // Writes the same flag that IsMirrored reads, so a test can set the facing through left, or
    // check there what the code under test asked for.
    void SetMirrored(bool facing) override { left = facing; }
    vorlin::Vec3 Position() const override { return position; }
    void SetPosition(const vorlin::Vec3& to) override { position = to; }
    // Ids are only appended, in the order they were posted, and nothing here removes them. A test
    // that expects an exact list therefore also proves that no other event was posted before or in
    // between.
    void PostEvent(int32_t id) override { requests.push_back(id); }
    int ActionCategory() const override { return stateKind; }
    void SetRate(float value) override { rate = value; }
    void SetSoundSwitch(std::string_view group, std::string_view state) override {
        sound = std::string(group) + "=" + std::string(state);
    }

    vorlin::Vec3 position{0, 0, 0};
    bool left = false;
    int stateKind = 0;
    float rate = 1;
    std::string sound;
    std::vector<int32_t> requests;
};

// Every UI event heard, by name.
class EventLog final : public application::GFX_dispatcherHook {
public:
    EventLog() { JoinUIEvents(); }
    // Adds one entry to each list per event, so names[i] and arguments[i] belong to the same
    // event. The values are copied out of the caller's array; an event without values still adds
    // an empty list, which keeps the two in step.
    void Dispatch(const char* name, const GFX_Value* values, int count) override {
        names.emplace_back(name);
        arguments.emplace_back(values, values + count);
    }
    std::vector<std::string> names;
    std::vector<std::vector<GFX_Value>> arguments;
};

// Engine event ids the tests give the fighter events they look for.
inline constexpr int32_t kIdleId = 101;
// The ids differ from each other so that one found in Body::requests points to exactly one event.
inline constexpr int32_t kHitId = 102;
inline constexpr int32_t kStageEdgeId = 103;
inline constexpr int32_t kJointId = 104;
inline constexpr int32_t kVictimLockId = 105;

// Gives each test the shared port in a known state. A derived fixture calls this SetUp before its
// own steps and this TearDown after them, because the base saves the event ids first and restores
// them last.
class PlayerSideTest : public testing::Test {
protected:
    void SetUp() override {
        // The whole table is saved before any id is overwritten, so ids that a derived fixture
        // writes after this SetUp are undone by TearDown as well.
        savedIds_ = application::EngineEventIds;
        using application::EngineEvent;
        // The first entry spells out std::pair because the element type of the list is deduced
        // from it; the bare braces after it are converted to that type.
        for (auto [event, id] : {std::pair{EngineEvent::kIdle, kIdleId},
                                 {EngineEvent::kHit, kHitId},
                                 {EngineEvent::kStageEdgeHit, kStageEdgeId},
                                 {EngineEvent::kJointReleased, kJointId},
                                 {EngineEvent::kVictimLockReleased, kVictimLockId}}) {
            application::EngineEventIds[static_cast<size_t>(event)] = id;
        }
        // The fake rules are installed before the first reset and taken out after the last one, so
        // both resets run with them in place.
        application::PlayerSideServices::Install(&services);
        ResetSides();
    }
    void TearDown() override {
        ResetSides();
        // The installed pointer refers to a member of this fixture, so it has to be withdrawn
        // before the fixture is destroyed.
        application::PlayerSideServices::Install(nullptr);
        // The pause and the slow motion are process-wide instances like the port; what a test left
        // in them would otherwise carry over into the next test.
        application::GamePause& pause = application::GamePause::Instance();
        pause.Cancel();
        pause.OnRendererEvent(0);
        application::SlowMotion::Instance().Reset();
        application::SlowMotion::Instance().Step();
        application::EngineEventIds = savedIds_;
    }

    // Runs on the same two controllers before and after each test. Port state that is not set
    // here, such as the controls lock, has to be put back by the test that changes it.
    void ResetSides() {
        port.SetKOSeen(false);
        port.SetSideIndex(0);
        for (int side = 0; side < 2; ++side) {
            PlayerController& controller = port.Controller(side);
            // The body usually belongs to the test, so the controller must let go of it before the
            // test object goes away. Dropping it and the operator first also keeps the loading and
            // round start below from acting on them.
            controller.SetDelegate(nullptr);
            controller.SetOperator(nullptr, false);
            controller.versusHandicap = 0;
            controller.keyReplayQueue.clear();
            controller.recordedKeys.clear();
            controller.binding = {};
            controller.bound = false;
            controller.position = {0, 0, 0};
            // The command table goes back to no fighter before the gauges are initialised and the
            // round is started, so these last two steps work on a controller without a fighter.
            controller.LoadCommandTable(PlayerController::kNoFighter, 0, false);
            controller.InitializeGauges();
            controller.StartRound();
        }
    }

    // Stops the running tutorial and clears both sides' trial and tutorial steps.
    void EndTutorial() {
        // Neither SetUp nor TearDown does this, so a test that starts a tutorial has to call
        // EndTutorial itself.
        application::TutorialProgress::SetRunning(false);
        for (int side = 0; side < 2; ++side) {
            Side(side).trial = {};
            Side(side).tutorial = {};
            Side(side).tutorialPosition = 0;
        }
    }

    // One frame of the port.
    void Frame() { port.OnInput(application::InputRoot::Instance()); }
    // Zero or a negative count runs no frame.
    void Frames(int n) {
        for (int i = 0; i < n; ++i) Frame();
    }

    PlayerController& Side(int side) { return port.Controller(side); }

    // A reference to the one shared port, not a copy: what a test changes through it stays until
    // ResetSides or the test puts it back.
    PlayerPort& port = PlayerPort::Instance();
    FakeServices services;
    gravnor_test::FakeLockstep lockstep;
    std::array<int32_t, application::kEngineEventCount> savedIds_{};
};

// A user whose device bits are fixed.
inline application::InputUserRef MakeUser(uint32_t bits) {
    // The returned reference takes over the new object, so the caller has to hold on to it, for
    // example in FakeServices::users.
    return application::InputUserRef(new application::InputUser(nullptr, 0, bits), vorlin::kAdoptRef);
}

}  // namespace player_side_test
