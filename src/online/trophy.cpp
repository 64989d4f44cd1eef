// The achievements: the slot, the achievement names, the events' unlock rules and the sending of
// the ids they find to the online service.
#include "online/trophy.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <iterator>
#include <numeric>

#include "base/debug_log.h"
#include "base/installable.h"
#include "battle/match/battle_profile.h"
#include "battle/match/scene_mode.h"
#include "battle/status/coin_indicator.h"
#include "core/developer_mode.h"
#include "online/online_device.h"
#include "save/game_progress.h"
#include "save/online_play_record.h"
#include "save/owner_setting.h"
#include "shim/online/client.h"

namespace application {
namespace {

constinit vorlin::InstallSlot<Trophy_base> installedTrophy;

// The service's names, by id - 1.
constexpr std::array<std::string_view, Trophy::kAchievementCount> kAchievementNames = {
    "lets_see_what_you've_got",
    "do_you_understand_now",
    "show_me_what_humans_are_made_of",
    "whats_wrong",
    "strength",
    "spinning",
    "yahoo",
    "yeah",
    "hey",
    "yay_perfect",
    "this_is_only_natural",
    "play_time_is_over",
    "and_the_final_blow",
    "come_back_later",
    "mission_complete",
    "piece_of_cake",
    "not_bad",
    "time_will_soon_turn_to_ashes",
    "after_all_youre_just_trash",
    "youre_not_so_bad",
    "its_about_time_to_start",
    "here_i_come_buddy",
    "hey_hey_hey",
    "great",
    "you_cant_win_against_me",
    "how_was_it",
    "this_is_my_victory",
    "looks_like_i_was_just_on_time",
    "you_cant_compare_to_me",
    "i_will_execute_my_mission",
    "im_enough_for_this_job",
    "that_should_do_it",
    "yes_im_the_best",
    "lets_play_warrior",
    "go_easy_on_me",
    "good",
    "hot_wasnt_it",
    "i_shall_not_waver",
    "yeah2",
    "this_was_just_a_greeting",
    "doesnt_it_feel_good",
    "isnt_this_fun_eh",
    "excellent",
    "okay",
    "number_1",
    "yeah_i_did_it",
};
constexpr std::string_view kUnknownAchievement = "fail";

// The achievements without a gallery invitation: 29 and 32 onwards.
constexpr int32_t kUninvitedId = 29;
constexpr int32_t kLastInvitedId = 31;

// The line the log receives when the service confirms an achievement.
constexpr std::string_view kStoredLine = "Steam Achievement completed! ";

// A count passing a threshold (strictly greater) unlocks the id.
struct Threshold {
    int64_t over;
    int32_t id;
};

// A value equal to the one given unlocks the id.
struct ValueId {
    int32_t value;
    int32_t id;
};

// The technique counters' achievements, in the order they are tested.
struct CounterThreshold {
    GameProgress::TechniqueCounter counter;
    Threshold threshold;
};
constexpr CounterThreshold kCounterThresholds[] = {
    {GameProgress::kSuccessTargetAction, {9, 3}}, {GameProgress::kSuccessTargetAction, {299, 4}},
    {GameProgress::kSkillHit, {99, 5}},           {GameProgress::kEXSkillHit, {99, 6}},
    {GameProgress::kSuperSkillHit, {99, 7}},      {GameProgress::kEXSuperSkillHit, {99, 8}},
    {GameProgress::kAPEXARHit, {99, 9}},          {GameProgress::kPerfectWin, {9, 10}},
    {GameProgress::kStraightWin, {9, 11}},        {GameProgress::kSuperSkillFinish, {49, 12}},
    {GameProgress::kAPEXARFinish, {49, 13}},      {GameProgress::kDriveCancel, {49, 14}},
    {GameProgress::kSuperCancel, {49, 15}},       {GameProgress::kHDCancel, {49, 16}},
    {GameProgress::kMAXCancel, {49, 17}},
};

// The online record's counts: matches and wins add the player matches' and the ranked ones.
int64_t Matches(const OnlinePlayRecord& r) { return int64_t{r.playerMatches} + r.rankedStarted; }
int64_t Wins(const OnlinePlayRecord& r) { return int64_t{r.playerMatchWins} + r.rankedWins; }
int64_t BestStreak(const OnlinePlayRecord& r) { return r.bestWinStreak; }

// The online record's achievements, in the order they are tested.
struct OnlineThreshold {
    int64_t (*count)(const OnlinePlayRecord& record);
    Threshold threshold;
};
constexpr OnlineThreshold kOnlineThresholds[] = {
    {Matches, {0, 35}}, {Matches, {49, 36}},   {Matches, {99, 37}},   {Matches, {299, 38}},
    {Wins, {0, 39}},    {Wins, {4, 40}},       {Wins, {24, 41}},      {Wins, {49, 42}},
    {Wins, {99, 43}},   {BestStreak, {1, 44}}, {BestStreak, {4, 45}}, {BestStreak, {9, 46}},
};

// The arcade and online modes, where the arcade rules count.
constexpr std::string_view kArcadeModes[] = {"arcade", "online", "online_arcade"};

// Arcade clear (event 5): a clear with a value, and one at the hardest difficulty.
constexpr int32_t kArcadeClearId = 26;
constexpr int32_t kHardestDifficulty = 4;
constexpr int32_t kHardestClearId = 27;
// Arcade special intrusions (event 7): the intruder's value and its achievement.
constexpr ValueId kIntruderIds[] = {{1, 23}, {5, 24}, {6, 25}};
// Arcade clear ranks (event 3) and their achievements.
constexpr ValueId kClearRankIds[] = {{4, 18}, {5, 19}};
// Tutorials (event 6): both cleared.
constexpr int32_t kTutorialId = 20;
// Time attack (event 8): every run, and fighters with a best time passing the count.
constexpr int32_t kTimeAttackId = 28;
constexpr Threshold kTimeAttackFighters = {29, 29};
// Survival (event 9): the result passing each threshold.
constexpr Threshold kSurvivalThresholds[] = {{2, 30}, {34, 31}};
// Trials (event 10): a fighter with every trial, and trials cleared in all passing the count.
constexpr int32_t kFighterTrialsId = 32;
constexpr Threshold kAllTrials = {199, 33};
// Story (events 11 and 12): the clear, and every chapter open.
constexpr int32_t kStoryClearId = 1;
constexpr int32_t kEveryChapterId = 2;
// Rooms created (event 13) passing the count.
constexpr Threshold kRoomsCreated = {9, 34};
// Colour customisations (event 14): fighters customised, at least the count.
constexpr int32_t kCustomizedFightersNeeded = 10;
constexpr int32_t kCustomizedId = 22;
// Profile customisation (event 15): all three parts.
constexpr int32_t kProfileId = 21;

// Whether every flag of the range is set.
template <class Range>
bool AllSet(const Range& flags) {
    return std::all_of(std::begin(flags), std::end(flags), [](auto flag) { return flag != 0; });
}

// How many flags of the range are set.
template <class Range>
int64_t CountSet(const Range& flags) {
    return std::count_if(std::begin(flags), std::end(flags), [](auto flag) { return flag != 0; });
}

bool IsArcadeMode() { return std::any_of(std::begin(kArcadeModes), std::end(kArcadeModes), IsSceneModeByName); }

// The side whose input user is the credit line's primary user: side 0 first; -1 for none.
int PrimaryUserSide() {
    constexpr int kNoSide = -1;
    const CoinIndicator& indicator = CoinIndicator::Instance();
    const int primary = indicator.PrimaryUserIndex();
    const InputUser* user = primary >= 0 ? indicator.GetUser(primary) : nullptr;
    if (!user) return kNoSide;
    const BattleProfile& profile = BattleProfile::Instance();
    for (int side : {0, 1}) {
        if (profile.Side(side).operation.User() == user) return side;
    }
    return kNoSide;
}

}  // namespace

// ---- The slot ----

Trophy_base& Trophy_base::Instance() { return installedTrophy.Get(); }

void Trophy_base::Install(Trophy_base* trophy) { installedTrophy.Install(trophy); }

// ---- The game's object ----

// Kept to the end of the process, like the statistics mirror: a test's client may be gone first.
Trophy& Trophy::Instance() {
    static Trophy& instance =
        *new Trophy(shim::online::default_client(), GameProgress::Instance(), OnlineDevice::Instance());
    return instance;
}

Trophy::Trophy(shim::online::Client& client, GameProgress& progress, OnlineDevice& device)
    : client_(client), progress_(progress), device_(device), appId_(client.app_id()) {
    stored_ = client_.subscribe<shim::online::AchievementStored>(
        [this](const shim::online::AchievementStored& event) { OnAchievementStored(event); });
}

Trophy::~Trophy() { client_.unsubscribe(stored_); }

std::string_view Trophy::AchievementName(int32_t id) {
    if (id < 1 || id > kAchievementCount) return kUnknownAchievement;
    return kAchievementNames[static_cast<size_t>(id - 1)];
}

bool Trophy::HasInvitation(int32_t id) { return id >= 1 && id <= kLastInvitedId && id != kUninvitedId; }

// Every achievement at once is for the developer only: without the switch the event is refused
// (false) and does nothing, not even send the ids still due.
bool Trophy::Unlock(int32_t event, int32_t value) {
    if (event > kLastEvent) return true;
    if (event == kCheatUnlock && !IsDeveloperMode()) return false;
    if (IsBusy()) {
        status_ = kBusyStatus;
        return false;
    }
    value_ = value;
    status_ = 0;
    if (const Rule rule = RuleOf(event)) (this->*rule)();
    if (ids_.empty() || !client_.signed_in()) return true;
    for (int32_t id : ids_) client_.set_achievement(AchievementName(id));
    if (!client_.store_stats()) return false;
    ids_.clear();
    return true;
}

Trophy::Rule Trophy::RuleOf(int32_t event) {
    static constexpr Rule kRules[kLastEvent + 1] = {
        nullptr,
        &Trophy::NoRule,  // main menu
        &Trophy::NoRule,  // arcade battle result
        &Trophy::BattleResultRule,
        &Trophy::OnlineBattleResultRule,
        &Trophy::ArcadeClearRule,
        &Trophy::TutorialClearRule,
        &Trophy::ArcadeSpecialIntrudeRule,
        &Trophy::TimeAttackRule,
        &Trophy::SurvivalRule,
        &Trophy::TrialRule,
        &Trophy::StoryClearRule,
        &Trophy::StoryChapterOpenRule,
        &Trophy::OnlineCreateRoomRule,
        &Trophy::CreateCustomizeColorRule,
        &Trophy::CustomizeProfileRule,
        &Trophy::CheatUnlockRule,
        &Trophy::NoRule,
    };
    return event >= 0 && event <= kLastEvent ? kRules[event] : nullptr;
}

void Trophy::Mark(int32_t id) {
    uint8_t& unlocked = progress_.galleryInvitation[static_cast<size_t>(id)];
    if (HasInvitation(id) && unlocked == 0) progress_.invitationNotice = 1;
    unlocked = 1;
    if (std::find(ids_.begin(), ids_.end(), id) == ids_.end()) ids_.push_back(id);
}

void Trophy::OnAchievementStored(const shim::online::AchievementStored& event) {
    if (event.app_id != appId_) return;
    vorlin::DebugLog(vorlin::kLogGeneral) << kStoredLine << event.name << "\n";
}

// ---- The rules ----

void Trophy::CounterRule() {
    for (const CounterThreshold& row : kCounterThresholds) {
        if (progress_.techniqueCounters[row.counter] > row.threshold.over) Mark(row.threshold.id);
    }
}

// In the arcade modes, the primary user's side with a member left: its clear rank.
void Trophy::ClearRankRule() {
    if (!IsArcadeMode()) return;
    const int side = PrimaryUserSide();
    if (side < 0) return;
    const BattleProfile& profile = BattleProfile::Instance();
    if (profile.TeamMembersLeft(side) == 0) return;
    const int32_t rank = profile.ArcadeClearRank(side);
    for (const ValueId& row : kClearRankIds) {
        if (rank == row.value) Mark(row.id);
    }
}

void Trophy::BattleResultRule() {
    CounterRule();
    ClearRankRule();
}

// Nothing at all without the signed-in player's record.
void Trophy::OnlineBattleResultRule() {
    const OnlinePlayRecord* record = device_.GetPlayRecord();
    if (!record) return;
    for (const OnlineThreshold& row : kOnlineThresholds) {
        if (row.count(*record) > row.threshold.over) Mark(row.threshold.id);
    }
    CounterRule();
}

void Trophy::ArcadeClearRule() {
    if (!IsArcadeMode()) return;
    if (value_ != 0) Mark(kArcadeClearId);
    if (OwnerSetting::Instance().Get(OwnerSetting::Field::kDifficulty) == kHardestDifficulty) Mark(kHardestClearId);
}

void Trophy::TutorialClearRule() {
    if (AllSet(progress_.tutorialClear)) Mark(kTutorialId);
}

void Trophy::ArcadeSpecialIntrudeRule() {
    if (!IsArcadeMode()) return;
    for (const ValueId& row : kIntruderIds) {
        if (value_ == row.value) Mark(row.id);
    }
}

void Trophy::TimeAttackRule() {
    Mark(kTimeAttackId);
    const int64_t withBest = std::count_if(progress_.timeAttackBest.begin(), progress_.timeAttackBest.end(),
                                           [](uint32_t time) { return time != 0 && time != GameProgress::kNoTime; });
    if (withBest > kTimeAttackFighters.over) Mark(kTimeAttackFighters.id);
}

void Trophy::SurvivalRule() {
    for (const Threshold& row : kSurvivalThresholds) {
        if (value_ > row.over) Mark(row.id);
    }
}

void Trophy::TrialRule() {
    const auto& fighters = progress_.trialClear;
    if (std::any_of(fighters.begin(), fighters.end(), [](const auto& trials) { return AllSet(trials); })) {
        Mark(kFighterTrialsId);
    }
    const int64_t cleared = std::accumulate(fighters.begin(), fighters.end(), int64_t{0},
                                            [](int64_t sum, const auto& trials) { return sum + CountSet(trials); });
    if (cleared > kAllTrials.over) Mark(kAllTrials.id);
}

void Trophy::StoryClearRule() { Mark(kStoryClearId); }

void Trophy::StoryChapterOpenRule() {
    if (AllSet(progress_.storyChapter)) Mark(kEveryChapterId);
}

void Trophy::OnlineCreateRoomRule() {
    if (progress_.createRoomCount > kRoomsCreated.over) Mark(kRoomsCreated.id);
}

void Trophy::CreateCustomizeColorRule() {
    if (CountSet(progress_.createCustomize) >= kCustomizedFightersNeeded) Mark(kCustomizedId);
}

void Trophy::CustomizeProfileRule() {
    if (AllSet(progress_.customizeProfile)) Mark(kProfileId);
}

// Every achievement (`Unlock` lets the event through with the developer switch only).
void Trophy::CheatUnlockRule() {
    for (int32_t id = 1; id <= kAchievementCount; ++id) Mark(id);
}

}  // namespace application
