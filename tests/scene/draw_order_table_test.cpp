// The draw order table: targets and the screen, clears, priorities and front insertions, shared
// state.
#include <gtest/gtest.h>

#include "scene/draw_order_table.h"
#include "scene_fixture.h"

namespace {

using application::DrawMethod;
using application::DrawMethodPtr;
using application::DrawOrderTable;
using application::SceneDraw;
using application::SceneDrawPtr;
using Lines = std::vector<std::string>;

// Notes its label on the device when drawn.
class LabelDraw final : public SceneDraw {
public:
    LabelDraw(DrawMethodPtr method, std::string label) : SceneDraw(std::move(method)), label_(std::move(label)) {}
    // The cast holds because the fixture's device runs on the fake platform; the note lands in the
    // same log as the target and clear lines, which gives their order.
    void Draw(vorlin::VrDevice& device) override {
        static_cast<gravnor_test::FakePlatformDevice*>(device.Platform())->Note("draw " + label_);
    }

private:
    std::string label_;
};

class DrawOrderTest : public scene_test::SceneFixture {
protected:
    SceneDrawPtr Item(DrawMethodPtr method, const std::string& label) {
        return vorlin::VrMakeRef<LabelDraw>(std::move(method), label);
    }
    // Clearing the log first limits the result to this one frame. The table keeps its items over
    // an update, so calling this again draws them again.
    Lines Drawn() {
        fake_->ClearLog();
        table_.Update(*device_);
        return fake_->Log();
    }

