// The leaderboards on a hub client: the 42 boards found by name a few at a time, the monthly
// board's name and its new lookup when the month changes, a board the service lacks, the rank
// class, the upload queue (order, force and keep-best, details, failures), the time-attack
// uploads, the reads of the player's own entries, and the replay upload with its re-attachment
// after a monthly score.
#include "online/leaderboards.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/renderer.h"
#include "fake_online_device.h"
#include "online/leaderboard_score_queue_local.h"
#include "online/leaderboards_local.h"
#include "online/steam_replay_uploader.h"
#include "online/steam_stats.h"
#include "save/game_progress.h"
#include "save/online_play_record.h"
#include "save/owner_setting.h"
#include "shim/online/client.h"
#include "shim/online/test_hub.h"

namespace application {
namespace {

using online_detail::LeaderboardScoreQueue;
using online_detail::PlayerEntryReader;
using online_detail::ScoreUpload;
using online_detail::SteamScoreUploader;
using shim::online::BoardEntry;
using shim::online::BoardHandle;
using shim::online::Client;
using shim::online::EntriesDownloaded;
using shim::online::FileHandle;
using shim::online::kNoFile;
using shim::online::test::Hub;

constexpr uint64_t kFrameMs = 16;
// 30 November 2013, 23:59:30 UTC: half a minute before December.
constexpr uint64_t kLateNovember2013 = 1'385'855'970;
constexpr int32_t kIcon = 6;
constexpr std::array<int32_t, 3> kTeam{3, 4, -1};
// Where the replay store writes the replay to upload, in the account's file store.
constexpr std::string_view kUploadFile = "\\GRAVNOR\\replays\\REPLAY_dummy.INF";

// The boards by index, as the service knows them (the monthly board with its month added).
constexpr std::array<const char*, kLeaderboardCount> kBoardNames = {
    "Player Rank",          "Total Wins",           "Total Monthly Wins",   "Time Attack_General",
    "Time Attack_Avatar00", "Time Attack_Avatar01", "Time Attack_Avatar02", "Time Attack_Avatar03",
    "Time Attack_Avatar04", "Time Attack_Avatar05", "Time Attack_Avatar06", "Time Attack_Avatar07",
    "Time Attack_Avatar08", "Time Attack_Avatar09", "Time Attack_Avatar0A", "Time Attack_Avatar0B",
    "Time Attack_Avatar0C", "Time Attack_Avatar0D", "Time Attack_Avatar0E", "Time Attack_Avatar0F",
    "Time Attack_Avatar10", "Time Attack_Avatar11", "Time Attack_Avatar12", "Time Attack_Avatar13",
    "Time Attack_Avatar14", "Time Attack_Avatar15", "Time Attack_Avatar16", "Time Attack_Avatar17",
    "Time Attack_Avatar18", "Time Attack_Avatar19", "Time Attack_Avatar1A", "Time Attack_Avatar1B",
    "Time Attack_Avatar1C", "Time Attack_Avatar1D", "Time Attack_Avatar1E", "Time Attack_Avatar1F",
    "Time Attack_Avatar20", "Time Attack_Avatar21", "Time Attack_Avatar22", "Time Attack_Avatar23",
    "Time Attack_Avatar24", "Time Attack_Avatar25",
};
constexpr const char* kNovemberBoard = "Total Monthly Wins_2013_10";
constexpr const char* kDecemberBoard = "Total Monthly Wins_2013_11";
// The fighter whose board the service lacks in the tests of a missing board.
constexpr int32_t kMissingFighter = 10;
constexpr int32_t kMissingBoard = kTimeAttackFirstFighterBoard + kMissingFighter;

// The service's definitions: the fixed boards but the one left out (the monthly board is made by
// the game); the time-attack boards keep the lowest time.
std::string BoardsText(std::string_view without) {
    std::string text = "gravnor-boards 1\n";
    for (int32_t index = 0; index < kLeaderboardCount; ++index) {
        const std::string_view name = kBoardNames[static_cast<size_t>(index)];
        if (index == kMonthlyWinsBoard || name == without) continue;
        text += "board \"" + std::string(name) + "\" " +
                (index >= kTimeAttackGeneralBoard ? "asc milliseconds\n" : "desc number\n");
    }
    return text;
}

// The player's entry on a board and its five details.
struct OwnEntry {
    BoardEntry entry;
    std::array<int32_t, LeaderboardScoreQueue::kDetailCount> details{};
};

// One player on the hub with the game's leaderboard objects on its client; the queue is the
// installed uploader.
class LeaderboardsTest : public ::testing::Test {
public:
    explicit LeaderboardsTest(std::string_view missingBoard = "")
        : hub_(83, {.boards = BoardsText(missingBoard), .epoch_seconds = kLateNovember2013}),
          client_(hub_.add_client("player")) {
        client_.set_recorder([this](std::string_view line) { calls_.emplace_back(line); });
        client_.set_warning_hook([this](int, std::string_view text) { warnings_.emplace_back(text); });
        device_.record = &record_;
        SteamScoreUploader::Slot().Install(&queue_);
        OwnerSetting::Instance().SetOnlineIcon(kIcon);
    }
    ~LeaderboardsTest() override {
        OwnerSetting::Instance().SetDefaults();
        SteamScoreUploader::Slot().Install(nullptr);
        client_.set_recorder(nullptr);
        client_.set_warning_hook(nullptr);
        if (!HasFailure()) return;
        const std::string path = ::testing::TempDir() + "leaderboards.trace";
        if (hub_.dump_trace(path)) std::fprintf(stderr, "the hub's trace is in %s\n", path.c_str());
    }

