// The victory scene: up to three scene nodes, one per line, each drawing its fighters into a
// render target of its own. Line 0 drops in the winning team, line 1 walks in the opponents it
// defeated, line 2 the rest of the roster joined by two special fighters. How many lines take
// part is the congratulations rank (0 to 2). The nodes and the victory movie drive each other
// through UI events: each taking-part node reports when its stage is over, and the node whose
// line equals the rank counts the reports and broadcasts the next stage. Two composite draws per
// line bring the line's picture to the screen with a colour fade at the end.
// Render thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "base/math_util.h"
#include "scene/scene_graph.h"
#include "ui/gfx_dispatcher.h"

namespace application {

// One fighter of the victory scene as an animation object shows it.
class VictoryActor {
public:
    virtual ~VictoryActor() = default;
    virtual void SetAction(int32_t action) = 0;
    virtual bool IsActionEnd() const = 0;
    virtual vorlin::Vec3 Position() const = 0;
    virtual void SetPosition(const vorlin::Vec3& position) = 0;
    // +1 facing right, -1 facing left.
    virtual int Facing() const = 0;
    // One frame: ticks the objects (those that finish go), updates the facing and puts the draw
    // items into the table.
    virtual void Step(DrawOrderTable& table) = 0;
};

// What a victory fighter is made from.
struct VictoryActorSpec {
    int32_t fighterId = 0;
    int32_t colour = 0;  // 0 to 9 standard palettes, 10 to 14 the colour-edit slots
    bool alternativeColour = false;
    const char* renderTarget = "";
    vorlin::Matrix4 shaderMatrix;
    int32_t action = 0;
    vorlin::Vec3 position{0, 0, 0};
    int facing = 1;
};

// The fighters' animation objects of the victory scene (the object bank "fighter/congratulations"
// with its palettes and draw methods), which the fighters' layer installs. The neutral cast loads
// nothing and makes no fighter.
class VictoryCast {
public:
    virtual ~VictoryCast() = default;
    static VictoryCast& Instance();
    // Installs the cast (null goes back to the neutral one); it must outlive its use.
    static void Install(VictoryCast* cast);

    // Adds the bank's load to the scene root's pending loads.
    virtual void CollectPendingFiles(FilePollableSet& /*pending*/) {}
    // A fighter made from the bank; null when it cannot be made.
    virtual std::unique_ptr<VictoryActor> Create(const VictoryActorSpec& /*spec*/) { return nullptr; }
};

class CongratulationsNode final : public GFX_dispatcherHook, public SceneNode {
public:
    class ShadowDraw;
    class BrightnessDraw;

    // Actor status values.
    enum Status : int32_t {
        kStanding = 0,
        kVictoryPose = 1,
        kFalling = 2,
        kLanding = 3,
        kWalking = 4,
        kStopping = 5,
        kPoseDone = 6,
    };
    // Node phases.
    enum Phase : int32_t { kIntro = 0, kEntrance = 1, kVictory = 2, kWaiting = 4 };
    // Actions per fighter in the bank, and their numbers after fighter x 6.
    static constexpr int32_t kActionsPerFighter = 6;
    enum Action : int32_t { kActStand = 1, kActPose = 2, kActFall = 3, kActLand = 4, kActWalk = 5, kActStop = 6 };

    struct ActorRecord {
        std::unique_ptr<VictoryActor> actor;
        int32_t fighterId = 0;
        int32_t status = kStanding;
        vorlin::Vec3 target{0, 0, 0};
    };

    explicit CongratulationsNode(int32_t line);
    ~CongratulationsNode() override;

    // The script constructor: one table whose "line" gives the line (0 when absent).
    static SceneNode* Create(LuaStack& stack);

    void CollectPendingFiles(FilePollableSet& pending) override;
    // Reads the rank, builds the line's fighters and composite draws and starts listening.
    void BuildResource(vorlin::VrDevice& device) override;
    void UpdateSceneContents(DrawOrderTable& table) override;
    void Dispatch(const char* name, const GFX_Value* values, int count) override;

    // The rank the node builds with instead of the scripts' (for tests); -1 asks the scripts.
    static void SetRankOverride(int32_t rank);

    int32_t Line() const { return line_; }
    int32_t Rank() const { return rank_; }
    int32_t CurrentPhase() const { return phase_; }
    bool IsStarted() const { return started_; }
    const std::vector<ActorRecord>& Actors() const { return actors_; }
    const std::vector<ActorRecord>& ExtraActors() const { return extraActors_; }
    ShadowDraw* Shadow() const { return shadowDraw_.Get(); }
    BrightnessDraw* Brightness() const { return brightnessDraw_.Get(); }

private:
    void BuildLine0();
    void BuildLine1();
    void BuildLine2();
    // A fighter of the line with its record; nothing when the cast makes none.
    void AddActor(std::vector<ActorRecord>& list, const VictoryActorSpec& spec, int32_t status, const vorlin::Vec3& target);
    VictoryActorSpec Spec(int32_t fighter, int32_t colour, bool alternative, const vorlin::Matrix4& matrix) const;
    void MakeComposites(vorlin::VrDevice& device);
    // Steps every actor of the list.
    static void StepAll(std::vector<ActorRecord>& list, DrawOrderTable& table);
    // Counts one stage report at the rank's node; true when every taking-part node has reported.
    bool CountReport(int32_t& count) const;

    std::vector<ActorRecord> actors_;
    std::vector<ActorRecord> extraActors_;
    vorlin::VrRefCountablePtr<ShadowDraw> shadowDraw_;
    vorlin::VrRefCountablePtr<BrightnessDraw> brightnessDraw_;
    bool started_ = false;
    int32_t line_;
    int32_t rank_ = 0;
    int32_t phase_ = kIntro;
    int32_t inActionEndCount_ = 0;
    int32_t bossAppearEndCount_ = 0;
    int32_t victoryEndCount_ = 0;
    vorlin::Matrix4 projection_;
};

// Registers "CongratulationsNode" with the scene manager.
void RegisterBattleSceneNodes();

}  // namespace application
