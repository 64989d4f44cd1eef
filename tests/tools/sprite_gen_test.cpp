// The sprite generator's figure manifests: bad lines are refused with their file and line, a
// shared file is included, grounded poses stand on the ground point, and the demo fighters stand
// between 200 and 260 pixels tall, so that they read clearly on a 720-line screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "demo_sources.h"
#include "sprite_gen/raster.h"
#include "sprite_gen/sprite_gen.h"
#include "test_folder.h"

namespace {

namespace fs = std::filesystem;
namespace gen = application::sprite_gen;

using gravnor_test::kDemoSources;

// The lines of a figure that stands: a hip, one leg and a head.
constexpr const char* kFigure =
    "bank test/figure\nfighter -1\ncanvas 64 64 32 60\nslots skin\ncolour 0 skin=C08060\n"
    "bone hip - 0\nbone leg hip 20 -90\nbone head hip 30 90\n"
    "shape leg capsule 4 3 skin 0\nshape head circle 6 skin 1\npose stand\nframe stand stand\n";

class SpriteGenTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = gravnor_test::FreshTestFolder("sprite_gen");
    }
    void TearDown() override { fs::remove_all(folder_); }
    std::string Write(const std::string& name, const std::string& text) {
        std::ofstream(folder_ / name) << text;
        return (folder_ / name).string();
    }
    fs::path folder_;
};

TEST_F(SpriteGenTest, BadLinesAreRefusedWithTheirFileAndLine) {
    struct Case {
        const char* line;
        const char* reason;
    };
    const Case cases[] = {
        {"bone arm nowhere 10", "no bone named nowhere"},
        {"shape head square 4 skin 0", "shapes are capsule or circle"},
        {"pose kick leg=high", "angle high is not a number"},
        // Numbers that are not finite or that lie out of reach are refused with their value.
        {"bone tail hip nan", "length nan is not a number from 0 to 4096"},
        {"bone tail hip 1e30", "length 1e30 is not a number"},
        {"bone tail hip 10 inf", "angle inf is not a number"},
        {"shape head circle nan skin 1", "radius nan is not a number"},
        {"shape leg capsule 4 -3 skin 0", "radius -3 is not a number"},
        {"pose kick leg=-nan", "angle -nan is not a number"},
        {"pose kick root=0,99999", "root 99999 is not a number"},
        {"canvas 64 64 32 2147483647", "the ground point 32 2147483647 is not within"},
        {"frames walk stand stand 99", "frames makes 1 to 32 images"},
        {"colour 12 skin=FFFFFF", "colour sets are numbered 0 to 9"},
        {"effect spark star 10 FFFFFF 000000", "effects are orb, burst, ring or dust"},
        {"include missing.txt", "missing.txt: cannot be opened"},
        {"wings 2", "unknown directive wings"},
        // A figure's own bones and frames may not be mixed with bodies of the menus' kind.
        {"body 01", "bones or frames come before the first body line"},
    };
    for (const Case& c : cases) {
        const std::string path = Write("bad.fig", std::string(kFigure) + c.line + "\n");
        gen::Figure figure;
        std::string error;
        EXPECT_FALSE(gen::ReadFigure(path, figure, error)) << c.line;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        EXPECT_NE(error.find("bad.fig:13: "), std::string::npos) << error;
    }
}

