// The ranking browse: its front over a recording stand-in for the reads (pages served from held
// rows, page reads from ten rows before the page, a request inside the read in progress, the
// friend filter, a failed read, the jump to the player's own row, expiry on the online clock, the
// detail and replay download states); and the range read on the test hub (the global and friends
// requests, a failed read, a stop during a read).
#include "online/ranking_browse.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "online/ranking_browse_local.h"
#include "shim/online/client.h"
#include "shim/online/test_hub.h"
#include "wait_until.h"

namespace application {
namespace {

using shim::online::Client;
using shim::online::test::Hub;

// One read the browse asked for.
struct RecordedRead {
    int32_t board;
    int32_t start;  // -1 for a friends read
    int32_t count;
    bool operator==(const RecordedRead&) const = default;
};

// A browse whose reads are recorded and whose results the test delivers by hand.
class RecordingBrowse final : public OnlineRankingBrowse {
public:
    int32_t ReadRange(int32_t board, int32_t start, int32_t count) override {
        reads.push_back({board, start, count});
        return answer;
    }
    int32_t ReadFriends(int32_t board) override {
        reads.push_back({board, -1, 0});
        return answer;
    }
    void CancelRead() override { ++cancels; }
    int32_t ReadReplay(const RankingRow& row) override {
        replays.push_back(row.replayHandle);
        return answer;
    }
    void CancelReplayRead() override { ++replayCancels; }
    void Update() override {}

    std::vector<RecordedRead> reads;
    std::vector<shim::online::FileHandle> replays;
    int32_t answer = 0;
    int cancels = 0;
    int replayCancels = 0;
};

// Rows of consecutive ranks from `firstRank`; the row at `own` is the player's, and each row's
// replay handle is 1000 + its rank.
std::vector<RankingRow> Rows(int32_t firstRank, int32_t count, int32_t own = -1) {
    std::vector<RankingRow> rows;
    for (int32_t i = 0; i < count; ++i) {
        RankingRow& row = rows.emplace_back();
        row.rank = firstRank + i;
        row.name = "rank " + std::to_string(row.rank);
        row.replayHandle = static_cast<shim::online::FileHandle>(1000 + row.rank);
        if (i == own) row.flags = RankingRow::kCurrentFlag;
    }
    return rows;
}

// The front on the hub's clock: the player's client is the default one while the test runs.
class RankingBrowseTest : public ::testing::Test {
protected:
    RankingBrowseTest() : hub_(31) { shim::online::set_default_client(hub_.add_client("player")); }
    ~RankingBrowseTest() override {
        static Client idle;
        shim::online::set_default_client(idle);
    }

    // Board 0 selected and its read of positions 0..29 delivered, of a board of 100 entries.
    void ShowFirstRows(int32_t own = -1) {
        browse_.SelectView(0);
        browse_.DeliverRead(0, 0, 100, Rows(1, 30, own));
        browse_.reads.clear();
    }
    std::pair<int64_t, int64_t> Window() const {
        return {browse_.ViewPosition(), browse_.ViewPosition() + browse_.ViewRange()};
    }

