// Pictures of the demo's screens as the game's movie scene node plays them through the UI renderer
// back-end on OpenGL offscreen (gfxshot's screen mode, a process per screen): the title's logo,
// the main menu, the heads-up display and the result screen stay the pictures kept in
// tests/tools/pictures, tile by tile within a small tolerance for the rasteriser's rounding.
// GRAVNOR_WRITE_PICTURES=1 writes the kept pictures instead of comparing.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "child_process.h"
#include "gfx/image.h"
#include "picture_tiles.h"
#include "test_folder.h"

namespace {

namespace fs = std::filesystem;

constexpr int kTile = 16;
// The most a tile's colour component may differ from the picture kept.
constexpr int kTolerance = 3;
constexpr int kChildTimeoutMs = 5 * 60 * 1000;  // ends only a stuck child

struct Screen {
    const char* name;  // the screen script "ui/NAME.lua" and its movie
    const char* lua;   // set-up in the main Lua state, or ""
    int frames;
};

// Enough frames for every fade and keyed move of the screens to have ended.
const Screen kScreens[] = {
    {"title", "", 30},
    {"main_menu", "", 60},
    {"hud", "Battle.IncrementSingleBattleWinCount(1)", 30},
    {"result", "", 60},
};

void PrintTo(const Screen& screen, std::ostream* out) { *out << screen.name; }

class ScreenImageTest : public ::testing::TestWithParam<Screen> {};

TEST_P(ScreenImageTest, StaysThePictureKept) {
    const Screen& screen = GetParam();
    const bool writing = std::getenv("GRAVNOR_WRITE_PICTURES") != nullptr;
    const fs::path folder = gravnor_test::FreshTestFolder(std::string("screen_image_") + screen.name);
    const fs::path shot = folder / (std::string(screen.name) + ".png");
    std::vector<std::string> arguments{"gfxshot", "--screen", std::string(screen.name) + ".lua", "--data",
                                       GRAVNOR_DATA_DIR, "--frames", std::to_string(screen.frames),
                                       "--out", shot.string()};
    if (*screen.lua) arguments.insert(arguments.end(), {"--lua", screen.lua});
    const gravnor_test::ChildRun run = gravnor_test::RunChild(
        GFXSHOT_PROGRAM, arguments, gravnor_test::ChildEnvironment(folder, {"SDL_VIDEODRIVER=offscreen"}), folder,
        kChildTimeoutMs);
    ASSERT_FALSE(run.hung) << "gfxshot gave no output for " << kChildTimeoutMs / 1000 << " s:\n" << run.output;
    ASSERT_EQ(run.exitCode, 0) << run.output;

    const std::string bytes = gravnor_test::ReadWholeFile(shot);
    gfx::DecodedImage decoded;
    std::string error;
    ASSERT_TRUE(gfx::DecodePng({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}, &decoded, &error))
        << error;
    const gfx::Image& seen = decoded.image;
    const fs::path kept = fs::path(GRAVNOR_TEST_PICTURES) / (std::string(screen.name) + ".tiles");
    if (writing) {
        std::ofstream(kept, std::ios::binary)
            << gravnor_test::TilesText(std::string("The screen ") + screen.name + " after " +
                                           std::to_string(screen.frames) + " frames",
                                       seen, kTile);
        return;
    }
    const int differing = gravnor_test::DifferingTiles(gravnor_test::TileMeans(seen, kTile),
                                                       gravnor_test::ReadTiles(kept, kTile), kTolerance);
    EXPECT_EQ(differing, 0) << differing << " tiles of the screen " << screen.name << " differ from " << kept
                            << "; the picture drawn is in " << shot;
    if (differing == 0) fs::remove_all(folder);
}

INSTANTIATE_TEST_SUITE_P(DemoScreens, ScreenImageTest, ::testing::ValuesIn(kScreens),
                         [](const ::testing::TestParamInfo<Screen>& info) { return std::string(info.param.name); });

}  // namespace
