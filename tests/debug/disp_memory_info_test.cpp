// The memory report: its two texts with injected figures (golden), their placement in the shared
// text drawer, the history before and after a snapshot, a figure that cannot be read, the report's
// switch and the pause; and the process's own figures.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/game_pause.h"
#include "debug/cheat_flags.h"
#include "debug/disp_memory_info.h"
#include "fake_platform_device.h"
#include "ui/gfx_text_drawer.h"

namespace {

using application::DispMemoryInfo;
using application::GFX_TextDrawer;

// A text drawer that keeps what is queued with DrawText.
class QueuedTexts final : public GFX_TextDrawer::Entity {
public:
    // Holds its own copy of the string, as the view passed to DrawText need not outlive the call.
    struct Text {
        std::string text;
        float x, y, size;
        GFX_TextDrawer::Alignment alignment;
        bool drawWhileFrozen;
    };
    bool HasFont() const override { return true; }
    void DrawText(std::string_view text, float x, float y, float size, GFX_TextDrawer::Alignment alignment,
                  bool drawWhileFrozen) override {
        texts.push_back({std::string(text), x, y, size, alignment, drawWhileFrozen});
    }
    // In the order queued, which is how the test tells the two reports apart: index 0 is the
    // current figures, index 1 the history.
    std::vector<Text> texts;
};

// Figures given by the test.
class GivenFigures final : public DispMemoryInfo::FigureSource {
public:
    // Ignores the Lua state, so the report can be tested without one. A figure the test leaves
    // unset stands for one that could not be read.
    DispMemoryInfo::Figures Read(lua_State*) override { return figures; }
    DispMemoryInfo::Figures figures;
};

class DispMemoryInfoTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The drawer and the figure source are members of the fixture, while the display and the
        // installed drawer pointer outlast it. TearDown therefore takes both pointers back before
        // the members are destroyed.
        GFX_TextDrawer::Entity::Install(&drawer_);
        display_.SetFigureSource(&source_);
        application::CheatFlags::Instance().Set(1, 0, true);
    }
    void TearDown() override {
        application::CheatFlags::Instance().Set(1, 0, false);
        display_.SetFigureSource(nullptr);
        GFX_TextDrawer::Entity::Install(nullptr);
        application::GamePause::Instance().Cancel();
    }
    // Runs one update and answers the texts it queued, in order. An empty list means that the
    // report drew nothing at all, not even its headings.
    std::vector<std::string> Frame() {
        drawer_.texts.clear();
        display_.Update(*device_);
        std::vector<std::string> texts;
        for (const auto& text : drawer_.texts) texts.push_back(text.text);
        return texts;
    }

    QueuedTexts drawer_;
    GivenFigures source_;
    DispMemoryInfo::Entity& display_ = DispMemoryInfo::CreateEntity();
    std::unique_ptr<vorlin::VrDevice> device_ = gravnor_test::MakeFakeDevice().first;
};