    void Frames(int count = 1) {
        for (int i = 0; i < count; ++i) {
            hub_.advance(kFrameMs);
            client_.run_callbacks();
        }
    }
    bool FramesUntil(const std::function<bool()>& condition, int max = 2000) {
        for (int i = 0; i < max && !condition(); ++i) Frames();
        return condition();
    }
    // Runs the set-up to its end.
    bool FindBoards() {
        boards_.Update();
        return FramesUntil([&] { return !boards_.IsFinding(); });
    }

    // A match's upload of the score to the board.
    void Upload(int32_t board, int32_t score, SteamScoreUploader::RankCallback onRank = nullptr) {
        queue_.Upload({.board = board, .score = score, .icon = kIcon, .kind = 3, .team = kTeam}, std::move(onRank));
    }
    bool Settle() {
        return FramesUntil([&] { return !queue_.IsBusy() && replays_.State() != SteamReplayUploader::kAttaching; });
    }

    // The player's entry on the board, if any.
    std::optional<OwnEntry> EntryOn(BoardHandle board) {
        std::optional<EntriesDownloaded> got;
        client_.await_result<EntriesDownloaded>(client_.download_entries(board, shim::online::Range::around_user, 0, 0),
                                                [&](const EntriesDownloaded& answer) { got = answer; });
        FramesUntil([&] { return got.has_value(); });
        OwnEntry own;
        if (!got || got->count != 1 || !client_.entry_at(got->entries, 0, own.entry, own.details)) return std::nullopt;
        return own;
    }
    std::optional<OwnEntry> EntryOnBoard(int32_t index) { return EntryOn(boards_.Handle(index)); }

    // The uploads made so far as "board index, method, score", in order.
    std::vector<std::string> UploadCalls() const {
        std::vector<std::string> uploads;
        for (const std::string& call : calls_) {
            unsigned long long handle = 0;
            int method = 0;
            int score = 0;
            if (std::sscanf(call.c_str(), "upload_score %llu method=%d score=%d", &handle, &method, &score) != 3)
                continue;
            int32_t index = -1;
            for (int32_t i = 0; i < kLeaderboardCount; ++i)
                if (boards_.Handle(i) == handle) index = i;
            uploads.push_back(std::to_string(index) + (method == 2 ? " force " : " keep_best ") +
                              std::to_string(score));
        }
        return uploads;
    }
    int CallsStartingWith(std::string_view prefix) const {
        int count = 0;
        for (const std::string& call : calls_) count += call.rfind(prefix, 0) == 0 ? 1 : 0;
        return count;
    }

