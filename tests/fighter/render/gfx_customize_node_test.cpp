// The colour-edit fighter render on the recording device: the flash of the selected part through
// the palette built every frame, the edit events (with and without "anim_fix"), the poses and
// their broadcast, the bound on the colour choices, the select events it follows for whichever
// side they name (but sides 0 and 1 only), and the copy draw, which leaves no edge behind.
#include "fighter/render/gfx_customize_node.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "menu_render_fixture.h"

namespace menu_render_test {
namespace {

using application::GfxCustomizeNode;

// Hears the pattern numbers the node broadcasts.
class PatternListener final : public application::GFX_dispatcherHook {
public:
    PatternListener() { JoinUIEvents(); }
    void Dispatch(const char* name, const GFX_Value* values, int count) override {
        if (std::string(name) != GfxCustomizeNode::kPatternEvent) return;
        patterns.push_back(
            {application::UIValueNumber(values, count, 0), application::UIValueNumber(values, count, 1)});
    }
    std::vector<std::pair<double, double>> patterns;
};

class GfxCustomizeNodeTest : public MenuRenderTest {
protected:
    GfxCustomizeNode& Make(int scene, bool animFix) {
        node_ = std::make_unique<GfxCustomizeNode>(scene, animFix);
        return Build(node_);
    }
    void TearDown() override {
        node_.reset();
        MenuRenderTest::TearDown();
    }
    // Fighter 1 shown through side 0's cursor, in the colour step with the choices.
    GfxCustomizeNode& Editing(std::initializer_list<double> choices) {
        BattleProfile::Instance().Side(0).uiCurrentAvatar = 1;
        GfxCustomizeNode& node = Make(1, true);
        Send("NodeEventCharaSelCurrentAvatar", {0.0});
        Send("NodeEventCustomizeColorScene", {1.0});
        for (double choice : choices) Send("eventCustomAddColor", {choice});
        return node;
    }