// One test: the display is the process's own, so its history carries from step to step.
TEST_F(DispMemoryInfoTest, TheReportShowsTheFiguresAndTheLastSnapshot) {
    // Picked for the number format of three decimals, padded to six characters: 2.25 gets a
    // leading space, 12 fills the width exactly, and 1234.5 runs past it uncut. 0.0625 lies
    // exactly halfway between two results and is expected as 0.062.
    source_.figures = {
        .freeMemory = 1234.5, .usedMemory = 2.25, .kitInUse = 0.0625, .kitReserved = 12, .luaInUse = 100000.125};
    const std::string current =
        "空きメモリ\t1234.500M\n"
        "使用メモリ\t 2.250M\n"
        "使用GMemory\t 0.062M\n"
        "配置GMemory\t12.000M\n"
        "使用luaメモリ\t100000.125M\n";
    // The history has four figures to the current report's five: the reserved size (配置GMemory) is
    // not among them. The assertion also guards the loop below, which indexes both texts.
    ASSERT_EQ(Frame(), (std::vector<std::string>{current,
                                                 "過去のメモリ使用状況\n"
                                                 "空きメモリ\t 0.000M\n"
                                                 "使用メモリ\t 0.000M\n"
                                                 "使用GMemory\t 0.000M\n"
                                                 "使用luaメモリ\t 0.000M\n"}))
        << "before any snapshot the history is all 0";
    for (size_t i = 0; i < 2; ++i) {
        const QueuedTexts::Text& text = drawer_.texts[i];
        EXPECT_EQ(text.x, 1140) << "right ends at x 1140";
        EXPECT_EQ(text.y, i == 0 ? 506 : 360);
        EXPECT_EQ(text.size, 19);
        EXPECT_EQ(text.alignment, GFX_TextDrawer::kAlignRight);
        EXPECT_FALSE(text.drawWhileFrozen);
    }

    // Stores the first set of figures, so that the next snapshot has earlier values to fall back
    // on.
    display_.RecordNowMemory();
    // Figures that cannot be read: their lines go, and a snapshot keeps their earlier values.
    source_.figures = {.freeMemory = 7, .usedMemory = 8};
    // Replaces just the two figures that can be read: free and used memory become 7 and 8, while
    // the history keeps 0.0625 and 100000.125 from the snapshot before.
    display_.RecordNowMemory();
    EXPECT_EQ(Frame(), (std::vector<std::string>{"空きメモリ\t 7.000M\n使用メモリ\t 8.000M\n",
                                                 "過去のメモリ使用状況\n"
                                                 "空きメモリ\t 7.000M\n"
                                                 "使用メモリ\t 8.000M\n"
                                                 "使用GMemory\t 0.062M\n"
                                                 "使用luaメモリ\t100000.125M\n"}));

    application::GamePause& pause = application::GamePause::Instance();
    pause.SetCheatPause(true);
    // Asking for the pause does not freeze the game by itself; the state changes when the
    // after-draw event is handled. The event is sent by hand here because no renderer is running.
    pause.OnRendererEvent(application::kAfterDraw);
    ASSERT_TRUE(pause.IsFrozen());
    EXPECT_TRUE(Frame().empty()) << "nothing while the game is frozen";
    pause.Cancel();
    // The thaw also waits for the event. Without it the game would still be frozen below, and the
    // last check would pass whatever the switch did.
    pause.OnRendererEvent(application::kAfterDraw);

    application::CheatFlags::Instance().Set(1, 0, false);
    EXPECT_TRUE(Frame().empty()) << "nothing with the switch off";
}

// Reads the real figures, which differ from machine to machine and run to run, so it checks bounds
// and not exact values.
TEST(ProcessFiguresTest, TheMachineTheKitHeapAndTheLuaHeapAreRead) {
    vorlin::VrRefCountablePtr<application::LuaState> lua = application::LuaState::Create();
    ASSERT_TRUE(lua);
    DispMemoryInfo::FigureSource& source = DispMemoryInfo::ProcessFigures();
    const DispMemoryInfo::Figures figures = source.Read(lua->MainState());
    // Asserted and not just expected, because the lines after it dereference the figures.
    ASSERT_TRUE(figures.freeMemory && figures.usedMemory);
    EXPECT_GT(*figures.freeMemory, 0);
    EXPECT_GT(*figures.usedMemory, 0);
    ASSERT_TRUE(figures.kitInUse && figures.kitReserved);
    // Zero is allowed here, unlike for the machine's memory, so the test does not depend on
    // something having been allocated from the kit's heap first.
    EXPECT_GE(*figures.kitInUse, 0);
    ASSERT_TRUE(figures.luaInUse);
    EXPECT_GT(*figures.luaInUse, 0);
    EXPECT_LT(*figures.luaInUse, 64) << "a fresh state's heap, in MiB";
    // The figure is left unset and not reported as 0, which is what makes the report drop its
    // line.
    EXPECT_FALSE(source.Read(nullptr).luaInUse) << "no state, no Lua figure";
}

}  // namespace
