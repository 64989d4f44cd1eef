// The achievements on a hub client: each event's rule over progress fixtures, the online record's
// thresholds, the invitation notice, ids kept while signed out and sent later, each name sent
// once, the developer-only event and the service's confirmation in the log.
#include "online/trophy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "base/debug_log.h"
#include "battle/match/battle_profile.h"
#include "battle/match/scene_mode.h"
#include "battle/status/coin_indicator.h"
#include "core/developer_mode.h"
#include "core/input_node.h"
#include "fake_online_device.h"
#include "online/online_device.h"
#include "save/game_progress.h"
#include "save/online_play_record.h"
#include "save/owner_setting.h"
#include "shim/online/client.h"
#include "shim/online/test_hub.h"

namespace application {
namespace {

// Each test shapes a GameProgress, sets process-wide state where a rule needs it, then passes an
// event and a value to Trophy::Unlock. The outcome shows in three places: the galleryInvitation
// flags, the ids still due, and the achievements the client reports. Tables of cases build a fresh
// progress and Trophy per row but share the fixture's client, so the flags are what reveals an
// unwanted unlock. Hub time moves only through Frames, which also carries signing out, signing in
// and the service's answers. Singletons and the scene mode outlive a test, so what a test changes
// there is put back.
constexpr uint64_t kTrophyFrameMs = 16;

// The ids whose unlocked flag is set.
std::vector<int32_t> UnlockedIds(const GameProgress& progress) {
    std::vector<int32_t> ids;
    // An id is its own index, so the count starts at 1, includes the last id and never reads slot
    // 0. The result is ascending, and the expected lists must be too.
    for (int32_t id = 1; id <= Trophy::kAchievementCount; ++id) {
        if (progress.galleryInvitation[static_cast<size_t>(id)] != 0) ids.push_back(id);
    }
    return ids;
}

// Sets the process's developer switch for the scope.
class DeveloperSwitch {
public:
    // The initialiser list reads the old value before the body overwrites it; the destructor puts
    // that value back even when a fatal assertion leaves the test early.
    explicit DeveloperSwitch(bool on) : before_(IsDeveloperMode()) { SetDeveloperMode(on); }
    ~DeveloperSwitch() { SetDeveloperMode(before_); }

private:
    bool before_;
};

class TrophyTest : public ::testing::Test {
public:
    TrophyTest() : hub_(83), client_(hub_.add_client("player")) {}
    // The scene mode is process-wide, so an arcade mode set by one test's last case would
    // otherwise still decide the rules in the next test.
    ~TrophyTest() override { SetSceneModeByName(""); }

    // The hub's clock steps first, then the client runs its callbacks, so the client handles each
    // step within the same frame. The default of 5 frames is 80 ms of hub time.
    void Frames(int count = 5) {
        for (int i = 0; i < count; ++i) {
            hub_.advance(kTrophyFrameMs);
            client_.run_callbacks();
        }
    }
    // Frames until the client noticed its lost link.
    void SignOut() {
        hub_.disconnect(client_);
        // The client learns of the cut only by timeout, so the whole timeout is played through.
        // The division rounds down: a timeout of 1000 ms would give 62 frames, or 992 ms, and the
        // 10 extra frames cover the rest.
        Frames(static_cast<int>(shim::online::test::Hub::kPeerTimeoutMs / kTrophyFrameMs) + 10);
        ASSERT_FALSE(client_.signed_in());
    }
    void SignIn() {
        hub_.reconnect(client_);
        // Signing in takes hub time, so this steps one frame at a time and stops as soon as it is
        // done. The limit of 1000 frames, 16 s of hub time, turns a sign-in that never comes into
        // a failed assertion, not an endless loop.
        for (int i = 0; i < 1000 && !client_.signed_in(); ++i) Frames(1);
        ASSERT_TRUE(client_.signed_in());
    }
    // Asks the client by achievement name, apart from the flags in the progress, so a test can
    // tell an id that was only marked from one that was also sent.
    bool OnService(int32_t id) const { return client_.achievement_unlocked(Trophy::AchievementName(id)); }