    DrawOrderTable table_;
};

TEST_F(DrawOrderTest, AnEmptyTableClearsTheScreenToOpaqueBlack) {
    // The screen is cleared here because the table has no layers at all; a single item in any
    // layer, even one that is not drawn, leaves the clear out, as the next test shows.
    EXPECT_EQ(Drawn(), (Lines{"screen target", "clear"}));
    vorlin::ClearRecord clear = fake_->Clears().back();
    EXPECT_EQ(clear.colour, 0xff000000u);
    EXPECT_EQ(clear.depth, 1.0f);
    EXPECT_EQ(clear.flags, 1);
}

TEST_F(DrawOrderTest, LayersDrawIntoTheirLiveTargetsThenTheScreenWithoutAClear) {
    application::RenderTargetDecl decl;
    decl.name = "layer3";
    decl.index = 3;
    decl.width = decl.height = 32;
    application::NamedRTFactory::Instance().DeclareRenderTarget(decl);
    table_.Insert(Item(DrawMethod::MakeRTSelectOnly(3), "in3"), 0);
    // Layers are counted up to the highest index in use, so one item for target 3 makes four: 0 to
    // 3.
    EXPECT_EQ(table_.LayerCount(), 4u);
    EXPECT_EQ(Drawn(), (Lines{"screen target"})) << "target 3 is not alive: its items are not drawn";

    // Holding this reference is what keeps the target alive; the item inserted earlier is then
    // drawn without being inserted again.
    auto target = application::NamedRTFactory::Instance().GetRenderTarget(3);
    ASSERT_TRUE(target);
    EXPECT_EQ(Drawn(), (Lines{"target 32x32", "draw in3", "screen target"}));
    table_.Insert(Item(DrawMethod::MakeRTSelectOnly(0), "screen"), 0);
    EXPECT_EQ(Drawn(), (Lines{"target 32x32", "draw in3", "screen target", "draw screen"}));
    table_.Clear();
    EXPECT_EQ(table_.LayerCount(), 0u);
}

// A live target is cleared only while it may hold something else than its clear: once after it was
// drawn into, and again after a device reset; one whose layer draws nothing is not even bound then.
TEST_F(DrawOrderTest, ATargetWithNothingToDrawIsClearedOnlyWhenItMayHoldMore) {
    application::RenderTargetDecl decl;
    decl.name = "cleared1";
    decl.index = 1;
    decl.width = decl.height = 16;
    decl.clearFlags = vorlin::kClearColour;
    application::NamedRTFactory& factory = application::NamedRTFactory::Instance();
    factory.DeclareRenderTarget(decl);
    auto target = factory.GetRenderTarget(1);
    ASSERT_TRUE(target);
    struct Frame {
        bool drawsInto;  // an item of layer 1, else one of layer 2 (whose target is not alive)
        bool reset;      // a device reset completed before the frame
        Lines drawn;
    };
    // Frame 0 draws, so frame 1 clears what it left, and frames 2 and 3 find the target already
    // clear. The reset before frame 4 makes its contents unknown and forces one more clear. Frame
    // 6 can draw without clearing because nothing has touched the target since, while frame 7 must
    // clear away what frame 6 drew.
    const Frame frames[] = {
        {true, false, {"target 16x16", "clear", "draw in1", "screen target"}},
        {false, false, {"target 16x16", "clear", "screen target"}},
        {false, false, {"screen target"}},
        {false, false, {"screen target"}},
        {false, true, {"target 16x16", "clear", "screen target"}},
        {false, false, {"screen target"}},
        {true, false, {"target 16x16", "draw in1", "screen target"}},
        {true, false, {"target 16x16", "clear", "draw in1", "screen target"}},
    };
    for (size_t i = 0; i < std::size(frames); ++i) {
        table_.Clear();
        // The item for layer 2 is there to keep the table from being empty, which would add a
        // screen clear to the expected lines. It is not drawn, as target 2 is not alive.
        table_.Insert(Item(DrawMethod::MakeRTSelectOnly(frames[i].drawsInto ? 1 : 2), "in1"), 0);
        if (frames[i].reset) factory.OnRendererEvent(application::kDeviceResetCompleted);
        EXPECT_EQ(Drawn(), frames[i].drawn) << "frame " << i;
    }
}

TEST_F(DrawOrderTest, PrioritiesAndFrontInsertionsOrderTheItems) {
    struct Case {
        int32_t priority;
        int list;
    };
    // The list is the priority plus 16, held within 0 to 31: 14 gives 30 and -15 gives 1, while 40
    // and 15 both end in list 31. Priorities beyond -16 and 15 therefore no longer order items
    // among themselves.
    for (Case c : {Case{0, 16}, Case{40, 31}, Case{15, 31}, Case{14, 30}, Case{-40, 0}, Case{-16, 0}, Case{-15, 1}})
        EXPECT_EQ(DrawOrderTable::ListOf(c.priority), c.list) << c.priority;

    auto method = DrawMethod::MakeRTSelectOnly(0);
    table_.Insert(Item(method, "back1"), 0);
    // Each front insertion goes ahead of the ones before it, so front2 is drawn before front1,
    // while plain insertions keep their order behind them.
    table_.Insert(Item(method, "front1"), 0, true);
    table_.Insert(Item(method, "front2"), 0, true);
    table_.Insert(Item(method, "back2"), 0);
    table_.Insert(Item(method, "late"), 20);
    table_.Insert(Item(method, "early"), -20);
    // An item without a method has no target to go to, so it is dropped, as is a null item;
    // neither may disturb the rest.
    table_.Insert(Item(DrawMethodPtr(), "ignored"), 0);
    table_.Insert(SceneDrawPtr(), 0);
    EXPECT_EQ(Drawn(), (Lines{"screen target", "draw early", "draw front2", "draw front1", "draw back1", "draw back2",
                              "draw late"}));
}

TEST_F(DrawOrderTest, ConsecutiveItemsOfOneMethodApplyItsStateOnce) {
    application::DrawMethodFactory factory(renderer_);
    factory.AttachDevice(device_);
    opener_->Put("shader/s.vso", "vs");
    opener_->Put("shader/s.pso", "ps");
    // The blend word 7 comes back as "blend 7" in the log, which marks where the method's state is
    // applied.
    ASSERT_EQ(factory.DeclareDrawMethod("shader/s.vso", "m", 0, "p2", "shader/s.pso", 7, {0, 0}, 0xf), "");
    StepFrames();
    DrawMethodPtr method = factory.GetDrawMethod("m");
    ASSERT_TRUE(method);
    table_.Insert(Item(method, "a"), 0);
    table_.Insert(Item(method, "b"), 0);
    // This item applies no state of its own, yet it ends the run of 'm', so 'c' has to apply the
    // whole state again.
    table_.Insert(Item(DrawMethod::MakeRTSelectOnly(0), "select"), 0);
    table_.Insert(Item(method, "c"), 0);
    const Lines apply = {"shader vs", "shader ps", "blend 7"};
    Lines expected = {"screen target"};
    expected.insert(expected.end(), apply.begin(), apply.end());
    expected.insert(expected.end(), {"draw a", "draw b", "draw select"});
    expected.insert(expected.end(), apply.begin(), apply.end());
    expected.push_back("draw c");
    EXPECT_EQ(Drawn(), expected);
}

}  // namespace
