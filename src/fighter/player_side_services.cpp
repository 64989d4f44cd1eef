// The player side's questions answered by the battle profile, the scene mode, the credit line,
// the scene manager and the battle camera.
#include "fighter/player_side_services.h"

#include <algorithm>
#include <string>

#include "base/installable.h"
#include "battle/match/battle_profile.h"
#include "battle/match/scene_mode.h"
#include "battle/status/coin_indicator.h"
#include "battle/view/battle_camera.h"
#include "scene/scene_manager.h"

namespace application {
namespace {

// Forwards player control's questions to the singletons that own the data: the battle profile,
// scene manager, credit line and battle camera. Callers reach it through Instance, so whatever
// Install put in the slot answers them instead. No answer is cached here; each call reads the
// owner afresh, and score and team changes go straight into the profile. The slot is the only
// state this code holds.
constinit vorlin::InstallSlot<PlayerSideServices> installedServices;

}  // namespace

PlayerSideServices& PlayerSideServices::Instance() { return installedServices.Get(); }

void PlayerSideServices::Install(PlayerSideServices* services) { installedServices.Install(services); }

bool PlayerSideServices::IsSceneMode(std::string_view name) const { return IsSceneModeByName(name); }

bool PlayerSideServices::IsSceneRunning(std::string_view root) const {
    SceneManager& scenes = SceneManager::Instance();
    // Both root lists are searched. A root found but not running in the first list does not end
    // the search, since one of the same name may run in the second.
    for (bool afterRender : {false, true}) {
        const SceneRoot* found = FindSceneRoot(scenes.Roots(afterRender), std::string(root));
        if (found && found->IsRunning()) return true;
    }
    return false;
}

int32_t PlayerSideServices::GameState(int side) const { return BattleProfile::Instance().Side(side).gameState; }

int32_t PlayerSideServices::Round() const { return BattleProfile::Instance().round; }

int32_t PlayerSideServices::MembersLeft(int side) const { return BattleProfile::Instance().TeamMembersLeft(side); }

int32_t PlayerSideServices::RoundTimeCount() const { return BattleProfile::Instance().GetRoundTimeCount(); }

void PlayerSideServices::AddScore(int side, uint32_t amount) { BattleProfile::Instance().AddScore(side, amount); }

void PlayerSideServices::AddBattleScore(int side, uint32_t amount) {
    BattleProfile::Instance().AddBattleScore(side, amount);
}

void PlayerSideServices::RaiseBestComboScore(int side, uint32_t amount) {
    // The reference writes into the profile itself. With a best of 500, an amount of 300 changes
    // nothing and 700 becomes the new best.
    uint32_t& best = BattleProfile::Instance().Side(side).bestComboScore;
    best = std::max(best, amount);
}

void PlayerSideServices::ReplaceTeam(int side, int32_t fighterId, int32_t colour) {
    BattleProfile& profile = BattleProfile::Instance();
    constexpr int32_t kRandomFighter = -1;
    // The old team goes first, so the three appended members are the whole team with the given
    // fighter leading. The restore follows the appends so that it acts on the new members.
    profile.TeamDisband(side);
    profile.TeamAppendMember(fighterId, side, colour, false, false);
    profile.TeamAppendMember(kRandomFighter, side, colour, false, false);
    profile.TeamAppendMember(kRandomFighter, side, colour, false, false);
    profile.TeamRestoreRetiredMember(side);
}

int PlayerSideServices::SideUserDevice(int side) const { return BattleProfile::Instance().SideButtonDevice(side); }

int PlayerSideServices::PrimaryUserIndex() const { return CoinIndicator::Instance().PrimaryUserIndex(); }

bool PlayerSideServices::IsDemonstrationShown() const { return CoinIndicator::Instance().IsDemonstrationShown(); }

int PlayerSideServices::CreditLineUserCount() const { return CoinIndicator::Instance().UserCount(); }

InputUser* PlayerSideServices::CreditLineUser(int index) const {
    // Negative indexes stop here; the upper bound is left to GetUser.
    return index >= 0 ? CoinIndicator::Instance().GetUser(index) : nullptr;
}

void PlayerSideServices::UpdateCamera(bool stopped) { BattleCamera::Instance().Update(stopped); }

}  // namespace application
