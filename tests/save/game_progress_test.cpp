// The progress record: its defaults, the two rankings, the completion rate, the play clock on an
// injected clock, the online mirror against a scripted online device, and the battle's trophy
// counters reaching the technique counters.
#include "save/game_progress.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "battle/match/battle_profile.h"
#include "save/online_play_record.h"
#include "save/online_progress.h"

namespace application::game_progress_test {
namespace {

using ScoreRow = GameProgress::ScoreRankingEntry;
using TimeRow = GameProgress::TimeRankingEntry;

// A record on a clock the test moves by hand (milliseconds).
class ProgressTest : public ::testing::Test {
protected:
    void Advance(uint64_t milliseconds) { now_ += milliseconds; }

    uint64_t now_ = 1'000'000;
    GameProgress progress_{[this] { return now_; }};
};

TEST_F(ProgressTest, AFreshRecordHoldsTheDefaults) {
    for (int32_t piece = 0; piece < GameProgress::kGalleryCount; ++piece) {
        const bool open = (piece >= 107 && piece <= 113) || piece == 131 || piece == 133;
        EXPECT_EQ(open ? 1 : 0, progress_.galleryOpen[static_cast<size_t>(piece)]) << "gallery " << piece;
    }
    for (int32_t icon = 0; icon < GameProgress::kCustomIconCount; ++icon)
        EXPECT_EQ(icon < 77 ? 1 : 0, progress_.customIconOpen[static_cast<size_t>(icon)]) << "icon " << icon;
    EXPECT_TRUE(std::ranges::all_of(progress_.galleryNew, [](uint8_t f) { return f == 1; }));
    EXPECT_TRUE(std::ranges::all_of(progress_.customIconNew, [](uint8_t f) { return f == 1; }));
    EXPECT_EQ(0, progress_.customMask[37][23][9]);
    EXPECT_EQ(1, progress_.customMask[37][23][10]);
    EXPECT_EQ(1, progress_.unlockFighterA);
    EXPECT_EQ(1, progress_.unlockFighterB);
    EXPECT_EQ(10, progress_.bestFighter);
    EXPECT_TRUE(std::ranges::all_of(progress_.timeAttackBest, [](uint32_t t) { return t == GameProgress::kNoTime; }));
    EXPECT_EQ((ScoreRow{{0, 1, 2}, 1'000'000}), progress_.scoreRanking[0]);
    EXPECT_EQ((ScoreRow{{32, 33, 34}, 1'000'000}), progress_.scoreRanking[9]);
    EXPECT_EQ((TimeRow{27, GameProgress::kNoTime}), progress_.timeRanking[8]);
    EXPECT_EQ(0u, progress_.GetPlayTime());
    EXPECT_FALSE(progress_.IsPlayClockStopped());
    Advance(2'000);
    EXPECT_EQ(2u, progress_.GetPlayTime()) << "the play clock runs from the start";
}

// A record whose score ranking runs 10,000,000 down to 1,000,000 (row r: team {r, r, r}) and
// whose time ranking runs 100 up to 1,000 (row r: fighter r).
class RankingTest : public ProgressTest {
protected:
    void SetUp() override {
        for (int32_t r = 0; r < GameProgress::kRankingRows; ++r) {
            progress_.scoreRanking[static_cast<size_t>(r)] = {{r, r, r}, static_cast<uint32_t>(10 - r) * 1'000'000};
            progress_.timeRanking[static_cast<size_t>(r)] = {r, static_cast<uint32_t>(r + 1) * 100};
        }
    }

    // The list after an insertion that answered `rank`: unchanged for -1, else the stored row at
    // rank - 1 with the rows below it moved down one and the last row dropped.
    template <class Row>
    static void ExpectInserted(const std::array<Row, 10>& before, const std::array<Row, 10>& after, int32_t rank,
                               const Row& stored) {
        if (rank < 0) {
            EXPECT_EQ(before, after) << "the list is unchanged";
            return;
        }
        const auto at = static_cast<size_t>(rank - 1);
        for (size_t i = 0; i < at; ++i) EXPECT_EQ(before[i], after[i]) << "row " << i;
        EXPECT_EQ(stored, after[at]);
        for (size_t i = at + 1; i < after.size(); ++i) EXPECT_EQ(before[i - 1], after[i]) << "row " << i;
    }
};

TEST_F(RankingTest, ScoresEnterAboveTheFirstRowTheyReach) {
    struct Case {
        const char* what;
        ScoreRow row;
        int32_t rank;
        ScoreRow stored;
    };
    const Case cases[] = {
        {"a tie with rank 4 takes rank 4", {{5, 6, 7}, 7'000'000}, 4, {{5, 6, 7}, 7'000'000}},
        {"between ranks 2 and 3", {{1, 1, 1}, 8'500'000}, 3, {{1, 1, 1}, 8'500'000}},
        {"a tie with the last row", {{1, 2, 3}, 1'000'000}, 10, {{1, 2, 3}, 1'000'000}},
        {"below all ten", {{1, 2, 3}, 999'999}, -1, {}},
        {"a score above the cap is capped", {{0, 0, 0}, 123'456'789}, 1, {{0, 0, 0}, 99'999'999}},
        {"unknown fighters fall back to their place", {{-1, 38, 40}, 5'000'000}, 6, {{0, 1, 2}, 5'000'000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        const auto before = progress_.scoreRanking;
        const int32_t rank = progress_.InsertScoreRanking(c.row);
        EXPECT_EQ(c.rank, rank);
        ExpectInserted(before, progress_.scoreRanking, rank, c.stored);
    }
}

TEST_F(RankingTest, TimesEnterAboveTheFirstRowNotFaster) {
    struct Case {
        const char* what;
        TimeRow row;
        int32_t rank;
        TimeRow stored;
    };
    const Case cases[] = {
        {"a tie with rank 4 takes rank 4", {20, 400}, 4, {20, 400}},
        {"the fastest", {3, 1}, 1, {3, 1}},
        {"slower than all ten", {3, 1'001}, -1, {}},
        {"a time of 0 is no result", {3, 0}, -1, {}},
        {"an unknown fighter becomes fighter 0", {38, 250}, 3, {0, 250}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        const auto before = progress_.timeRanking;
        const int32_t rank = progress_.InsertTimeAttackRanking(c.row);
        EXPECT_EQ(c.rank, rank);
        ExpectInserted(before, progress_.timeRanking, rank, c.stored);
    }
}

// The fighter's best time follows each improvement and sets the new-record mark; a slower time
// or a time of 0 leaves both.
TEST_F(ProgressTest, TheBestTimeAndItsMarkFollowImprovements) {
    progress_.InsertTimeAttackRanking({5, 0});
    EXPECT_EQ(GameProgress::kNoTime, progress_.timeAttackBest[5]);
    EXPECT_EQ(0, progress_.timeAttackNew[5]) << "a time of 0 sets no mark";

    EXPECT_EQ(1, progress_.InsertTimeAttackRanking({5, 3'000}));
    EXPECT_EQ(3'000u, progress_.timeAttackBest[5]);
    EXPECT_EQ(1, progress_.timeAttackNew[5]);

    progress_.timeAttackNew[5] = 0;
    EXPECT_EQ(2, progress_.InsertTimeAttackRanking({5, 4'000})) << "a slower time still ranks";
    EXPECT_EQ(3'000u, progress_.timeAttackBest[5]);
    EXPECT_EQ(0, progress_.timeAttackNew[5]);

    progress_.timeAttackBest[6] = 0;
    progress_.InsertTimeAttackRanking({6, 9'000});
    EXPECT_EQ(9'000u, progress_.timeAttackBest[6]) << "a stored 0 counts as no record";
}

TEST_F(ProgressTest, TheCompletionRateIsFinishedPerStartedInPercent) {
    struct Case {
        uint32_t started, finished;
        int32_t rate;
    };
    for (const Case& c : {Case{7, 3, 42}, Case{0, 0, -1}, Case{0, 5, -1}, Case{3, 7, 100}, Case{4, 4, 100},
                          Case{5, 0, 0}, Case{0xFFFFFFFF, 1, 0}}) {
        progress_.rankedStarted = c.started;
        progress_.rankedFinished = c.finished;
        EXPECT_EQ(c.rate, progress_.GetBattleCompleteRate()) << c.finished << " of " << c.started;
    }
}

TEST_F(ProgressTest, TheInvitationRateCountsTheThirtyPieces) {
    EXPECT_EQ(0, progress_.GetInvitationOpenRate());
    for (int32_t id : {0, 29, 32, 46}) progress_.galleryInvitation[static_cast<size_t>(id)] = 1;
    EXPECT_EQ(0, progress_.GetInvitationOpenRate()) << "entries without a piece do not count";
    for (int32_t id : {1, 2, 3}) progress_.galleryInvitation[static_cast<size_t>(id)] = 1;
    EXPECT_EQ(10, progress_.GetInvitationOpenRate());
    for (int32_t id = 1; id <= 31; ++id) progress_.galleryInvitation[static_cast<size_t>(id)] = 1;
    EXPECT_EQ(100, progress_.GetInvitationOpenRate());
}

// Each fold adds the whole seconds and keeps the part of a second left over running.
TEST_F(ProgressTest, FoldingThePlayClockKeepsTheRemainder) {
    Advance(1'500);
    progress_.FoldPlayClock();
    EXPECT_EQ(1u, progress_.playTime);
    Advance(1'500);
    progress_.FoldPlayClock();
    EXPECT_EQ(3u, progress_.playTime) << "the half seconds of both folds add up";
    for (int fold = 0; fold < 10; ++fold) {
        Advance(999);
        progress_.FoldPlayClock();
    }
    EXPECT_EQ(12u, progress_.playTime) << "9,990 ms folded in steps of 999 ms";
    EXPECT_EQ(12u, progress_.GetPlayTime());
}

TEST_F(ProgressTest, ThePlayClockStopsAtItsLimit) {
    progress_.playTime = 35'999'990;
    progress_.RestartPlayClock();
    Advance(20'000);
    EXPECT_EQ(35'999'999u, progress_.GetPlayTime()) << "reads are capped";
    progress_.FoldPlayClock();
    EXPECT_EQ(35'999'999u, progress_.playTime);
    EXPECT_TRUE(progress_.IsPlayClockStopped());
    Advance(5'000);
    progress_.FoldPlayClock();
    EXPECT_EQ(35'999'999u, progress_.GetPlayTime());

    progress_.playTime = 35'999'000;
    progress_.RestartPlayClock();
    EXPECT_FALSE(progress_.IsPlayClockStopped()) << "a restart with room runs again";
    progress_.SetDefaults();
    EXPECT_EQ(0u, progress_.GetPlayTime());
    EXPECT_FALSE(progress_.IsPlayClockStopped());
}

TEST(PlayerLevel, LevelsFollowThePointSteps) {
    struct Case {
        uint64_t points;
        int32_t level;
    };
    for (const Case& c : {Case{0, 0}, Case{9'999, 0}, Case{10'000, 1}, Case{29'999, 1}, Case{30'000, 2},
                          Case{48'509'999, 97}, Case{48'510'000, 98}, Case{UINT64_MAX, 98}})
        EXPECT_EQ(c.level, PlayerLevelFromPoints(c.points)) << c.points << " points";
}

// An online device whose answers the test sets.
class ScriptedOnline final : public OnlineProgressSource {
public:
    bool IsAccountPlayable() const override { return playable; }
    std::optional<OnlinePlayRecord> GetPlayRecord() const override { return record; }
    bool IsStatisticsReceived() const override { return statistics; }

    bool playable = true;
    std::optional<OnlinePlayRecord> record = OnlinePlayRecord{};
    bool statistics = false;
};

class OnlineMirrorTest : public ProgressTest {
protected:
    void SetUp() override { OnlineProgressSource::Slot().Install(&online_); }
    void TearDown() override { OnlineProgressSource::Slot().Install(nullptr); }

    OnlinePlayRecord& Record() { return *online_.record; }

    ScriptedOnline online_;
};

TEST_F(OnlineMirrorTest, NothingChangesWithoutAPlayableAccountAndItsRecord) {
    Record().rank = 3;
    online_.playable = false;
    EXPECT_FALSE(progress_.UpdateOnlineData());
    online_.playable = true;
    online_.record.reset();
    EXPECT_FALSE(progress_.UpdateOnlineData());
    OnlineProgressSource::Slot().Install(nullptr);
    EXPECT_FALSE(progress_.UpdateOnlineData()) << "the neutral device has no playable account";
    EXPECT_EQ(0, progress_.rank);
    EXPECT_EQ(10, progress_.bestFighter);
}

TEST_F(OnlineMirrorTest, ARecordIsCopiedOnceAndThenReportsNoChange) {
    OnlinePlayRecord& record = Record();
    record.rank = 3;
    record.playerPoints = 100'000;
    record.rankedWins = 12;
    record.rankedStarted = 20;
    record.rankedFinished = 18;
    record.fighters[4].points = 60'000;
    record.fighters[9].points = 60'000;
    record.fighters[2].actionCounts[1] = 7;
    EXPECT_TRUE(progress_.UpdateOnlineData());
    EXPECT_EQ(3, progress_.rank);
    EXPECT_EQ(100'000u, progress_.points);
    EXPECT_EQ(4, progress_.level);
    EXPECT_EQ(4, progress_.bestFighter) << "the first of two fighters with the most points";
    EXPECT_EQ(3, progress_.bestFighterLevel);
    EXPECT_EQ(60'000u, progress_.bestFighterPoints);
    EXPECT_EQ(12, progress_.rankedWins);
    EXPECT_EQ(7u, progress_.onlineFighters[2].actionCounts[1]);
    EXPECT_FALSE(progress_.UpdateOnlineData()) << "an unchanged record";

    record.rankedStarted = 5;
    record.rankedFinished = 5;
    EXPECT_FALSE(progress_.UpdateOnlineData()) << "the match counts never go down";
    EXPECT_EQ(20u, progress_.rankedStarted);
}

// Values beyond their caps are stored capped and then compare equal: no change is reported again.
TEST_F(OnlineMirrorTest, ValuesAboveTheirCapsReportAChangeOnce) {
    Record().fighters[7].actionCounts[3] = 123'456'789;
    Record().fighters[8].points = 0x2'0000'0000;
    EXPECT_TRUE(progress_.UpdateOnlineData());
    EXPECT_EQ(99'999'999u, progress_.onlineFighters[7].actionCounts[3]);
    EXPECT_EQ(0xFFFFFFFFu, progress_.onlineFighters[8].points);
    EXPECT_FALSE(progress_.UpdateOnlineData());
    EXPECT_FALSE(progress_.UpdateOnlineData());
}

// The battle's trophy counters, handed over in the battle's order, land in the technique
// counters of the same meaning; the tenth technique counter is not the battle's.
TEST_F(ProgressTest, TheBattlesTrophyCountersReachTheTechniqueCounters) {
    class ToProgress final : public BattleRules {
    public:
        explicit ToProgress(GameProgress& progress) : progress_(progress) {}
        void AccumulateTrophyParams(std::span<const int32_t> values) override {
            progress_.AccumulateTrophyParams(values);
        }
        GameProgress& progress_;
    } rules(progress_);
    BattleProfile::InstallRules(&rules);
    BattleProfile& profile = BattleProfile::Instance();
    const auto saved = profile.trophyCounters;
    for (size_t i = 0; i < profile.trophyCounters.size(); ++i) profile.trophyCounters[i] = static_cast<int32_t>(i) + 1;
    progress_.techniqueCounters[0] = 100;
    profile.SaveTrophyParams();
    profile.SaveTrophyParams();
    BattleProfile::InstallRules(nullptr);
    profile.trophyCounters = saved;

    // Battle counters 0-4 to "SkillHit".."APEXARHit", 9-12 to "PerfectWin".."APEXARFinish",
    // 5-8 to "DriveCancel".."MAXCancel"; each save adds once more.
    const std::array<uint32_t, 14> expected = {102, 4, 6, 8, 10, 20, 22, 24, 26, 0, 12, 14, 16, 18};
    EXPECT_EQ(expected, progress_.techniqueCounters);
}

}  // namespace
}  // namespace application::game_progress_test
