// Pictures of a seeded computer match played by the game booted in-process on OpenGL offscreen:
// a battle frame and a victory-scene frame stay the pictures kept in tests/app/pictures (tile by
// tile, within a small tolerance for the rasteriser's rounding), and the back buffer receives at
// most one full-screen copy per presented frame. GRAVNOR_WRITE_PICTURES=1 writes the kept pictures
// instead of comparing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/layer_policies.h"
#include "assets/file_contents.h"
#include "base/debug_log.h"
#include "battle/coin_indicator.h"
#include "battle_run/match_run.h"
#include "core/renderer.h"
#include "demo_data.h"
#include "device_fixtures.h"
#include "game/game_scripter.h"
#include "gfx/image.h"
#include "in_process_game.h"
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

// Pictures are kept as text: the mean colour of each kTile x kTile tile, so a moved sprite or a
// lost pass shows while the rasteriser's rounding does not.
constexpr int kTile = 10;
constexpr int kTileArea = kTile * kTile;

fs::path PicturePath(const std::string& name) { return fs::path(GRAVNOR_TEST_PICTURES) / (name + ".tiles"); }

// The mean colours of the picture's tiles, rows of tiles from the top, as 0xRRGGBB.
std::vector<uint32_t> TileMeans(const gfx::Image& image) {
    std::vector<uint32_t> means;
    for (int ty = 0; ty < image.height / kTile; ++ty) {
        for (int tx = 0; tx < image.width / kTile; ++tx) {
            uint32_t mean = 0;
            for (int shift = 0; shift < 24; shift += 8) {
                int sum = 0;
                for (int y = ty * kTile; y < (ty + 1) * kTile; ++y)
                    for (int x = tx * kTile; x < (tx + 1) * kTile; ++x)
                        sum += static_cast<int>(image.At(x, y) >> shift & 255);
                mean |= static_cast<uint32_t>((sum + kTileArea / 2) / kTileArea) << shift;
            }
            means.push_back(mean);
        }
    }
    return means;
}

// The kept picture's text: comment lines, "tiles COLUMNS ROWS SIZE", then the tiles' colours.
std::string TilesText(const std::string& name, const gfx::Image& image) {
    std::ostringstream text;
    text << "# The " << name << " frame of the test match at " << image.width << " x " << image.height
         << ", as the mean colour (RRGGBB) of each\n# " << kTile << " x " << kTile
         << " tile, rows of tiles from the top.\ntiles " << image.width / kTile << ' ' << image.height / kTile << ' '
         << kTile << '\n';
    const std::vector<uint32_t> means = TileMeans(image);
    const size_t columns = static_cast<size_t>(image.width / kTile);
    for (size_t i = 0; i < means.size(); ++i) {
        char colour[8];
        std::snprintf(colour, sizeof(colour), "%06x", means[i]);
        text << colour << ((i + 1) % columns == 0 ? '\n' : ' ');
    }
    return text.str();
}

// The tiles' colours of a kept picture; empty when the file is missing or not a tile table.
std::vector<uint32_t> ReadTiles(const fs::path& path) {
    std::istringstream text(gravnor_test::ReadWholeFile(path));
    std::string word;
    while (text >> word && word != "tiles") text.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    int columns = 0, rows = 0, size = 0;
    if (!(text >> columns >> rows >> size) || size != kTile) return {};
    std::vector<uint32_t> means;
    while (text >> word) means.push_back(static_cast<uint32_t>(std::stoul(word, nullptr, 16)));
    if (means.size() != static_cast<size_t>(columns) * rows) return {};
    return means;
}

// The tiles whose mean colour differs from the kept picture's by more than the tolerance.
int DifferingTiles(const std::vector<uint32_t>& seen, const std::vector<uint32_t>& kept) {
    if (seen.size() != kept.size()) return static_cast<int>(std::max(seen.size(), kept.size()));
    int differing = 0;
    for (size_t i = 0; i < seen.size(); ++i) {
        for (int shift = 0; shift < 24; shift += 8) {
            const int a = static_cast<int>(seen[i] >> shift & 255);
            const int b = static_cast<int>(kept[i] >> shift & 255);
            if (std::abs(a - b) > kTolerance) {
                ++differing;
                break;
            }
        }
    }
    return differing;
}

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
    const gfx::DeviceCounters before = native.counters();
    constexpr int kFrameLimit = 4000;
    for (int frame = 0; frame < kFrameLimit && game.Step(); ++frame) {
        const auto picture = probe.IsInstalled() ? kPictures.find(probe.Result().frames) : kPictures.end();
        if (picture == kPictures.end()) continue;
        ++pictures;
        const gfx::Image seen = gravnor_test::ReadBackBuffer(*game.GameRenderer().GetDevice());
        const fs::path path = PicturePath(picture->second);
        if (writing) {
            std::ofstream(path, std::ios::binary) << TilesText(picture->second, seen);
            continue;
        }
        const int differing = DifferingTiles(TileMeans(seen), ReadTiles(path));
        if (differing > 0) {
            const fs::path saved = gravnor_test::FreshTestFolder("match_image") / (picture->second + ".png");
            gfx::WritePngFile(seen, saved.string());
            ADD_FAILURE() << differing << " tiles of the " << picture->second << " frame differ from " << path
                          << "; the frame drawn is in " << saved;
        }
    }
    ASSERT_TRUE(probe.HasEnded()) << "the game's match did not end";
    EXPECT_EQ(pictures, kPictures.size());

    const gfx::DeviceCounters& after = native.counters();
    const uint64_t presented = after.presents - before.presents;
    EXPECT_GT(presented, 0u);
    EXPECT_LE(after.back_buffer_copies - before.back_buffer_copies, presented);
}

}  // namespace
