// The opponent probe's stand-in battle and its report.
#include "ai_probe/ai_probe.h"

#include <algorithm>
#include <cstdio>

#include "fighter/ai/ai_factory.h"
#include "fighter/commands/command_table_factory.h"
#include "fighter/player_port.h"
#include "script/game_random.h"

namespace ai_probe {
namespace {

using application::AISide;
using application::BattleInputWord;

constexpr int kComputerSide = 1;
constexpr int kDummySide = 0;
// The computer's x is clamped to plus or minus this value in Move; the fake opponent never walks.
constexpr float kStageHalfWidth = 789.0f;
constexpr float kStartDistance = 300.0f;
// Straight up (0x4) and straight down (0x40) are in neither direction mask, so a word with only
// those bits moves nobody and counts as neither forward nor back.
constexpr BattleInputWord kScreenRight = 0x83;  // right, up-right, down-right
constexpr BattleInputWord kScreenLeft = 0x38;   // left, up-left, down-left
// The five button bits, 0x10000 to 0x100000, the same ones kButtonSymbols spells out.
constexpr BattleInputWord kButtons = 0x1F0000;
constexpr int kAttackCategory = 1;
// The computer side shows an attack this many frames after a button.
constexpr int32_t kAttackShowFrames = 15;

// A fighter body of the stand-in battle.
class FakeFighter final : public application::AnimDelegateBase {
public:
    bool IsAlive() const override { return true; }
    bool IsMirrored() const override { return left; }
    void SetMirrored(bool facing) override { left = facing; }
    vorlin::Vec3 Position() const override { return position; }
    void SetPosition(const vorlin::Vec3& to) override { position = to; }
    int ActionCategory() const override { return category; }

    vorlin::Vec3 position{0, 0, 0};
    // Facing left is what the game asks for as mirrored. ProbeBattle writes these fields directly,
    // and the game reads them through the overrides.
    bool left = false;
    int category = 0;
};

// Each direction is a single bit, so the order here is also the order in which the digits are
// printed.
constexpr struct {
    char symbol;
    BattleInputWord bits;
} kKeypad[] = {{'6', 0x1}, {'9', 0x2}, {'8', 0x4}, {'7', 0x8}, {'4', 0x10}, {'1', 0x20}, {'2', 0x40}, {'3', 0x80}};
constexpr struct {
    char symbol;
    BattleInputWord bits;
} kButtonSymbols[] = {{'p', 0x10000}, {'k', 0x20000}, {'P', 0x40000}, {'K', 0x80000}, {'Z', 0x100000}};

// Everything the probe sets in the process, put back when it ends.
class ProbeBattle {
public:
    // The command tables are built before the controllers load theirs, and the scripts are built
    // before Create makes the opponent. The controllers are handed pointers into fighters_, which
    // the destructor has to take back.
    explicit ProbeBattle(const ProbeSetup& setup) : setup_(setup) {
        state_ = application::LuaState::Create();
        application::AIFactory& game = application::AIFactory::Instance();
        savedDifficulty_ = game.missionDifficulty;
        // The override goes to the shared factory instance, not to factory_, which is why the old
        // value is saved first. A setting of 1.7 becomes 1, and -1 selects kNoMissionDifficulty.
        game.missionDifficulty = setup.difficulty < 0 ? application::AIFactory::kNoMissionDifficulty
                                                      : std::clamp(setup.difficulty, 0.0f, 1.0f);
        application::CommandTableFactory& commands = application::CommandTableFactory::Instance();
        commands.Attach(state_);
        commands.BuildFromText(setup.commandTableText);
        for (int side = 0; side < 2; ++side) {
            application::PlayerController& controller = Port().Controller(side);
            controller.SetDelegate(&fighters_[side]);
            controller.LoadCommandTable(side == kComputerSide ? setup.computerFighter : setup.dummyFighter, side,
                                        false);
            application::AISide(side) = {};
        }
        // The two start at x -150 and 150, with the computer on the right and therefore facing
        // left.
        fighters_[kDummySide].position = {-kStartDistance / 2, 0, 0};
        fighters_[kComputerSide].position = {kStartDistance / 2, 0, 0};
        fighters_[kComputerSide].left = true;
        factory_.Prepare(state_);
        factory_.Build(setup.configText, setup.scriptText);
        // Seeding comes after Build and before Create, so numbers drawn while the scripts are
        // built do not shift the battle, while those drawn in Create belong to the seeded
        // sequence.
        application::SeedGameRandom(setup.seed);
        ai_ = factory_.Create(kComputerSide);
    }

    // The opponent is released first, while the Lua state and the controllers are still in place.
    // The controllers must then drop their delegates, because fighters_ dies with this object.
    ~ProbeBattle() {
        ai_ = {};
        for (int side = 0; side < 2; ++side) {
            application::PlayerController& controller = Port().Controller(side);
            controller.SetDelegate(nullptr);
            controller.LoadCommandTable(application::PlayerController::kNoFighter, side, false);
            application::AISide(side) = {};
        }
        application::CommandTableFactory::Instance().Attach({});
        application::AIFactory::Instance().missionDifficulty = savedDifficulty_;
    }

