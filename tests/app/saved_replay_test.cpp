// A saved replay as the player meets it: the battle runner records a match into a fresh account as
// the game saves one, and the game booted in-process on OpenGL offscreen plays it from the Replays
// page with the players' keys. Damaged one way, the game keeps the file as NAME.damaged[-N] with one
// line naming both paths, says the replay cannot be played, stays on the page, and later set-asides
// leave the earlier copies untouched. Sound, it plays with the line that says how to leave it, and
// start or heavy punch half-way through a round leaves it for the page.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "battle/status/coin_indicator.h"
#include "child_process.h"
#include "keyed_game.h"
#include "recorded_replay.h"
#include "save/contents_storage.h"
#include "save/replay_manager.h"
#include "shim/online/client.h"
#include "test_account.h"
#include "test_folder.h"
#include "text_lines.h"
#include "ui_event_ear.h"

namespace {
using gravnor_test::Occurrences;

namespace fs = std::filesystem;
using gravnor_test::KeyedGame;
using enum gravnor_test::DefaultKey;

// A small screen: no picture is looked at here.
constexpr int kWidth = 320;
constexpr int kHeight = 180;
// The Replays page is shown again after a replay that could not be played.
constexpr const char* kReplaysShown = "KZR.IsSceneMode('main') and Menu.page == 'replays'";
// A replay's round is fought, with the line that says how to leave the playback; the frames it is
// watched before it is left.
constexpr const char* kReplayFighting =
    "KZR.IsSceneMode('replay') and SceneConfig.battle_scene:IsReady() and Battle.RoundTimeCountDown() and "
    "SceneConfig.replay_playback_scene:IsReady()";
constexpr int kWatchFrames = 120;
// The page's line of which matches are kept, under the list.
constexpr const char* kKeptLine = "Only online matches are recorded.";

using Bytes = std::vector<std::byte>;

struct Damage {
    const char* what;
    std::function<void(Bytes&)> apply;
};

// Each way a replay file is damaged. The file is scrambled with a repeating XOR key, so a bit
// flipped on disk is the same bit flipped in the replay; byte 0x2000 lies in the recorded body.
const Damage kDamages[] = {
    {"truncated", [](Bytes& b) { b.resize(b.size() / 2); }},
    {"a bit flipped in the body", [](Bytes& b) { b[0x2000] ^= std::byte{0x10}; }},
    {"all garbage",
     [](Bytes& b) {
         unsigned n = 0;
         std::generate(b.begin(), b.end(), [&n] { return static_cast<std::byte>(n++ * 131 + 7); });
     }},
    {"all zero", [](Bytes& b) { std::fill(b.begin(), b.end(), std::byte{0}); }},
};

// Plays the first replay of the list from the Replays page (light punch for the choices, light
// punch on PLAY); true once the page is back, which it marks by taking its name again.
bool PlayFirstReplay(KeyedGame& game) {
    KeyedGame::Holds("(function() Menu.page = 'left for the replay' return true end)()");
    game.Press(kLightPunch);
    game.Press(kLightPunch);
    return game.StepUntil(kReplaysShown);
}

Bytes Stored(shim::online::Client& client, const std::string& name) {
    Bytes bytes(static_cast<size_t>(application::ContentsStorage::kReplayBytes) + 1);
    const int32_t read = client.read_file(name, bytes);
    bytes.resize(read < 0 ? 0 : static_cast<size_t>(read));
    return bytes;
}

TEST(SavedReplay, ADamagedReplayIsKeptAsideNamedAndASoundOnePlaysUntilStartOrHeavyPunchLeavesIt) {
    const fs::path home = gravnor_test::FreshTestFolder("gravnor-saved-replay");
    const gravnor_test::ChildRun recorded = gravnor_test::RecordReplayToAccount(home);
    ASSERT_EQ(recorded.exitCode, 0) << recorded.output;

    gravnor_test::SameAccount account(home / "gravnor");  // the data home's folder of the game
    ASSERT_TRUE(account.Started());
    const std::string name =
        std::string(application::ContentsStorage::kSaveFolder) + application::ReplayManager::SlotFileName(0);
    const Bytes sound = Stored(account.Client(), name);
    ASSERT_EQ(sound.size(), static_cast<size_t>(application::ContentsStorage::kReplayBytes)) << "no replay saved";
    const std::string path = account.Client().file_path(name).string();

    auto game = std::make_unique<KeyedGame>(gravnor_test::MakeOffscreenFront(kWidth, kHeight));
    application::CoinIndicator::Instance().SetAutoSave(true);
    ASSERT_TRUE(game->Started());
    ASSERT_TRUE(game->SkipToTitle()) << "no title" << game->EndLine();
    ASSERT_TRUE(game->ChooseOnMenu(gravnor_test::kReplays)) << game->EndLine();
    ASSERT_TRUE(game->StepUntil(std::string(kReplaysShown) + " and Replay.TotalReplayCount() == 1"))
        << "the recorded replay is not listed" << game->EndLine();

    std::vector<std::pair<std::string, Bytes>> kept;
    for (const Damage& damage : kDamages) {
        SCOPED_TRACE(damage.what);
        Bytes damaged = sound;
        damage.apply(damaged);
        ASSERT_TRUE(account.Client().write_file(name, damaged));
        testing::internal::CaptureStderr();
        const bool back = PlayFirstReplay(*game);
        game->Frames(gravnor_test::kAnswerFrames);
        const std::string said = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(back) << "the page does not come back" << game->EndLine() << said;
        EXPECT_EQ(game->EndLine(), "");

        const std::string copy = name + ".damaged" + (kept.empty() ? "" : "-" + std::to_string(kept.size() + 1));
        EXPECT_EQ(Occurrences(
                      said, " in " + path + " is damaged; it is kept as " + account.Client().file_path(copy).string()),
                  1u)
            << said;
        EXPECT_EQ(account.Client().file_size(name), -1) << "the damaged file is not left in place";
        kept.emplace_back(copy, std::move(damaged));
    }
    for (const auto& [copy, bytes] : kept) {
        const Bytes stored = Stored(account.Client(), copy);
        const auto differ = std::mismatch(stored.begin(), stored.end(), bytes.begin(), bytes.end());
        EXPECT_TRUE(stored == bytes) << copy << " is not kept as it was: " << stored.size() << " bytes, "
                                     << bytes.size() << " written, first difference at "
                                     << (differ.first - stored.begin());
    }

    // A sound replay in the slot again plays, with the line that says how to leave it. Start, then
    // heavy punch, half-way through its first round leaves it at once: no round ends or begins
    // after the press, the battle and the line end, and the page comes back with the replay still
    // listed under the line of which matches are kept.
    ASSERT_TRUE(account.Client().write_file(name, sound));
    gravnor_test::UIEventEar ear({"RoundCall", "RoundEnd", "eventMenuPage"});
    for (const auto& [key, what] : {std::pair{kPlayer1Start, "start"}, std::pair{kHeavyPunch, "heavy punch"}}) {
        SCOPED_TRACE(what);
        KeyedGame::Holds("(function() Menu.page = 'left for the replay' return true end)()");
        game->Press(kLightPunch);
        game->Press(kLightPunch);
        ASSERT_TRUE(game->StepUntil(kReplayFighting)) << "the sound replay does not play" << game->EndLine();
        game->Frames(kWatchFrames);
        ASSERT_TRUE(KeyedGame::Holds(kReplayFighting)) << "the round ended before the press";
        ear.Take();
        game->Press(key);
        ASSERT_TRUE(game->StepUntil(kReplaysShown)) << "the playback was not left" << game->EndLine();
        EXPECT_EQ(ear.Count("RoundEnd") + ear.Count("RoundCall"), 0) << "the playback went on after the press";
        EXPECT_TRUE(KeyedGame::Holds("not SceneConfig.battle_scene:IsRunning()"));
        EXPECT_TRUE(KeyedGame::Holds("not SceneConfig.replay_playback_scene:IsRunning()"));
        EXPECT_TRUE(KeyedGame::Holds("Replay.TotalReplayCount() == 1"));
        const std::vector<std::string> page = ear.Last("eventMenuPage");
        ASSERT_GE(page.size(), 4u);
        EXPECT_TRUE(page[2].starts_with("> ")) << page[2];
        EXPECT_TRUE(page[2].ends_with(std::string("\n") + kKeptLine)) << page[2];
        EXPECT_EQ(page[3], "@UI_UP_DOWN_CHOOSE_LP_START_DECIDE_HP_BACK") << "the help line says how to choose";
    }
    game.reset();
    fs::remove_all(home);
}

// A replay file that cannot be written is never reported saved, and what was there stays: with
// the account store's quota reached, --to-account exits 1 saying why and the account holds no
// replay; under a file-size limit the replay file already there is not replaced by a part of one.
TEST(SavedReplay, AReplayThatCouldNotBeWrittenIsNeverReportedSaved) {
    const fs::path home = gravnor_test::FreshTestFolder("gravnor-unsaved-replay");
    const fs::path storage = home / "gravnor" / "accounts" / "player" / "storage";
    fs::create_directories(storage);
    std::ofstream(storage / "filler.bin").close();
    fs::resize_file(storage / "filler.bin", 64 << 20);  // the store's whole quota, sparse
    const gravnor_test::ChildRun full = gravnor_test::RecordReplayToAccount(home);
    EXPECT_EQ(full.exitCode, 1) << full.output;
    EXPECT_NE(full.output.find("the replay could not be saved to"), std::string::npos) << full.output;
    EXPECT_NE(full.output.find("the replay was not saved in the account: the replay file could not be written"),
              std::string::npos)
        << full.output;
    {
        gravnor_test::SameAccount account(home / "gravnor");
        ASSERT_TRUE(account.Started());
        const std::string name =
            std::string(application::ContentsStorage::kSaveFolder) + application::ReplayManager::SlotFileName(0);
        EXPECT_EQ(account.Client().file_size(name), -1) << "no replay is in the account";
    }

    // The file-size limit (in blocks of 1 KiB) is below a replay file's size.
    const fs::path file = home / "limited.inf";
    std::ofstream(file) << "the replay saved before";
    const gravnor_test::ChildRun limited = gravnor_test::RunChild(
        "/bin/sh",
        {"/bin/sh", "-c", "ulimit -f 300 && exec \"$0\" \"$@\"", GRAVNOR_BATTLE_RUN, "--teams", "0,1,2/2,0,1", "--seed",
         "3", "--input", "random:3", "--record-replay", file.string(), "--data", GRAVNOR_DATA_DIR},
        gravnor_test::ChildEnvironment(home, {}), home, gravnor_test::kRecordTimeoutMs);
    EXPECT_EQ(limited.exitCode, 1) << limited.output;
    EXPECT_NE(limited.output.find("cannot write the replay file " + file.string() + ": File too large"),
              std::string::npos)
        << limited.output;
    std::ifstream kept(file);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "the replay saved before");
    EXPECT_FALSE(fs::exists(file.string() + ".tmp")) << "no part of the file is left";
    fs::remove_all(home);
}

}  // namespace
