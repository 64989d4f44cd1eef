// The victory scene node: the line builders that place each line's fighters, the per-frame walk
// through each actor's statuses and the node's phases, and the event handshake with the victory
// movie and the other lines.
#include "battle/victory/congratulations_node.h"

#include <lauxlib.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "base/installable.h"
#include "battle/match/battle_profile.h"
#include "battle/victory/congratulations_node_local.h"
#include "scene/scene_manager.h"
#include "script/script_tables.h"

namespace application {
namespace {

// Initialised at compile time, so an Install made during another file's static initialisation
// finds the slot ready.
constinit vorlin::InstallSlot<VictoryCast> installedCast;

// Negative means no override. The value is shared by the nodes of all lines and read in
// BuildResource, so a change reaches only nodes built afterwards.
int32_t rankOverride = -1;

// The render target of each line, and its width in pixels.
constexpr const char* kLineTargets[] = {"battle_sfx0", "battle_lfx1", "battle_lfx0"};
constexpr float kLineTargetWidth = 1280.0f;
// The scene's view: 960 x 540 units over the line targets' 1280 x 720 pixels.
constexpr float kViewLeft = -480.0f, kViewRight = 480.0f, kViewBottom = -81.0f, kViewTop = 459.0f;
// The half-pixel shift that makes pixel centres meet texel centres, in the view's units: half a
// pixel of the line target, which is less than half a unit of the view.
constexpr float kHalfPixel = 0.5f * (kViewRight - kViewLeft) / kLineTargetWidth;
constexpr int32_t kLineCount = 3;

// Line 0: three slots 280 apart, dropping from y 480 to -20.
constexpr float kTeamSpacing = 280.0f;
constexpr float kDropStartY = 480.0f, kDropTargetY = -20.0f;
// Line 1: the defeated opponents at y 60, spread over 1070.4 from -535.2, walking in from +-816.9.
constexpr float kDefeatedSpread = 1070.4225f, kDefeatedLeft = -535.21124f, kDefeatedEntry = 816.9014f;
// Positions are given before the scale: 535.21 x 0.71 = 380, so the row spans -380 to 380 in view
// units, and the entry at 816.9 x 0.71 = 580 lies beyond the view's edge at 480.
constexpr float kDefeatedY = 60.0f, kDefeatedScale = 0.71f;
// Line 2: the roster at y 205, spread over 1461.5 from 730.8 leftwards, walking in from -1115.4.
constexpr float kRosterSpread = 1461.5386f, kRosterRight = 730.7693f, kRosterEntry = 1115.3846f;
// The roster's numbers come to the same view units under its own scale: 730.77 x 0.52 = 380 and
// 1115.38 x 0.52 = 580. A change of scale needs new spreads and entries.
constexpr float kRosterY = 205.0f, kRosterScale = 0.52f;
// The two special fighters of line 2, 600 apart at y 345.
constexpr int32_t kSpecialFighters[] = {26, 25};
constexpr float kSpecialSpacing = 600.0f, kSpecialLeft = -300.0f, kSpecialY = 345.0f, kSpecialScale = 0.4f;
// Fighters left out of the roster line.
constexpr int32_t kRosterExcluded[] = {25, 26, 30, 31};
// Fighter 33 stops this far further along its walk.
constexpr int32_t kWideFighter = 33;
// Both shifts are 25 view units once scaled: 35.21 x 0.71 and 48.08 x 0.52.
constexpr float kWideDefeatedShift = 35.211268f, kWideRosterShift = 48.07692f;

// The composite draws' vectors per line.
using Vector = CongratulationsComposite::Vector;
// This and the tables below are indexed by line, so each needs an entry for every line below
// kLineCount.
constexpr float kShadowOffsetY[] = {-0.087037034f, 0.14857407f, 0.38807407f};
constexpr float kShadowB[] = {1.0f, 0.46881297f, 0.25147200f};
constexpr float kShadowStep[] = {0.038f, 0.035f, 0.03f};
constexpr float kBrightnessA[] = {1.0f, 0.55451000f, 0.27040000f};
constexpr float kBrightnessStep[] = {0.038f, 0.035f, 0.032f};
constexpr Vector kColorizeBrightness = {0.1f, 0.05f, 0.0f, 0.0f};

bool IsFighter(int32_t id) { return id >= 0 && id < TeamRecord::kFighterCount; }
bool IsColour(int32_t colour) { return colour >= 0 && colour < TeamRecord::kColourCount; }

void Broadcast(const char* name) { BroadcastUIEvent(name, nullptr, 0); }

// The projection scaled in x and y for a line.
vorlin::Matrix4 Scaled(const vorlin::Matrix4& projection, float scale) {
    // The scale stands on the left and so acts before the projection: positions shrink towards the
    // origin, while the half-pixel shift inside the projection keeps its size.
    return vorlin::MatrixMultiply(vorlin::MatrixScaling(scale, scale, 1.0f), projection);
}

}  // namespace

VictoryCast& VictoryCast::Instance() { return installedCast.Get(); }

void VictoryCast::Install(VictoryCast* cast) { installedCast.Install(cast); }

void RegisterBattleSceneNodes() { SceneManager::RegisterNodeConstructor("CongratulationsNode", &CongratulationsNode::Create); }

void CongratulationsNode::SetRankOverride(int32_t rank) { rankOverride = rank; }

CongratulationsNode::CongratulationsNode(int32_t line) : line_(line) {}

CongratulationsNode::~CongratulationsNode() = default;

SceneNode* CongratulationsNode::Create(LuaStack& stack) {
    lua_State* L = stack.State();
    const int top = lua_gettop(L);
    // luaL_error does not return, so the code below can count on a table at the top of the stack.
    if (top == 0 || !lua_istable(L, top)) luaL_error(L, "CongratulationsNode: parameter error");
    lua_getfield(L, top, "line");
    // A missing or non-numeric line becomes 0. The range is not checked here; BuildResource gives
    // a line outside 0 to 2 no actors and no composites.
    const auto line = static_cast<int32_t>(lua_isnumber(L, -1) ? lua_tointeger(L, -1) : 0);
    lua_pop(L, 1);
    return new CongratulationsNode(line);
}

void CongratulationsNode::CollectPendingFiles(FilePollableSet& pending) { VictoryCast::Instance().CollectPendingFiles(pending); }

// ---- Building ----------------------------------------------------------------------------------

void CongratulationsNode::BuildResource(vorlin::VrDevice& device) {
    // The shift comes to 0.5 x 960 / 1280 = 0.375 units. The projection has to be set before the
    // builders and MakeComposites, which all read it.
    projection_ = vorlin::MatrixMultiply(vorlin::MatrixTranslation(-kHalfPixel, kHalfPixel, 1.0f),
                                         vorlin::MatrixOrthoOffCenterRH(kViewLeft, kViewRight, kViewBottom, kViewTop,
                                                                        -1.0f, 1.0f));
    // The rank must be known before the lines are built, because BuildLine1 arranges its fighters
    // differently for rank 1.
    rank_ = rankOverride >= 0 ? rankOverride
                              : ScriptTables::GetCongratulationsRank(BattleProfile::Instance().GetDecidingScore());
    switch (line_) {
        case 0: BuildLine0(); break;
        case 1: BuildLine1(); break;
        case 2: BuildLine2(); break;
        default: break;
    }
    if (line_ >= 0 && line_ < kLineCount) MakeComposites(device);
    // Leaving first lets a repeated build join afresh instead of on top of an earlier
    // registration.
    LeaveUIEvents();
    JoinUIEvents();
}

VictoryActorSpec CongratulationsNode::Spec(int32_t fighter, int32_t colour, bool alternative,
                                           const vorlin::Matrix4& matrix) const {
    VictoryActorSpec spec;
    spec.fighterId = fighter;
    spec.colour = IsColour(colour) ? colour : 0;
    spec.alternativeColour = alternative;
    spec.renderTarget = kLineTargets[line_];
    spec.shaderMatrix = matrix;
    return spec;
}

void CongratulationsNode::AddActor(std::vector<ActorRecord>& list, const VictoryActorSpec& spec, int32_t status,
                                   const vorlin::Vec3& target) {
    std::unique_ptr<VictoryActor> actor = VictoryCast::Instance().Create(spec);
    // A fighter the cast cannot supply is left out of the list, so the phase tests, which look
    // only at listed actors, do not wait for it.
    if (!actor) return;
    list.push_back(ActorRecord{std::move(actor), spec.fighterId, status, target});
}

// The shown side: side 1 when side 0's team has exactly one member, else side 0.
static int ShownSide() { return BattleProfile::Instance().Side(0).team.count == 1 ? 1 : 0; }

void CongratulationsNode::BuildLine0() {
    // A copy, so that sorting by selection order leaves the profile's team as it was.
    TeamRecord team = BattleProfile::Instance().Side(ShownSide()).team;
    team.SortBySelectedOrder();
    for (uint32_t slot = 0; slot < TeamRecord::kMaxMembers; ++slot) {
        // An empty slot has no fighter to show: nobody stands there (and nobody holds the scene).
        if (slot >= team.count || !IsFighter(team.members[slot].fighterId)) continue;
        const TeamMember& member = team.members[slot];
        // Slots 0, 1 and 2 stand at x -280, 0 and 280; an empty slot leaves its gap, as the others
        // do not move up.
        const float x = kTeamSpacing * static_cast<float>(slot) - kTeamSpacing;
        VictoryActorSpec spec = Spec(member.fighterId, member.colour, member.alternative, projection_);
        spec.action = member.fighterId * kActionsPerFighter + kActFall;
        spec.position = {x, kDropStartY, 0.0f};
        spec.facing = slot > 0 ? -1 : 1;
        // The target keeps the starting x, so only the height is left to reach before the intro
        // test passes.
        AddActor(actors_, spec, kFalling, {x, kDropTargetY, 0.0f});
    }
}

void CongratulationsNode::BuildLine1() {
    const BattleProfile::SideRecord& side = BattleProfile::Instance().Side(ShownSide());
    const std::vector<int32_t>& ids = side.loseEnemyInfoA;
    const std::vector<int32_t>& colours = side.loseEnemyInfoB;
    const int n = static_cast<int>(ids.size());
    // With no actors the phase tests hold at once, so an empty line still sends its reports and
    // does not stall the others.
    if (n == 0) return;
    const vorlin::Matrix4 matrix = Scaled(projection_, kDefeatedScale);
    // The guard avoids dividing by zero for one opponent. Five opponents give a step of 267.6 and
    // targets at -535.2, -267.6, 0, 267.6 and 535.2.
    const float step = n > 1 ? kDefeatedSpread / static_cast<float>(n - 1) : 0.0f;
    const int half = n / 2;
    for (int d = n - 1; d >= 0; --d) {
        const int32_t fighter = ids[static_cast<size_t>(d)];
        if (!IsFighter(fighter)) continue;
        // The colour list may be shorter than the list of ids; opponents past its end get colour
        // 0.
        const int32_t colour = static_cast<size_t>(d) < colours.size() ? colours[static_cast<size_t>(d)] : 0;
        const float fd = static_cast<float>(d);
        // Start and target differ by the same 1352.1 for each opponent, so the row keeps its
        // spacing while it walks in from the right.
        float target = fd * step + kDefeatedLeft, start = fd * step + kDefeatedEntry;
        int facing = -1;
        // On rank 1 the first half enters from the left instead. With four opponents the step is
        // 356.8: number 0 walks from -816.9 to -178.4 and number 1 from -1173.7 to -535.2, while 2
        // and 3 mirror them from the right.
        if (rank_ == 1 && d < half) {
            target = static_cast<float>(half - d - 1) * step + kDefeatedLeft;
            start = -(fd * step + kDefeatedEntry);
            facing = 1;
        } else if (rank_ == 1) {
            start = static_cast<float>(d - half) * step + kDefeatedEntry;
        }
        if (n == 1) target = 0.0f;  // one opponent walks to the middle
        // Multiplying by the facing pushes the target onwards in the walking direction. It comes
        // after the single-opponent case, so this fighter alone stops at -35.2.
        if (fighter == kWideFighter) target += facing * kWideDefeatedShift;
        VictoryActorSpec spec = Spec(fighter, colour, false, matrix);
        spec.action = fighter * kActionsPerFighter + kActWalk;
        spec.position = {start, kDefeatedY, 0.0f};
        spec.facing = facing;
        AddActor(actors_, spec, kWalking, {target, kDefeatedY, 0.0f});
    }
}

void CongratulationsNode::BuildLine2() {
    const BattleProfile::SideRecord& side = BattleProfile::Instance().Side(ShownSide());
    std::vector<int32_t> roster;
    for (int32_t id = 0; id < TeamRecord::kFighterCount; ++id) {
        if (std::ranges::find(kRosterExcluded, id) != std::end(kRosterExcluded)) continue;
        if (side.team.Find(id) >= 0 || std::ranges::find(side.loseEnemyInfoA, id) != side.loseEnemyInfoA.end()) continue;
        roster.push_back(id);
    }
    const int n = static_cast<int>(roster.size());
    if (n > 0) {
        const vorlin::Matrix4 matrix = Scaled(projection_, kRosterScale);
        const float step = n > 1 ? kRosterSpread / static_cast<float>(n - 1) : 0.0f;
        for (int e = n - 1; e >= 0; --e) {
            const int32_t fighter = roster[static_cast<size_t>(e)];
            const float fe = static_cast<float>(e);
            // Entry 0 is the rightmost and starts nearest the view. With two or more fighters each
            // walks the same 1846.2 units, so the spacing holds on the way.
            float target = n > 1 ? kRosterRight - fe * step : 0.0f;  // one fighter walks to the middle
            if (fighter == kWideFighter) target += kWideRosterShift;
            VictoryActorSpec spec = Spec(fighter, 0, false, matrix);
            spec.action = fighter * kActionsPerFighter + kActWalk;
            spec.position = {-(fe * step + kRosterEntry), kRosterY, 0.0f};
            spec.facing = 1;
            AddActor(actors_, spec, kWalking, {target, kRosterY, 0.0f});
        }
    }
    // The special pair is added even when the roster is empty, and without a look at the team or
    // the defeated list.
    const vorlin::Matrix4 special = Scaled(projection_, kSpecialScale);
    for (int i = 0; i < 2; ++i) {
        const int32_t fighter = kSpecialFighters[i];
        const float x = kSpecialSpacing * static_cast<float>(i) + kSpecialLeft;
        VictoryActorSpec spec = Spec(fighter, 0, false, special);
        spec.action = fighter * kActionsPerFighter + kActStop;
        spec.position = {x, kSpecialY, 0.0f};
        spec.facing = i == 0 ? 1 : -1;
        // Kept apart from actors_ because these two are stepped only after the intro, and their
        // position is already their target.
        AddActor(extraActors_, spec, kStopping, spec.position);
    }
}

void CongratulationsNode::MakeComposites(vorlin::VrDevice& device) {
    const size_t l = static_cast<size_t>(line_);
    // Row 3 holds the projection's translation; the shadow's vector is that row with the line's
    // offset added to y.
    const float* row = projection_.m[3];
    const Vector shadowA = {row[0], row[1] + kShadowOffsetY[l], row[2], row[3]};
    // kAdoptRef hands the new object's first reference to the pointer without adding another.
    shadowDraw_ = vorlin::VrRefCountablePtr<ShadowDraw>(
        new ShadowDraw(device, "congratulation_shadow_composite", shadowA, {kShadowB[l], 0, 0, 0}, kLineTargets[l],
                       kShadowStep[l]),
        vorlin::kAdoptRef);
    brightnessDraw_ = vorlin::VrRefCountablePtr<BrightnessDraw>(
        new BrightnessDraw(device, "congratulation_brightness_composite", {kBrightnessA[l], 0, 0, 0}, {0, 0, 0, 0},
                           kLineTargets[l], kBrightnessStep[l]),
        vorlin::kAdoptRef);
}

// ---- Per frame ---------------------------------------------------------------------------------

void CongratulationsNode::StepAll(std::vector<ActorRecord>& list, DrawOrderTable& table) {
    for (ActorRecord& record : list) record.actor->Step(table);
}

void CongratulationsNode::UpdateSceneContents(DrawOrderTable& table) {
    if (!started_ || rank_ < line_) return;
    // Relies on kIntro being ordered before the later phases; until then the special fighters are
    // neither stepped nor moved on to standing.
    if (phase_ > kIntro) {
        for (ActorRecord& extra : extraActors_) {
            if (extra.status == kStopping && extra.actor->IsActionEnd()) {
                extra.actor->SetAction(extra.fighterId * kActionsPerFighter + kActStand);
                extra.status = kStanding;
            }
        }
        StepAll(extraActors_, table);
    }
    for (ActorRecord& record : actors_) {
        VictoryActor& actor = *record.actor;
        const int32_t base = record.fighterId * kActionsPerFighter;
        // The position left by the previous frame's step, so an overshoot is put right below
        // before the actor is stepped again.
        const vorlin::Vec3 at = actor.Position();
        switch (record.status) {
            case kVictoryPose:
                if (actor.IsActionEnd()) record.status = kPoseDone;
                break;
            case kFalling:
                // Larger y is higher: a fall from 480 ends once y is under -20, and the fighter is
                // then set to exactly -20, which the exact comparison of the intro test needs.
                if (record.target.y > at.y) {
                    actor.SetAction(base + kActLand);
                    actor.SetPosition({at.x, record.target.y, at.z});
                    record.status = kLanding;
                }
                break;
            case kLanding:
            case kStopping:
                if (actor.IsActionEnd()) {
                    actor.SetAction(base + kActStand);
                    record.status = kStanding;
                }
                break;
            case kWalking:
                // The facing gives the walking direction: right-facing fighters arrive when x
                // reaches or passes the target from the left, left-facing ones from the right.
                if ((actor.Facing() >= 0 && record.target.x <= at.x) || (actor.Facing() < 0 && record.target.x >= at.x)) {
                    actor.SetAction(base + kActStop);
                    actor.SetPosition({record.target.x, at.y, at.z});
                    record.status = kStopping;
                }
                break;
            default:
                break;
        }
    }
    // Stepped after the status changes, so a new action or corrected position already counts in
    // this frame.
    StepAll(actors_, table);

    auto all = [](const std::vector<ActorRecord>& list, auto test) { return std::ranges::all_of(list, test); };
    // Waits for places and not for statuses, so landing and stopping actions may still be running
    // when the intro ends.
    if (phase_ == kIntro && all(actors_, [](const ActorRecord& r) {
            const vorlin::Vec3 at = r.actor->Position();
            return at.x == r.target.x && at.y == r.target.y;
        })) {
        // Set before the broadcast, so that a phase which Dispatch sets in answer to it is not
        // overwritten, and the report is sent once.
        phase_ = kWaiting;
        Broadcast("eventInActionEnd");
    } else if (phase_ == kEntrance &&
               (rank_ != 2 || all(extraActors_, [](const ActorRecord& r) { return r.status == kStanding; }))) {
        phase_ = kWaiting;
        Broadcast("eventBossAppearEnd");
    }
    if (phase_ == kVictory && all(actors_, [](const ActorRecord& r) { return r.status == kPoseDone; })) {
        phase_ = kWaiting;
        Broadcast("eventVictoryEnd");
    }
    if (shadowDraw_) table.Insert(shadowDraw_, 0);
    if (brightnessDraw_) table.Insert(brightnessDraw_, 0);
}

// ---- Events ------------------------------------------------------------------------------------

bool CongratulationsNode::CountReport(int32_t& count) const {
    // Only the top shown line counts, so one node speaks for the whole scene at each stage.
    if (line_ != rank_) return false;
    return ++count == rank_ + 1;
}

void CongratulationsNode::Dispatch(const char* name, const GFX_Value*, int) {
    // A null name becomes an empty one, which matches no event below.
    const std::string_view event = name ? name : "";
    if (event == "eventCongratulationsAvatarActionStart") {
        started_ = true;
    } else if (event == "eventInActionEnd") {
        if (CountReport(inActionEndCount_)) Broadcast("eventBossAppearStart");
    } else if (event == "eventBossAppearStart") {
        phase_ = kEntrance;
    } else if (event == "eventBossAppearEnd") {
        if (CountReport(bossAppearEndCount_)) Broadcast("eventVictoryStart");
    } else if (event == "eventVictoryStart") {
        // The special fighters strike their pose too, but the end of the victory phase waits only
        // for actors_.
        for (std::vector<ActorRecord>* list : {&actors_, &extraActors_}) {
            for (ActorRecord& record : *list) {
                record.actor->SetAction(record.fighterId * kActionsPerFighter + kActPose);
                record.status = kVictoryPose;
            }
        }
        phase_ = kVictory;
    } else if (event == "eventVictoryEnd") {
        if (CountReport(victoryEndCount_)) {
            // The type is the rank plus one, so rank 1 sends "eventCongratulationsType2", ahead of
            // the colour fade.
            Broadcast(("eventCongratulationsType" + std::to_string(rank_ + 1)).c_str());
            Broadcast("eventColorize");
        }
    } else if (event == "eventColorize") {
        // Set before the fade starts. On rank 0 the brightness draw keeps the zero vector it was
        // made with.
        if (rank_ > 0 && brightnessDraw_) brightnessDraw_->SetVectorB(kColorizeBrightness);
        if (shadowDraw_) shadowDraw_->StartFade();
        if (brightnessDraw_) brightnessDraw_->StartFade();
    } else if (event == "eventCongratulationsSceneSkip") {
        // Skipping touches only the two composites; the actors and the phases carry on as they
        // were.
        if (shadowDraw_) shadowDraw_->Skip();
        if (brightnessDraw_) brightnessDraw_->Skip();
    }
}

}  // namespace application