    // One battle frame in the game's order: positions copied, the sensor word of the frame, the
    // computer's word taken and acted on, then the opponents' pass.
    std::string Frame(int32_t frame) {
        // Move changes only fighters_, so the port sees a step at the start of the next frame.
        for (int side = 0; side < 2; ++side) {
            Port().Controller(side).position = fighters_[side].position;
            Port().Controller(side).facingLeft = fighters_[side].left;
        }
        // With a period of 90 and a length of 20 the attack covers frames 0 to 19, 90 to 109 and
        // so on.
        const bool attacking = frame % kAttackPeriod < kAttackFrames;
        fighters_[kDummySide].category = attacking ? kAttackCategory : 0;
        // The attack flag is set on the attacker's own side, whereas the missile flags below go to
        // the side being shot at.
        if (attacking) AISide(kDummySide).sensorFlags |= application::ai_sensor::kAttackRect;
        // Frames 0 to 29 of every 150. Both schedules start together at frame 0 and line up again
        // at frame 450; frame 150 has a projectile without an attack, and frame 180 the reverse.
        const bool missile = frame % kMissilePeriod < kMissileFrames;
        if (missile) {
            AISide(kComputerSide).sensorFlags |=
                application::ai_sensor::kMissile | application::ai_sensor::kJumpableMissile;
        }

        ai_->GetInput();
        // The word is read once, so that the walk, the counters and the report line all work from
        // the same value.
        const BattleInputWord word = ai_->CurrentInput();
        Move(word);
        factory_.RunPass();

        const FakeFighter& computer = fighters_[kComputerSide];
        if (word & kButtons) ++buttonFrames_;
        // Forward and back depend on the facing that Move has just settled: for a computer facing
        // left, 0x10 is forward and 0x1 is back.
        const bool towards = (word & (computer.left ? kScreenLeft : kScreenRight)) != 0;
        const bool away = (word & (computer.left ? kScreenRight : kScreenLeft)) != 0;
        if (towards) ++forwardFrames_;
        // Holding back counts only while there is something to guard against; at other times it is
        // plain retreat.
        if (away && (attacking || missile)) ++guardFrames_;
        char line[96];
        std::snprintf(line, sizeof line, "%5d 0x%06X %-4s x=%.0f d=%.0f\n", static_cast<int>(frame), word,
                      KeypadNotation(word).c_str(), static_cast<double>(computer.position.x),
                      static_cast<double>(application::AIFacingDistance(kComputerSide)));
        return line;
    }

    // One frame can add to several counts, for example a button pressed while walking forward, so
    // the counts need not sum to the number of frames.
    std::string Summary() const {
        return "frames with buttons " + std::to_string(buttonFrames_) + ", walking forward " +
               std::to_string(forwardFrames_) + ", holding back under attack " + std::to_string(guardFrames_) + "\n";
    }

private:
    static application::PlayerPort& Port() { return application::PlayerPort::Instance(); }

    // The computer walks by the screen direction of its word, never through its opponent, and
    // turns to face it; a button shows as an attack for a while.
    void Move(BattleInputWord word) {
        FakeFighter& computer = fighters_[kComputerSide];
        const FakeFighter& dummy = fighters_[kDummySide];
        // A word holding both left and right bits adds and subtracts the same speed and stands
        // still.
        float step = 0;
        if (word & kScreenRight) step += kWalkSpeed;
        if (word & kScreenLeft) step -= kWalkSpeed;
        float x = std::clamp(computer.position.x + step, -kStageHalfWidth, kStageHalfWidth);
        // The side is judged after the step. That works because the two are at least kClosest (40)
        // apart and a step is only 4, so x cannot have passed the opponent yet. Walking in from
        // 150 towards -150, the computer stops at -110 after 65 frames.
        if (x > dummy.position.x) {
            x = std::max(x, dummy.position.x + kClosest);
        } else {
            x = std::min(x, dummy.position.x - kClosest);
        }
        computer.position.x = x;
        computer.left = dummy.position.x < x;
        fighters_[kDummySide].left = !computer.left;
        // A button on frame 10 sets 15, and the count drops after the category is chosen, so the
        // attack shows on frames 10 to 24. Another button in that time starts the count again.
        if (word & kButtons) attackShow_ = kAttackShowFrames;
        computer.category = attackShow_ > 0 ? kAttackCategory : 0;
        if (attackShow_ > 0) --attackShow_;
    }

    const ProbeSetup& setup_;
    // Declared before factory_ and ai_, so it is destroyed after both of them.
    vorlin::VrRefCountablePtr<application::LuaState> state_;
    application::AIFactory factory_;
    FakeFighter fighters_[2];
    vorlin::VrRefCountablePtr<application::ScriptAI> ai_;
    float savedDifficulty_ = application::AIFactory::kNoMissionDifficulty;
    int32_t attackShow_ = 0;
    int32_t buttonFrames_ = 0;
    int32_t forwardFrames_ = 0;
    int32_t guardFrames_ = 0;
};

}  // namespace

std::string KeypadNotation(uint32_t word) {
    std::string text;
    for (const auto& direction : kKeypad) {
        if (word & direction.bits) text += direction.symbol;
    }
    // The neutral digit goes in before the buttons, so 0x20000 reads "5k", 0x40010 reads "4P" and
    // 0 reads "5".
    if (text.empty()) text = "5";
    for (const auto& button : kButtonSymbols) {
        if (word & button.bits) text += button.symbol;
    }
    return text;
}

// With no frames the report is just the summary with zero counts. The battle's destructor puts the
// process back on return, so runs can follow one another but must not overlap.
std::string RunProbe(const ProbeSetup& setup) {
    ProbeBattle battle(setup);
    std::string report;
    for (int32_t frame = 0; frame < setup.frames; ++frame) report += battle.Frame(frame);
    return report + battle.Summary();
}

}  // namespace ai_probe