// Includes are bounded in depth and in number, so that a file including itself, or includes fanned
// out over several levels (20 a file, four deep: 160,000 in all), are refused at once.
TEST_F(SpriteGenTest, IncludesNestingTooDeepOrTooManyAreRefusedWithTheirFile) {
    Write("self.txt", "include self.txt\n");
    std::string fan[4];
    for (int level = 0; level < 4; ++level) {
        for (int i = 0; i < 20; ++i)
            fan[level] +=
                level == 3 ? "pose p" + std::to_string(i) + "\n" : "include fan" + std::to_string(level + 1) + ".txt\n";
        Write("fan" + std::to_string(level) + ".txt", fan[level]);
    }
    const struct {
        const char* include;
        const char* reason;
    } cases[] = {
        {"include self.txt", "self.txt:1: includes nest deeper than 4"},
        {"include fan0.txt", "fan2.txt:2: more than 256 includes in all (fan3.txt)"},
    };
    for (const auto& c : cases) {
        const std::string path = Write("figure.fig", std::string(kFigure) + c.include + "\n");
        gen::Figure figure;
        std::string error;
        EXPECT_FALSE(gen::ReadFigure(path, figure, error)) << c.include;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
}

TEST_F(SpriteGenTest, AGroundedPoseStandsOnTheGroundPointAndAnIncludedPoseIsRead) {
    Write("shared.txt", "pose crouch from=stand leg=-30\nframe crouch crouch\n");
    const std::string path = Write("figure.fig", std::string(kFigure) + "include shared.txt\n");
    gen::Figure figure;
    std::string error;
    ASSERT_TRUE(gen::ReadFigure(path, figure, error)) << error;
    ASSERT_EQ(figure.frames.size(), 2u);
    for (const gen::Frame& frame : figure.frames) {
        const gen::Canvas canvas = gen::DrawFrame(figure, frame.pose);
        int lowest = -1;
        for (int y = 0; y < canvas.height; ++y)
            for (int x = 0; x < canvas.width; ++x)
                if (canvas.texels[size_t(y) * size_t(canvas.width) + size_t(x)] != gen::kTransparent) lowest = y;
        EXPECT_EQ(lowest, figure.groundY - 1) << frame.name << ": the last row above the ground point";
    }
}

TEST_F(SpriteGenTest, ABoneDeclaredAfterAPoseTakesItsOwnDirectionInThatPose) {
    const std::string path = Write("figure.fig", std::string(kFigure) +
                                                     "bone tail hip 10 180\nshape tail capsule 2 2 skin 0\n"
                                                     "pose wag from=stand tail=200\nframes swing stand wag 2\n");
    gen::Figure figure;
    std::string error;
    ASSERT_TRUE(gen::ReadFigure(path, figure, error)) << error;
    ASSERT_EQ(figure.frames.size(), 3u);
    EXPECT_FLOAT_EQ(figure.frames[1].pose.degrees.at(3), 190.0f) << "halfway from 180 to 200";
}

TEST_F(SpriteGenTest, TheDemoFightersStandBetween200And260PixelsTall) {
    for (const char* manifest : {"00.fig", "01.fig", "02.fig"}) {
        gen::Figure figure;
        std::string error;
        ASSERT_TRUE(gen::ReadFigure((kDemoSources / "fighter/gen" / manifest).string(), figure, error)) << error;
        const gen::Canvas canvas = gen::DrawFrame(figure, figure.poses.at("stand_a"));
        int top = canvas.height, bottom = -1;
        for (int y = 0; y < canvas.height; ++y)
            for (int x = 0; x < canvas.width; ++x)
                if (canvas.texels[size_t(y) * size_t(canvas.width) + size_t(x)] != gen::kTransparent) {
                    top = std::min(top, y);
                    bottom = y;
                }
        EXPECT_GE(bottom - top + 1, 200) << manifest;
        EXPECT_LE(bottom - top + 1, 260) << manifest;
    }
}

// The menus' banks draw each demo fighter with its own body, the one its battle bank draws: a
// menu frame is pixel for pixel the battle frame of the same name, and the three fighters' frames
// differ in silhouette (the drawn pixels, whatever their colours), not only in colour.
TEST_F(SpriteGenTest, TheMenuBanksDrawEachFighterAsItsBattleBankDoes) {
    const fs::path gen = kDemoSources / "fighter/gen";
    auto read = [](const fs::path& path) {
        gen::Figure figure;
        std::string error;
        EXPECT_TRUE(gen::ReadFigure(path.string(), figure, error)) << error;
        return figure;
    };
    auto draw = [](const gen::Figure& figure, const std::string& name) {
        for (const gen::Frame& frame : figure.frames)
            if (frame.name == name) return gen::DrawFrame(gen::FigureOfFrame(figure, frame), frame.pose);
        ADD_FAILURE() << figure.bank << " has no frame " << name;
        return gen::Canvas{};
    };
    auto drawn = [](const gen::Canvas& canvas) {
        std::vector<bool> mask;
        for (uint8_t texel : canvas.texels) mask.push_back(texel != gen::kTransparent);
        return mask;
    };
    const char* fighters[] = {"00", "01", "02"};
    for (const char* bank : {"char_sel.fig", "customize.fig", "congratulations.fig"}) {
        SCOPED_TRACE(bank);
        const gen::Figure menu = read(gen / bank);
        std::vector<std::vector<bool>> silhouettes;
        for (const char* fighter : fighters) {
            const gen::Figure battle = read(gen / (std::string(fighter) + ".fig"));
            const gen::Canvas shown = draw(menu, std::string(fighter) + "/idle_in1");
            EXPECT_EQ(shown.texels, draw(battle, "idle_in1").texels) << fighter << " as its battle bank draws it";
            silhouettes.push_back(drawn(shown));
        }
        for (size_t a = 0; a < silhouettes.size(); ++a)
            for (size_t b = a + 1; b < silhouettes.size(); ++b) {
                int either = 0, one = 0;
                for (size_t i = 0; i < silhouettes[a].size(); ++i) {
                    either += silhouettes[a][i] || silhouettes[b][i];
                    one += silhouettes[a][i] != silhouettes[b][i];
                }
                EXPECT_GT(one * 4, either) << fighters[a] << " and " << fighters[b] << " differ in a quarter of their outline";
            }
    }
}

// A palette image's texture coordinates count in 1/8 of a 32-texel tile: a frame whose canvas is
// no whole number of 4-texel steps still gets primitives of whole steps, so none is squeezed.
TEST_F(SpriteGenTest, FramePrimitivesCoverWholeCoordinateSteps) {
    std::string text = kFigure;
    text.replace(text.find("canvas 64 64 32 60"), 18, "canvas 62 45 31 42");
    const std::string path = Write("odd.fig", text);
    gen::Figure figure;
    std::string error;
    ASSERT_TRUE(gen::ReadFigure(path, figure, error)) << error;
    const auto container = gen::BuildContainer(figure);
    ASSERT_EQ(container.images.size(), 1u);
    ASSERT_FALSE(container.images[0].primitives.empty());
    uint32_t right = 0, bottom = 0;
    for (const auto& primitive : container.images[0].primitives) {
        EXPECT_EQ(primitive.width % 4, 0u) << primitive.width;
        EXPECT_EQ(primitive.height % 4, 0u) << primitive.height;
        EXPECT_LE(primitive.width, 32u);
        right = std::max(right, uint32_t(primitive.x + 31) + primitive.width);
        bottom = std::max(bottom, uint32_t(primitive.y + 42) + primitive.height);
    }
    EXPECT_EQ(right, 64u) << "the last column of tiles, 30 texels wide, is padded to 32";
    EXPECT_EQ(bottom, 48u) << "the last row, 13 texels high, is padded to 16";
}

TEST_F(SpriteGenTest, TheScriptHeadNamesImagesFromZeroAndEventsFromOne) {
    const std::string path = Write("figure.fig", std::string(kFigure) + "effect spark orb 8 FFFFFF 808080\n");
    gen::Figure figure;
    std::string error;
    ASSERT_TRUE(gen::ReadFigure(path, figure, error)) << error;
    const std::string head = gen::ScriptHead(figure, {"アイドル", "着地"});
    EXPECT_NE(head.find("[\"stand\"] = 0,"), std::string::npos) << head;
    EXPECT_NE(head.find("[\"spark\"] = 1,"), std::string::npos) << head;
    EXPECT_NE(head.find("[\"着地\"] = 2,"), std::string::npos) << head;
    const auto container = gen::BuildContainer(figure);
    ASSERT_EQ(container.images.size(), 2u);
    EXPECT_EQ(container.images[0].kindTag, "DBLPLT");
    EXPECT_EQ(container.images[1].kindTag, "NORMAL");
}

}  // namespace