    Hub hub_;
    RecordingBrowse browse_;
};

// A first selection reads 30 rows from position 0 and shows the first page once they arrive; a
// view read before serves its page at once, without a read.
TEST_F(RankingBrowseTest, AViewReadBeforeIsShownAtOnce) {
    EXPECT_EQ(browse_.Status(), OnlineRankingBrowse::kStatusNoView);
    EXPECT_EQ(browse_.ViewRange(), 0);
    EXPECT_EQ(browse_.ScrollSize(), 0);
    browse_.SelectView(0);
    EXPECT_EQ(browse_.reads, (std::vector<RecordedRead>{{0, 0, 30}}));
    EXPECT_EQ(browse_.Status(), OnlineRankingBrowse::kStatusReading);
    browse_.DeliverRead(0, 0, 100, Rows(1, 30));
    EXPECT_EQ(browse_.Status(), OnlineRankingBrowse::kStatusReady);
    EXPECT_EQ(Window(), (std::pair<int64_t, int64_t>{0, 10}));
    EXPECT_EQ(browse_.ScrollSize(), 100);
    EXPECT_EQ(browse_.GetRow(3).rank, 4);

    browse_.SelectView(1);
    browse_.DeliverRead(1, 0, 7, Rows(1, 7));
    browse_.SelectView(0);
    EXPECT_EQ(browse_.reads.size(), 2u);
    EXPECT_EQ(browse_.Status(), OnlineRankingBrowse::kStatusReady);
    EXPECT_EQ(browse_.GetRow(0).rank, 1);
}

// With positions 0..29 held of 100: a page inside them is served, one reaching past them reads 30
// rows from ten before the page; the page never passes the list's ends, and a position whose page
// end would overflow counts as one ending at 0.
TEST_F(RankingBrowseTest, PagesAreServedFromHeldRowsOrReadFromTenBefore) {
    const struct {
        int32_t position;
        std::optional<int32_t> readStart;  // none: served
        int64_t pageStart;
        int64_t pageEnd;  // when served
    } kCases[] = {
        {5, std::nullopt, 5, 15}, {20, std::nullopt, 20, 30},
        {-5, std::nullopt, 0, 5}, {2'147'483'647, std::nullopt, 0, 0},
        {25, 15, 25, 0},          {95, 80, 90, 0},
    };
    for (const auto& c : kCases) {
        ShowFirstRows();
        browse_.SetViewPosition(c.position);
        if (c.readStart) {
            EXPECT_EQ(browse_.reads, (std::vector<RecordedRead>{{0, *c.readStart, 30}})) << c.position;
            EXPECT_EQ(browse_.ViewPosition(), c.pageStart) << c.position;
        } else {
            EXPECT_TRUE(browse_.reads.empty()) << c.position;
            EXPECT_EQ(Window(), (std::pair<int64_t, int64_t>{c.pageStart, c.pageEnd})) << c.position;
        }
        browse_.Release();
    }
}

// A page inside the read in progress only moves the page it will show; one beyond it starts a new
// read. The delivery shows the last page asked for.
TEST_F(RankingBrowseTest, ARequestInsideTheReadInProgressOnlyMovesItsPage) {
    ShowFirstRows();
    browse_.SetViewPosition(25);  // reads 15..44
    browse_.SetViewPosition(30);
    browse_.SetViewPosition(35);
    EXPECT_EQ(browse_.reads, (std::vector<RecordedRead>{{0, 15, 30}}));
    EXPECT_EQ(browse_.ViewPosition(), 35);
    browse_.SetViewPosition(36);
    EXPECT_EQ(browse_.reads, (std::vector<RecordedRead>{{0, 15, 30}, {0, 26, 30}}));

    browse_.DeliverRead(0, 0, 100, Rows(27, 30));
    EXPECT_EQ(browse_.Status(), OnlineRankingBrowse::kStatusReady);
    EXPECT_EQ(Window(), (std::pair<int64_t, int64_t>{36, 46}));
    EXPECT_EQ(browse_.GetRow(0).rank, 37);
}

// Toggling empties the view and reads the friends, whose list starts at 0 whatever their ranks;
// no toggle during a read; toggling back reads the global list from 0.
TEST_F(RankingBrowseTest, TheFriendFilterReadsTheFriendsListFromZero) {
    EXPECT_FALSE(browse_.ToggleFriendFilter());  // no view
    ShowFirstRows();
    browse_.SetViewPosition(15);
    EXPECT_TRUE(browse_.ToggleFriendFilter());
    EXPECT_EQ(browse_.reads, (std::vector<RecordedRead>{{0, -1, 0}}));
    EXPECT_EQ(browse_.ScrollSize(), 0);
    EXPECT_EQ(browse_.GetRow(0).rank, 0);
    EXPECT_TRUE(browse_.ToggleFriendFilter());  // a read is in progress
    EXPECT_EQ(browse_.reads.size(), 1u);

    std::vector<RankingRow> friends = Rows(5, 3, 1);
    friends[2].rank = 40;
    browse_.DeliverRead(0, 0, 100, friends);
    EXPECT_EQ(browse_.ScrollSize(), 3);
    EXPECT_EQ(Window(), (std::pair<int64_t, int64_t>{0, 3}));
    EXPECT_EQ(browse_.GetRow(2).rank, 40);
    EXPECT_EQ(browse_.OwnPosition(), 1);

    EXPECT_FALSE(browse_.ToggleFriendFilter());
    EXPECT_EQ(browse_.reads.back(), (RecordedRead{0, 0, 30}));
}

// A failed read clears every view and selects none, keeping its code as the last error; a read
// whose request is refused ends at once with the refusal as the last error.
TEST_F(RankingBrowseTest, AFailedReadClearsEveryView) {
    ShowFirstRows();
    browse_.SelectView(1);
    browse_.DeliverRead(1, 5, 0, {});
    EXPECT_EQ(browse_.Status(), OnlineRankingBrowse::kStatusNoView);
    EXPECT_EQ(browse_.LastError(), 5);
    EXPECT_EQ(browse_.CurrentView(), OnlineRankingBrowse::kNoView);
    EXPECT_TRUE(browse_.View(0).rows.empty());
    EXPECT_TRUE(browse_.View(0).stale);
    EXPECT_EQ(browse_.cancels, 1);
    EXPECT_EQ(browse_.GetRow(0).rank, 0);

    browse_.answer = 3;
    browse_.SelectView(2);
    EXPECT_EQ(browse_.Status(), OnlineRankingBrowse::kStatusReady);
    EXPECT_EQ(browse_.LastError(), 3);
}

// The player's own row becomes the fifth of a full page: at position 3 the page is 0..8, at 40 it
// is 36..45; rows that cannot show such a page leave the view as it was.
TEST_F(RankingBrowseTest, TheJumpToTheOwnRowShowsItFifth) {
    EXPECT_FALSE(browse_.SetViewToMyRecord());  // no view
    ShowFirstRows(3);
    browse_.SetViewPosition(20);
    EXPECT_EQ(browse_.OwnPosition(), std::nullopt);
    EXPECT_TRUE(browse_.SetViewToMyRecord());
    EXPECT_EQ(Window(), (std::pair<int64_t, int64_t>{0, 9}));
    EXPECT_EQ(browse_.OwnPosition(), 3);

    browse_.Release();
    browse_.SelectView(0);
    browse_.DeliverRead(0, 0, 100, Rows(31, 30, 10));
    EXPECT_TRUE(browse_.SetViewToMyRecord());
    EXPECT_EQ(Window(), (std::pair<int64_t, int64_t>{36, 46}));

    browse_.Release();
    browse_.SelectView(0);
    browse_.DeliverRead(0, 0, 100, Rows(11, 30, 0));  // the page would start before the rows
    EXPECT_FALSE(browse_.SetViewToMyRecord());
    browse_.Release();
    browse_.SelectView(0);
    browse_.DeliverRead(0, 0, 100, Rows(1, 30));
    EXPECT_FALSE(browse_.SetViewToMyRecord());  // no own row
}

// Held rows serve pages for 300 whole seconds of the online clock, then the view reads anew.
TEST_F(RankingBrowseTest, HeldRowsExpireAfterThreeHundredSeconds) {
    ShowFirstRows(3);
    hub_.advance(300'999);
    browse_.SetViewPosition(5);
    EXPECT_TRUE(browse_.reads.empty());
    hub_.advance(1);
    EXPECT_FALSE(browse_.SetViewToMyRecord());
    browse_.SetViewPosition(5);
    EXPECT_EQ(browse_.reads, (std::vector<RecordedRead>{{0, 0, 30}}));
}

// A row outside the held rows, a negative index or no view at all give the empty row; boards
// outside the list are ignored and the one past its end releases everything.
TEST_F(RankingBrowseTest, RowsOutsideTheViewAndBoardsOutsideTheListAreEmpty) {
    EXPECT_EQ(browse_.GetRow(0).name, "");
    ShowFirstRows();
    browse_.SetViewPosition(5);
    EXPECT_EQ(browse_.GetRow(-1).rank, 0);
    EXPECT_EQ(browse_.GetRow(-1).name, "");
    EXPECT_EQ(browse_.GetRow(24).rank, 30);
    EXPECT_EQ(browse_.GetRow(25).rank, 0);
    EXPECT_EQ(browse_.GetRow(2'147'483'647).rank, 0);

    for (int32_t board : {-1, 43, 99}) browse_.SelectView(board);
    EXPECT_EQ(browse_.CurrentView(), 0);
    EXPECT_TRUE(browse_.reads.empty());
    browse_.SelectView(OnlineRankingBrowse::kNoView);
    EXPECT_EQ(browse_.Status(), OnlineRankingBrowse::kStatusNoView);
    EXPECT_TRUE(browse_.View(0).rows.empty());
}

// The detail read completes at once with the empty record; the replay download reads the row's
// replay, and its data waits until taken. Taking during a download cancels nothing that already
// arrived and lets the later result set the state again.
TEST_F(RankingBrowseTest, DownloadStatesFollowTheirDeliveries) {
    ShowFirstRows();
    browse_.StartDetailRead(0);
    EXPECT_EQ(browse_.GetDetailState(), OnlineRankingBrowse::kDetailReady);
    EXPECT_EQ(browse_.GetDetailError(), 0);
    EXPECT_EQ(browse_.GetDetailRecord().GetPlayerName(), OnlineRoomMember::Fresh().GetPlayerName());

    browse_.StartReplayDownload(2);
    EXPECT_EQ(browse_.replays, (std::vector<shim::online::FileHandle>{1003}));
    EXPECT_EQ(browse_.ReplayState(), OnlineRankingBrowse::kDownloading);
    browse_.DeliverReplay(0, std::vector<uint8_t>{1, 2, 3});
    EXPECT_EQ(browse_.ReplayState(), OnlineRankingBrowse::kReplayReady);
    EXPECT_EQ(browse_.TakeDownloadedData(), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(browse_.ReplayState(), OnlineRankingBrowse::kDownloadIdle);
    EXPECT_EQ(browse_.TakeDownloadedData(), std::nullopt);

    browse_.StartReplayDownload(0);
    EXPECT_EQ(browse_.TakeDownloadedData(), std::nullopt);
    EXPECT_EQ(browse_.replayCancels, 1);
    browse_.DeliverReplay(2, std::nullopt);
    EXPECT_EQ(browse_.ReplayState(), OnlineRankingBrowse::kDownloadIdle);
    EXPECT_EQ(browse_.ReplayError(), 2);

    browse_.Release();
    EXPECT_EQ(browse_.GetDetailState(), OnlineRankingBrowse::kDownloadIdle);
    EXPECT_EQ(browse_.ReplayError(), 0);
}

// ---- The range read on the hub -----------------------------------------------------------------

// A range read of one board the test found itself; the lookups are under way while `finding`.
class BoardReadTask final : public online_detail::SteamRangeReadTask {
public:
    using SteamRangeReadTask::SteamRangeReadTask;
    shim::online::BoardHandle BoardHandle() const override { return board; }
    bool IsFinding() const override { return finding.load(); }

    shim::online::BoardHandle board = 0;
    std::atomic<bool> finding{false};
};

// A board of three entries on the hub: alice (icon 5 with high bits set, option 7, a shared
// replay), bob and carol; alice's friends are bob only.
class RangeReadTest : public ::testing::Test {
protected:
    RangeReadTest()
        : hub_(53, {.boards = "gravnor-boards 1\nboard \"Total Wins\" desc number\n"}),
          bob_(hub_.add_client("bob")),
          alice_(hub_.add_client("alice", {.friends = {"bob"}})),
          carol_(hub_.add_client("carol")) {
        board_ = Await<shim::online::BoardFound>(alice_, alice_.find_board("Total Wins")).board;
        const int32_t scores[] = {30, 20, 10};
        Client* players[] = {&alice_, &bob_, &carol_};
        for (size_t p = 0; p < 3; ++p) {
            const int32_t details[] = {0x18005, 1, 7 + static_cast<int32_t>(p), -1, -1};
            Await<shim::online::ScoreUploaded>(
                *players[p], players[p]->upload_score(board_, shim::online::Method::force, scores[p], details));
        }
        const std::vector<std::byte> replay(64, std::byte{9});
        alice_.write_file("shared.inf", replay);
        replay_ = Await<shim::online::FileShared>(alice_, alice_.share_file("shared.inf")).file;
        Await<shim::online::FileAttached>(alice_, alice_.attach_file(board_, replay_));
        alice_.set_recorder([this](std::string_view line) {
            if (line.starts_with("download_entries")) requests_.emplace_back(line);
        });
    }

    // The client's answer to the call, frame by frame.
    template <class Answer>
    Answer Await(Client& client, shim::online::CallId call) {
        std::optional<Answer> answer;
        client.await_result<Answer>(call, [&](const Answer& given) { answer = given; });
        for (int frame = 0; frame < 100 && !answer; ++frame) {
            hub_.advance(16);
            client.run_callbacks();
        }
        EXPECT_TRUE(answer.has_value());
        return answer.value_or(Answer{});
    }

    // Sends the task's request, starts its thread and runs frames until it finishes.
    void Run(BoardReadTask& task) {
        ASSERT_TRUE(task.Request());
        task.Start();
        ASSERT_TRUE(gravnor_test::WaitUntil("the read to finish", [&task] { return task.HasFinished(); }, [this] {
            hub_.advance(16);
            alice_.run_callbacks();
            gravnor_test::PauseALook();
        }));
    }

    Hub hub_;
    Client& bob_;  // signed in before alice, whose friend it is
    Client& alice_;
    Client& carol_;
    shim::online::BoardHandle board_ = 0;
    shim::online::FileHandle replay_ = shim::online::kNoFile;
    std::vector<std::string> requests_;
};

// A global read asks ranks first..first + count - 1 and builds the rows: the icon's low 15 bits,
// detail 2, the own row and the attached replay marked, names from the client; a friends read asks
// 0..0 and gets the player and the friends only.
TEST_F(RangeReadTest, GlobalAndFriendsReadsBuildTheRows) {
    BoardReadTask global(alice_, 1, 1, 30);
    global.board = board_;
    Run(global);
    ASSERT_EQ(global.Result(), 0);
    EXPECT_EQ(global.EntryCount(), 3);
    ASSERT_EQ(global.Rows().size(), 3u);
    const RankingRow& own = global.Rows()[0];
    EXPECT_EQ(own.rank, 1);
    EXPECT_EQ(own.ratingPoint, 30);
    EXPECT_EQ(own.iconWord, 5u);
    EXPECT_EQ(own.option1, 7);
    EXPECT_EQ(own.flags, RankingRow::kReplayFlag | RankingRow::kCurrentFlag);
    EXPECT_EQ(own.replayHandle, replay_);
    EXPECT_EQ(own.name, alice_.persona_name());
    EXPECT_EQ(own.team, (std::array<int32_t, 6>{}));
    EXPECT_EQ(global.Rows()[1].name, "bob");
    EXPECT_EQ(global.Rows()[1].flags, 0);
    EXPECT_EQ(global.Rows()[2].option1, 9);

    BoardReadTask friends(alice_, 1);
    friends.board = board_;
    Run(friends);
    ASSERT_EQ(friends.Result(), 0);
    ASSERT_EQ(friends.Rows().size(), 2u);
    EXPECT_EQ(friends.Rows()[1].name, "bob");
    EXPECT_EQ(requests_,
              (std::vector<std::string>{"download_entries " + std::to_string(board_) + " range=0 first=1 last=30",
                                        "download_entries " + std::to_string(board_) + " range=2 first=0 last=0"}));
}

// A refused request (no board) and one whose connection is lost end the thread with the failure
// code and no rows.
TEST_F(RangeReadTest, AFailedReadGivesFiveAndNoRows) {
    for (const bool disconnected : {false, true}) {
        BoardReadTask task(alice_, 1, 1, 30);
        task.board = disconnected ? board_ : 0;
        if (disconnected) hub_.disconnect(alice_);
        Run(task);
        EXPECT_EQ(task.Result(), 5) << disconnected;
        EXPECT_TRUE(task.Rows().empty()) << disconnected;
    }
}

// A stop ends the thread at once, while it waits for the boards or for its answer; the answer
// that comes after the task is gone is dropped.
TEST_F(RangeReadTest, AStopEndsTheReadAndItsAnswerIsDropped) {
    const auto stopAndJoin = [](BoardReadTask& task) {
        task.RequestStop();
        EXPECT_TRUE(gravnor_test::WaitUntil("the stopped read to finish", [&task] { return task.HasFinished(); }));
    };
    {
        BoardReadTask waitingForBoards(alice_, 1, 1, 30);
        waitingForBoards.finding = true;
        EXPECT_FALSE(waitingForBoards.Request()) << "nothing is asked while the boards are looked up";
        waitingForBoards.Start();
        stopAndJoin(waitingForBoards);
    }
    {
        BoardReadTask waitingForAnswer(alice_, 1, 1, 30);
        waitingForAnswer.board = board_;
        ASSERT_TRUE(waitingForAnswer.Request());
        waitingForAnswer.Start();
        stopAndJoin(waitingForAnswer);
        EXPECT_TRUE(waitingForAnswer.IsStopped());
    }
    for (int frame = 0; frame < 10; ++frame) {
        hub_.advance(16);
        alice_.run_callbacks();
    }
}

// The game's browse reading on the hub: a delivered read fills the view; shutting down during a
// read ends its thread, and later requests start none.
class HubBrowse final : public OnlineRankingBrowseImpl {
public:
    HubBrowse(Client& client, online_detail::SteamReplayDownloader& downloader, shim::online::BoardHandle board)
        : OnlineRankingBrowseImpl(client, downloader), client_(client), board_(board) {}

    BoardReadTask* last = nullptr;

protected:
    std::unique_ptr<online_detail::SteamRangeReadTask> MakeRangeRead(int32_t board, int32_t first,
                                                                     int32_t count) override {
        auto task = std::make_unique<BoardReadTask>(client_, board, first, count);
        task->board = board_;
        last = task.get();
        return task;
    }
    std::unique_ptr<online_detail::SteamRangeReadTask> MakeFriendsRead(int32_t board) override {
        auto task = std::make_unique<BoardReadTask>(client_, board);
        task->board = board_;
        last = task.get();
        return task;
    }

private:
    Client& client_;
    shim::online::BoardHandle board_;
};

TEST_F(RangeReadTest, TheBrowseDeliversReadsAndShutsDownDuringOne) {
    shim::online::set_default_client(alice_);
    online_detail::SteamReplayDownloader downloader(alice_);
    HubBrowse browse(alice_, downloader, board_);
    browse.SelectView(1);
    ASSERT_NE(browse.last, nullptr);
    EXPECT_TRUE(browse.last->HasRequested()) << "the request goes out as the read starts";
    gravnor_test::WaitUntil(
        "the browse to leave reading", [&browse] { return browse.Status() != OnlineRankingBrowse::kStatusReading; },
        [&] {
            hub_.advance(16);
            alice_.run_callbacks();
            browse.Update();
            gravnor_test::PauseALook();
        });
    EXPECT_EQ(browse.Status(), OnlineRankingBrowse::kStatusReady);
    EXPECT_EQ(browse.ScrollSize(), 3);
    EXPECT_EQ(browse.GetRow(2).name, carol_.persona_name());
    EXPECT_EQ(browse.OwnPosition(), 0);

    EXPECT_TRUE(browse.ToggleFriendFilter());
    BoardReadTask* running = browse.last;
    EXPECT_TRUE(running->IsFriends());
    browse.Shutdown();
    EXPECT_TRUE(running->HasFinished() || !(running->State() & vorlin::VrThread::kStarted));
    browse.SetViewPosition(0);
    EXPECT_EQ(browse.last->State() & vorlin::VrThread::kStarted, 0u);
    static Client idle;
    shim::online::set_default_client(idle);
}

}  // namespace
}  // namespace application
