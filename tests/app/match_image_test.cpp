// Pictures of a seeded computer match played by the game booted in-process on OpenGL offscreen:
// a battle frame and a victory-scene frame stay the pictures kept in tests/app/pictures (tile by
// tile, within a small tolerance for the rasteriser's rounding), the victory scene's winners each
// stand in a shape of their own (figure_masks.h), and the back buffer receives at most one
// full-screen copy per presented frame. GRAVNOR_WRITE_PICTURES=1 writes the kept pictures
// instead of comparing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "app/layer_policies.h"
#include "assets/file_contents.h"
#include "base/debug_log.h"
#include "battle/status/coin_indicator.h"
#include "battle_run/match_run.h"
#include "core/renderer.h"
#include "demo_data.h"
#include "device_fixtures.h"
#include "figure_masks.h"
#include "game/game_scripter.h"
#include "gfx/image.h"
#include "in_process_game.h"
#include "picture_tiles.h"
#include "test_folder.h"

namespace {

namespace fs = std::filesystem;
namespace run = application::battle_run;
using application::Renderer;

// A quarter of the game's screen: the named targets keep their own size.
constexpr int kWidth = 320;
constexpr int kHeight = 180;
// The most a colour component may differ from the picture kept.
constexpr int kTolerance = 3;

// A match with a winner in short rounds: the fighters are in from frame 100, the victory scene
// runs from frame 1890 to the end.
run::MatchOptions TestMatch() {
    run::MatchOptions options;
    options.teams = {{{0, 1, 2}, {2, 0, 1}}};
    options.seed = 11;
    options.roundTime = 1;
    return options;
}

// The match frames whose pictures are kept, by name.
const std::map<int64_t, std::string> kPictures = {{150, "battle"}, {2300, "victory"}};

// Pictures are kept as tile tables of kTile x kTile tiles (picture_tiles.h).
constexpr int kTile = 10;

// The victory scene's winning team, side 0's Aro, Brakka and Siv, stands in three slots a third of
// the screen wide each, the first facing right and the others left.
constexpr int kWinnerSlots = 3;

fs::path PicturePath(const std::string& name) { return fs::path(GRAVNOR_TEST_PICTURES) / (name + ".tiles"); }

// One boot per process: the scene manager and the prepared resources are process-wide.
TEST(MatchImageTest, TheBattleAndTheVictorySceneKeepTheirPicturesWithOneCopyAFrameAtMost) {
    const bool writing = std::getenv("GRAVNOR_WRITE_PICTURES") != nullptr;
    auto front = gravnor_test::MakeOffscreenFront(kWidth, kHeight);
    auto* platform = static_cast<gravnor_test::DeviceImpl*>(front->Platform());
    ASSERT_NE(platform, nullptr);
    gfx::Device& native = platform->GetNativeDevice();
    gravnor_test::InProcessMatch game(std::move(front), TestMatch());
    game.StartRenderResources();
    game.Boot();

    run::MatchProbe& probe = game.Probe();
    size_t pictures = 0;
    gfx::Image victory;
    const gfx::DeviceCounters before = native.counters();
    constexpr int kFrameLimit = 4000;
    for (int frame = 0; frame < kFrameLimit && game.Step(); ++frame) {
        const auto picture = probe.IsInstalled() ? kPictures.find(probe.Result().frames) : kPictures.end();
        if (picture == kPictures.end()) continue;
        ++pictures;
        const gfx::Image seen = gravnor_test::ReadBackBuffer(*game.GameRenderer().GetDevice());
        if (picture->second == "victory") victory = seen;
        const fs::path path = PicturePath(picture->second);
        if (writing) {
            std::ofstream(path, std::ios::binary)
                << gravnor_test::TilesText("The " + picture->second + " frame of the test match", seen, kTile);
            continue;
        }
        const int differing = gravnor_test::DifferingTiles(gravnor_test::TileMeans(seen, kTile),
                                                           gravnor_test::ReadTiles(path, kTile), kTolerance);
        if (differing > 0) {
            const fs::path saved =
                gravnor_test::FreshTestFolder("match_image_" + picture->second) / (picture->second + ".png");
            gfx::WritePngFile(seen, saved.string());
            ADD_FAILURE() << differing << " tiles of the " << picture->second << " frame differ from " << path
                          << "; the frame drawn is in " << saved;
        }
    }
    ASSERT_TRUE(probe.HasEnded()) << "the game's match did not end";
    EXPECT_EQ(pictures, kPictures.size());

    // The winners each have a shape of their own, each turned to face right.
    ASSERT_EQ(victory.width, kWidth) << "no victory frame";
    std::vector<gravnor_test::NamedMask> winners;
    constexpr int kSlotWidth = kWidth / kWinnerSlots;
    for (int slot = 0; slot < kWinnerSlots; ++slot) {
        const auto mask = gravnor_test::MaskOf(victory, {slot * kSlotWidth, 0, (slot + 1) * kSlotWidth, kHeight});
        winners.emplace_back(gravnor_test::kDemoFighterNames[slot], slot == 0 ? mask : mask.Mirrored());
    }
    if (!writing) gravnor_test::ExpectShapesApart(winners);

    const gfx::DeviceCounters& after = native.counters();
    const uint64_t presented = after.presents - before.presents;
    EXPECT_GT(presented, 0u);
    EXPECT_LE(after.back_buffer_copies - before.back_buffer_copies, presented);
}

}  // namespace
