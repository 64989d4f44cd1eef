// The demo's rankings page in the game booted in-process on OpenGL offscreen, played with the first
// player's keys from the main menu, signed in on the service inside the game, its boards served by
// a scripted ranking browse that the test hands rows, errors and download answers: the page shows
// "LOADING..." until the rows come, then the rows the menu movie reads through its "game" table
// (own row highlighted, cursor on the first row); up and down move the cursor and scroll the list
// at the page's end; left and right switch the board; light kick reads the friends' rows; heavy
// kick jumps to the player's own row; light punch on a row without a replay refuses, on a row with
// one starts its download and names the error that ends it; a failed read is named; heavy punch
// goes back to the menu and lets the boards go. Checked where a fault would show: the page's UI
// events, the movie's calls of "game", the browse's requests, the sounds, and probed pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "keyed_game.h"
#include "online/ranking_browse.h"
#include "recording_ranking_browse.h"
#include "shim/online/client.h"
#include "snd/test.h"
#include "test_account.h"
#include "ui/external_interface_handler.h"
#include "ui_event_ear.h"

namespace {

using application::OnlineRankingBrowse;
using application::RankingRow;
using gravnor_test::KeyedGame;
using enum gravnor_test::DefaultKey;
using enum gravnor_test::MenuEntry;
using Shown = std::vector<std::string>;

constexpr int kWidth = 640;
constexpr int kHeight = 360;
constexpr int kScale = 2;
constexpr int kFadeFrames = 36;

// Rows of a board of `count` players ranked 1 to count: "player N" with N points down from 1000,
// icon N; the row of rank `own` is the player's, the row of rank `replay` has a replay.
std::vector<RankingRow> Rows(int32_t count, int32_t own, int32_t replay) {
    std::vector<RankingRow> rows;
    for (int32_t rank = 1; rank <= count; ++rank) {
        RankingRow row;
        row.rank = rank;
        row.iconWord = static_cast<uint32_t>(rank);
        row.ratingPoint = 1000 - rank;
        row.name = "player " + std::to_string(rank);
        row.flags = static_cast<uint8_t>((rank == own ? RankingRow::kCurrentFlag : 0) |
                                         (rank == replay ? RankingRow::kReplayFlag : 0));
        rows.push_back(row);
    }
    return rows;
}

// The menu movie's calls of its "game" table, as "name -> answer".
std::vector<std::string> gameCalls;
void WatchGameCall(const char* method, const uikit::Value*, unsigned,
                   const application::ExternalInterfaceHandler::Answer& answer) {
    const std::string name = method;
    if (!name.starts_with("game.OnlineRanking")) return;
    std::string shown;
    if (answer.tag == uikit::ValueTag::string)
        shown = '"' + answer.text + '"';
    else if (answer.tag == uikit::ValueTag::boolean)
        shown = answer.boolean ? "true" : "false";
    else
        shown = std::to_string(static_cast<long long>(answer.number));
    gameCalls.push_back(name.substr(5) + " -> " + shown);
}
bool Called(const std::string& call) { return std::find(gameCalls.begin(), gameCalls.end(), call) != gameCalls.end(); }

// The menu sounds asked for, in order.
std::vector<std::string> MenuSounds() {
    std::vector<std::string> sounds;
    for (const std::string& line : snd::test::take_record())
        for (const char* sound : {"se_cursor", "se_decide", "se_cancel"})
            if (line.starts_with(std::string("post ") + sound + " ")) sounds.push_back(sound);
    return sounds;
}

// The picture's colour at a point of the game's picture.
bool Reddish(const gfx::Image& picture, int x, int y) {
    const uint32_t p = picture.At(x / kScale, y / kScale);
    return (p >> 16 & 255) > 180 && (p >> 8 & 255) < 90 && (p & 255) < 90;
}
bool Bluish(const gfx::Image& picture, int x, int y) {
    const uint32_t p = picture.At(x / kScale, y / kScale);
    return (p & 255) > 80 && (p & 255) > (p >> 16 & 255) + 40;
}
// A row's left edge inside its highlight, and its centre (row n from 0).
constexpr int kRowProbeX = 104;
int RowY(int row) { return 198 + row * 38; }

// The page event's fields.
enum Field { kBoard, kStatus, kLine, kPosition, kRange, kSize, kFriends, kCursor };

// One boot per process: the scene manager and the prepared resources are process-wide.
TEST(RankingsPage, BoardsRowsKeysDownloadsAndErrors) {
    const gravnor_test::TestAccount account("rankings_page", [](shim::online::Config& config) {
        config.service = std::string(shim::online::Config::kLocalService);
        config.boards_file = std::string(GRAVNOR_DATA_DIR) + "/online/boards.txt";
    });
    ASSERT_TRUE(account.Started());
    gravnor_test::RecordingRankingBrowse browse;
    auto front = gravnor_test::MakeOffscreenFront(kWidth, kHeight);
    ASSERT_NE(front->Platform(), nullptr);
    KeyedGame game(std::move(front));
    ASSERT_TRUE(game.Started());
    gravnor_test::UIEventEar ear({"eventMenuPage", "eventRankingPage"});
    ASSERT_TRUE(game.SkipToTitle()) << "no title" << game.EndLine();

    // The page: the first board, read from ten rows before its first page (clamped to the list's
    // start) while "LOADING..." shows.
    ASSERT_TRUE(game.ChooseOnMenu(kRankings)) << "no main menu" << game.EndLine();
    ASSERT_TRUE(game.StepUntil("Online.RankingStatus() == 1", 600)) << "no board selected once signed in";
    game.Frames(kFadeFrames);
    EXPECT_EQ(ear.Last("eventMenuPage").at(0), "rankings");
    Shown page = ear.Last("eventRankingPage");
    ASSERT_EQ(page.size(), 8u);
    EXPECT_EQ(page[kBoard], "@UI_PLAYER_RANK");
    EXPECT_EQ(page[kLine], "@UI_LOADING");
    ASSERT_EQ(browse.reads.size(), 1u);
    EXPECT_EQ(browse.reads[0].board, 0);

    // The rows come: twelve players, the fourth the player's own, the second with a replay. The
    // movie reads ten rows through "game" and shows the own row highlighted, the cursor on the
    // first.
    gameCalls.clear();
    application::ExternalInterfaceHandler::SetCallWatcher(&WatchGameCall);
    browse.DeliverRead(0, 0, 12, Rows(12, 4, 2));
    game.Frames(gravnor_test::kAnswerFrames);
    page = ear.Last("eventRankingPage");
    EXPECT_EQ(page, (Shown{"@UI_PLAYER_RANK", "2", "", "0", "10", "12", "0", "0"}));
    for (const char* call :
         {"OnlineRankingRank -> 1", "OnlineRankingAcountName -> \"player 10\"", "OnlineRankingRatingPoint -> \"999\"",
          "OnlineRankingPlayerIconID -> 4", "OnlineRankingReplyayFlg -> true", "OnlineRankingCurrentFlg -> true"})
        EXPECT_TRUE(Called(call)) << call;
    EXPECT_FALSE(Called("OnlineRankingAcountName -> \"player 11\"")) << "a row past the page was read";
    game.Frames(kFadeFrames);
    const gfx::Image shown = game.Picture();
    EXPECT_TRUE(Reddish(shown, kRowProbeX, RowY(0))) << "the cursor on the first row";
    EXPECT_TRUE(Bluish(shown, kRowProbeX, RowY(3))) << "the own row highlighted";
    EXPECT_FALSE(Bluish(shown, kRowProbeX, RowY(2)));

    // The keys, each with the page it leaves: the cursor down to the page's last row, then the
    // list by a row; the friends' rows read; the own row.
    snd::test::take_record();
    snd::test::record(true);
    for (int row = 1; row < 10; ++row) game.Press(kDown);
    EXPECT_EQ(ear.Last("eventRankingPage").at(kCursor), "9");
    game.Press(kDown);
    page = ear.Last("eventRankingPage");
    EXPECT_EQ(page.at(kPosition), "1") << "the list scrolls by a row at the page's end";
    EXPECT_EQ(page.at(kCursor), "9");
    game.Press(kDown);
    EXPECT_EQ(ear.Last("eventRankingPage").at(kPosition), "2");
    game.Press(kDown);
    EXPECT_EQ(ear.Last("eventRankingPage").at(kPosition), "2") << "the list's end stops the cursor";
    game.Press(kHeavyKick);
    page = ear.Last("eventRankingPage");
    const int own = std::stoi(page.at(kPosition)) + std::stoi(page.at(kCursor));
    EXPECT_EQ(own, 3) << "the cursor on the own row";
    std::vector<std::string> sounds(11, "se_cursor");
    sounds.push_back("se_cancel");
    sounds.push_back("se_cursor");
    EXPECT_EQ(MenuSounds(), sounds);

    // Light punch: on a row without a replay it is refused; on the row with one, the download
    // starts and the error that ends it is named.
    game.Press(kLightPunch);
    EXPECT_EQ(ear.Last("eventRankingPage").at(kLine), "@UI_NO_REPLAY_ON_ROW");
    EXPECT_EQ(MenuSounds(), (std::vector<std::string>{"se_cancel"}));
    while (std::stoi(ear.Last("eventRankingPage").at(kPosition)) + std::stoi(ear.Last("eventRankingPage").at(kCursor)) >
           1)
        game.Press(kUp);
    snd::test::take_record();
    game.Press(kLightPunch);
    EXPECT_EQ(MenuSounds(), (std::vector<std::string>{"se_decide"}));
    EXPECT_EQ(browse.replayReads, 1);
    EXPECT_EQ(ear.Last("eventRankingPage").at(kLine), "@UI_DOWNLOADING");
    browse.DeliverReplay(3, std::nullopt);
    game.Frames(gravnor_test::kAnswerFrames);
    EXPECT_EQ(ear.Last("eventRankingPage").at(kLine),
              "The replay could not be downloaded. The network is not available.");
    // A file that arrived but failed the checks is named as damaged.
    game.Press(kLightPunch);
    browse.DeliverReplay(1, std::nullopt);
    game.Frames(gravnor_test::kAnswerFrames);
    EXPECT_EQ(ear.Last("eventRankingPage").at(kLine), "@UI_REPLAY_DAMAGED");

    // Right: the total wins, read; light kick reads its friends' rows, shown as such.
    const size_t readsBefore = browse.reads.size();
    game.Press(kRight);
    page = ear.Last("eventRankingPage");
    EXPECT_EQ(page.at(kBoard), "@UI_TOTAL_WINS");
    EXPECT_EQ(page.at(kLine), "@UI_LOADING");
    ASSERT_EQ(browse.reads.size(), readsBefore + 1);
    EXPECT_EQ(browse.reads.back().board, 1);
    browse.DeliverRead(1, 0, 3, Rows(3, 1, 0));
    game.Frames(gravnor_test::kAnswerFrames);
    EXPECT_EQ(ear.Last("eventRankingPage"), (Shown{"@UI_TOTAL_WINS", "2", "", "0", "3", "3", "0", "0"}));
    game.Press(kLightKick);
    ASSERT_EQ(browse.reads.size(), readsBefore + 2);
    EXPECT_TRUE(browse.reads.back().friends);
    browse.DeliverRead(1, 0, 2, Rows(2, 1, 0));
    game.Frames(gravnor_test::kAnswerFrames);
    EXPECT_EQ(ear.Last("eventRankingPage").at(kFriends), "1");

    // A read that fails: the error named, no rows.
    game.Press(kRight);
    EXPECT_EQ(ear.Last("eventRankingPage").at(kBoard), "@UI_MONTHLY_WINS");
    browse.DeliverRead(2, 6, 0, {});
    game.Frames(gravnor_test::kAnswerFrames);
    EXPECT_EQ(ear.Last("eventRankingPage").at(kLine),
              "The rankings could not be read. The connection to the online service was lost.");

    // Heavy punch: the menu, the boards let go.
    game.Press(kHeavyPunch);
    EXPECT_TRUE(KeyedGame::Holds(gravnor_test::kMenuShown)) << "heavy punch does not bring the menu back";
    EXPECT_EQ(browse.CurrentView(), OnlineRankingBrowse::kNoView);
    snd::test::record(false);
    application::ExternalInterfaceHandler::SetCallWatcher(nullptr);
}

}  // namespace