    // Must stay declared before client_, which is bound to the client that hub_ hands out: members
    // are initialised in the order of declaration, not that of the constructor's list.
    shim::online::test::Hub hub_;
    shim::online::Client& client_;
    FakeOnlineDevice device_;
};

// ---- The rules ----

TEST_F(TrophyTest, EachEventsRuleUnlocksWhatItsProgressFixtureEarns) {
    using Setup = std::function<void(GameProgress&)>;
    const Setup none = [](GameProgress&) {};
    // Builds a setup that changes one counter and leaves the rest at their defaults, so only that
    // counter's rule can answer. It captures by value because it runs long after this call has
    // returned.
    const auto counter = [](GameProgress::TechniqueCounter index, uint32_t value) {
        return [=](GameProgress& p) { p.techniqueCounters[index] = value; };
    };
    const auto bestTimes = [](int fighters) {
        return [=](GameProgress& p) {
            p.timeAttackBest.fill(GameProgress::kNoTime);
            // If the zero counted as a time, bestTimes(29) would hold 30 of them and earn id 29 as
            // well; the case expects 28 alone.
            p.timeAttackBest[0] = 0;  // no time either
            for (int f = 1; f <= fighters; ++f) p.timeAttackBest[static_cast<size_t>(f)] = 5000;
        };
    };
    struct Case {
        const char* what;
        int32_t event;
        int32_t value;
        Setup setup;
        std::vector<int32_t> ids;
        // Rows that leave this out run under the empty mode name; rows whose rule depends on the
        // mode name one.
        const char* mode = "";
    };
    // The first two rows hold 500 skill hits, five times what earns id 5 after a battle result,
    // and expect nothing: the counters count only for the events that look at them. Neighbouring
    // rows such as 99 and 100 hits pin a threshold from both sides.
    const Case cases[] = {
        {"main menu", Trophy::kMainMenu, -1, counter(GameProgress::kSkillHit, 500), {}},
        {"arcade battle", Trophy::kArcadeBattleResult, 0, counter(GameProgress::kSkillHit, 500), {}},
        {"target actions 10", Trophy::kBattleResult, 0, counter(GameProgress::kSuccessTargetAction, 10), {3}},
        {"target actions 300", Trophy::kBattleResult, 0, counter(GameProgress::kSuccessTargetAction, 300), {3, 4}},
        {"skill hits 99", Trophy::kBattleResult, 0, counter(GameProgress::kSkillHit, 99), {}},
        {"skill hits 100", Trophy::kBattleResult, 0, counter(GameProgress::kSkillHit, 100), {5}},
        {"perfect wins 10", Trophy::kBattleResult, 0, counter(GameProgress::kPerfectWin, 10), {10}},
        {"MAX cancels 50", Trophy::kBattleResult, 0, counter(GameProgress::kMAXCancel, 50), {17}},
        {"every counter",
         Trophy::kBattleResult,
         0,
         [](GameProgress& p) { p.techniqueCounters.fill(1000); },
         {3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17}},
        {"clear outside arcade", Trophy::kArcadeClear, 1, none, {}},
        {"clear in arcade", Trophy::kArcadeClear, 1, none, {26}, "arcade"},
        {"clear without value", Trophy::kArcadeClear, 0, none, {}, "online_arcade"},
        {"one tutorial",
         Trophy::kTutorialClear,
         0,
         [](GameProgress& p) {
             p.tutorialClear = {1, 0};
         },
         {}},
        {"both tutorials",
         Trophy::kTutorialClear,
         0,
         [](GameProgress& p) {
             p.tutorialClear = {1, 1};
         },
         {20}},
        {"intruder 5 outside arcade", Trophy::kArcadeSpecialIntrude, 5, none, {}},
        {"intruder 1", Trophy::kArcadeSpecialIntrude, 1, none, {23}, "online"},
        {"intruder 5", Trophy::kArcadeSpecialIntrude, 5, none, {24}, "arcade"},
        {"intruder 6", Trophy::kArcadeSpecialIntrude, 6, none, {25}, "arcade"},
        {"intruder 2", Trophy::kArcadeSpecialIntrude, 2, none, {}, "arcade"},
        {"time attack", Trophy::kTimeAttack, -1, bestTimes(29), {28}},
        {"time attack, 30 best times", Trophy::kTimeAttack, -1, bestTimes(30), {28, 29}},
        {"survival 2", Trophy::kSurvival, 2, none, {}},
        {"survival 3", Trophy::kSurvival, 3, none, {30}},
        {"survival 35", Trophy::kSurvival, 35, none, {30, 31}},
        {"one fighter's trials", Trophy::kTrial, -1, [](GameProgress& p) { p.trialClear[4].fill(1); }, {32}},
        {"200 trials, no fighter's all",
         Trophy::kTrial,
         -1,
         [](GameProgress& p) {
             // Leaves each fighter's last trial open: 342 trials pass the 200 for id 33, while no
             // fighter has the full set that earns id 32. The row before is the reverse, one full
             // fighter and far too few trials.
             for (auto& trials : p.trialClear) std::fill(trials.begin(), trials.end() - 1, 1);  // 38 x 9
         },
         {33}},
        {"story clear", Trophy::kStoryClear, -1, none, {1}},
        {"31 chapters",
         Trophy::kStoryChapterOpen,
         -1,
         [](GameProgress& p) {
             p.storyChapter.fill(2);
             // One closed chapter out of 32 is enough to withhold id 2.
             p.storyChapter[31] = 0;
         },
         {}},
        {"every chapter",
         Trophy::kStoryChapterOpen,
         -1,
         [](GameProgress& p) {
             p.storyChapter.fill(1);
             // Mixes 1 and 2 to show that either value counts as an open chapter.
             p.storyChapter[0] = 2;
         },
         {2}},
        {"9 rooms", Trophy::kOnlineCreateRoom, -1, [](GameProgress& p) { p.createRoomCount = 9; }, {}},
        {"10 rooms", Trophy::kOnlineCreateRoom, -1, [](GameProgress& p) { p.createRoomCount = 10; }, {34}},
        {"9 customised",
         Trophy::kCreateCustomizeColor,
         -1,
         [](GameProgress& p) { std::fill_n(p.createCustomize.begin(), 9, 1); },
         {}},
        {"10 customised",
         Trophy::kCreateCustomizeColor,
         -1,
         [](GameProgress& p) { std::fill_n(p.createCustomize.end() - 10, 10, 1); },
         {22}},
        {"two profile parts",
         Trophy::kCustomizeProfile,
         -1,
         [](GameProgress& p) {
             // The gap is in the middle, so a check of only the first and last parts would wrongly
             // pass.
             p.customizeProfile = {1, 0, 1};
         },
         {}},
        {"profile",
         Trophy::kCustomizeProfile,
         -1,
         [](GameProgress& p) {
             p.customizeProfile = {1, 1, 1};
         },
         {21}},
        {"install", Trophy::kInstall, 0, [](GameProgress& p) { p.techniqueCounters.fill(1000); }, {}},
        {"disk space", Trophy::kDiskSpace, 0, [](GameProgress& p) { p.techniqueCounters.fill(1000); }, {}},
    };
    for (const Case& c : cases) {
        // Set for every row, including those without a mode of their own, so the previous row's
        // arcade mode does not carry over.
        SetSceneModeByName(c.mode);
        GameProgress progress;
        c.setup(progress);
        Trophy trophy(client_, progress, device_);
        // True means the event was handled, not that something was earned; rows with no ids expect
        // it too.
        EXPECT_TRUE(trophy.Unlock(c.event, c.value)) << c.what;
        // Compares the whole list, so an id too many fails as surely as one missing.
        EXPECT_EQ(UnlockedIds(progress), c.ids) << c.what;
        for (int32_t id : c.ids) EXPECT_TRUE(OnService(id)) << c.what << ": " << Trophy::AchievementName(id);
        EXPECT_TRUE(trophy.DueIds().empty()) << c.what << ": stored, so nothing is due";
    }
}

TEST_F(TrophyTest, HardestDifficultyClearUnlocksOnlyInArcadeModes) {
    // The setting is a process-wide singleton, so the difficulty found here is kept and written
    // back at the end.
    OwnerSetting& owner = OwnerSetting::Instance();
    const int32_t before = owner.Get(OwnerSetting::Field::kDifficulty);
    owner.Set(OwnerSetting::Field::kDifficulty, 4);
    for (const char* mode : {"arcade", "online", "online_arcade", "versus", ""}) {
        SetSceneModeByName(mode);
        GameProgress progress;
        Trophy trophy(client_, progress, device_);
        // The value 0 keeps id 26 out, as that one needs a value of 1, so id 27 can come only from
        // the difficulty.
        trophy.Unlock(Trophy::kArcadeClear, 0);
        // The modes expected to earn id 27 are arcade, online and online_arcade; versus and the
        // empty name earn nothing.
        EXPECT_EQ(UnlockedIds(progress),
                  (*mode && std::string(mode) != "versus" ? std::vector<int32_t>{27} : std::vector<int32_t>{}))
            << mode;
    }
    // The counterpart: one step below the hardest, with the value 1, the clear earns id 26 and not
    // 27.
    owner.Set(OwnerSetting::Field::kDifficulty, 3);
    SetSceneModeByName("arcade");
    GameProgress progress;
    Trophy trophy(client_, progress, device_);
    trophy.Unlock(Trophy::kArcadeClear, 1);
    EXPECT_EQ(UnlockedIds(progress), std::vector<int32_t>{26});
    owner.Set(OwnerSetting::Field::kDifficulty, before);
}

// After a battle in the arcade modes, the primary user's side earns its clear rank while its team
// has a member left; the counters come first.
TEST_F(TrophyTest, BattleResultUnlocksThePrimaryUsersClearRank) {
    CoinIndicator& line = CoinIndicator::Instance();
    BattleProfile& profile = BattleProfile::Instance();
    const InputUserRef users[] = {InputUserRef(new InputUser(nullptr, 0, 0), vorlin::kAdoptRef),
                                  InputUserRef(new InputUser(nullptr, 1, 0), vorlin::kAdoptRef)};
    struct Case {
        const char* what;
        const char* mode;
        int primary;  // the credit line's user, -1 none
        int side;     // the side whose rank is set
        int32_t health;
        // Written to the team's frontIndex. With a team of 3, a value of 2 leaves one member and
        // still earns the rank, while 3 leaves none.
        uint32_t retired;
        std::vector<int32_t> ids;
    };
    // The two values sit on either side of the boundary: 400,000 earns id 18 and a single point
    // more earns 19, while 300,000 earns neither.
    constexpr int32_t kRank4 = 400'000;
    constexpr int32_t kRank5 = 400'001;
    // From the fourth row on, each row breaks one condition: the rank, the side, the primary user,
    // a remaining member or the mode.
    const Case cases[] = {
        {"rank 4 on side 0", "arcade", 0, 0, kRank4, 0, {18}},
        {"rank 5 on side 1", "online_arcade", 1, 1, kRank5, 2, {19}},
        {"rank 5 online", "online", 1, 1, kRank5, 0, {19}},
        {"rank 3", "arcade", 0, 0, 300'000, 0, {}},
        {"the other side's rank", "arcade", 0, 1, kRank5, 0, {}},
        {"no primary user", "arcade", -1, 0, kRank5, 0, {}},
        {"every member retired", "arcade", 0, 0, kRank5, 3, {}},
        {"versus", "versus", 0, 0, kRank5, 0, {}},
    };
    for (const Case& c : cases) {
        SetSceneModeByName(c.mode);
        // The row without a primary user skips SetPrimaryUserID, so it depends on this call to
        // drop the one chosen by the row before.
        line.ClearUsers();
        for (const InputUserRef& user : users) line.JoinUser(user.Get());
        if (c.primary >= 0) line.SetPrimaryUserID(c.primary);
        // Both sides are rewritten for every row. The side not under test gets a bonus of 0, so no
        // rank from an earlier row can unlock anything.
        for (int side : {0, 1}) {
            BattleProfile::SideRecord& record = profile.Side(side);
            record.operation.SetUser(users[side].Get());
            record.team.count = 3;
            record.team.frontIndex = side == c.side ? c.retired : 0;
            record.healthBonus = side == c.side ? c.health : 0;
        }
        GameProgress progress;
        // Ten straight wins earn id 11 in every row, versus included, which shows that the counter
        // rules run whatever becomes of the clear rank.
        progress.techniqueCounters[GameProgress::kStraightWin] = 10;
        Trophy trophy(client_, progress, device_);
        trophy.Unlock(Trophy::kBattleResult, 0);
        std::vector<int32_t> expected = c.ids;
        // 11 is below 18 and 19, so at the front it keeps the list in the ascending order
        // UnlockedIds returns.
        expected.insert(expected.begin(), 11);
        EXPECT_EQ(UnlockedIds(progress), expected) << c.what;
    }
    // The profile outlives this test's users, so both sides let go of them and return to an empty
    // team before the array is destroyed.
    for (int side : {0, 1}) {
        profile.Side(side).operation.SetUser(nullptr);
        profile.Side(side).team = {};
        profile.Side(side).healthBonus = 0;
    }
    line.ClearUsers();
}

// Matches and wins add the player-match and ranked counts; the streak stands alone.
TEST_F(TrophyTest, OnlineResultUnlocksByTheRecordThenTheCounters) {
    struct Case {
        uint32_t playerMatches, rankedStarted, playerWins, rankedWins, streak;
        std::vector<int32_t> ids;
    };
    // A total of 0 + 1 matches earns id 35 and 30 + 19 = 49 earns no more; 30 + 21 = 51, along
    // with 4 + 1 = 5 wins and a streak of 2, adds 36, 39, 40 and 44.
    const Case cases[] = {
        {0, 0, 0, 0, 0, {}},
        {0, 1, 0, 0, 1, {35}},
        {30, 19, 0, 0, 0, {35}},
        {30, 21, 4, 1, 2, {35, 36, 39, 40, 44}},
        {100, 0, 25, 0, 5, {35, 36, 37, 39, 40, 41, 45, 44}},
        {150, 151, 50, 50, 10, {35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46}},
    };
    for (const Case& c : cases) {
        OnlinePlayRecord record;
        record.playerMatches = c.playerMatches;
        record.rankedStarted = c.rankedStarted;
        record.playerMatchWins = c.playerWins;
        record.rankedWins = c.rankedWins;
        record.bestWinStreak = c.streak;
        // Trophy is given no record directly; it finds this one through the device.
        device_.record = &record;
        GameProgress progress;
        Trophy trophy(client_, progress, device_);
        EXPECT_TRUE(trophy.Unlock(Trophy::kOnlineBattleResult, 0));
        std::vector<int32_t> expected = c.ids;
        // One row lists 45 before 44, while UnlockedIds returns ascending ids.
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(UnlockedIds(progress), expected) << c.playerMatches << "+" << c.rankedStarted;
    }
    // The counter rule follows the record's.
    OnlinePlayRecord record;
    device_.record = &record;
    GameProgress progress;
    // The record stays at its defaults and earns nothing, so id 16 can come only from this
    // counter.
    progress.techniqueCounters[GameProgress::kHDCancel] = 50;
    Trophy trophy(client_, progress, device_);
    trophy.Unlock(Trophy::kOnlineBattleResult, 0);
    EXPECT_EQ(UnlockedIds(progress), std::vector<int32_t>{16});
    // The device outlives the local record, so it must not keep the pointer.
    device_.record = nullptr;
}

TEST_F(TrophyTest, OnlineResultWithoutAPlayRecordChangesNothing) {
    GameProgress progress;
    // Enough to earn ids 3 to 17 after a battle result. Without a record the online event ends
    // before it reaches the counters, yet still answers true.
    progress.techniqueCounters.fill(1000);
    Trophy trophy(client_, progress, device_);
    EXPECT_TRUE(trophy.Unlock(Trophy::kOnlineBattleResult, 1));
    EXPECT_TRUE(UnlockedIds(progress).empty());
    EXPECT_EQ(progress.invitationNotice, 0);
    EXPECT_TRUE(trophy.DueIds().empty());
}

TEST_F(TrophyTest, EventsPastTheLastAnswerTrueAndLeaveDueIdsAlone) {
    SignOut();
    GameProgress progress;
    Trophy trophy(client_, progress, device_);
    trophy.Unlock(Trophy::kStoryClear, -1);
    // Signing in sends nothing by itself: id 1 stays due until an event that sends comes along,
    // and the three below do not.
    SignIn();
    for (int32_t event : {int32_t{Trophy::kInstall}, int32_t{Trophy::kDiskSpace}, int32_t{99}}) {
        EXPECT_TRUE(trophy.Unlock(event, 0)) << event;
        EXPECT_EQ(trophy.DueIds(), std::vector<int32_t>{1}) << event;
    }
    EXPECT_FALSE(OnService(1));
}

// ---- The invitation notice ----

TEST_F(TrophyTest, OnlyTheFirstMarkOfAnInvitationRaisesTheNotice) {
    // Without the switch kCheatUnlock is refused, and the checks below would have no unlocks to
    // look at.
    DeveloperSwitch developer(true);
    const auto invitations = [] {
        std::vector<int32_t> ids;
        for (int32_t id = 1; id <= 31; ++id) {
            // Ids 1 to 31 without 29 make 30 invitations; the other 16 of the 46 ids never raise
            // the notice.
            if (id != 29) ids.push_back(id);
        }
        return ids;
    }();
    // Every invitation already open: unlocking all the rest (29, 32 to 46) raises nothing.
    {
        GameProgress progress;
        for (int32_t id : invitations) progress.galleryInvitation[static_cast<size_t>(id)] = 1;
        Trophy trophy(client_, progress, device_);
        trophy.Unlock(Trophy::kCheatUnlock, -1);
        EXPECT_EQ(UnlockedIds(progress).size(), 46u);
        EXPECT_EQ(progress.invitationNotice, 0);
    }
    // One invitation closed: unlocking it raises the notice.
    for (int32_t closed : invitations) {
        GameProgress progress;
        // The comparison stores 0 for the closed id and 1 for the others, so a notice can come
        // only from that one invitation.
        for (int32_t id : invitations) progress.galleryInvitation[static_cast<size_t>(id)] = id != closed;
        Trophy trophy(client_, progress, device_);
        trophy.Unlock(Trophy::kCheatUnlock, -1);
        EXPECT_EQ(progress.invitationNotice, 1) << closed;
    }
    // The story clear's invitation raises it the first time only.
    GameProgress progress;
    Trophy trophy(client_, progress, device_);
    trophy.Unlock(Trophy::kStoryClear, -1);
    EXPECT_EQ(progress.invitationNotice, 1);
    // Lowered by hand so that a second raise would be visible. Id 1 is already marked, so the
    // repeated clear leaves the notice at 0.
    progress.invitationNotice = 0;
    trophy.Unlock(Trophy::kStoryClear, -1);
    EXPECT_EQ(progress.invitationNotice, 0);
    EXPECT_EQ(progress.galleryInvitation[1], 1);
}

// ---- Sending ----

TEST_F(TrophyTest, IdsFoundSignedOutStayDueOnceEachAndGoWithTheNextEventSignedIn) {
    SignOut();
    GameProgress progress;
    Trophy trophy(client_, progress, device_);
    EXPECT_TRUE(trophy.Unlock(Trophy::kStoryClear, -1));
    // A value of 40 passes both survival thresholds, 3 and 35, and adds ids 30 and 31 behind the
    // waiting 1. The repeated story clear that follows must not queue 1 a second time.
    EXPECT_TRUE(trophy.Unlock(Trophy::kSurvival, 40));
    EXPECT_TRUE(trophy.Unlock(Trophy::kStoryClear, -1));
    EXPECT_EQ(trophy.DueIds(), (std::vector<int32_t>{1, 30, 31}));
    EXPECT_EQ(UnlockedIds(progress), (std::vector<int32_t>{1, 30, 31})) << "the flags are set at once";
    EXPECT_FALSE(OnService(1));
    SignIn();
    // The main menu has no rule of its own, so it adds no id, but it still sends what earlier
    // events left due.
    EXPECT_TRUE(trophy.Unlock(Trophy::kMainMenu, -1));
    EXPECT_TRUE(trophy.DueIds().empty());
    for (int32_t id : {1, 30, 31}) EXPECT_TRUE(OnService(id)) << id;
}

TEST_F(TrophyTest, EveryNameIsSetOnceAcrossEvents) {
    std::vector<std::string> calls;
    client_.set_recorder([&calls](std::string_view line) {
        // Keeps only the two calls of interest, so other recorded client traffic cannot upset the
        // exact comparison below.
        if (line.starts_with("set_achievement") || line.starts_with("store_stats")) calls.emplace_back(line);
    });
    GameProgress progress;
    progress.techniqueCounters[GameProgress::kSkillHit] = 100;
    Trophy trophy(client_, progress, device_);
    trophy.Unlock(Trophy::kStoryClear, -1);
    trophy.Unlock(Trophy::kBattleResult, 0);
    trophy.Unlock(Trophy::kBattleResult, 0);  // the counter still passes: set again, alone
    trophy.Unlock(Trophy::kMainMenu, -1);     // nothing due: nothing sent
    // The recorder holds a reference to the local list, and the client outlives it, so it is
    // removed before the test ends.
    client_.set_recorder(nullptr);
    // Each event with something due sets its names and then stores once. The story clear's name
    // does not return with later events, while the counter that still passes repeats its own pair.
    EXPECT_EQ(calls, (std::vector<std::string>{"set_achievement lets_see_what_you've_got", "store_stats",
                                               "set_achievement strength", "store_stats", "set_achievement strength",
                                               "store_stats"}));
}

// ---- The developer's event ----

TEST_F(TrophyTest, CheatUnlockActsOnlyWithTheDeveloperSwitch) {
    GameProgress progress;
    Trophy trophy(client_, progress, device_);
    {
        // The inner scope puts the switch back before the second half turns it on, so the two
        // settings do not overlap.
        DeveloperSwitch developer(false);
        EXPECT_FALSE(trophy.Unlock(Trophy::kCheatUnlock, -1)) << "refused, not answered as done";
        EXPECT_TRUE(UnlockedIds(progress).empty());
        EXPECT_FALSE(OnService(46));
    }
    DeveloperSwitch developer(true);
    EXPECT_TRUE(trophy.Unlock(Trophy::kCheatUnlock, -1));
    EXPECT_EQ(UnlockedIds(progress).size(), 46u);
    for (int32_t id = 1; id <= Trophy::kAchievementCount; ++id) EXPECT_TRUE(OnService(id)) << id;
}

// ---- The service's confirmation ----

TEST_F(TrophyTest, StoredAchievementsAreLogged) {
    vorlin::VrDebuggerLog& log = vorlin::VrDebuggerLog::Instance();
    // The mask is process-wide. It is saved here and restored after the capture, and the general
    // channel is switched on because the confirmation is expected there.
    const uint32_t mask = log.Mask();
    log.SetMask(vorlin::kLogGeneral);
    GameProgress progress;
    Trophy trophy(client_, progress, device_);
    // Capturing starts before the unlock, so the line is caught whether it is written during the
    // call or in a later frame.
    testing::internal::CaptureStderr();
    // A survival result of 3 earns id 30 alone, so the name in the expected line is that id's.
    trophy.Unlock(Trophy::kSurvival, 3);
    // The service's confirmation reaches the client through its callbacks, so a few frames must
    // run before the text is read.
    Frames();
    const std::string text = testing::internal::GetCapturedStderr();
    log.SetMask(mask);
    EXPECT_NE(text.find("Steam Achievement completed! i_will_execute_my_mission\n"), std::string::npos) << text;
}

}  // namespace
}  // namespace application