    std::unique_ptr<GfxCustomizeNode> node_;
};

// After a part is selected it is brightened by 6 x the timer (264 first) while the others darken
// by 65; each later 30-frame run starts with 5 frames at -20. Each frame's palette is built with
// the frame's deltas.
TEST_F(GfxCustomizeNodeTest, SelectedPartFlashesThroughThePaletteEveryFrame) {
    GfxCustomizeNode& node = Editing({2});
    Frames(node, 1);
    EXPECT_EQ(node.LastFlash().highlight, 0) << "nothing selected";
    EXPECT_EQ(node.LastFlash().other, 0);
    Send("eventCustomSelectColor", {0.0});
    std::vector<int32_t> highlights;
    for (int frame = 0; frame < 44 + 30 + 2; ++frame) {
        Frames(node, 1);
        highlights.push_back(node.LastFlash().highlight);
        EXPECT_EQ(node.LastFlash().other, GfxCustomizeNode::kOtherPartsDelta);
    }
    std::vector<int32_t> expected;
    for (int t = 44; t >= 1; --t) expected.push_back(6 * t);
    for (int t = 30; t >= 1; --t) expected.push_back(t >= 26 ? -20 : 6 * t);
    expected.insert(expected.end(), {-20, -20});
    EXPECT_EQ(highlights, expected);

    application::PaletteRows rows{};
    ASSERT_TRUE(application::PlayerClut::Instance().BuildCustomPalette(1, std::vector<int32_t>{2}, 0, -20, -65, rows));
    EXPECT_EQ(PaletteEntry(Body(node.Objects()), 17), rows[17]);
    EXPECT_EQ(PaletteEntry(Body(node.Objects()), 0), rows[0]) << "the other entries darkened";

    Send("eventCustomClearColor", {});
    Frames(node, 1);
    EXPECT_EQ(node.LastFlash().highlight, 0);
    EXPECT_EQ(node.LastFlash().other, 0);
    EXPECT_TRUE(node.Choices().empty());
}

// The edit events only with anim_fix; each as the movie sends it.
TEST_F(GfxCustomizeNodeTest, EditEventsApplyOnlyWithAnimFix) {
    struct Case {
        const char* event;
        std::vector<GFX_Value> values;
    };
    const Case events[] = {
        {"eventCustomAddColor", {4.7}},
        {"eventCustomSelectColor", {5.0}},
        {"eventCustomChangeAnime", {}},
        {"NodeEventIsAlternativeColor", {true}},
    };
    for (bool animFix : {false, true}) {
        SCOPED_TRACE(animFix ? "anim_fix" : "no anim_fix");
        PatternListener listener;
        GfxCustomizeNode& node = Make(1, animFix);
        for (const Case& e : events)
            application::BroadcastUIEvent(e.event, e.values.data(), static_cast<int>(e.values.size()));
        EXPECT_EQ(node.Choices(), animFix ? std::vector<int32_t>{4} : std::vector<int32_t>{});
        EXPECT_EQ(node.SelectedPart(), animFix ? 5 : 0);
        EXPECT_EQ(node.FlashTimer(), animFix ? GfxCustomizeNode::kFirstFlashFrames : 0);
        EXPECT_EQ(node.IsFirstFlash(), animFix);
        EXPECT_EQ(node.Variant(), animFix ? 2 : 1);
        EXPECT_EQ(node.IsAlternativeColour(), animFix);
        EXPECT_EQ(listener.patterns.size(), animFix ? 1u : 0u);
    }
}

TEST_F(GfxCustomizeNodeTest, ChangeAnimeCyclesThreePosesAndBroadcastsEach) {
    PatternListener listener;
    BattleProfile::Instance().Side(1).uiCurrentAvatar = 2;
    GfxCustomizeNode& node = Make(1, true);
    Send("NodeEventCharaSelCurrentAvatar", {1.0});
    AnimObj& body = Body(node.Objects());
    EXPECT_EQ(body.CurrentAction(), 3 * 2 + 1);
    std::vector<int32_t> actions;
    for (int i = 0; i < 3; ++i) {
        Send("eventCustomChangeAnime", {});
        actions.push_back(body.CurrentAction());
    }
    Send("eventCustomChangeAnime", {});
    Send("eventCustomResetAnime", {});
    EXPECT_EQ(actions, (std::vector<int32_t>{8, 9, 7}));
    EXPECT_EQ(body.CurrentAction(), 7);
    EXPECT_EQ(listener.patterns, (std::vector<std::pair<double, double>>{{2, 3}, {3, 3}, {1, 3}, {2, 3}, {1, 3}}));
}

// The palette takes 24 choices, one per part: more are ignored.
TEST_F(GfxCustomizeNodeTest, ChoicesStopAtTheTwentyFourParts) {
    GfxCustomizeNode& node = Make(1, true);
    for (int i = 0; i < 30; ++i) Send("eventCustomAddColor", {static_cast<double>(i)});
    ASSERT_EQ(node.Choices().size(), GfxCustomizeNode::kMaxChoices);
    EXPECT_EQ(node.Choices().back(), 23);
    Frames(node, 1);
}

// The select events for whichever side they name (sides beyond 1 name none); standard colours only.
TEST_F(GfxCustomizeNodeTest, SelectEventsFollowTheNamedSideWithStandardColours) {
    struct Case {
        const char* what;
        const char* event;
        double side;
        int32_t fighter;
        int32_t colour;
    };
    const Case cases[] = {
        {"side 1's cursor", "NodeEventCharaSelCurrentAvatar", 1, 2, 0},
        {"side 0's cursor", "NodeEventCharaSelCurrentAvatar", 0, 1, 0},
        {"side 3 is no side", "NodeEventCharaSelCurrentAvatar", 3, 0, 0},
        {"a standard colour", "NodeEventCharaSelCurrentColor", 0, 0, 6},
        {"a colour-edit slot is ignored", "NodeEventCharaSelCurrentColor", 1, 0, 0},
        {"side 3's colour is no side's", "NodeEventCharaSelCurrentColor", 3, 0, 0},
        {"the random pick: the last member", "NodeEventCharaSelCurrentAvatarRandom", 1, 2, 9},
        {"a random pick without members", "NodeEventCharaSelCurrentAvatarRandom", 0, -1, 0},
        {"the excluded colour", "NodeEventCharaSelExcludeColor", 1, 0, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BattleProfile& profile = BattleProfile::Instance();
        profile.Side(0).uiCurrentAvatar = 1;
        profile.Side(0).uiCurrentColor = 6;
        profile.Side(1).uiCurrentAvatar = 2;
        profile.Side(1).uiCurrentColor = 12;
        application::TeamRecord& team = profile.Side(1).team;
        team = {};
        team.members[0] = {0, 4};
        team.members[1] = {2, 9};
        team.count = 2;
        GfxCustomizeNode& node = Make(0, false);
        Send(c.event, {c.side});
        Frames(node, 1);
        EXPECT_EQ(node.FighterId(), c.fighter);
        EXPECT_EQ(node.Colour(), c.colour);
    }
}

// Outside the colour-edit slot the standard palette follows a new fighter on the next frame.
TEST_F(GfxCustomizeNodeTest, SelectionSlotShowsTheStandardPaletteOfANewFighter) {
    BattleProfile::SideRecord& side = BattleProfile::Instance().Side(0);
    GfxCustomizeNode& node = Make(0, false);
    AnimObj& body = Body(node.Objects());
    EXPECT_EQ(PaletteEntry(body), PaletteMark(0, 0, false));
    side.uiCurrentColor = 3;
    Send("NodeEventCharaSelCurrentColor", {0.0});
    side.uiCurrentAvatar = 2;
    Send("NodeEventCharaSelCurrentAvatar", {0.0});
    Frames(node, 1);
    EXPECT_EQ(PaletteEntry(body), PaletteMark(2, 3, false));
    EXPECT_EQ(body.CurrentAction(), 3 * 2 + 1);
}

// The copy draws into its slot's shown target and clears the edge register that the shared edge
// shader reads, so an edge left by another render's draw never shows around this one.
TEST_F(GfxCustomizeNodeTest, CopyDrawLeavesNoEdge) {
    GfxCustomizeNode& node = Make(1, false);
    const application::GfxCustomizeNode::CopyDraw& draw = *node.DrawItem();
    EXPECT_EQ(draw.Method()->Name(), "fighter_edge");
    EXPECT_EQ(draw.Method()->TargetIndex(), application::NamedRTFactory::Instance().FindIndex("gfx_ui_dot1_2_dst"));
    const float stale[4] = {1, 0, 0, 0.25f};
    device_->SetPixelShaderVectors(kEdgeRegister, stale, 1);
    Frames(node, 1);
    EXPECT_EQ(device_->LastPixelConstant(kEdgeRegister), (Float4{0, 0, 0, 0}));
}

// Each slot draws its dark smoke into its own target, and its copy takes the fixed half-pixel
// correction (-1/320, 1/400) where the device asks for one, whatever the target's size (380 wide).
TEST_F(GfxCustomizeNodeTest, EachSlotHasItsOwnDarkSmokeTargetAndTheFixedHalfPixel) {
    constexpr int32_t kSmokeFighter = 26;
    const struct {
        int32_t scene;
        const char* smokeTarget;
        uint8_t caps;
        Float4 vertexConstant;
    } cases[] = {
        {0, "gfx_ui_dot1_1_darksmoke", 0, {1, 1, 0, 0}},
        {1, "gfx_ui_dot1_2_darksmoke", 8, {1, 1, -1.0f / 320, 1.0f / 400}},
        {2, "gfx_ui_dot1_3_darksmoke", 8, {1, 1, -1.0f / 320, 1.0f / 400}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.smokeTarget);
        device_->caps = c.caps;
        BattleProfile::Instance().Side(0).uiCurrentAvatar = kSmokeFighter;
        GfxCustomizeNode& node = Make(c.scene, false);
        Send("NodeEventCharaSelCurrentAvatar", {0.0});
        AnimObj& body = Body(node.Objects());
        int32_t pass = 1;
        const application::DrawMethodPtr smoke = body.Hook().SelectDrawMethod(body, 0, 1, 0, pass);
        ASSERT_TRUE(smoke);
        EXPECT_EQ(smoke->Name(), "fighter_darksmoke_clut");
        EXPECT_EQ(smoke->TargetIndex(), application::NamedRTFactory::Instance().FindIndex(c.smokeTarget));
        EXPECT_EQ(node.DrawItem()->VertexConstant(), c.vertexConstant);
    }
}

TEST_F(GfxCustomizeNodeTest, ScriptConstructorReadsItsKeys) {
    std::string error;
    std::unique_ptr<GfxCustomizeNode> node = Construct<GfxCustomizeNode>("{scene = 1, anim_fix = 1}", error);
    ASSERT_TRUE(node) << error;
    EXPECT_EQ(node->Scene(), 1);
    EXPECT_TRUE(node->IsAnimFix());
    node = Construct<GfxCustomizeNode>("{}", error);
    ASSERT_TRUE(node) << error;
    EXPECT_EQ(node->Scene(), 0);
    EXPECT_FALSE(node->IsAnimFix());
    EXPECT_FALSE(Construct<GfxCustomizeNode>("nil", error));
    EXPECT_NE(error.find("GfxCustomizeNode: parameter error"), std::string::npos) << error;
    EXPECT_FALSE(Construct<GfxCustomizeNode>("{anim_fix = true}", error));
    EXPECT_NE(error.find("number expected"), std::string::npos) << error;
}

}  // namespace
}  // namespace menu_render_test