    // The states the replay uploader shows, frame by frame, until it attached or failed.
    std::vector<int32_t> ReplayStates(SteamReplayUploader& uploader) {
        std::vector<int32_t> states{uploader.State()};
        FramesUntil([&] {
            if (uploader.State() != states.back()) states.push_back(uploader.State());
            return uploader.State() == SteamReplayUploader::kAttached ||
                   uploader.State() == SteamReplayUploader::kFailed;
        });
        return states;
    }
    void WriteUploadFile() {
        const std::vector<std::byte> replay(4096, std::byte{0x5A});
        ASSERT_TRUE(client_.write_file(kUploadFile, replay));
    }

    Hub hub_;
    Client& client_;
    std::vector<std::string> calls_;
    std::vector<std::string> warnings_;
    GameProgress progress_;
    OnlinePlayRecord record_{};
    FakeOnlineDevice device_;
    // The first sign-in's news is out before the game's objects are made, as in a game whose
    // service answered at start: the set-up and the statistics wait for the test.
    bool signInNewsOut_ = (client_.run_callbacks(), true);
    SteamStats stats_{client_, progress_};
    SteamLeaderboardDetails boards_{client_, stats_};
    SteamReplayUploader replays_{client_, boards_};
    LeaderboardScoreQueue queue_{client_, boards_, replays_, device_, progress_};
    PlayerEntryReader reader_{client_, boards_};
};

// The service lacks one fighter's time-attack board.
class MissingBoardTest : public LeaderboardsTest {
public:
    MissingBoardTest() : LeaderboardsTest(kBoardNames[kMissingBoard]) {}
};

// ---- Names and the rank class ----------------------------------------------------------------------

TEST(LeaderboardNames, TheMonthlyBoardCarriesTheYearAndTheMonthCountedFromZero) {
    struct Case {
        uint32_t time;
        const char* name;
    };
    const Case cases[] = {
        {1'383'264'000, kNovemberBoard},               // 1 November 2013, 00:00:00 UTC
        {1'388'534'399, kDecemberBoard},               // 31 December 2013, 23:59:59
        {1'388'534'400, "Total Monthly Wins_2014_0"},  // 1 January 2014
        {1'709'251'200, "Total Monthly Wins_2024_2"},  // 1 March 2024 (after a 29 February)
    };
    for (const Case& c : cases) EXPECT_EQ(MonthlyBoardName(c.time), c.name) << c.time;
}

TEST(LeaderboardRankClass, TheHighestFloorReachedUnlessTheHeldRankIsStillAboveItsBound) {
    struct Case {
        int64_t points;
        int32_t held;
        int32_t rankClass;
    };
    const Case cases[] = {
        {18'500, 10, 10},  // below the floor of 10 (19,000), above its bound (18,000): held
        {18'000, 10, 9},   // at the bound: the floor's class
        {19'000, 10, 10},  // the floor itself
        {9'500, 10, 6},    // far below: the floor's class, not a step down
        {5'000, 3, 5},     // above the held rank: the floor's class
        {0, 0, 0},         {499, 0, 0},        {500, 0, 1}, {-5, 3, 0},  // the lowest floors
        {149'999, 26, 26}, {149'000, 26, 25},                            // the top rank's bound
        {150'000, 0, 26},  {1'000'000, 0, 26},                           // the top class
        {100, 30, 30},     {0, 30, 0},                                   // a held rank past the table has no bound
    };
    for (const Case& c : cases)
        EXPECT_EQ(RankClass(c.points, c.held), c.rankClass) << c.points << " points, rank " << c.held;
}

// ---- Finding the boards ----------------------------------------------------------------------------

TEST_F(LeaderboardsTest, TheSetUpFindsEveryBoardByNameAFewAtATimeThenAsksForTheStatistics) {
    boards_.Update();
    EXPECT_TRUE(boards_.IsFinding());
    EXPECT_EQ(CallsStartingWith("find_board ") + CallsStartingWith("find_or_create_board "),
              SteamLeaderboardDetails::kLookupsAtOnce);
    EXPECT_FALSE(stats_.IsRequested());
    ASSERT_TRUE(FramesUntil([&] { return !boards_.IsFinding(); }));

    EXPECT_EQ(boards_.FoundCount(), kLeaderboardCount);
    EXPECT_EQ(CallsStartingWith("find_or_create_board " + std::string(kNovemberBoard) + " sort=2 display=1"), 1);
    for (int32_t index = 0; index < kLeaderboardCount; ++index) {
        const std::string name = index == kMonthlyWinsBoard ? kNovemberBoard : kBoardNames[static_cast<size_t>(index)];
        EXPECT_EQ(boards_.BoardName(index), name);
        EXPECT_EQ(client_.board_name(boards_.Handle(index)), name) << index;
    }
    for (const int32_t outside : {-1, kLeaderboardCount}) {
        EXPECT_EQ(boards_.Handle(outside), 0u);
        EXPECT_EQ(boards_.BoardName(outside), "");
    }
    Frames(2);
    EXPECT_TRUE(stats_.IsReceived());
    EXPECT_TRUE(warnings_.empty());
}

TEST_F(MissingBoardTest, AMissingBoardIsWarnedOfAndSkippedWhileTheOthersAreFound) {
    ASSERT_TRUE(FindBoards());
    EXPECT_EQ(boards_.FoundCount(), kLeaderboardCount - 1);
    for (int32_t index = 0; index < kLeaderboardCount; ++index)
        EXPECT_EQ(boards_.Handle(index) != 0, index != kMissingBoard) << index;
    Frames(2);
    EXPECT_TRUE(stats_.IsReceived());
    ASSERT_EQ(warnings_.size(), 1u);
    EXPECT_NE(warnings_[0].find("\"Time Attack_Avatar0A\" was not found"), std::string::npos) << warnings_[0];
}

// Lookups lost with the connection end the set-up for the time being; the next sign-in finds the
// boards.
TEST_F(LeaderboardsTest, LookupsLostWithTheConnectionAreMadeAgainAtTheNextSignIn) {
    hub_.disconnect(client_);
    boards_.Update();
    ASSERT_TRUE(FramesUntil([&] { return !client_.signed_in() && !boards_.IsFinding(); }));
    EXPECT_EQ(boards_.FoundCount(), 0);
    const int asked = CallsStartingWith("find_board ");
    boards_.Update();
    EXPECT_FALSE(boards_.IsFinding()) << "signed out, nothing is asked";
    EXPECT_EQ(CallsStartingWith("find_board "), asked);

    hub_.reconnect(client_);
    ASSERT_TRUE(FramesUntil([&] { return client_.signed_in() && boards_.FoundCount() == kLeaderboardCount; }));
    EXPECT_FALSE(boards_.IsFinding());
}

// The old month's board keeps its entries; the new one is looked up (made) under the new month.
TEST_F(LeaderboardsTest, AMonthChangeLooksTheMonthlyBoardUpAgainUnderTheNewMonth) {
    ASSERT_TRUE(FindBoards());
    Upload(kMonthlyWinsBoard, 4);
    ASSERT_TRUE(Settle());
    const BoardHandle november = boards_.Handle(kMonthlyWinsBoard);
    EXPECT_FALSE(boards_.CheckMonthlyBoard()) << "still November";

    ASSERT_TRUE(FramesUntil([&] { return client_.server_time() >= kLateNovember2013 + 30; }, 5000));
    ASSERT_TRUE(boards_.CheckMonthlyBoard());
    EXPECT_TRUE(boards_.IsFinding());
    EXPECT_EQ(boards_.Handle(kMonthlyWinsBoard), 0u);
    EXPECT_EQ(boards_.FoundCount(), kLeaderboardCount - 1);
    EXPECT_FALSE(boards_.CheckMonthlyBoard()) << "the lookup is under way";
    ASSERT_TRUE(FramesUntil([&] { return !boards_.IsFinding(); }));

    const BoardHandle december = boards_.Handle(kMonthlyWinsBoard);
    EXPECT_NE(december, 0u);
    EXPECT_NE(december, november);
    EXPECT_EQ(client_.board_name(december), kDecemberBoard);
    EXPECT_EQ(boards_.FoundCount(), kLeaderboardCount);
    EXPECT_FALSE(boards_.CheckMonthlyBoard());
    const std::optional<OwnEntry> old = EntryOn(november);
    ASSERT_TRUE(old.has_value());
    EXPECT_EQ(old->entry.score, 4);
    EXPECT_FALSE(EntryOn(december).has_value());
}

// ---- Score uploads ---------------------------------------------------------------------------------

// Detail 2 is the rank class: of the score itself on the rank board, of the record's rank points on
// the others, with the rank the progress record holds.
TEST_F(LeaderboardsTest, UploadsGoOutOneAtATimeInOrderForcedOnTheOnlineBoardsWithTheirDetails) {
    ASSERT_TRUE(FindBoards());
    progress_.rank = 10;
    record_.rankPoints = 9'500;
    std::vector<std::string> ranks;
    Upload(kPlayerRankBoard, 19'000, [&](int32_t rank) { ranks.push_back("rank " + std::to_string(rank)); });
    Upload(kTotalWinsBoard, 9, [&](int32_t rank) { ranks.push_back("wins " + std::to_string(rank)); });
    Upload(kMonthlyWinsBoard, 3, [&](int32_t rank) { ranks.push_back("monthly " + std::to_string(rank)); });
    EXPECT_TRUE(queue_.IsBusy());
    EXPECT_EQ(UploadCalls().size(), 1u) << "the others wait for its answer";
    ASSERT_TRUE(Settle());

    const std::vector<std::string> expected{"0 force 19000", "1 force 9", "2 force 3"};
    EXPECT_EQ(UploadCalls(), expected);
    EXPECT_EQ(ranks, (std::vector<std::string>{"rank 1", "wins 1", "monthly 1"}));
    const std::optional<OwnEntry> rank = EntryOnBoard(kPlayerRankBoard);
    const std::optional<OwnEntry> wins = EntryOnBoard(kTotalWinsBoard);
    ASSERT_TRUE(rank && wins);
    EXPECT_EQ(rank->details, (std::array<int32_t, 5>{kIcon, 3, 10, 4, -1}));
    EXPECT_EQ(wins->details, (std::array<int32_t, 5>{kIcon, 3, 6, 4, -1}));

    Upload(kPlayerRankBoard, 500);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(EntryOnBoard(kPlayerRankBoard).value().entry.score, 500) << "a lower score replaces the entry";
}

TEST_F(LeaderboardsTest, TimeAttackGoesToTheGeneralBoardThenTheFightersKeepingTheBest) {
    ASSERT_TRUE(FindBoards());
    Renderer renderer([] { return uint64_t{0}; });
    OnlineRankingLocalGameScoreUploaderImpl timeAttack(renderer);
    const int32_t fighterBoard = kTimeAttackFirstFighterBoard + 37;
    for (const int32_t time : {900, 1'200, 800}) {
        timeAttack.Upload(time, 37);
        EXPECT_TRUE(timeAttack.IsBusy());
        ASSERT_TRUE(FramesUntil([&] { return !timeAttack.IsBusy(); }));
    }
    const std::vector<std::string> expected{"3 keep_best 900",   "41 keep_best 900", "3 keep_best 1200",
                                            "41 keep_best 1200", "3 keep_best 800",  "41 keep_best 800"};
    EXPECT_EQ(UploadCalls(), expected);
    for (const int32_t board : {kTimeAttackGeneralBoard, fighterBoard}) {
        const std::optional<OwnEntry> own = EntryOnBoard(board);
        ASSERT_TRUE(own.has_value());
        EXPECT_EQ(own->entry.score, 800) << "the best time stays";
        EXPECT_EQ(own->details, (std::array<int32_t, 5>{kIcon, 1, 37, -1, -1}));
    }
    EXPECT_EQ(timeAttack.LastError(), 0);

    const size_t made = UploadCalls().size();
    for (const int32_t fighter : {-1, kTimeAttackFighters}) timeAttack.Upload(700, fighter);
    for (const int32_t board : {-1, kLeaderboardCount}) Upload(board, 700);
    EXPECT_FALSE(queue_.IsBusy());
    Frames(5);
    EXPECT_EQ(UploadCalls().size(), made) << "outside the fighters and the boards nothing goes out";
}

// An upload to a board that was not found, or one whose answer fails, ends with no rank; the next
// upload still goes out and the queue empties.
TEST_F(MissingBoardTest, AnUploadThatCannotGoOutOrFailsEndsWithoutARankAndTheQueueGoesOn) {
    ASSERT_TRUE(FindBoards());
    std::vector<int32_t> told;
    Upload(kMissingBoard, 700, [&](int32_t rank) { told.push_back(rank); });
    Upload(kPlayerRankBoard, 1'000, [&](int32_t rank) { told.push_back(rank); });
    ASSERT_TRUE(Settle());
    EXPECT_EQ(told, (std::vector<int32_t>{SteamScoreUploader::kNoRank, 1}));

    told.clear();
    Upload(kTotalWinsBoard, 5, [&](int32_t rank) { told.push_back(rank); });
    Upload(kPlayerRankBoard, 1'100, [&](int32_t rank) { told.push_back(rank); });
    hub_.disconnect(client_);
    ASSERT_TRUE(FramesUntil([&] { return !queue_.IsBusy(); }, 5000));
    EXPECT_EQ(told, (std::vector<int32_t>{SteamScoreUploader::kNoRank, SteamScoreUploader::kNoRank}));
    hub_.reconnect(client_);
    ASSERT_TRUE(FramesUntil([&] { return client_.signed_in(); }));
    told.clear();
    Upload(kTotalWinsBoard, 6, [&](int32_t rank) { told.push_back(rank); });
    ASSERT_TRUE(Settle());
    EXPECT_EQ(told, std::vector<int32_t>{1});
}

// ---- The player's own entries ------------------------------------------------------------------------

// A read made while the boards are being looked up waits for its board rather than reading 0.
TEST_F(LeaderboardsTest, OwnEntryReadsWaitForTheirBoardAndAnswerInOrder) {
    std::optional<shim::online::BoardFound> made;
    client_.await_result<shim::online::BoardFound>(
        client_.find_or_create_board(kNovemberBoard, shim::online::Sort::descending, shim::online::Display::number),
        [&](const shim::online::BoardFound& answer) { made = answer; });
    ASSERT_TRUE(FramesUntil([&] { return made.has_value(); }));
    const std::array<int32_t, 5> details{};
    client_.upload_score(made->board, shim::online::Method::force, 7, details);
    Frames(5);

    boards_.Update();
    uint32_t monthly = 99;
    uint32_t wins = 99;
    reader_.Read(kMonthlyWinsBoard, monthly);
    reader_.Read(kTotalWinsBoard, wins);
    reader_.Read(-1, wins);
    reader_.Read(kLeaderboardCount, wins);
    EXPECT_TRUE(reader_.IsReading());
    EXPECT_EQ(monthly, 99u);
    ASSERT_TRUE(FramesUntil([&] { return !reader_.IsReading(); }));
    EXPECT_EQ(monthly, 7u);
    EXPECT_EQ(wins, 0u) << "no entry";
}

TEST_F(MissingBoardTest, AReadOfAMissingBoardGivesZeroAndTheNextReadGoesOn) {
    ASSERT_TRUE(FindBoards());
    Upload(kMonthlyWinsBoard, 12);
    ASSERT_TRUE(Settle());
    uint32_t missing = 99;
    uint32_t monthly = 99;
    reader_.Read(kMissingBoard, missing);
    reader_.Read(kMonthlyWinsBoard, monthly);
    ASSERT_TRUE(FramesUntil([&] { return !reader_.IsReading(); }));
    EXPECT_EQ(missing, 0u);
    EXPECT_EQ(monthly, 12u);
}

// ---- The replay upload -------------------------------------------------------------------------------

// The upload shares the file and attaches it to the monthly entry; a later monthly score attaches
// it again, and a new start of the game finds it on the entry.
TEST_F(LeaderboardsTest, AReplayIsSharedAttachedAndAttachedAgainAfterAMonthlyScore) {
    ASSERT_TRUE(FindBoards());
    Upload(kMonthlyWinsBoard, 3);
    ASSERT_TRUE(Settle());
    WriteUploadFile();
    replays_.Start();
    EXPECT_EQ(ReplayStates(replays_), (std::vector<int32_t>{2, 4, 5}));
    const FileHandle replay = boards_.OwnMonthlyReplay();
    ASSERT_NE(replay, kNoFile);
    EXPECT_EQ(EntryOnBoard(kMonthlyWinsBoard).value().entry.file, replay);
    replays_.Finalize();
    EXPECT_EQ(replays_.State(), SteamReplayUploader::kIdle);

    Upload(kMonthlyWinsBoard, 4);
    ASSERT_TRUE(FramesUntil([&] { return !queue_.IsBusy(); }));
    EXPECT_EQ(ReplayStates(replays_), (std::vector<int32_t>{4, 5}));
    const std::optional<OwnEntry> own = EntryOnBoard(kMonthlyWinsBoard);
    ASSERT_TRUE(own.has_value());
    EXPECT_EQ(own->entry.score, 4);
    EXPECT_EQ(own->entry.file, replay);

    SteamLeaderboardDetails restarted(client_, stats_);
    EXPECT_EQ(restarted.OwnMonthlyReplay(), kNoFile);
    restarted.Update();
    ASSERT_TRUE(FramesUntil([&] { return !restarted.IsFinding() && restarted.OwnMonthlyReplay() != kNoFile; }));
    EXPECT_EQ(restarted.OwnMonthlyReplay(), replay);
}

TEST_F(LeaderboardsTest, EveryFailureOfTheReplayUploadEndsFailed) {
    struct Case {
        const char* what;
        bool signedIn;
        bool boardsFound;
        bool monthlyEntry;
        bool file;
        std::vector<int32_t> states;
    };
    const Case cases[] = {
        {"no service", false, false, false, true, {-1}},
        {"no upload file", true, true, true, false, {2, -1}},
        {"no monthly entry to attach to", true, true, false, true, {2, 4, -1}},
        {"the monthly board not found yet", true, false, false, true, {2, -1}},
    };
    Client signedOut;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Hub hub(84, {.boards = BoardsText(""), .epoch_seconds = kLateNovember2013});
        Client& client = c.signedIn ? hub.add_client("player") : signedOut;
        SteamStats stats(client, progress_);
        SteamLeaderboardDetails boards(client, stats);
        SteamReplayUploader uploader(client, boards);
        const auto frames = [&](const std::function<bool()>& until) {
            for (int i = 0; i < 2000 && !until(); ++i) {
                hub.advance(kFrameMs);
                client.run_callbacks();
            }
        };
        if (c.boardsFound) {
            boards.Update();
            frames([&] { return !boards.IsFinding(); });
        }
        if (c.monthlyEntry) {
            const std::array<int32_t, 5> details{};
            client.upload_score(boards.Handle(kMonthlyWinsBoard), shim::online::Method::force, 1, details);
        }
        if (c.file) client.write_file(kUploadFile, std::vector<std::byte>(64, std::byte{1}));
        uploader.Start();
        std::vector<int32_t> states{uploader.State()};
        frames([&] {
            if (uploader.State() != states.back()) states.push_back(uploader.State());
            return uploader.State() == SteamReplayUploader::kFailed ||
                   uploader.State() == SteamReplayUploader::kAttached;
        });
        EXPECT_EQ(states, c.states);
        EXPECT_EQ(boards.OwnMonthlyReplay(), kNoFile);
        uploader.Finalize();
        EXPECT_EQ(uploader.State(), SteamReplayUploader::kIdle);
    }
}

}  // namespace
}  // namespace application
